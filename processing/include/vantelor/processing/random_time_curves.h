#pragma once
// The random time curves of one effect instance: film breath (print exposure, contrast and colour-head
// drifts), gate weave (shift, turn and automatic zoom) and film damage (a strength per damage kind).
// `modulate_state` advances every curve by one step and writes the values into the live State.

#include "vantelor/processing/random_time_curve.h"

#include <vantelor/states/state.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vantelor {

class RandomTimeCurves {
public:
    RandomTimeCurves();

    /// Updates the curves from the tools' settings, advances them and writes their values into `state`.
    /// Records of disabled tools return to their defaults; a reset record keeps its presence byte.
    void modulate_state(State& state);

private:
    std::unique_ptr<RandomTimeCurve> exposure_curve_;
    std::unique_ptr<RandomTimeCurve> contrast_curve_;
    std::unique_ptr<RandomTimeCurve> yellow_curve_;
    std::unique_ptr<RandomTimeCurve> magenta_curve_;
    std::unique_ptr<RandomTimeCurve> cyan_curve_;
    std::unique_ptr<RandomTimeCurve> translate_x_curve_;
    std::unique_ptr<RandomTimeCurve> translate_y_curve_;
    std::unique_ptr<RandomTimeCurve> angle_curve_;
    std::vector<std::unique_ptr<RandomTimeCurve>> damage_curves_;
    const State defaults_;
    std::mutex mutex_;
};

}  // namespace vantelor
