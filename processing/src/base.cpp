/*
 * Builds an ordered chain of film stages from a State's presence flags and switches them from its
 * enabled flags. The constructor fixes which stages exist and their order, which is that of the
 * add calls; a slot whose stage was not made stays empty, so update tests slots before using them.
 * update hands over settings and sets the switches, and process publishes the overscan mask before
 * the chain runs. set_extra only stores its record, which reaches the stages at the next update,
 * so it has to be called first.
 */
#include "vantelor/processing/base.h"

#include "vantelor/processing/kernels/ca_reduction_kernel.h"
#include "vantelor/processing/kernels/color_head.h"
#include "vantelor/processing/kernels/film_bloom.h"
#include "vantelor/processing/kernels/film_compression.h"
#include "vantelor/processing/kernels/film_damage.h"
#include "vantelor/processing/kernels/film_expand.h"
#include "vantelor/processing/kernels/film_normalize.h"
#include "vantelor/processing/kernels/film_print.h"
#include "vantelor/processing/kernels/film_saturation.h"
#include "vantelor/processing/kernels/grain.h"
#include "vantelor/processing/kernels/halation_bloom_mixer.h"
#include "vantelor/processing/kernels/halation_kernel.h"
#include "vantelor/processing/kernels/overscan.h"
#include "vantelor/processing/kernels/profile_kernels.h"
#include "vantelor/processing/kernels/source_boost.h"
#include "vantelor/processing/kernels/stream_transform.h"
#include "vantelor/processing/kernels/vignette.h"
#include "vantelor/processing/kernels/white_balance.h"

#include <vantelor/states/stream_input.h>

namespace vantelor::processor {

// Decides by presence only. The switches set here are provisional until update runs, with the
// colour head and the print log transform starting off.
Base::Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path)
{
    name = "Base Filter";
    // The textures are null because Filter::process gives each kernel its source and target as it
    // runs. A slot has to be filled before gate_masked is called on it, since that call looks at
    // the slot at that moment.
    const auto stage = [&]<class K>(std::shared_ptr<K>& slot) {
        slot = std::make_shared<K>(command_queue, state, nullptr, nullptr, wait_until_completed, library_path);
        add(slot, true, false);
    };
    const auto transform = [&](const ColorSpace& space, int direction) {
        return std::make_shared<StreamTransform>(command_queue, nullptr, nullptr, space, direction, 1.0f,
                                                 wait_until_completed, library_path);
    };
    // Both transforms are built from the input space and exist together or not at all; only the
    // switch of the inverse one follows the output setting. The forward one is added first and the
    // inverse one last, so the stages between them work on the transformed frame.
    if (state.input.camera.present || state.input.present) {
        forward_transform_ = transform(state.input.space, 1);
        inverse_transform_ = transform(state.input.space, 0);
        add(forward_transform_, state.input.space_active, false);
    }
    // The developer's source boost runs together with the camera profile.
    if (state.input.present && state.input.camera.present) {
        stage(source_boost_);
        stage(camera_profile_);
    }
    if (state.input.present && state.input.ca_reduction.present)
        stage(ca_reduction_);
    if (state.input.present)
        stage(white_balance_);
    if (state.film_compression.present)
        stage(film_compression_);
    // The overscan stage is made here and runs after the vignette; the stages that keep their effects
    // inside the gate get its mask through listeners, each handing the newest mask to one stage. The mask
    // is published before the stages run (process), so those before the overscan stage have it too, laid
    // over the frame as they see it, before the overscan stage shifts and zooms it.
    if (state.overscan.present)
        overscan_ = std::make_shared<OverscanKernel>(command_queue, state, nullptr, nullptr, wait_until_completed,
                                                     library_path);
    // A consumer that was not made gets no listener. The captures are raw pointers: the overscan
    // stage keeps the listener, so a shared pointer to that stage inside it would form a cycle
    // that is never freed. This object's slots keep both stages alive.
    const auto gate_masked = [&](const auto& consumer, bool before_overscan) {
        if (overscan_ && consumer)
            overscan_->add_listener([overscan = overscan_.get(), target = consumer.get(), before_overscan] {
                target->set_mask_texture(before_overscan ? overscan->get_input_mask() : overscan->get_mask());
            });
    };
    // Halation and bloom together are one mixing stage.
    if (state.halation_options.present && state.bloom_options.present)
        stage(halation_bloom_mixer_);
    else if (state.halation_options.present)
        stage(halation_);
    // At most one of the mixer, halation and bloom slots is filled: both tools present give the
    // mixer, one alone gives its own stage. The calls on the empty slots do nothing.
    gate_masked(halation_bloom_mixer_, true);
    gate_masked(halation_, true);
    if (state.bloom_options.present && !halation_bloom_mixer_)
        stage(bloom_);
    gate_masked(bloom_, true);
    if (state.vignette_options.present)
        stage(vignette_);
    if (overscan_)
        add(overscan_, true, false);
    // Both grain stages are made whatever the type is, so that update can change between them
    // without a rebuild.
    if (state.grain_options.present) {
        stage(film_grain_);
        stage(scan_grain_);
    }
    gate_masked(film_grain_, false);
    if (state.print_options.present)
        stage(film_print_);
    if (state.film.present) {
        film_normalize_ = std::make_shared<FilmNormalizeKernel>(command_queue, nullptr, nullptr, false,
                                                                wait_until_completed, library_path);
        add(film_normalize_, true, false);
        stage(film_profile_);
    }
    if (state.print_options.present && state.print_options.print_media.present) {
        stage(print_profile_);
        // Built-in Cineon log prints leave the image in film log; this brings it back, switched by update.
        print_log_transform_ = transform(cineon_print_log_space(), 1);
        add(print_log_transform_, false, false);
    }
    if (state.expand.present)
        stage(film_expand_);
    if (state.print_options.color_head.present || state.film_breath.present) {
        stage(color_head_);
        set_enabled(color_head_, false);
    }
    gate_masked(color_head_, false);
    if (state.film_damage.present)
        stage(film_damage_);
    gate_masked(film_damage_, false);
    if (state.print_options.present || state.film_breath.present)
        stage(film_saturation_);
    if (inverse_transform_)
        add(inverse_transform_, state.output.space_active, false);
}

