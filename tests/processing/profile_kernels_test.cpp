// GPU profiles from profile files made here, their caches, and the three profile stages: pass-through
// without a profile, exact identity profiles, real looks and the arguments they bind.

#include "mask_state.h"
#include "profile_fixture.h"
#include "profiles/file_time_step.h"

#include <vantelor/processing/film.h>
#include <vantelor/processing/kernels/profile_kernels.h>

#include <cmath>
#include <filesystem>
#include <functional>

namespace {

using namespace vantelor;
using test::Rgb;
using test::table_png;

// Linear in each channel, so interpolation between table points adds no error of its own. The four
// points of a table_png(2) axis are 0, 85, 170 and 255 in 8 bits, and their inverses are whole
// numbers too.
Rgb inverted(Rgb c)
{
    return {1.0f - c[0], 1.0f - c[1], 1.0f - c[2]};
}

// Halving 85 gives 42.5, which 8 bits cannot hold, so this table may be off by half a step, about
// 0.00196. The 2e-3 tolerances of the film tests leave just enough room for that.
Rgb halved(Rgb c)
{
    return {0.5f * c[0], 0.5f * c[1], 0.5f * c[2]};
}

// Adds to the scratch files a way to aim a State's references at them without any storage lookup,
// so a stage built from that State goes through the same caches that the tests ask directly.
class ProfileTest : public ProfileFileTest {
protected:
    /// Points a reference at a file of the scratch folder, with the folder's cache.
    void point(ProfileReference& reference, const std::string& name)
    {
        // Starts from an empty reference, so an empty name leaves one without a file and nothing
        // of an earlier target stays behind. is_exist is set by hand, even for a name that has no
        // file; a test can thus give a stage a reference to a missing file.
        reference = ProfileReference{};
        if (name.empty())
            return;
        reference.set(name, "/" + name);
        reference.set_storage_dir(folder.str());
        reference.set_cache_dir(cache);
        reference.is_exist = true;
    }

    /// A State whose film and print-media references name the film file and whose camera reference the
    /// camera file, for the camera input space.
    State profiled(const std::string& film, const std::string& camera)
    {
        State s;
        point(s.film.profile, film);
        point(s.print_options.print_media.profile, film);
        point(s.input.camera.profile, camera);
        s.input.space.type = ColorSpace::camera_type;
        return s;
    }

    /// Colours across the table's range, beyond white and below black, with alphas that must survive.
    static std::vector<float> sample_frame()
    {
        // Eight pixels of four floats, which callers must run as an 8 x 1 frame. The fifth pixel
        // reaches 2.5, the sixth has a red of -0.1, and the alphas include 0.
        return {0.0f,  0.0f,  0.0f,  1.0f,  1.0f,  1.0f, 1.0f,  0.5f, 0.2f,  0.45f, 0.8f,
                0.25f, 0.37f, 0.61f, 0.05f, 1.0f,  2.5f, 1.25f, 0.5f, 1.0f,  -0.1f, 0.3f,
                0.95f, 0.75f, 0.7f,  0.1f,  0.33f, 1.0f, 0.9f,  0.9f, 0.12f, 0.0f};
    }

