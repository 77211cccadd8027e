// The film-damage stage: how the patches of a kind are batched and which pictures they draw, the placement
// records the launches receive, freeze across frames, failures that cost a batch but never the frame, and
// the drawing itself under the gate mask.

#include "stage_fixture.h"

#include <vantelor/platform/string_hash.h>
#include <vantelor/processing/kernels/film_damage.h>
#include <vantelor/resources/patch_repository.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// The repository's bundles are made on first use, each size group shuffled: fixing the shuffles before any
// test of this executable runs makes the pictures a draw picks the same on every run.
class FixedPatchShuffles : public ::testing::Environment {
public:
    void SetUp() override { vantelor::seed_patch_shuffles(11); }
};
[[maybe_unused]] ::testing::Environment* const fixed_patch_shuffles =
    ::testing::AddGlobalTestEnvironment(new FixedPatchShuffles);

using vantelor::FilmDamageKernel;
using vantelor::PatchKernel;
using vantelor::PatchOptions;
using vantelor::PatchPlacement;
using vantelor::State;
using vantelor::states::PatchState;

class FilmDamage : public StageTest {
protected:
    void SetUp() override
    {
        StageTest::SetUp();
        vantelor::shared_patch_cache().clear();  // its textures belong to the previous test's streams
        vantelor::reseed_patch_engines(3);
    }

    void TearDown() override
    {
        vantelor::shared_patch_cache().clear();
        StageTest::TearDown();
    }

    /// The repository's kind with that id, with `count` patches and no per-frame jitter.
    static PatchState kind(const std::string& id, float count)
    {
        const auto bundle = repo_item(vantelor::patch_repo(), vantelor::string_hash(id));
        PatchState patch = bundle->state();
        patch.amount.value = count;  // mapped 0..128 onto 0..128
        return patch;
    }

    static std::shared_ptr<const vantelor::PatchBundle> bundle_of(const PatchState& patch)
    {
        return repo_item(vantelor::patch_repo(), vantelor::patch_definition_id(patch));
    }

    /// Draws one kind from a grey frame into a new destination; the kernel stays alive (with its placement
    /// buffers) until the next call.
    std::vector<float> draw(const PatchState& patch, PatchOptions options = {}, std::size_t w = 64, std::size_t h = 36)
    {
        source_ = texture_of(constant(w, h, {0.5f, 0.5f, 0.5f, 1.0f}), w, h);
        destination_ = blank(w, h);
        cudacpu::reset_counters();
        if (fail_)
            fail_();
        kernel_ =
            std::make_unique<PatchKernel>(stream, patch, bundle_of(patch), options, source_, destination_, no_wait, "");
        kernel_->process();
        return floats_of(destination_);
    }

    static std::vector<cudacpu::LaunchRecord> patch_launches()
    {
        std::vector<cudacpu::LaunchRecord> out;
        for (const auto& l : cudacpu::launch_log())
            if (l.kernel.rfind("kernel_vantelor_patch0", 0) == 0)
                out.push_back(l);
        return out;
    }

    /// The placement record that patch i of a launch points at.
    static PatchPlacement placement(const cudacpu::LaunchRecord& launch, std::size_t i)
    {
        const auto* address = param<const void*>(launch, 3 + 2 * i);
        EXPECT_EQ(cudacpu::allocation_bytes(address), sizeof(PatchPlacement));
        PatchPlacement p;
        std::memcpy(&p, address, sizeof p);
        return p;
    }

    std::shared_ptr<vantelor::TextureHolder> source_, destination_;
    std::unique_ptr<PatchKernel> kernel_;
    std::function<void()> fail_;  // arms a failure once the counters are reset
};

