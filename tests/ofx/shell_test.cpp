// Pieces of the plug-in shell that need no host: the load action's host-name rule, the preset record
// rule, the base tool context and the choice of the bundle whose resources are read.
#include "vantelor/ofx/bundle_location.h"
#include "vantelor/ofx/contexts/halation_context.h"
#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/halation/factory.h"
#include "vantelor/ofx/profile_selector.h"
#include "vantelor/ofx/tool_mask.h"

#include <vantelor/states/state_file.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

// This test links the support layer, which asks every binary for its effects: it has none.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray&) {}

namespace vantelor::ofx {
namespace {

TEST(ToolMask, EveryBitMustNameAToolTheBuildHasAContextFor)
{
    // Slots filled as a build with every tool fills them, or with one tool left out.
    const auto built = [](std::shared_ptr<EffectContext> ToolContexts::*missing) {
        // A null argument matches no slot and so fills them all; otherwise the named slot is
        // skipped and stays as the constructor left it.
        ToolContexts tools(0, 0, nullptr, nullptr, "");
        for (const ToolBit& bit : tool_bits())
            if (bit.slot != missing)
                tools.*bit.slot = std::make_shared<EffectContext>(0, 0, nullptr, nullptr);
        return tools;
    };
    const ToolContexts all = built(nullptr);
    struct Case {
        std::uint32_t mask;
        // A reference to a temporary is enough here because brace initialisation of an aggregate
        // extends the temporary's life to that of the array. Giving the struct a constructor would
        // end that and leave the reference dangling.
        const ToolContexts& tools;
        // The exact text expected, empty when the mask is accepted.
        std::string problem;
    } cases[] = {
        {0x605, all, ""},
        {0xC03FFFFF, all, ""},
        {0x605, built(&ToolContexts::bloom), ""},
        {0x400605, all, "Tool mask 0x400605: bit 0x400000 names no tool"},
        {0x20000000, all, "Tool mask 0x20000000: bit 0x20000000 names no tool"},
        {0x1800, built(&ToolContexts::bloom),
         "Tool mask 0x1800: bit 0x800 asks for the bloom tool, which this build does not have"},
        {0x80000, built(&ToolContexts::film_profile),
         "Tool mask 0x80000: bit 0x80000 asks for the film profile tool, which this build does not have"},
    };
    // 0x605 is 0x400 + 0x200 + 0x4 + 0x1, so it passes even without bloom, whose bit is 0x800.
    // 0x1800 contains that bit and is refused. A missing tool matters only when the mask asks for
    // it.
    for (const Case& c : cases)
        EXPECT_EQ(tool_mask_problem(c.mask, c.tools), c.problem) << std::hex << c.mask;
    // Joins the table's bits to show that together they cover bits 0 to 21, 30 and 31 and no
    // others. Adding a tool to the table means changing the full mask here too.
    std::uint32_t known = 0;
    for (const ToolBit& bit : tool_bits())
        known |= bit.bit;
    EXPECT_EQ(known, 0xC03FFFFFu) << "the full mask";
}

TEST(HostName, CameraInputIsOffOnlyForNamesBeginningWithTheWord)
{
    // True means the camera input is off. The match ignores case and looks at the first 14
    // characters only, so "DaVinciResolveLite" counts although it goes on.
    const std::pair<const char*, bool> names[] = {
        {"DaVinciResolve", true},
        {"davinciresolve", true},
        {"DAVINCIRESOLVE Studio 19", true},
        {"DaVinciResolveLite", true},
        {"com.blackmagic.DaVinciResolve", false},  // the word after a prefix
        {"DaVinci Resolve", false},                // a blank inside the word
        {"DaVinciResolv", false},                  // 13 characters
        {"davinci", false},
        {"", false},
        {"Natron", false},
    };
    for (const auto& [name, camera_less] : names)
        EXPECT_EQ(VantelorHalationCuda_x86_64::v7::is_camera_less_host(name), camera_less) << '"' << name << '"';
}

TEST(BundleLocation, TheReportedBundleWhenItHoldsTheKernelModuleElseTheInstalledOne)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time from sharing, and removing, each other's
    // folders.
    const fs::path root = fs::temp_directory_path() / ("bundle_location_" + std::to_string(::getpid()));
    const std::string with = (root / "with.ofx.bundle").string(), without = (root / "without.ofx.bundle").string();
    fs::create_directories(root / "with.ofx.bundle/Contents/Resources");
    fs::create_directories(root / "without.ofx.bundle/Contents/Resources");
    // Only one of the two bundles gets the file. Its content is no real module, so the choice
    // rests on the file being there, not on loading it.
    std::ofstream(root / "with.ofx.bundle/Contents/Resources/default.fatbin") << "module";
    // The reported bundle wins when it holds the module. Otherwise the installed one is taken,
    // even if it lacks the module as well, and then the problem text is filled.
    const struct {
        std::string reported, installed, folder;
        bool problem;
    } cases[] = {
        {with, without, with, false},
        {without, with, with, false},
        {"", with, with, false},
        {with, with, with, false},
        {without, without, without, true},
        {"", without, without, true},
        {root.string(), without, without, true},
    };
    for (const auto& c : cases) {
        const BundleLocation location = locate_bundle(c.reported, c.installed);
        EXPECT_EQ(location.folder, c.folder) << c.reported << " / " << c.installed;
        EXPECT_EQ(!location.problem.empty(), c.problem) << c.reported << " / " << c.installed;
        if (c.problem) {
            EXPECT_NE(location.problem.find(c.installed), std::string::npos) << location.problem;
            // For an empty reported path this holds by itself, since an empty string is found at
            // position 0.
            EXPECT_NE(location.problem.find(c.reported), std::string::npos) << location.problem;
        }
    }
    fs::remove_all(root);
}

TEST(HalationPreset, KeepsThePresenceByteTheInstanceWrote)
{
    for (bool present : {false, true}) {
        states::Halation record;
        record.present = present;
        states::Halation profile;
        // The profile always carries the opposite byte, so a plain copy of the whole record would
        // fail in both rounds.
        profile.present = !present;
        profile.power.value = 77;
        profile.enabled = true;
        apply_profile(record, profile);
        EXPECT_EQ(record.present, present);
        // The other fields do come from the profile: the value and the enabled flag must arrive.
        EXPECT_EQ(record.power.value, 77);
        EXPECT_TRUE(record.enabled);
    }
}

/// Suites that count what a describe asks of the host: any property set or parameter defined.
struct CountingSuites {
    // Static because the suite entries are plain C function pointers: their lambdas can capture
    // nothing and so have no object to count in.
    static inline int calls = 0;

