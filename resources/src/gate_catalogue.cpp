/*
 * Turns the table of film formats into the gate catalogue, one bundle per format in table order. A
 * bundle joins the format's window geometry with four gate shapes and two perforation entries,
 * whose image sets are picked by format index and role.
 */
#include "vantelor/resources/gate_catalogue.h"

#include "gate_formats.h"
#include "load_order.h"
#include "named_preset.h"

#include <cstddef>

namespace vantelor {

namespace {

// One index selects both the format and its image sets, so the two counts must agree.
static_assert(gate_formats::count == gate_format_count);

// Stores only the addresses of the image sets: they may be built after the catalogue.
OverscanBundleDefinition bundle(std::size_t index)
{
    const gate_formats::Format& format = gate_formats::formats[index];
    // Only the sharp shape takes its id from the format; the other three ids repeat in every
    // bundle.
    const auto shape = [index](const char* id, const char* name, GateRole role) {
        return PatchDefinition{named_preset(id, name), gate_frame_set(index, role), 1, 1};
    };
    // Both perforation entries of a format carry a copy of the format's one preset.
    const states::PatchState perforation_preset = named_preset(format.perforation_id, format.perforation_name);
    const auto perforation = [&](GateRole role) {
        return PatchDefinition{perforation_preset, gate_frame_set(index, role), format.first_side, format.second_side};
    };
    // Values are matched by position. After the canvas size, the corners run around the window:
    // (x0, y0), (x0, y1), (x1, y1), (x1, y0).
    return {
        format.id,
        format.caption,
        {0, 1},
        format.aspect,
        {{format.canvas_width, format.canvas_height},
         {format.x0, format.y0},
         {format.x0, format.y1},
         {format.x1, format.y1},
         {format.x1, format.y0}},
        {
            shape("film_gate_neat_normal", "Neat Normal", GateRole::neat_normal),
            shape(format.sharp_shape_id, "Neat Sharp", GateRole::neat_sharp),
            shape("film_gate_neat_rounded", "Neat Rounded", GateRole::neat_rounded),
            shape("film_gate_empty", "OFF", GateRole::empty),
        },
        perforation(GateRole::negative_perforation),
        perforation(GateRole::positive_perforation),
        format.exposure_offset,
    };
}

std::vector<OverscanBundleDefinition> build_gate_catalogue()
{
    std::vector<OverscanBundleDefinition> catalogue;
    for (std::size_t index = 0; index < gate_format_count; ++index)
        catalogue.push_back(bundle(index));
    return catalogue;
}

}  // namespace

// Initialised early, so building it must not read the image sets' contents.
const std::vector<OverscanBundleDefinition> gate_catalogue VANTELOR_BUILT_BEFORE_OTHER_STATICS = build_gate_catalogue();

}  // namespace vantelor
