#pragma once
// One item value of an XMP profile file: the XMP library's type identifier and the value's text.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vantelor {

struct XmpValue {
    /// The XMP library's type of plain XMP text; every value read back from a LUT cache has it.
    static constexpr std::int32_t plain_text = 65541;

    std::int32_t type_id = plain_text;
    std::string text;

    /// The XMP library's conversions of the value (0 when the text holds no number). An integer that
    /// does not fit in 64 bits gives nothing.
    std::optional<std::int64_t> to_int64() const;
    float to_float() const;

    bool operator==(const XmpValue&) const = default;
};

/// Item values by full key ("Xmp." prefix, property path), in ascending byte order of the keys.
using XmpProperties = std::map<std::string, XmpValue>;

}  // namespace vantelor
