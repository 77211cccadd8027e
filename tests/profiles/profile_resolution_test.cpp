// The profile references of a State resolved against fixture storages: film, print and camera steps,
// the order and stop rule of update_profiles, and a reference that never keeps a stale profile's file.

#include "storage_fixture.h"

#include <vantelor/platform/string_hash.h>
#include <vantelor/profiles/multilut_list.h>
#include <vantelor/states/state.h>
#include <vantelor/states/stream_input.h>

#include <gtest/gtest.h>

using namespace vantelor;
using test::UserStorages;

namespace {

/// A reference that an earlier resolution left behind.
ProfileReference resolved_before(const std::string& id)
{
    ProfileReference reference;
    // The "/LUTs/old" path and the "/old" folders match nothing the fixture creates, so any of
    // them seen after a step means the step left that field alone.
    reference.set(id, "/LUTs/old/" + id + ".xmp");
    reference.is_exist = true;
    reference.set_storage_dir("/old/storage");
    reference.set_cache_dir("/old/cache");
    return reference;
}

// Checks what a failed lookup leaves behind: the new id with its hash and the current storage and
// cache folders, but no path and no existing file. The caller passes the folders because film and
// camera use different caches.
void expect_unknown(const ProfileReference& reference, const std::string& id, const std::string& storage,
                    const std::string& cache)
{
    EXPECT_EQ(reference.id, id);
    EXPECT_EQ(reference.id_hash, string_hash(id));
    EXPECT_TRUE(reference.local_path.empty()) << "the previous profile's file must not stay under the new id";
    EXPECT_FALSE(reference.is_exist);
    EXPECT_EQ(reference.storage_dir_path, storage);
    EXPECT_EQ(reference.cache_dir_path, cache);
}

// The name is derived from the id, so a test can overwrite it with "stale" and later see whether
// the record was replaced: "rec2020" must read "Space rec2020" again.
ColorSpace space(const std::string& id, std::int32_t type = 0)
{
    ColorSpace s;
    s.id = id;
    s.name = "Space " + id;
    s.type = type;
    return s;
}

/// Restores the process-wide print-transform list after a test that adds to it.
struct ListRestorer {
    // Running in a destructor, the refill also happens when a fatal assertion leaves the test
    // early. fill() starts from the built-ins, which drops whatever was added.
    ~ListRestorer() { multilut_list().fill(); }
};

}  // namespace

TEST(ProfileResolution, FilmStep)
{
    UserStorages storages;
    storages.add_film("on-disk", "xmp");
    // Null contents insert the database row but write no file, which gives a profile that is known
    // and not on disk.
    storages.add_film("not-downloaded", nullptr);
    // The holder is created by the first user() call, so the rows are inserted before it.
    const auto& user = storages.user();

    State s;
    // An Error converts to true when it carries a failure, so a false result means the step
    // succeeded.
    ASSERT_FALSE(s.update_film_profile("on-disk", user));
    EXPECT_EQ(s.film.profile.id, "on-disk");
    EXPECT_EQ(s.film.profile.id_hash, string_hash("on-disk"));
    EXPECT_EQ(s.film.profile.local_path, "/LUTs/film/on-disk.xmp");
    EXPECT_EQ(s.film.profile.get_full_path(), storages.container() + "/LUTs/film/on-disk.xmp");
    EXPECT_EQ(s.film.profile.get_cache_dir(), user->film_lut_cache_folder());
    EXPECT_TRUE(s.film.profile.is_exist);

    EXPECT_FALSE(s.update_film_profile("not-downloaded", user)) << "a missing file is not an error";
    // The path comes from the database row, whether or not the file is there; only is_exist
    // depends on the disk.
    EXPECT_EQ(s.film.profile.local_path, "/LUTs/film/not-downloaded.xmp");
    EXPECT_FALSE(s.film.profile.is_exist);

    // Starts from a reference with every field filled, so the check below can tell cleared fields
    // from ones that were never set.
    s.film.profile = resolved_before("on-disk");
    const Error error = s.update_film_profile("unknown", user);
    EXPECT_EQ(error.code.value(), 602);
    expect_unknown(s.film.profile, "unknown", storages.container(), user->film_lut_cache_folder());
}

