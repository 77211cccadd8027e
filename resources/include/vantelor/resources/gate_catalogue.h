#pragma once
// The compiled-in film formats of the gate look: geometry, gate shapes and perforation strips.

#include "vantelor/resources/gate_geometry.h"
#include "vantelor/resources/image_set.h"
#include "vantelor/resources/patch_state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantelor {

/// One gate shape or one perforation entry of a film format.
struct PatchDefinition {
    states::PatchState state;
    const ImageSet* images = nullptr;  // the entry's frames; a library-lifetime set, not owned
    std::uint8_t first_side = 1;       // perforation strips: sides of the picture the strip is drawn on
    std::uint8_t second_side = 1;
};

/// One film format. Copies share the image sets.
struct OverscanBundleDefinition {
    std::string id;
    std::string caption;
    std::vector<std::int32_t> categories;
    float aspect = 0.f;  // nominal ratio of the caption; computations use `geometry`
    GateGeometry geometry;
    std::vector<PatchDefinition> shapes;  // neat normal, neat sharp, neat rounded, empty
    PatchDefinition negative_perforation;
    PatchDefinition positive_perforation;
    float exposure_offset = 0.f;
};

/// The seven film formats, in the order the overscan tool offers them.
extern const std::vector<OverscanBundleDefinition> gate_catalogue;

}  // namespace vantelor
