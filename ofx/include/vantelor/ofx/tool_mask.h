#pragma once
// The tool mask of a build: which bits exist and which tool each one asks for. A mask whose bit no tool
// offers, or whose tool the build has no context for, would give an effect that fails every frame; the
// factory refuses such a mask when the effect loads.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vantelor::ofx {

/// One bit of the tool mask and the tool whose context offers it.
struct ToolBit {
    std::uint32_t bit;
    const char* tool;
};

/// Every known bit, lowest first. Feature bits (the input's stream and defringe parts, halation's blue
/// compensation, the print medium, the film developer) belong to the tool that declares them.
std::span<const ToolBit> tool_bits();

/// Empty when every bit of `mask` is known and `built` says its tool has a context; otherwise the
/// reason, naming the first bit that fails, as "Tool mask 0x...: ...".
std::string tool_mask_problem(std::uint32_t mask, const std::function<bool(std::string_view tool)>& built);

}  // namespace vantelor::ofx
