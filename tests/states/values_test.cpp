// Ranged values and their mapping, and the copy rules and operations of profile references.

#include <vantelor/states/profile_reference.h>
#include <vantelor/states/values.h>

#include <gtest/gtest.h>

using namespace vantelor;

TEST(ScaleToRange, MapsLinearlyWithoutClamping)
{
    struct Case {
        const char* what;
        // Initialised in the order value, user minimum, user maximum, output minimum, output
        // maximum.
        RangedValue v;
        // Mirrors the position within the range: 25 of 0 to 100 is 0.25, which becomes 0.75, and
        // 0.75 of 0 to 4 gives 3.
        bool inverse;
        float expected;
    };
    // Either range may run downward because the signs cancel: for 0 in 100 to 0, (0 - 100) / (0 -
    // 100) is 1, which lands on the output end, 16. In the symmetric row, (0 + 50) / 100 is 0.5,
    // halfway between 0.5 and 1.5.
    const Case cases[] = {
        {"defringe details mid", {50, 0, 100, 0, 6}, false, 3.0f},
        {"at min", {0, 0, 100, 0, 6}, false, 0.0f},
        {"at max", {100, 0, 100, 0, 6}, false, 6.0f},
        {"inverse at min", {0, 0, 100, 0, 6}, true, 6.0f},
        {"inverse quarter", {25, 0, 100, 0, 4}, true, 3.0f},
        {"falling output range (lens zoom)", {100, 0, 100, 1, 0.5f}, false, 0.5f},
        {"downward user range (grain resolution)", {100, 100, 0, 0.1f, 16}, false, 0.1f},
        {"downward user range at its max", {0, 100, 0, 0.1f, 16}, false, 16.0f},
        {"symmetric range", {0, -50, 50, 0.5f, 1.5f}, false, 1.0f},
        {"above max is not clamped", {150, 0, 100, 0, 1}, false, 1.5f},
        {"below min is not clamped", {-100, 0, 100, 0, 1}, false, -1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(scale_to_range(c.v, c.inverse), c.expected) << c.what;
}

namespace {
constexpr std::uint64_t empty_hash = 14695981039346656037ull;  // FNV-1a offset basis

// Declared only in this test, so assign cannot depend on one particular record type; it works from
// members named id and local_path.
struct CatalogueRecord {
    std::string id;
    std::string local_path;
};

ProfileReference stale_reference()
{
    ProfileReference r;
    r.id = "kodak_like_5219";
    r.id_hash = 42;  // deliberately not the hash of the id
    r.is_exist = true;
    r.normalize = false;
    r.local_path = "film.xmp";
    r.cache_dir_path = "cache/";
    r.storage_dir_path = "store/";
    return r;
}
}  // namespace

TEST(ProfileReference, CopyKeepsTheStoredHashAssignmentRecomputesIt)
{
    const ProfileReference source = stale_reference();

    const ProfileReference copy(source);
    EXPECT_EQ(copy.id_hash, 42u);

    ProfileReference assigned;
    assigned = source;
    EXPECT_EQ(assigned.id_hash, string_hash("kodak_like_5219"));
    EXPECT_EQ(assigned.id, source.id);
    EXPECT_EQ(assigned.is_exist, true);
    EXPECT_EQ(assigned.normalize, false);
    EXPECT_EQ(assigned.local_path, source.local_path);
    EXPECT_EQ(assigned.cache_dir_path, source.cache_dir_path);
    EXPECT_EQ(assigned.storage_dir_path, source.storage_dir_path);

    const ProfileReference fresh;
    // A default reference holds all bits set instead of the hash of its id, and copying preserves
    // that marker.
    EXPECT_EQ(ProfileReference(fresh).id_hash, ~0ull);
    assigned = fresh;
    // Assignment hashes the id even when it has no bytes, which leaves FNV-1a at its starting
    // value. A default reference and one assigned from it therefore differ in id_hash.
    EXPECT_EQ(assigned.id_hash, empty_hash);
}

TEST(ProfileReference, Operations)
{
    ProfileReference r = stale_reference();
    EXPECT_EQ(r.get_full_path(), "store/film.xmp");
    r.set_storage_dir("C:\\store");
    // The directory and the local path are simply joined, so a caller of set_storage_dir must
    // supply the trailing separator, as "store/" did above.
    EXPECT_EQ(r.get_full_path(), "C:\\storefilm.xmp");  // nothing inserted between the parts
    r.set_cache_dir("lut-cache");
    EXPECT_EQ(r.get_cache_dir(), "lut-cache");

    // Unlike a direct write to id, set updates the hash along with it.
    r.set("print_2383", "print.xmp");
    EXPECT_EQ(r.get_id(), "print_2383");
    EXPECT_EQ(r.id_hash, string_hash("print_2383"));
    EXPECT_EQ(r.local_path, "print.xmp");
    EXPECT_TRUE(r.is_exist);  // other fields untouched

    r.assign(CatalogueRecord{"camera_a", "cams/a.xmp"});
    EXPECT_EQ(r.id, "camera_a");
    EXPECT_EQ(r.id_hash, string_hash("camera_a"));
    EXPECT_EQ(r.local_path, "cams/a.xmp");
    // The directory set earlier survives, as assign replaces only what the record supplies and the
    // hash derived from it.
    EXPECT_EQ(r.cache_dir_path, "lut-cache");
}
