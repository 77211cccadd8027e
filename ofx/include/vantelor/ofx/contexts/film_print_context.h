#pragma once
// The film print tool: the print medium (mask bit 0x40: a built-in print transform or a print profile of
// the user's storage) and the print corrections (bit 0x20), the YMC colour head with split toning (bit
// 0x80). The film breath tool's bit 0x4000 builds the tool with both groups declared but hidden, since its
// curves animate the print exposure, contrast and colour head.

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/param_rows.h"
#include "vantelor/ofx/profile_file_check.h"

#include <vantelor/profiles/multilut_list.h>

#include <vector>

namespace vantelor::ofx {

class FilmPrintContext : public EffectContext {
public:
    FilmPrintContext(std::uint32_t feature_mask, std::uint32_t primary_tool_bits,
                     std::shared_ptr<platform::UserHolder> user, OFX::ImageEffect* effect);

    void describe(OFX::PageParamDescriptor* page, OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    State disable_tool(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    /// User edits only: ganged filters move together (switching the gang on resets them), and a chosen
    /// print medium enables "Target White" when it supports it.
    State changed_param(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State refresh_lists(State state, const OFX::InstanceChangedArgs& args, const std::string& name) override;
    State update_state(State state, const OFX::RenderArguments& args) override;

    /// Rebuilds the print-medium menu: the built-ins with the storage's profiles before the last of them.
    /// A value the menu no longer holds becomes the first entry.
    void fill_print_list();

private:
    /// The entry of the menu with that id, or null.
    const MultilutList::Entry* entry_of(const std::string& id) const;

    DoubleRowParams<states::Print> print_sliders;
    OFX::DoubleParam* exposure = nullptr;
    OFX::BooleanParam* film_emulation = nullptr;
    OFX::StrChoiceParam* media = nullptr;
    OFX::DoubleParam* target_white = nullptr;
    OFX::BooleanParam* print_enabled = nullptr;
    DoubleRowParams<states::Print> filters;
    DoubleRowParams<states::Print> head_sliders;
    OFX::BooleanParam* head_enabled = nullptr;
    OFX::BooleanParam* gang = nullptr;
    /// The menu's entries as the last fill took them from the process-wide list.
    std::vector<MultilutList::Entry> print_entries;
    OFX::PushButtonParam* download = nullptr;
    /// The chosen profile file, checked before a render uses it.
    ProfileFileCheck print_file{ProfileFileCheck::Kind::multi_lut};
};

}  // namespace vantelor::ofx
