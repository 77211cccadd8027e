// Values a host sends without clamping them to the declared range (the standard allows it): the effect
// reads every slider within its range, and NaN or infinity as the slider's default.
#include "effect_fixture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantelor::ofx::testing {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

/// The value the effect must read for a value sent by the host.
double expected(const ofxhost::Param& param, double sent)
{
    const auto& props = param.props();
    if (!std::isfinite(sent))
        return props.get_double(kOfxParamPropDefault);
    return std::clamp(sent, props.get_double(kOfxParamPropMin), props.get_double(kOfxParamPropMax));
}

TEST(ParamRange, EverySliderIsReadWithinItsRange)
{
    // The shipped tools, the source stream's sliders, and the preset mode (which reads Amplify alone) beside
    // the custom mode (which reads every slider).
    struct Build {
        const char* name;
        const char* profile;
    };
    for (const Build build : {Build{"Shipped", "custom"}, Build{"Shipped", "classic"}, Build{"StreamBreath", ""}}) {
        Strings sliders;
        EffectInstance listed(test_effect(build.name));
        for (const auto& param : listed->params())
            if (param->type() == kOfxParamTypeDouble)
                sliders.push_back(param->name());
        ASSERT_FALSE(sliders.empty());
        for (const std::string& name : sliders) {
            EffectInstance e(test_effect(build.name));
            if (*build.profile)
                e->set_value("halationProfileSelector", build.profile);
            for (const double sent : {-1e30, -1.0, nan, inf, -inf, 1e30}) {
                SCOPED_TRACE(std::string(build.name) + " " + build.profile + " " + name + " = " + std::to_string(sent));
                ASSERT_EQ(e->set_value(name, sent), kOfxStatOK);
                const auto read = e.render().state;
                ASSERT_EQ(e->set_value(name, expected(*e->param(name), sent)), kOfxStatOK);
                EXPECT_EQ(read, e.render().state);
            }
        }
    }
}

}  // namespace
}  // namespace vantelor::ofx::testing
