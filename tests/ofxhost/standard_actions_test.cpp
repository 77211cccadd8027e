// The actions the host runs, against the standard's table of actions and their arguments, watched from
// inside effects written on the C API: every listed argument is there with the standard's type, and a
// frame's actions come in the standard's order.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "standard_tables.h"
#include "vantelor/ofxhost/error.h"
#include "vantelor/ofxhost/host.h"
#include "vantelor/ofxhost/overlay.h"

namespace vantelor::ofxhost {
namespace {

using Observer = void (*)(const char*, OfxPropertySetHandle, OfxPropertySetHandle);

struct Seen {
    std::vector<std::string> actions;
    std::map<std::string, std::vector<std::pair<PropertySet, PropertySet>>> args;
};
Seen* g_seen = nullptr;

void observe(const char* action, OfxPropertySetHandle in, OfxPropertySetHandle out)
{
    g_seen->actions.push_back(action);
    PropertySet in_copy, out_copy;
    if (in)
        in_copy.add_all(*PropertySet::from(in));
    if (out)
        out_copy.add_all(*PropertySet::from(out));
    g_seen->args[action].emplace_back(std::move(in_copy), std::move(out_copy));
}

// Actions this host has no reason to run, each with the reason.
const std::map<std::string, std::string> kNotRun = {
    {"OfxImageEffectActionGetFramesNeeded", "the host offers no temporal clip access"},
    {"OfxImageEffectActionGetOutputColourspace", "the host manages no colour"},
};

// The table names the regions-of-interest prefix after its documentation; the standard's string, the
// one hosts and plug-ins exchange, is "OfxImageClipPropRoI_".
std::string exchanged_name(const std::string& name)
{
    return name == "OfxImageEffectClipPropRoI_" ? kOfxImageClipPropRoI_ : name;
}

class StandardActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = &seen_;
        plugins_ = load_plugins(host_, TEST_C_BUNDLE);
        // The same bytes opened again are the library the plug-ins were loaded from.
        observe_ = reinterpret_cast<void (*)(Observer)>(dlsym(Bundle::open(TEST_C_BUNDLE)->library(), "ctest_observe"));
        ASSERT_NE(observe_, nullptr);
        observe_(observe);
    }
    void TearDown() override
    {
        if (!plugins_.empty())
            observe_(nullptr);  // else the binary is unloaded
        g_seen = nullptr;
    }
    Plugin& plugin(const std::string& id)
    {
        for (auto& p : plugins_)
            if (p->identifier() == id)
                return *p;
        throw std::runtime_error("no plug-in " + id);
    }

    Host host_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    Seen seen_;
    void (*observe_)(Observer) = nullptr;
};

TEST_F(StandardActions, EveryActionHoldsItsArguments)
{
    {
        auto instance = plugin("org.vantelor.test.c.identity").create_instance(kOfxImageEffectContextGeneral);
        instance->set_source(HostImage({0, 0, 3, 2}, kOfxBitDepthFloat, kOfxImageComponentRGBA));
        ASSERT_EQ(instance->begin_edit(), kOfxStatReplyDefault);
        instance->set_value("amount", 0.5);
        ASSERT_EQ(instance->end_edit(), kOfxStatReplyDefault);
        ASSERT_EQ(instance->render(), kOfxStatOK);
        instance->purge_caches();
        instance->sync_private_data();

        auto rect = plugin("org.vantelor.test.c.rect").create_instance();
        rect->set_source(HostImage({0, 0, 3, 2}, kOfxBitDepthFloat, kOfxImageComponentRGBA));
        auto overlay = rect->create_overlay();
        overlay->draw();
        overlay->pen_down(1, 1);
        overlay->pen_motion(2, 1);
        overlay->pen_up(2, 1);
        overlay->key_down(65, "A");
        overlay->key_repeat(65, "A");
        overlay->key_up(65, "A");
        overlay->gain_focus();
        overlay->lose_focus();
    }
    plugins_.clear();  // unload

    const auto types = vantelor::test::property_types();
    std::set<std::string> checked;
    for (const auto& row : vantelor::test::read_table("actions.tsv")) {
        const std::string& action = row.at(0);
        if (action.find("Action") == std::string::npos)
            continue;  // a suite's row, no action
        if (kNotRun.count(action))
            continue;
        const auto calls = seen_.args.find(action);
        ASSERT_NE(calls, seen_.args.end()) << action << " was never run";
        checked.insert(action);
        const auto expect_all = [&](const PropertySet& set, std::size_t column, const char* which) {
            if (row.size() <= column)
                return;
            for (const auto& listed : vantelor::test::split(row[column], ',')) {
                std::string name = exchanged_name(listed);
                if (name.back() == '_')
                    name += kOfxImageEffectSimpleSourceClipName;  // one per clip
                if (!set.has(name)) {
                    ADD_FAILURE() << action << " " << which << " arguments lack " << name;
                    continue;
                }
                const auto type = types.find(listed);
                ASSERT_NE(type, types.end()) << listed << " has no type in property-types.tsv";
                EXPECT_EQ(set.type_name(name), type->second) << action << " " << which << " argument " << name;
            }
        };
        for (const auto& [in, out] : calls->second) {
            expect_all(in, 1, "in");
            expect_all(out, 2, "out");
        }
    }
    EXPECT_GE(checked.size(), 25u);
}

