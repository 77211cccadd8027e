// Each parameter of a tool drives its own field of the tool's record: set alone to a value unlike its
// default, the next render changes that field (or the fields the parameter owns) to it and no other field
// of the record. Two parameters written to each other's fields, or one never written, show here. Builds
// without catalogues, so that the profiled tools run on their parameters.
#include "effect_fixture.h"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace vantelor::ofx::testing {
namespace {
namespace fields {

using nlohmann::json;

// One edit and its expected effect. The two values are written separately because their types can
// differ: bloomMaskMode is set to the integer 1 and /mask_view/mode then holds true. A parameter
// that owns several fields lists each one, as vignettePosition does with value0 and value1.
struct FieldCase {
    const char* param;
    ofxhost::ParamValue value;
    // Each path must be one that record_leaves gives for the record before the edit, otherwise the
    // test stops at that case.
    std::vector<std::pair<const char*, json>> fields;  // below the record: what the render then holds
};

// One row makes one test, run on a single effect instance that its cases share.
struct ToolFields {
    // Becomes the last part of the test's name, so GoogleTest needs it unique in the table and
    // made of letters, digits or underscores.
    const char* name;
    // May join several bits when more than one group writes to the same record: FilmPrint's 0xE0
    // is 0x80, 0x40 and 0x20 together.
    std::uint32_t mask;
    const char* record;
    // Left out of the snapshots before and after each edit alike, so a change in them can't fail a
    // case.
    Strings ignored;  // fields the instance rewrites before every render whatever the parameters say
    // These edits are part of the baseline and are not undone between cases.
    std::vector<std::pair<const char*, ofxhost::ParamValue>> setup;  // set before the cases
    // Run in order; each edit is undone before the next, so a case doesn't depend on those above
    // it.
    std::vector<FieldCase> cases;
};

// A number is passed as a vector of one element; a parameter of two components, such as
// vignettePosition, is given its vector directly in the table.
ofxhost::ParamValue real(double v)
{
    return std::vector<double>{v};
}

// Serves switches too, as 0 or 1, even where the record's field is a boolean.
ofxhost::ParamValue integer(int v)
{
    return std::vector<int>{v};
}

ofxhost::ParamValue text(const char* v)
{
    return std::string(v);
}

// Fields are compared exactly as JSON, so the fractions here (.25, .5) are ones that single
// precision holds without rounding; 0.1 would not survive that trip. JSON also keeps true apart
// from 1, so a row must give the type the record reports. Switches already on in the baseline are
// set to 0, as grainEnabled is. FilmPrint's setup turns colorHeadEnabled on, which is why its own
// case turns it off.
const ToolFields tools[] = {
    {"Bloom",
     0x800,
     "bloom_options",
     {},
     {},
     {{"bloomHighlightsThreshold", real(41.5), {{"/bloom/thresholds/upper_value", 41.5}}},
      {"bloomFalloff", real(12.5), {{"/falloff/value", 12.5}}},
      {"bloomDetails", real(23.5), {{"/edges_mask/details_radius/value", 23.5}}},
      {"bloomDiffusionDepth", real(34.5), {{"/bloom/diffusion_amount/value", 34.5}}},
      {"bloomAmplifyBrightness", real(45.5), {{"/bloom/brightness_amplify/value", 45.5}}},
      {"bloomLightsMaskLevel", real(56.5), {{"/lights_mask_level/value", 56.5}}},
      {"bloomSaturation", real(67.5), {{"/saturation/value", 67.5}}},
      {"bloomImpact", real(78.5), {{"/impact/value", 78.5}}},
      {"bloomMaskMode", integer(1), {{"/mask_view/mode", true}}},
      {"bloomCorrectionEnabled", integer(1), {{"/enabled", true}}}}},
    {"Grain",
     0x100,
     "grain_options",
     {},
     {},
     {{"grainSizeScale", real(7.25), {{"/scale/value", 7.25}}},
      {"grainAmount", real(12.5), {{"/amount/value", 12.5}}},
      {"grainResolutionFactor", real(23.5), {{"/resolution_factor/value", 23.5}}},
      {"grainShadows", real(34.5), {{"/shadows/value", 34.5}}},
      {"grainMidtones", real(45.5), {{"/midtones/value", 45.5}}},
      {"grainHighlights", real(56.5), {{"/highlights/value", 56.5}}},
      {"grainColorAmount", real(67.5), {{"/color/value", 67.5}}},
      {"grainResolutionType", integer(1), {{"/resolution_type", 1}}},
      {"grainTypeGenerator", integer(1), {{"/type", 1}}},
      {"grainClusterSize", real(2.25), {{"/cluster_size", 2.25}}},
      {"grainIsClustered", integer(0), {{"/is_clustered", false}}},
      {"grainEnabled", integer(0), {{"/enabled", false}}}}},
    {"FilmBreath",
     0x4000,
     "film_breath",
     {},
     {},
     {{"filmBreathPeriod", integer(7), {{"/period", 7}}},
      {"filmBreathExposure", real(12.5), {{"/exposure/impact/value", 12.5}}},
      {"filmBreathContrast", real(23.5), {{"/contrast/impact/value", 23.5}}},
      {"filmBreathColor", real(34.5), {{"/color/impact/value", 34.5}}},
      {"filmBreathImpact", real(45.5), {{"/impact/value", 45.5}}},
      {"filmBreathEnabled", integer(1), {{"/enabled", true}}}}},
    {"GateWeave",
     0x8000,
     "gate_weave",
     {"/scale", "/translate_x", "/translate_y", "/angle"},
     {},
     {{"gateWeavePeriod", integer(9), {{"/period", 9}}},
      {"gateWeaveOffset_x", real(12.5), {{"/translate_curve_x/impact/value", 12.5}}},
      {"gateWeaveOffset_y", real(23.5), {{"/translate_curve_y/impact/value", 23.5}}},
      {"gateWeaveRotate", real(34.5), {{"/rotate/impact/value", 34.5}}},
      {"gateWeaveImpact", real(45.5), {{"/impact/value", 45.5}}},
      {"gateWeaveKeepSize", integer(0), {{"/auto_zoom", false}}},
      {"gateWeaveEnabled", integer(1), {{"/enabled", true}}}}},
    {"Vignette",
     0x1000,
     "vignette_options",
     {},
     {},
     {{"vignetteExposure", real(1.25), {{"/exposure/value", 1.25}}},
      {"vignetteGradientSize", real(12.5), {{"/gradient/value0/value", 12.5}}},
      {"vignetteGradientFeather", real(23.5), {{"/gradient/value1/value", 23.5}}},
      {"vignettePositionInteraction", integer(1), {{"/position/in_progress", true}}},
      {"vignetteRatio", real(-34.5), {{"/ratio/value", -34.5}}},
      {"vignettePosition",
       std::vector<double>{0.25, -0.5},
       {{"/position/coord/value0", 0.25}, {"/position/coord/value1", -0.5}}},
      {"vignetteMaskMode", integer(1), {{"/mask_view/mode", true}}},
      {"vignetteEnabled", integer(1), {{"/enabled", true}}}}},
    {"Blur",
     0x40000000,
     "blur",
     {},
     {},
     {{"blurRRadius", real(12.5), {{"/red_radius/value", 12.5}}},
      {"blurGRadius", real(23.5), {{"/green_radius/value", 23.5}}},
      {"blurBRadius", real(34.5), {{"/blue_radius/value", 34.5}}},
      {"blurGang", integer(0), {{"/gang", false}}},
      {"blurEnabled", integer(1), {{"/enabled", true}}},
      {"blurLegacy", integer(1), {{"/legacy", true}}}}},
    {"Overscan",
     0x200000,
     "overscan",
     {},
     {},
     {{"overscanGateSelector", text("film_gates_super_8mm_133"), {{"/id", "film_gates_super_8mm_133"}}},
      {"overscanGateShapeShapeSelector",
       text("film_gate_neat_rounded"),
       {{"/gate_shape_id", "film_gate_neat_rounded"}}},
      {"overscanPerforationType", integer(2), {{"/perforation_mode", 2}}},
      {"overscanOrientation", integer(1), {{"/film_orientation", 1}}},
      {"overscanExposure", real(1.25), {{"/exposure", 1.25}}},
      {"overscanScale", real(12.5), {{"/scale/value", 12.5}}},
      {"overscanLensZoom", real(23.5), {{"/lens_zoom/value", 23.5}}},
      {"overscanLensOffsetX", real(-34.5), {{"/offset_x/value", -34.5}}},
      {"overscanLensOffsetY", real(45.5), {{"/offset_y/value", 45.5}}},
      {"overscanGateDefocus", real(56.5), {{"/gate_defocus/value", 56.5}}},
      {"overscanGateChangingOn", integer(0), {{"/static_gate", false}}},
      {"overscanFlip", integer(1), {{"/flip", true}}},
      {"overscanEnabled", integer(1), {{"/enabled", true}}}}},
    {"FilmPrint",
     0xE0,
     "print_options",
     {},
     // The colour head's values reach the render while it is on.
     {{"colorHeadEnabled", integer(1)}},
     {{"printIndexISO", real(0.5), {{"/print_media/iso_index", 0.5}}},
      {"printCorrectionExposure", real(1.25), {{"/exposure", 1.25}}},
      {"printCorrectionContrast", real(-12.5), {{"/tonal_contrast/value", -12.5}}},
      {"printCorrectionColorDensity", real(23.5), {{"/color_density/value", 23.5}}},
      {"printCorrectionSaturation", real(34.5), {{"/saturation/value", 34.5}}},
      {"printCorrectionFilmEmulation", integer(1), {{"/print_film_emulation", true}}},
      {"printCorrectionEnabled", integer(0), {{"/enabled", false}}},
      {"slideColorHeadYellow", real(12.5), {{"/color_head/yellow/value", 12.5}}},
      {"slideColorHeadMagenta", real(-23.5), {{"/color_head/magenta/value", -23.5}}},
      {"slideColorHeadCyan", real(34.5), {{"/color_head/cyan/value", 34.5}}},
      {"colorHeadGang", integer(1), {{"/color_head/colors_gang", true}}},
      {"colorHeadShadowsHue", real(-45.5), {{"/toning/shadows/value", -45.5}}},
      {"colorHeadMidtonesHue", real(56.5), {{"/toning/midtones/value", 56.5}}},
      {"colorHeadHighlightsHue", real(-67.5), {{"/toning/highlights/value", -67.5}}},
      {"colorHeadPreserveExposure", real(78.5), {{"/color_head/preserve_exposure/value", 78.5}}},
      {"colorHeadImpact", real(89.5), {{"/color_head/blending/opacity/value", 89.5}}},
      // One switch for the colour head and the split toning.
      {"colorHeadEnabled", integer(0), {{"/color_head/enabled", false}, {"/toning/enabled", false}}}}},
};

// GoogleTest finds this through the type's namespace and prints the name in failure messages in
// place of the struct's raw bytes.
void PrintTo(const ToolFields& tool, std::ostream* out)
{
    *out << tool.name;
}

class Fields : public ::testing::TestWithParam<ToolFields> {};

// Takes a baseline, then for each case edits, renders, compares the whole record and undoes the
// edit.
TEST_P(Fields, EachParameterSetAloneChangesItsOwnFieldsOnly)
{
    const ToolFields& tool = GetParam();
    MaskInstance e(tool.mask, no_catalogues);
    for (const auto& [param, value] : tool.setup)
        ASSERT_EQ(e->set_value(param, value, ChangeReason::plugin), kOfxStatOK) << param;
    // Taken after the setup, since every later comparison is against this state and not against
    // the plain defaults.
    const auto before = record_leaves(e.render().state.at(tool.record), tool.ignored);
    for (const FieldCase& c : tool.cases) {
        SCOPED_TRACE(c.param);
        ofxhost::Param* param = e->param(c.param);
        ASSERT_NE(param, nullptr);
        // Copied before the edit, because this is what the undo writes back. For colorHeadEnabled
        // it is the 1 from the setup.
        const ofxhost::ParamValue old = param->value();
        // A plug-in edit: the tool's own reactions (gang links, menu refills) stay out of the way.
        ASSERT_EQ(e->set_value(c.param, c.value, ChangeReason::plugin), kOfxStatOK);
        const auto after = record_leaves(e.render().state.at(tool.record), tool.ignored);
        // The baseline with only the case's fields replaced, so a change anywhere else in the
        // record shows as a difference. For vignettePosition two entries change, to 0.25 and -0.5.
        std::map<std::string, json> expected = before;
        for (const auto& [path, value] : c.fields) {
            // Stops here on a misspelt path, before the lookup below would throw on the missing
            // key.
            ASSERT_TRUE(before.count(path)) << path << " is not a field of the record";
            // Were the two equal, a parameter that is never written would pass its case unnoticed.
            EXPECT_NE(before.at(path), value) << path << ": the case's value is the default";
            expected[path] = value;
        }
        // The union of both sets of paths, so that a field that appears or vanishes with the edit
        // is compared as well.
        std::set<std::string> paths;
        for (const auto& [path, value] : after)
            paths.insert(path);
        for (const auto& [path, value] : expected)
            paths.insert(path);
        // A path missing on one side reads as a null JSON value there. The check doesn't stop the
        // test, so every differing field is reported and the undo below still runs.
        for (const std::string& path : paths)
            EXPECT_EQ(after.count(path) ? after.at(path) : json(), expected.count(path) ? expected.at(path) : json())
                << path;
        // The next case compares with the same baseline, so a value left behind would be reported
        // against the wrong parameter; hence the hard stop.
        ASSERT_EQ(e->set_value(c.param, old, ChangeReason::plugin), kOfxStatOK);
    }
    // An undo that fails to restore the record shows in the next case's comparison, but the last
    // case has none after it. This render covers that one.
    EXPECT_EQ(record_leaves(e.render().state.at(tool.record), tool.ignored), before) << "every parameter set back";
}

// The second argument names each test after its row, so a failure or a filter shows Bloom and not
// an index.
INSTANTIATE_TEST_SUITE_P(Tools, Fields, ::testing::ValuesIn(tools),
                         [](const ::testing::TestParamInfo<ToolFields>& info) { return info.param.name; });

}  // namespace fields
}  // namespace
}  // namespace vantelor::ofx::testing
