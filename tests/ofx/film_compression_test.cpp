// The film compression and film expand tools through the host library, in a build whose tool mask holds
// both: their parameters, the records they write and "Disable All Tools".
#include "effect_fixture.h"

namespace vantelor::ofx::testing {
namespace {

TEST(FilmCompressionTool, DeclaresItsGroupWithTheRangesOfTheDefaultRecord)
{
    // describe_group takes the group's own line and those whose parent is that group, in the order
    // the filter context declares them, so a parameter moved to another group fails here. Both
    // tools have a slider labelled "White Point"; it is the group that tells 50..120 from 30..120.
    EXPECT_EQ(describe_group(monitoring, "filmCompressionGroup"),
              (Strings{"filmCompressionGroup Group 'Film Compression' long='Processing Film Compression' "
                       "hint='Film Compression' closed",
                       "compressionLevel Double 'Impact' hint='Impact' parent=filmCompressionGroup default=60 "
                       "range=0..100 display=0..100 step=0.1 OfxParamDoubleTypeScale persistent animates",
                       "compressionWhitePoint Double 'White Point' hint='White Point' parent=filmCompressionGroup "
                       "default=100 range=50..120 display=50..120 step=0.1 OfxParamDoubleTypeScale persistent animates",
                       "compressionToneRange Double 'Tonal Range' hint='Tonal Range' parent=filmCompressionGroup "
                       "default=30 range=0..100 display=0..100 step=0.1 OfxParamDoubleTypeScale persistent animates",
                       "compressionPreserveSaturation Double 'Color Density' hint='Color Density' "
                       "parent=filmCompressionGroup default=50 range=0..100 display=0..100 step=0.1 "
                       "OfxParamDoubleTypeScale persistent animates",
                       "filmCompressionGroupEnabled Boolean 'Enabled' hint='' parent=filmCompressionGroup default=0 "
                       "persistent static"}));
    EXPECT_EQ(describe_group(monitoring, "filmExpandGroup"),
              (Strings{"filmExpandGroup Group 'Expand' long='Expand' hint='Expand'",
                       "blackPoint Double 'Black Point' hint='Apply black point correction' parent=filmExpandGroup "
                       "default=0 range=-20..30 display=-20..30 step=1 OfxParamDoubleTypeScale persistent animates",
                       "whitePoint Double 'White Point' hint='Apply white point correction' parent=filmExpandGroup "
                       "default=100 range=30..120 display=30..120 step=1 OfxParamDoubleTypeScale persistent animates",
                       "colorMode Choice 'Color Mode' hint='Choose Expanding Color Mode' parent=filmExpandGroup "
                       "default=0 options=Normal;Luma; persistent static",
                       "expandEnabled Boolean 'Enabled' hint='' parent=filmExpandGroup default=1 persistent static"}));
}

TEST(FilmCompressionTool, ANewInstanceRendersWithCompressionOffAndExpandOn)
{
    // The build whose primary-tool word names film compression: its switch stays off all the same.
    for (const char* build : {"Monitoring", "CompressionPrimary"}) {
        SCOPED_TRACE(build);
        EffectInstance e(test_effect(build));
        // No value is set before this render, so the records must carry the defaults the
        // parameters declare, such as 60 for the impact.
        const auto report = e.render();
        const auto& compression = report.state["film_compression"];
        EXPECT_FALSE(compression["enabled"].get<bool>());
        EXPECT_EQ(compression["impact"]["value"], 60);
        EXPECT_EQ(compression["white_point"]["value"], 100);
        EXPECT_EQ(compression["range"]["value"], 30);
        EXPECT_EQ(compression["color_density"]["value"], 50);
        const auto& expand = report.state["expand"];
        EXPECT_TRUE(expand["enabled"].get<bool>());
        EXPECT_EQ(expand["blacks"]["value"], 0);
        EXPECT_EQ(expand["whites"]["value"], 100);
        // The dot is part of the key: "value.mode" is one member of the expand record, not a
        // "mode" inside a "value".
        EXPECT_EQ(expand["value.mode"], 0);
        EXPECT_EQ(expand["value.impact"], 1);
        EXPECT_FALSE(expand["auto_enabled"].get<bool>()) << "no parameter writes it";
        // 0.001 has no exact binary form, so both ends are read as float and compared within
        // rounding, not bit for bit.
        EXPECT_FLOAT_EQ(expand["clipping"]["low"].get<float>(), 0.001f);
        EXPECT_FLOAT_EQ(expand["clipping"]["high"].get<float>(), 0.001f);
        // The presence byte is set although the compression record is switched off: it tells that
        // the build holds the tool, not that the tool is on.
        EXPECT_TRUE(report.presence["film_compression"].get<bool>());
        EXPECT_TRUE(report.presence["expand"].get<bool>());
    }
}

TEST(FilmCompressionTool, EachParameterDrivesItsFieldWithinItsRange)
{
    struct Case {
        const char* name;
        double value;
        const char* path;
        double expected;
    };
    // Values inside a range, its ends included, come through unchanged; 500 for the compression
    // white point ends at 120 and -90 for the black point at -20. The fractional 12.5 shows that
    // nothing is rounded to whole numbers, and being exact in binary it can be compared with plain
    // equality.
    const Case cases[] = {
        {"compressionLevel", 12.5, "/film_compression/impact/value", 12.5},
        {"compressionWhitePoint", 55, "/film_compression/white_point/value", 55},
        {"compressionWhitePoint", 500, "/film_compression/white_point/value", 120},
        {"compressionToneRange", 90, "/film_compression/range/value", 90},
        {"compressionPreserveSaturation", 0, "/film_compression/color_density/value", 0},
        {"blackPoint", -20, "/expand/blacks/value", -20},
        {"blackPoint", -90, "/expand/blacks/value", -20},
        {"whitePoint", 30, "/expand/whites/value", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        // A new instance per row keeps the values of one row out of the next, which matters as
        // several rows write the same field.
        EffectInstance e(monitoring);
        e->set_value(c.name, c.value);
        EXPECT_EQ(e.render().state.at(nlohmann::json::json_pointer(c.path)).get<double>(), c.expected);
    }
}

TEST(FilmCompressionTool, TheSwitchesDriveTheirRecords)
{
    EffectInstance e(monitoring);
    // Each switch is moved away from its default, and the two in opposite directions, so a switch
    // that reached the other tool's record, or none, would show.
    e->set_value("filmCompressionGroupEnabled", true);
    e->set_value("expandEnabled", false);
    const auto report = e.render();
    EXPECT_TRUE(report.state["film_compression"]["enabled"].get<bool>());
    EXPECT_FALSE(report.state["expand"]["enabled"].get<bool>());
}

// The two options are "Normal" (0) and "Luma" (1); an index a host sends beyond them picks the nearest.
TEST(FilmExpandTool, TheColourModeIndexPicksItsModeAndIsKeptAmongTheOptions)
{
    // Only the first entry names its type, and the others take it from there. Index 2 is the first
    // past the two options and -1 the first below them; 2 and 1000 both end at mode 1, and -1 at
    // mode 0.
    for (const auto& [index, mode] : {std::pair{0, 0}, {1, 1}, {2, 1}, {1000, 1}, {-1, 0}}) {
        SCOPED_TRACE(index);
        EffectInstance e(monitoring);
        e->set_value("colorMode", index);
        const auto report = e.render();
        EXPECT_EQ(report.state["expand"]["value.mode"], mode);
        EXPECT_EQ(report.state["expand"]["value.impact"], 1);
    }
}

TEST(FilmCompressionTool, DisableAllToolsTurnsBothSwitchesAndRecordsOff)
{
    EffectInstance e(monitoring);
    e->set_value("filmCompressionGroupEnabled", true);
    // 70 differs from the default of 60, so a button that reset the sliders as well as the
    // switches would be seen below.
    e->set_value("compressionLevel", 70.0);
    ASSERT_TRUE(e.render().state["expand"]["enabled"].get<bool>());
    EXPECT_EQ(e->changed("allDisableButton"), kOfxStatOK);
    EXPECT_EQ(e->get_int("filmCompressionGroupEnabled"), 0);
    EXPECT_EQ(e->get_int("expandEnabled"), 0);
    EXPECT_EQ(e->get_double("compressionLevel"), 70) << "the values stay";
    const auto report = e.render();
    EXPECT_FALSE(report.state["film_compression"]["enabled"].get<bool>());
    EXPECT_FALSE(report.state["expand"]["enabled"].get<bool>());
}

}  // namespace
}  // namespace vantelor::ofx::testing
