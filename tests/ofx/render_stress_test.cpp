// Four instances rendered by eight host threads while another thread changes their parameters: every frame
// must equal a single-threaded render of one of the settings it could have seen, and the frames must leave
// nothing behind on the device. Frames are 192 x 108 (not 1920 x 1080) to keep the run to seconds on the
// CPU layer, also under the thread sanitizer.
#include "render_fixture.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace vantelor::ofx::testing {
namespace {

constexpr int width = 192, height = 108;
constexpr int instances = 4, render_threads = 8, frames = 200;

/// The "Amplify" values the parameter thread switches between; instance i uses value + i.
constexpr double amplify_a = 30, amplify_b = 70;

std::vector<float> single_threaded(double amplify)
{
    SceneInstance effect(shipped_bundle(), width, height);
    effect.instance->set_value("halationPower", amplify);
    EXPECT_TRUE(effect.render().empty());
    return effect.output();
}

TEST(RenderStress, ManyThreadsRenderLikeOne)
{
    std::vector<std::vector<float>> expected_a, expected_b;
    for (int i = 0; i < instances; ++i) {
        expected_a.push_back(single_threaded(amplify_a + i));
        expected_b.push_back(single_threaded(amplify_b + i));
    }
    std::vector<std::unique_ptr<SceneInstance>> effects;
    std::vector<std::mutex> locks(instances);  // a host renders one instance on one thread at a time
    for (int i = 0; i < instances; ++i) {
        effects.push_back(std::make_unique<SceneInstance>(shipped_bundle(), width, height));
        effects.back()->instance->set_value("halationPower", amplify_a + i);
    }
    const auto before = cudacpu::counters();

    std::atomic<int> next_frame{0}, mismatches{0}, failures{0};
    std::atomic<bool> rendering{true};
    std::thread changer([&] {
        for (int n = 0; rendering; ++n) {
            for (int i = 0; i < instances; ++i)
                effects[i]->instance->set_value("halationPower", (n % 2 ? amplify_a : amplify_b) + i);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a user's edits, not a busy loop
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < render_threads; ++t)
        threads.emplace_back([&] {
            for (int frame; (frame = next_frame++) < frames;) {
                const int i = frame % instances;
                const std::lock_guard lock(locks[i]);
                Instance& instance = *effects[i]->instance;
                instance.clear_messages();
                if (instance.render() != kOfxStatOK || !instance.messages().empty())
                    ++failures;
                const auto out = floats(instance.output());
                if (out != expected_a[i] && out != expected_b[i])
                    ++mismatches;
            }
        });
    for (auto& thread : threads)
        thread.join();
    rendering = false;
    changer.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mismatches, 0);
    const auto after = cudacpu::counters();
    EXPECT_EQ(after.live_allocations, before.live_allocations);
    // Each queue of the device cache keeps the chain's two colour-space tables for good; one texture left
    // behind per frame would pass that bound many times over.
    const auto kept = std::uint64_t(2 * render_threads);
    EXPECT_LE(after.live_arrays, before.live_arrays + kept);
    EXPECT_LE(after.live_texture_objects, before.live_texture_objects + kept);
    EXPECT_LE(after.live_surface_objects, before.live_surface_objects + kept);
    // The device cache's first context holds 16 queues, enough for eight frames at once as long as every
    // frame returns its queue.
    EXPECT_EQ(after.live_contexts, before.live_contexts + 1);
}

}  // namespace
}  // namespace vantelor::ofx::testing
