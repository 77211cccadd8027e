// Opening a checked shared library: what it refuses and why, and that the bytes mapped are those checked
// whatever becomes of the file meanwhile.

#include "file_swapper.h"

#include <vantelor/platform/checked_library.h>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vantelor::platform {
namespace {

namespace fs = std::filesystem;

// A path that cannot be read gives an empty vector and no error, because the stream iterator is
// then at its end from the start.
std::vector<unsigned char> file_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    // An existing file is truncated and rewritten in place. The temporary stream closes at the end
    // of the statement, so the bytes have left its buffer before a caller opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

/// The bytes followed by the build's seal of them.
std::vector<unsigned char> sealed(std::vector<unsigned char> bytes)
{
    // Hashed before anything is appended, so the hash covers the library alone. The seal is the
    // magic followed by the hash in the machine's own byte order.
    const std::uint64_t hash = image_hash(memory_image(bytes.data(), bytes.size()), bytes.size());
    bytes.insert(bytes.end(), std::begin(image_seal_magic), std::end(image_seal_magic));
    const auto* hash_bytes = reinterpret_cast<const unsigned char*>(&hash);
    bytes.insert(bytes.end(), hash_bytes, hash_bytes + sizeof hash);
    return bytes;
}

/// What the fixture library behind `handle` answers.
int answer(void* handle)
{
    const auto function = reinterpret_cast<int (*)()>(dlsym(handle, "checked_fixture_answer"));
    // A missing symbol gives -1, which differs from the answers 42 and 7 that the two fixture
    // libraries give.
    return function ? function() : -1;
}

// Gives each test a folder to write library files into and the bytes of two builds of the fixture
// library: fixture_ answers 42, other_ answers 7. The answer thus tells which bytes were really
// mapped.
class CheckedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder_ = fs::temp_directory_path() / ("checked_library_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path file(const std::string& name) const { return folder_ / name; }

    const std::vector<unsigned char> fixture_ = file_bytes(CHECKED_FIXTURE);
    const std::vector<unsigned char> other_ = file_bytes(CHECKED_FIXTURE_OTHER);

private:
    fs::path folder_;
};

TEST_F(CheckedLibrary, OpensWhatPassesAndSaysWhyTheRestFails)
{
    // One file to open and the outcome expected; `problem` needs to be only a part of the reported
    // text, so the rest of the wording may vary.
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;  // the file, or none with an empty name
        bool sealed;
        LibraryFault fault;
        const char* problem;
    };
    const std::vector<unsigned char> cut(fixture_.begin(), fixture_.begin() + fixture_.size() / 2);
    // One bit flipped in the middle, inside the library and far from the seal at the end. Size and
    // seal stay as they were, so only the hash can tell.
    std::vector<unsigned char> changed = sealed(fixture_);
    changed[changed.size() / 2] ^= 0x10;
    const Case cases[] = {
        {"whole", fixture_, false, LibraryFault::none, ""},
        {"whole and sealed", sealed(fixture_), true, LibraryFault::none, ""},
        {"missing", {}, false, LibraryFault::unreadable, "cannot be opened (No such file"},
        {"cut short", cut, false, LibraryFault::damaged, "ends past the image"},
        {"without its seal", fixture_, true, LibraryFault::damaged, "no seal at the end"},
        {"changed under its seal", changed, true, LibraryFault::damaged, "do not match the seal"},
        {"refused by the loader", file_bytes(CHECKED_FIXTURE_UNRESOLVED), false, LibraryFault::loader,
         "checked_fixture_missing"},
    };
    for (const Case& c : cases) {
        const fs::path path = file(std::string(c.what) + ".so");
        // The "missing" case has no bytes; its file is not created, and the opening meets a path
        // that does not exist.
        if (!c.bytes.empty())
            write_file(path, c.bytes);
        const auto opened = open_checked_library(path, c.sealed, RTLD_NOW | RTLD_LOCAL);
        EXPECT_EQ(opened.fault, c.fault) << c.what << ": " << opened.problem;
        // An expected "" is found at position 0 of any text, so the cases that succeed are judged
        // by their fault, handle and answer.
        EXPECT_NE(opened.problem.find(c.problem), std::string::npos) << c.what << ": " << opened.problem;
        // A handle comes exactly when there is no fault; callers may test either.
        EXPECT_EQ(opened.handle != nullptr, c.fault == LibraryFault::none) << c.what;
        if (opened.handle) {
            EXPECT_EQ(answer(opened.handle), 42) << c.what;
            dlclose(opened.handle);
        }
    }
}

