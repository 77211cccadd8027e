#include "vantelor/processing/gates_cache.h"

#include <vantelor/gpu/cuda/queue_cache.h>
#include <vantelor/gpu/function.h>
#include <vantelor/gpu/image_kernels.h>
#include <vantelor/gpu/resample.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/gpu/texture_input.h>
#include <vantelor/platform/log.h>
#include <vantelor/platform/string_hash.h>
#include <vantelor/resources/gate_repository.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <stdexcept>

namespace vantelor {

namespace {

// The cache's random engine: seeded once at load from the system's random source (tests reseed it).
// Several caches may draw at once (the shared one and those tests make), so draws take the engine's own
// lock, always after the drawing cache's mutex.
std::mt19937_64 gate_random_engine{static_cast<std::uint64_t>(std::random_device{}())};
std::mutex gate_random_mutex;

using Distribution = std::uniform_int_distribution<std::int32_t>;

std::int32_t draw(Distribution& distribution)
{
    std::lock_guard lock(gate_random_mutex);
    return distribution(gate_random_engine);
}

}  // namespace

// The cache's key is in the cache's own namespace: a type with external linkage keeps no field of a type
// local to this file.
namespace impl {

/// What a prepared texture was made for (with the queue and its context, which the texture caches add).
/// Every field takes part in equality, so two requests share a texture only when all agree (a sum of the
/// fields would let 1920 x 1080 meet 1921 x 980). The generation names the settings it was prepared with: a
/// build that began before a rebuild is never served after it.
struct GateKey {
    std::uint64_t generation = 0;
    std::uint64_t bundle = 0;  // hash of the bundle id
    bool strip = false;
    std::int32_t set = 0;  // perforation strips: 0 the negative set, 1 the positive one
    std::int32_t frame = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t rows = 0;        // of the fitted picture that are made
    std::uint64_t image_size = 0;  // bytes of the frame's PNG file

