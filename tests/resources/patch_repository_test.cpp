/*
 * Checks the film damage presets and the repository built from them. A PatchBundle takes a set of
 * encoded images, decodes them, groups them by pixel area, fills shorter groups up to the length
 * of the longest and shuffles each group. The tests run this on the real dust, hair and scratch
 * sets and on tiny PNGs made here, where the expected groups can be counted by hand. Because of
 * the shuffle, contents are compared without regard to order.
 */
#include "vantelor/platform/string_hash.h"
#include "vantelor/resources/damage_catalogue.h"
#include "vantelor/resources/patch_repository.h"

#include "first_use.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <set>

using namespace vantelor;

namespace {

// A small RGB PNG whose colour tells the images apart.
std::vector<std::uint8_t> png(int width, int height, int shade)
{
    // PNG is lossless, so two images of equal size but different shade also differ as files, and
    // the tests can tell them apart by their bytes alone. Note that cv::Mat takes the height
    // before the width.
    std::vector<std::uint8_t> bytes;
    cv::imencode(".png", cv::Mat(height, width, CV_8UC3, cv::Scalar::all(shade)), bytes);
    return bytes;
}

// A state with its id set and everything else at the defaults, which is enough to name a bundle.
states::PatchState kind(const char* id)
{
    states::PatchState state;
    state.id = id;
    return state;
}

// The five numbers are the value, its input range and its output range, in that order.
void expect_ranged(const RangedValue& v, std::array<float, 5> expected, const std::string& what)
{
    EXPECT_EQ((std::array<float, 5>{v.value, v.min, v.max, v.out_min, v.out_max}), expected) << what;
}

}  // namespace

TEST(DamageCatalogue, PresetsOfTheThreeKinds)
{
    ASSERT_EQ(damage_catalogue.size(), 3u);
    struct Row {
        const char* id;
        const char* name;
        const ImageSet* images;
        // One expected value serves both flags: perspective and rotation are on for dust and hairs
        // and off for scratches.
        std::uint8_t perspective_and_rotation;
        float amount, size_balance;
        std::array<float, 5> scale;
    };
    const Row rows[] = {
        {"dust", "Dust", &dust_images, 1, 4, 50, {50, 0, 100, 0, 2}},
        {"hairs", "Hairs", &hairs_images, 1, 4, 50, {50, 0, 100, 0, 2}},
        {"scratches", "Scratches", &scratches_images, 0, 2, 25, {20, 0, 100, 0, 1}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const DamageDefinition& entry = damage_catalogue[i];
        const states::PatchState& s = entry.state;
        const Row& row = rows[i];
        EXPECT_EQ(s.id, row.id);
        EXPECT_EQ(s.name, row.name);
        EXPECT_EQ(entry.images, row.images);
        EXPECT_EQ(entry.kind, 0);
        EXPECT_EQ(entry.categories, (std::vector<std::int32_t>{0, 1}));
        EXPECT_TRUE(s.enabled);
        EXPECT_EQ(s.amount_scale, 1.f);
        EXPECT_EQ(s.reference_width, 3840u);
        EXPECT_EQ(s.variations.random_scale_y, 1);
        EXPECT_EQ(s.variations.random_scale_x, 1);
        EXPECT_EQ(s.variations.random_perspective, row.perspective_and_rotation);
        EXPECT_EQ(s.variations.random_rotation, row.perspective_and_rotation);
        expect_ranged(s.amount, {row.amount, 0, 128, 0, 128}, row.id);
        expect_ranged(s.negative_balance, {0, 0, 100, 0, 1}, row.id);
        expect_ranged(s.size_balance, {row.size_balance, 0, 100, 0, 1}, row.id);
        expect_ranged(s.opacity, {100, 0, 100, 0, 1}, row.id);
        expect_ranged(s.scale, row.scale, row.id);
        expect_ranged(s.chromaticity, {100, 0, 100, 0, 1}, row.id);
    }
}

TEST(PatchRepository, HoldsTheThreeKindsWithTheirSizeLists)
{
    const auto repo = patch_repo();
    // The order matters: the filter is expected to list the kinds as dust, hairs, scratches, and
    // the rows below pick their ids by index.
    const std::vector<std::uint64_t> ids = {string_hash("dust"), string_hash("hairs"), string_hash("scratches")};
    EXPECT_EQ(filter_patch_ids(repo, {}), ids);
    EXPECT_EQ(filter_patch_ids(repo, {1}), ids);
    EXPECT_TRUE(filter_patch_ids(repo, {7}).empty());

    struct Row {
        std::uint64_t id;
        std::vector<std::uint64_t> sizes;
        std::uint64_t per_size;
        const ImageSet* set;
    };
    // Sizes are pixel areas in ascending order, whatever the order in the set: dust of 16, 32, 64
    // and 128 pixels square gives 256, 1024, 4096 and 16384. Scratches of 64 x 128 give 8192 and
    // those of 256 x 1024 give 262144.
    const Row rows[] = {
        {ids[0], {256, 1024, 4096, 16384}, 200, &dust_images},
        {ids[1], {4096, 16384, 65536}, 200, &hairs_images},
        {ids[2], {8192, 32768, 65536, 262144}, 50, &scratches_images},
    };
    for (const Row& row : rows) {
        const auto bundle = repo_item(repo, row.id);
        ASSERT_TRUE(bundle);
        EXPECT_EQ(patch_definition_id(bundle->state()), row.id);
        EXPECT_EQ(bundle->sizes(), row.sizes) << bundle->state().id;
        for (const std::uint64_t area : row.sizes) {
            EXPECT_EQ(bundle->count(area), row.per_size);
            const auto& image = bundle->image(area, 0);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width * image->height, area);
            EXPECT_EQ(image->channels, 4u);
            // Each image record carries the hashed id of its kind, so it can be traced back
            // without the bundle.
            EXPECT_EQ(image->id, row.id);
            // The record keeps the encoded file of the set, byte for byte.
            EXPECT_NE(std::find(row.set->begin(), row.set->end(), image->data), row.set->end());
        }
    }
}

