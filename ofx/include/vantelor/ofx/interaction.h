#pragma once
// One instance of the effect in the host: the tool contexts of the build's tool mask bound to the
// instance's parameters, the settings assembled from them before every render, and the routing of every
// parameter change to the contexts and the common buttons.

#include "vantelor/ofx/effect_context.h"
#include "vantelor/ofx/sibling_commands.h"
#include "vantelor/ofx/tool_contexts.h"

#include <vantelor/processing/random_time_curves.h>
#include <vantelor/states/state.h>

#include "ofxsImageEffect.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vantelor::ofx {

/// The label every host shows for the effect: "Vantelor Halation 7.3.11".
const std::string& effect_title();

class Interaction : public OFX::ImageEffect {
public:
    Interaction(OfxImageEffectHandle handle, std::shared_ptr<platform::UserHolder> user, std::uint32_t feature_mask,
                std::uint32_t primary_tool_bits, const std::string& profiles_folder);
    ~Interaction() override;

    /// Assembles the settings for a render at the arguments' time: every context writes its parameters,
    /// the result becomes the live settings, and the random time curves advance one step into them.
    void collect_state(const OFX::RenderArguments& args);
    /// A copy of the settings renders use.
    State live() const;
    /// True when "precisionComputation" exists and reads "half".
    bool is_half_precision() const;

    void changedParam(const OFX::InstanceChangedArgs& args, const std::string& name) override;

    /// Runs the LUT generator on the live settings and waits for it; failures go to the host as errors.
    void open_lut_generator();
    /// Runs the profile fetcher and waits for it, then empties the profile caches.
    void open_profile_fetcher();

    /// Sends the host an error message with `text` as id and text, unless this instance sent that text
    /// before: a failure that recurs every frame is told once.
    void report_once(const std::string& text);

    /// Serialises state collection, parameter changes and the overlay's handlers of this instance;
    /// recursive because a parameter the instance sets is reported back to it.
    std::recursive_mutex& mutex() const { return instance_mutex; }

protected:
    OFX::Clip* output_clip = nullptr;
    OFX::Clip* source_clip = nullptr;
    const std::string title;
    const std::uint32_t feature_mask;
    const std::uint32_t primary_tool_bits;

private:
    SiblingCommandContext sibling_command_context();

    mutable std::recursive_mutex instance_mutex;
    State live_state;
    State parameter_state;
    RandomTimeCurves time_curves;
    std::shared_ptr<platform::UserHolder> user;
    ToolContexts tools;
    /// The tools in routing order; null where the mask selects none.
    const ToolContexts::Order contexts;
    OFX::StrChoiceParam* precision_param = nullptr;
    std::mutex reported_mutex;
    std::set<std::string> reported;
};

}  // namespace vantelor::ofx
