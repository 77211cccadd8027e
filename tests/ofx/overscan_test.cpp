// The overscan tool through the host library (a build of mask 0x201000): the gate-type and gate-shape
// menus from the gate catalogue, a fresh instance's settings, the shape refill on a gate change, a
// restored instance's shape, and the record the tool writes.
#include "effect_fixture.h"

namespace vantelor::ofx::testing {
namespace {

using nlohmann::json;

constexpr const char* gate = "overscanGateSelector";
constexpr const char* shape = "overscanGateShapeShapeSelector";
// Super 16 is the gate to switch to because its shape list differs from the default gate's in one
// identifier, the spelling of the sharp shape.
constexpr const char* super16 = "film_gates_super_16mm_166";

// Returns the identifiers behind the menu entries, not the labels the user reads, which are held
// in kOfxParamPropChoiceOption.
Strings options(Instance& e, const std::string& name)
{
    return e.param(name)->props().get_strings(kOfxParamPropChoiceEnum);
}

TEST(Overscan, AFreshInstanceShowsSuper35WithNeatNormal)
{
    EffectInstance e(test_effect("Overscan"));
    EXPECT_EQ(options(*e, gate), (Strings{"film_gates_super_8mm_133", "film_gates_standard_16mm_137", super16,
                                          "film_gates_ultra_16mm_185", "film_gates_academy_super_35mm_137",
                                          "film_gates_widescreen_35mm_185", "film_gates_ultra_panavision_65mm_276"}));
    EXPECT_EQ(e->param(gate)->props().get_strings(kOfxParamPropChoiceOption).front(), "Super 8mm 1.33:1");
    // The starting gate is the fifth entry of the menu, so it has to come from the declared
    // default and not from the first option.
    EXPECT_EQ(e->get_string(gate), "film_gates_academy_super_35mm_137");
    EXPECT_EQ(e->param(gate)->props().get_string(kOfxParamPropDefault), "film_gates_academy_super_35mm_137");
    EXPECT_EQ(options(*e, shape),
              (Strings{"film_gate_neat_normal", "film_gate_neat_sharp", "film_gate_neat_rounded", "film_gate_empty"}));
    EXPECT_EQ(e->get_string(shape), "film_gate_neat_normal");
    EXPECT_EQ(e->get_int("overscanPerforationType"), 0);
    EXPECT_EQ(e->get_int("overscanOrientation"), 0);
    EXPECT_EQ(e->get_int("overscanGateChangingOn"), 1);
    EXPECT_EQ(e->get_int("overscanFlip"), 0);
    // The record is copied out, so it stays usable whatever becomes of the render result. It names
    // the gate and shape even while the tool is switched off.
    const json state = e.render().state["overscan"];
    EXPECT_EQ(state["id"], "film_gates_academy_super_35mm_137");
    EXPECT_EQ(state["gate_shape_id"], "film_gate_neat_normal");
    EXPECT_EQ(state["lens_zoom"]["value"], 100);
    EXPECT_FALSE(state["enabled"].get<bool>());
}

TEST(Overscan, AGateChangeRefillsTheShapesOnTheFirstOne)
{
    EffectInstance e(test_effect("Overscan"));
    // The rounded shape exists for both gates. Its replacement by the normal one below shows that
    // a gate change starts over even when the old choice would still be valid.
    e->set_value(shape, "film_gate_neat_rounded");
    e->set_value(gate, super16);
    EXPECT_EQ(options(*e, shape),
              (Strings{"film_gate_neat_normal", "film_gate_neat_Sharp", "film_gate_neat_rounded", "film_gate_empty"}));
    EXPECT_EQ(e->get_string(shape), "film_gate_neat_normal") << "a gate change starts on the first shape";
    e->set_value(shape, "film_gate_neat_Sharp");
    const json state = e.render().state["overscan"];
    EXPECT_EQ(state["id"], super16);
    EXPECT_EQ(state["gate_shape_id"], "film_gate_neat_Sharp") << "Super 16's sharp shape keeps its capital S";
}

// A host restoring a saved project hands the instance its saved values; here as the defaults the instance
// starts from.
TEST(Overscan, ARestoredInstanceKeepsItsShapeWhenTheGateHasIt)
{
    // The saved shape is matched by its exact identifier, capitals included. With Super 16,
    // "film_gate_neat_Sharp" is kept, while "film_gate_neat_sharp" is not in the list and falls
    // back to the first shape, as an empty string does.
    struct Case {
        const char* saved_shape;
        const char* expected;
    } cases[] = {{"film_gate_neat_Sharp", "film_gate_neat_Sharp"},
                 {"film_gate_empty", "film_gate_empty"},
                 {"film_gate_neat_sharp", "film_gate_neat_normal"},  // not a shape of Super 16
                 {"", "film_gate_neat_normal"}};
    for (const Case& c : cases) {
        EffectHost h(test_effect("Overscan"));
        // The description is held by reference and altered before create_instance(), because the
        // new instance takes its starting values from these defaults.
        ofxhost::Effect& desc = h.plugin().describe_in_context(kOfxImageEffectContextFilter);
        desc.param(gate)->props().put(kOfxParamPropDefault, Strings{super16});
        desc.param(shape)->props().put(kOfxParamPropDefault, Strings{c.saved_shape});
        auto instance = h.plugin().create_instance();
        EXPECT_EQ(instance->get_string(gate), super16);
        // Unlike a gate change, creation keeps a saved shape that the gate offers:
        // "film_gate_empty" stays, although it is last in the list.
        EXPECT_EQ(instance->get_string(shape), c.expected) << c.saved_shape;
    }
}

// The switches and menu choices are set away from their fresh values, so a setting that failed to
// reach the record would show up as its default.
TEST(Overscan, WritesTheChoicesSwitchesAndSliders)
{
    EffectInstance e(test_effect("Overscan"));
    e->set_value("overscanEnabled", true);
    e->set_value("overscanPerforationType", 2);
    e->set_value("overscanOrientation", 1);
    e->set_value("overscanFlip", true);
    // This switch is read back below as static_gate, and turning it off gives false there: the
    // value is carried over without inversion.
    e->set_value("overscanGateChangingOn", false);
    e->set_value("overscanScale", 12.5);
    e->set_value("overscanLensOffsetY", -40.0);
    e->set_value("overscanExposure", 1.5);
    const json state = e.render().state["overscan"];
    EXPECT_TRUE(state["enabled"].get<bool>());
    EXPECT_EQ(state["perforation_mode"], 2) << "OFF";
    EXPECT_EQ(state["film_orientation"], 1) << "Horizontal";
    EXPECT_TRUE(state["flip"].get<bool>());
    EXPECT_FALSE(state["static_gate"].get<bool>());
    // Scale and offset sit one level down under "value", while exposure is a plain number in the
    // record.
    EXPECT_EQ(state["scale"]["value"], 12.5);
    EXPECT_EQ(state["offset_y"]["value"], -40);
    EXPECT_EQ(state["exposure"], 1.5);

    e->changed("allDisableButton");
    EXPECT_EQ(e->get_int("overscanEnabled"), 0);
    // A new render is needed here, since the earlier record is a copy taken before the button was
    // pressed.
    EXPECT_FALSE(e.render().state["overscan"]["enabled"].get<bool>());
}

}  // namespace
}  // namespace vantelor::ofx::testing
