// Damaged bundles in a host of host memory only. A kernel module that changes on disk while the plug-in
// loads it: the layer maps the bytes it checked, so the frame renders whole. A CPU layer library cut
// short, where the host holds no layer of that name: refused, and the user told once.
#include "file_swapper.h"
#include "render_fixture.h"

#include <cudacpu/module_hooks.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vantelor::ofx::testing {
namespace {

namespace fs = std::filesystem;

std::string cut_module;  // the module file the hook cut, or empty

/// Renders a night scene of 96 x 64 pixels through the effect of `bundle`: no message, and light spread
/// beside the lamp, which only the effect's kernels put there.
void expect_halation(const fs::path& bundle)
{
    SceneInstance effect(bundle.string(), 96, 64, HostConfig::support_library());
    for (const auto& m : effect.render())
        ADD_FAILURE() << m.type << ": " << m.text;
    const auto source = floats(night_scene(96, 64)), out = effect.output();
    const std::size_t beside_lamp = (std::size_t(32) * 96 + 35) * 4;
    EXPECT_GT(out[beside_lamp], 2 * source[beside_lamp]) << "no halation from " << bundle;
}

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
    expect_halation(bundle);  // on the module as it was checked
    cudacpu::set_module_checked_hook(nullptr);
    EXPECT_EQ(cut_module, module.string());
    EXPECT_EQ(fs::file_size(module), size / 4) << "the file was cut while it was loaded";
    fs::remove_all(root);
}

