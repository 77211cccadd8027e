#pragma once
// Film-damage settings: global amounts and timing, and one PatchState per damage kind. The record
// carries a mutex that guards the list and that its copy and assignment take on both records.

#include <vantelor/resources/patch_state.h>
#include <vantelor/states/values.h>

#include <cereal/cereal.hpp>
#include <cereal/types/vector.hpp>

#include <cstdint>
#include <mutex>
#include <vector>

namespace vantelor::states {

class FilmDamage {
public:
    /// One entry per damage kind of the patch repository, in the repository's order.
    FilmDamage();
    FilmDamage(const FilmDamage& other);
    /// Holds both records' mutexes together, so crossed assignments cannot deadlock; assigning a
    /// record to itself leaves it unchanged.
    FilmDamage& operator=(const FilmDamage& other);

    /// A copy of the list taken under the lock, safe to read while others update the record.
    std::vector<PatchState> damage_types() const;
    /// Replaces the first entry with the patch's id, else appends the patch.
    void set_patch(const PatchState& patch);

    bool present = true;
    bool enabled = false;
    std::int32_t period = 1;
    std::int32_t length = 120;
    bool period_jitter = true;
    bool amount_jitter = true;
    bool freeze = false;
    RangedValue opacity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    RangedValue chromaticity{100.0f, 0.0f, 100.0f, 0.0f, 1.0f};
    RangedValue total_amount{0.0f, -50.0f, 50.0f, 0.5f, 1.5f};

    // Writing and reading take no lock: the owning State is used by one thread at a time.
    template <class Archive>
    void save(Archive& ar, std::uint32_t version) const
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("opacity", opacity),
           cereal::make_nvp("chromaticity", chromaticity), cereal::make_nvp("total_amount", total_amount),
           cereal::make_nvp("period", period), cereal::make_nvp("length", length),
           cereal::make_nvp("period_jitter", period_jitter), cereal::make_nvp("damage_types", damage_types_));
        serialize_later_versions(ar, *this, version);
    }

    /// The stored list's length sizes the list; entries beyond the old length start as defaults. A
    /// "period_jitter" that is missing (catalogues older than the key) or not a boolean reads as false.
    template <class Archive>
    void load(Archive& ar, std::uint32_t version)
    {
        ar(cereal::make_nvp("enabled", enabled), cereal::make_nvp("opacity", opacity),
           cereal::make_nvp("chromaticity", chromaticity), cereal::make_nvp("total_amount", total_amount),
           cereal::make_nvp("period", period), cereal::make_nvp("length", length),
           cereal::make_nvp("damage_types", damage_types_));
        serialize_later_versions(ar, *this, version);
        try {
            ar(cereal::make_nvp("period_jitter", period_jitter));
        } catch (const cereal::Exception&) {
            period_jitter = false;
        }
    }

private:
    /// The keys added in versions 2 and 3, in the same place for writing and reading.
    template <class Archive, class Self>
    static void serialize_later_versions(Archive& ar, Self& self, std::uint32_t version)
    {
        if (version >= 2)
            ar(cereal::make_nvp("amount_jitter", self.amount_jitter));
        if (version >= 3)
            ar(cereal::make_nvp("freeze", self.freeze));
    }
    void copy_values(const FilmDamage& other);

    std::vector<PatchState> damage_types_;
    mutable std::mutex mutex_;
};

}  // namespace vantelor::states

CEREAL_CLASS_VERSION(vantelor::states::FilmDamage, 3)
