// A host process that has loaded another library defining the CUDA names before the plug-in (a real CUDA
// runtime, say) must not take the plug-in's calls. Run with a stand-in preloaded (LD_PRELOAD), which
// defines every CUDA name and counts the calls it gets: the effect renders through its own layer and the
// stand-in gets none of its calls.
#include "render_fixture.h"

#include <dlfcn.h>

namespace vantelor::ofx::testing {
namespace {

using Count = int (*)();

TEST(BoundLayer, APreloadedCudaLibraryTakesNoCallOfThePlugin)
{
    const auto calls = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "cuda_stand_in_calls"));
    ASSERT_NE(calls, nullptr) << "run with the stand-in preloaded (LD_PRELOAD)";
    // A call made by name through the process's symbol scope reaches the stand-in: it does stand in.
    const auto by_name = reinterpret_cast<Count>(dlsym(RTLD_DEFAULT, "cudaGetLastError"));
    ASSERT_NE(by_name, nullptr);
    by_name();
    ASSERT_EQ(calls(), 1);

    // A host of host memory only makes no CUDA call of its own: every call would be the plug-in's.
    SceneInstance effect(shipped_bundle(), 96, 64, HostConfig::support_library());
    for (const auto& m : effect.render())
        ADD_FAILURE() << m.type << ": " << m.text;
    EXPECT_EQ(calls(), 1) << "the stand-in took calls of the plug-in";
    const auto source = floats(night_scene(96, 64)), out = effect.output();
    const std::size_t beside_lamp = (std::size_t(32) * 96 + 35) * 4;
    EXPECT_GT(out[beside_lamp], 2 * source[beside_lamp]) << "halation ran on the plug-in's own layer";
}

}  // namespace
}  // namespace vantelor::ofx::testing
