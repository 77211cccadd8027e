#pragma once
// The two process-wide caches of the film-damage patches: the patch texture cache turns a damage image into
// a GPU texture once per command queue and slot, and the placement cache keeps the image choices and
// placements of frozen damage, so that every frame repeats those drawn the first time.

#include "vantelor/resources/patch_bundle.h"
#include "vantelor/resources/patch_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace vantelor {

class TextureHolder;

/// Where and how one patch is drawn: 76 bytes, uploaded unchanged as the GPU function's placement buffer.
/// Every byte is defined (the reserved ones are 0), so a stored or uploaded record is always the same bytes.
struct PatchPlacement {
    float x = 0.0f;  // position, fractions of the frame
    float y = 0.0f;
    float scale_x = 0.0f;
    float scale_y = 0.0f;
    float size_factor = 0.0f;  // the frame's size over the patches' reference size
    float rotation = 0.0f;     // radians
    std::array<float, 9> perspective{};
    float opacity = 0.0f;
    float chromaticity = 0.0f;
    std::uint8_t flip_first = 0;   // mirror along the first axis (left-right)
    std::uint8_t flip_second = 0;  // mirror along the second axis (top-bottom)
    std::uint8_t negative = 0;     // 1: drawn as a negative (brightening)
    std::array<std::uint8_t, 5> reserved{};
};

static_assert(sizeof(PatchPlacement) == 76 && std::is_trivially_copyable_v<PatchPlacement> &&
                  offsetof(PatchPlacement, perspective) == 24 && offsetof(PatchPlacement, opacity) == 60 &&
                  offsetof(PatchPlacement, flip_first) == 68 && offsetof(PatchPlacement, reserved) == 71,
              "the placement record is 76 bytes without padding");

namespace impl {
struct patch_cache;
struct patch_params_cache;
}  // namespace impl

/// Textures of damage images, by (command queue with its context, image id, slot, byte length, width,
/// height): a texture is only ever handed out on the queue it was made on, and goes when the queue's state
/// is released (cuda::release_command_queue_state).
class patch_cache {
public:
    explicit patch_cache(std::shared_ptr<impl::patch_cache> impl);

    /// The image's texture (32-bit float RGBA) on the queue, made and stored on the first call for its key;
    /// empty for an empty image or one that does not decode. Decoding runs outside the cache's lock.
    std::shared_ptr<TextureHolder> texture(const void* command_queue, const PatchImagePointer& image,
                                           std::uint64_t index) const;
    /// Forgets every texture; textures still held elsewhere stay alive.
    void clear() const;
    /// Textures stored.
    std::size_t size() const;

private:
    std::shared_ptr<impl::patch_cache> impl_;
};

patch_cache make_patch_cache();
/// The process-wide texture cache, made on the first call.
patch_cache shared_patch_cache();

/// Frozen choices by (kind id, slot, scale, size balance, negative balance): the first value stored for a
/// key wins, so a kind keeps its images and placements until one of those settings changes.
class patch_params_cache {
public:
    explicit patch_params_cache(std::shared_ptr<impl::patch_params_cache> impl);

    /// The image index stored for the key; `candidate` on the first call, which stores it.
    std::uint64_t value(std::uint64_t candidate, const states::PatchState& state, std::uint64_t slot) const;
    /// The placement stored for the key; a copy of `candidate` on the first call, which stores it.
    PatchPlacement params(const PatchPlacement& candidate, const states::PatchState& state, std::uint64_t slot) const;

private:
    std::shared_ptr<impl::patch_params_cache> impl_;
};

patch_params_cache make_patch_params_cache();
/// The process-wide placement cache, made on the first call; it only grows.
patch_params_cache shared_patch_params_cache();

}  // namespace vantelor
