/*
 * Spreads one 32-bit mask over the presence flags of a State's records. Most flags follow a single
 * bit, while the input and print groups also depend on a bit of their group. Other fields of the
 * records are left as they were.
 */
#include "vantelor/states/presence.h"

namespace vantelor {

namespace {

bool any(std::uint32_t mask, std::uint32_t bits)
{
    return (mask & bits) != 0;
}

}  // namespace

void write_presence(State& state, std::uint32_t mask)
{
    // The camera and ca_reduction bits are read only together with bit 0x1: a mask of 0x6 just
    // clears input.present.
    if (any(mask, 0x1)) {
        state.input.enabled = true;
        state.input.camera.present = any(mask, 0x2);
        state.input.ca_reduction.present = any(mask, 0x4);
    } else {
        state.input.present = false;
    }
    state.input.developer.present = any(mask, 0x80000);
    state.film.present = any(mask, 0x8);
    state.film_compression.present = any(mask, 0x40000);
    state.expand.present = any(mask, 0x10);
    // Film breath (0x4000) animates the print's colour head, so its bit makes both records present.
    const bool print = any(mask, 0x40a0);
    state.print_options.present = print && any(mask, 0x4020);
    state.print_options.color_head.present = print && any(mask, 0x4080);
    // Bit 0x40 alone does not bring in the print. Mask 0x60 gives print options and media without
    // a colour head, while 0x40 gives none of them.
    state.print_options.print_media.present = print && any(mask, 0x40);
    state.output.false_colors.present = any(mask, 0x2000);
    state.grain_options.present = any(mask, 0x100);
    state.halation_options.present = any(mask, 0x200);
    state.bloom_options.present = any(mask, 0x800);
    state.vignette_options.present = any(mask, 0x1000);
    state.film_breath.present = any(mask, 0x4000);
    state.gate_weave.present = any(mask, 0x8000);
    state.film_damage.present = any(mask, 0x100000);
    state.overscan.present = any(mask, 0x200000);
    state.output.present = any(mask, 0x10000);
    state.blur.present = any(mask, 0x40000000);
    state.color_checker.present = any(mask, 0x80000000);
}

}  // namespace vantelor
