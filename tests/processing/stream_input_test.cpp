// The input colour-space list: its entries for each group of host settings, lookups and additions.

#include "vantelor/states/stream_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vantelor::ColorSpace;
using vantelor::processor::StreamInput;
using vantelor::processor::video::StreamInputPlugin;
using vantelor::processor::video::StreamInputSettings;

// Reads the ids through size() and get_space in index order, so comparing the result with a
// literal list checks the order of the entries as well as which ones are present.
std::vector<std::string> ids_of(const StreamInput& list)
{
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < list.size(); ++i)
        ids.push_back(list.get_space(static_cast<std::int32_t>(i)).id);
    return ids;
}

TEST(StreamInputList, EntriesForEachGroupOfHostSettings)
{
    // One row of host settings with the ids expected from it. The settings are given by position:
    // input_space_mode, extended_input_spaces, camera_input_enabled.
    struct Case {
        StreamInputSettings settings;
        std::vector<std::string> ids;
        std::string default_id;
    };
    // Modes 0, 1 and 7 give the same list, in which the second flag adds four table spaces before
    // the camera entry and the third flag adds the camera entry itself. Modes 2 and 3 give one
    // entry even with both flags set.
    const std::vector<Case> cases{
        {{0, false, true}, {"rec_709_g22", "rec_2020_g22", "apple_gamma", "camera"}, "rec_709_g22"},
        {{0, false, false}, {"rec_709_g22", "rec_2020_g22", "apple_gamma"}, "rec_709_g22"},
        {{0, true, true},
         {"rec_709_g22", "rec_2020_g22", "apple_gamma", "aces_cct_ap1", "dvr_wg_rec709", "dvr_wg_intermediate",
          "cineon_log", "camera"},
         "rec_709_g22"},
        {{1, false, true}, {"rec_709_g22", "rec_2020_g22", "apple_gamma", "camera"}, "rec_709_g22"},
        {{7, false, true}, {"rec_709_g22", "rec_2020_g22", "apple_gamma", "camera"}, "rec_709_g22"},
        {{2, true, true}, {"aces_linear"}, "aces_linear"},
        {{3, true, true}, {"aces_cct_ap1"}, "aces_cct_ap1"},
    };
    for (const Case& c : cases) {
        const StreamInputPlugin list(c.settings);
        SCOPED_TRACE(testing::Message() << "mode " << c.settings.input_space_mode << " extended "
                                        << c.settings.extended_input_spaces << " camera "
                                        << c.settings.camera_input_enabled);
        EXPECT_EQ(ids_of(list), c.ids);
        // An index outside the list yields the default entry instead of failing, on both sides of
        // the range. As index_of_id returns -1 for an unknown id, a failed lookup passed on to
        // get_space also ends at the default.
        EXPECT_EQ(list.get_space(-1).id, c.default_id);
        EXPECT_EQ(list.get_space(99).id, c.default_id);
    }
}