    // Built from the base class's folder, which exists by then because base members are
    // constructed first. The disk cache therefore lies inside the scratch folder.
    std::string cache = folder / "cache";
};

TEST_F(ProfileTest, IdentitySquareImageGivesAnExactIdentityCube)
{
    // An 8 x 8 image: 2 x 2 tiles of 4 x 4 texels, a table of 4 points per axis.
    const std::string path = profile_file("camera.xmp", {table_png(2)}, true);
    const auto profile = camera_profile_cache().get(stream, path, cache, space, 2);
    ASSERT_TRUE(profile);
    const auto& transform = profile->get_transform();
    ASSERT_TRUE(transform);
    EXPECT_EQ(transform->get_lut_size(), 4u);
    EXPECT_EQ(transform->get_lut_type(), CLut::Type::lut_3d);
    const auto cube = floats_of(transform->get_texture());
    ASSERT_EQ(cube.size(), 4u * 4 * 4 * 4);
    for (std::size_t i = 0; i < 64; ++i) {
        // Red runs fastest, then green, then blue: texel 27 has the indices 3, 2 and 1 and must
        // hold 1, 2/3 and 1/3. Those are 255, 170 and 85 of 255, exact in 8 bits, which is why the
        // tolerance can be as tight as 1e-6.
        const float expected[] = {float(i % 4) / 3.0f, float(i / 4 % 4) / 3.0f, float(i / 16) / 3.0f, 1.0f};
        for (std::size_t c = 0; c < 4; ++c)
            ASSERT_NEAR(cube[i * 4 + c], expected[c], 1e-6f) << "texel " << i << " channel " << c;
    }
}

TEST_F(ProfileTest, CachesKeyByQueueFileSpaceAndOption)
{
    const std::string path = profile_file("camera.xmp", {table_png(2)}, true);
    auto& cameras = camera_profile_cache();
    const auto first = cameras.get(stream, path, cache, space, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(cameras.get(stream, path, cache, space, 2), first) << "a hit";
    EXPECT_EQ(cameras.get(stream, path, "/elsewhere", space, 2), first) << "the cache folder is not in the key";
    EXPECT_NE(cameras.get(stream, path, cache, space, 3), first);
    ColorSpace other = space;
    other.id = "other";
    EXPECT_NE(cameras.get(stream, path, cache, other, 2), first);
    ColorSpace other_type = space;
    other_type.type = ColorSpace::camera_type;
    // Guards the next check: if the default type were the camera type already, both keys would be
    // equal and the lookup would rightly hit.
    ASSERT_NE(other_type.type, space.type);
    EXPECT_NE(cameras.get(stream, path, cache, other_type, 2), first) << "the colour-space type is in the key";

    cudaStream_t second = nullptr;
    ASSERT_EQ(cudaStreamCreate(&second), cudaSuccess);
    const auto on_second = cameras.get(second, path, cache, space, 2);
    ASSERT_TRUE(on_second);
    EXPECT_NE(on_second, first) << "each queue has its own tables";
    EXPECT_EQ(on_second->get_command_queue(), second);
    EXPECT_EQ(cameras.get(second, path, cache, space, 2), on_second);
    // Drops the second queue's entry while that queue still exists, so that no lookup can meet it
    // under the address of a destroyed stream.
    cameras.clear();
    ASSERT_EQ(cudaStreamDestroy(second), cudaSuccess);

    // The comparison by address is sound because `first` is still held here: its memory cannot be
    // given to the new profile.
    const auto rebuilt = cameras.get(stream, path, cache, space, 2);
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, first) << "clear() forgets every profile";
    EXPECT_TRUE(first->get_transform()) << "a profile a stage still holds lives on";

    // The file's existence is checked before the lookup: a deleted file gives nothing, cached or not.
    std::filesystem::remove(path);
    EXPECT_FALSE(cameras.get(stream, path, cache, space, 2));
    EXPECT_FALSE(cameras.get(stream, "", cache, space, 2));
}

// A profile file changed while the host runs reaches the next render: the stage's next set_options
// builds from the file as it is now, through the disk cache, and a broken file is not covered by the
// profile built before.
TEST_F(ProfileTest, ChangedProfileReachesTheNextRender)
{
    // table_png(n) gives n x n points per axis, so the file starts at 16 points and the larger
    // tables have 25. The different length shows which version of the file a profile was built
    // from.
    const struct {
        const char* what;
        std::function<void(const std::string& path)> change;
        std::size_t lut_size;  // 0: the stage has no profile
    } cases[] = {
        {"larger tables",
         [&](const std::string&) {
             profile_file("film.xmp", {table_png(5), table_png(5), table_png(5)});
         },
         25},
        {"garbage", [&](const std::string& path) { test::write_file(path, "not a profile"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = profile_file("film.xmp", {table_png(4), table_png(4), table_png(4)});
        const State s = profiled("film.xmp", "");
        // The constructor already builds the 16-point profile and leaves it in the cache, so the
        // set_options below meets an entry for the same path.
        FilmProfileKernel film(stream, s, nullptr, nullptr, no_wait, "");
        ASSERT_TRUE(film.get_profile());
        EXPECT_EQ(film.get_profile()->get_lut(0)->get_lut_size(), 16u);

        c.change(path);
        // The State is the same as before; only the file differs. For the garbage file the stage
        // must end with no profile rather than keep the 16-point one.
        film.set_options(s);
        const auto profile = film.get_profile();
        if (!c.lut_size) {
            EXPECT_FALSE(profile);
        } else {
            ASSERT_TRUE(profile);
            for (std::size_t slot = 0; slot < 3; ++slot)
                EXPECT_EQ(profile->get_lut(slot)->get_lut_size(), c.lut_size) << slot;
        }
        // The next case writes its first version to the same path, so it must start without this
        // one's entry.
        film_profile_cache().clear();
    }
}

// A profile file has one slot per queue: each new version, whatever tells it apart, replaces the old one
// there, so a file rewritten before every render keeps one build on the device.
TEST_F(ProfileTest, NewVersionsOfAFileReplaceTheirSlot)
{
    // Versions 0 to 20 become the captions 10 to 30, always two digits, so every packet has the
    // same length and a change of version never shows in the file size. The tables are the same in
    // all versions, which keeps the device bytes of a build constant.
    const auto packet = [](int version) {
        test::XmpFixture fixture;
        fixture.attributes = {{"nsid", "fixture"}, {"nscaption", "Version " + std::to_string(10 + version)}};
        for (int i = 0; i < 3; ++i)
            fixture.luts.push_back(test::base64_encode(table_png(4)));
        return fixture.packet();
    };
    const struct {
        const char* what;
        std::function<void(const std::string& path, int version)> change;
    } cases[] = {
        {"same size, times set back",
         [&](const std::string& path, int version) {
             // With the size equal and the write time put back, neither tells the new version from
             // the old one.
             const auto time = std::filesystem::last_write_time(path);
             test::write_file(path, packet(version));
             std::filesystem::last_write_time(path, time);
         }},
        {"identical bytes", [&](const std::string& path, int) { test::write_file(path, packet(0)); }},
        {"touched",
         [](const std::string& path, int version) {
             // The contents stay as they are. Each version sets a time one second further ahead of
             // the clock, so it differs from the one before.
             std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() +
                                                        std::chrono::seconds(version));
         }},
        {"permissions changed",
         [](const std::string& path, int version) {
             // Odd versions are read-only and even ones writable, so each step changes the mode.
             // The contents are not written here, so a read-only file does not get in the way.
             std::filesystem::permissions(path, version % 2 ? std::filesystem::perms::owner_read
                                                            : std::filesystem::perms::owner_read |
                                                                  std::filesystem::perms::owner_write);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "film.xmp";
        test::write_file(path, packet(0));
        // Taken before the first build, so the difference is what one build occupies. The pointer
        // returned below is not kept, which leaves the cache as the holder of the profile.
        const std::size_t before = cudacpu::counters().device_bytes_in_use;
        ASSERT_TRUE(film_profile_cache().get(stream, path, cache, space, 2));
        const std::size_t one_build = cudacpu::counters().device_bytes_in_use - before;
        ASSERT_GT(one_build, 0u);
        for (int version = 1; version <= 20; ++version) {
            c.change(path, version);
            const auto profile = film_profile_cache().get(stream, path, cache, space, 2);
            ASSERT_TRUE(profile) << version;
            // `profile` ends with each round, so an older version could stay on the device only
            // through the cache. If it did, the use would grow by another build with every version
            // instead of staying at one.
            EXPECT_EQ(cudacpu::counters().device_bytes_in_use - before, one_build) << "version " << version;
        }
        film_profile_cache().clear();
        EXPECT_EQ(cudacpu::counters().device_bytes_in_use, before);
        // Gives the owner full access again, whatever mode a case left behind, so the file can be
        // rewritten and removed.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
}

// On a file system whose times move in coarse steps, a rewrite of the same size within the step keeps the
// file's identity: the cache still builds the new tables.
TEST_F(ProfileTest, RewriteWithinATimestampStepReachesTheNextRender)
{
    // Two versions of one size: tables of 16 and of 9 points, the smaller padded by an attribute.
    const auto packet = [](int tiles, std::size_t pad) {
        test::XmpFixture fixture;
        // The attribute is present even when empty, so each pad character adds exactly one byte to
        // the packet. That lets the size difference measured below serve directly as the pad
        // length.
        fixture.attributes = {{"nsid", "fixture"}, {"nspad", std::string(pad, 'x')}};
        fixture.luts = {test::base64_encode(table_png(tiles))};
        return fixture.packet();
    };
    const std::string large = packet(4, 0), small = packet(3, 0);
    ASSERT_GT(large.size(), small.size());
    const std::string padded = packet(3, large.size() - small.size());
    ASSERT_EQ(padded.size(), large.size());

    const test::ScopedFileTimeStep step(std::chrono::seconds(10));
    const std::string path = folder / "film.xmp";
    // A rewrite may fall just past a step and change the identity, and then the wanted situation
    // did not arise. Such a round starts over with the large file; up to three are forgiven, and a
    // fourth fails the test instead of looping on.
    for (int attempt = 0;; ++attempt) {
        test::write_file(path, large);
        // Read before the first build, so it describes the very version that the cache has seen
        // when the padded file takes its place.
        const auto before = file_identity(path);
        const auto first = film_profile_cache().get(stream, path, cache, space, 2);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->get_lut(0)->get_lut_size(), 16u);
        test::write_file(path, padded);
        if (file_identity(path) != before) {
            ASSERT_LT(attempt, 3) << "the rewrites keep crossing a step";
            continue;
        }
        // Path, size and identity are all as they were, yet the profile must have 9 points; 16
        // would mean that the old tables were served.
        const auto second = film_profile_cache().get(stream, path, cache, space, 2);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->get_lut(0)->get_lut_size(), 9u);
        break;
    }
}

TEST_F(ProfileTest, ReleasedQueuesAndDestroyedContextsAreNeverServed)
{
    const std::string camera = profile_file("camera.xmp", {table_png(2)}, true);
    const std::string film = profile_file("film.xmp", {table_png(2), table_png(2), table_png(2)});
    // Both caches on `queue`, and the bytes of each profile's first table (which fails to read when its
    // context is gone).
    struct Served {
        // Holding the profiles keeps their addresses taken, so a profile built later cannot
        // compare equal to one that the cache has already dropped.
        std::shared_ptr<CameraProfile> camera;
        std::shared_ptr<FilmProfile> film;
    };
    const auto ask = [&](const void* queue) {
        Served served{camera_profile_cache().get(queue, camera, cache, space, 2),
                      film_profile_cache().get(queue, film, cache, space, 2)};
        // EXPECT instead of ASSERT, because a fatal assertion returns without a value and this
        // lambda has one to return. The test below it therefore has to guard the reads against
        // null.
        EXPECT_TRUE(served.camera && served.film);
        if (served.camera && served.film) {
            EXPECT_EQ(floats_of(served.camera->get_transform()->get_texture()).size(), 4u * 4 * 4 * 4);
            EXPECT_EQ(floats_of(served.film->get_lut(0)->get_texture()).size(), 4u * 4 * 4 * 4);
        }
        return served;
    };

    // Both queues are filled before one is released, so the two later asks show each side: new
    // profiles for the released stream, the same ones for the other.
    const Served kept = ask(stream);
    cudaStream_t other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    const Served others = ask(other);
    vantelor::cuda::release_command_queue_state(stream);
    const Served after_release = ask(stream);
    EXPECT_NE(after_release.camera, kept.camera) << "a released queue's camera profile";
    EXPECT_NE(after_release.film, kept.film) << "a released queue's film profile";
    const Served still = ask(other);
    EXPECT_EQ(still.camera, others.camera) << "another queue's release keeps its profiles";
    EXPECT_EQ(still.film, others.film);
    ASSERT_EQ(cudaStreamDestroy(other), cudaSuccess);

    // The default stream has one address in every context: a host's render in a new context must not be
    // served the tables of a destroyed one. (The layer's own records of the stream, its context and
    // functions, are forgotten as at a new load; the profile caches' entries are not.)
    CUcontext first = nullptr;
    // Creating a context also makes it current, so the null queue in the next ask means the
    // default stream of this context.
    ASSERT_EQ(cuCtxCreate(&first, 0, 0), CUDA_SUCCESS);
    const Served dead = ask(nullptr);
    // Destroyed without a release of the null queue, so the profile caches still hold entries for
    // it when the second context asks with the same null address.
    ASSERT_EQ(cuCtxDestroy(first), CUDA_SUCCESS);
    vantelor::cuda::clear_context_records();
    vantelor::clear_function_caches();
    CUcontext second = nullptr;
    ASSERT_EQ(cuCtxCreate(&second, 0, 0), CUDA_SUCCESS);
    const Served live = ask(nullptr);
    EXPECT_NE(live.camera, dead.camera);
    EXPECT_NE(live.film, dead.film);
    // This time the queue is released first, while its context still lives, so the caches let go
    // of its profiles before the context is destroyed.
    vantelor::cuda::release_command_queue_state(nullptr);
    ASSERT_EQ(cuCtxDestroy(second), CUDA_SUCCESS);
}

TEST_F(ProfileTest, QueuePerRenderKeepsNothingOfReleasedQueues)
{
    // A host that hands a new stream for each render, which the render road releases at its end.
    profile_file("film.xmp", {table_png(2), table_png(2), table_png(2)});
    profile_file("camera.xmp", {table_png(2)}, true);
    const State s = profiled("film.xmp", "camera.xmp");
    const std::vector<float> frame = sample_frame();
    std::uint64_t arrays = 0;
    for (int render = 0; render < 3; ++render) {
        cudaStream_t queue = nullptr;
        ASSERT_EQ(cudaStreamCreate(&queue), cudaSuccess);
        {
            const auto desc = desc_of(8, 1, 1, Format::rgba32float, vantelor::TextureDesc::Type::texture_2d);
            // The scope ends the textures and both stages before the queue they were made on is
            // released and destroyed.
            const auto source = TextureHolder::Make(queue, desc, frame.data(), false);
            const auto destination = TextureHolder::Make(queue, desc, nullptr, false);
            CameraProfileKernel camera(queue, s, nullptr, nullptr, no_wait, "");
            FilmProfileKernel film(queue, s, nullptr, nullptr, no_wait, "");
            ASSERT_TRUE(camera.get_profile() && film.get_profile());
            camera.process(source, destination);
            // The film stage writes back into the source texture, so the two stages need no third
            // one.
            film.process(destination, source);
        }
        vantelor::cuda::release_command_queue_state(queue);
        ASSERT_EQ(cudaStreamDestroy(queue), cudaSuccess);
        // The first render sets the mark, since arrays that belong to no render may be alive as
        // well. Later renders must end at the same count; a kept profile or texture would raise
        // it.
        if (render == 0)
            arrays = cudacpu::counters().live_arrays;
        EXPECT_EQ(cudacpu::counters().live_arrays, arrays) << "render " << render;
    }
}

TEST_F(ProfileTest, FilmProfileFillsTheFirstFourSlots)
{
    // One payload more than there are slots. The fifth is left out without an error: load() still
    // reports success and slot 4 stays empty.
    MultilutProfileData data;
    for (int i = 0; i < 5; ++i)
        data.payloads.push_back(table_png(2));
    FilmProfile profile(stream, CLut::Type::lut_3d, space, 2, no_wait);
    ASSERT_FALSE(profile.load(data));
    for (std::size_t slot = 0; slot < 4; ++slot) {
        ASSERT_TRUE(profile.get_lut(slot)) << slot;
        EXPECT_EQ(profile.get_lut(slot)->get_lut_size(), 4u);
    }
    EXPECT_FALSE(profile.get_lut(4));

    FilmProfile empty(stream, CLut::Type::lut_3d, space, 2, no_wait);
    EXPECT_FALSE(empty.load(MultilutProfileData{})) << "no payloads is no error";
    EXPECT_FALSE(empty.get_lut(0));
}

TEST_F(ProfileTest, BrokenTablesAreNeverCachedAndAFixedFileLoads)
{
    const std::vector<std::uint8_t> not_an_image{1, 2, 3, 4, 5};
    std::vector<std::uint8_t> not_a_square_table;
    // This one decodes but fits no table: n x n tiles of n x n texels need a side of n cubed,
    // which is 8 for 2 and 27 for 3, never 10.
    cv::imencode(".png", cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(0)), not_a_square_table);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> broken;
    };
    for (const Case& c : {Case{"undecodable", not_an_image}, Case{"not a square table", not_a_square_table}}) {
        SCOPED_TRACE(c.what);
        // No disk cache: the fixed file must be read again, not a cached copy of the broken one.
        const std::string film = profile_file("film.xmp", {table_png(2), c.broken, table_png(2)});
        const std::string camera = profile_file("camera.xmp", {c.broken}, true);
        // Only the middle table of the film file is broken, yet there is no profile at all: one
        // bad table fails the whole build.
        EXPECT_FALSE(film_profile_cache().get(stream, film, "", space, 2));
        EXPECT_FALSE(camera_profile_cache().get(stream, camera, "", space, 2));

        profile_file("film.xmp", {table_png(2), table_png(2), table_png(2)});
        profile_file("camera.xmp", {table_png(2)}, true);
        const auto fixed_film = film_profile_cache().get(stream, film, "", space, 2);
        ASSERT_TRUE(fixed_film) << "the failed build left no entry";
        EXPECT_TRUE(fixed_film->get_lut(2));
        const auto fixed_camera = camera_profile_cache().get(stream, camera, "", space, 2);
        ASSERT_TRUE(fixed_camera) << "a transient failure does not disable the camera profile";
        EXPECT_TRUE(fixed_camera->get_transform());
        // The next case uses the same two paths and must begin with no entry from the repaired
        // files.
        camera_profile_cache().clear();
        film_profile_cache().clear();
    }
}

TEST_F(ProfileTest, StagesWithoutAProfileCopyTheirSource)
{
    // point() marks these references as existing although no such file is written, so the stages
    // find out only when they ask the caches.
    State s = profiled("missing.xmp", "missing.xmp");
    const auto two_tables = profile_file("two.xmp", {table_png(2), table_png(2)});
    State two = profiled("two.xmp", "");
    const auto frame = sample_frame();

    CameraProfileKernel camera(stream, s, nullptr, nullptr, no_wait, "");
    FilmProfileKernel film(stream, s, nullptr, nullptr, no_wait, "");
    FilmPrintProfileKernel print(stream, s, nullptr, nullptr, no_wait, "");
    // Its camera reference is empty, which is the case of no path at all, next to the missing file
    // above.
    CameraProfileKernel no_path(stream, two, nullptr, nullptr, no_wait, "");
    FilmProfileKernel two_luts(stream, two, nullptr, nullptr, no_wait, "");
    ASSERT_TRUE(two_luts.get_profile()) << "the profile exists, but with two tables it cannot be applied";
    for (Kernel* stage : std::initializer_list<Kernel*>{&camera, &film, &print, &no_path, &two_luts}) {
        cudacpu::reset_counters();
        // Compared for exact equality: a copy keeps the values above white, the negative one and
        // the alphas bit for bit, while a trip through a table would clamp the -0.1.
        EXPECT_EQ(run(*stage, frame, 8, 1), frame);
        const auto launches = cudacpu::launch_log();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].kernel, "kernel_vantelor_pass");
    }
}