    // Fills just the entries a describe is expected to reach. The rest stay null, so a call
    // through one of them would crash the test instead of going uncounted.
    CountingSuites()
    {
        props.propSetPointer = [](OfxPropertySetHandle, const char*, int, void*) { return counted(); };
        props.propSetString = [](OfxPropertySetHandle, const char*, int, const char*) { return counted(); };
        props.propSetDouble = [](OfxPropertySetHandle, const char*, int, double) { return counted(); };
        props.propSetInt = [](OfxPropertySetHandle, const char*, int, int) { return counted(); };
        effect.getPropertySet = [](OfxImageEffectHandle, OfxPropertySetHandle* out) {
            *out = reinterpret_cast<OfxPropertySetHandle>(&calls);
            return kOfxStatOK;
        };
        effect.getParamSet = [](OfxImageEffectHandle, OfxParamSetHandle* out) {
            *out = reinterpret_cast<OfxParamSetHandle>(&calls);
            return kOfxStatOK;
        };
        params.paramDefine = [](OfxParamSetHandle, const char*, const char*, OfxPropertySetHandle*) {
            return counted();
        };
        // The support library reads its suites from these globals, so two objects of this type
        // must not be alive at once.
        OFX::Private::gPropSuite = &props;
        OFX::Private::gEffectSuite = &effect;
        OFX::Private::gParamSuite = &params;
    }
    // The suites are members of this object, so the globals have to be cleared before they point
    // at dead memory.
    ~CountingSuites()
    {
        OFX::Private::gPropSuite = nullptr;
        OFX::Private::gEffectSuite = nullptr;
        OFX::Private::gParamSuite = nullptr;
    }

    static OfxStatus counted()
    {
        // Answers with success, so a describe that sets several things runs on and all of them are
        // counted.
        ++calls;
        return kOfxStatOK;
    }

    OfxPropertySuiteV1 props{};
    OfxImageEffectSuiteV1 effect{};
    OfxParameterSuiteV1 params{};
};

TEST(EffectContextBase, HandsBackTheStateAndDeclaresNothing)
{
    EffectContext context(0x605, 0x200, nullptr, nullptr);
    // A state unlike the default one in several records and presence bytes: each operation hands back
    // every field as it was given, none reset.
    State state;
    state.enabled = false;
    state.input.present = false;
    state.input.ca_reduction.amount.value = 3;
    state.halation_options.power.value = 12;
    state.halation_options.present = false;
    state.bloom_options.enabled = true;
    state.grain_options.present = false;
    state.film.compression_enabled = false;
    // Compares states as text: the JSON of the whole state, followed by three presence bytes set
    // out separately so that a change in one of them shows.
    const auto document = [](const State& s) {
        return states::detail::json_document("state", s) + std::to_string(s.input.present) +
               std::to_string(s.halation_options.present) + std::to_string(s.grain_options.present);
    };
    // If the altered state read like the default one, an operation that reset everything would
    // pass the checks below.
    ASSERT_NE(document(state), document(State{}));
    const OFX::InstanceChangedArgs changed;
    EXPECT_EQ(document(context.disable_tool(state, changed, "x")), document(state));
    EXPECT_EQ(document(context.changed_param(state, changed, "x")), document(state));
    EXPECT_EQ(document(context.refresh_lists(state, changed, "x")), document(state));
    EXPECT_EQ(document(context.update_state(state, OFX::RenderArguments{})), document(state));
    EXPECT_EQ(context.interaction(), nullptr);

    // Must exist before the descriptor, which fetches its property and parameter sets through
    // these suites.
    CountingSuites suites;
    int handle = 0;
    OFX::ImageEffectDescriptor desc(reinterpret_cast<OfxImageEffectHandle>(&handle));
    // Set to zero only after the descriptor has been built, so that what its constructor asks of
    // the host is not charged to the describe.
    CountingSuites::calls = 0;
    context.describe(nullptr, desc, OFX::eContextFilter);
    EXPECT_EQ(CountingSuites::calls, 0) << "the base declares no parameter and sets no property";
}

TEST(EffectContextBase, OneDefaultStateForEveryThread)
{
    // Each thread writes its own slot, so no lock is needed, and the joins make the values visible
    // to this thread.
    const State* seen[8] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &EffectContext::defaults(); });
    for (auto& thread : threads)
        thread.join();
    for (const State* state : seen)
        EXPECT_EQ(state, &EffectContext::defaults());
    EXPECT_EQ(EffectContext::defaults().halation_options.power.value, 40);
}

}  // namespace
}  // namespace vantelor::ofx
