/*
 * Checks how gate bundles are looked up and how a gate is fitted to a target frame. Ids are hashed
 * with string_hash, the repository maps each hash to a bundle, and find_gate then picks a shape
 * inside that bundle by its text id. The geometry and fit tests take their bundles from the same
 * lookup and compare window sizes, scales and pixel sizes with worked values. The repository is
 * shared by the whole process, so the tests also check that lookups leave it unchanged.
 */
#include "vantelor/platform/string_hash.h"
#include "vantelor/resources/gate_fit.h"
#include "vantelor/resources/gate_repository.h"

#include "first_use.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vantelor;
using math::float2_component_ref;

namespace {

// The expected id list, in catalogue order, so comparing it with a filter result checks order as
// well as content.
std::vector<std::uint64_t> catalogue_hashes()
{
    std::vector<std::uint64_t> hashes;
    for (const auto& bundle : gate_catalogue)
        hashes.push_back(string_hash(bundle.id));
    return hashes;
}

// The static pointer keeps the bundle found last alive behind the returned reference. The next
// call replaces it, so a test that holds two bundles at once relies on the shared repository
// owning them too.
const OverscanBundleDefinition& bundle(const char* id)
{
    static std::shared_ptr<const OverscanBundleDefinition> keep;
    keep = find_gate_bundle(id);
    if (!keep)
        throw std::runtime_error(std::string("no bundle ") + id);
    return *keep;
}

TextureDesc source_of(std::size_t width, std::size_t height)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    return desc;
}

}  // namespace

TEST(GateRepository, FiltersByCategoryInCatalogueOrder)
{
    const auto repo = gate_repo();
    // An empty category list means no filtering, not an empty result.
    EXPECT_EQ(filter_gate_ids(repo, {}), catalogue_hashes());
    EXPECT_EQ(filter_gate_ids(repo, {1}), catalogue_hashes());
    EXPECT_TRUE(filter_gate_ids(repo, {7}).empty());
    // Each requested category that a bundle holds lists it once more.
    EXPECT_EQ(filter_gate_ids(repo, {0, 1}).size(), 14u);
}

TEST(GateRepository, FindsTheDefaultAndNothingForAnAbsentIdWithoutChangingItself)
{
    const auto repo = gate_repo();
    EXPECT_EQ(repo, gate_repo());
    const auto found = repo_item(repo, default_gate_bundle_id());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "film_gates_academy_super_35mm_137");
    EXPECT_EQ(repo->ids[4], default_gate_bundle_id());

    const std::uint64_t absent = string_hash("film_gates_imax_70mm");
    EXPECT_FALSE(repo_item(repo, absent));
    EXPECT_FALSE(find_gate_bundle("film_gates_imax_70mm"));
    // A lookup that inserted a blank entry for the absent id, as operator[] of a map does, would
    // show up in these counts.
    EXPECT_EQ(repo->items.size(), 7u);
    EXPECT_EQ(repo->items.count(absent), 0u);
    EXPECT_EQ(repo->ids, catalogue_hashes());
    // A default-constructed repository also answers with an empty result.
    EXPECT_FALSE(repo_item(GateRepository{}, default_gate_bundle_id()));
}

TEST(GateRepository, BuildingTwiceGivesEqualButSeparateCopies)
{
    const auto a = build_gate_repo();
    const auto b = build_gate_repo();
    EXPECT_EQ(a->ids, b->ids);
    const auto first = repo_item(a, default_gate_bundle_id());
    // The bundles are separate objects in each build, while the image sets inside them are still
    // those of the catalogue.
    EXPECT_NE(first, repo_item(b, default_gate_bundle_id()));
    EXPECT_EQ(first->shapes[0].images, gate_catalogue[4].shapes[0].images);
}

TEST(GateRepository, ConcurrentFirstCallsShareOneRepository)
{
    expect_one_instance_under_concurrent_first_calls(gate_repo);
}

TEST(GateRepository, FindsShapesByExactId)
{
    const auto& super16 = bundle("film_gates_super_16mm_166");
    EXPECT_EQ(find_gate(super16, "film_gate_neat_Sharp").state.name, "Neat Sharp");
    try {
        find_gate(super16, "film_gate_neat_sharp");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The message is compared in full, including the colon and space at its end.
        EXPECT_STREQ(e.what(), "Vantelor error: Gate film_gate_neat_sharp not found: ");
    }
    EXPECT_THROW(find_gate(bundle("film_gates_super_8mm_133"), "film_gate_neat_Sharp"), std::runtime_error);
    // Comparing addresses shows that find_gate returns a reference into the repository's own
    // bundle and not a copy. Index 3 is the empty shape.
    EXPECT_EQ(&find_gate(bundle("film_gates_super_8mm_133"), "film_gate_empty"),
              &repo_item(gate_repo(), string_hash("film_gates_super_8mm_133"))->shapes[3]);
}