TEST_F(FilmDamage, PatchesAreDrawnSixALaunch)
{
    struct Case {
        float count;
        std::vector<std::string> launches;
        std::vector<int> starts;  // the first patch slot of each launch
    };
    const Case cases[] = {
        {13,
         {"kernel_vantelor_patch06_overlay", "kernel_vantelor_patch06_overlay", "kernel_vantelor_patch01_overlay"},
         {0, 6, 12}},
        {6, {"kernel_vantelor_patch06_overlay"}, {0}},
        {5, {"kernel_vantelor_patch05_overlay"}, {0}},
        {0, {}, {}},
    };
    for (const Case& c : cases) {
        PatchState patch = kind("dust", c.count);
        patch.size_balance.value = 100;  // every size group alike
        draw(patch);
        const auto launches = patch_launches();
        ASSERT_EQ(launches.size(), c.launches.size()) << c.count;
        for (std::size_t i = 0; i < launches.size(); ++i) {
            const auto& launch = launches[i];
            EXPECT_EQ(launch.kernel, c.launches[i]) << c.count;
            const std::size_t n = std::size_t(launch.kernel[22] - '0');
            // Source, destination, a picture and a placement per patch, the gate mask: nothing missing.
            EXPECT_EQ(launch.params.size(), 3 + 2 * n) << c.count;
            // Only the first launch reads the source; the later ones draw over the destination.
            const auto* first_source = param<const void*>(launch, 0, 16);
            const auto* destination = param<const void*>(launch, 1, 16);
            EXPECT_EQ(first_source == destination, i > 0) << c.count;
        }
        if (c.count == 0) {
            EXPECT_EQ(cudacpu::launch_count("kernel_vantelor_pass"), 1u);
        }
    }
}

TEST_F(FilmDamage, SizeBalanceWeighsThePictureSizes)
{
    // Dust pictures are 16, 32, 64 and 128 pixels square. With a patches, size i weighs
    // w(i) = max(0, 1 - (1 - b) i) and gets floor(w(i) a a / S) pictures, S = sum floor(w(i) a); the launches
    // use the gathered list from the start, again from its beginning when it is shorter than the count.
    struct Case {
        float balance;
        std::vector<std::size_t> widths;  // of the pictures of patches 0 to 12
    };
    const Case cases[] = {
        {50, {16, 16, 16, 16, 16, 16, 16, 16, 32, 32, 32, 32, 16}},      // S = 19: 8 and 4
        {100, {16, 16, 16, 32, 32, 32, 64, 64, 64, 128, 128, 128, 16}},  // S = 52: 3 each
        {0, {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16}},       // S = 13: all the first
    };
    for (const Case& c : cases) {
        PatchState patch = kind("dust", 13);
        patch.size_balance.value = c.balance;
        draw(patch);
        std::vector<std::size_t> widths;
        for (const auto& launch : patch_launches())
            for (std::size_t i = 0; 2 + 2 * i + 1 < launch.params.size(); ++i)
                widths.push_back(texture_extent(launch, 2 + 2 * i).first);
        EXPECT_EQ(widths, c.widths) << c.balance;
    }
}

TEST_F(FilmDamage, PlacementRecordsAreDefinedToTheLastByte)
{
    // Negative balance 1/2 of 6 patches: a count of 3, decremented before each draw, so patches 0 and 1 are
    // negatives. No random warp or rotation: identity matrix, no turn.
    PatchState patch = kind("scratches", 6);
    patch.negative_balance.value = 50;
    patch.scale.value = 50;
    patch.variations.random_perspective = 0;
    patch.variations.random_rotation = 0;
    patch.reference_width = 128;
    draw(patch, {}, 64, 36);
    const auto launches = patch_launches();
    ASSERT_EQ(launches.size(), 1u);
    for (std::size_t i = 0; i < 6; ++i) {
        const PatchPlacement p = placement(launches[0], i);
        unsigned char bytes[sizeof p];
        std::memcpy(bytes, &p, sizeof p);
        EXPECT_EQ(p.negative, i < 2 ? 1 : 0) << i;
        for (std::size_t b = 71; b < 76; ++b)
            EXPECT_EQ(bytes[b], 0) << "byte " << b;
        EXPECT_EQ(p.rotation, 0.0f);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (std::size_t k = 0; k < 9; ++k)
            EXPECT_NEAR(p.perspective[k], identity[k], 1e-6f) << k;
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LT(p.x, 1.0f);
        // Size draws of 0.4..1 times the mapped scale (1/2), times the frame's 64 over the reference 128.
        EXPECT_GE(p.scale_x, 0.1f - 1e-6f);
        EXPECT_LE(p.scale_x, 0.25f);
        EXPECT_EQ(p.size_factor, 0.5f);
        EXPECT_GE(p.opacity, 0.7f);
        EXPECT_LE(p.opacity, 1.0f);
        EXPECT_EQ(p.chromaticity, 1.0f);
    }
}

