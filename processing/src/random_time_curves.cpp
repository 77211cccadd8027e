/*
 * Applies one frame's random film breath, gate weave and damage strength to a State in place.
 * modulate_state first brings its curves in line with the current settings, then draws from them
 * and writes the scaled results into the print options, the weave transform and the damage
 * patches. The curves persist between calls, so consecutive frames move smoothly. Some print
 * values are added to, so each frame needs a State that has not been modulated already.
 */
#include "vantelor/processing/random_time_curves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vantelor {

namespace {

/// Updates the curve to [-s, s) or makes it there, starting at 0.
void set_symmetric(std::unique_ptr<RandomTimeCurve>& curve, float s, int period, int length)
{
    if (curve)
        curve->update(-s, s, period, length);
    else
        curve = std::make_unique<RandomTimeCurve>(-s, s, 0.0f, period, length, false);
}

// Film-damage strengths are drawn in [-0.5, 1.3) and start each cycle at full strength.
constexpr float damage_min = -0.5f;
constexpr float damage_max = 1.3f;

}  // namespace

RandomTimeCurves::RandomTimeCurves() = default;

void RandomTimeCurves::modulate_state(State& state)
{
    // Held for the whole call, so two frames cannot interleave their steps on the same curves. The
    // curve and generator locks are taken inside it.
    std::lock_guard lock(mutex_);
    auto& breath_tool = state.film_breath;
    auto& weave_tool = state.gate_weave;
    auto& damage_tool = state.film_damage;
    auto& print = state.print_options;

    const float exposure = scale_to_range(breath_tool.exposure.impact);
    const float contrast = scale_to_range(breath_tool.contrast.impact);
    const float color = scale_to_range(breath_tool.color.impact);
    // Breath curves share period and length, and the three colour curves share a range too, but
    // each draws its own points, so the colours drift independently.
    set_symmetric(exposure_curve_, exposure, breath_tool.period, breath_tool.length);
    set_symmetric(contrast_curve_, contrast, breath_tool.period, breath_tool.length);
    set_symmetric(yellow_curve_, color, breath_tool.period, breath_tool.length);
    set_symmetric(magenta_curve_, color, breath_tool.period, breath_tool.length);
    set_symmetric(cyan_curve_, color, breath_tool.period, breath_tool.length);
    set_symmetric(translate_x_curve_, scale_to_range(weave_tool.translate_curve_x.impact), weave_tool.period,
                  weave_tool.length);
    set_symmetric(translate_y_curve_, scale_to_range(weave_tool.translate_curve_y.impact), weave_tool.period,
                  weave_tool.length);
    set_symmetric(angle_curve_, scale_to_range(weave_tool.rotate.impact), weave_tool.period, weave_tool.length);

    const std::vector<states::PatchState> damage_types = damage_tool.damage_types();
    if (damage_curves_.empty()) {
        // At least one curve is made even without damage types, because the patch loop takes an
        // index modulo the number of curves. The count is fixed at the first call.
        const std::size_t count = std::max<std::size_t>(damage_types.size(), 1);
        for (std::size_t i = 0; i < count; ++i)
            damage_curves_.push_back(std::make_unique<RandomTimeCurve>(damage_min, damage_max, 1.0f, damage_tool.period,
                                                                       damage_tool.length, damage_tool.period_jitter));
    } else {
        for (auto& curve : damage_curves_)
            curve->update(damage_min, damage_max, damage_tool.period, damage_tool.length, damage_tool.period_jitter);
    }

    // Output opacity weakens weave and damage but not breath: a weave impact scaled to 0.5 with
    // opacity 0.8 gives 0.4. A disabled tool gets strength 0.
    const float opacity = scale_to_range(state.output.opacity);
    const float breath = breath_tool.enabled ? scale_to_range(breath_tool.impact) : 0.0f;
    const float weave = weave_tool.enabled ? scale_to_range(weave_tool.impact) * opacity : 0.0f;
    const float damage = damage_tool.enabled ? opacity : 0.0f;

    // Enabled print settings are the base that breath is added to. Disabled ones are replaced, by
    // breath alone if it is on or else by the defaults, so leftover values in a disabled section
    // do not reach the picture. Curves advance in the first two cases only.
    if (print.enabled) {
        print.exposure += exposure_curve_->next() * breath;
        print.tonal_contrast.value += contrast_curve_->next() * breath;
    } else if (breath_tool.enabled) {
        print.exposure = exposure_curve_->next() * breath;
        print.tonal_contrast.value = contrast_curve_->next() * breath;
    } else {
        print.exposure = defaults_.print_options.exposure;
        print.tonal_contrast.value = defaults_.print_options.tonal_contrast.value;
    }

    auto& head = print.color_head;
    if (head.enabled) {
        head.yellow.value += yellow_curve_->next() * breath;
        head.magenta.value += magenta_curve_->next() * breath;
        head.cyan.value += cyan_curve_->next() * breath;
    } else if (breath_tool.enabled) {
        head.yellow.value = yellow_curve_->next() * breath;
        head.magenta.value = magenta_curve_->next() * breath;
        head.cyan.value = cyan_curve_->next() * breath;
    } else {
        // The defaults would overwrite the presence flag as well, so it is saved and put back.
        const bool present = head.present;
        head = defaults_.print_options.color_head;
        head.present = present;
    }

    // These curves advance even when weave is off, where the factor is 0. Draws come from a shared
    // generator, so reordering the next calls changes what a given seed produces.
    weave_tool.translate_x = translate_x_curve_->next() * weave;
    weave_tool.translate_y = translate_y_curve_->next() * weave;
    weave_tool.angle = angle_curve_->next() * weave;
    // The zoom that hides the frame's edges at the largest shift or turn the curves can reach.
    const float reach = std::max(
        std::sqrt(std::max(std::fabs(translate_x_curve_->get_max()), std::fabs(translate_y_curve_->get_max()))),
        std::fabs(std::tan(std::fabs(angle_curve_->get_max()))));
    weave_tool.scale = weave_tool.auto_zoom && weave_tool.enabled ? 1.0f / (weave * reach + 1.0f) : 1.0f;
    if (!weave_tool.enabled) {
        weave_tool.translate_x = 0.0f;
        weave_tool.translate_y = 0.0f;
        weave_tool.angle = 0.0f;
    }

    // Frozen damage draws nothing and leaves the patches as they came in.
    if (damage_tool.enabled && !damage_tool.freeze) {
        std::size_t i = 0;
        // Each patch is a copy, so set_patch has to write the result back.
        for (states::PatchState patch : damage_types) {
            RandomTimeCurve& curve = *damage_curves_[i];
            // Wraps when there are more types than curves: three types on two curves use 0, 1, 0,
            // and curve 0 then advances twice in this call.
            i = (i + 1) % damage_curves_.size();
            if (!damage_tool.amount_jitter || damage_tool.period < 2)
                patch.amount_scale = 1.0f;
            else
                patch.amount_scale = std::clamp(curve.next() * damage, 0.01f, 1.0f);
            damage_tool.set_patch(patch);
        }
    }
}

}  // namespace vantelor
