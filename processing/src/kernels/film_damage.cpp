/*
 * Draws random damage pictures over a frame. FilmDamageKernel runs one PatchKernel for each
 * enabled kind that has a bundle, and PatchKernel splits its patches into launches of at most six,
 * each a PatchNxKernel. The launches of one kind share a PatchKernelImpl with the gathered
 * pictures, the mask and the count of negatives left. The first successful launch reads the source
 * and later ones read the destination, so damage piles up in one texture. Random numbers come from
 * two process-wide engines behind a lock.
 */
#include "vantelor/processing/kernels/film_damage.h"

#include "vantelor/processing/gate_mask.h"
#include "vantelor/processing/viewport.h"

#include <vantelor/gpu/command_encoder.h>
#include <vantelor/gpu/memory.h>
#include <vantelor/gpu/texture_holder.h>
#include <vantelor/gpu/warp_perspective.h>
#include <vantelor/platform/log.h>
#include <vantelor/resources/patch_repository.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <stdexcept>

namespace vantelor {

namespace {

/// The process-wide engines of the damage: one for every placement and picture draw, one for the jittered
/// patch count. Instances render on several host threads at once, so every draw holds the lock.
struct PatchEngines {
    std::mutex mutex;
    std::mt19937_64 patch;
    std::mt19937_64 batch;
    // The two numbers are mean and standard deviation, not a range: about two thirds of the draws
    // lie between -0.4 and 0.0.
    std::normal_distribution<float> corner{-0.2f, 0.2f};
    std::normal_distribution<float> angle{0.0f, 1.0f};

    PatchEngines()
    {
        // Seeded from the device, so runs differ from each other until reseed_patch_engines() sets
        // a known seed.
        std::random_device device;
        patch.seed(device());
        batch.seed(device());
    }
};

PatchEngines& patch_engines()
{
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static PatchEngines engines;
    return engines;
}

/// Draws while holding the engines' lock: keep one only for a batch of draws.
class PatchDraws {
public:
    // The lock lasts as long as the object and the mutex is not recursive, so a second PatchDraws
    // on the same thread must not be made while one is alive. A temporary such as
    // PatchDraws().integer(...) lets go at the end of its statement.
    PatchDraws() : engines_(patch_engines()), lock_(engines_.mutex) {}

