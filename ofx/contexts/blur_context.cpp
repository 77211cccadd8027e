/*
 * Carries the three blur radii and the blur switches from the host's panel into the blur record of
 * the render state. The radii share one table for declaring, fetching and writing, while the
 * switches are handled one by one. Ganging works on the host's parameters rather than on the
 * record: a user's edit of one radius is copied to the other sliders, and the next state update
 * reads the result.
 */
#include "vantelor/ofx/contexts/blur_context.h"

#include "vantelor/ofx/param_definitions.h"

#include <array>
#include <iterator>

namespace vantelor::ofx {

namespace {

using states::Blur;

constexpr const char* blur_enabled_name = "blurEnabled";
constexpr const char* legacy_name = "blurLegacy";
constexpr const char* blur_gang_name = "blurGang";
// Bit 30. describe compares the whole primary-tool word with it, so 0x40000800, which holds a
// second bit, does not start blur enabled.
constexpr std::uint32_t blur_bit = 0x40000000;

// changed_param indexes its arrays by row, and they hold three elements: a fourth row needs larger
// arrays there.
constexpr DoubleRow<Blur> blur_rows[] = {
    {"blurRRadius", "Red Radius", "Apply Blur Red Channel", [](Blur& b) -> RangedValue& { return b.red_radius; }},
    {"blurGRadius", "Green Radius", "Apply Blur Green Channel", [](Blur& b) -> RangedValue& { return b.green_radius; }},
    {"blurBRadius", "Blue Radius", "Apply Blur Blue Channel", [](Blur& b) -> RangedValue& { return b.blue_radius; }},
};

// Gives null for a parameter the instance lacks, which the callers test before use.
OFX::BooleanParam* fetch_switch(OFX::ImageEffect& effect, const char* name)
{
    return effect.paramExists(name) ? effect.fetchBooleanParam(name) : nullptr;
}

}  // namespace

BlurContext::BlurContext(std::uint32_t feature_mask_, std::uint32_t primary_tool_bits_,
                         std::shared_ptr<platform::UserHolder> user_, OFX::ImageEffect* effect_)
    : EffectContext(feature_mask_, primary_tool_bits_, std::move(user_), effect_)
{
    if (!effect)
        return;
    enabled = fetch_switch(*effect, blur_enabled_name);
    legacy = fetch_switch(*effect, legacy_name);
    gang = fetch_switch(*effect, blur_gang_name);
    radii = DoubleRowParams<Blur>(*effect, blur_rows);
}

void BlurContext::describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum)
{
    const Blur& defaults_ = defaults().blur;
    auto* group = define_group_param(desc, "blurGroup", "Blur", "Blur", "Blur");
    group->setOpen(true);
    define_double_rows<Blur>(desc, blur_rows, defaults_, page, group);
    define_boolean_param(desc, blur_gang_name, "Gang", page, group, defaults_.gang);
    // Only a build whose primary tool is blur alone starts with it on.
    define_boolean_param(desc, blur_enabled_name, "Enabled", page, group,
                         primary_tool_bits == blur_bit || defaults_.enabled);
    define_boolean_param(desc, legacy_name, "Legacy", page, group, defaults_.legacy);
}

State BlurContext::update_state(State state, const OFX::RenderArguments& args)
{
    Blur& record = state.blur;
    // A switch that is missing leaves its field as the state brought it. The switches are read
    // without a time, the radii at the render time.
    if (gang)
        record.gang = gang->getValue();
    if (enabled)
        record.enabled = enabled->getValue();
    if (legacy)
        record.legacy = legacy->getValue();
    radii.write_values(record, args.time);
    return state;
}

State BlurContext::changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name)
{
    // Gang: the radius the user moves takes the other two along, unless all three already agree. The
    // values set here come back as plug-in edits, which do not link again.
    if (args.reason != OFX::eChangeUserEdit || !gang || !gang->getValue())
        return state;
    // Both arrays follow the order of blur_rows, so index i means the same radius in each.
    std::array<OFX::DoubleParam*, 3> params{};
    std::array<double, 3> values{};
    for (std::size_t i = 0; i < std::size(blur_rows); ++i) {
        params[i] = radii.find(blur_rows[i].name);
        // Ganging needs all three sliders; with one missing, nothing is linked.
        if (!params[i])
            return state;
        values[i] = slider_value(*params[i], args.time);
    }
    if (values[0] == values[1] && values[1] == values[2])
        return state;
    // Finds the row whose name changed and copies its value to the others. From 2, 2, 2 a move of
    // Green to 5 gives 2, 5, 2; moved is 1, and Red and Blue are set to 5. A change of any other
    // parameter, such as the Gang switch itself, matches no row and sets nothing.
    for (std::size_t moved = 0; moved < std::size(blur_rows); ++moved) {
        if (name != blur_rows[moved].name)
            continue;
        for (std::size_t i = 0; i < std::size(blur_rows); ++i)
            if (i != moved)
                params[i]->setValue(values[moved]);
    }
    // The record is returned untouched; the linked radii enter it through update_state.
    return state;
}

}  // namespace vantelor::ofx
