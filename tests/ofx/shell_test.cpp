// Pieces of the plug-in shell that need no host: the load action's host-name rule, the preset record
// rule, the base tool context and the choice of the bundle whose resources are read.
#include "vantelor/ofx/bundle_location.h"
#include "vantelor/ofx/contexts/halation_context.h"
#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/halation/factory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

// This test links the support layer, which asks every binary for its effects: it has none.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray&) {}

namespace vantelor::ofx {
namespace {

TEST(HostName, CameraInputIsOffOnlyForNamesBeginningWithTheWord)
{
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
    const fs::path root = fs::temp_directory_path() / ("bundle_location_" + std::to_string(::getpid()));
    const std::string with = (root / "with.ofx.bundle").string(), without = (root / "without.ofx.bundle").string();
    fs::create_directories(root / "with.ofx.bundle/Contents/Resources");
    fs::create_directories(root / "without.ofx.bundle/Contents/Resources");
    std::ofstream(root / "with.ofx.bundle/Contents/Resources/default.fatbin") << "module";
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
        profile.present = !present;
        profile.power.value = 77;
        profile.enabled = true;
        apply_profile(record, profile);
        EXPECT_EQ(record.present, present);
        EXPECT_EQ(record.power.value, 77);
        EXPECT_TRUE(record.enabled);
    }
}

TEST(EffectContextBase, HandsBackTheStateAndDeclaresNothing)
{
    EffectContext context(0x605, 0x200, nullptr, nullptr);
    State state;
    state.halation_options.power.value = 12;
    state.input.present = false;
    const OFX::InstanceChangedArgs changed;
    const auto same = [&](const State& s) { return s.halation_options.power.value == 12 && !s.input.present; };
    EXPECT_TRUE(same(context.disable_tool(state, changed, "x")));
    EXPECT_TRUE(same(context.changed_param(state, changed, "x")));
    EXPECT_TRUE(same(context.refresh_lists(state, changed, "x")));
    EXPECT_TRUE(same(context.update_state(state, OFX::RenderArguments{})));
    EXPECT_EQ(context.interaction(), nullptr);
}

TEST(EffectContextBase, OneDefaultStateForEveryThread)
{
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
