// An instance that a host renders on one thread while the user edits it on another: the instance's lock,
// under the thread sanitizer (this executable is in its selection; the instance's other tests are not).
#include "effect_fixture.h"

#include <thread>

namespace vantelor::ofx::testing {
namespace {

double field_value(const nlohmann::json& state, const std::string& path)
{
    return state.at(nlohmann::json::json_pointer(path + "/value")).get<double>();
}

TEST(Instance, RendersWhileTheUserEdits)
{
    // A host renders on its threads while the user edits: state collection and parameter changes of one
    // instance take turns under its lock. (Only sliders are edited: the host library hands out a choice's
    // text unguarded against a change on another thread.)
    EffectInstance e(test_effect("Shipped"));
    std::thread renders([&] {
        for (int i = 0; i < 40; ++i)
            e->render();
    });
    for (int i = 0; i < 40; ++i) {
        e->set_value("halationPower", double(i));
        e->set_value("halationExposureThresholdHigh", 50.0 + i % 2);
    }
    renders.join();
    EXPECT_EQ(field_value(e.render().state, "/halation_options/power"), 39);
}

}  // namespace
}  // namespace vantelor::ofx::testing