TEST_F(FilmDamage, AReferenceWidthOfZeroCountsAsTheFramesOwn)
{
    PatchState patch = kind("dust", 2);
    patch.reference_width = 0;
    draw(patch);
    const auto launches = patch_launches();
    ASSERT_EQ(launches.size(), 1u);
    for (std::size_t i = 0; i < 2; ++i) {
        const PatchPlacement p = placement(launches[0], i);
        EXPECT_TRUE(std::isfinite(p.scale_x) && std::isfinite(p.scale_y)) << i;
        EXPECT_EQ(p.size_factor, 1.0f);
    }
}

TEST_F(FilmDamage, FreezeRepeatsPicturesAndPlacementsAcrossFrames)
{
    PatchState patch = kind("hairs", 7);
    patch.scale.value = 37;  // a key of its own in the process-wide placement cache
    const PatchOptions frozen{true, true, nullptr};
    const auto record = [&] {
        std::vector<std::pair<const void*, std::vector<unsigned char>>> out;
        for (const auto& launch : patch_launches())
            for (std::size_t i = 0; 2 + 2 * i + 1 < launch.params.size(); ++i) {
                const PatchPlacement p = placement(launch, i);
                std::vector<unsigned char> bytes(sizeof p);
                std::memcpy(bytes.data(), &p, sizeof p);
                bytes.erase(bytes.begin() + 60, bytes.begin() + 68);  // opacity and chromaticity follow the settings
                out.emplace_back(param<const void*>(launch, 2 + 2 * i, 8), bytes);
            }
        return out;
    };
    const auto first_frame = draw(patch, frozen);
    const auto first = record();
    ASSERT_EQ(first.size(), 7u);
    vantelor::reseed_patch_engines(99);  // the next frame draws other numbers
    patch.opacity.value = 40;
    draw(patch, frozen);
    const auto second = record();
    EXPECT_EQ(second, first);
    for (const auto& launch : patch_launches())
        EXPECT_FLOAT_EQ(placement(launch, 0).opacity, 0.4f);
    // Unfrozen, the same engine state draws elsewhere.
    vantelor::reseed_patch_engines(99);
    draw(patch, {false, false, nullptr});
    EXPECT_NE(record(), first);
}

TEST_F(FilmDamage, AFailedBatchIsSkippedAndTheFrameIsKept)
{
    // Each patch's placement is one device allocation. A failure costs its batch, which is not launched
    // with fewer arguments; later batches draw over the source; with none drawn the source is copied.
    struct Case {
        const char* name;
        float count;
        unsigned failing_allocation;
        std::vector<std::string> launches;
    };
    const Case cases[] = {
        {"only batch", 2, 2, {"kernel_vantelor_pass"}},
        {"first of two", 8, 3, {"kernel_vantelor_patch02_overlay"}},
        {"second of two", 8, 8, {"kernel_vantelor_patch06_overlay"}},
    };
    for (const Case& c : cases) {
        PatchState patch = kind("dust", c.count);
        patch.size_balance.value = 0;
        fail_ = [&] { cudacpu::fail_call("cudaMalloc", c.failing_allocation, cudaErrorMemoryAllocation); };
        const auto out = draw(patch);
        fail_ = nullptr;
        cudacpu::clear_failures();
        std::vector<std::string> names;
        for (const auto& l : cudacpu::launch_log())
            if (l.kernel.rfind("kernel_vantelor_", 0) == 0)
                names.push_back(l.kernel);
        EXPECT_EQ(names, c.launches) << c.name;
        // The one launch reads the source, whichever batch failed.
        const auto launches = patch_launches();
        if (!launches.empty()) {
            EXPECT_NE(param<const void*>(launches[0], 0, 16), param<const void*>(launches[0], 1, 16)) << c.name;
        }
        // The frame is there: grey wherever no patch landed, never the blank destination.
        std::size_t grey = 0;
        for (std::size_t i = 0; i < out.size(); i += 4)
            grey += out[i] == 0.5f;
        EXPECT_GT(grey, out.size() / 8) << c.name;
    }
}

