#pragma once
// The input colour-space list: the colour spaces a source may arrive in, offered by the input tool and
// handed to the chain's stream transform.

#include <vantelor/resources/color_tables.h>
#include <vantelor/states/color_space.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantelor {

/// The table part of a space with built-in tables: both directions set, not an identity.
TransformLut builtin_lut(resources::ColorTableSpace space);

namespace processor {

/// A list of colour spaces with pairwise different ids and a default entry. Immutable once built.
class StreamInput {
public:
    StreamInput() = default;
    StreamInput(const StreamInput&) = default;
    StreamInput& operator=(const StreamInput&) = default;

    /// The entry at `index`, or the default entry for a negative index or one past the entries.
    virtual const ColorSpace& get_space(std::int32_t index) const;
    /// The index of the first entry with this id or name, else -1.
    virtual std::int32_t index_of_id(const std::string& id) const;
    virtual std::int32_t index_of_name(const std::string& name) const;
    virtual ~StreamInput() = default;

    /// Appends a copy unless an entry has the same id; true when it appended.
    bool add_space(const ColorSpace& space);
    void set_default(const ColorSpace& space);
    std::size_t size() const { return spaces_.size(); }

private:
    ColorSpace default_space_;
    std::vector<ColorSpace> spaces_;
};

namespace video {

/// The host settings that choose the list's entries.
struct StreamInputSettings {
    /// 3 offers ACEScct (AP1) only, 2 ACES linear only, any other value the normal list.
    std::int32_t input_space_mode = 0;
    /// The normal list also offers the table spaces.
    bool extended_input_spaces = false;
    /// The normal list ends with the camera entry.
    bool camera_input_enabled = true;
};

/// The input tool's list, built from the host settings.
class StreamInputPlugin : public StreamInput {
public:
    explicit StreamInputPlugin(const StreamInputSettings& settings);
};

}  // namespace video

}  // namespace processor

}  // namespace vantelor
