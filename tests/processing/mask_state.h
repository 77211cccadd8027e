#pragma once
// States whose presence bytes are set from a tool mask as an effect instance sets them, and the mask of
// this build.

#include <vantelor/states/state.h>

#include <cstdint>

namespace vantelor::test {

inline constexpr std::uint32_t build_mask = 0x605;

inline State state_for_mask(std::uint32_t mask)
{
    State s;
    const auto bit = [mask](std::uint32_t b) { return (mask & b) != 0; };
    if (bit(0x1)) {
        s.input.enabled = true;
        s.input.camera.present = bit(0x2);
        s.input.ca_reduction.present = bit(0x4);
    } else {
        s.input.present = false;
    }
    s.input.developer.present = bit(0x80000);
    s.film.present = bit(0x8);
    s.film_compression.present = bit(0x40000);
    s.expand.present = bit(0x10);
    if (bit(0x40a0)) {
        s.print_options.present = bit(0x4020);
        s.print_options.color_head.present = bit(0x4080);
        s.print_options.print_media.present = bit(0x40);
    } else {
        s.print_options.present = s.print_options.color_head.present = s.print_options.print_media.present = false;
    }
    s.output.false_colors.present = bit(0x2000);
    s.grain_options.present = bit(0x100);
    s.halation_options.present = bit(0x200);
    s.bloom_options.present = bit(0x800);
    s.vignette_options.present = bit(0x1000);
    s.film_breath.present = bit(0x4000);
    if (bit(0x4000)) {  // film breath brings the print and colour-head records, switched off
        if (!s.print_options.present) {
            s.print_options.present = true;
            s.print_options.enabled = false;
        }
        if (!s.print_options.color_head.present) {
            s.print_options.color_head.present = true;
            s.print_options.color_head.enabled = false;
        }
    }
    s.gate_weave.present = bit(0x8000);
    s.film_damage.present = bit(0x100000);
    s.overscan.present = bit(0x200000);
    s.output.present = bit(0x10000);
    s.blur.present = bit(0x40000000);
    s.color_checker.present = bit(0x80000000);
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
