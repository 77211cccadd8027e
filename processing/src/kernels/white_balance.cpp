/*
 * Feeds the white balance shader its scaled temperature and tint from the State stored last, in
 * slots 2 and 3, while neutral answers from the State it is handed and ignores the stored one.
 */
#include "vantelor/processing/kernels/white_balance.h"

namespace vantelor {

WBKernel::WBKernel(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                   const std::string& library_path)
    : Kernel(command_queue, "kernel_white_balance", source, destination, wait_until_completed, library_path),
      state_(state)
{}

WBKernel::~WBKernel() = default;

void WBKernel::set_options(const State& state)
{
    state_ = state;
}

// Compares exactly with zero after scaling, so even a tiny offset in either value counts as an
// adjustment.
bool WBKernel::neutral(const State& state)
{
    return scale_to_range(state.input.wb.temperature) == 0.0f && scale_to_range(state.input.wb.tint) == 0.0f;
}

void WBKernel::setup(CommandEncoder& encoder)
{
    encoder.set(scale_to_range(state_.input.wb.temperature), 2);
    encoder.set(scale_to_range(state_.input.wb.tint), 3);
}

}  // namespace vantelor
