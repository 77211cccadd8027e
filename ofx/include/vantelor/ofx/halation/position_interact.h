#pragma once
// The overlay with which the user drags a tool's centre in the viewer: pen down and motion write the
// pen's position, in units of the project (-1 at the left or bottom edge, 0 at the centre, 1 at the right
// or top edge), into a two-dimensional parameter, inside one edit block per drag. It draws nothing.
//
// It is attached in every build; where the effect lacks the position parameter (a build without the
// tool) the overlay is inert: every event is left to the host.

#include "ofxsImageEffect.h"
#include "ofxsInteract.h"

namespace vantelor::ofx {

class Interaction;

/// The two parameters of the vignette centre.
struct VignetteCenterInteractParam {
    static constexpr const char* position = "vignettePosition";
    static constexpr const char* interaction = "vignettePositionInteraction";
};

template <class Params>
class PositionInteract : public OFX::OverlayInteract {
public:
    PositionInteract(OfxInteractHandle handle, OFX::ImageEffect* effect);

    bool draw(const OFX::DrawArgs& args) override;
    bool penMotion(const OFX::PenArgs& args) override;
    bool penDown(const OFX::PenArgs& args) override;
    bool penUp(const OFX::PenArgs& args) override;
    void loseFocus(const OFX::FocusArgs& args) override;

private:
    enum DragState { idle = 0, released = 1, dragging = 2 };

    /// The position parameter exists, is shown and enabled, and the host draws no handle of its own.
    bool applies() const;
    /// Ends a drag: the flag off, the edit block closed.
    void finish_drag();

    Interaction* interaction = nullptr;
    DragState drag_state = idle;
    OFX::Double2DParam* position_param = nullptr;
    OFX::BooleanParam* interaction_param = nullptr;
    OfxPointD position{0, 0};
    bool host_handles_overlay = false;
};

/// Makes a PositionInteract for every overlay the host asks for.
template <class Params>
class PositionOverlayDescriptor
    : public OFX::DefaultEffectOverlayDescriptor<PositionOverlayDescriptor<Params>, PositionInteract<Params>> {};

extern template class PositionInteract<VignetteCenterInteractParam>;

}  // namespace vantelor::ofx
