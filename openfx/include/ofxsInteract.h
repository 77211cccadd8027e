#pragma once
// Overlay interacts of the support layer: the instance base class and the descriptor templates that give
// the host an entry point for them.

#include <string>

#include "ofxsCore.h"

namespace OFX {

class ImageEffect;

struct InteractArgs {
    double time = 0;
    OfxPointD renderScale{1, 1};
};

struct DrawArgs : InteractArgs {
    OfxPointD pixelScale{1, 1};
};

struct PenArgs : InteractArgs {
    OfxPointD pixelScale{1, 1};
    OfxPointD penPosition{0, 0};  // canonical coordinates
    OfxPointI penViewportPosition{0, 0};
    double penPressure = 0;
};

struct KeyArgs : InteractArgs {
    int keySymbol = 0;
    std::string keyString;
};

struct FocusArgs : InteractArgs {
    OfxPointD pixelScale{1, 1};
};

// An interact instance. The handlers return whether they used the event; the defaults use nothing.
class Interact {
public:
    explicit Interact(OfxInteractHandle handle);
    virtual ~Interact() = default;
    Interact(const Interact&) = delete;
    Interact& operator=(const Interact&) = delete;

    OfxInteractHandle getHandle() const { return handle_; }
    PropertySet& getPropertySet() { return props_; }
    OfxPointD getPixelScale() const;
    void requestRedraw() const;
    void swapBuffers() const;

    virtual bool draw(const DrawArgs& args) { return false; }
    virtual bool penMotion(const PenArgs& args) { return false; }
    virtual bool penDown(const PenArgs& args) { return false; }
    virtual bool penUp(const PenArgs& args) { return false; }
    virtual bool keyDown(const KeyArgs& args) { return false; }
    virtual bool keyUp(const KeyArgs& args) { return false; }
    virtual bool keyRepeat(const KeyArgs& args) { return false; }
    virtual void gainFocus(const FocusArgs& args) {}
    virtual void loseFocus(const FocusArgs& args) {}

protected:
    OfxInteractHandle handle_;
    PropertySet props_;
};

// An interact drawn over the effect's viewer; holds the effect instance it belongs to.
class OverlayInteract : public Interact {
public:
    OverlayInteract(OfxInteractHandle handle, ImageEffect* effect) : Interact(handle), _effect(effect) {}

protected:
    ImageEffect* _effect;
};

class InteractDescriptor {
public:
    virtual ~InteractDescriptor() = default;
    // Called on the interact's describe action.
    virtual void describe() {}
};

class EffectOverlayDescriptor : public InteractDescriptor {
public:
    virtual Interact* createInstance(OfxInteractHandle handle, ImageEffect* effect) = 0;
    virtual OfxPluginEntryPoint* getMainEntry() = 0;
};

namespace Private {
// Runs one interact action: creates and destroys instances through the descriptor and dispatches the
// events, mapping exceptions to status codes.
OfxStatus interactMainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                            OfxPropertySetHandle outArgs, EffectOverlayDescriptor& descriptor);
}  // namespace Private

// The overlay descriptor of an interact class INSTANCE, constructed as INSTANCE(handle, effect). Its entry
// point serves every overlay the host makes from it through one descriptor object of class DESC.
template <class DESC, class INSTANCE>
class DefaultEffectOverlayDescriptor : public EffectOverlayDescriptor {
public:
    Interact* createInstance(OfxInteractHandle handle, ImageEffect* effect) override
    {
        return new INSTANCE(handle, effect);
    }
    OfxPluginEntryPoint* getMainEntry() override { return &overlayMain; }

    static OfxStatus overlayMain(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                                 OfxPropertySetHandle outArgs)
    {
        static DESC descriptor;
        return Private::interactMainEntry(action, handle, inArgs, outArgs, descriptor);
    }
};

}  // namespace OFX
