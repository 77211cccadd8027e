#pragma once
// The tool mask of a build: which bits exist and which tool each one asks for. A mask whose bit no tool
// offers, or whose tool the build has no context for, would give an effect that fails every frame; the
// factory refuses such a mask when the effect loads.

#include "vantelor/ofx/tool_contexts.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vantelor::ofx {

/// One bit of the tool mask and the tool whose context offers it, with that tool's slot.
struct ToolBit {
    std::uint32_t bit;
    const char* tool;
    std::shared_ptr<EffectContext> ToolContexts::*slot;
};

/// Every known bit, lowest first. Feature bits (the input's stream and defringe parts, halation's blue
/// compensation, the print medium, the film developer) belong to the tool that declares them.
std::span<const ToolBit> tool_bits();

/// Empty when every bit of `mask` is known and its tool's slot in `tools` holds a context; otherwise the
/// reason, naming the first bit that fails, as "Tool mask 0x...: ...".
std::string tool_mask_problem(std::uint32_t mask, const ToolContexts& tools);

}  // namespace vantelor::ofx
