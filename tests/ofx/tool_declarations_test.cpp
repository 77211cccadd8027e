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
    const char* short_label;  // null: as the label
    const char* long_label;   // null: as the label
    const char* hint;
};

struct ToolDeclarations {
    const char* name;
    std::uint32_t mask;
    Declared group;
    std::vector<Declared> params;  // every parameter whose parent is the group, in declaration order
};

/// A parameter whose label, short label and long label are one text.
Declared one_label(const char* id, const char* kind, const char* label, const char* hint)
{
    return {id, kind, label, nullptr, nullptr, hint};
}

Declared group(const char* id, const char* label, const char* hint)
{
    return one_label(id, "Group", label, hint);
}

Declared profile(const char* id, const char* hint)
{
    return one_label(id, "StrChoice", "Profile", hint);
}

Declared real(const char* id, const char* label, const char* hint)
{
    return one_label(id, "Double", label, hint);
}

Declared integer(const char* id, const char* label, const char* hint)
{
    return one_label(id, "Integer", label, hint);
}

Declared choice(const char* id, const char* label, const char* hint)
{
    return one_label(id, "Choice", label, hint);
}

Declared string_choice(const char* id, const char* label, const char* hint)
{
    return one_label(id, "StrChoice", label, hint);
}

Declared boolean(const char* id, const char* label)
{
    return one_label(id, "Boolean", label, "");
}

