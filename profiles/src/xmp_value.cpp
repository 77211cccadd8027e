#include "vantelor/profiles/xmp_value.h"

#include <exiv2/value.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace vantelor {

namespace {

// The library's own value object of the stored type, so that numbers convert as the library converts
// them (integers, floats, rationals and "True"/"False").
Exiv2::Value::AutoPtr library_value(const XmpValue& value)
{
    const auto type = static_cast<Exiv2::TypeId>(value.type_id);
    const bool xmp_type = type == Exiv2::xmpText || type == Exiv2::xmpAlt || type == Exiv2::xmpBag ||
                          type == Exiv2::xmpSeq || type == Exiv2::langAlt;
    Exiv2::Value::AutoPtr converted = Exiv2::Value::create(xmp_type ? type : Exiv2::xmpText);
    converted->read(value.text);
    return converted;
}

}  // namespace

std::optional<std::int64_t> XmpValue::to_int64() const
{
    // Integer text is read exactly, so that a number beyond the range is refused instead of wrapped;
    // anything else (floats, rationals, "True") converts as the library converts it.
    std::string_view digits(text);
    digits.remove_prefix(std::min(digits.find_first_not_of(" \t\r\n"), digits.size()));
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    std::int64_t exact = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exact);
    if (end != digits.data() && end == digits.data() + digits.size())
        return error == std::errc() ? std::optional(exact) : std::nullopt;
    const auto converted = library_value(*this);
    if (!converted->count())
        return 0;
    const float number = converted->toFloat(0);
    // Floats at or beyond 2^63, and infinities, do not fit; the library's own conversion would wrap them.
    if (!(std::fabs(number) < 9.2233720368547758e18f))
        return std::nullopt;
    return converted->toLong(0);
}

float XmpValue::to_float() const
{
    const auto converted = library_value(*this);
    return converted->count() ? converted->toFloat(0) : 0.0f;
}

}  // namespace vantelor