TEST_F(ProfileTest, IdentityProfilesLeaveTheImage)
{
    profile_file("film.xmp", {table_png(2), table_png(2), table_png(2), table_png(2)});
    profile_file("camera.xmp", {table_png(4)}, true);
    State s = profiled("film.xmp", "camera.xmp");
    // Compensation and the iso mix are on but must do nothing here: an identity table prints white
    // as white, and mixing two equal tables gives the same table.
    s.film.compensate_paper = true;
    s.film.iso_index = 0.3f;
    const auto frame = sample_frame();

    CameraProfileKernel camera(stream, s, nullptr, nullptr, no_wait, "");
    FilmProfileKernel film(stream, s, nullptr, nullptr, no_wait, "");
    FilmPrintProfileKernel print(stream, s, nullptr, nullptr, no_wait, "");
    for (const auto& [name, stage] :
         {std::pair<const char*, Kernel*>{"camera", &camera}, {"film", &film}, {"print", &print}}) {
        SCOPED_TRACE(name);
        const auto out = run(*stage, frame, 8, 1);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // Only colour below black changes: -0.1 becomes 0, while alpha is exempt and the 2.5
            // above white must come through.
            const float expected = i % 4 != 3 && frame[i] < 0.0f ? 0.0f : frame[i];  // the table's domain
            ASSERT_NEAR(out[i], expected, 1e-3f) << "component " << i;
        }
    }
}

