#include "vantelor/ofx/tool_mask.h"

#include <cstdio>

namespace vantelor::ofx {

namespace {

constexpr ToolBit bits[] = {
    {0x1, "input"},
    {0x2, "input"},
    {0x4, "input"},
    {0x8, "film profile"},
    {0x10, "film expand"},
    {0x20, "film print"},
    {0x40, "film print"},
    {0x80, "film print"},
    {0x100, "grain"},
    {0x200, "halation"},
    {0x400, "halation"},
    {0x800, "bloom"},
    {0x1000, "vignette"},
    {0x2000, "monitor colors"},
    {0x4000, "film breath"},
    {0x8000, "gate weave"},
    {0x10000, "output"},
    {0x20000, "export"},
    {0x40000, "film compression"},
    {0x80000, "film profile"},
    {0x100000, "film damage"},
    {0x200000, "overscan"},
    {0x40000000, "blur"},
    {0x80000000, "color checker"},
};

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

std::span<const ToolBit> tool_bits()
{
    return bits;
}

std::string tool_mask_problem(std::uint32_t mask, const std::function<bool(std::string_view tool)>& built)
{
    for (int i = 0; i < 32; ++i) {
        const std::uint32_t bit = std::uint32_t{1} << i;
        if (!(mask & bit))
            continue;
        const ToolBit* known = nullptr;
        for (const ToolBit& entry : bits)
            if (entry.bit == bit)
                known = &entry;
        const std::string prefix = "Tool mask " + hex(mask) + ": bit " + hex(bit);
        if (!known)
            return prefix + " names no tool";
        if (!built(known->tool))
            return prefix + " asks for the " + known->tool + " tool, which this build does not have";
    }
    return {};
}

}  // namespace vantelor::ofx