TEST_F(CheckedLibrary, MapsTheBytesItCheckedWhateverBecomesOfTheFile)
{
    // After the check and before the mapping: the file cut in place, or replaced by another library.
    const fs::path path = file("changing.so"), other = file("other.so");
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // 64 KiB ends within the fixture's 256 KiB of constant data, so the function table behind it
    // is gone from the file. The replacement is written beside the path and renamed over it, which
    // leaves the first file's content untouched under any descriptor still open on it.
    const Case cases[] = {
        {"cut in place", [&] { fs::resize_file(path, 64 * 1024); }},
        {"replaced", [&] { write_file(other, other_), fs::rename(other, path); }},
    };
    for (const Case& c : cases) {
        // Each case starts from the whole fixture again, since the one before has cut or replaced
        // the file.
        write_file(path, fixture_);
        const auto opened = open_checked_library(path, false, RTLD_NOW | RTLD_LOCAL, c.change);
        ASSERT_NE(opened.handle, nullptr) << c.what << ": " << opened.problem;
        // 42 and not 7: the code that runs comes from the bytes that were checked, not from what
        // the path holds now.
        EXPECT_EQ(answer(opened.handle), 42) << c.what;
        dlclose(opened.handle);
    }
}

TEST_F(CheckedLibrary, TheSameBytesAreOneLibraryOtherBytesAnother)
{
    // Two files with equal bytes under different names, so a shared handle can only come from the
    // content, not from the path.
    write_file(file("a.so"), fixture_);
    write_file(file("b.so"), fixture_);
    write_file(file("c.so"), other_);
    const auto a = open_checked_library(file("a.so"), false, RTLD_NOW | RTLD_LOCAL);
    const auto b = open_checked_library(file("b.so"), false, RTLD_NOW | RTLD_LOCAL);
    const auto c = open_checked_library(file("c.so"), false, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(a.handle && b.handle && c.handle) << a.problem << b.problem << c.problem;
    EXPECT_EQ(a.handle, b.handle);
    EXPECT_NE(a.handle, c.handle);
    EXPECT_EQ(answer(c.handle), 7);
    // One close for each opening: the handle that a and b share is closed twice, because the
    // loader counts references. With one fewer the library would stay loaded and the reopening
    // below would prove nothing.
    for (void* handle : {a.handle, b.handle, c.handle})
        dlclose(handle);
    // Unloaded, the same bytes load again.
    const auto again = open_checked_library(file("a.so"), false, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(again.handle, nullptr) << again.problem;
    EXPECT_EQ(answer(again.handle), 42);
    dlclose(again.handle);
}

TEST_F(CheckedLibrary, AFileSwappedWhileItIsOpenedNeverReachesTheProcess)
{
    // Every opening maps the whole library or refuses the copy cut short within its data.
    const fs::path path = file("swapped.so"), whole = file("whole.so"), cut = file("cut.so");
    write_file(whole, fixture_);
    // The cut copy ends inside the constant data, as in the test above, so mapping it as if it
    // were whole would fault.
    write_file(cut, {fixture_.begin(), fixture_.begin() + 64 * 1024});
    write_file(path, fixture_);
    const int rounds = FileSwapper::rounds(200);
    int opened_whole = 0, refused = 0;
    {
        // The inner block ends the swapper's life before the final check and before TearDown
        // removes the folder with the three files.
        const FileSwapper swapper(path, whole, cut);
        for (int i = 0; i < rounds; ++i) {
            const auto opened = open_checked_library(path, false, RTLD_NOW | RTLD_LOCAL);
            if (opened.handle) {
                EXPECT_EQ(answer(opened.handle), 42);
                dlclose(opened.handle);
                ++opened_whole;
            } else {
                // A refusal has to be for damaged content; "unreadable" would mean that the path
                // was gone for a moment.
                EXPECT_EQ(opened.fault, LibraryFault::damaged) << opened.problem;
                ++refused;
            }
        }
    }
    // Each round adds to one of the two counts, so the sum shows that the loop ran to its end. How
    // the rounds divide depends on timing and is left open.
    EXPECT_EQ(opened_whole + refused, rounds);
}

}  // namespace
}  // namespace vantelor::platform
