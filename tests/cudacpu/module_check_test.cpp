// Kernel module files that are cut short or damaged: refused before the loader maps them, never a fault.

#include "fixture.h"

#include "temp_folder.h"

#include <cudacpu/module_hooks.h>
#include <vantelor/platform/elf_image.h>

#include <elf.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

using namespace vantelor::platform;

std::vector<unsigned char> probe_module_bytes()
{
    std::ifstream file(VANTELOR_PROBE_MODULE, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// What the check says of the first `size` bytes of `bytes`, held in memory.
std::string problem_of(const std::vector<unsigned char>& bytes, std::size_t size, bool sealed)
{
    return elf_image_problem(memory_image(bytes.data(), size), size, sealed);
}

/// Where the parts of an ELF image end: its loadable segments and its section header table.
struct Layout {
    std::size_t first_segment_end = 0, last_segment_end = 0, sections_end = 0;
};

Layout layout_of(const std::vector<unsigned char>& bytes)
{
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    Layout layout;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type != PT_LOAD)
            continue;
        const std::size_t end = segment.p_offset + segment.p_filesz;
        if (!layout.first_segment_end)
            layout.first_segment_end = end;
        layout.last_segment_end = std::max(layout.last_segment_end, end);
    }
    layout.sections_end = header.e_shoff + std::size_t{header.e_shnum} * header.e_shentsize;
    return layout;
}

class ModuleFiles : public CudaTest {
protected:
    void TearDown() override
    {
        cudacpu::set_module_checked_hook(nullptr);
        CudaTest::TearDown();
    }

    CUresult load(const unsigned char* bytes, std::size_t size)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes), size);
        CUmodule m = nullptr;
        return cuModuleLoad(&m, path.c_str());
    }

    // A file of its own per case, in a folder of the process's own: runs at once must not share files.
    const TempFolder folder;
    const std::string path =
        folder.path() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".fatbin";
};

/// `bytes` with its seal made anew over what precedes it, as the build would seal them.
std::vector<unsigned char> resealed(std::vector<unsigned char> bytes)
{
    const std::size_t elf_size = bytes.size() - image_seal_size;
    const std::uint64_t hash = image_hash(memory_image(bytes.data(), elf_size), elf_size);
    std::memcpy(bytes.data() + elf_size + sizeof image_seal_magic, &hash, sizeof hash);
    return bytes;
}

TEST_F(ModuleFiles, ASectionOutsideASealedImageIsRefused)
{
    const std::vector<unsigned char> bytes = probe_module_bytes();
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::size_t elf_size = bytes.size() - image_seal_size;
    struct Case {
        const char* what;
        std::uint64_t offset, size;
    };
    const Case cases[] = {{"starts past the end", elf_size + 4096, 16},
                          {"runs past the end", elf_size - 8, 4096},
                          {"wraps around", 16, ~std::uint64_t{0} - 8}};
    for (const Case& c : cases) {
        std::vector<unsigned char> damaged = bytes;
        Elf64_Shdr section;
        const std::size_t at = header.e_shoff + 1 * sizeof section;  // the first section after the null one
        std::memcpy(&section, damaged.data() + at, sizeof section);
        section.sh_type = SHT_PROGBITS;
        section.sh_offset = c.offset;
        section.sh_size = c.size;
        std::memcpy(damaged.data() + at, &section, sizeof section);
        damaged = resealed(std::move(damaged));
        EXPECT_NE(problem_of(damaged, damaged.size(), true).find("section 1 ends past the image"), std::string::npos)
            << c.what;
        EXPECT_EQ(load(damaged.data(), damaged.size()), CUDA_ERROR_INVALID_IMAGE) << c.what;
    }
    EXPECT_EQ(cudacpu::counters().module_loads, 0u);
}

TEST_F(ModuleFiles, TheBytesMappedAreTheBytesChecked)
{
    // The file changes between the check and the mapping: cut short, emptied, or replaced by text. The
    // loader maps the bytes it checked, so the module loads whole, whatever the file has become.
    static std::vector<unsigned char> replacement;
    const std::vector<unsigned char> bytes = probe_module_bytes();
    const std::vector<unsigned char> replacements[] = {
        {bytes.begin(), bytes.begin() + bytes.size() / 2}, {}, {'n', 'o', 't', ' ', 'E', 'L', 'F'}};
    cudacpu::set_module_checked_hook([](const char* file) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(replacement.data()), std::streamsize(replacement.size()));
    });
    for (const auto& r : replacements) {
        replacement = r;
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        CUmodule m = nullptr;
        CUfunction f = nullptr;
        ASSERT_EQ(cuModuleLoad(&m, path.c_str()), CUDA_SUCCESS) << r.size();
        EXPECT_EQ(cuModuleGetFunction(&f, m, "kernel_probe_fill"), CUDA_SUCCESS) << r.size();
        EXPECT_EQ(cuModuleUnload(m), CUDA_SUCCESS);
    }
}

// The in-memory copies the loader maps, by inode: one per distinct image content the process has loaded.
std::set<ino_t> module_copies()
{
    std::set<ino_t> copies;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error).string();
        struct stat info {};
        if (!error && target.find("vantelor-checked") != std::string::npos && ::stat(entry.path().c_str(), &info) == 0)
            copies.insert(info.st_ino);
    }
    return copies;
}