TEST(PatchRepository, LookupOfAnAbsentIdFindsNothingAndInsertsNothing)
{
    const auto repo = patch_repo();
    const std::uint64_t absent = string_hash("fingerprints");
    EXPECT_FALSE(repo_item(repo, absent));
    // The counts show that asking for an unknown id did not add an entry to the shared repository.
    EXPECT_EQ(repo->items.size(), 3u);
    EXPECT_EQ(repo->items.count(absent), 0u);
    EXPECT_EQ(repo->ids.size(), 3u);
}

TEST(PatchRepository, ConcurrentFirstCallsShareOneRepository)
{
    expect_one_instance_under_concurrent_first_calls(patch_repo);
}

TEST(PatchDefinitionId, HashesTheIdOnly)
{
    states::PatchState a = kind("dust"), b = kind("dust");
    // Changing the name and the amount must not change the hash, so edited settings still lead to
    // the same bundle.
    b.name = "Other";
    b.amount.value = 99;
    EXPECT_EQ(patch_definition_id(a), patch_definition_id(b));
    EXPECT_EQ(patch_definition_id(a), string_hash("dust"));
    EXPECT_NE(patch_definition_id(a), patch_definition_id(kind("hairs")));
}

TEST(PatchBundle, GroupsByAreaAndFillsShortGroupsByRepeating)
{
    // Three images of 4 x 4 and one of 2 x 8 (the same area: one group) and one of 3 x 3.
    const ImageSet set = {png(4, 4, 10), png(3, 3, 20), png(4, 4, 30), png(2, 8, 40), png(4, 4, 50)};
    const PatchBundle bundle(kind("dust"), set, 0, {0, 1});
    EXPECT_EQ(bundle.sizes(), (std::vector<std::uint64_t>{9, 16}));
    // Three images of 4 x 4 and one of 2 x 8 all have area 16, so they form the longest group.
    EXPECT_EQ(bundle.count(16), 4u);
    EXPECT_EQ(bundle.count(9), 4u);  // one image, repeated up to the largest group
    // Collects addresses, so four elements mean four separate records even though their data is
    // the same.
    std::set<const states::PatchImage*> records;
    for (std::uint64_t i = 0; i < 4; ++i) {
        records.insert(bundle.image(9, i).get());
        EXPECT_EQ(bundle.image(9, i)->data, set[1]);
    }
    EXPECT_EQ(records.size(), 4u) << "each repetition is a record of its own";
    // A multiset ignores the shuffled order but would still notice a duplicated or missing image.
    std::multiset<std::vector<std::uint8_t>> area16;
    for (std::uint64_t i = 0; i < 4; ++i)
        area16.insert(bundle.image(16, i)->data);
    EXPECT_EQ(area16, (std::multiset<std::vector<std::uint8_t>>{set[0], set[2], set[3], set[4]}));
}