TEST(StreamInputList, RecordsOfTheNormalList)
{
    // Mode 0 with both flags set is the one combination here that holds all eight rows below.
    const StreamInputPlugin list({0, true, true});
    struct Row {
        const char* id;
        const char* name;
        std::int32_t type;
        bool expandable;
        bool transfer_identity;
        bool lut_identity;
    };
    // The transfer and table flags are independent: Apple Gamma has a curve and no table, the four
    // log and wide-gamut spaces have a table and an identity curve.
    const Row rows[] = {
        {"rec_709_g22", "Rec.709", 0, true, true, true},
        {"rec_2020_g22", "Rec.2020", 0, true, true, true},
        {"apple_gamma", "Apple Gamma 2.0", 0, true, false, true},
        {"aces_cct_ap1", "ACEScct (AP1)", 0, false, true, false},
        {"dvr_wg_rec709", "DVR WG/Rec709", 0, false, true, false},
        {"dvr_wg_intermediate", "DVR WG/Intermediate", 0, false, true, false},
        {"cineon_log", "Cineon Film Log", 0, false, true, false},
        {"camera", "Choose Camera", 30, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const std::int32_t index = list.index_of_id(row.id);
        // Stops here on a missing id, because get_space(-1) would return the default and the
        // checks below would then compare the wrong record.
        ASSERT_GE(index, 0);
        EXPECT_EQ(list.index_of_name(row.name), index);
        const ColorSpace& space = list.get_space(index);
        EXPECT_EQ(space.name, row.name);
        EXPECT_EQ(space.type, row.type);
        EXPECT_EQ(space.expandable, row.expandable);
        EXPECT_EQ(space.transform_func.is_identity, row.transfer_identity);
        EXPECT_EQ(space.transform_lut.is_identity, row.lut_identity);
        if (row.lut_identity) {
            EXPECT_FALSE(space.transform_lut.forward.has_table);
            EXPECT_FALSE(space.transform_lut.inverse.has_table);
        } else {
            // Only the forward table is checked for every table space, since cineon_log has no
            // inverse. A table has 65 entries per edge with 4 floats each, so data spans 4 * 65 *
            // 65 * 65 = 1098500 floats.
            EXPECT_TRUE(space.transform_lut.forward.has_table);
            EXPECT_EQ(space.transform_lut.forward.size, 65);
            EXPECT_EQ(space.transform_lut.forward.channels, 4);
            EXPECT_NE(space.transform_lut.forward.data, nullptr);
        }
    }
    // Only the way out of the working space has a Cineon table.
    const auto& cineon = list.get_space(list.index_of_id("cineon_log")).transform_lut.inverse;
    // The table flag of this space is still not identity, so has_table must be read for each
    // direction separately.
    EXPECT_FALSE(cineon.has_table);
    EXPECT_EQ(cineon.size, 0);
    EXPECT_EQ(cineon.channels, 0);
    EXPECT_EQ(cineon.data, nullptr);
    const auto& aces = list.get_space(list.index_of_id("aces_cct_ap1")).transform_lut;
    EXPECT_TRUE(aces.inverse.has_table);
    // The two directions have separate tables, not one table shared by both.
    EXPECT_NE(aces.inverse.data, aces.forward.data);
}

TEST(StreamInputList, TransferCurves)
{
    const StreamInputPlugin normal({0, false, true});
    const auto& gamma = normal.get_space(normal.index_of_id("apple_gamma")).transform_func;
    EXPECT_EQ(gamma.params.kind, 1);
    // The first value is 1 / 0.9 as a float. Into the working space the curve raises to its
    // reciprocal, so 0.5 becomes 0.5^0.9, about 0.536; the next two values are the stream range 0
    // to 1.
    EXPECT_EQ(gamma.params.values, (std::array<float, 6>{1.1111112f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(gamma.matrix_a, vantelor::math::float4x4::identity());
    EXPECT_EQ(gamma.matrix_b, vantelor::math::float4x4::identity());
    EXPECT_EQ(gamma.extra_params, (std::array<std::uint32_t, 11>{}));

    // Mode 1 gives the plain spaces the gamma curve with matrices of zeros.
    const StreamInputPlugin mode1({1, false, true});
    // Index 0 is rec_709_g22, which has an identity transfer in mode 0.
    const auto& rec709 = mode1.get_space(0).transform_func;
    EXPECT_FALSE(rec709.is_identity);
    EXPECT_EQ(rec709.params.values[0], 1.1111112f);
    // A default-constructed matrix is all zeros, not the identity; Apple Gamma keeps its identity
    // matrices in the same mode.
    EXPECT_EQ(rec709.matrix_a, vantelor::math::float4x4());
    EXPECT_EQ(mode1.get_space(mode1.index_of_id("apple_gamma")).transform_func.matrix_a,
              vantelor::math::float4x4::identity());

    // The single-entry lists take the identity transfer in every mode.
    for (std::int32_t mode : {2, 3}) {
        const StreamInputPlugin single({mode, false, true});
        EXPECT_TRUE(single.get_space(0).transform_func.is_identity);
        // With an identity curve, the table alone does the conversion in these modes.
        EXPECT_FALSE(single.get_space(0).transform_lut.is_identity);
    }
}

TEST(StreamInputList, LookupsAndAdditions)
{
    StreamInput list;
    EXPECT_EQ(list.size(), 0u);
    // An empty list already has a built-in default, which get_space returns although index_of_id
    // does not find it as an entry.
    EXPECT_EQ(list.get_space(0).id, "rec_709_g22");
    EXPECT_EQ(list.index_of_id("rec_709_g22"), -1);

    ColorSpace a;
    a.id = "a";
    a.name = "First";
    EXPECT_TRUE(list.add_space(a));
    ColorSpace again = a;
    again.name = "Second";
    // The id alone decides what is a duplicate: the second space differs in name, is refused, and
    // leaves the stored entry unchanged.
    EXPECT_FALSE(list.add_space(again));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.get_space(0).name, "First");
    EXPECT_EQ(list.index_of_name("Second"), -1);

    ColorSpace fallback;
    fallback.id = "fallback";
    list.set_default(fallback);
    // Index 1 is one past the single entry, so the replaced default answers here as it does for
    // negative indices.
    EXPECT_EQ(list.get_space(1).id, "fallback");
    EXPECT_EQ(list.get_space(-5).id, "fallback");

    const StreamInputPlugin normal({0, false, true});
    EXPECT_EQ(normal.index_of_id("cineon_log"), -1);
    // The camera entry comes last, after the three plain spaces at 0 to 2.
    EXPECT_EQ(normal.get_space(3).type, ColorSpace::camera_type);
}

}  // namespace
