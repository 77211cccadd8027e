/*
 * Compares the gate catalogue, entry by entry, with a table of expected values. Position ties the
 * data together: entry i of the catalogue, row i of the table and format i of gate_frame_set must
 * describe the same film format, so reordering one means reordering the others. The last test
 * checks that copying an entry copies its geometry but keeps pointing at the same image sets.
 */
#include "vantelor/platform/string_hash.h"
#include "vantelor/resources/gate_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace vantelor;
using math::float2_component_ref;

namespace {

// One expected entry. The window is given by its two x and two y edges, from which the test forms
// the four corners, and both perforations share one pair of side flags.
struct BundleRow {
    std::string id;
    std::string caption;
    float aspect;
    float width, height, x0, x1, y0, y1;
    std::uint8_t first_side, second_side;
    float exposure_offset;
    std::string perforation_id;
    std::string perforation_name;
};

// Rows stand in catalogue order because the test pairs them by index. Ids and names are compared
// as exact text, so "Perforation" and "Perforations" are not interchangeable.
const BundleRow catalogue_table[] = {
    {"film_gates_super_8mm_133", "Super 8mm 1.33:1", 1.33f, 4096, 2254, 780, 3640, 50, 2204, 1, 0, 0,
     "film_perforations_super_8mm_133", "Film Perforations Super 8mm"},
    {"film_gates_standard_16mm_137", "Standard 16mm 1.37:1", 1.37f, 4096, 2254, 620, 3490, 50, 2204, 1, 1, 0,
     "film_perforations_standard_16mm_137", "Film Perforation Standard 16mm"},
    {"film_gates_super_16mm_166", "Super 16mm 1.66:1", 1.66f, 4420, 2254, 580, 4260, 50, 2204, 1, 0, 0,
     "film_perforations_standard_16mm_166", "Film Perforation Ultra 16mm"},
    {"film_gates_ultra_16mm_185", "Ultra 16mm 1.85:1", 1.85f, 4096, 2254, 380, 3740, 200, 2050, 0, 1, 0,
     "film_perforations_ultra_16mm_185", "Film Perforation Ultra 16mm"},
    {"film_gates_academy_super_35mm_137", "Super 35mm 1.37:1", 1.37f, 4096, 2254, 620, 3490, 50, 2204, 1, 1, 1,
     "film_perforations_academy_super_35mm_137", "Film Perforations Academy Super 35mm"},
    {"film_gates_widescreen_35mm_185", "Widescreen 35mm 1.85:1", 1.85f, 4096, 1654, 624, 3490, 36, 1616, 1, 1, 1,
     "film_perforations_widescreen_35mm_185", "Film Perforations Widescreen 35mm"},
    {"film_gates_ultra_panavision_65mm_276", "Ultra Panavision 65mm 2.76:1", 2.76f, 8400, 2808, 590, 7800, 50, 2750, 1,
     1, 1, "film_perforations_ultra_panavision_65mm_276", "Film Perforations Ultra Panavision 65mm"},
};

// Compares without tolerance, which works because the expected coordinates are whole numbers small
// enough for a float to hold exactly.
void expect_point(const math::float2& point, float x, float y, const std::string& what)
{
    EXPECT_EQ(float2_component_ref(point.x), x) << what;
    EXPECT_EQ(float2_component_ref(point.y), y) << what;
}

}  // namespace