TEST_F(FilmDamage, DamageDarkensBrightensAndStaysInsideTheGate)
{
    constexpr std::size_t w = 64, h = 36;
    struct Case {
        const char* name;
        float negative_balance;
        float mask;  // the gate mask's level, < 0 for none
        bool darker, brighter;
    };
    // A full negative balance leaves the last patch positive (the count is decremented before each draw);
    // whether that one patch darkens a pixel depends on which picture the bundle's shuffle gave it, so
    // only the brightening is checked there.
    const Case cases[] = {
        {"positive, no mask", 0, -1, true, false},
        {"negative, no mask", 100, -1, true, true},
        {"open gate", 0, 1, true, false},
        {"closed gate", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        vantelor::reseed_patch_engines(5);
        PatchState patch = kind("dust", 24);
        patch.scale.value = 100;
        patch.reference_width = 64;  // pictures at full size on this small frame
        patch.negative_balance.value = c.negative_balance;
        PatchOptions options;
        if (c.mask >= 0)
            options.mask = texture_of(constant(w, h, {c.mask, c.mask, c.mask, c.mask}), w, h);
        const auto out = draw(patch, options, w, h);
        std::size_t darker = 0, brighter = 0;
        for (std::size_t i = 0; i < out.size(); i += 4) {
            darker += out[i] < 0.5f - 1e-4f;
            brighter += out[i] > 0.5f + 1e-4f;
            ASSERT_EQ(out[i + 3], 1.0f);  // alpha kept
        }
        EXPECT_EQ(brighter > 0, c.brighter) << c.name;
        if (c.negative_balance > 0) {
            EXPECT_GT(brighter, darker) << c.name;
        } else {
            EXPECT_EQ(darker > 0, c.darker) << c.name;
        }
    }
}

TEST_F(FilmDamage, TheStageCopiesWhenNothingIsDrawn)
{
    struct Case {
        const char* name;
        void (*edit)(State&);
        bool draws;
    };
    const Case cases[] = {
        {"off", [](State& s) { s.film_damage.enabled = false; }, false},
        {"unknown kind",
         [](State& s) {
             PatchState other;
             other.id = "no such kind";
             s.film_damage = vantelor::states::FilmDamage{};
             s.film_damage.enabled = true;
             for (PatchState p : s.film_damage.damage_types()) {
                 p.enabled = false;
                 s.film_damage.set_patch(p);
             }
             s.film_damage.set_patch(other);
         },
         false},
        {"on", [](State& s) { s.film_damage.enabled = true; }, true},
    };
    for (const Case& c : cases) {
        State state;
        state.film_damage.amount_jitter = false;
        c.edit(state);
        const auto frame = constant(8, 6, {0.25f, 0.5f, 0.75f, 1.0f});
        const auto source = texture_of(frame, 8, 6);
        const auto destination = blank(8, 6);
        cudacpu::reset_counters();
        FilmDamageKernel(stream, state, source, destination, no_wait, "").process();
        EXPECT_EQ(cudacpu::launch_count("kernel_vantelor_pass"), c.draws ? 0u : 1u) << c.name;
        EXPECT_EQ(patch_launches().empty(), !c.draws) << c.name;
        if (!c.draws)
            expect_frame(floats_of(destination), frame);
    }
}

}  // namespace