TEST(DamagedBundle, ADamagedModuleFailsEveryFrameAndIsToldOnce)
{
    struct Damage {
        const char* what;
        void (*apply)(const fs::path& module);
    };
    const Damage damages[] = {
        {"cut to half", [](const fs::path& m) { fs::resize_file(m, fs::file_size(m) / 2); }},
        {"seal cut", [](const fs::path& m) { fs::resize_file(m, fs::file_size(m) - 4); }},
        {"one byte changed",
         [](const fs::path& m) {
             std::fstream file(m, std::ios::in | std::ios::out | std::ios::binary);
             file.seekg(std::streamoff(fs::file_size(m) / 3));
             const char byte = char(file.get() ^ 0x5a);
             file.seekp(std::streamoff(fs::file_size(m) / 3));
             file.put(byte);
         }},
        {"swapped for another library",
         [](const fs::path& m) {
             fs::copy_file(m.parent_path().parent_path() / "Linux-x86-64" / "libvantelor_cudacpu.so", m,
                           fs::copy_options::overwrite_existing);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        const fs::path root = fs::temp_directory_path() / ("damaged_module_" + std::to_string(::getpid()) + "_" +
                                                           std::to_string(&damage - damages));
        const fs::path bundle = root / fs::path(shipped_bundle()).filename();
        fs::create_directories(root);
        fs::copy(shipped_bundle(), bundle, fs::copy_options::recursive);
        damage.apply(bundle / "Contents" / "Resources" / "default.fatbin");

        // The output is the host's buffer as it was, and every frame says so by its status.
        SceneInstance effect(bundle.string(), 16, 8, HostConfig::support_library());
        RenderOptions options;
        options.output_fill = sentinel_byte;
        std::size_t messages = 0;
        for (int frame = 0; frame < 3; ++frame) {
            for (const auto& m : effect.render(options, kOfxStatFailed)) {
                EXPECT_EQ(m.type, kOfxMessageError);
                ++messages;
            }
            EXPECT_TRUE(holds_sentinel_outside(effect.instance->output(), {0, 0, 0, 0})) << "frame " << frame;
        }
        EXPECT_EQ(messages, 1u) << "told once";
        fs::remove_all(root);
    }
}

/// A copy of the effect bound to a layer library the host does not hold, in a bundle of its own, beside
/// the first `length` bytes of the bundle's sealed layer library under that name.
fs::path own_layer_bundle(const fs::path& root, std::uintmax_t length)
{
    const fs::path bundle = root / "OwnLayer.ofx.bundle", binaries = bundle / "Contents" / "Linux-x86-64";
    fs::create_directories(binaries);
    fs::copy(fs::path(shipped_bundle()) / "Contents" / "Resources", bundle / "Contents" / "Resources",
             fs::copy_options::recursive);
    fs::copy_file(fs::path(test_effect("OwnLayer")) / "Contents" / "Linux-x86-64" / "OwnLayer.ofx",
                  binaries / "OwnLayer.ofx");
    const fs::path layer = binaries / VANTELOR_OWN_LAYER_NAME;
    fs::copy_file(fs::path(shipped_bundle()) / "Contents" / "Linux-x86-64" / "libvantelor_cudacpu.so", layer);
    fs::resize_file(layer, length);
    return bundle;
}

TEST(DamagedBundle, ALayerLibraryCutShortIsRefusedAndTheUserToldOnce)
{
    const fs::path layer = fs::path(shipped_bundle()) / "Contents" / "Linux-x86-64" / "libvantelor_cudacpu.so";
    const auto size = fs::file_size(layer);
    for (const std::uintmax_t length : {std::uintmax_t{100}, size / 4, size / 2, size - 1}) {
        const fs::path root =
            fs::temp_directory_path() / ("cut_layer_" + std::to_string(::getpid()) + "_" + std::to_string(length));
        const fs::path bundle = own_layer_bundle(root, length);
        SceneInstance effect(bundle.string(), 16, 8, HostConfig::support_library());
        const auto first = effect.render();
        ASSERT_EQ(first.size(), 1u) << length;
        EXPECT_EQ(first[0].type, kOfxMessageError);
        EXPECT_NE(first[0].text.find((bundle / "Contents" / "Linux-x86-64" / VANTELOR_OWN_LAYER_NAME).string()),
                  std::string::npos)
            << first[0].text;
        EXPECT_NE(first[0].text.find("cut short"), std::string::npos) << first[0].text;
        EXPECT_EQ(effect.output(), floats(night_scene(16, 8))) << "the source passes through";
        EXPECT_TRUE(effect.render().empty()) << "told once";
        fs::remove_all(root);
    }
}

TEST(DamagedBundle, ABinarySwappedWhileTheHostOpensItNeverReachesTheHost)
{
    // The plug-in's binary replaced, again and again, by a copy cut to 64 KiB: every opening takes the whole
    // binary or refuses the cut one with its reason.
    const fs::path root = fs::temp_directory_path() / ("swapped_binary_" + std::to_string(::getpid()));
    fs::create_directories(root);
    const fs::path shipped =
        fs::path(shipped_bundle()) / "Contents" / "Linux-x86-64" / "VantelorHalationCuda_x86_64_v7.ofx";
    const fs::path path = root / "Swapped.ofx", whole = root / "whole", cut = root / "cut";
    fs::copy_file(shipped, whole);
    fs::copy_file(shipped, cut);
    fs::resize_file(cut, 64 * 1024);
    fs::copy_file(whole, path);
    {
        const FileSwapper swapper(path, whole, cut);
        for (int i = 0, rounds = FileSwapper::rounds(20); i < rounds; ++i) {
            try {
                EXPECT_EQ(ofxhost::Bundle::open(path)->plugin_count(), 1);
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("past the image"), std::string::npos) << e.what();
            }
        }
    }
    fs::remove_all(root);
}

TEST(DamagedBundle, AWholeLayerLibraryIsOpenedFromTheBundleByItsFullPath)
{
    // This build of the effect has no run path to its own folder, as when a library that wraps the loader
    // calls it for the plug-in: a bare name finds no layer there, the plug-in's own location does.
    const fs::path layer = fs::path(shipped_bundle()) / "Contents" / "Linux-x86-64" / "libvantelor_cudacpu.so";
    const fs::path root = fs::temp_directory_path() / ("whole_layer_" + std::to_string(::getpid()));
    expect_halation(own_layer_bundle(root, fs::file_size(layer)));
    fs::remove_all(root);
}

}  // namespace
}  // namespace vantelor::ofx::testing