TEST_F(ModuleFiles, ACopyIsSharedOnlyByTheSameBytes)
{
    // Two files of the same bytes share one copy; an image of the same size whose bytes differ (a byte
    // outside every loaded segment, sealed anew) gets its own, or it would run another image's code.
    const std::vector<unsigned char> bytes = probe_module_bytes();
    const Layout layout = layout_of(bytes);
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    ASSERT_LT(layout.last_segment_end, header.e_shoff);
    static unsigned serial = 0;  // a variant no earlier case of this process loaded
    std::vector<unsigned char> variant = bytes;
    variant[layout.last_segment_end] ^= static_cast<unsigned char>(0x80 | ++serial);
    variant = resealed(std::move(variant));

    const auto load_at = [&](const std::vector<unsigned char>& image, const std::string& file) {
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
        CUmodule m = nullptr;
        EXPECT_EQ(cuModuleLoad(&m, file.c_str()), CUDA_SUCCESS) << file;
        return module_copies();
    };
    const std::set<ino_t> first = load_at(bytes, path + ".a");
    EXPECT_EQ(load_at(bytes, path + ".b"), first) << "the same bytes were copied again";
    const std::set<ino_t> after_variant = load_at(variant, path + ".c");
    EXPECT_EQ(after_variant.size(), first.size() + 1) << "the variant was given another image's copy";
}

TEST_F(ModuleFiles, AModuleCutShortAnywhereIsRefused)
{
    const std::vector<unsigned char> bytes = probe_module_bytes();
    const Layout layout = layout_of(bytes);
    ASSERT_LT(layout.last_segment_end, layout.sections_end);
    ASSERT_LE(layout.sections_end + image_seal_size, bytes.size());
    const std::size_t lengths[] = {1,
                                   63,  // within the ELF header
                                   1000,
                                   layout.first_segment_end - 1,
                                   (layout.first_segment_end + layout.last_segment_end) / 2,
                                   layout.last_segment_end - 1,
                                   layout.last_segment_end + 1,  // every segment whole, sections cut
                                   layout.sections_end - 1,
                                   bytes.size() - image_seal_size,  // the ELF image whole, no seal
                                   bytes.size() - 1};
    for (const std::size_t length : lengths)
        EXPECT_EQ(load(bytes.data(), length), CUDA_ERROR_INVALID_IMAGE) << length << " of " << bytes.size();
    EXPECT_EQ(cudacpu::counters().module_loads, 0u);

    // The layer is unharmed: the whole file still loads.
    EXPECT_EQ(load(bytes.data(), bytes.size()), CUDA_SUCCESS);
}

TEST_F(ModuleFiles, ADamagedByteOrSealIsRefused)
{
    const std::vector<unsigned char> bytes = probe_module_bytes();
    const Layout layout = layout_of(bytes);
    const std::size_t places[] = {layout.first_segment_end / 2, bytes.size() / 2, layout.sections_end - 1,
                                  bytes.size() - 1};
    for (const std::size_t place : places) {
        std::vector<unsigned char> damaged = bytes;
        damaged[place] ^= 0x20;
        EXPECT_EQ(load(damaged.data(), damaged.size()), CUDA_ERROR_INVALID_IMAGE) << place;
    }
    EXPECT_EQ(cudacpu::counters().module_loads, 0u);
}

TEST_F(ModuleFiles, AFileFarLargerThanAnyModuleIsRefusedUnread)
{
    // 8 TiB, sparse: read whole, it would exhaust the host's memory.
    std::ofstream(path, std::ios::binary) << "\x7f"
                                             "ELF";
    std::error_code error;
    std::filesystem::resize_file(path, std::uintmax_t{1} << 43, error);
    if (error)
        GTEST_SKIP() << "no sparse file of 8 TiB here: " << error.message();
    CUmodule m = nullptr;
    EXPECT_EQ(cuModuleLoad(&m, path.c_str()), CUDA_ERROR_INVALID_IMAGE);
}

TEST(ModuleImages, EveryPartMustLieInsideTheImage)
{
    // The structure alone, as an image handed over in memory is checked.
    const std::vector<unsigned char> bytes = probe_module_bytes();
    const Layout layout = layout_of(bytes);
    const std::size_t elf_size = bytes.size() - image_seal_size;
    EXPECT_EQ(problem_of(bytes, elf_size, false), "");
    EXPECT_EQ(problem_of(bytes, bytes.size(), true), "");

    struct Case {
        std::size_t size;
        const char* problem;
    };
    const Case cases[] = {{16, "not an ELF image"},
                          {layout.first_segment_end - 1, "ends past the image"},
                          {layout.last_segment_end - 1, "ends past the image"},
                          {layout.sections_end - 1, "section headers outside the image"}};
    for (const Case& c : cases)
        EXPECT_NE(problem_of(bytes, c.size, false).find(c.problem), std::string::npos) << c.size;

    // A foreign header: a 32-bit ARM machine, or an executable rather than a shared object.
    struct Field {
        std::size_t offset;
        std::uint16_t value;
    };
    for (const Field& f :
         {Field{offsetof(Elf64_Ehdr, e_machine), EM_ARM}, Field{offsetof(Elf64_Ehdr, e_type), ET_EXEC}}) {
        std::vector<unsigned char> foreign(bytes.begin(), bytes.begin() + elf_size);
        std::memcpy(foreign.data() + f.offset, &f.value, sizeof f.value);
        EXPECT_EQ(problem_of(foreign, foreign.size(), false), "not a shared object for this processor") << f.offset;
    }
}

}  // namespace
