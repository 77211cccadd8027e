#pragma once
// Film-gate (overscan) settings: which film format's gate and gate shape are drawn, and how. The record
// carries a mutex that its copy and assignment take on both records.

#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>
#include <cereal/types/string.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace vantelor::states {

struct Overscan {
    /// Takes the format id from the gate repository's default bundle when it holds one.
    Overscan();
    Overscan(const Overscan& other);
    /// Holds both records' mutexes together, so crossed assignments cannot deadlock; assigning a
    /// record to itself leaves it unchanged.
    Overscan& operator=(const Overscan& other);

    /// Equal when they would draw the same gate: ids, the values (not the ranges) of the ranged
    /// settings within 1e-5, exposure within 1e-3, and the flags and modes. Ignores `present` and
    /// `enabled`; takes no lock.
    bool operator==(const Overscan& other) const;

    bool present = true;
    bool enabled = false;
    std::string id = "film_gates_academy_super_35mm_137";
    std::string gate_shape_id = "film_gate_neat_normal";
    RangedValue scale{0.0f, 0.0f, 100.0f, 1.0f, 2.0f};
    RangedValue gate_defocus{0.0f, 0.0f, 100.0f, 0.0f, 25.0f};
    RangedValue lens_zoom{100.0f, 0.0f, 100.0f, 1.0f, 0.5f};  ///< output falls from 1 to 0.5
    RangedValue offset_x{0.0f, -100.0f, 100.0f, -0.5f, 0.5f};
    RangedValue offset_y{0.0f, -100.0f, 100.0f, -0.5f, 0.5f};
    float exposure = 0.0f;
    bool static_gate = true;
    std::int32_t perforation_mode = 0;  ///< index into perforation_mode_values
    std::int32_t film_orientation = 0;  ///< index into film_orientation_values
    bool flip = false;

    /// Takes no lock: the owning State is used by one thread at a time.
    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("id", id),
           cereal::make_nvp("gate_shape_id", gate_shape_id), cereal::make_nvp("scale", scale),
           cereal::make_nvp("gate_defocus", gate_defocus), cereal::make_nvp("exposure", exposure),
           cereal::make_nvp("static_gate", static_gate), cereal::make_nvp("perforation_mode", perforation_mode),
           cereal::make_nvp("flip", flip));
        if (version >= 2)
            ar(cereal::make_nvp("lens_zoom", lens_zoom), cereal::make_nvp("offset_x", offset_x),
               cereal::make_nvp("offset_y", offset_y), cereal::make_nvp("film_orientation", film_orientation));
    }

private:
    void copy_values(const Overscan& other);

    mutable std::mutex mutex_;
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::Overscan, 2)
