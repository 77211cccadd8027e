// A bundle whose kernel module changes on disk while the plug-in loads it, in a host of host memory
// only: the layer maps the bytes it checked, so the frame renders whole and the host lives on.
#include "render_fixture.h"

#include <cudacpu/module_hooks.h>

#include <unistd.h>

#include <filesystem>

namespace vantelor::ofx::testing {
namespace {

namespace fs = std::filesystem;

std::string cut_module;  // the module file the hook cut, or empty

TEST(DamagedBundle, AModuleCutBetweenItsCheckAndItsMappingRendersTheBytesChecked)
{
    const fs::path root = fs::temp_directory_path() / ("damaged_bundle_" + std::to_string(::getpid()));
    const fs::path bundle = root / fs::path(shipped_bundle()).filename();
    fs::create_directories(root);
    fs::copy(shipped_bundle(), bundle, fs::copy_options::recursive);
    const fs::path module = bundle / "Contents" / "Resources" / "default.fatbin";
    const auto size = fs::file_size(module);

    cut_module.clear();
    cudacpu::set_module_checked_hook([](const char* file) {
        fs::resize_file(file, fs::file_size(file) / 4);  // inside its code
        cut_module = file;
    });
    {
        SceneInstance effect(bundle.string(), 96, 64, HostConfig::support_library());
        for (const auto& m : effect.render())
            ADD_FAILURE() << m.type << ": " << m.text;
        const auto source = floats(night_scene(96, 64)), out = effect.output();
        const std::size_t beside_lamp = (std::size_t(32) * 96 + 35) * 4;
        EXPECT_GT(out[beside_lamp], 2 * source[beside_lamp]) << "halation ran on the module as it was checked";
    }
    cudacpu::set_module_checked_hook(nullptr);
    EXPECT_EQ(cut_module, module.string());
    EXPECT_EQ(fs::file_size(module), size / 4) << "the file was cut while it was loaded";
    fs::remove_all(root);
}

}  // namespace
}  // namespace vantelor::ofx::testing
