/*
 * Defines OFX parameters with uniform settings at describe time and reads their values back within
 * bounds at run time. The define functions create a descriptor, set its labels, default and range,
 * and pass it to place, which hangs it under its group and page. The readers repair what a host
 * may hand over: slider_value and choice_index keep a value inside the parameter's own limits, and
 * truncated turns a double into an int without overflow. Descriptors are returned as raw pointers
 * that belong to the OFX descriptor which made them, so callers must not delete them.
 */
#include "vantelor/ofx/param_definitions.h"

#include <algorithm>
#include <cmath>

namespace vantelor::ofx {

namespace {

// Both group and page are optional: a null one is skipped, which leaves the parameter at the top
// level or off the page.
void place(OFX::ParamDescriptor& param, OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group)
{
    if (group)
        param.setParent(*group);
    if (page)
        page->addChild(param);
}

}  // namespace

OFX::StrChoiceParamDescriptor* define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                       const std::string& label, const std::string& hint,
                                                       OFX::PageParamDescriptor* page,
                                                       const OFX::GroupParamDescriptor* group)
{
    auto* param = desc.defineStrChoiceParam(name);
    // Unlike define_choice_param, this kind holds one value for the whole clip. Neither a default
    // nor options are set here.
    param->setAnimates(false);
    param->setEvaluateOnChange(true);
    param->setLabels(label, label, label);
    param->setHint(hint);
    param->setScriptName(name);
    param->setIsPersistant(true);
    place(*param, page, group);
    return param;
}

OFX::ChoiceParamDescriptor* define_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group)
{
    auto* param = desc.defineChoiceParam(name);
    param->setAnimates(true);
    param->setEvaluateOnChange(true);
    param->setLabels(label, label, label);
    param->setHint(hint);
    param->setIsPersistant(true);
    // Index 0 is the default, so the first option the caller appends becomes the initial one.
    param->setDefault(0);
    place(*param, page, group);
    return param;
}

OFX::DoubleParamDescriptor* define_double_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group,
                                                double value, double min, double max, double increment,
                                                bool evaluate_on_change)
{
    auto* param = desc.defineDoubleParam(name);
    param->setLabels(label, label, label);
    param->setHint(hint);
    param->setDefault(value);
    param->setRange(min, max);
    param->setIncrement(increment);
    // The display range equals the hard range, so the slider reaches each value that slider_value
    // lets through.
    param->setDisplayRange(min, max);
    param->setDoubleType(OFX::eDoubleTypeScale);
    param->setEvaluateOnChange(evaluate_on_change);
    place(*param, page, group);
    return param;
}

double slider_value(const OFX::DoubleParam& param, double time)
{
    const double value = param.getValueAtTime(time);
    // NaN has to be caught before the clamp: its comparisons are false, so std::max and std::min
    // as ordered below would pass it on. The default is returned as it stands, without clamping.
    if (!std::isfinite(value))
        return param.getDefault();
    double min = 0, max = 0;
    param.getRange(min, max);
    // With a range of 0 to 1, a value of 1.7 gives 1 and -0.2 gives 0.
    return std::min(std::max(value, min), max);
}

int choice_index(const OFX::ChoiceParam& param)
{
    // The count is raised to at least 1 before the cast, because a negative count would become a
    // huge std::size_t and a zero would leave option_index no option to choose.
    return option_index(param.getValue(), static_cast<std::size_t>(std::max(param.getNOptions(), 1)));
}

// A null param leaves field as it was, so the caller's earlier value stands for a parameter that
// was not defined.
void read_slider(const OFX::DoubleParam* param, double time, float& field)
{
    if (param)
        field = static_cast<float>(slider_value(*param, time));
}

OFX::IntParamDescriptor* define_int_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group,
                                          int value, int min, int max, bool evaluate_on_change)
{
    auto* param = desc.defineIntParam(name);
    param->setLabels(label, label, label);
    param->setHint(hint);
    param->setDefault(value);
    param->setRange(min, max);
    param->setDisplayRange(min, max);
    param->setEvaluateOnChange(evaluate_on_change);
    place(*param, page, group);
    return param;
}

OFX::BooleanParamDescriptor* define_boolean_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                  const std::string& label, OFX::PageParamDescriptor* page,
                                                  const OFX::GroupParamDescriptor* group, bool value)
{
    auto* param = desc.defineBooleanParam(name);
    param->setLabels(label, label, label);
    param->setDefault(value);
    param->setAnimates(false);
    param->setEvaluateOnChange(true);
    place(*param, page, group);
    return param;
}

OFX::GroupParamDescriptor* define_group_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                              const std::string& label, const std::string& long_label,
                                              const std::string& hint)
{
    auto* group = desc.defineGroupParam(name);
    group->setHint(hint);
    group->setLabels(label, label, long_label);
    return group;
}

// Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2. NaN and the infinities give 0.
int truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The clamp comes before the cast because converting a double outside the int range is
    // undefined behaviour. 3e9 becomes 2147483647.
    return static_cast<int>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

}  // namespace vantelor::ofx