TEST_F(ProfileTest, FilmLookMixesTheTablesByIsoCompressionPaperAndImpact)
{
    // Table 0 (nominal) inverts, table 1 (pushed) keeps, table 2 (shoulder) halves.
    profile_file("film.xmp", {table_png(2, inverted), table_png(2), table_png(2, halved)});
    State s = profiled("film.xmp", "");
    const std::vector<float> frame{0.2f, 0.6f, 0.9f, 0.5f};
    // Builds a new stage for each call, so its settings come from the State passed in and from
    // nothing set earlier.
    const auto look = [&](const State& state) {
        FilmProfileKernel film(stream, state, nullptr, nullptr, no_wait, "");
        return run(film, frame, 1, 1);
    };
    struct Case {
        const char* what;
        float iso;
        bool compression;
        bool paper;
        float impact;
        std::array<float, 3> expected;
    };
    // The weight of the nominal table, about 0.607 here and 1 at iso 0. The first channel then
    // becomes 0.2 + 0.6 x 0.607 = 0.564, between the pushed 0.2 and the inverted 0.8.
    const float w = std::exp(-0.5f);  // iso 0.5
    const Case cases[] = {
        {"nominal table at iso 0", 0.0f, false, false, 100.0f, {0.8f, 0.4f, 0.1f}},
        {"iso weight mixes towards the pushed table",
         0.5f,
         false,
         false,
         100.0f,
         {0.2f + (0.8f - 0.2f) * w, 0.6f + (0.4f - 0.6f) * w, 0.9f + (0.1f - 0.9f) * w}},
        {"compression applies the shoulder", 0.0f, true, false, 100.0f, {0.4f, 0.2f, 0.05f}},
        {"half impact", 0.0f, false, false, 50.0f, {0.5f, 0.5f, 0.5f}},
    };
    // Every case sets all the fields it depends on, because they share one State. Compression
    // halves the result of the inverting table, 0.8 to 0.4, and half impact averages source and
    // look: 0.2 and 0.8 give 0.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.film.iso_index = c.iso;
        s.film.compression_enabled = c.compression;
        s.film.compression_impact.value = 100.0f;
        s.film.compensate_paper = c.paper;
        s.film.profile_impact.value = c.impact;
        const auto out = look(s);
        for (std::size_t ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(out[ch], c.expected[ch], 2e-3f) << ch;
        EXPECT_EQ(out[3], 0.5f) << "alpha is kept";
    }

    // Paper compensation: a stock that prints white at half brightness is brought back to white.
    profile_file("film.xmp", {table_png(2, halved), table_png(2), table_png(2)});
    film_profile_cache().clear();
    s.film.iso_index = 0.0f;
    s.film.compression_enabled = false;
    s.film.profile_impact.value = 100.0f;
    s.film.compensate_paper = false;
    EXPECT_NEAR(look(s)[1], 0.3f, 2e-3f);  // within the 8-bit table's steps
    // White prints as 0.5, so the result is scaled by 2 and 0.3 returns to 0.6. The rounding error
    // of the table doubles with it, hence the wider tolerance.
    s.film.compensate_paper = true;
    EXPECT_NEAR(look(s)[1], 0.6f, 4e-3f);
}

