#pragma once
// Constants shared by the tools and the records: the option lists of tool choices with the values the
// choices store, the colour-chart labels, the preset choice's first option and the temporary folder.
// A label list and its value list are read index by index: picking option i stores value i.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantelor::states {

inline constexpr std::array<std::string_view, 2> expand_color_mode_labels{"Normal", "Luma"};
inline constexpr std::array<std::int32_t, 2> expand_color_mode_values{0, 1};

inline constexpr std::array<std::string_view, 3> perforation_mode_labels{"Negative", "Positive", "OFF"};
inline constexpr std::array<std::int32_t, 3> perforation_mode_values{0, 1, 2};

inline constexpr std::array<std::string_view, 2> film_orientation_labels{"Vertical", "Horizontal"};
inline constexpr std::array<std::int32_t, 2> film_orientation_values{0, 1};

inline constexpr std::array<std::string_view, 2> lut_size_labels{"Small (17x17x17)", "Normal (33x33x33)"};
inline constexpr std::array<std::int32_t, 2> lut_size_values{0, 1};

inline constexpr std::array<std::string_view, 3> color_chart_labels{"SG140, R0 (Vantelor Colour Lab)",
                                                                    "SG96, R0 (Vantelor Colour Lab)", "CC24 Passport"};

/// The option every preset choice puts before the catalogue's presets.
inline constexpr std::string_view custom_preset_id = "custom";
inline constexpr std::string_view custom_preset_label = "Custom";

/// The temporary folder followed by a separator, fixed when the library loads. TEMP, else TMPDIR, else
/// the system's temporary folder: an unset TEMP is not an error.
extern const std::string temp_folder;

}  // namespace vantelor::states