    /// The top 24 bits of one engine value as a fraction, scaled into [a, b).
    float uniform(float a, float b) { return static_cast<float>(engines_.patch() >> 40) * 0x1p-24f * (b - a) + a; }
    // Both ends are included, so callers that want an index pass the count minus one.
    std::uint64_t integer(std::uint64_t lo, std::uint64_t hi)
    {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(engines_.patch);
    }
    // The patch count has its own engine, so drawing it does not shift the sequence of placements
    // and pictures.
    std::uint64_t batch_integer(std::uint64_t lo, std::uint64_t hi)
    {
        return std::uniform_int_distribution<std::uint64_t>(lo, hi)(engines_.batch);
    }
    float corner() { return engines_.corner(engines_.patch); }
    float angle() { return engines_.angle(engines_.patch); }

private:
    PatchEngines& engines_;
    std::unique_lock<std::mutex> lock_;
};

/// Logs a failure that costs one patch, batch or kind; a full device still reaches the render road.
void log_failure(const char* where)
{
    try {
        // Rethrows the exception in flight to sort it by type, so this may be called from a catch
        // block only; elsewhere a bare throw ends the program. Anything not derived from
        // std::exception also passes on to the caller.
        throw;
    } catch (const texture::memory_exception&) {
        throw;
    } catch (const std::exception& e) {
        platform::log(platform::LogLevel::error, " **** %s error: %s", where, e.what());
    }
}

/// A fresh placement: every byte defined, the random choices drawn in a fixed order.
PatchPlacement draw_placement(const states::PatchState& patch, int& negative)
{
    // One lock covers the whole placement, so draws of other threads cannot fall in between.
    // Opacity, both scales and the corners are drawn even when their variation is off, which keeps
    // the later draws in step; the angle is drawn only when rotation is on.
    PatchDraws draws;
    PatchPlacement p{};
    --negative;
    p.x = draws.uniform(0.0f, 1.0f);
    p.y = draws.uniform(0.0f, 1.0f);
    const float o = draws.uniform(0.7f, 1.0f);
    const float dx = draws.uniform(0.4f, 1.0f);
    const float dy = draws.uniform(0.4f, 1.0f);
    WarpOffsets corners{};
    for (float& c : corners)
        c = draws.corner();
    const float scale = scale_to_range(patch.scale);
    p.scale_x = patch.variations.random_scale_x ? dx * scale : 1.0f;
    p.scale_y = patch.variations.random_scale_y ? dy * scale : 1.0f;
    p.rotation = patch.variations.random_rotation == 1 ? draws.angle() : 0.0f;
    p.opacity = o * scale_to_range(patch.opacity);
    p.chromaticity = scale_to_range(patch.chromaticity);
    p.negative = negative > 0 ? 1 : 0;
    warp_perspective_matrix(corners, patch.variations.random_perspective != 0, p.perspective.data());
    // Four equally likely cases: 0 flips nothing, 1 the second axis flag, 2 the first, 3 both.
    const std::uint64_t mirror = draws.integer(0, 3);
    p.flip_first = mirror == 3 || mirror == 2;
    p.flip_second = mirror == 3 || mirror == 1;
    return p;
}

/// The placement made relative to the drawn region (the viewport of the chain's extra object, else the
/// whole frame) and sized for a frame of width x height: the patch pictures are made for frames
/// `reference_width` wide (0 counts as the frame's own width).
void fit_to_frame(PatchPlacement& p, const std::shared_ptr<void>& extra, float width, float height,
                  std::uint64_t reference_width)
{
    float x = 0.0f, y = 0.0f, w = 1.0f, h = 1.0f;
    // A region with an empty side is ignored in favour of the whole frame, which also keeps the
    // divisions below away from zero.
    if (const auto view = processor::viewport_of(extra); view && view->size[0] > 0.0f && view->size[1] > 0.0f) {
        x = view->origin[0];
        y = view->origin[1];
        w = view->size[0];
        h = view->size[1];
    }
    const float reference = reference_width ? static_cast<float>(reference_width) : width;
    // Moves a frame position into the region: x = 0.5 with a region starting at 0.25 and 0.5 wide
    // becomes 0.5. A patch outside the region ends up outside 0 to 1 and is not clamped.
    p.x = (p.x - x) / w;
    p.y = (p.y - y) / h;
    // For a 3840 x 2160 frame, a reference of 1920 and a region of full width and half height,
    // this is max(2, 1.125) / 0.5 = 4.
    p.size_factor = std::fmax(width / reference, height / reference) / std::fmin(w, h);
    // Here each axis is divided by its own side of the region before the larger is taken. The same
    // example gives max(2, 2.25) = 2.25, so this is not interchangeable with size_factor.
    const float frame = std::fmax(width / (w * reference), height / (h * reference));
    p.scale_x *= frame;
    p.scale_y *= frame;
}

}  // namespace

std::uint64_t patch_count(const states::PatchState& patch, bool freeze)
{
    // Freezing leaves amount_scale out, so a change of that value does not alter a frozen set. The
    // result is rounded down, and the test below turns a negative count into 0 before the cast to
    // an unsigned type.
    const float count = std::floor(scale_to_range(patch.amount) * (freeze ? 1.0f : patch.amount_scale));
    return count > 0.0f ? static_cast<std::uint64_t>(count) : 0;
}

std::string patch_function_name(int count)
{
    // Spelt out, so that the module check finds every one of them.
    static const char* const names[] = {"kernel_vantelor_patch01_overlay", "kernel_vantelor_patch02_overlay",
                                        "kernel_vantelor_patch03_overlay", "kernel_vantelor_patch04_overlay",
                                        "kernel_vantelor_patch05_overlay", "kernel_vantelor_patch06_overlay"};
    if (count < 1 || count > 6)
        throw std::out_of_range("PatchKernel: a launch draws 1 to 6 patches");
    // The table starts at one patch, hence the shift: a count of 6 reads entry 5, the patch06
    // function.
    return names[count - 1];
}

void reseed_patch_engines(std::uint64_t seed)
{
    PatchEngines& engines = patch_engines();
    const std::lock_guard lock(engines.mutex);
    // The same seed repeats the same damage as long as the draws happen in the same order. The
    // count engine gets seed + 1 so that the two do not run through the same sequence.
    engines.patch.seed(seed);
    engines.batch.seed(seed + 1);
    // A normal distribution may hold back a value from an earlier draw; without the resets that
    // value would leak into the new sequence.
    engines.corner.reset();
    engines.angle.reset();
}

namespace impl {

PatchNxKernel::PatchNxKernel(const void* command_queue, const std::string& function_name, int start, int count,
                             const std::shared_ptr<PatchKernelImpl>& patches,
                             const std::shared_ptr<TextureHolder>& source,
                             const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                             const std::string& library_path)
    : vantelor::Kernel(command_queue, function_name, source, destination, wait_until_completed, library_path),
      patches_(patches),
      start_(start),
      count_(count)
{
    try {
        gather();
    } catch (...) {
        log_failure("PatchKernel gather");  // the pictures gathered so far stay
    }
}

PatchNxKernel::~PatchNxKernel() = default;

// Each size group gets a share of the patches by its weight max(0, 1 - (1 - b) i), b the size balance: with
// b = 1 every size counts alike, with b = 0 only the first (smallest) one.
void PatchNxKernel::gather()
{
    PatchKernelImpl& p = *patches_;
    // The list is shared by all launches of the kind, so once it holds enough pictures later
    // launches return here. If an earlier gathering fell short, the next launch tries to add to
    // it.
    const std::uint64_t a = patch_count(p.patch, p.options.freeze);
    if (!p.bundle || p.textures.size() >= a)
        return;
    const float balance = scale_to_range(p.patch.size_balance);
    const std::vector<std::uint64_t> sizes = p.bundle->sizes();
    const auto weight = [&](std::size_t i) { return std::max(0.0f, 1.0f - (1.0f - balance) * float(i)); };
    // Sums the rounded shares as the divisor for the split. With a = 10, a balance of 0.5 and
    // three sizes, the weights 1, 0.5 and 0 give 10 + 5 + 0 = 15.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        total += static_cast<std::uint64_t>(std::floor(weight(i) * float(a)));
    // The first size has weight 1 and a is at least 1 here, so a zero total means the bundle has
    // no sizes. Leaving now avoids dividing by it.
    if (total == 0)
        return;
    const bool jitter = p.options.amount_jitter && !p.options.freeze;
    const vantelor::patch_cache textures = shared_patch_cache();
    for (std::size_t k = 0; k < sizes.size() && p.textures.size() < a; ++k) {
        const std::uint64_t available = p.bundle->count(sizes[k]);
        if (available == 0)
            continue;
        // Jitter can only lower the number, to somewhere from half of a up to a, and is drawn anew
        // for each size.
        const std::uint64_t h = jitter ? PatchDraws().integer(a / 2, a) : a;
        // Continuing the example without jitter: the first size gets floor(1 * 100 / 15) = 6
        // pictures and the second floor(0.5 * 100 / 15) = 3. Rounding can leave fewer pictures
        // than patches, here 9 for 10, and process() then reuses them.
        const float share = std::floor(weight(k) * float(h * a) / float(total));
        const std::uint64_t n = std::min(static_cast<std::uint64_t>(share), available);
        for (std::uint64_t i = 0; i < n && p.textures.size() < a; ++i) {
            // Pictures are drawn with repetition, so the same one can enter the list more than
            // once.
            std::uint64_t j = PatchDraws().integer(0, available - 1);
            // When frozen, the drawn index is handed to the shared cache with the patch and the
            // list position, and the index that comes back is used.
            if (p.options.freeze)
                j = shared_patch_params_cache().value(j, p.patch, p.textures.size());
            if (auto texture = textures.texture(get_command_queue(), p.bundle->image(sizes[k], j), j))
                p.textures.push_back(std::move(texture));
            else
                platform::log(platform::LogLevel::error, " **** PatchKernel: picture %llu of size %llu skipped",
                              static_cast<unsigned long long>(j), static_cast<unsigned long long>(sizes[k]));
        }
    }
}

void PatchNxKernel::process()
{
    PatchKernelImpl& p = *patches_;
    const auto& source = get_source();
    if (!source || !get_destination())
        throw std::runtime_error("PatchKernel: a source and a destination are needed");
    // Stored in the shared options, so the following launches of this kind find the mask ready.
    if (!p.options.mask)
        p.options.mask = processor::make_open_gate_mask(get_command_queue(), source->get_desc());
    // setup() binds whatever is in this list and derives the mask's slot from its length, so
    // leftovers of an earlier run would shift the slots.
    bound_.clear();
    for (int i = 0; i < count_; ++i) {
        // Wraps round when there are more patches than pictures: with 9 pictures, start 6 and i =
        // 3 the slot is 0 again.
        const std::size_t slot = p.textures.empty() ? 0 : std::size_t(start_ + i) % p.textures.size();
        std::shared_ptr<TextureHolder> picture;
        if (!p.textures.empty()) {
            picture = p.textures[slot];
        } else {
            // No picture could be gathered: a transparent texel, so the launch draws nothing.
            if (!p.placeholder) {
                const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                p.placeholder = TextureHolder::Make(get_command_queue(),
                                                    TextureDesc{1, 1, 1, 4, TextureDesc::PixelFormat::rgba32float,
                                                                TextureDesc::Type::texture_2d, 1, ""},
                                                    clear, false);
            }
            picture = p.placeholder;
        }
        PatchPlacement placement = draw_placement(p.patch, p.negative);
        if (p.options.freeze) {
            placement = shared_patch_params_cache().params(placement, p.patch, slot);
            // Opacity and chromaticity are taken from the current settings again, so they still
            // respond while the placement is frozen. The random part of the opacity is dropped
            // with this.
            placement.opacity = scale_to_range(p.patch.opacity);
            placement.chromaticity = scale_to_range(p.patch.chromaticity);
        }
        // Fitted after the cache lookup, so the placement passed to the cache does not depend on
        // the frame size or the region.
        fit_to_frame(placement, get_extra(), float(source->get_width()), float(source->get_height()),
                     p.patch.reference_width);
        auto memory = MemoryHolder::Make(get_command_queue(), &placement, sizeof placement, 0);
        // The launch object is gone when its batch returns; this second reference keeps the buffer
        // alive as long as the shared state.
        p.placements.push_back(memory);
        bound_.push_back({std::move(picture), std::move(memory)});
    }
    vantelor::Kernel::process();
}

void PatchNxKernel::setup(CommandEncoder& encoder)
{
    for (std::size_t i = 0; i < bound_.size(); ++i) {
        // Pictures and placements alternate from slot 2 on, and the mask follows the last pair.
        // Six patches fill slots 2 to 13 and put the mask in 14, so the shader's arguments must
        // have the same order.
        encoder.set(bound_[i].picture, int(2 + 2 * i));
        encoder.set(bound_[i].placement, int(3 + 2 * i));
    }
    encoder.set(patches_->options.mask, int(2 + 2 * bound_.size()));
}

}  // namespace impl

PatchKernel::PatchKernel(const void* command_queue, const states::PatchState& patch,
                         const std::shared_ptr<const PatchBundle>& bundle, const PatchOptions& options,
                         const std::shared_ptr<TextureHolder>& source,
                         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                         const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      impl_(std::make_shared<impl::PatchKernelImpl>())
{
    impl_->bundle = bundle;
    impl_->options = options;
    // Must come after the options are stored, because the negative count depends on the freeze
    // flag.
    set_patch(patch);
}

PatchKernel::~PatchKernel() = default;

void PatchKernel::set_patch(const states::PatchState& patch)
{
    impl_->patch = patch;
    // The gathered pictures belong to the former settings; emptying the list makes the next launch
    // gather again.
    impl_->textures.clear();
    impl_->negative = static_cast<int>(scale_to_range(patch.negative_balance) *
                                       static_cast<float>(patch_count(patch, impl_->options.freeze)));
}

void PatchKernel::process()
{
    const impl::PatchKernelImpl& p = *impl_;
    std::uint64_t count = patch_count(p.patch, p.options.freeze);
    if (p.options.amount_jitter && !p.options.freeze)
        count = PatchDraws().batch_integer(count > 10 ? count - 10 : 0, count);
    if (count == 0 || !p.bundle || p.bundle->sizes().empty()) {
        Kernel::process();
        return;
    }
    std::shared_ptr<TextureHolder> current = get_source();
    int start = 0;
    bool drawn = false;
    const auto batch = [&](int n) {
        try {
            // The state moves on only after process() has returned. A failed batch therefore
            // leaves current and start alone, and the next batch takes over its picture slots.
            // Running out of device memory is thrown on by log_failure and ends the loop.
            impl::PatchNxKernel launch(get_command_queue(), patch_function_name(n), start, n, impl_, current,
                                       get_destination(), get_wait_completed(), get_library_path());
            launch.set_extra(get_extra());
            launch.process();
            current = get_destination();
            start += n;
            drawn = true;
        } catch (...) {
            log_failure("PatchKernel batch");  // skipped: the next batch draws over the same picture
        }
    };
    // Full launches first, then the rest: 25 patches make four launches of six and one of a single
    // patch.
    for (std::uint64_t full = count / 6; full > 0; --full)
        batch(6);
    if (count % 6)
        batch(int(count % 6));
    // The frame is never lost: with no batch drawn the destination still gets the source.
    if (!drawn && get_source() != get_destination())
        Kernel::process();
}

FilmDamageKernel::FilmDamageKernel(const void* command_queue, const State& state,
                                   const std::shared_ptr<TextureHolder>& source,
                                   const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
                                   const std::string& library_path)
    : PassKernel(command_queue, source, destination, wait_until_completed, library_path),
      state_(state)
{}

FilmDamageKernel::~FilmDamageKernel() = default;

void FilmDamageKernel::set_options(const State& state)
{
    state_ = state;
}

void FilmDamageKernel::set_mask_texture(const std::shared_ptr<TextureHolder>& mask)
{
    mask_ = mask;
}

void FilmDamageKernel::process()
{
    const states::FilmDamage& damage = state_.film_damage;
    const std::vector<states::PatchState> kinds = damage.damage_types();
    if (!damage.enabled || kinds.empty()) {
        Kernel::process();
        return;
    }
    if (!get_source() || !get_destination())
        throw std::runtime_error("FilmDamageKernel: a source and a destination are needed");
    PatchOptions options{damage.amount_jitter, damage.freeze, mask_};
    // Made once here so that the kinds share it, instead of each PatchKernel building its own.
    if (!options.mask)
        options.mask = processor::make_open_gate_mask(get_command_queue(), get_source()->get_desc());
    const PatchRepository repo = patch_repo();
    std::shared_ptr<TextureHolder> current = get_source();
    bool drawn = false;
    // Works on a copy, since the overall factors are multiplied in below. Applied to state_ itself
    // they would build up from run to run.
    for (states::PatchState patch : kinds) {
        if (!patch.enabled)
            continue;
        const auto bundle = repo_item(repo, patch_definition_id(patch));
        if (!bundle)
            continue;
        // The overall settings act as factors on each kind's own values, and must be applied
        // before PatchKernel is built, which derives its patch count from them.
        patch.opacity.value *= scale_to_range(damage.opacity);
        patch.chromaticity.value *= scale_to_range(damage.chromaticity);
        patch.amount.value *= scale_to_range(damage.total_amount);
        PatchKernel kind(get_command_queue(), patch, bundle, options, current, get_destination(), get_wait_completed(),
                         get_library_path());
        kind.set_extra(get_extra());
        kind.process();
        current = get_destination();
        drawn = true;
    }
    // With no kind enabled or found, the plain pass still gives the destination its picture.
    if (!drawn)
        Kernel::process();
}

}  // namespace vantelor