Base::~Base() = default;

// Whether a tool is on that calls for the colour-space transforms, or the input space differs from
// the default one. White balance, film compression, overscan and film damage are not counted: with
// only those on and the default space, both transforms stay off.
bool chain_active(const State& state)
{
    return state.input.ca_reduction.enabled || state.expand.enabled || state.print_options.enabled ||
           state.print_options.color_head.enabled || state.film.enabled || state.grain_options.enabled ||
           state.bloom_options.enabled || state.halation_options.enabled || state.vignette_options.enabled ||
           state.film_breath.enabled || state.input.space.id != state.input.default_space.id;
}

void Base::update(const State& state)
{
    const bool active = chain_active(state);
    if (forward_transform_)
        set_enabled(forward_transform_, active && state.input.space_active);
    // Here and below, settings are mostly handed over even when the stage ends up off. The camera
    // profile and the halation and bloom mixer get theirs only when they will run.
    if (film_compression_) {
        film_compression_->set_options(state);
        set_enabled(film_compression_, state.film_compression.enabled);
    }
    if (source_boost_) {
        source_boost_->set_options(state);
        set_enabled(source_boost_, state.input.enabled);
    }
    if (camera_profile_) {
        const bool camera = state.input.space.type == ColorSpace::camera_type && state.input.camera.enabled;
        if (camera)
            camera_profile_->set_options(state);
        set_enabled(camera_profile_, camera);
    }
    if (ca_reduction_) {
        ca_reduction_->set_options(state);
        set_enabled(ca_reduction_, state.input.ca_reduction.enabled);
    }
    if (white_balance_) {
        white_balance_->set_options(state);
        set_enabled(white_balance_, state.input.enabled && !WBKernel::neutral(state));
    }
    // The viewport record reaches the glow stages only while the overscan stage does not frame the image.
    const auto hand_extra = [&](Kernel& stage) {
        if (!state.overscan.enabled)
            stage.set_extra(extra_);
    };
    // The mixer stays on, as built, while both of its tools are off.
    if (halation_bloom_mixer_ && (state.halation_options.enabled || state.bloom_options.enabled)) {
        hand_extra(*halation_bloom_mixer_);
        halation_bloom_mixer_->set_options(state);
        set_enabled(halation_bloom_mixer_, true);
    }
    if (halation_) {
        hand_extra(*halation_);
        halation_->set_options(state);
        set_enabled(halation_, state.halation_options.enabled);
    }
    if (bloom_) {
        hand_extra(*bloom_);
        bloom_->set_options(state);
        set_enabled(bloom_, state.bloom_options.enabled);
    }
    if (vignette_) {
        hand_extra(*vignette_);
        vignette_->set_options(state);
        // With vignette and overscan both on, only the overscan stage of the two runs.
        set_enabled(vignette_, state.vignette_options.enabled && !state.overscan.enabled);
    }
    // One test covers both grain slots, which are filled together. Type 0 runs the film grain,
    // type 1 the scan grain, and another value runs neither.
    if (film_grain_) {
        hand_extra(*film_grain_);
        film_grain_->set_options(state);
        set_enabled(film_grain_, state.grain_options.enabled && state.grain_options.type == 0);
        scan_grain_->set_options(state);
        set_enabled(scan_grain_, state.grain_options.enabled && state.grain_options.type == 1);
    }
    if (overscan_) {
        overscan_->set_extra(extra_);
        overscan_->set_options(state);
        set_enabled(overscan_, state.overscan.enabled);
    }
    // Film breath alone also switches on the print and saturation stages, but the print stage
    // exists only if the print tool was present at construction.
    const bool printing = state.print_options.enabled || state.film_breath.enabled;
    if (film_print_) {
        film_print_->set_options(state);
        set_enabled(film_print_, printing);
    }
    // Becomes true when a profile stage is on and has tables, asked after set_options so that the
    // answer fits this update. A film that is on without tables and a print profile that is off
    // leave it false, and the normalizer then does not clip a highlight of 1.8.
    bool table_follows = false;
    if (film_profile_) {
        film_profile_->set_options(state);
        set_enabled(film_profile_, state.film.enabled);
        table_follows = state.film.enabled && film_profile_->has_tables();
    }
    if (print_profile_) {
        print_profile_->set_options(state);
        const bool print_profile_on = state.print_options.print_media.profile.is_exist && state.print_options.enabled;
        set_enabled(print_profile_, print_profile_on);
        table_follows = table_follows || (print_profile_on && print_profile_->has_tables());
    }
    // Normalizing brings the frame into a table's [0,1] domain; with no table to apply this render it would
    // only clip every highlight above 1.
    if (film_normalize_)
        set_enabled(film_normalize_, normalize_enabled(state) && table_follows);
    if (print_log_transform_)
        set_enabled(print_log_transform_, state.print_options.cineon_print_space && state.print_options.enabled);
    if (film_expand_) {
        film_expand_->set_options(state);
        set_enabled(film_expand_, state.expand.enabled);
    }
    if (color_head_) {
        color_head_->set_options(state);
        set_enabled(color_head_, state.film_breath.enabled || state.print_options.color_head.enabled);
    }
    if (film_damage_) {
        hand_extra(*film_damage_);
        film_damage_->set_options(state);
        set_enabled(film_damage_, state.film_damage.enabled);
    }
    if (film_saturation_) {
        film_saturation_->set_options(state);
        set_enabled(film_saturation_, printing);
    }
    if (inverse_transform_)
        set_enabled(inverse_transform_, active && state.output.space_active);
}

