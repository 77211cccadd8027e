#pragma once
// An overlay interact of an effect instance, driven by the host's pen, key and focus events.

#include <string>

#include "ofxInteract.h"
#include "vantelor/ofxhost/property_set.h"

namespace vantelor::ofxhost {

class Instance;

class Overlay {
public:
    // Runs the interact's describe and create-instance actions (both on this object's handle); HostError
    // with the status when either fails.
    Overlay(Instance& instance, OfxPluginEntryPoint* entry);
    ~Overlay();
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    OfxInteractHandle handle() { return reinterpret_cast<OfxInteractHandle>(this); }
    static Overlay* from(OfxInteractHandle handle);
    PropertySet& props() { return props_; }
    Instance& instance() { return instance_; }

    // Each returns the action's status: kOfxStatOK when the interact used the event,
    // kOfxStatReplyDefault when it did not. Pen positions are canonical coordinates.
    OfxStatus draw();
    OfxStatus pen_down(double x, double y, double pressure = 1);
    OfxStatus pen_motion(double x, double y, double pressure = 1);
    OfxStatus pen_up(double x, double y, double pressure = 0);
    OfxStatus key_down(int symbol, const std::string& text);
    OfxStatus key_up(int symbol, const std::string& text);
    OfxStatus key_repeat(int symbol, const std::string& text);
    OfxStatus gain_focus();
    OfxStatus lose_focus();

    int redraw_requests() const { return redraws_; }
    void request_redraw() { ++redraws_; }

private:
    OfxStatus pen(const char* action, double x, double y, double pressure);
    OfxStatus key(const char* action, int symbol, const std::string& text);
    OfxStatus call(const char* action, PropertySet& args);
    PropertySet common_args();

    Instance& instance_;
    OfxPluginEntryPoint* entry_;
    PropertySet props_;
    int redraws_ = 0;
    bool created_ = false;
};

}  // namespace vantelor::ofxhost
