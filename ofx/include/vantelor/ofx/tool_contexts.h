#pragma once
// The eighteen tool slots that the factory (describe side) and every effect instance hold: one named
// slot per tool, filled from the tool mask, and the two orders in which they are walked.

#include "vantelor/ofx/effect_context.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vantelor::ofx {

struct ToolContexts {
    /// Makes the context of every tool the mask selects, in member order. `effect` is null on the
    /// describe side; `profiles_folder` holds the tool catalogues.
    ToolContexts(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                 const std::shared_ptr<platform::UserHolder>& user, OFX::ImageEffect* effect,
                 const std::string& profiles_folder);

    using Order = std::array<EffectContext*, 18>;
    /// The order in which tools declare their groups.
    Order describe_order() const;
    /// The order in which an instance's tools update the settings and see parameter changes.
    Order routing_order() const;

    std::shared_ptr<EffectContext> input;
    std::shared_ptr<EffectContext> film_profile;
    std::shared_ptr<EffectContext> film_expand;
    std::shared_ptr<EffectContext> film_print;
    std::shared_ptr<EffectContext> film_compression;
    std::shared_ptr<EffectContext> monitor_colors;
    std::shared_ptr<EffectContext> grain;
    std::shared_ptr<EffectContext> halation;
    std::shared_ptr<EffectContext> bloom;
    std::shared_ptr<EffectContext> vignette;
    std::shared_ptr<EffectContext> film_breath;
    std::shared_ptr<EffectContext> gate_weave;
    std::shared_ptr<EffectContext> film_damage;
    std::shared_ptr<EffectContext> overscan;
    std::shared_ptr<EffectContext> export_;
    std::shared_ptr<EffectContext> output;
    std::shared_ptr<EffectContext> blur;
    std::shared_ptr<EffectContext> color_checker;
};

}  // namespace vantelor::ofx
