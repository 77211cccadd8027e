#pragma once
// The ready-to-draw form of one film-damage kind: its preset and its images grouped by pixel area,
// every group holding the same number of images in a random order fixed at construction.

#include "vantelor/resources/image_set.h"
#include "vantelor/resources/patch_state.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vantelor {

namespace states {

/// One damage image: the encoded PNG (never the pixels) and the size decoding reported.
struct PatchImage {
    std::uint64_t id = 0;  // hash of the owning kind's id
    std::vector<std::uint8_t> data;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t channels = 0;
    std::int32_t kind = 0;
};

}  // namespace states

using PatchImagePointer = std::shared_ptr<const states::PatchImage>;

namespace impl {

struct PatchBundleImpl {
    states::PatchState state;
    std::vector<std::int32_t> categories;
    std::map<std::uint64_t, std::vector<PatchImagePointer>> images;  // by area, ascending
    std::vector<std::uint64_t> sizes;
    std::uint64_t max_per_size = 0;
};

}  // namespace impl

/// Hash of a kind's id: the key of its bundle in the patch repository.
std::uint64_t patch_definition_id(const states::PatchState& state);

/// Bundles made after this call seed their groups' shuffles from a sequence that starts at `seed` instead
/// of the random device (tests fix the pictures' order with it, before the repository's bundles are made).
void seed_patch_shuffles(std::uint32_t seed);

class PatchBundle {
public:
    /// Decodes every image of `images` (only to learn its size) and groups them by area, each group
    /// filled to the same count: the limit, lowered to the largest group. Images that fail to decode
    /// are logged and left out.
    PatchBundle(const states::PatchState& state, const ImageSet& images, std::int32_t kind,
                const std::vector<std::int32_t>& categories, std::uint64_t max_per_size = 512);

    const states::PatchState& state() const { return impl_->state; }
    std::vector<std::int32_t> categories() const { return impl_->categories; }
    /// Areas (width times height) in ascending order; empty when no image decoded.
    std::vector<std::uint64_t> sizes() const { return impl_->sizes; }
    /// Images of that area, 0 when there is no such group.
    std::uint64_t count(std::uint64_t area) const;
    /// Image `index` (wrapping around) of that area's group, or an empty pointer for an unknown area.
    const PatchImagePointer& image(std::uint64_t area, std::uint64_t index) const;

private:
    std::shared_ptr<impl::PatchBundleImpl> impl_;
};

}  // namespace vantelor
