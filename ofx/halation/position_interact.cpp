/*
 * Turns pen drags in the host's viewer into values of a position parameter, drawing nothing
 * itself. A press opens an edit block and raises the interaction flag, moves write the position,
 * and release or loss of focus lowers the flag and closes the block. The drag state ties these
 * handlers together, and parameter access happens under the effect's mutex.
 */
#include "vantelor/ofx/halation/position_interact.h"

#include "vantelor/ofx/interaction.h"

#include <mutex>

namespace vantelor::ofx {

template <class Params>
PositionInteract<Params>::PositionInteract(OfxInteractHandle handle, OFX::ImageEffect* effect)
    : OFX::OverlayInteract(handle, effect),
      interaction(dynamic_cast<Interaction*>(effect))
{
    // Returning here leaves position_param unset, so applies() fails and the pen handlers never
    // dereference a null interaction.
    if (!interaction)
        return;
    const std::lock_guard lock(interaction->mutex());
    if (effect->paramExists(Params::position))
        position_param = effect->fetchDouble2DParam(Params::position);
    if (effect->paramExists(Params::interaction))
        interaction_param = effect->fetchBooleanParam(Params::interaction);
    if (position_param)
        host_handles_overlay = position_param->getHostHasNativeOverlayHandle();
}

template <class Params>
bool PositionInteract<Params>::applies() const
{
    return position_param && !host_handles_overlay && !position_param->getIsSecret() && position_param->getIsEnable();
}

template <class Params>
bool PositionInteract<Params>::draw(const OFX::DrawArgs&)
{
    return false;
}

template <class Params>
bool PositionInteract<Params>::penDown(const OFX::PenArgs& args)
{
    if (!applies())
        return false;
    // penMotion locks this mutex again on the same thread, so it has to be recursive.
    const std::lock_guard lock(interaction->mutex());
    drag_state = dragging;
    _effect->beginEditBlock(Params::interaction);
    if (interaction_param)
        interaction_param->setValue(true);
    return penMotion(args);
}

template <class Params>
bool PositionInteract<Params>::penMotion(const OFX::PenArgs& args)
{
    if (!applies())
        return false;
    const std::lock_guard lock(interaction->mutex());
    if (drag_state != dragging)
        return false;
    const OfxPointD size = _effect->getProjectSize();
    if (size.x > 0 && size.y > 0) {
        // Maps the frame to -1..1 with 0 at its centre: x = 1440 in a width of 1920 gives 2 *
        // (0.75 - 0.5) = 0.5. Nothing clamps a pen outside the frame.
        position = {2 * (args.penPosition.x / size.x - 0.5), 2 * (args.penPosition.y / size.y - 0.5)};
        position_param->setValue(position.x, position.y);
    }
    return true;
}

template <class Params>
bool PositionInteract<Params>::penUp(const OFX::PenArgs&)
{
    const bool was_dragging = drag_state == dragging;
    drag_state = released;
    if (!was_dragging)
        return false;
    const std::lock_guard lock(interaction->mutex());
    // Even if the parameter became hidden or disabled mid-drag, finish_drag() must still run to
    // balance penDown's beginEditBlock.
    if (applies())
        position_param->setValue(position.x, position.y);
    finish_drag();
    return true;
}

template <class Params>
void PositionInteract<Params>::loseFocus(const OFX::FocusArgs&)
{
    if (!interaction)
        return;
    const std::lock_guard lock(interaction->mutex());
    if (drag_state == idle)
        return;
    // After a release the edit block is already closed, so only the flag is lowered again.
    if (drag_state == dragging)
        finish_drag();
    else if (interaction_param)
        interaction_param->setValue(false);
    drag_state = idle;
    requestRedraw();
}

template <class Params>
void PositionInteract<Params>::finish_drag()
{
    if (interaction_param)
        interaction_param->setValue(false);
    _effect->endEditBlock();
}

template class PositionInteract<VignetteCenterInteractParam>;

}  // namespace vantelor::ofx
