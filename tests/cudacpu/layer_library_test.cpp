// The CPU layer library that a plug-in opens from its bundle: a damaged copy is refused with a message
// that names it, never mapped.

#include "file_swapper.h"
#include "temp_folder.h"

#include <cudacpu/layer_library.h>
#include <vantelor/platform/elf_image.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace vantelor::platform;

std::vector<unsigned char> sealed_layer_bytes()
{
    std::ifstream file(VANTELOR_CUDACPU_FILE, std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::uint64_t hash = image_hash(memory_image(bytes.data(), bytes.size()), bytes.size());
    bytes.insert(bytes.end(), std::begin(image_seal_magic), std::end(image_seal_magic));
    const auto* hash_bytes = reinterpret_cast<const unsigned char*>(&hash);
    bytes.insert(bytes.end(), hash_bytes, hash_bytes + sizeof hash);
    return bytes;
}

TEST(LayerLibrary, ADamagedCopyInTheBundleIsRefusedByName)
{
    const std::vector<unsigned char> sealed = sealed_layer_bytes();
    const std::size_t elf_size = sealed.size() - image_seal_size;
    std::vector<unsigned char> damaged = sealed;
    damaged[elf_size / 2] ^= 0x40;
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* problem;
    };
    const Case cases[] = {
        {"cut in its headers", {sealed.begin(), sealed.begin() + 100}, "no seal"},
        {"cut in its segments", {sealed.begin(), sealed.begin() + elf_size / 2}, "no seal"},
        {"cut before its seal", {sealed.begin(), sealed.begin() + elf_size}, "no seal"},
        {"damaged", damaged, "do not match the seal"},
        {"missing", {}, "cannot be opened"},
    };
    // A name the process holds no library under, so that the file is what is opened.
    const std::string name = "libvantelor_layer_copy.so";
    for (const Case& c : cases) {
        const TempFolder folder;
        if (std::strcmp(c.what, "missing") != 0)
            std::ofstream(folder.path() + "/" + name, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        std::string problem;
        EXPECT_EQ(cudacpu::open_layer_library(folder.path(), name, problem), nullptr) << c.what;
        EXPECT_NE(problem.find(folder.path() + "/" + name), std::string::npos) << c.what << ": " << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
    // The whole sealed copy passes the check the loader's call waits on.
    EXPECT_EQ(elf_image_problem(memory_image(sealed.data(), sealed.size()), sealed.size(), true), "");
}

TEST(LayerLibrary, ALibraryOfItsNameThatIsNoLayerIsNotTaken)
{
    // The process holds another library under the layer's name: the bundle's checked copy is loaded instead.
    void* const foreign = dlopen(VANTELOR_FOREIGN_LAYER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(foreign, nullptr) << dlerror();
    const std::string name = std::filesystem::path(VANTELOR_FOREIGN_LAYER).filename();
    const TempFolder folder;
    const std::vector<unsigned char> sealed = sealed_layer_bytes();
    std::ofstream(folder.path() + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), std::streamsize(sealed.size()));
    std::string problem;
    void* const layer = cudacpu::open_layer_library(folder.path(), name, problem);
    ASSERT_NE(layer, nullptr) << problem;
    EXPECT_NE(layer, foreign);
    EXPECT_NE(dlsym(layer, "cuModuleLoad"), nullptr);
    dlclose(foreign);
}

TEST(LayerLibrary, ACopySwappedWhileItIsLoadedNeverReachesTheProcess)
{
    // The bundle's layer replaced, again and again, by a copy cut within its code: every load takes the
    // whole layer or refuses the cut one.
    const std::vector<unsigned char> sealed = sealed_layer_bytes();
    const std::string name = "libvantelor_layer_swapped.so";
    const TempFolder folder;
    const std::string path = folder.path() + "/" + name, whole = path + ".whole", cut = path + ".cut";
    std::ofstream(whole, std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()), std::streamsize(sealed.size()));
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(sealed.data()), 64 * 1024);
    std::filesystem::copy_file(whole, path);
    const FileSwapper swapper(path, whole, cut);
    for (int i = 0, rounds = FileSwapper::rounds(200); i < rounds; ++i) {
        std::string problem;
        if (void* const layer = cudacpu::open_layer_library(folder.path(), name, problem)) {
            EXPECT_NE(dlsym(layer, "cuModuleLoad"), nullptr);
            dlclose(layer);
        } else {
            EXPECT_NE(problem.find("no seal"), std::string::npos) << problem;
        }
    }
}

TEST(LayerLibrary, TheCopyTheProcessHoldsIsShared)
{
    // A host built on the layer has loaded it: the plug-in takes that one, not a file of its bundle.
    const std::string name = std::filesystem::path(VANTELOR_CUDACPU_FILE).filename();
    const TempFolder folder;  // holds no copy at all
    std::string problem;
    void* const held = cudacpu::open_layer_library(folder.path(), name, problem);
    ASSERT_NE(held, nullptr) << problem;
    EXPECT_EQ(held, dlopen(VANTELOR_CUDACPU_FILE, RTLD_NOW | RTLD_NOLOAD));
}

}  // namespace