TEST(GateCatalogue, HoldsTheSevenFormatsOfTheTableInOrder)
{
    // Ends the test on a length mismatch, since the loop below would otherwise index past the end
    // of the table.
    ASSERT_EQ(gate_catalogue.size(), std::size(catalogue_table));
    std::set<std::uint64_t> keys;
    for (std::size_t i = 0; i < gate_catalogue.size(); ++i) {
        const auto& bundle = gate_catalogue[i];
        const auto& row = catalogue_table[i];
        EXPECT_EQ(bundle.id, row.id);
        EXPECT_EQ(bundle.caption, row.caption);
        EXPECT_EQ(bundle.aspect, row.aspect) << row.id;
        EXPECT_EQ(bundle.categories, (std::vector<std::int32_t>{0, 1})) << row.id;
        EXPECT_EQ(bundle.exposure_offset, row.exposure_offset) << row.id;
        const GateGeometry& g = bundle.geometry;
        expect_point(g.canvas, row.width, row.height, row.id + " canvas");
        expect_point(g.corner0, row.x0, row.y0, row.id + " corner0");
        // The corners run around the window rather than row by row: for Super 8mm they are (780,
        // 50), (780, 2204), (3640, 2204) and (3640, 50).
        expect_point(g.corner1, row.x0, row.y1, row.id + " corner1");
        expect_point(g.corner2, row.x1, row.y1, row.id + " corner2");
        expect_point(g.corner3, row.x1, row.y0, row.id + " corner3");
        for (const PatchDefinition* perforation : {&bundle.negative_perforation, &bundle.positive_perforation}) {
            EXPECT_EQ(perforation->state.id, row.perforation_id);
            EXPECT_EQ(perforation->state.name, row.perforation_name);
            EXPECT_EQ(perforation->first_side, row.first_side) << row.id;
            EXPECT_EQ(perforation->second_side, row.second_side) << row.id;
            EXPECT_EQ(perforation->images->size(), 10u) << row.id;
        }
        // The two perforations agree in everything checked above and differ in their image set,
        // which is compared by pointer, not by content.
        EXPECT_EQ(bundle.negative_perforation.images, gate_frame_set(i, GateRole::negative_perforation));
        EXPECT_EQ(bundle.positive_perforation.images, gate_frame_set(i, GateRole::positive_perforation));
        keys.insert(string_hash(bundle.id));
    }
    // Two ids with the same hash would collapse into one element and leave the set smaller than
    // the catalogue.
    EXPECT_EQ(keys.size(), gate_catalogue.size());
}

TEST(GateCatalogue, EveryFormatHasFourShapesOnItsOwnImageSets)
{
    for (std::size_t i = 0; i < gate_catalogue.size(); ++i) {
        const auto& bundle = gate_catalogue[i];
        // Super 16mm alone spells this id with a capital S, and the comparison is case-sensitive.
        const std::string sharp =
            bundle.id == "film_gates_super_16mm_166" ? "film_gate_neat_Sharp" : "film_gate_neat_sharp";
        struct Shape {
            std::string id, name;
            GateRole role;
            std::size_t frames;
        };
        const Shape shapes[] = {
            {"film_gate_neat_normal", "Neat Normal", GateRole::neat_normal, 10},
            {sharp, "Neat Sharp", GateRole::neat_sharp, 10},
            {"film_gate_neat_rounded", "Neat Rounded", GateRole::neat_rounded, 10},
            {"film_gate_empty", "OFF", GateRole::empty, 1},
        };
        // Shapes are read by index below, so a wrong count has to end the test here.
        ASSERT_EQ(bundle.shapes.size(), 4u);
        for (std::size_t s = 0; s < 4; ++s) {
            const PatchDefinition& shape = bundle.shapes[s];
            EXPECT_EQ(shape.state.id, shapes[s].id) << bundle.id;
            EXPECT_EQ(shape.state.name, shapes[s].name) << bundle.id;
            EXPECT_EQ(shape.images, gate_frame_set(i, shapes[s].role)) << bundle.id;
            EXPECT_EQ(shape.images->size(), shapes[s].frames) << bundle.id;
            EXPECT_TRUE(shape.first_side && shape.second_side) << bundle.id;
            // Shapes carry the record's defaults besides their name and id.
            EXPECT_TRUE(shape.state.enabled);
            EXPECT_EQ(shape.state.reference_width, 3840u);
            EXPECT_EQ(shape.state.scale.out_max, 2.f);
        }
    }
}

TEST(GateCatalogue, CopiesShareTheImageSets)
{
    const OverscanBundleDefinition copy = gate_catalogue[4];
    // Equal pointers show that a copy of the bundle refers to the same images instead of
    // duplicating them.
    EXPECT_EQ(copy.shapes[0].images, gate_catalogue[4].shapes[0].images);
    EXPECT_EQ(copy.negative_perforation.images, gate_catalogue[4].negative_perforation.images);
    expect_point(copy.geometry.corner2, 3490, 2204, "copied geometry");
}
