#pragma once
// The amplitude of one random curve over time, nested in the film-breath and gate-weave records.

#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>

#include <cstdint>

namespace vantelor::states {

struct TimeCurve {
    RangedValue impact;  ///< set by the owning record

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t /*version*/)
    {
        ar(cereal::make_nvp("impact", impact));
    }
};

}  // namespace vantelor::states

// Versioned without a registered version: written with version 0. Registered as 0 so that writers never
// insert into the shared version table.
CEREAL_CLASS_VERSION(vantelor::states::TimeCurve, 0)
