#pragma once
// The one effect of the library: its registration, description and instances. The tool mask decides
// which tool contexts exist; the primary-tool word which tool is on by default.

#include "vantelor/ofx/tool_contexts.h"

#include "ofxsImageEffect.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantelor::ofx::VantelorHalationCuda_x86_64::v7 {

/// The host-name rule of the load action: the name lower-cased and cut or padded with NUL characters
/// to 14 characters; true when that contains "davinciresolve" (the host's camera input is off).
bool is_camera_less_host(const std::string& host_name);

class Factory : public OFX::PluginFactoryHelper<Factory> {
public:
    /// `profiles_folder` holds the tool catalogues; empty: those of the bundle the resources are read from
    /// (the shipped build). `installed_bundle` is where the bundle is installed; a host that reports having
    /// loaded the plug-in from another copy of the bundle has that copy's resources read instead.
    Factory(const std::string& identifier, const std::string& label, const std::string& description,
            std::uint32_t feature_mask, std::uint32_t primary_tool_bits, std::string profiles_folder,
            std::string installed_bundle);

    void load() override;
    void unload() override;
    void describe(OFX::ImageEffectDescriptor& desc) override;
    void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;

protected:
    /// The catalogue folder instances read.
    std::string catalogue_folder() const;

    const std::string identifier;
    const std::string label;
    const std::string description;
    const std::uint32_t feature_mask;
    const std::uint32_t primary_tool_bits;
    const std::string profiles_folder;
    const std::string installed_bundle;
    /// Set by describe when no bundle holds the kernel module: shown with every instance.
    std::string bundle_problem;
    std::shared_ptr<platform::UserHolder> user;
    /// The describe-side contexts of the selected tools.
    std::optional<ToolContexts> tools;
};

}  // namespace vantelor::ofx::VantelorHalationCuda_x86_64::v7
