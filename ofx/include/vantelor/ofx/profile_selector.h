#pragma once
// The profile choice of a tool whose settings a catalogue can supply: its options, the default profile,
// the parameters a chosen profile hides, and the values it sets.
//
// The choice always offers "Custom". Its value names a catalogue item, which then drives the tool's
// record; any other value ("custom", empty, an id the catalogue lacks) and a missing or unreadable
// catalogue are the manual mode, in which the parameters drive the record. Options, defaults, selection
// and rendering all find an item by one rule, the catalogue's id index: of several items with one id the
// last is the one offered, selected and rendered.

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/profile_repository.h"

#include <vantelor/platform/log.h>
#include <vantelor/platform/string_hash.h>

#include "ofxsImageEffect.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantelor::ofx {

/// A catalogue record applied over a tool's record: everything but the presence byte, which the instance
/// wrote from its tool mask.
template <class Record>
void apply_profile(Record& record, const Record& profile)
{
    const bool present = record.present;
    record = profile;
    record.present = present;
}

/// A number of a profile record given to a parameter of any kind: doubles take it, integers its
/// truncation toward zero, choices that within their options, booleans whether it is not 0.
void set_default_from(OFX::ValueParam& param, double value);
void set_value_from(OFX::ValueParam& param, double value);
/// Whether the parameter holds its default.
bool holds_default(const OFX::ValueParam& param);

template <class List>
class ProfileSelector {
public:
    using Item = typename decltype(List::profiles)::value_type;
    using Record = decltype(Item::profile);

    ProfileSelector() = default;
    /// `choice` may be null (the instance lacks it: always the manual mode). `tool` names the tool in the
    /// log.
    ProfileSelector(OFX::StrChoiceParam* choice_, std::string folder_, const char* tool_)
        : choice(choice_),
          folder(std::move(folder_)),
          tool(tool_)
    {}

    /// A parameter a profile sets from `field` of its record; `hidden` while a profile is chosen. Null
    /// parameters are left out.
    void drive(OFX::ValueParam* param, std::function<double(const Record&)> field, bool hidden)
    {
        if (param)
            driven.push_back({param, std::move(field), hidden});
    }

    /// Fills the options: "Custom", then every item the index finds that has an id and a name. The
    /// default profile is the catalogue's default id when it is offered, else the first offered item,
    /// else "Custom"; its values become the driven parameters' defaults. A new instance takes it with its
    /// values.
    void fill()
    {
        if (!choice)
            return;
        EffectContext::delete_all_keys(*choice);
        // Read before the defaults change: see below.
        bool untouched = true;
        for (const Driven& d : driven)
            untouched = untouched && holds_default(*d.param);
        if (choice->getNOptions() > 0)
            choice->resetOptions();
        choice->appendOption(custom_profile_id, custom_profile_label);

        std::string default_id = custom_profile_id;
        const auto list = get_profile_list<List>(folder);
        if (!list) {
            platform::log(platform::LogLevel::error, "%s::selector: No profile repo found: %s", tool,
                          list.error().message().c_str());
        } else {
            std::vector<const Item*> offered;
            for (std::size_t i = 0; i < list->profiles.size(); ++i) {
                const Item& item = list->profiles[i];
                const auto found = list->id_index.find(string_hash(item.id));
                if (!item.id.empty() && !item.name.empty() && found != list->id_index.end() && found->second == i)
                    offered.push_back(&item);
            }
            if (!offered.empty())
                default_id = offered.front()->id;
            for (const Item* item : offered)
                if (item->id == list->default_id)
                    default_id = item->id;
            for (const Item* item : offered) {
                choice->appendOption(item->id, item->name);
                if (item->id == default_id)
                    for (const Driven& d : driven)
                        set_default_from(*d.param, d.field(item->profile));
            }
        }
        choice->setDefault(default_id);
        // A new instance (a restored one has a value) starts with its parameters where the profile puts
        // them, so that choosing "Custom" continues from what was rendered. A host without string choices
        // shows the choice as a plain choice, which always holds an option: there a new instance reads
        // "Custom" with every driven parameter at its declared default.
        const std::string value = choice->getValue();
        if (value.empty() || (choice->isPlainChoice() && value == custom_profile_id && untouched)) {
            choice->setValue(default_id);
            if (const auto item = chosen(default_id, "selector"))
                set_values(item->profile);
        }
    }

    /// Hides the hidden driven parameters while a profile is chosen and shows them otherwise.
    void update_visibility() const
    {
        if (!choice)
            return;
        const bool profile = chosen(choice->getValue(), "update_custom_visibility").has_value();
        for (const Driven& d : driven)
            if (d.hidden)
                d.param->setIsSecret(profile);
    }

    /// The user chose a profile: the hidden driven parameters lose their keys and every driven parameter
    /// takes the profile's value (the live ones keep their keys).
    void select() const
    {
        if (!choice)
            return;
        const auto item = chosen(choice->getValue(), "changed_param");
        if (!item)
            return;
        for (const Driven& d : driven)
            if (d.hidden)
                EffectContext::delete_all_keys(*d.param);
        set_values(item->profile);
    }

    /// The item that drives the tool now; none in the manual mode.
    std::optional<Item> current() const { return choice ? chosen(choice->getValue(), "update_state") : std::nullopt; }

private:
    struct Driven {
        OFX::ValueParam* param;
        std::function<double(const Record&)> field;
        bool hidden;
    };

    std::optional<Item> chosen(const std::string& value, const char* caller) const
    {
        if (value.empty() || value == custom_profile_id)
            return std::nullopt;
        const auto list = get_profile_list<List>(folder);
        if (!list) {
            platform::log(platform::LogLevel::error, "%s::%s: No profile repo found: %s", tool, caller,
                          list.error().message().c_str());
            return std::nullopt;
        }
        auto item = list->find(value);
        if (!item) {
            platform::log(platform::LogLevel::warning, "%s::%s: No profile found with id: %s", tool, caller,
                          value.c_str());
            return std::nullopt;
        }
        return std::move(*item);
    }

    void set_values(const Record& profile) const
    {
        for (const Driven& d : driven)
            set_value_from(*d.param, d.field(profile));
    }

    OFX::StrChoiceParam* choice = nullptr;
    std::string folder;
    const char* tool = "";
    std::vector<Driven> driven;
};

}  // namespace vantelor::ofx
