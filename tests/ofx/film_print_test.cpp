// The film print tool through the host library: which groups and parameters the mask bits 0x20, 0x40,
// 0x80 and 0x4000 declare, the print-medium menu from the built-in list and the print storage, "Target
// White" following the chosen medium, and the ganged colour-head filters.
#include "storage_fixture.h"

namespace vantelor::ofx::testing {
namespace {

using nlohmann::json;

constexpr const char* print_menu = "printProfileList";
// In menu order. Stored profiles are inserted between the second and the third entry, so the paper
// stays last.
const Strings built_ins = {"linear", "cineon:film-log", "kodak:endura-glossy:paper"};
// The three sliders that "colorHeadGang" ties together.
const Strings filters = {"slideColorHeadYellow", "slideColorHeadMagenta", "slideColorHeadCyan"};

TEST(FilmPrint, TheMaskBitsDecideTheGroupsAndTheMediumChoice)
{
    // The two "shown" fields are read only if the matching group is declared, so their value means
    // nothing in a row where it is not. "Print" combines 0x20, 0x40 and 0x80 into 0xE0.
    struct Case {
        const char* build;
        bool correction, correction_shown, media, head, head_shown;
    } cases[] = {
        {"PrintCorrection", true, true, false, false, false},  // 0x20
        {"Print", true, true, true, true, true},               // 0xE0
        {"StreamBreath", true, false, false, true, false},     // 0x4207: film breath animates both, hidden
    };
    for (const Case& c : cases) {
        EffectHost h(test_effect(c.build));
        ofxhost::Effect& desc = h.plugin().describe_in_context(kOfxImageEffectContextFilter);
        const auto declared = [&](const char* name) { return desc.param(name) != nullptr; };
        // Dereferences the lookup without a check, so it may be called only for a name that
        // declared() has confirmed.
        const auto shown = [&](const char* name) {
            return desc.param(name)->props().get_int(kOfxParamPropSecret) == 0;
        };
        EXPECT_EQ(declared("printCorrectionGroup"), c.correction) << c.build;
        EXPECT_EQ(declared("printCorrectionExposure"), c.correction) << c.build;
        if (c.correction) {
            EXPECT_EQ(shown("printCorrectionGroup"), c.correction_shown) << c.build;
        }
        // The menu, its download button, "Target White" and the profile hash belong together: a
        // build has all four or none.
        for (const char* name : {print_menu, "printDownloadButton", "printIndexISO", "printProfileHash"})
            EXPECT_EQ(declared(name), c.media) << c.build << " " << name;
        EXPECT_EQ(declared("colorHeadGroup"), c.head) << c.build;
        EXPECT_EQ(declared("colorHeadHighlightsHue"), c.head) << c.build;
        if (c.head) {
            EXPECT_EQ(shown("colorHeadGroup"), c.head_shown) << c.build;
        }
    }
}

TEST(FilmPrint, AnEmptyStorageOffersTheBuiltInsOnLinear)
{
    EffectInstance e(test_effect("Print"));  // mask 0xE0, its storage never filled
    // front() is safe on an empty list here because GoogleTest evaluates the streamed message only
    // when the check fails.
    EXPECT_TRUE(e->messages().empty()) << "an empty storage is no failure: " << e->messages().front().text;
    EXPECT_EQ(e->param(print_menu)->props().get_strings(kOfxParamPropChoiceEnum), built_ins);
    EXPECT_EQ(e->param(print_menu)->props().get_strings(kOfxParamPropChoiceOption),
              (Strings{"Linear", "Cineon Film Log", "Kodak Endura Glossy Paper"}));
    EXPECT_EQ(e->get_string(print_menu), "linear");
    // With nothing stored, the download button is offered.
    EXPECT_EQ(e->param("printDownloadButton")->props().get_int(kOfxParamPropSecret), 0);
    // "Target White" is greyed out for a built-in medium. The check is repeated after choosing
    // another one, since "linear" might have been a special case.
    EXPECT_EQ(e->param("printIndexISO")->props().get_int(kOfxParamPropEnabled), 0);
    e->set_value(print_menu, "cineon:film-log");
    EXPECT_EQ(e->param("printIndexISO")->props().get_int(kOfxParamPropEnabled), 0);
    const json state = e.render().state;
    EXPECT_EQ(state["print_options"]["print_media"]["profile"]["id"], "cineon:film-log");
    EXPECT_TRUE(state["print_options"]["cineon_print_space"].get<bool>()) << "the entry's switches";
}

TEST(FilmPrint, ADatabaseThatCannotBeReadIsReportedAndTheBuiltInsStay)
{
    // The storage has to be damaged before the instance is created, as the instance reads it while
    // starting up. The returned text is the error the user should see.
    const std::string error = spoil_storage<platform::print::ProfileStorage>("PrintDamagedDb");
    EffectInstance e(test_effect("PrintDamagedDb"));
    EXPECT_EQ(error_messages(e), Strings{error});
    EXPECT_EQ(e->param(print_menu)->props().get_strings(kOfxParamPropChoiceEnum), built_ins);
}

TEST(FilmPrint, GangedFiltersMoveTogether)
{
    EffectInstance e(test_effect("Print"));
    // Two unequal values other than zero, set while the gang is off, make the reset below visible.
    e->set_value("slideColorHeadYellow", 20.0);
    e->set_value("slideColorHeadCyan", -10.0);
    e->set_value("colorHeadGang", true);
    for (const std::string& name : filters)
        EXPECT_EQ(e->get_double(name), 0) << name << ": switching the gang on resets the filters";
    e->set_value("slideColorHeadMagenta", 15.0);
    for (const std::string& name : filters)
        EXPECT_EQ(e->get_double(name), 15) << name;
    // The reason is given explicitly: as a change by the plug-in it moves cyan alone to -7, while
    // yellow and magenta stay at 15.
    e->set_value("slideColorHeadCyan", std::vector<double>{-7}, ChangeReason::plugin);
    EXPECT_EQ(e->get_double("slideColorHeadYellow"), 15) << "only user edits move the others";
    // Releasing the gang does not reset anything: yellow goes to 30 by itself, magenta keeps 15
    // and cyan keeps -7, as the rendered state then confirms.
    e->set_value("colorHeadGang", false);
    e->set_value("slideColorHeadYellow", 30.0);
    EXPECT_EQ(e->get_double("slideColorHeadMagenta"), 15);
    e->set_value("colorHeadEnabled", true);
    const json print = e.render().state["print_options"];
    EXPECT_EQ(print["color_head"]["yellow"]["value"], 30);
    EXPECT_EQ(print["color_head"]["cyan"]["value"], -7);
    EXPECT_TRUE(print["color_head"]["enabled"].get<bool>());
    EXPECT_TRUE(print["toning"]["enabled"].get<bool>()) << "one switch for the colour head and the toning";

    // Switches off the print tool as a whole as well as the colour head and the toning within it.
    e->changed("allDisableButton");
    const json off = e.render().state["print_options"];
    EXPECT_FALSE(off["enabled"].get<bool>());
    EXPECT_FALSE(off["color_head"]["enabled"].get<bool>());
    EXPECT_FALSE(off["toning"]["enabled"].get<bool>());
}

// The one test that fills PrintStock's storage.
TEST(FilmPrint, StorageProfilesSitBeforeThePaperAndEnableTargetWhite)
{
    // Stored with b before a, yet the menu lists a first, so the order does not follow insertion.
    // The storage must be filled before the instance below reads it.
    fill_storage<platform::print::ProfileStorage>(
        "PrintStock", {stored_profile("print-b", "Print B"), stored_profile("print-a", "Print A")});
    EffectInstance e(test_effect("PrintStock"));
    EXPECT_EQ(e->param(print_menu)->props().get_strings(kOfxParamPropChoiceEnum),
              (Strings{"linear", "cineon:film-log", "print-a", "print-b", "kodak:endura-glossy:paper"}));
    EXPECT_EQ(e->param(print_menu)->props().get_strings(kOfxParamPropChoiceOption)[2], "Print A");
    // Hidden now that the storage has profiles, the reverse of the empty case.
    EXPECT_EQ(e->param("printDownloadButton")->props().get_int(kOfxParamPropSecret), 1);
    // Set while "linear" is still selected, so that the drop from 1.5 to 0 on choosing a stored
    // profile can be observed.
    e->set_value("printIndexISO", 1.5);
    e->set_value(print_menu, "print-b");
    EXPECT_EQ(e->param("printIndexISO")->props().get_int(kOfxParamPropEnabled), 1);
    EXPECT_EQ(e->get_double("printIndexISO"), 0) << "a storage profile starts at the default target white";
    e->set_value("printIndexISO", 0.5);
    const json state = e.render().state["print_options"];
    EXPECT_EQ(state["print_media"]["profile"]["id"], "print-b");
    EXPECT_EQ(state["print_media"]["iso_index"], 0.5);
    // Going back to a built-in disables the parameter without resetting it, unlike the choice of a
    // stored profile above: the 0.5 survives.
    e->set_value(print_menu, "kodak:endura-glossy:paper");
    EXPECT_EQ(e->param("printIndexISO")->props().get_int(kOfxParamPropEnabled), 0);
    EXPECT_EQ(e->get_double("printIndexISO"), 0.5) << "a built-in keeps the value";
}

}  // namespace
}  // namespace vantelor::ofx::testing