// The actions of one frame, in the standard's order, and the instance actions around them.
TEST_F(StandardActions, AFrameRunsItsActionsInOrder)
{
    auto instance = plugin("org.vantelor.test.c.identity").create_instance(kOfxImageEffectContextGeneral);
    instance->set_source(HostImage({0, 0, 2, 2}, kOfxBitDepthFloat, kOfxImageComponentRGBA));
    instance->set_value("amount", 0.5);
    seen_.actions.clear();
    ASSERT_EQ(instance->render(), kOfxStatOK);
    EXPECT_EQ(seen_.actions, (std::vector<std::string>{
                                 kOfxImageEffectActionGetClipPreferences, kOfxImageEffectActionGetTimeDomain,
                                 kOfxImageEffectActionBeginSequenceRender, kOfxImageEffectActionGetRegionOfDefinition,
                                 kOfxImageEffectActionGetRegionsOfInterest, kOfxImageEffectActionIsIdentity,
                                 kOfxImageEffectActionRender, kOfxImageEffectActionEndSequenceRender}));
    EXPECT_FALSE(instance->last_render_was_identity());

    // At amount 1 the effect is an identity of its source: copied, never rendered.
    instance->set_value("amount", 1.0);
    seen_.actions.clear();
    ASSERT_EQ(instance->render(), kOfxStatOK);
    EXPECT_TRUE(instance->last_render_was_identity());
    EXPECT_EQ(std::count(seen_.actions.begin(), seen_.actions.end(), kOfxImageEffectActionRender), 0);
}

// The depth each effect is handed from a float source: the only one it takes, the one it asks for in its
// clip preferences, else float; the clips say so too.
TEST_F(StandardActions, EachEffectGetsADepthItSupports)
{
    const struct {
        const char* id;
        const char* context;
        const char* depth;
    } cases[] = {
        {"org.vantelor.test.c.invert.byte", kOfxImageEffectContextFilter, kOfxBitDepthByte},
        {"org.vantelor.test.c.invert.float", kOfxImageEffectContextFilter, kOfxBitDepthFloat},
        {"org.vantelor.test.c.invert.any", kOfxImageEffectContextFilter, kOfxBitDepthShort},
        {"org.vantelor.test.c.identity", kOfxImageEffectContextGeneral, kOfxBitDepthFloat},
    };
    for (const auto& c : cases) {
        auto instance = plugin(c.id).create_instance(c.context);
        instance->set_source(HostImage({0, 0, 2, 1}, kOfxBitDepthFloat, kOfxImageComponentRGBA));
        if (instance->param("amount"))
            instance->set_value("amount", 0.5);  // rendered, not copied
        ASSERT_EQ(instance->render(), kOfxStatOK) << c.id;
        EXPECT_EQ(instance->output().depth(), c.depth) << c.id;
        EXPECT_EQ(
            instance->clip(kOfxImageEffectSimpleSourceClipName)->props().get_string(kOfxImageEffectPropPixelDepth),
            c.depth)
            << c.id;
        EXPECT_EQ(instance->clip(kOfxImageEffectSimpleSourceClipName)
                      ->props()
                      .get_string(kOfxImageClipPropUnmappedPixelDepth),
                  kOfxBitDepthFloat)
            << c.id;
    }
}

// A host of floats only: the effect that asks for shorts in its clip preferences is refused with the
// reason, before anything renders.
TEST(ClipPreferences, ADepthTheHostDoesNotOfferIsRefused)
{
    HostConfig config;
    config.output_depth = kOfxBitDepthFloat;
    Host host(config);
    auto plugins = load_plugins(host, TEST_C_BUNDLE);
    auto instance = plugins.at(2)->create_instance();  // invert.any
    instance->set_source(HostImage({0, 0, 2, 1}, kOfxBitDepthFloat, kOfxImageComponentRGBA));
    try {
        instance->render();
        FAIL() << "rendered";
    } catch (const HostError& e) {
        EXPECT_NE(std::string(e.what()).find("asks for pixel depth \"OfxBitDepthShort\""), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(instance->output().empty());
}

}  // namespace
}  // namespace vantelor::ofxhost
