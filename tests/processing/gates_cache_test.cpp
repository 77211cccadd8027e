// The gate texture cache: which gate and perforation frames it draws, what it keeps per queue and size,
// what makes it start again, and the prepared sizes of a real film format.

#include "chain_fixture.h"
#include "gate_fixture.h"

#include <vantelor/processing/gates_cache.h>
#include <vantelor/resources/gate_repository.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

using vantelor::OverscanSplit;
using vantelor::PerfSplit;
using vantelor::TargetSize;
using vantelor::test::SmallGate;
namespace gates_cache = vantelor::gates_cache;

class GatesCache : public ChainTest {
protected:
    /// The gate frames drawn are the same on every run of the test.
    void SetUp() override
    {
        ChainTest::SetUp();
        vantelor::reseed_gate_engine(7);
    }

    void TearDown() override
    {
        cache.reset();
        ChainTest::TearDown();
    }

    /// The cache holding `gate` with the settings, as the gate assembly sets it.
    void hold(const SmallGate& gate, const vantelor::states::Overscan& settings)
    {
        gates_cache::set_bundle(cache, gate.bundle);
        gates_cache::set_state(cache, settings);
    }

    /// The red of a prepared texture's first texel, whatever its storage.
    float first_red(const std::shared_ptr<vantelor::TextureHolder>& texture)
    {
        const auto floats = blank(texture->get_width(), texture->get_height());
        vantelor::PassKernel(stream, texture, floats, no_wait, "").process();
        return floats_of(floats)[0];
    }

    /// The grey level (of 255) of a prepared texture's first texel.
    int level_of(const std::shared_ptr<vantelor::TextureHolder>& texture)
    {
        return static_cast<int>(std::lround(first_red(texture) * 255.0f));
    }

    /// The gate frame index of a split, from its left strip's grey.
    int frame_of(const std::shared_ptr<OverscanSplit>& split)
    {
        return vantelor::test::gate_frame_of(first_red(split->left));
    }

    std::shared_ptr<vantelor::impl::gates_cache> cache = vantelor::make_gates_cache();
    static constexpr TargetSize small{64, 36};
};

TEST_F(GatesCache, NothingIsDrawnBeforeABundle)
{
    gates_cache::set_state(cache, {});
    EXPECT_EQ(gates_cache::gate_frame(cache, stream, small, false), nullptr);
    EXPECT_EQ(gates_cache::perforation_frame(cache, stream, {16, 36}, true), nullptr);
}

TEST_F(GatesCache, GateFramesFollowTheDrawRules)
{
    struct Case {
        const char* what;
        bool static_gate;
        const char* shape;
        bool all_equal;  // else: no two in a row equal
    } cases[] = {
        {"a static gate holds its frame", true, "film_gate_neat_normal", true},
        {"a moving gate never shows a frame twice in a row", false, "film_gate_neat_normal", false},
        {"a one-frame shape always shows it", false, "single", true},
    };
    SmallGate gate;
    for (const Case& c : cases) {
        vantelor::states::Overscan settings;
        settings.static_gate = c.static_gate;
        settings.gate_shape_id = c.shape;
        hold(gate, settings);
        std::vector<int> frames;
        for (int i = 0; i < 12; ++i) {
            const auto split = gates_cache::gate_frame(cache, stream, small, false);
            ASSERT_NE(split, nullptr) << c.what;
            frames.push_back(frame_of(split));
            ASSERT_GE(frames.back(), 0) << c.what;
        }
        for (std::size_t i = 1; i < frames.size(); ++i)
            EXPECT_EQ(frames[i] == frames[i - 1], c.all_equal) << c.what << " at draw " << i;
        gates_cache::reset(cache);
    }
}

