/*
 * Keeps two kinds of cache for patches: textures, loaded on demand per command queue, and the
 * placements and values first chosen for a patch, so that later calls with the same key get the
 * same answer. The public classes are thin handles whose copies share one impl object through a
 * shared pointer, which is why const methods can still change the contents. Each kind can be made
 * as a separate instance or taken as the one shared by the process.
 */
#include "vantelor/resources/patch_cache.h"

#include <vantelor/gpu/cuda/queue_cache.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/gpu/texture_input.h>
#include <vantelor/platform/log.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace vantelor {

namespace impl {

// Keys are whole tuples, never sums of their parts: two different images or slots never meet (nor two queues:
// the texture cache keys on the queue and its context itself).
using PatchTextureKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;
using PatchParamsKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;

struct patch_cache {
    cuda::QueueCache<PatchTextureKey, std::shared_ptr<TextureHolder>> textures;
};

// Two maps, so that a placement and a value can be stored under the same key; `mutex` guards both.
struct patch_params_cache {
    std::map<PatchParamsKey, PatchPlacement> params;
    std::map<PatchParamsKey, std::uint64_t> values;
    std::mutex mutex;
};

}  // namespace impl

namespace {

/// A ranged setting's value as a key part: truncated toward zero, as the settings hold whole numbers.
std::uint64_t key_part(float value)
{
    // Goes through the signed type because converting a negative float straight to unsigned is
    // undefined: -3.7 becomes -3, then 2^64 - 3. Values 0.4 and 0.9 both give 0 and so share an
    // entry.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// Only the patch id, the slot and these three settings tell entries apart; a change to another
// setting still finds the old entry.
impl::PatchParamsKey params_key(const states::PatchState& state, std::uint64_t slot)
{
    return {patch_definition_id(state), slot, key_part(state.scale.value), key_part(state.size_balance.value),
            key_part(state.negative_balance.value)};
}

/// The entry first stored under `key`, else `candidate`, stored now.
template <class Map, class Value>
Value first_stored(std::mutex& mutex, Map& map, const typename Map::key_type& key, const Value& candidate)
{
    const std::lock_guard lock(mutex);
    // try_emplace leaves an existing entry alone, and the result is copied out before the lock is
    // released.
    return map.try_emplace(key, candidate).first->second;
}

}  // namespace

patch_cache::patch_cache(std::shared_ptr<impl::patch_cache> impl) : impl_(std::move(impl)) {}

// Returns null for a missing or empty image and, after logging, for a load that failed, so callers
// must check. A memory_exception is passed on instead.
std::shared_ptr<TextureHolder> patch_cache::texture(const void* command_queue, const PatchImagePointer& image,
                                                    std::uint64_t index) const
{
    if (!image || image->data.empty())
        return nullptr;
    const impl::PatchTextureKey key{image->id, index, image->data.size(), image->width, image->height};
    try {
        return impl_->textures.get(command_queue, key, [&]() -> std::shared_ptr<TextureHolder> {
            TextureInput input(command_queue, TextureDesc::PixelFormat::rgba32float);
            if (const Error error = input.load_from_data(image->data)) {
                platform::log(platform::LogLevel::error,
                              " **** patch_cache PATCH cache error: image buffer is not VALID. message = %s",
                              error.message().c_str());
                return nullptr;
            }
            return input.get_texture();
        });
    } catch (const texture::memory_exception&) {
        // This clause must stay ahead of the general ones: they are tried in order, and catch
        // (...) would turn the exception into a null texture.
        throw;  // the device is full: the render road reports it
    } catch (const std::runtime_error& e) {
        platform::log(platform::LogLevel::error, " **** patch_cache PATCH cache exception: %s", e.what());
    } catch (...) {
        platform::log(platform::LogLevel::error, " **** patch_cache PATCH cache exception: %s", "unknown error");
    }
    return nullptr;
}

void patch_cache::clear() const
{
    impl_->textures.clear();
}

std::size_t patch_cache::size() const
{
    return impl_->textures.size();
}

patch_cache make_patch_cache()
{
    return patch_cache(std::make_shared<impl::patch_cache>());
}

patch_cache shared_patch_cache()
{
    static const patch_cache cache = make_patch_cache();
    return cache;
}

patch_params_cache::patch_params_cache(std::shared_ptr<impl::patch_params_cache> impl) : impl_(std::move(impl)) {}

// If the first candidate for a key is 5, it is stored and returned; a later candidate of 9 under
// that key also yields 5.
std::uint64_t patch_params_cache::value(std::uint64_t candidate, const states::PatchState& state,
                                        std::uint64_t slot) const
{
    return first_stored(impl_->mutex, impl_->values, params_key(state, slot), candidate);
}

PatchPlacement patch_params_cache::params(const PatchPlacement& candidate, const states::PatchState& state,
                                          std::uint64_t slot) const
{
    return first_stored(impl_->mutex, impl_->params, params_key(state, slot), candidate);
}

patch_params_cache make_patch_params_cache()
{
    return patch_params_cache(std::make_shared<impl::patch_params_cache>());
}

patch_params_cache shared_patch_params_cache()
{
    static const patch_params_cache cache = make_patch_params_cache();
    return cache;
}

}  // namespace vantelor
