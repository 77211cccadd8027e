/*
 * Drives a plugin's overlay interact through its entry point. The constructor fills the interact's
 * properties, registers the object and has the plugin describe and create it; the destructor
 * undoes this. In between, each event method builds a fresh argument set from common_args, adds
 * what its action needs and sends it through call, which returns the plugin's status. Pen and key
 * events share one helper each and differ only in the action name.
 */
#include "vantelor/ofxhost/overlay.h"

#include "registry.h"
#include "vantelor/ofxhost/effect.h"
#include "vantelor/ofxhost/error.h"

namespace vantelor::ofxhost {

namespace {

using I = std::vector<int>;
using D = std::vector<double>;

}  // namespace

Overlay::Overlay(Instance& instance, OfxPluginEntryPoint* entry) : instance_(instance), entry_(entry)
{
    const double width = instance.props().get_double(kOfxImageEffectPropProjectSize, 0);
    const double height = instance.props().get_double(kOfxImageEffectPropProjectSize, 1);
    props_.add(kOfxPropEffectInstance, std::vector<void*>{instance.handle()});
    props_.add(kOfxPropInstanceData, std::vector<void*>{nullptr});
    props_.add(kOfxInteractPropPixelScale, D{1.0, 1.0});
    props_.add(kOfxInteractPropBackgroundColour, D{0.0, 0.0, 0.0});
    props_.add(kOfxInteractPropSuggestedColour, D{1.0, 1.0, 1.0});
    props_.add(kOfxInteractPropViewportSize, D{width, height});
    props_.add(kOfxInteractPropHasAlpha, I{0});
    props_.add(kOfxInteractPropBitDepth, I{8});
    props_.add(kOfxInteractPropSlaveToParam, std::vector<std::string>{}, true);
    // Registration comes before the first action because the plugin gets the handle there, and
    // from() can resolve it only through the registry.
    Registry<Overlay>::add(this);

    OfxStatus status = entry_(kOfxActionDescribe, handle(), nullptr, nullptr);
    if (succeeded(status))
        status = entry_(kOfxActionCreateInstance, handle(), nullptr, nullptr);
    if (!succeeded(status)) {
        // A constructor that throws gets no destructor call, so the entry must be taken out here
        // or it would point to a dead object.
        Registry<Overlay>::remove(this);
        throw HostError("the overlay interact could not be made (" + status_name(status) + ")", status);
    }
    created_ = true;
}

Overlay::~Overlay()
{
    // The plugin is told first and the entry removed after, so the handle still resolves during
    // the destroy action.
    if (created_)
        entry_(kOfxActionDestroyInstance, handle(), nullptr, nullptr);
    Registry<Overlay>::remove(this);
}

Overlay* Overlay::from(OfxInteractHandle handle)
{
    return Registry<Overlay>::find(handle);
}

// Arguments that the actions share. Time is read from the instance at each call, and the viewport
// size comes from the interact's own properties, so both report the same numbers.
PropertySet Overlay::common_args()
{
    PropertySet args;
    args.add(kOfxPropEffectInstance, std::vector<void*>{instance_.handle()});
    args.add(kOfxPropTime, D{instance_.time()});
    args.add(kOfxImageEffectPropRenderScale, D{1.0, 1.0});
    args.add(kOfxInteractPropPixelScale, D{1.0, 1.0});
    args.add(kOfxInteractPropBackgroundColour, D{0.0, 0.0, 0.0});
    args.add(kOfxInteractPropSuggestedColour, D{1.0, 1.0, 1.0});
    args.add(kOfxInteractPropViewportSize,
             D{props_.get_double(kOfxInteractPropViewportSize, 0), props_.get_double(kOfxInteractPropViewportSize, 1)});
    return args;
}

OfxStatus Overlay::call(const char* action, PropertySet& args)
{
    // An exception from the plugin stops here and becomes a failed status, so callers of the event
    // methods have only a status to handle.
    try {
        return entry_(action, handle(), args.handle(), nullptr);
    } catch (...) {
        return kOfxStatFailed;
    }
}

OfxStatus Overlay::pen(const char* action, double x, double y, double pressure)
{
    PropertySet args = common_args();
    args.add(kOfxInteractPropPenPosition, D{x, y});
    // With a pixel scale of 1, the viewport position is the same point cut to whole numbers,
    // towards zero: 12.7 becomes 12 and -0.5 becomes 0.
    args.add(kOfxInteractPropPenViewportPosition, I{int(x), int(y)});
    args.add(kOfxInteractPropPenPressure, D{pressure});
    return call(action, args);
}

OfxStatus Overlay::key(const char* action, int symbol, const std::string& text)
{
    PropertySet args = common_args();
    args.add(kOfxPropKeySym, I{symbol});
    args.add(kOfxPropKeyString, std::vector<std::string>{text});
    return call(action, args);
}

OfxStatus Overlay::draw()
{
    PropertySet args = common_args();
    args.add(kOfxInteractPropDrawContext, std::vector<void*>{nullptr});  // this host offers no draw suite
    return call(kOfxInteractActionDraw, args);
}

OfxStatus Overlay::pen_down(double x, double y, double pressure)
{
    return pen(kOfxInteractActionPenDown, x, y, pressure);
}
OfxStatus Overlay::pen_motion(double x, double y, double pressure)
{
    return pen(kOfxInteractActionPenMotion, x, y, pressure);
}
OfxStatus Overlay::pen_up(double x, double y, double pressure)
{
    return pen(kOfxInteractActionPenUp, x, y, pressure);
}
OfxStatus Overlay::key_down(int symbol, const std::string& text)
{
    return key(kOfxInteractActionKeyDown, symbol, text);
}
OfxStatus Overlay::key_up(int symbol, const std::string& text)
{
    return key(kOfxInteractActionKeyUp, symbol, text);
}
OfxStatus Overlay::key_repeat(int symbol, const std::string& text)
{
    return key(kOfxInteractActionKeyRepeat, symbol, text);
}

OfxStatus Overlay::gain_focus()
{
    PropertySet args = common_args();
    return call(kOfxInteractActionGainFocus, args);
}

OfxStatus Overlay::lose_focus()
{
    PropertySet args = common_args();
    return call(kOfxInteractActionLoseFocus, args);
}

}  // namespace vantelor::ofxhost
