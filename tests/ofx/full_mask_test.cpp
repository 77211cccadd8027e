// The bundle built with every tool renders the demo's night street with every tool switched on, on two
// instances at once. The frame is small so that the thread sanitizer runs it in seconds.
#include "full_mask_fixture.h"

#include <thread>

namespace vantelor::ofx::testing {
namespace {

TEST(FullMask, TheSampleSceneRendersWithEveryToolOn)
{
    SceneRender off, on[2];
    off.switch_all(false);
    off.render();
    const auto untouched = floats(off.instance->output());
    for (SceneRender& r : on)
        r.switch_all(true);

    // Two instances at once, as a host's frame threads render them: they share the gate and patch caches
    // and the device's queues.
    std::thread other([&] { on[1].render(); });
    on[0].render();
    other.join();

    for (const SceneRender& r : on) {
        const auto pixels = floats(r.instance->output());
        ASSERT_EQ(pixels.size(), std::size_t(width * height * 4));
        EXPECT_TRUE(r.finite());
        EXPECT_NE(pixels, untouched) << "every tool on changes the frame";
    }
}

}  // namespace
}  // namespace vantelor::ofx::testing
