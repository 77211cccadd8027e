#pragma once
// The viewport record that the chain may hand its stages as their kernels' extra object: consecutive float
// pairs from its start, the rendered window's origin and size as fractions of the full frame, then two
// pairs that the glow stages read by position.

#include <array>
#include <memory>
#include <optional>

namespace vantelor::processor {

struct Viewport {
    std::array<float, 2> origin{0.0f, 0.0f};
    std::array<float, 2> size{1.0f, 1.0f};
    std::array<float, 2> p3{1.0f, 1.0f};
    std::array<float, 2> p4{1.0f, 1.0f};
};

/// The record an extra object holds; empty without one. The object must hold a Viewport.
inline std::optional<Viewport> viewport_of(const std::shared_ptr<void>& extra)
{
    if (!extra)
        return std::nullopt;
    return *static_cast<const Viewport*>(extra.get());
}

}  // namespace vantelor::processor