    auto operator<=>(const GateKey&) const = default;
};

struct gates_cache {
    std::shared_ptr<const OverscanBundleDefinition> bundle;
    states::Overscan settings;
    cuda::QueueCache<GateKey, std::shared_ptr<OverscanSplit>> gate_textures;
    cuda::QueueCache<GateKey, std::shared_ptr<PerfSplit>> perforation_textures;
    std::mutex mutex;
    std::shared_ptr<Distribution> gate_distribution;
    std::shared_ptr<Distribution> perforation_distribution;
    std::int32_t gate_index = -1;
    std::int32_t perforation_index = 0;
    std::uint64_t generation = 0;  // counts rebuilds
};

}  // namespace impl

namespace {

/// What a build works from, copied under the mutex when the request comes in.
struct Snapshot {
    std::shared_ptr<const OverscanBundleDefinition> bundle;
    states::Overscan settings;
    std::uint64_t generation = 0;
};

using Cache = gates_cache::Cache;

/// The perforation set the mode chooses: negative in mode 0, positive otherwise (mode 2 draws the strips
/// at zero weight).
const PatchDefinition& perforation_set(const OverscanBundleDefinition& bundle, std::int32_t mode)
{
    return mode == 0 ? bundle.negative_perforation : bundle.positive_perforation;
}

std::size_t frame_count(const PatchDefinition& entry)
{
    return entry.images ? entry.images->size() : 0;
}

/// Runs with the mutex held.
void rebuild(impl::gates_cache& cache)
{
    cache.gate_index = -1;
    cache.perforation_index = 0;
    cache.gate_textures.clear();
    cache.perforation_textures.clear();
    ++cache.generation;
    if (!cache.bundle)
        return;
    try {
        const auto& shape = find_gate(*cache.bundle, cache.settings.gate_shape_id);
        const auto last = [](const PatchDefinition& entry) {
            return static_cast<std::int32_t>(frame_count(entry)) - 1;
        };
        if (last(shape) >= 0)
            cache.gate_distribution = std::make_shared<Distribution>(0, last(shape));
        const std::int32_t mode = cache.settings.perforation_mode;
        if ((mode == 0 || mode == 1) && last(perforation_set(*cache.bundle, mode)) >= 0)
            cache.perforation_distribution =
                std::make_shared<Distribution>(0, last(perforation_set(*cache.bundle, mode)));
    } catch (const std::runtime_error& error) {
        platform::log(platform::LogLevel::error, "GateCache exception: %s", error.what());
    }
}

/// Decodes a PNG file into a texture of its own 8-bit elements (the artwork is 8-bit: nothing is lost, and a
/// 4K gate frame takes a quarter of the memory of floats); empty when it does not decode (nothing is
/// stored, so the next request tries again).
std::shared_ptr<TextureHolder> decode(const void* command_queue, const std::vector<std::uint8_t>& png)
{
    TextureInput input(command_queue, TextureDesc::PixelFormat::rgba8uint);
    if (const Error error = input.load_from_data(png)) {
        platform::log(platform::LogLevel::error,
                      " **** Gate patch cache error: image buffer is not VALID. message = %s", error.message().c_str());
        return nullptr;
    }
    return input.get_texture();
}

/// The size of the texture fitted to the target: its own when it has the target's height, else the size
/// gate_image_size gives.
TextureDesc fitted_desc(const Snapshot& snapshot, const std::shared_ptr<TextureHolder>& texture, TargetSize target,
                        bool strip)
{
    if (texture->get_height() == target.height)
        return texture->get_desc();
    return gate_image_size(*snapshot.bundle, snapshot.settings.scale, target, texture->get_desc(), strip);
}

/// The centred `rows` rows of the decoded texture fitted to `whole` (all of them when it has no more),
/// blurred by `radius` with `profile` (none at 0); the decoded texture itself when it is all that. A frame
/// shows no more of a picture's rows than its own height, so only those are made: a picture as wide as a
/// wide, low frame is far higher than the frame. The blur reads rows around them, which are made too and
/// cut off after it. Whole pictures are resampled (in the working format: half floats keep the
/// interpolated and defocused edges smooth) unless they have the size already; rows of one are the same
/// bilinear samples, taken by a transform that moves its rows.
std::shared_ptr<TextureHolder> prepare(const std::shared_ptr<TextureHolder>& texture, TextureDesc whole,
                                       std::uint64_t rows, float radius, int profile)
{
    const void* queue = texture->get_command_queue();
    const std::size_t height = whole.height;
    const std::size_t count = std::min<std::uint64_t>(height, rows), first = (height - count) / 2;
    const auto margin = radius > 0.0f ? static_cast<std::size_t>(std::ceil(4.0f * radius)) + 1 : 0;
    const std::size_t top = first - std::min(first, margin), bottom = std::min(height, first + count + margin);
    whole.pixel_format = work_pixel_format;
    std::shared_ptr<TextureHolder> fitted;
    if (count == height && texture->get_width() == whole.width && texture->get_height() == height) {
        fitted = texture;
    } else if (count == height) {
        fitted = TextureHolder::Make(queue, whole, nullptr, false);
        ResampleKernel(queue, texture, fitted, 0, false, std::string()).process();
    } else {
        TextureDesc band = whole;
        band.height = bottom - top;
        fitted = TextureHolder::Make(queue, band, nullptr, false);
        const float h = static_cast<float>(height), made = static_cast<float>(band.height);
        TransformKernel(queue, {0.0f, (static_cast<float>(top) + 0.5f * made) / h - 0.5f, 0.0f, 1.0f, made / h},
                        texture, fitted, false, std::string())
            .process();
    }
    if (radius > 0.0f)
        FastBlur(queue, fitted, fitted, radius, profile, false, std::string()).process();
    if (top == first && bottom == first + count)
        return fitted;
    // Whole rows cut: the fractions land inside the rows, so that rounding down keeps their count.
    const float made = static_cast<float>(fitted->get_height());
    return TextureHolder::Crop(fitted, 0.0f, 0.0f, (static_cast<float>(first - top) + 0.5f) / made,
                               (static_cast<float>(bottom - first - count) + 0.5f) / made);
}

impl::GateKey key_of(const Snapshot& snapshot, bool strip, std::int32_t set, std::int32_t index, TargetSize target,
                     std::uint64_t rows, const std::vector<std::uint8_t>& png)
{
    return {snapshot.generation, string_hash(snapshot.bundle->id), strip, set, index, target.width, target.height, rows,
            png.size()};
}

std::shared_ptr<OverscanSplit> build_gate_split(impl::gates_cache& cache, const Snapshot& snapshot,
                                                const void* command_queue, TargetSize target, bool strip,
                                                std::int32_t index)
{
    if (!snapshot.bundle)
        return nullptr;
    try {
        const PatchDefinition& shape = find_gate(*snapshot.bundle, snapshot.settings.gate_shape_id);
        if (index < 0 || static_cast<std::size_t>(index) >= frame_count(shape))
            return nullptr;
        const auto& png = (*shape.images)[static_cast<std::size_t>(index)];
        if (png.empty())
            return nullptr;
        const impl::GateKey key = key_of(snapshot, strip, 0, index, target, target.height, png);
        return cache.gate_textures.get(command_queue, key, [&]() -> std::shared_ptr<OverscanSplit> {
            auto texture = decode(command_queue, png);
            if (!texture)
                return nullptr;
            const TextureDesc whole = fitted_desc(snapshot, texture, target, strip);
            float radius = 0.0f;
            if (snapshot.settings.gate_defocus.value > 0.0f) {
                // The defocus is set for the catalogue's reference width; smaller pictures blur less.
                const float reference = static_cast<float>(shape.state.reference_width);
                const float w = static_cast<float>(whole.width), h = static_cast<float>(whole.height);
                radius = scale_to_range(snapshot.settings.gate_defocus) / std::fmax(reference / w, reference / h);
            }
            texture = prepare(texture, whole, target.height, radius, 1);
            if (snapshot.settings.flip)
                texture = TextureHolder::Flip(texture, FlipMode::horizontal);
            const float width = static_cast<float>(texture->get_width());
            const float c = std::floor(0.75f * width) / width;
            auto split = std::make_shared<OverscanSplit>();
            split->desc = texture->get_desc();
            split->full_height = whole.height;
            split->left = TextureHolder::Crop(texture, 0.0f, c, 0.0f, 0.0f);
            split->right = TextureHolder::Crop(texture, c, 0.0f, 0.0f, 0.0f);
            split->top = TextureHolder::Crop(texture, 1.0f - c, 1.0f - c, 0.0f, 0.75f);
            split->bottom = TextureHolder::Crop(texture, 1.0f - c, 1.0f - c, 0.75f, 0.0f);
            return split;
        });
    } catch (const std::runtime_error& error) {
        platform::log(platform::LogLevel::error, "GateCache exception: %s", error.what());
        return nullptr;
    }
}

std::shared_ptr<PerfSplit> build_perforation_split(impl::gates_cache& cache, const Snapshot& snapshot,
                                                   const void* command_queue, TargetSize target, bool strip,
                                                   std::uint64_t rows, std::int32_t index)
{
    if (!snapshot.bundle)
        return nullptr;
    const std::int32_t mode = snapshot.settings.perforation_mode;
    const PatchDefinition& set = perforation_set(*snapshot.bundle, mode);
    // The index may come from a distribution of the other set (mode 2 keeps the last one): checked in
    // every mode.
    if (index < 0 || static_cast<std::size_t>(index) >= frame_count(set))
        return nullptr;
    const auto& png = (*set.images)[static_cast<std::size_t>(index)];
    if (png.empty())
        return nullptr;
    const impl::GateKey key = key_of(snapshot, strip, mode == 0 ? 0 : 1, index, target, rows, png);
    return cache.perforation_textures.get(command_queue, key, [&]() -> std::shared_ptr<PerfSplit> {
        const auto texture = decode(command_queue, png);
        if (!texture)
            return nullptr;
        auto split = std::make_shared<PerfSplit>();
        split->texture = prepare(texture, fitted_desc(snapshot, texture, target, strip), rows, 1.3f, 0);
        return split;
    });
}

Snapshot snapshot_of(const impl::gates_cache& cache)
{
    return {cache.bundle, cache.settings, cache.generation};
}

}  // namespace

std::shared_ptr<impl::gates_cache> make_gates_cache()
{
    return std::make_shared<impl::gates_cache>();
}

const std::shared_ptr<impl::gates_cache>& shared_gates_cache()
{
    static const std::shared_ptr<impl::gates_cache> cache = make_gates_cache();
    return cache;
}

void reseed_gate_engine(std::uint64_t seed)
{
    std::lock_guard lock(gate_random_mutex);
    gate_random_engine.seed(seed);
}

namespace gates_cache {

void reset(const Cache& cache)
{
    std::lock_guard lock(cache->mutex);
    rebuild(*cache);
}

void set_bundle(const Cache& cache, const std::shared_ptr<const OverscanBundleDefinition>& bundle)
{
    if (!bundle)
        throw std::invalid_argument("gate cache: no bundle given");
    std::lock_guard lock(cache->mutex);
    if (cache->bundle && string_hash(cache->bundle->id) == string_hash(bundle->id))
        return;
    cache->bundle = bundle;
    rebuild(*cache);
}

void set_state(const Cache& cache, const states::Overscan& settings)
{
    std::lock_guard lock(cache->mutex);
    if (settings == cache->settings)
        return;
    cache->settings = settings;
    rebuild(*cache);
}

std::shared_ptr<OverscanSplit> gate_frame(const Cache& cache, const void* command_queue, TargetSize target, bool strip)
{
    Snapshot snapshot;
    std::int32_t index = 0;
    {
        std::lock_guard lock(cache->mutex);
        if (!cache->gate_distribution)
            return nullptr;
        std::int32_t d = draw(*cache->gate_distribution);
        if (d == cache->gate_index) {
            try {
                const auto count =
                    static_cast<std::int32_t>(frame_count(find_gate(*cache->bundle, cache->settings.gate_shape_id)));
                if (count > 0)
                    d = (cache->gate_index + 1) % count;
            } catch (const std::runtime_error& error) {
                platform::log(platform::LogLevel::error, "GateCache exception: %s", error.what());
            }
        }
        if (!(cache->settings.static_gate && cache->gate_index >= 0))
            cache->gate_index = d;
        index = cache->gate_index;
        snapshot = snapshot_of(*cache);
    }
    return build_gate_split(*cache, snapshot, command_queue, target, strip, index);
}

std::shared_ptr<PerfSplit> perforation_frame(const Cache& cache, const void* command_queue, TargetSize target,
                                             bool strip, std::uint64_t rows)
{
    Snapshot snapshot;
    std::int32_t index = 0;
    {
        std::lock_guard lock(cache->mutex);
        if (!cache->perforation_distribution || !cache->bundle)
            return nullptr;
        std::int32_t d = draw(*cache->perforation_distribution);
        const std::int32_t mode = cache->settings.perforation_mode;
        if (d == cache->perforation_index && (mode == 0 || mode == 1)) {
            const auto count = static_cast<std::int32_t>(frame_count(perforation_set(*cache->bundle, mode)));
            if (count > 0)
                d = (cache->perforation_index + 1) % count;
        }
        cache->perforation_index = d;
        index = d;
        snapshot = snapshot_of(*cache);
    }
    return build_perforation_split(*cache, snapshot, command_queue, target, strip, rows, index);
}

}  // namespace gates_cache
}  // namespace vantelor