TEST(GateGeometry, WindowCentreAndSize)
{
    const auto& super8 = bundle("film_gates_super_8mm_133").geometry;
    // The size is in canvas pixels: 3640 - 780 = 2860 wide and 2204 - 50 = 2154 high.
    const math::float2 size = super8.window_size();
    EXPECT_EQ(float2_component_ref(size.x), 2860.f);
    EXPECT_EQ(float2_component_ref(size.y), 2154.f);
    // The centre is a fraction of the canvas: x is (780 + 3640) / 2 / 4096 = 0.53955 and y is (50
    // + 2204) / 2 / 2254 = 0.5.
    const math::float2 centre = super8.window_center();
    EXPECT_NEAR(float2_component_ref(centre.x), 0.5395508f, 1e-7);
    EXPECT_EQ(float2_component_ref(centre.y), 0.5f);
    const math::float2 ultra16 = bundle("film_gates_ultra_16mm_185").geometry.window_center();
    EXPECT_NEAR(float2_component_ref(ultra16.x), 0.5029297f, 1e-7);
    EXPECT_NEAR(float2_component_ref(ultra16.y), 0.4991127f, 1e-7);
}

TEST(GateFit, ScalesRemapsAndImageSizes)
{
    const TargetSize hd{1920, 1080};
    const auto& super8 = bundle("film_gates_super_8mm_133");
    const auto& panavision = bundle("film_gates_ultra_panavision_65mm_276");
    EXPECT_NEAR(gate_fit_scale(super8, hd, source_of(2860, 2154)), 1.19887f, 1e-5);
    EXPECT_NEAR(gate_fit_scale(panavision, hd, source_of(7210, 2700)), 1.55878f, 1e-5);

    const TextureDesc gate_image = source_of(4096, 2254);
    // The source size matters: for the same gate and target, going from 2860 to 4096 pixels wide
    // raises the expected scale from 1.19887 to 1.71699, which is the same ratio.
    EXPECT_NEAR(gate_fit_scale(super8, hd, gate_image), 1.71699f, 1e-5);

    struct Case {
        float setting;
        float scale;
        float inverse_scale;
        std::size_t width, height;
    };
    // The scale runs linearly from 1 to the fit scale 1.71699, so 50 gives (1 + 1.71699) / 2 =
    // 1.35849. The inverse runs from 1 / 1.71699 = 0.58242 up to 1. Sizes round down: at 50 the
    // width is 1920 * 1.35849 = 2608.3, giving 2608, and the height 2608.3 * 2254 / 4096 = 1435.3,
    // giving 1435.
    const Case cases[] = {
        {0, 1.0f, 0.58242f, 1920, 1056},
        {50, 1.35849f, 0.79121f, 2608, 1435},
        {100, 1.71699f, 1.0f, 3296, 1814},
    };
    for (const Case& c : cases) {
        const RangedValue scale{c.setting, 0, 100, 1, 2};
        const RangedValue lens_zoom{c.setting, 0, 100, 1, 0.5f};
        EXPECT_NEAR(remap_gate_scale(super8, scale, hd, gate_image), c.scale, 1e-5) << c.setting;
        EXPECT_NEAR(remap_gate_inverse_scale(super8, lens_zoom, hd, gate_image), c.inverse_scale, 1e-5) << c.setting;
        TextureDesc out = gate_image;
        out.label = "gate";
        out = gate_image_size(super8, scale, hd, out, false);
        EXPECT_EQ(out.width, c.width) << c.setting;
        EXPECT_EQ(out.height, c.height) << c.setting;
        EXPECT_EQ(out.label, "gate") << "other fields are copied";
    }

    // A strip takes its size from the frame height: 1080 high, and 1080 * 1077 / 2254 = 516.04
    // wide, rounded down to 516.
    const TextureDesc strip = gate_image_size(super8, {0, 0, 100, 1, 2}, hd, source_of(1077, 2254), true);
    EXPECT_EQ(strip.width, 516u);
    EXPECT_EQ(strip.height, 1080u);
}

TEST(GateFit, DegenerateSizesGiveNoPixelsInsteadOfUndefinedConversions)
{
    const auto& super8 = bundle("film_gates_super_8mm_133");
    const RangedValue scale{50, 0, 100, 1, 2};
    // A source without pixels gives the neutral factor 1 instead of a division result.
    EXPECT_EQ(remap_gate_inverse_scale(super8, scale, {1920, 1080}, source_of(0, 0)), 1.f);
    // Zero over zero: the strip's width and the gate image's height are not a number.
    EXPECT_EQ(gate_image_size(super8, scale, {1920, 1080}, source_of(0, 0), true).width, 0u);
    EXPECT_EQ(gate_image_size(super8, scale, {1920, 1080}, source_of(0, 0), false).height, 0u);
    // A frame of one pixel: the sizes round down to nothing, but an image gets at least one pixel.
    for (const bool strip : {true, false}) {
        const TextureDesc tiny = gate_image_size(super8, scale, {1, 1}, source_of(1077, 2254), strip);
        EXPECT_GE(tiny.width, 1u) << strip;
        EXPECT_GE(tiny.height, 1u) << strip;
    }
}