TEST_F(GatesCache, ThePerforationsOfOneGateDiffer)
{
    SmallGate gate(4, 3);
    for (const int mode : {0, 1}) {
        vantelor::states::Overscan settings;
        settings.perforation_mode = mode;
        hold(gate, settings);
        std::vector<int> levels;
        for (int i = 0; i < 10; ++i) {
            for (int side = 0; side < 2; ++side) {
                const auto strip = gates_cache::perforation_frame(cache, stream, {16, 36}, true);
                ASSERT_NE(strip, nullptr) << "mode " << mode;
                levels.push_back(level_of(strip->texture));
            }
            EXPECT_NE(levels[levels.size() - 2], levels.back()) << "mode " << mode << ", gate " << i;
        }
        // Each mode draws from its own set: negative in mode 0, positive in mode 1.
        const int first = vantelor::test::perforation_level(mode, 0);
        for (const int level : levels)
            EXPECT_TRUE(level == first || level == first + 5 || level == first + 10)
                << "mode " << mode << ": " << level;
    }
}

TEST_F(GatesCache, TexturesAreKeptPerQueueAndSize)
{
    SmallGate gate(4, 1);
    hold(gate, {});
    const auto first = gates_cache::gate_frame(cache, stream, small, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gates_cache::gate_frame(cache, stream, small, false), first);
    const auto strip = gates_cache::perforation_frame(cache, stream, {16, 36}, true);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(gates_cache::perforation_frame(cache, stream, {16, 36}, true), strip);

    // Sizes whose weighted sum agrees still get textures of their own.
    const auto full_hd = gates_cache::gate_frame(cache, stream, {1920, 1080}, false);
    const auto other = gates_cache::gate_frame(cache, stream, {1921, 980}, false);
    ASSERT_NE(full_hd, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(full_hd, other);
    EXPECT_EQ(full_hd->desc.width, 1920u);
    EXPECT_EQ(other->desc.width, 1921u);

    cudaStream_t second = nullptr;
    ASSERT_EQ(cudaStreamCreate(&second), cudaSuccess);
    {
        const auto elsewhere = gates_cache::gate_frame(cache, second, small, false);
        ASSERT_NE(elsewhere, nullptr);
        EXPECT_NE(elsewhere, first);
        EXPECT_EQ(elsewhere->left->get_command_queue(), second);
        EXPECT_EQ(frame_of(elsewhere), frame_of(first));  // the held frame, made again for that queue
    }
    gates_cache::reset(cache);
    EXPECT_EQ(cudaStreamDestroy(second), cudaSuccess);
}

TEST_F(GatesCache, AReleasedQueueKeepsNoTextures)
{
    SmallGate gate(4, 1);
    hold(gate, {});
    cudaStream_t second = nullptr;
    ASSERT_EQ(cudaStreamCreate(&second), cudaSuccess);
    const auto frame = [&](cudaStream_t queue) { return gates_cache::gate_frame(cache, queue, small, false); };
    const auto strip = [&](cudaStream_t queue) { return gates_cache::perforation_frame(cache, queue, {16, 36}, true); };
    const auto kept_frame = frame(stream);
    const auto kept_strip = strip(stream);
    const auto released_frame = frame(second);
    const auto released_strip = strip(second);
    ASSERT_TRUE(kept_frame && kept_strip && released_frame && released_strip);
    vantelor::cuda::release_command_queue_state(second);
    EXPECT_NE(frame(second), released_frame) << "a released queue's gate frame is never served again";
    EXPECT_NE(strip(second), released_strip);
    EXPECT_EQ(frame(stream), kept_frame) << "another queue's release keeps them";
    EXPECT_EQ(strip(stream), kept_strip);
    gates_cache::reset(cache);
    EXPECT_EQ(cudaStreamDestroy(second), cudaSuccess);
}

TEST_F(GatesCache, OnlySettingsThatChangeTheGateStartAgain)
{
    SmallGate gate;
    vantelor::states::Overscan settings;
    hold(gate, settings);
    const auto first = gates_cache::gate_frame(cache, stream, small, false);
    ASSERT_NE(first, nullptr);

    settings.enabled = !settings.enabled;
    gates_cache::set_state(cache, settings);
    const auto same_id = std::make_shared<vantelor::OverscanBundleDefinition>(*gate.bundle);
    gates_cache::set_bundle(cache, same_id);
    EXPECT_EQ(gates_cache::gate_frame(cache, stream, small, false), first);

    settings.flip = true;
    gates_cache::set_state(cache, settings);
    EXPECT_NE(gates_cache::gate_frame(cache, stream, small, false), first);
}

TEST_F(GatesCache, AFrameThatDoesNotDecodeIsTriedAgain)
{
    SmallGate gate(4, 1);
    vantelor::states::Overscan settings;
    settings.gate_shape_id = "single";
    hold(gate, settings);
    const auto good_gate = gate.single[0];
    const auto good_strip = gate.negative[0];
    gate.single[0] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    gate.negative[0] = {0x89, 'P', 'N', 'G', 4, 5, 6};
    EXPECT_EQ(gates_cache::gate_frame(cache, stream, small, false), nullptr);
    EXPECT_EQ(gates_cache::perforation_frame(cache, stream, {16, 36}, true), nullptr);
    gate.single[0] = good_gate;
    gate.negative[0] = good_strip;
    EXPECT_NE(gates_cache::gate_frame(cache, stream, small, false), nullptr);
    EXPECT_NE(gates_cache::perforation_frame(cache, stream, {16, 36}, true), nullptr);
}

TEST_F(GatesCache, PerforationsWithoutTheirDistributionGiveNothing)
{
    {
        // Set to "off" before the first bundle: the rebuild makes a gate distribution but no perforation one.
        SmallGate gate;
        vantelor::states::Overscan settings;
        settings.perforation_mode = 2;
        gates_cache::set_state(cache, settings);
        gates_cache::set_bundle(cache, gate.bundle);
        EXPECT_NE(gates_cache::gate_frame(cache, stream, small, false), nullptr);
        EXPECT_EQ(gates_cache::perforation_frame(cache, stream, {16, 36}, true), nullptr);
    }
    {
        SmallGate without_perforations(4, 0, 8, "no_perforations");
        cache = vantelor::make_gates_cache();
        hold(without_perforations, {});
        EXPECT_NE(gates_cache::gate_frame(cache, stream, small, false), nullptr);
        EXPECT_EQ(gates_cache::perforation_frame(cache, stream, {16, 36}, true), nullptr);
    }
}

TEST_F(GatesCache, SuperEightIsCutForFullHd)
{
    const auto bundle = vantelor::find_gate_bundle("film_gates_super_8mm_133");
    ASSERT_NE(bundle, nullptr);
    gates_cache::set_bundle(cache, bundle);
    gates_cache::set_state(cache, {});
    const auto split = gates_cache::gate_frame(cache, stream, {1920, 1080}, false);
    ASSERT_NE(split, nullptr);
    using Size = std::pair<std::size_t, std::size_t>;
    const auto size = [](const std::shared_ptr<vantelor::TextureHolder>& t) {
        return Size{t->get_width(), t->get_height()};
    };
    EXPECT_EQ(Size(split->desc.width, split->desc.height), Size(1920, 1056));
    EXPECT_EQ(size(split->left), Size(480, 1056));
    EXPECT_EQ(size(split->right), Size(480, 1056));
    EXPECT_EQ(size(split->top), Size(960, 264));
    EXPECT_EQ(size(split->bottom), Size(960, 264));
    const auto strip = gates_cache::perforation_frame(cache, stream, {480, 1056}, true);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(size(strip->texture), Size(504, 1056));
}

TEST_F(GatesCache, AWideLowFrameGetsOnlyTheRowsItShows)
{
    // A gate picture is as wide as the frame and of the canvas's shape, so for a wide, low frame it is far
    // higher than the frame, which shows only its centred rows: only those are made, the same as the rows
    // of the whole picture that a frame high enough to show it all gets. Also with the defocus, which
    // blurs across the rows cut off.
    const auto bundle = vantelor::find_gate_bundle("film_gates_super_8mm_133");
    ASSERT_NE(bundle, nullptr);
    const std::size_t w = 1024, low = 16, high = 600;
    /// The red channel of rows [first, first + count) of a texture, as floats.
    const auto rows_of = [&](const std::shared_ptr<vantelor::TextureHolder>& t, std::size_t first, std::size_t count) {
        const auto floats = blank(t->get_width(), t->get_height());
        vantelor::PassKernel(stream, t, floats, no_wait, "").process();
        const auto all = floats_of(floats);
        std::vector<float> red;
        for (std::size_t y = first; y < first + count; ++y)
            for (std::size_t x = 0; x < t->get_width(); ++x)
                red.push_back(all[(y * t->get_width() + x) * 4]);
        return red;
    };
    const auto expect_rows = [&](const std::shared_ptr<vantelor::TextureHolder>& part,
                                 const std::shared_ptr<vantelor::TextureHolder>& whole, std::size_t first,
                                 const std::string& what) {
        ASSERT_EQ(part->get_width(), whole->get_width()) << what;
        const auto made = rows_of(part, 0, part->get_height());
        const auto expected = rows_of(whole, first, part->get_height());
        for (std::size_t i = 0; i < made.size(); ++i)
            ASSERT_NEAR(made[i], expected[i], 2e-3f) << what << " at texel " << i;
    };
    for (const float defocus : {0.0f, 100.0f}) {
        const std::string what = defocus > 0 ? "defocused" : "sharp";
        vantelor::states::Overscan settings;
        settings.gate_defocus.value = defocus;
        gates_cache::set_bundle(cache, bundle);
        gates_cache::set_state(cache, settings);
        const auto whole = gates_cache::gate_frame(cache, stream, {w, high}, false);
        ASSERT_TRUE(whole) << what;
        const std::size_t height = whole->desc.height;
        ASSERT_LT(height, high) << what;
        // A band of the middle, and one whose edges lie on the window's top and bottom edges.
        for (const std::size_t rows : {low, height - 24}) {
            const auto band = gates_cache::gate_frame(cache, stream, {w, rows}, false);
            ASSERT_TRUE(band) << what;
            EXPECT_EQ(band->full_height, height) << what;
            EXPECT_EQ(band->desc.width, w) << what;
            EXPECT_EQ(band->desc.height, rows) << what;
            EXPECT_EQ(band->left->get_height(), rows) << what;
            const std::size_t first = (height - rows) / 2;
            const std::string band_what = what + ", " + std::to_string(rows) + " rows";
            expect_rows(band->left, whole->left, first, band_what + ", left strip");
            expect_rows(band->right, whole->right, first, band_what + ", right strip");
        }

        // The perforation strips go with the band: fitted to the whole picture's height, its rows made
        // (prepared as the gate frame is; the two requests draw different frames, so only sizes compare).
        const TargetSize strip_target{whole->left->get_width(), height};
        const auto strip = gates_cache::perforation_frame(cache, stream, strip_target, true);
        const auto strip_rows = gates_cache::perforation_frame(cache, stream, strip_target, true, low);
        ASSERT_TRUE(strip && strip_rows) << what;
        EXPECT_EQ(strip->texture->get_height(), height) << what;
        EXPECT_EQ(strip_rows->texture->get_height(), low) << what;
        EXPECT_EQ(strip_rows->texture->get_width(), strip->texture->get_width()) << what;
    }
}

TEST_F(GatesCache, RequestsMeetRebuildsOnOtherThreads)
{
    SmallGate gate(4, 3);
    hold(gate, {});
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread changer([&] {
        vantelor::states::Overscan settings;
        for (int i = 0; i < 40; ++i) {
            settings.static_gate = i % 2 == 0;
            settings.perforation_mode = i % 3;
            gates_cache::set_state(cache, settings);
            gates_cache::reset(cache);
        }
        stop = true;
    });
    std::vector<std::thread> requesters;
    for (int t = 0; t < 2; ++t)
        requesters.emplace_back([&] {
            while (!stop) {
                const auto split = gates_cache::gate_frame(cache, stream, small, false);
                if (split && (split->desc.width != 64 || !split->left))
                    ++failures;
                const auto strip = gates_cache::perforation_frame(cache, stream, {16, 36}, true);
                if (strip && !strip->texture)
                    ++failures;
            }
        });
    changer.join();
    for (auto& r : requesters)
        r.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
