#pragma once
// States whose presence bytes are set from a tool mask as an effect instance sets them, and the mask of
// this build.

#include <vantelor/states/presence.h>
#include <vantelor/states/state.h>

#include <cstdint>

namespace vantelor::test {

inline constexpr std::uint32_t build_mask = 0x605;

inline State state_for_mask(std::uint32_t mask)
{
    State s;
    write_presence(s, mask);
    return s;
}

/// A State without any tool record: every presence byte clear.
inline State state_without_tools()
{
    State s = state_for_mask(0);
    s.input.camera.present = false;
    s.input.ca_reduction.present = false;
    s.input.developer.present = false;
    s.output.clipping_colors.present = false;
    return s;
}

}  // namespace vantelor::test
