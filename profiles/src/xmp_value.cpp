#include "vantelor/profiles/xmp_value.h"

#include <exiv2/value.hpp>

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

std::int64_t XmpValue::to_int64() const
{
    const auto converted = library_value(*this);
    return converted->count() ? converted->toLong(0) : 0;
}

float XmpValue::to_float() const
{
    const auto converted = library_value(*this);
    return converted->count() ? converted->toFloat(0) : 0.0f;
}

}  // namespace vantelor
