#pragma once
// Positions and responses of a three-float parameter {value, min, max} (any record with those members).

namespace vantelor {

/// (value - min) / (max - min) + min: the normalised position, offset by min (equal to it when min is 0).
template <typename Range>
float range_position(const Range& range)
{
    return (range.value - range.min) / (range.max - range.min) + range.min;
}

/// A gentle rising curve through 0.2 at t = 0 and 1.0 at t = 1, t being the range position.
template <typename Range>
float range_response(const Range& range)
{
    const float t = range_position(range);
    return t * 0.68f + t * t * 0.12f + 0.2f;
}

}  // namespace vantelor