TEST_F(ProfileTest, ArgumentsReachTheKernel)
{
    profile_file("film.xmp", {table_png(2), table_png(2), table_png(2)});
    State s = profiled("film.xmp", "");
    s.film.compression_enabled = true;
    // Switched on so that the print stage's false below cannot come from an unset field.
    s.print_options.print_media.compression_enabled = true;
    s.film.compensate_paper = true;
    s.film.compression_impact.value = 40.0f;
    s.film.profile_impact.value = 70.0f;
    const char* const name = "kernel_vantelor_film_profile";
    for (const float iso : {0.0f, 0.5f}) {
        s.film.iso_index = iso;
        FilmProfileKernel film(stream, s, nullptr, nullptr, no_wait, "");
        run(film, {0.5f, 0.5f, 0.5f, 1.0f}, 1, 1);
        // Impacts are percentages in the State and fractions in the kernel: 70 arrives as 0.7 and
        // the compression's 40 as 0.4.
        EXPECT_FLOAT_EQ(argument<float>(name, 5), 0.7f);
        EXPECT_FLOAT_EQ(argument<float>(name, 6), iso);
        EXPECT_NEAR(argument<float>(name, 7), iso == 0.0f ? 1.0f : 0.60653066f, 1e-6f);
        EXPECT_TRUE(argument<bool>(name, 8)) << "the film stage binds the film record's switch";
        EXPECT_FLOAT_EQ(argument<float>(name, 9), 0.4f);
        EXPECT_TRUE(argument<bool>(name, 10));
    }
    FilmPrintProfileKernel print(stream, s, nullptr, nullptr, no_wait, "");
    run(print, {0.5f, 0.5f, 0.5f, 1.0f}, 1, 1);
    EXPECT_FALSE(argument<bool>(name, 8)) << "the print stage never compresses";
    // Checked again after set_options, since the switch must stay off when the options are renewed
    // and not only as the constructor left it.
    print.set_options(s);
    run(print, {0.5f, 0.5f, 0.5f, 1.0f}, 1, 1);
    EXPECT_FALSE(argument<bool>(name, 8));
}

