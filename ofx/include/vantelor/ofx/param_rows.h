#pragma once
// Table-driven slider parameters: one row per parameter names it, labels it and says which ranged value
// of the tool's record it drives. The describe side declares from the rows (default and range from the
// default record), the instance fetches from the same rows and moves values between parameters and
// records through them.

#include "vantelor/ofx/param_definitions.h"

#include <vantelor/resources/ranged_value.h>

#include "ofxsImageEffect.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vantelor::ofx {

template <class Record>
struct DoubleRow {
    const char* name;
    const char* label;
    const char* hint;
    RangedValue& (*field)(Record&);

    const RangedValue& of(const Record& record) const { return field(const_cast<Record&>(record)); }
};

/// Declares one slider per row, in row order: default, range and display range from the record's field,
/// increment 1, evaluated on change. Returns the descriptors in row order.
template <class Record>
std::vector<OFX::DoubleParamDescriptor*>
define_double_rows(OFX::ImageEffectDescriptor& desc, std::span<const DoubleRow<Record>> rows, const Record& defaults,
                   OFX::PageParamDescriptor* page, const OFX::GroupParamDescriptor* group)
{
    std::vector<OFX::DoubleParamDescriptor*> params;
    for (const DoubleRow<Record>& row : rows) {
        const RangedValue& field = row.of(defaults);
        params.push_back(define_double_param(desc, row.name, row.label, row.hint, page, group, field.value, field.min,
                                             field.max, 1.0, true));
    }
    return params;
}

/// The sliders of the rows that an instance declares, with their rows.
template <class Record>
class DoubleRowParams {
public:
    DoubleRowParams() = default;
    DoubleRowParams(OFX::ImageEffect& effect, std::span<const DoubleRow<Record>> rows)
    {
        for (const DoubleRow<Record>& row : rows)
            if (effect.paramExists(row.name))
                params_.emplace_back(&row, effect.fetchDoubleParam(row.name));
    }

    /// The slider of that name, or null.
    OFX::DoubleParam* find(std::string_view name) const
    {
        for (const auto& [row, param] : params_)
            if (name == row->name)
                return param;
        return nullptr;
    }
    void erase(std::string_view name)
    {
        std::erase_if(params_, [&](const auto& entry) { return name == entry.first->name; });
    }

    /// Each slider's value at the time, within its range, into its field's value; nothing else of the
    /// record changes.
    void write_values(Record& record, double time) const
    {
        for (const auto& [row, param] : params_)
            row->field(record).value = static_cast<float>(slider_value(*param, time));
    }
    /// Each slider set to its field's value in `record`.
    void set_values(const Record& record) const
    {
        for (const auto& [row, param] : params_)
            param->setValue(row->of(record).value);
    }

private:
    std::vector<std::pair<const DoubleRow<Record>*, OFX::DoubleParam*>> params_;
};

}  // namespace vantelor::ofx