const ToolDeclarations tools[] = {
    {"Bloom",
     0x800,
     group("bloomGroup", "Bloom", "Bloom"),
     {profile("bloomProfileSelector", "Choose Bloom Profile"),
      real("bloomHighlightsThreshold", "Highlights", "Apply Highlights Threshold"),
      real("bloomFalloff", "Source Limiter", "Apply Source Limiter Level"),
      real("bloomDetails", "Details", "Apply Details Filter"),
      real("bloomDiffusionDepth", "Diffusion", "Apply Diffusion Depth"),
      real("bloomAmplifyBrightness", "Amplify", "Apply Amplify Emitter Brightness"),
      real("bloomLightsMaskLevel", "Save Lights", "Apply Save Lights Level"),
      real("bloomSaturation", "Saturation", "Apply Bloom Saturation Level"),
      real("bloomImpact", "Impact", "Apply Bloom Impact"), boolean("bloomMaskMode", "Mask Mode"),
      boolean("bloomCorrectionEnabled", "Enabled")}},
    {"Grain",
     0x100,
     {"grainGroup", "Group", "Film Grain", "Film Grain Emulation", "Film Grain Emulation", "Film Grain"},
     {profile("grainProfileSelector", "Choose Film Grain Profile"), real("grainSizeScale", "Size", "Apply Grain Size"),
      real("grainAmount", "Amount", "Apply Total Grain Amount"),
      real("grainResolutionFactor", "Film Resolution", "Apply Total Film Resolution"),
      real("grainShadows", "Shadows", "Apply Grain Shadows Amount"),
      real("grainMidtones", "Midtones", "Apply Grain Midtones Amount"),
      real("grainHighlights", "Highlights", "Apply Grain Highlights Amount"),
      real("grainColorAmount", "Chroma", "Apply Grain Chroma Amount"),
      choice("grainResolutionType", "Film Type", "Film Type"), choice("grainTypeGenerator", "Mode", "Generator Mode"),
      real("grainClusterSize", "Uniformity", "Apply Grain Uniformity Amount"), boolean("grainIsClustered", "Clustered"),
      boolean("grainEnabled", "Enabled")}},
    {"FilmBreath",
     0x4000,
     group("filmBreath", "Film Breath", "Film Breath"),
     {profile("filmBreathProfileSelector", "Choose Film Breath profile"),
      integer("filmBreathPeriod", "Period", "Breath Duration In Frames"),
      real("filmBreathExposure", "Exposure", "Exposure Breath"),
      real("filmBreathContrast", "Tonal Contrast", "Tonal Contrast Breath"),
      real("filmBreathColor", "Color", "Color Breath"), real("filmBreathImpact", "Impact", "Total Impact Breath"),
      boolean("filmBreathEnabled", "Enabled")}},
    {"GateWeave",
     0x8000,
     group("gateWeave", "Gate Weave", "Gate Weave"),
     {profile("gateWeaveProfileSelector", "Choose Gate Weave profile"),
      integer("gateWeavePeriod", "Period", "Gate Weave Duration In Frames"),
      real("gateWeaveOffset_x", "Translation X", "Horizontal translation Gate Weave Impact"),
      real("gateWeaveOffset_y", "Translation Y", "Vertical translation Gate Weave Impact"),
      real("gateWeaveRotate", "Rotation", "Rotation Gate Weave Impact"),
      real("gateWeaveImpact", "Impact", "Total Impact Gate Weave"),
      {"gateWeaveKeepSize", "Boolean", "Auto Zoom", "Zoom and Keep Source Size", "Zoom and Keep Source Size", ""},
      boolean("gateWeaveEnabled", "Enabled")}},
    {"Vignette",
     0x1000,
     group("vignetteGroup", "Vignette", "Vignette"),
     {real("vignetteExposure", "Exposure", "Apply Vignette Exposure"),
      real("vignetteGradientSize", "Size", "Apply Vignette Size"),
      real("vignetteGradientFeather", "Feather", "Apply Vignette Feather"),
      boolean("vignettePositionInteraction", "Interaction"),
      real("vignetteRatio", "Aspect Ratio", "Apply Vignette Aspect Ratio"),
      // Its Part sets the label only: a host shows the parameter's name as short and long label.
      {"vignettePosition", "Double2D", "Center", "vignettePosition", "vignettePosition", "Position of Vignette Center"},
      boolean("vignetteMaskMode", "Mask Mode"),
      boolean("vignetteEnabled", "Enabled")}},
    {"Blur",
     0x40000000,
     group("blurGroup", "Blur", "Blur"),
     {real("blurRRadius", "Red Radius", "Apply Blur Red Channel"),
      real("blurGRadius", "Green Radius", "Apply Blur Green Channel"),
      real("blurBRadius", "Blue Radius", "Apply Blur Blue Channel"), boolean("blurGang", "Gang"),
      boolean("blurEnabled", "Enabled"), boolean("blurLegacy", "Legacy")}},
    {"Overscan",
     0x200000,
     group("overscanName", "Overscan", "Overscan"),
     {string_choice("overscanGateSelector", "Gate Type", "Choose Film Gate Type"),
      string_choice("overscanGateShapeShapeSelector", "Gate Shape", "Choose Film Gate Shape"),
      choice("overscanPerforationType", "Perforation Mode", "Perforation Mode"),
      choice("overscanOrientation", "Film Orientation", "Film Orientation"),
      real("overscanExposure", "Exposure", "Scanner Exposure"),
      real("overscanScale", "Scale", "Film Gate Scale Factor"),
      real("overscanLensZoom", "Lens Zoom", "Film Overscan Lens Zoom"),
      real("overscanLensOffsetX", "Offset X", "Film Overscan Offset X"),
      real("overscanLensOffsetY", "Offset Y", "Film Overscan Offset Y"),
      real("overscanGateDefocus", "Gate Defocus", "Film Gate Defocus"),
      boolean("overscanGateChangingOn", "Static Gate"), boolean("overscanFlip", "Flip"),
      boolean("overscanEnabled", "Enabled")}},
    // The film print tool's two groups, in a build with the print medium choice.
    {"FilmPrintCorrection",
     0xE0,
     group("printCorrectionGroup", "Print", "Print Options"),
     {profile("printProfileList", "Choose Print Profile"),
      one_label("printDownloadButton", "PushButton", "Download Profiles", ""),
      real("printIndexISO", "Target White", "Target White"), integer("printProfileHash", "Current Print Hash", ""),
      real("printCorrectionExposure", "Exposure (Ev)", "Apply film positive slide Exposure correction"),
      real("printCorrectionContrast", "Tonal Contrast", "Apply film positive slide Contrast correction"),
      real("printCorrectionColorDensity", "Color Density", "Apply film positive slide Color Density correction"),
      real("printCorrectionSaturation", "Saturation", "Apply film saturation correction"),
      boolean("printCorrectionFilmEmulation", "Analogue Range Limiter"), boolean("printCorrectionEnabled", "Enabled")}},
    {"FilmPrintColorHead",
     0xE0,
     {"colorHeadGroup", "Group", "Color Head", "YMC CH", "Color Head", "YMC Color Head"},
     {real("slideColorHeadYellow", "Yellow - Blue", "Apply Yellow Filter"),
      real("slideColorHeadMagenta", "Magenta - Green", "Apply Magenta Filter"),
      real("slideColorHeadCyan", "Cyan - Red", "Apply Cyan Filter"),
      {"colorHeadGang", "Boolean", "Gang", "Gang", "Gang Filters", ""},
      real("colorHeadShadowsHue", "Shadows Tone", "Shadow Tone"),
      real("colorHeadMidtonesHue", "Midtones Tone", "Midtones Tone"),
      real("colorHeadHighlightsHue", "Highlights Tone", "Highlight Tone"),
      real("colorHeadPreserveExposure", "Preserve Exposure", "Preserve Exposure"),
      real("colorHeadImpact", "Impact", "CH Impact"),
      {"colorHeadEnabled", "Boolean", "Enabled", "Enabled", "Enable Color Head", ""}}},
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
