// Values a host sends without clamping them to the declared range (the standard allows it): the effect
// reads every slider within its range, and NaN or infinity as the slider's default. The ranges are those of
// the declaration tables, not the declarations under test, so a changed range shows here too.
#include "effect_fixture.h"
#include "tool_declarations.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantelor::ofx::testing {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

/// The value the effect must read for a value sent by the host: the slider's default as the instance holds
/// it (a profile may have set it) for NaN or infinity, else the value within the range of its row.
double expected(const ofxhost::Param& param, const declarations::Numbers& range, double sent)
{
    if (!std::isfinite(sent))
        return param.props().get_double(kOfxParamPropDefault);
    return std::clamp(sent, range.min, range.max);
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
            const declarations::Declared* row = declarations::find_declared(name);
            ASSERT_TRUE(row && row->numbers) << name << " has no row in the declaration tables";
            EffectInstance e(test_effect(build.name));
            if (*build.profile)
                e->set_value("halationProfileSelector", build.profile);
            for (const double sent : {-1e30, -1.0, nan, inf, -inf, 1e30}) {
                SCOPED_TRACE(std::string(build.name) + " " + build.profile + " " + name + " = " + std::to_string(sent));
                ASSERT_EQ(e->set_value(name, sent), kOfxStatOK);
                const auto read = e.render().state;
                ASSERT_EQ(e->set_value(name, expected(*e->param(name), *row->numbers, sent)), kOfxStatOK);
                EXPECT_EQ(read, e.render().state);
            }
            // Where the mode reads the slider, each end of the range is read as itself: under a narrower
            // declared range the end and a value just inside it would read alike.
            const declarations::Numbers& range = *row->numbers;
            const double inside = (range.max - range.min) / 64;
            const auto read_at = [&](double sent) {
                EXPECT_EQ(e->set_value(name, sent), kOfxStatOK);
                return e.render().state;
            };
            SCOPED_TRACE(std::string(build.name) + " " + build.profile + " " + name);
            if (read_at(range.min) != read_at(range.max)) {
                EXPECT_NE(read_at(range.min), read_at(range.min + inside)) << "the lower end is not read";
                EXPECT_NE(read_at(range.max), read_at(range.max - inside)) << "the upper end is not read";
            }
        }
    }
}

}  // namespace
}  // namespace vantelor::ofx::testing
