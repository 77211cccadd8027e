// Option lists of tool choices, the preset choice's first option and the temporary folder.

#include <vantelor/platform/files.h>
#include <vantelor/platform/paths.h>
#include <vantelor/states/constants.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vantelor;
using namespace vantelor::states;

namespace {
/// The value a choice stores when the user picks `label`.
template <std::size_t N>
std::int32_t stored(const std::array<std::string_view, N>& labels, const std::array<std::int32_t, N>& values,
                    std::string_view label)
{
    const auto found = std::find(labels.begin(), labels.end(), label);
    EXPECT_NE(found, labels.end()) << label;
    return values[static_cast<std::size_t>(found - labels.begin())];
}
}  // namespace

TEST(Constants, ChoicesStoreTheValueAtTheChosenIndex)
{
    EXPECT_EQ(stored(expand_color_mode_labels, expand_color_mode_values, "Luma"), 1);
    EXPECT_EQ(stored(perforation_mode_labels, perforation_mode_values, "OFF"), 2);
    EXPECT_EQ(stored(film_orientation_labels, film_orientation_values, "Horizontal"), 1);
    EXPECT_EQ(stored(lut_size_labels, lut_size_values, "Normal (33x33x33)"), 1);
    EXPECT_EQ(stored(lut_size_labels, lut_size_values, "Small (17x17x17)"), 0);
    EXPECT_EQ(color_chart_labels[2], "CC24 Passport");
    EXPECT_TRUE(color_chart_labels[0].starts_with("SG140, R0 ("));
    EXPECT_TRUE(color_chart_labels[1].starts_with("SG96, R0 ("));
    EXPECT_EQ(custom_preset_id, "custom");
    EXPECT_EQ(custom_preset_label, "Custom");
}

// Also run with TEMP unset (see CMakeLists.txt): loading must not fail, and the folder falls back.
TEST(Constants, TempFolderIsTheTemporaryFolderWithASeparator)
{
    ASSERT_FALSE(temp_folder.empty());
    EXPECT_EQ(temp_folder.back(), platform::path_separator);
    EXPECT_EQ(temp_folder, platform::temp_folder() + platform::path_separator);
}