// publish_mask is called whenever the overscan stage exists, even while it is switched off.
// Without a source there is no descriptor to make the mask from, and Filter::process then returns
// without running a stage.
void Base::process(bool emplace)
{
    if (overscan_ && get_source())
        overscan_->publish_mask(get_source()->get_desc());
    Filter::process(emplace);
}

// Whether the settings ask for normalizing; update also demands a table. The print media id is
// tested first, so "linear" overrides the film profile's own flag: with the film off and print on,
// a profile that asks for normalizing gives false under "linear" and true under another id.
bool normalize_enabled(const State& state)
{
    if (state.print_options.print_media.profile.id == "linear")
        return state.film.enabled;
    if (state.film.profile.normalize)
        return state.film.enabled || state.print_options.enabled;
    return false;
}

// Built once, on the first call, and alive until the program ends, so callers may keep the
// reference. Fields not set here keep their defaults.
const ColorSpace& cineon_print_log_space()
{
    static const ColorSpace space = [] {
        ColorSpace s;
        s.transform_lut = builtin_lut(resources::ColorTableSpace::cineon_log);
        s.id = "cineon_print_log";
        s.name = "Cineon Film Log";
        return s;
    }();
    return space;
}

void Base::set_extra(const std::shared_ptr<void>& extra)
{
    extra_ = extra;
}

}  // namespace vantelor::processor