TEST(ProfileResolution, RowsOfAnyDatabaseVersionAreResolved)
{
    // The storages list rows down to version -1; resolution must find every row that is listed.
    UserStorages storages;
    // The last argument is the row's db_version; the fixture's default is 1100, so -1 has to be
    // given explicitly.
    storages.add_film("film-any", "xmp", -1);
    storages.add_camera("camera-any", "xmp", -1);
    const auto& user = storages.user();

    State s;
    EXPECT_FALSE(s.update_film_profile("film-any", user));
    EXPECT_TRUE(s.film.profile.is_exist);
    // The camera database is consulted only for a space of the camera type; with another type the
    // step would succeed without finding the row.
    s.input.space = space("camera", ColorSpace::camera_type);
    EXPECT_FALSE(s.update_camera_profile("camera-any", user, nullptr));
    EXPECT_TRUE(s.input.camera.profile.is_exist);
}

TEST(ProfileResolution, PrintStep)
{
    UserStorages storages;
    storages.write("/LUTs/print/glossy.xmp", "xmp");
    const auto& user = storages.user();
    // Declared before the two add() calls because they change a list shared by the whole process,
    // which later tests would otherwise see.
    const ListRestorer restore;
    ProfileRecord on_disk, missing;
    on_disk.id = "glossy";
    on_disk.local_path = "/LUTs/print/glossy.xmp";
    missing.id = "matte";
    missing.local_path = "/LUTs/print/matte.xmp";
    multilut_list().add(on_disk);
    // No file was written for "matte", so it is in the list and absent from the disk, while
    // "glossy" is both.
    multilut_list().add(missing);

    struct Case {
        const char* what;
        bool enabled;
        const char* id;
        bool is_exist;
        const char* local_path;  // nullptr: the previous path stays
        const char* storage;     // nullptr: the container folder; "": empty; "old": as before
        // The switches expected after the step. All three start as false in the loop, so a true
        // here was set by the step itself.
        bool compensate_paper, normalize, cineon_print_space;
    };
    const Case cases[] = {
        {"disabled takes the linear switches", false, "cineon:film-log", true, nullptr, "old", false, true, false},
        {"built-in resets the reference", true, "cineon:film-log", false, "", "", true, false, true},
        {"linear", true, "linear", false, "", "", false, true, false},
        {"database profile on disk", true, "glossy", true, "/LUTs/print/glossy.xmp", nullptr, true, false, false},
        {"database profile not on disk", true, "matte", false, "/LUTs/print/matte.xmp", nullptr, true, false, false},
        {"unknown id leaves the switches", true, "nope", false, nullptr, "old", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new State per case keeps the switches and the reference of one case from showing up in
        // the next.
        State s;
        s.print_options.enabled = c.enabled;
        // Supplies the old path and folders that the "old" and null entries of the table expect to
        // find unchanged.
        s.print_options.print_media.profile = resolved_before("previous");
        s.film.compensate_paper = false;
        s.film.profile.normalize = false;
        s.print_options.cineon_print_space = false;
        // An id missing from the list is no error here, unlike in the film and camera steps, which
        // answer 602 for an unknown profile.
        EXPECT_FALSE(s.update_print_profile(c.id, user));
        const ProfileReference& reference = s.print_options.print_media.profile;
        EXPECT_EQ(reference.id, c.id);
        EXPECT_EQ(reference.id_hash, string_hash(c.id));
        EXPECT_EQ(reference.is_exist, c.is_exist);
        EXPECT_EQ(reference.local_path, c.local_path ? c.local_path : "/LUTs/old/previous.xmp");
        // Turns the table's shorthand into a path: null becomes the container folder, "old" the
        // folder set by resolved_before, and anything else stands for itself, such as "" for a
        // built-in.
        const std::string storage = !c.storage                        ? storages.container()
                                    : std::string(c.storage) == "old" ? "/old/storage"
                                                                      : c.storage;
        EXPECT_EQ(reference.storage_dir_path, storage);
        // Only the two database profiles have a non-empty path in the table. Built-ins and
        // untouched references have no print cache folder to compare.
        if (c.local_path && *c.local_path) {
            EXPECT_EQ(reference.get_cache_dir(), user->print_lut_cache_folder());
        }
        EXPECT_EQ(s.film.compensate_paper, c.compensate_paper);
        EXPECT_EQ(s.film.profile.normalize, c.normalize);
        EXPECT_EQ(s.print_options.cineon_print_space, c.cineon_print_space);
    }
}

TEST(ProfileResolution, CameraStep)
{
    UserStorages storages;
    storages.add_camera("alexa-logc", "xmp");
    const auto& user = storages.user();

    State s;
    s.input.space = space("camera", ColorSpace::camera_type);
    // This and the compression switch start opposite to what is expected below, so the checks
    // prove that resolving a camera profile turns the camera on and film compression off.
    s.input.camera.enabled = false;
    s.film.compression_enabled = true;
    ASSERT_FALSE(s.update_camera_profile("alexa-logc", user, nullptr));
    EXPECT_EQ(s.input.camera.profile.get_full_path(), storages.container() + "/LUTs/camera/alexa-logc.xmp");
    EXPECT_EQ(s.input.camera.profile.get_cache_dir(), user->camera_lut_cache_folder());
    EXPECT_TRUE(s.input.camera.profile.is_exist);
    EXPECT_TRUE(s.input.camera.enabled);
    EXPECT_FALSE(s.film.compression_enabled);

    const Error error = s.update_camera_profile("unknown-camera", user, nullptr);
    EXPECT_EQ(error.code.value(), 602);
    expect_unknown(s.input.camera.profile, "unknown-camera", storages.container(), user->camera_lut_cache_folder());

    // Another space: only the id is taken, and the space is made to match the current list.
    auto streams = std::make_shared<processor::StreamInput>();
    streams->add_space(space("rec709"));
    streams->add_space(space("rec2020"));
    streams->set_default(space("rec709"));
    // This id is in neither of the two entries just added, which forces the fallback to the
    // default, "rec709".
    s.input.space = space("withdrawn");
    s.input.space.name = "stale";
    // "any" has no row in the camera database, yet no 602 comes back: for a space of another type
    // the profile is not looked up.
    EXPECT_FALSE(s.update_camera_profile("any", user, streams));
    EXPECT_EQ(s.input.space.id, "rec709") << "a space the list lacks becomes its default";
    s.input.space = space("rec2020");
    s.input.space.name = "stale";
    EXPECT_FALSE(s.update_camera_profile("any", user, streams));
    EXPECT_EQ(s.input.space.name, "Space rec2020") << "the list's own entry replaces the record";
    EXPECT_EQ(s.input.camera.profile.id, "any");
}

TEST(ProfileResolution, UpdateProfilesRunsTheStepsInOrderAndStopsAtTheFirstError)
{
    UserStorages storages;
    storages.add_film("stock", "xmp");
    storages.add_camera("cam", "xmp");
    const auto& user = storages.user();

    State s;
    // Only the film id is unknown. The print id is a built-in and the camera id has a row, so both
    // later steps would change their references if they ran.
    s.film.profile = resolved_before("missing-stock");
    s.print_options.print_media.profile = resolved_before("cineon:film-log");
    s.input.space = space("camera", ColorSpace::camera_type);
    s.input.camera.profile = resolved_before("cam");
    const Error stopped = State::update_profiles(s, user, nullptr);
    EXPECT_EQ(stopped.code.value(), 602);
    EXPECT_FALSE(s.film.profile.is_exist);
    // Had the print step run, the built-in would have emptied this path, as the second call below
    // shows.
    EXPECT_EQ(s.print_options.print_media.profile.local_path, "/LUTs/old/cineon:film-log.xmp") << "not reached";
    EXPECT_EQ(s.input.camera.profile.storage_dir_path, "/old/storage") << "not reached";

    // Only the film reference is repaired. The other two still hold their old values, so the next
    // call has to resolve all three.
    s.film.profile.set("stock", "");
    const Error resolved = State::update_profiles(s, user, nullptr);
    EXPECT_FALSE(resolved) << resolved.message();
    EXPECT_TRUE(resolved.text.empty());
    EXPECT_TRUE(s.film.profile.is_exist);
    // Holds because printing is enabled in a new State; a disabled print step would take the
    // linear switches and leave this false.
    EXPECT_TRUE(s.print_options.cineon_print_space);
    EXPECT_TRUE(s.print_options.print_media.profile.local_path.empty());
    EXPECT_TRUE(s.input.camera.profile.is_exist);

    // Without a user there are no storages to search, and the caller gets the same code as for an
    // unknown profile instead of a crash.
    const Error no_user = State::update_profiles(s, nullptr, nullptr);
    EXPECT_EQ(no_user.code.value(), 602);
}
