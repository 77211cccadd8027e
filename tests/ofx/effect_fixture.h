#pragma once
// The shipped bundle and the test builds of the effect, loaded into a host, and the settings a test
// build reports from its render.

#include "vantelor/ofxhost/host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace vantelor::ofx::testing {

using ofxhost::ChangeReason;
using ofxhost::HostConfig;
using ofxhost::Instance;
using Strings = std::vector<std::string>;

inline std::string shipped_bundle()
{
    return VANTELOR_BUNDLE;
}
inline std::string test_effect(const std::string& name)
{
    return std::string(VANTELOR_TEST_EFFECTS) + "/" + name + ".ofx.bundle";
}

/// The user's storage folder of the test builds, set before any of them registers (their factory makes
/// the user's container folder there, once per process).
inline std::string user_local()
{
    static const std::string folder = [] {
        const std::string path = VANTELOR_USER_LOCAL;
        ::setenv("VANTELOR_USER_LOCAL", path.c_str(), 1);
        return path;
    }();
    return folder;
}

struct EffectHost {
    explicit EffectHost(const std::string& bundle, HostConfig config = {})
        : host((user_local(), std::move(config))),
          plugins(ofxhost::load_plugins(host, bundle))
    {}
    ofxhost::Plugin& plugin() { return *plugins.at(0); }

    ofxhost::Host host;
    std::vector<std::unique_ptr<ofxhost::Plugin>> plugins;
};

struct EffectInstance : EffectHost {
    explicit EffectInstance(const std::string& bundle, HostConfig config = {})
        : EffectHost(bundle, std::move(config)),
          instance(plugin().create_instance())
    {
        ofxhost::HostImage source({0, 0, 8, 6}, kOfxBitDepthFloat, kOfxImageComponentRGBA);
        instance->set_source(source);
    }
    Instance& operator*() { return *instance; }
    Instance* operator->() { return instance.get(); }

    /// What a test build reports from a render at the time: the tool records (the effect-state
    /// document's "state" member and the records it leaves out), the presence bytes and the records of
    /// the default State.
    struct Report {
        nlohmann::json state;
        nlohmann::json presence;
        nlohmann::json defaults;
    };
    Report render(double time = 0)
    {
        instance->clear_messages();
        ofxhost::RenderOptions options;
        options.time = time;
        EXPECT_EQ(instance->render(options), kOfxStatOK);
        Report report;
        for (const auto& message : instance->messages()) {
            if (message.id == "state")
                report.state = nlohmann::json::parse(message.text);
            if (message.id == "presence")
                report.presence = nlohmann::json::parse(message.text);
            if (message.id == "defaults")
                report.defaults = nlohmann::json::parse(message.text);
        }
        EXPECT_FALSE(report.state.is_null()) << "the test build reports its settings";
        return report;
    }

    /// The tool records as a test build reports them after the last parameter change it saw.
    nlohmann::json changed_state() const
    {
        nlohmann::json state;
        for (const auto& message : instance->messages())
            if (message.id == "changed")
                state = nlohmann::json::parse(message.text);
        EXPECT_FALSE(state.is_null()) << "the test build reports its settings after a change";
        return state;
    }

    std::unique_ptr<Instance> instance;
};

/// Writes a file whole, through a temporary name, so that tests running at once never see half of it.
inline void write_fixture(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    const auto temporary = path.string() + "." + std::to_string(::getpid());
    std::ofstream(temporary) << text;
    std::filesystem::rename(temporary, path);
}

}  // namespace vantelor::ofx::testing
