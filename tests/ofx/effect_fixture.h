#pragma once
// The shipped bundle and the test builds of the effect, loaded into a host, and the settings a test
// build reports from its render.

#include "vantelor/ofxhost/host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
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

/// The build with film compression and expand, the monitor colours, output, export and colour checker.
inline const std::string monitoring = test_effect("Monitoring");

#ifdef VANTELOR_FIXTURE_PROFILES
/// A catalogue folder that does not exist: the profiled tools run on their parameters.
inline const std::string no_catalogues = VANTELOR_FIXTURE_PROFILES "/missing";
#endif

inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

/// Whether the host hides the parameter.
inline bool secret(Instance& e, const std::string& name)
{
    return e.param(name)->props().get_int(kOfxParamPropSecret) != 0;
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
        /// The default records of the profiled tools as catalogue items hold them.
        nlohmann::json catalogue_records;
    };
    Report render(double time = 0)
    {
        instance->clear_messages();
        ofxhost::RenderOptions options;
        options.time = time;
        EXPECT_EQ(instance->render(options), kOfxStatOK);
        // A build reports the same defaults at every render: each text is parsed once.
        const auto parsed_once = [](const std::string& text, std::string& last_text, nlohmann::json& last) {
            if (text != last_text) {
                last = nlohmann::json::parse(text);
                last_text = text;
            }
            return last;
        };
        Report report;
        for (const auto& message : instance->messages()) {
            if (message.id == "state")
                report.state = nlohmann::json::parse(message.text);
            if (message.id == "presence")
                report.presence = nlohmann::json::parse(message.text);
            if (message.id == "defaults")
                report.defaults = parsed_once(message.text, defaults_text_, defaults_);
            if (message.id == "catalogue records")
                report.catalogue_records = parsed_once(message.text, catalogue_text_, catalogue_records_);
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

private:
    std::string defaults_text_, catalogue_text_;
    nlohmann::json defaults_, catalogue_records_;
};

/// "0x800" for 0x800.
inline std::string mask_name(std::uint32_t mask)
{
    char name[16];
    std::snprintf(name, sizeof name, "0x%x", mask);
    return name;
}

/// A copy of the test build of any tool mask, registering with `mask` and the catalogues of `profiles`
/// when a process loads it (each binary a process loads registers once); removed with this object.
struct MaskBuildCopy {
    MaskBuildCopy(std::uint32_t mask, const std::string& profiles)
    {
        static std::atomic<int> serial{0};
        folder = std::filesystem::path(VANTELOR_TEST_EFFECTS) / "copies" /
                 (std::to_string(::getpid()) + "_" + std::to_string(serial++) + "_" + mask_name(mask) + ".ofx.bundle");
        const auto binary = std::filesystem::path("Contents") / "Linux-x86-64" / "ToolMasks.ofx";
        std::filesystem::create_directories((folder / binary).parent_path());
        std::filesystem::copy_file(std::filesystem::path(test_effect("ToolMasks")) / binary, folder / binary);
        ::setenv("VANTELOR_TEST_MASK", mask_name(mask).c_str(), 1);
        ::setenv("VANTELOR_TEST_PROFILES", profiles.c_str(), 1);
    }
    ~MaskBuildCopy()
    {
        // A loaded binary stays mapped after its file goes.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
};

/// An instance of the test build of any tool mask, with the catalogues of `profiles`.
struct MaskInstance : MaskBuildCopy, EffectInstance {
    MaskInstance(std::uint32_t mask, const std::string& profiles)
        : MaskBuildCopy(mask, profiles),
          EffectInstance(folder.string())
    {}
};

/// One line per parameter with everything a host reads of it.
inline std::string describe_param(ofxhost::Param& param)
{
    ofxhost::PropertySet& p = param.props();
    const std::string type = param.type().substr(std::string("OfxParamType").size());
    std::ostringstream line;
    line << param.name() << " " << type << " '" << p.get_string(kOfxPropLabel) << "'";
    if (type == "Group")
        return line.str() + " long='" + p.get_string(kOfxPropLongLabel) + "' hint='" + p.get_string(kOfxParamPropHint) +
               "'" + (p.get_int(kOfxParamPropGroupOpen) ? "" : " closed");
    if (type == "Page")
        return line.str();
    // Short and long labels are shown where they differ from the label.
    if (p.get_string(kOfxPropShortLabel) != p.get_string(kOfxPropLabel) ||
        p.get_string(kOfxPropLongLabel) != p.get_string(kOfxPropLabel))
        line << " short='" << p.get_string(kOfxPropShortLabel) << "' long='" << p.get_string(kOfxPropLongLabel) << "'";
    line << " hint='" << p.get_string(kOfxParamPropHint) << "' parent=" << p.get_string(kOfxParamPropParent);
    if (type == "Double")
        line << " default=" << p.get_double(kOfxParamPropDefault) << " range=" << p.get_double(kOfxParamPropMin) << ".."
             << p.get_double(kOfxParamPropMax) << " display=" << p.get_double(kOfxParamPropDisplayMin) << ".."
             << p.get_double(kOfxParamPropDisplayMax) << " step=" << p.get_double(kOfxParamPropIncrement) << " "
             << p.get_string(kOfxParamPropDoubleType);
    if (type == "Boolean")
        line << " default=" << p.get_int(kOfxParamPropDefault);
    if (type == "String")
        line << " default='" << p.get_string(kOfxParamPropDefault) << "'";
    if (type == "Choice") {
        line << " default=" << p.get_int(kOfxParamPropDefault) << " options=";
        for (const std::string& label : p.get_strings(kOfxParamPropChoiceOption))
            line << label << ";";
    }
    if (type == "StrChoice") {
        line << " default='" << p.get_string(kOfxParamPropDefault) << "' options=";
        const Strings values = p.get_strings(kOfxParamPropChoiceEnum);
        const Strings labels = p.get_strings(kOfxParamPropChoiceOption);
        for (std::size_t i = 0; i < values.size(); ++i)
            line << values[i] << ":" << labels.at(i) << ";";
        line << " script=" << p.get_string(kOfxParamPropScriptName);
    }
    if (type != "PushButton")
        line << (p.get_int(kOfxParamPropPersistant) ? " persistent" : " transient")
             << (p.get_int(kOfxParamPropAnimates) ? " animates" : " static");
    if (type != "PushButton" && !p.get_int(kOfxParamPropEvaluateOnChange))
        line << " no-render";
    line << (p.get_int(kOfxParamPropSecret) ? " secret" : "");
    return line.str();
}

/// The describe_param lines of one tool's group and its parameters, in declaration order, as a build
/// declares them in the filter context.
inline Strings describe_group(const std::string& bundle, const std::string& group)
{
    EffectHost h(bundle);
    Strings lines;
    for (const auto& param : h.plugin().describe_in_context(kOfxImageEffectContextFilter).params())
        if (param->name() == group ||
            (param->type() != kOfxParamTypePage && param->props().get_string(kOfxParamPropParent) == group))
            lines.push_back(describe_param(*param));
    return lines;
}

/// The leaves of a record by path below it (json_pointer form), without those at or below a path of `left_out`.
inline std::map<std::string, nlohmann::json> record_leaves(const nlohmann::json& record, const Strings& left_out)
{
    std::map<std::string, nlohmann::json> result;
    const nlohmann::json flat = record.flatten();
    for (const auto& [path, value] : flat.items()) {
        bool out = false;
        for (const auto& prefix : left_out)
            out = out || path.rfind(prefix, 0) == 0;
        if (!out)
            result[path] = value;
    }
    return result;
}

/// Writes a file whole, through a temporary name, so that tests running at once never see half of it.
inline void write_fixture(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    const auto temporary = path.string() + "." + std::to_string(::getpid());
    std::ofstream(temporary) << text;
    std::filesystem::rename(temporary, path);
}

}  // namespace vantelor::ofx::testing