TEST(PatchBundle, LimitKeepsTheFirstImagesInSetOrder)
{
    ImageSet set;
    for (int i = 0; i < 6; ++i)
        set.push_back(png(2, 2, i * 10));
    set.push_back(png(1, 1, 0));
    // The last argument limits each area group to 4 images, not the set as a whole: the 1 x 1
    // image comes seventh and is still kept. The 3 is the kind, which is passed on to the image
    // records.
    const PatchBundle bundle(kind("hairs"), set, 3, {}, 4);
    EXPECT_EQ(bundle.count(4), 4u);
    // The single 1 x 1 image is repeated up to the longest group as it stands after the limit, 4,
    // and not up to the 6 images supplied.
    EXPECT_EQ(bundle.count(1), 4u);
    std::multiset<std::vector<std::uint8_t>> kept;
    for (std::uint64_t i = 0; i < 4; ++i) {
        kept.insert(bundle.image(4, i)->data);
        EXPECT_EQ(bundle.image(4, i)->kind, 3);
    }
    // The limit is applied in set order and before the shuffle, so the first four images survive
    // in any order.
    EXPECT_EQ(kept, (std::multiset<std::vector<std::uint8_t>>{set[0], set[1], set[2], set[3]}));
}

TEST(PatchBundle, IndexesWrapAndUnknownAreasGiveTheEmptyImage)
{
    const auto dust = repo_item(patch_repo(), string_hash("dust"));
    ASSERT_TRUE(dust);
    // The group holds 200 images, so index 200 wraps round to 0.
    EXPECT_EQ(dust->image(256, 200), dust->image(256, 0));
    EXPECT_FALSE(dust->image(300, 0));
    // The addresses of the returned references are compared: a miss refers to one lasting empty
    // pointer, whatever the area and index.
    EXPECT_EQ(&dust->image(300, 0), &dust->image(301, 5)) << "one shared empty pointer";
    EXPECT_EQ(dust->count(300), 0u);
}

TEST(PatchBundle, BrokenImagesAreSkippedAndTheGoodOnesKept)
{
    const std::vector<std::uint8_t> good = png(8, 8, 200);
    std::vector<std::uint8_t> truncated = good;
    // Half of the file still starts with a valid signature, so this case fails later in decoding
    // than the noise does.
    truncated.resize(truncated.size() / 2);
    const std::vector<std::uint8_t> noise = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const ImageSet set = {{}, truncated, good, noise, png(4, 4, 100)};
    const PatchBundle bundle(kind("scratches"), set, 0, {0, 1});
    // Just the 4 x 4 and the 8 x 8 image remain, and the broken entries around them leave no empty
    // group behind.
    EXPECT_EQ(bundle.sizes(), (std::vector<std::uint64_t>{16, 64}));
    EXPECT_EQ(bundle.image(64, 0)->data, good);

    // With no usable image the bundle can still be built and queried: it has no sizes, counts zero
    // and returns an empty pointer.
    const PatchBundle nothing(kind("scratches"), ImageSet{{}, truncated, noise}, 0, {0, 1});
    EXPECT_TRUE(nothing.sizes().empty());
    EXPECT_EQ(nothing.count(64), 0u);
    EXPECT_FALSE(nothing.image(64, 0));
}

TEST(PatchBundle, EachBuildShufflesItsGroupsAnew)
{
    // Two bundles of the same 200 dust images hold the same records in (almost surely) different orders.
    const auto build = [] {
        // The first 200 dust images are the 128 x 128 ones, so they form a single group of area
        // 16384.
        return PatchBundle(kind("dust"), ImageSet(dust_images.begin(), dust_images.begin() + 200), 0, {});
    };
    const PatchBundle a = build(), b = build();
    std::vector<std::vector<std::uint8_t>> order_a, order_b;
    for (std::uint64_t i = 0; i < 200; ++i) {
        order_a.push_back(a.image(16384, i)->data);
        order_b.push_back(b.image(16384, i)->data);
    }
    // This could fail by chance only if both shuffles gave the same order out of the 200! possible
    // ones.
    EXPECT_NE(order_a, order_b);
    // Sorting removes the order, so the last check compares contents alone: the shuffle must
    // neither lose nor repeat an image.
    std::sort(order_a.begin(), order_a.end());
    std::sort(order_b.begin(), order_b.end());
    EXPECT_EQ(order_a, order_b);
}
