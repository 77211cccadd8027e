/*
 * Exposes the film compression record as a closed group of four sliders and a switch. Defaults and
 * slider ranges come from the default record, and the names shared by describe and the constructor
 * link each definition to the pointer fetched later. For a render, update_state samples the
 * controls at the frame's time and overwrites the matching values in the state it was given,
 * passing the rest through.
 */
#include "vantelor/ofx/contexts/film_compression_context.h"

#include "vantelor/ofx/param_definitions.h"

namespace vantelor::ofx {

namespace {

using states::FilmCompression;

constexpr const char* compression_enabled_name = "filmCompressionGroupEnabled";
constexpr const char* compression_impact_name = "compressionLevel";
constexpr const char* compression_white_point_name = "compressionWhitePoint";
constexpr const char* range_name = "compressionToneRange";
constexpr const char* color_density_name = "compressionPreserveSaturation";

// The sliders step by a tenth (the single-precision tenth, as the record holds it).
constexpr double increment = 0.1f;

}  // namespace

FilmCompressionContext::FilmCompressionContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                                               std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    // Without an effect instance there are no parameters to fetch.
    if (!effect)
        return;
    enabled = fetch_if_exists(&OFX::ImageEffect::fetchBooleanParam, compression_enabled_name);
    impact = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, compression_impact_name);
    white_point = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, compression_white_point_name);
    range = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, range_name);
    color_density = fetch_if_exists(&OFX::ImageEffect::fetchDoubleParam, color_density_name);
}

void FilmCompressionContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc,
                                      OFX::ContextEnum)
{
    const FilmCompression& d = defaults().film_compression;
    auto* group = define_group_param(desc, "filmCompressionGroup", "Film Compression", "Processing Film Compression",
                                     "Film Compression");
    // The group starts folded in the host's panel.
    group->setOpen(false);
    // This slider and the three after it take value, minimum and maximum from the record, so a
    // change of range belongs in the defaults and not here.
    define_double_param(desc, compression_impact_name, "Impact", "Impact", page, group, d.impact.value, d.impact.min,
                        d.impact.max, increment, true);
    define_double_param(desc, compression_white_point_name, "White Point", "White Point", page, group,
                        d.white_point.value, d.white_point.min, d.white_point.max, increment, true);
    define_double_param(desc, range_name, "Tonal Range", "Tonal Range", page, group, d.range.value, d.range.min,
                        d.range.max, increment, true);
    define_double_param(desc, color_density_name, "Color Density", "Color Density", page, group, d.color_density.value,
                        d.color_density.min, d.color_density.max, increment, true);
    // Off by default in every build: the primary-tool word does not turn it on.
    define_boolean_param(desc, compression_enabled_name, "Enabled", page, group, d.enabled);
}

State FilmCompressionContext::update_state(State state, const OFX::RenderArguments& args)
{
    FilmCompression& record = state.film_compression;
    // Sampled at the render time, so a keyed switch can differ from frame to frame. An instance
    // without this parameter renders with compression off.
    record.enabled = enabled && enabled->getValueAtTime(args.time);
    // Just the value of each slider is handed over for writing; the record's minimum and maximum
    // stay as they were.
    read_slider(impact, args.time, record.impact.value);
    read_slider(white_point, args.time, record.white_point.value);
    read_slider(range, args.time, record.range.value);
    read_slider(color_density, args.time, record.color_density.value);
    return state;
}

State FilmCompressionContext::disable_tool(State state, const OFX::InstanceChangedArgs&, const std::string&)
{
    // Switches off the parameter as well as the state; otherwise the next update_state would read
    // the old switch and turn the tool on again.
    if (enabled)
        enabled->setValue(false);
    state.film_compression.enabled = false;
    return state;
}

}  // namespace vantelor::ofx
