#pragma once
// The film-look stages of the chain, in their fixed order. Which stages exist is decided once, from the
// presence bytes of the State the chain is built with; `update` hands each stage the frame's State and
// switches it by its tool's `enabled` flag.

#include "vantelor/processing/filter.h"

#include <vantelor/states/color_space.h>
#include <vantelor/states/state.h>

#include <memory>
#include <string>

namespace vantelor {

class CAReductionKernel;
class CameraProfileKernel;
class ColorHeadKernel;
class FilmBloomKernel;
class FilmCompression;
class FilmDamageKernel;
class FilmExpandKernel;
class FilmGrainKernel;
class FilmNormalizeKernel;
class FilmPrintKernel;
class FilmPrintProfileKernel;
class FilmProfileKernel;
class FilmSaturationKernel;
class HalationBloomMixer;
class HalationKernel;
class OverscanKernel;
class ScanGrainKernel;
class SourceBoost;
class StreamTransform;
class VignetteKernel;
class WBKernel;

namespace processor {

class Base : public Filter {
public:
    /// Throws std::runtime_error naming a stage that the State asks for and this build does not have.
    Base(const void* command_queue, const State& state, const std::shared_ptr<TextureHolder>& source,
         const std::shared_ptr<TextureHolder>& destination, bool wait_until_completed, const std::string& library_path);
    ~Base() override;

    void update(const State& state);

    using Filter::process;
    /// Builds the overscan stage's gate for the source first (when that stage is on), so that every stage
    /// that keeps its effect inside the gate holds this render's mask before the stages run, then runs them.
    void process(bool emplace) override;
    /// The viewport record: the overscan stage always gets it, the other stages that read it only while
    /// the overscan stage is off.
    void set_extra(const std::shared_ptr<void>& extra);

private:
    std::shared_ptr<StreamTransform> forward_transform_;
    std::shared_ptr<StreamTransform> inverse_transform_;
    std::shared_ptr<StreamTransform> print_log_transform_;
    std::shared_ptr<SourceBoost> source_boost_;
    std::shared_ptr<CameraProfileKernel> camera_profile_;
    std::shared_ptr<CAReductionKernel> ca_reduction_;
    std::shared_ptr<WBKernel> white_balance_;
    std::shared_ptr<FilmCompression> film_compression_;
    std::shared_ptr<HalationBloomMixer> halation_bloom_mixer_;
    std::shared_ptr<HalationKernel> halation_;
    std::shared_ptr<FilmProfileKernel> film_profile_;
    std::shared_ptr<FilmPrintProfileKernel> print_profile_;
    std::shared_ptr<FilmBloomKernel> bloom_;
    std::shared_ptr<FilmNormalizeKernel> film_normalize_;
    std::shared_ptr<FilmExpandKernel> film_expand_;
    std::shared_ptr<FilmPrintKernel> film_print_;
    std::shared_ptr<FilmSaturationKernel> film_saturation_;
    std::shared_ptr<ColorHeadKernel> color_head_;
    std::shared_ptr<FilmDamageKernel> film_damage_;
    std::shared_ptr<VignetteKernel> vignette_;
    std::shared_ptr<OverscanKernel> overscan_;
    std::shared_ptr<FilmGrainKernel> film_grain_;
    std::shared_ptr<ScanGrainKernel> scan_grain_;
    std::shared_ptr<void> extra_;
};

/// Whether the colour-space transforms around the film look run: some look tool is on, or the input
/// space is not the default one. Reads `enabled` whether or not the tool is present.
bool chain_active(const State& state);

/// Whether the settings ask for the film normalize stage: with the "linear" print profile it follows the film
/// tool; else, while the film profile asks for normalizing, the film or the print tool being on. The stage
/// runs only when, besides, a profile stage after it applies its tables.
bool normalize_enabled(const State& state);

/// The Cineon film-log space of the print stage's log transform: the built-in Cineon table pair in both
/// directions, no transfer function; id "cineon_print_log".
const ColorSpace& cineon_print_log_space();

}  // namespace processor
}  // namespace vantelor
