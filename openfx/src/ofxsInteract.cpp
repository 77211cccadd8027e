/*
 * Connects a host's overlay callbacks to Interact objects. The main entry point compares the
 * action name, builds typed arguments from the input property set and calls the matching method on
 * the instance. That instance is kept as a pointer in the interact's own property set: the create
 * action stores it, later actions read it back, and the destroy action deletes it and clears the
 * pointer. Create must therefore come before drawing, pen, key or focus actions, while describe
 * needs no instance.
 */
#include "ofxsInteract.h"

#include <cstring>

#include "ofxsAction.h"
#include "ofxsImageEffect.h"

namespace OFX {

namespace {

// Reads x from index 0 and y from index 1 of one property; throwOnFailure applies to both reads.
OfxPointD getPoint(const PropertySet& props, const char* name, bool throwOnFailure = true)
{
    return {props.propGetDouble(name, 0, throwOnFailure), props.propGetDouble(name, 1, throwOnFailure)};
}

// Takes the base type so that pen, key, draw and focus arguments can share it. Both properties are
// required, unlike the pixel scale that some callers add.
void readInteractArgs(const PropertySet& in, InteractArgs& args)
{
    args.time = in.propGetDouble(kOfxPropTime);
    args.renderScale = getPoint(in, kOfxImageEffectPropRenderScale);
}

PenArgs readPenArgs(const PropertySet& in)
{
    PenArgs args;
    readInteractArgs(in, args);
    args.pixelScale = getPoint(in, kOfxInteractPropPixelScale, false);
    args.penPosition = getPoint(in, kOfxInteractPropPenPosition);
    args.penViewportPosition = {in.propGetInt(kOfxInteractPropPenViewportPosition, 0, false),
                                in.propGetInt(kOfxInteractPropPenViewportPosition, 1, false)};
    args.penPressure = in.propGetDouble(kOfxInteractPropPenPressure, 0, false);
    return args;
}

KeyArgs readKeyArgs(const PropertySet& in)
{
    KeyArgs args;
    readInteractArgs(in, args);
    args.keySymbol = in.propGetInt(kOfxPropKeySym, 0, false);
    args.keyString = in.propGetString(kOfxPropKeyString, 0, false);
    return args;
}

template <class Args>
Args readScaledArgs(const PropertySet& in)
{
    Args args;
    readInteractArgs(in, args);
    args.pixelScale = getPoint(in, kOfxInteractPropPixelScale, false);
    return args;
}

PropertySet interactProps(OfxInteractHandle handle)
{
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatusException(Private::gInteractSuite->interactGetPropertySet(handle, &props));
    return PropertySet(props);
}

// Recovers the object that the create action stored. A null pointer, as found after destruction,
// becomes a bad handle error instead of a null reference.
Interact& instanceOf(OfxInteractHandle handle)
{
    auto* interact = static_cast<Interact*>(interactProps(handle).propGetPointer(kOfxPropInstanceData));
    if (!interact)
        throw Exception::Suite(kOfxStatErrBadHandle);
    return *interact;
}

// False tells the host that the overlay did not use the event, so the host may apply its own
// behaviour.
OfxStatus reply(bool handled)
{
    return handled ? kOfxStatOK : kOfxStatReplyDefault;
}

}  // namespace

Interact::Interact(OfxInteractHandle handle) : handle_(handle), props_(interactProps(handle)) {}

OfxPointD Interact::getPixelScale() const
{
    return getPoint(props_, kOfxInteractPropPixelScale);
}
void Interact::requestRedraw() const
{
    Private::gInteractSuite->interactRedraw(handle_);
}
void Interact::swapBuffers() const
{
    Private::gInteractSuite->interactSwapBuffers(handle_);
}

OfxStatus Private::interactMainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                     OfxPropertySetHandle outArgs, EffectOverlayDescriptor& descriptor)
{
    return runAction([&]() -> OfxStatus {
        if (!action)
            return kOfxStatErrBadHandle;
        if (!gInteractSuite)
            throw Exception::HostInadequate(kOfxInteractSuite);
        auto interact = static_cast<OfxInteractHandle>(const_cast<void*>(handle));
        const PropertySet in(inArgs);
        if (std::strcmp(action, kOfxActionDescribe) == 0) {
            descriptor.describe();
            return kOfxStatOK;
        }
        if (std::strcmp(action, kOfxActionCreateInstance) == 0) {
            PropertySet props = interactProps(interact);
            auto effectHandle = static_cast<OfxImageEffectHandle>(props.propGetPointer(kOfxPropEffectInstance));
            OfxPropertySetHandle effectProps = nullptr;
            // The descriptor needs the effect object, not its handle, so the path runs from the
            // interact's properties to the effect handle, then to that effect's properties and the
            // pointer kept there. The effect instance must already exist.
            throwSuiteStatusException(gEffectSuite->getPropertySet(effectHandle, &effectProps));
            auto* effect = static_cast<ImageEffect*>(PropertySet(effectProps).propGetPointer(kOfxPropInstanceData));
            if (!effect)
                throw Exception::Suite(kOfxStatErrBadHandle);
            // Held as Interact* because instanceOf casts the stored void* back to exactly that
            // type; a pointer to a derived class could have another address.
            Interact* instance = descriptor.createInstance(interact, effect);
            props.propSetPointer(kOfxPropInstanceData, instance);
            return kOfxStatOK;
        }
        if (std::strcmp(action, kOfxActionDestroyInstance) == 0) {
            delete &instanceOf(interact);
            // Cleared after the delete so that a later action on this handle fails in instanceOf
            // and does not reach freed memory.
            interactProps(interact).propSetPointer(kOfxPropInstanceData, nullptr);
            return kOfxStatOK;
        }
        // Looked up before the remaining names are compared, so even an unknown action fails with
        // a bad handle when there is no instance.
        Interact& instance = instanceOf(interact);
        if (std::strcmp(action, kOfxInteractActionDraw) == 0)
            return reply(instance.draw(readScaledArgs<DrawArgs>(in)));
        if (std::strcmp(action, kOfxInteractActionPenMotion) == 0)
            return reply(instance.penMotion(readPenArgs(in)));
        if (std::strcmp(action, kOfxInteractActionPenDown) == 0)
            return reply(instance.penDown(readPenArgs(in)));
        if (std::strcmp(action, kOfxInteractActionPenUp) == 0)
            return reply(instance.penUp(readPenArgs(in)));
        if (std::strcmp(action, kOfxInteractActionKeyDown) == 0)
            return reply(instance.keyDown(readKeyArgs(in)));
        if (std::strcmp(action, kOfxInteractActionKeyUp) == 0)
            return reply(instance.keyUp(readKeyArgs(in)));
        if (std::strcmp(action, kOfxInteractActionKeyRepeat) == 0)
            return reply(instance.keyRepeat(readKeyArgs(in)));
        if (std::strcmp(action, kOfxInteractActionGainFocus) == 0) {
            instance.gainFocus(readScaledArgs<FocusArgs>(in));
            return kOfxStatOK;
        }
        if (std::strcmp(action, kOfxInteractActionLoseFocus) == 0) {
            instance.loseFocus(readScaledArgs<FocusArgs>(in));
            return kOfxStatOK;
        }
        return kOfxStatReplyDefault;
    });
}

}  // namespace OFX
