/*
 * Turns a 32-bit tool mask into the set of tool contexts an effect works with, and lists them in
 * two fixed sequences. The constructor builds a context when the mask holds one of the bits it
 * tests for it, and leaves the other pointers null. Both sequences name the same tools at fixed
 * positions, nulls included, so whoever walks them has to skip the empty entries. They hold raw
 * pointers, while ownership stays with the shared pointers here.
 */
#include "vantelor/ofx/tool_contexts.h"

#include "vantelor/ofx/contexts/bloom_context.h"
#include "vantelor/ofx/contexts/blur_context.h"
#include "vantelor/ofx/contexts/color_checker_context.h"
#include "vantelor/ofx/contexts/export_context.h"
#include "vantelor/ofx/contexts/film_breath_context.h"
#include "vantelor/ofx/contexts/film_compression_context.h"
#include "vantelor/ofx/contexts/film_damage_context.h"
#include "vantelor/ofx/contexts/film_expand_context.h"
#include "vantelor/ofx/contexts/film_print_context.h"
#include "vantelor/ofx/contexts/film_profile_context.h"
#include "vantelor/ofx/contexts/gate_weave_context.h"
#include "vantelor/ofx/contexts/grain_context.h"
#include "vantelor/ofx/contexts/halation_context.h"
#include "vantelor/ofx/contexts/input_context.h"
#include "vantelor/ofx/contexts/monitor_colors_context.h"
#include "vantelor/ofx/contexts/output_context.h"
#include "vantelor/ofx/contexts/overscan_context.h"
#include "vantelor/ofx/contexts/vignette_context.h"

namespace vantelor::ofx {

namespace {

// True when at least one of the bits is set, not only when all are, so a multi-bit pattern means
// "one of these".
bool any(std::uint32_t mask, std::uint32_t bits)
{
    return (mask & bits) != 0;
}

// Modifies halation and builds nothing by itself: the constructor reads it only after 0x200 has
// asked for that context.
constexpr std::uint32_t blue_compensation_bit = 0x400;

}  // namespace

// Each context receives the whole mask, not just its own bit, so it can read modifier bits and see
// which other tools were asked for.
ToolContexts::ToolContexts(std::uint32_t mask, std::uint32_t primary, const std::shared_ptr<platform::UserHolder>& user,
                           OFX::ImageEffect* effect, const std::string& profiles_folder)
{
    if (any(mask, 0x1))
        input = std::make_shared<InputContext>(mask, primary, user, effect);
    if (any(mask, 0x8))
        film_profile = std::make_shared<FilmProfileContext>(mask, primary, user, effect);
    if (any(mask, 0x40000))
        film_compression = std::make_shared<FilmCompressionContext>(mask, primary, user, effect);
    if (any(mask, 0x10))
        film_expand = std::make_shared<FilmExpandContext>(mask, primary, user, effect);
    // Film breath (0x4000) animates the print's exposure, contrast and colour head.
    if (any(mask, 0x40a0))
        film_print = std::make_shared<FilmPrintContext>(mask, primary, user, effect);

    if (any(mask, 0x100))
        grain = std::make_shared<GrainContext>(mask, primary, user, effect, profiles_folder);
    // The flag is the inverse of the bit: mask 0x200 passes true, mask 0x600 passes false.
    if (any(mask, 0x200))
        halation = std::make_shared<HalationContext>(mask, primary, user, effect, !any(mask, blue_compensation_bit),
                                                     profiles_folder);
    if (any(mask, 0x800))
        bloom = std::make_shared<BloomContext>(mask, primary, user, effect, profiles_folder);

    // This bit is also part of the 0x40a0 tested for the film print, so a mask of 0x4000 alone
    // yields two contexts, film_print and film_breath.
    if (any(mask, 0x4000))
        film_breath = std::make_shared<FilmBreathContext>(mask, primary, user, effect, profiles_folder);
    if (any(mask, 0x8000))
        gate_weave = std::make_shared<GateWeaveContext>(mask, primary, user, effect, profiles_folder);

    if (any(mask, 0x40000000))
        blur = std::make_shared<BlurContext>(mask, primary, user, effect);
    if (any(mask, 0x1000))
        vignette = std::make_shared<VignetteContext>(mask, primary, user, effect);
    if (any(mask, 0x100000))
        film_damage = std::make_shared<FilmDamageContext>(mask, primary, user, effect, profiles_folder);
    if (any(mask, 0x200000))
        overscan = std::make_shared<OverscanContext>(mask, primary, user, effect);
    if (any(mask, 0x2000))
        monitor_colors = std::make_shared<MonitorColorsContext>(mask, primary, user, effect);
    if (any(mask, 0x10000))
        output = std::make_shared<OutputContext>(mask, primary, user, effect);
    // The trailing underscore is needed because export is a C++ keyword.
    if (any(mask, 0x20000))
        export_ = std::make_shared<ExportContext>(mask, primary, user, effect);
    if (any(mask, 0x80000000))
        color_checker = std::make_shared<ColorCheckerContext>(mask, primary, user, effect);
}

// The pointers stay valid only while something still owns the contexts, normally this object.
ToolContexts::Order ToolContexts::describe_order() const
{
    return {input.get(),       film_profile.get(),   film_compression.get(), film_expand.get(),
            film_print.get(),  grain.get(),          halation.get(),         bloom.get(),
            film_damage.get(), film_breath.get(),    gate_weave.get(),       overscan.get(),
            vignette.get(),    monitor_colors.get(), output.get(),           export_.get(),
            blur.get(),        color_checker.get()};
}

// Differs from describe_order in three places: grain follows halation and bloom, film damage
// follows film breath, and blur and the colour checker come before the monitor colours instead of
// last. A new tool has to be added to both lists.
ToolContexts::Order ToolContexts::routing_order() const
{
    return {input.get(),          film_profile.get(), film_compression.get(),
            film_expand.get(),    film_print.get(),   halation.get(),
            bloom.get(),          grain.get(),        film_breath.get(),
            film_damage.get(),    gate_weave.get(),   overscan.get(),
            vignette.get(),       blur.get(),         color_checker.get(),
            monitor_colors.get(), output.get(),       export_.get()};
}

}  // namespace vantelor::ofx