// The normalize stage brings the frame into the tables' range, so it runs, just before the profile stage,
// only while a profile stage will apply its tables.
TEST_F(ProfileTest, NormalizeRunsOnlyBeforeAnAppliedTable)
{
    profile_file("film.xmp", {table_png(2), table_png(2), table_png(2)});
    profile_file("two.xmp", {table_png(2), table_png(2)});
    struct Case {
        const char* what;
        const char* film_profile;
        const char* print_profile;
        bool film, print;
        std::vector<std::string> expected;
    };
    // The film and print profile stages launch the same kernel, so its name appears for either. A
    // stage that is on without a usable table shows as a pass, and one that is off shows as
    // nothing.
    const Case cases[] = {
        {"film profile", "film.xmp", "", true, false, {"vantelor_clut_normalize", "vantelor_film_profile"}},
        {"film profile, print on",
         "film.xmp",
         "",
         true,
         true,
         {"film_print", "vantelor_clut_normalize", "vantelor_film_profile"}},
        {"no profile", "", "", true, true, {"film_print", "vantelor_pass"}},
        {"a film profile of two tables", "two.xmp", "", true, false, {"vantelor_pass"}},
        {"film profile, film off", "film.xmp", "", false, false, {}},
        {"print profile",
         "",
         "film.xmp",
         false,
         true,
         {"film_print", "vantelor_clut_normalize", "vantelor_film_profile"}},
        {"print profile, print off", "", "film.xmp", true, false, {"vantelor_pass"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        State s = test::state_for_mask(0x8 | 0x20 | 0x40);
        point(s.film.profile, c.film_profile);
        point(s.print_options.print_media.profile, c.print_profile);
        s.film.enabled = c.film;
        s.print_options.enabled = c.print;
        processor::Film film(stream, s);
        const auto destination = blank(4, 2);
        cudacpu::reset_counters();
        film.process(texture_of(constant(4, 2, {0.5f, 0.4f, 0.3f, 1.0f}), 4, 2), destination, false);
        std::vector<std::string> stages;
        // Keeps the launch order but only these four kernels, so an empty expectation means that
        // none of them ran, not that nothing was launched.
        for (const auto& launch : cudacpu::launch_log())
            for (const char* name : {"kernel_film_print", "kernel_vantelor_clut_normalize",
                                     "kernel_vantelor_film_profile", "kernel_vantelor_pass"})
                if (launch.kernel == name)
                    stages.push_back(launch.kernel.substr(std::strlen("kernel_")));
        EXPECT_EQ(stages, c.expected);
    }
}

TEST_F(ProfileTest, CameraStageAppliesItsTableAndFollowsItsSettings)
{
    profile_file("invert.xmp", {table_png(2, inverted)}, true);
    State s = profiled("", "invert.xmp");
    CameraProfileKernel camera(stream, s, nullptr, nullptr, no_wait, "");
    const auto out = run(camera, {0.2f, 0.6f, 0.9f, 0.5f, 2.0f, 1.0f, 0.5f, 1.0f}, 2, 1);
    // The second pixel is divided by its largest value, 2, before the lookup: 1, 0.5 and 0.25
    // invert to 0, 0.5 and 0.75, and scaling back gives 0, 1 and 1.5.
    const float expected[] = {0.8f, 0.4f, 0.1f, 0.5f, 0.0f, 1.0f, 1.5f, 1.0f};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(out[i], expected[i], 2e-3f) << i;  // beyond white: the table at white, scaled by 2

    // A reference that names no file drops the profile: the previous table is never used for it.
    s.input.camera.profile = ProfileReference{};
    camera.set_options(s);
    EXPECT_FALSE(camera.get_profile());
}

}  // namespace
