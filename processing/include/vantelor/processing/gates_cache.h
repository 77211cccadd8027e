#pragma once
// The gate texture cache: the film-gate frames and perforation strips of the held gate bundle, decoded,
// fitted to the frame being processed, mirrored and defocused as the overscan settings ask, and kept as
// textures per command queue and size until the bundle or the settings change. One cache serves the
// process; one mutex guards it, never held across GPU work.

#include <vantelor/gpu/texture_desc.h>
#include <vantelor/resources/gate_catalogue.h>
#include <vantelor/resources/gate_fit.h>
#include <vantelor/states/overscan.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace vantelor {

class TextureHolder;

/// One prepared gate frame: its size and its four border strips (the outer quarters of the width at full
/// height, and the middle half of the width at the outer quarters of the height). A frame shows no more
/// rows than its own height: of a picture higher than the frame only the centred rows are made, `desc`
/// their size and `full_height` the whole picture's height.
struct OverscanSplit {
    TextureDesc desc;
    std::uint64_t full_height = 0;
    std::shared_ptr<TextureHolder> left;
    std::shared_ptr<TextureHolder> right;
    std::shared_ptr<TextureHolder> top;
    std::shared_ptr<TextureHolder> bottom;
};

/// One prepared perforation strip.
struct PerfSplit {
    std::shared_ptr<TextureHolder> texture;
};

namespace impl {
struct gates_cache;
}

/// A new cache without a bundle: both frame requests give empty results until the first set_bundle.
std::shared_ptr<impl::gates_cache> make_gates_cache();
/// The process-wide cache, made on first use.
const std::shared_ptr<impl::gates_cache>& shared_gates_cache();
/// Restarts the random engine that every cache draws its frames from at `seed` (tests replay the frame
/// choices with it).
void reseed_gate_engine(std::uint64_t seed);

namespace gates_cache {

using Cache = std::shared_ptr<impl::gates_cache>;

/// Forgets every prepared texture and the chosen frames and draws the frame choices anew.
void reset(const Cache& cache);
/// Holds the bundle; a bundle of the same id as the held one changes nothing.
void set_bundle(const Cache& cache, const std::shared_ptr<const OverscanBundleDefinition>& bundle);
/// Holds the settings; settings equal to the held ones (`enabled` is not compared) change nothing.
void set_state(const Cache& cache, const states::Overscan& settings);
/// A gate frame for the target (the frame it is laid over): drawn at random, never the one drawn last while
/// the shape has several frames, held while the gate is static. `strip` fits the frame to the target height
/// instead of by the gate scale. Empty when there is none (no bundle, an unknown shape, an image that does
/// not decode).
std::shared_ptr<OverscanSplit> gate_frame(const Cache& cache, const void* command_queue, TargetSize target, bool strip);
/// A perforation strip of the set the perforation mode chooses (negative in mode 0, else positive), fitted
/// to the target height, of which only the centred `rows` rows are made (those of the gate frame it goes
/// with); in modes 0 and 1 never the one drawn last. Empty when there is none.
std::shared_ptr<PerfSplit> perforation_frame(const Cache& cache, const void* command_queue, TargetSize target,
                                             bool strip,
                                             std::uint64_t rows = std::numeric_limits<std::uint64_t>::max());

}  // namespace gates_cache
}  // namespace vantelor
