#pragma once
// The functions through which every tool and the factory declare OFX parameters, so that each kind of
// parameter carries the same flags everywhere. A null page adds the parameter to no page; a null group
// leaves it without a parent.

#include "ofxsImageEffect.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace vantelor::ofx {

/// A string-valued choice: not animated, evaluates on change, script name = name, persistent (a project
/// reopens with the user's choice). Options and default are the caller's.
OFX::StrChoiceParamDescriptor* define_str_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                       const std::string& label, const std::string& hint,
                                                       OFX::PageParamDescriptor* page,
                                                       const OFX::GroupParamDescriptor* group);

/// An index choice: animates, evaluates on change, persistent, default 0. Options are the caller's.
OFX::ChoiceParamDescriptor* define_choice_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group);

/// A slider of type scale whose display range is its value range.
OFX::DoubleParamDescriptor* define_double_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                const std::string& label, const std::string& hint,
                                                OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group,
                                                double value, double min, double max, double increment,
                                                bool evaluate_on_change);

/// What the effect reads of a slider at the time: its value within its declared range, and its default for
/// NaN or infinity. Hosts need not clamp what they send, and the chain expects values inside the range.
double slider_value(const OFX::DoubleParam& param, double time);

/// A record's number as an integer parameter's value: truncated toward zero, and 0 for what no integer holds
/// (NaN, infinities and numbers beyond int's range are clamped or zeroed, never converted as they are).
int truncated(double value);

/// The option index a choice holds, within its options: hosts need not keep it there, and every reader
/// looks a table up with it.
int choice_index(const OFX::ChoiceParam& param);

/// `field` := the slider's value at the time (as slider_value), narrowed to float; a missing slider (null)
/// leaves the field as it is.
void read_slider(const OFX::DoubleParam* param, double time, float& field);

/// A choice's index as a host gave it, brought among the choice's `count` options: hosts need not keep
/// an index within the options, so an index below them gives the first and one past them the last.
inline int option_index(int index, std::size_t count)
{
    return std::clamp(index, 0, static_cast<int>(count) - 1);
}

/// The entry of a choice's table at an index a host gave (see option_index).
template <class T, std::size_t N>
const T& table_entry(const std::array<T, N>& table, int index)
{
    static_assert(N > 0);
    return table[static_cast<std::size_t>(option_index(index, N))];
}

/// An integer whose display range is its value range.
OFX::IntParamDescriptor* define_int_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                          const std::string& label, const std::string& hint,
                                          OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group,
                                          int value, int min, int max, bool evaluate_on_change);

/// An on/off switch: not animated, evaluates on change; label, short and long label `label`.
OFX::BooleanParamDescriptor* define_boolean_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                                  const std::string& label, OFX::PageParamDescriptor* page,
                                                  const OFX::GroupParamDescriptor* group, bool value);

/// A tool's group: hint, label and short label `label`, long label `long_label`; not on a page itself.
OFX::GroupParamDescriptor* define_group_param(OFX::ImageEffectDescriptor& desc, const std::string& name,
                                              const std::string& label, const std::string& long_label,
                                              const std::string& hint);

}  // namespace vantelor::ofx
