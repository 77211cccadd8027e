/*
 * Holds how an Overscan record is initialised, copied and compared. The default constructor takes
 * its id from the default gate bundle when the repository has one. Both copy operations go through
 * copy_values under a lock, and the mutex itself is not copied, so each record keeps its own.
 */
#include "vantelor/states/overscan.h"

#include <vantelor/resources/gate_repository.h>

#include <cmath>

namespace vantelor::states {

Overscan::Overscan()
{
    // A missing default format leaves the literal id.
    if (const auto bundle = repo_item(gate_repo(), default_gate_bundle_id()))
        id = bundle->id;
}

Overscan::Overscan(const Overscan& other)
{
    // The new record is not shared yet: only the source needs its lock.
    std::lock_guard lock(other.mutex_);
    copy_values(other);
}

Overscan& Overscan::operator=(const Overscan& other)
{
    // Self-assignment must leave before the lock below, which would otherwise take the same mutex
    // twice.
    if (this == &other)
        return *this;
    // Taking both mutexes in one scoped_lock avoids a deadlock when two threads assign a pair of
    // records to each other.
    std::scoped_lock lock(mutex_, other.mutex_);
    copy_values(other);
    return *this;
}

// Takes no lock itself: the caller must already hold the source's mutex.
void Overscan::copy_values(const Overscan& other)
{
    present = other.present;
    enabled = other.enabled;
    id = other.id;
    gate_shape_id = other.gate_shape_id;
    scale = other.scale;
    gate_defocus = other.gate_defocus;
    lens_zoom = other.lens_zoom;
    offset_x = other.offset_x;
    offset_y = other.offset_y;
    exposure = other.exposure;
    static_gate = other.static_gate;
    perforation_mode = other.perforation_mode;
    film_orientation = other.film_orientation;
    flip = other.flip;
}

// The present and enabled flags take no part in the comparison. Exposure has the wider tolerance:
// a difference of 0.0005 still counts as equal there, but not in scale.
bool Overscan::operator==(const Overscan& other) const
{
    // Strict comparisons, so a NaN difference makes the records unequal.
    const auto near = [](float a, float b, float tolerance) { return std::fabs(a - b) < tolerance; };
    return id == other.id && gate_shape_id == other.gate_shape_id && near(scale.value, other.scale.value, 1e-5f) &&
           near(lens_zoom.value, other.lens_zoom.value, 1e-5f) && near(offset_x.value, other.offset_x.value, 1e-5f) &&
           near(offset_y.value, other.offset_y.value, 1e-5f) &&
           near(gate_defocus.value, other.gate_defocus.value, 1e-5f) && near(exposure, other.exposure, 1e-3f) &&
           static_gate == other.static_gate && perforation_mode == other.perforation_mode &&
           film_orientation == other.film_orientation && flip == other.flip;
}

}  // namespace vantelor::states
