// What each tool declares, as a host reads it: its group, then every parameter of the group in declaration
// order with its kind, labels and hint. A parameter under another group, a label or hint of another
// parameter, or one missing or added, shows here. One table per tool; the build holds the tool's bits only.
#include "effect_fixture.h"

#include <cstdint>

namespace vantelor::ofx::testing {
namespace {
namespace declarations {

struct Declared {
    const char* id;
    const char* kind;  // the OFX parameter type without "OfxParamType"
    const char* label;
    const char* hint;
    const char* short_label = nullptr;  // null: as the label
    const char* long_label = nullptr;   // null: as the label
};

struct ToolDeclarations {
    const char* name;
    std::uint32_t mask;
    Declared group;
    std::vector<Declared> params;  // every parameter whose parent is the group, in declaration order
};

const ToolDeclarations tools[] = {
    {"Bloom",
     0x800,
     {"bloomGroup", "Group", "Bloom", "Bloom"},
     {{"bloomProfileSelector", "StrChoice", "Profile", "Choose Bloom Profile"},
      {"bloomHighlightsThreshold", "Double", "Highlights", "Apply Highlights Threshold"},
      {"bloomFalloff", "Double", "Source Limiter", "Apply Source Limiter Level"},
      {"bloomDetails", "Double", "Details", "Apply Details Filter"},
      {"bloomDiffusionDepth", "Double", "Diffusion", "Apply Diffusion Depth"},
      {"bloomAmplifyBrightness", "Double", "Amplify", "Apply Amplify Emitter Brightness"},
      {"bloomLightsMaskLevel", "Double", "Save Lights", "Apply Save Lights Level"},
      {"bloomSaturation", "Double", "Saturation", "Apply Bloom Saturation Level"},
      {"bloomImpact", "Double", "Impact", "Apply Bloom Impact"},
      {"bloomMaskMode", "Boolean", "Mask Mode", ""},
      {"bloomCorrectionEnabled", "Boolean", "Enabled", ""}}},
    {"Grain",
     0x100,
     {"grainGroup", "Group", "Film Grain", "Film Grain", "Film Grain Emulation", "Film Grain Emulation"},
     {{"grainProfileSelector", "StrChoice", "Profile", "Choose Film Grain Profile"},
      {"grainSizeScale", "Double", "Size", "Apply Grain Size"},
      {"grainAmount", "Double", "Amount", "Apply Total Grain Amount"},
      {"grainResolutionFactor", "Double", "Film Resolution", "Apply Total Film Resolution"},
      {"grainShadows", "Double", "Shadows", "Apply Grain Shadows Amount"},
      {"grainMidtones", "Double", "Midtones", "Apply Grain Midtones Amount"},
      {"grainHighlights", "Double", "Highlights", "Apply Grain Highlights Amount"},
      {"grainColorAmount", "Double", "Chroma", "Apply Grain Chroma Amount"},
      {"grainResolutionType", "Choice", "Film Type", "Film Type"},
      {"grainTypeGenerator", "Choice", "Mode", "Generator Mode"},
      {"grainClusterSize", "Double", "Uniformity", "Apply Grain Uniformity Amount"},
      {"grainIsClustered", "Boolean", "Clustered", ""},
      {"grainEnabled", "Boolean", "Enabled", ""}}},
    {"FilmBreath",
     0x4000,
     {"filmBreath", "Group", "Film Breath", "Film Breath"},
     {{"filmBreathProfileSelector", "StrChoice", "Profile", "Choose Film Breath profile"},
      {"filmBreathPeriod", "Integer", "Period", "Breath Duration In Frames"},
      {"filmBreathExposure", "Double", "Exposure", "Exposure Breath"},
      {"filmBreathContrast", "Double", "Tonal Contrast", "Tonal Contrast Breath"},
      {"filmBreathColor", "Double", "Color", "Color Breath"},
      {"filmBreathImpact", "Double", "Impact", "Total Impact Breath"},
      {"filmBreathEnabled", "Boolean", "Enabled", ""}}},
    {"GateWeave",
     0x8000,
     {"gateWeave", "Group", "Gate Weave", "Gate Weave"},
     {{"gateWeaveProfileSelector", "StrChoice", "Profile", "Choose Gate Weave profile"},
      {"gateWeavePeriod", "Integer", "Period", "Gate Weave Duration In Frames"},
      {"gateWeaveOffset_x", "Double", "Translation X", "Horizontal translation Gate Weave Impact"},
      {"gateWeaveOffset_y", "Double", "Translation Y", "Vertical translation Gate Weave Impact"},
      {"gateWeaveRotate", "Double", "Rotation", "Rotation Gate Weave Impact"},
      {"gateWeaveImpact", "Double", "Impact", "Total Impact Gate Weave"},
      {"gateWeaveKeepSize", "Boolean", "Auto Zoom", "", "Zoom and Keep Source Size", "Zoom and Keep Source Size"},
      {"gateWeaveEnabled", "Boolean", "Enabled", ""}}},
    {"Vignette",
     0x1000,
     {"vignetteGroup", "Group", "Vignette", "Vignette"},
     {{"vignetteExposure", "Double", "Exposure", "Apply Vignette Exposure"},
      {"vignetteGradientSize", "Double", "Size", "Apply Vignette Size"},
      {"vignetteGradientFeather", "Double", "Feather", "Apply Vignette Feather"},
      {"vignettePositionInteraction", "Boolean", "Interaction", ""},
      {"vignetteRatio", "Double", "Aspect Ratio", "Apply Vignette Aspect Ratio"},
      // Its Part sets the label only: a host shows the parameter's name as short and long label.
      {"vignettePosition", "Double2D", "Center", "Position of Vignette Center", "vignettePosition", "vignettePosition"},
      {"vignetteMaskMode", "Boolean", "Mask Mode", ""},
      {"vignetteEnabled", "Boolean", "Enabled", ""}}},
    {"Blur",
     0x40000000,
     {"blurGroup", "Group", "Blur", "Blur"},
     {{"blurRRadius", "Double", "Red Radius", "Apply Blur Red Channel"},
      {"blurGRadius", "Double", "Green Radius", "Apply Blur Green Channel"},
      {"blurBRadius", "Double", "Blue Radius", "Apply Blur Blue Channel"},
      {"blurGang", "Boolean", "Gang", ""},
      {"blurEnabled", "Boolean", "Enabled", ""},
      {"blurLegacy", "Boolean", "Legacy", ""}}},
    {"Overscan",
     0x200000,
     {"overscanName", "Group", "Overscan", "Overscan"},
     {{"overscanGateSelector", "StrChoice", "Gate Type", "Choose Film Gate Type"},
      {"overscanGateShapeShapeSelector", "StrChoice", "Gate Shape", "Choose Film Gate Shape"},
      {"overscanPerforationType", "Choice", "Perforation Mode", "Perforation Mode"},
      {"overscanOrientation", "Choice", "Film Orientation", "Film Orientation"},
      {"overscanExposure", "Double", "Exposure", "Scanner Exposure"},
      {"overscanScale", "Double", "Scale", "Film Gate Scale Factor"},
      {"overscanLensZoom", "Double", "Lens Zoom", "Film Overscan Lens Zoom"},
      {"overscanLensOffsetX", "Double", "Offset X", "Film Overscan Offset X"},
      {"overscanLensOffsetY", "Double", "Offset Y", "Film Overscan Offset Y"},
      {"overscanGateDefocus", "Double", "Gate Defocus", "Film Gate Defocus"},
      {"overscanGateChangingOn", "Boolean", "Static Gate", ""},
      {"overscanFlip", "Boolean", "Flip", ""},
      {"overscanEnabled", "Boolean", "Enabled", ""}}},
    // The film print tool's two groups, in a build with the print medium choice.
    {"FilmPrintCorrection",
     0xE0,
     {"printCorrectionGroup", "Group", "Print", "Print Options"},
     {{"printProfileList", "StrChoice", "Profile", "Choose Print Profile"},
      {"printDownloadButton", "PushButton", "Download Profiles", ""},
      {"printIndexISO", "Double", "Target White", "Target White"},
      {"printProfileHash", "Integer", "Current Print Hash", ""},
      {"printCorrectionExposure", "Double", "Exposure (Ev)", "Apply film positive slide Exposure correction"},
      {"printCorrectionContrast", "Double", "Tonal Contrast", "Apply film positive slide Contrast correction"},
      {"printCorrectionColorDensity", "Double", "Color Density", "Apply film positive slide Color Density correction"},
      {"printCorrectionSaturation", "Double", "Saturation", "Apply film saturation correction"},
      {"printCorrectionFilmEmulation", "Boolean", "Analogue Range Limiter", ""},
      {"printCorrectionEnabled", "Boolean", "Enabled", ""}}},
    {"FilmPrintColorHead",
     0xE0,
     {"colorHeadGroup", "Group", "Color Head", "YMC Color Head", "YMC CH", "Color Head"},
     {{"slideColorHeadYellow", "Double", "Yellow - Blue", "Apply Yellow Filter"},
      {"slideColorHeadMagenta", "Double", "Magenta - Green", "Apply Magenta Filter"},
      {"slideColorHeadCyan", "Double", "Cyan - Red", "Apply Cyan Filter"},
      {"colorHeadGang", "Boolean", "Gang", "", "Gang", "Gang Filters"},
      {"colorHeadShadowsHue", "Double", "Shadows Tone", "Shadow Tone"},
      {"colorHeadMidtonesHue", "Double", "Midtones Tone", "Midtones Tone"},
      {"colorHeadHighlightsHue", "Double", "Highlights Tone", "Highlight Tone"},
      {"colorHeadPreserveExposure", "Double", "Preserve Exposure", "Preserve Exposure"},
      {"colorHeadImpact", "Double", "Impact", "CH Impact"},
      {"colorHeadEnabled", "Boolean", "Enabled", "", "Enabled", "Enable Color Head"}}},
};

void PrintTo(const ToolDeclarations& tool, std::ostream* out)
{
    *out << tool.name;
}

/// Checks one declared parameter against its row: kind, labels, hint and parent.
void expect_declared(ofxhost::Param& param, const Declared& row, const std::string& parent)
{
    SCOPED_TRACE(row.id);
    ofxhost::PropertySet& p = param.props();
    EXPECT_EQ(param.type(), std::string("OfxParamType") + row.kind);
    EXPECT_EQ(p.get_string(kOfxPropLabel), row.label);
    EXPECT_EQ(p.get_string(kOfxPropShortLabel), row.short_label ? row.short_label : row.label);
    EXPECT_EQ(p.get_string(kOfxPropLongLabel), row.long_label ? row.long_label : row.label);
    EXPECT_EQ(p.get_string(kOfxParamPropHint), row.hint);
    EXPECT_EQ(p.get_string(kOfxParamPropParent), parent);
}

class Declarations : public ::testing::TestWithParam<ToolDeclarations> {};

TEST_P(Declarations, TheGroupAndEachParameterAsThePartGivesThem)
{
    const ToolDeclarations& tool = GetParam();
    const MaskBuildCopy copy(tool.mask, no_catalogues);
    EffectHost h(copy.folder.string());
    ofxhost::Effect& described = h.plugin().describe_in_context(kOfxImageEffectContextFilter);

    ofxhost::Param* group = described.param(tool.group.id);
    ASSERT_NE(group, nullptr);
    expect_declared(*group, tool.group, "");

    Strings expected, children;
    for (const Declared& row : tool.params) {
        expected.push_back(row.id);
        ofxhost::Param* param = described.param(row.id);
        EXPECT_NE(param, nullptr) << row.id << " is not declared";
        if (param)
            expect_declared(*param, row, tool.group.id);
    }
    for (const auto& param : described.params())
        if (param->type() != kOfxParamTypePage && param->props().get_string(kOfxParamPropParent) == tool.group.id)
            children.push_back(param->name());
    EXPECT_EQ(children, expected) << "the group's parameters, in declaration order";
}

INSTANTIATE_TEST_SUITE_P(Tools, Declarations, ::testing::ValuesIn(tools),
                         [](const ::testing::TestParamInfo<ToolDeclarations>& info) { return info.param.name; });

}  // namespace declarations
}  // namespace
}  // namespace vantelor::ofx::testing
