/*
 * Ties each known mask bit to a tool name and to the ToolContexts member that holds the tool, and
 * uses that table to check a mask against the contexts really built. The check returns text for
 * people, and an empty string means the mask is fine.
 */
#include "vantelor/ofx/tool_mask.h"

#include <cstdio>

namespace vantelor::ofx {

namespace {

// Several bits may share one member, but each bit appears once. Bits 22 to 29 have no entry and
// are reported as naming no tool.
constexpr ToolBit bits[] = {
    {0x1, "input", &ToolContexts::input},
    {0x2, "input", &ToolContexts::input},
    {0x4, "input", &ToolContexts::input},
    {0x8, "film profile", &ToolContexts::film_profile},
    {0x10, "film expand", &ToolContexts::film_expand},
    {0x20, "film print", &ToolContexts::film_print},
    {0x40, "film print", &ToolContexts::film_print},
    {0x80, "film print", &ToolContexts::film_print},
    {0x100, "grain", &ToolContexts::grain},
    {0x200, "halation", &ToolContexts::halation},
    {0x400, "halation", &ToolContexts::halation},
    {0x800, "bloom", &ToolContexts::bloom},
    {0x1000, "vignette", &ToolContexts::vignette},
    {0x2000, "monitor colors", &ToolContexts::monitor_colors},
    {0x4000, "film breath", &ToolContexts::film_breath},
    {0x8000, "gate weave", &ToolContexts::gate_weave},
    {0x10000, "output", &ToolContexts::output},
    {0x20000, "export", &ToolContexts::export_},
    {0x40000, "film compression", &ToolContexts::film_compression},
    {0x80000, "film profile", &ToolContexts::film_profile},
    {0x100000, "film damage", &ToolContexts::film_damage},
    {0x200000, "overscan", &ToolContexts::overscan},
    {0x40000000, "blur", &ToolContexts::blur},
    {0x80000000, "color checker", &ToolContexts::color_checker},
};

std::string hex(std::uint32_t value)
{
    // The longest result, 0xFFFFFFFF, takes 11 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

std::span<const ToolBit> tool_bits()
{
    return bits;
}

// Reports only the first problem, going from the lowest bit up; a mask of 0 has none.
std::string tool_mask_problem(std::uint32_t mask, const ToolContexts& tools)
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
        // With contexts built from the same mask, 0x400 without 0x200 ends here: the bit is known,
        // but its halation pointer is null.
        if (!(tools.*known->slot))
            return prefix + " asks for the " + known->tool + " tool, which this build does not have";
    }
    return {};
}

}  // namespace vantelor::ofx
