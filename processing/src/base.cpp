#include "vantelor/processing/base.h"

#include "missing_stages.h"

#include "vantelor/processing/kernels/film_compression.h"
#include "vantelor/processing/kernels/source_boost.h"
#include "vantelor/processing/kernels/stream_transform.h"
#include "vantelor/processing/kernels/white_balance.h"

#include <vantelor/states/stream_input.h>

namespace vantelor::processor {

Base::Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
           const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed,
           const std::string& library_path)
    : Filter(command_queue, source, destination, wait_until_completed, library_path)
{
    name = "Base Filter";
    require_stages(missing_base_stages, state);
    const auto stage = [&]<class K>(std::shared_ptr<K>& slot) {
        slot = std::make_shared<K>(command_queue, state, nullptr, nullptr, wait_until_completed, library_path);
        add(slot, true, false);
    };
    const auto transform = [&](int direction) {
        return std::make_shared<StreamTransform>(command_queue, nullptr, nullptr, state.input.space, direction, 1.0f,
                                                 wait_until_completed, library_path);
    };
    if (state.input.camera.present || state.input.present) {
        forward_transform_ = transform(1);
        inverse_transform_ = transform(0);
        add(forward_transform_, state.input.space_active, false);
    }
    // The developer's source boost runs together with the camera profile.
    if (state.input.present && state.input.camera.present)
        stage(source_boost_);
    if (state.input.present)
        stage(white_balance_);
    if (state.film_compression.present)
        stage(film_compression_);
    if (inverse_transform_)
        add(inverse_transform_, state.output.space_active, false);
}

Base::~Base() = default;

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
    if (film_compression_) {
        film_compression_->set_options(state);
        set_enabled(film_compression_, state.film_compression.enabled);
    }
    if (source_boost_) {
        source_boost_->set_options(state);
        set_enabled(source_boost_, state.input.enabled);
    }
    if (white_balance_) {
        white_balance_->set_options(state);
        set_enabled(white_balance_, state.input.enabled);
    }
    if (inverse_transform_)
        set_enabled(inverse_transform_, active && state.output.space_active);
}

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
