// The patch caches: textures belong to their queue, image and slot, whole keys never meet; frozen choices
// keep the first value stored for a key.

#include "stage_fixture.h"

#include <vantelor/gpu/texture_holder.h>
#include <vantelor/resources/patch_cache.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstring>

namespace {

using vantelor::PatchPlacement;
using vantelor::states::PatchImage;
using vantelor::states::PatchState;

class PatchCache : public StageTest {
protected:
    /// A grey PNG of the given size, as the bundles hold their pictures.
    static std::shared_ptr<PatchImage> image(std::uint64_t id, int width, int height, int level)
    {
        std::vector<std::uint8_t> png;
        cv::imencode(".png", cv::Mat(height, width, CV_8UC3, cv::Scalar(level, level, level)), png);
        auto picture = std::make_shared<PatchImage>();
        picture->id = id;
        picture->data = png;
        picture->width = std::uint64_t(width);
        picture->height = std::uint64_t(height);
        picture->channels = 3;
        return picture;
    }

    vantelor::patch_cache cache = vantelor::make_patch_cache();
};

TEST_F(PatchCache, TexturesBelongToTheirQueueImageAndSlot)
{
    EXPECT_EQ(cache.texture(stream, nullptr, 0), nullptr);
    EXPECT_EQ(cache.texture(stream, std::make_shared<PatchImage>(), 0), nullptr);
    auto broken = image(1, 2, 2, 10);
    broken->data.resize(8);  // not a whole PNG
    EXPECT_EQ(cache.texture(stream, broken, 0), nullptr);
    EXPECT_EQ(cache.size(), 0u);

    const auto picture = image(7, 3, 2, 51);
    const auto first = cache.texture(stream, picture, 4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_pixel_format(), Format::rgba32float);
    EXPECT_EQ(first->get_width(), 3u);
    EXPECT_NEAR(floats_of(first)[0], 0.2f, 1e-6f);
    EXPECT_EQ(cache.texture(stream, picture, 4), first);
    EXPECT_NE(cache.texture(stream, picture, 5), first);

    // Parts that a plain sum of key parts would add up alike: slot 100 with height 0 against slot 0 with
    // height 1 (100 x 100 = 10^4 x 1).
    auto tall = image(9, 1, 1, 200), flat = image(9, 1, 1, 100);
    tall->height = 1;
    flat->height = 0;
    const auto a = cache.texture(stream, tall, 0);
    const auto b = cache.texture(stream, flat, 100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NEAR(floats_of(b)[0], 100.0f / 255.0f, 1e-6f);

    // Another queue never gets this queue's texture.
    cudaStream_t other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    const auto elsewhere = cache.texture(other, picture, 4);
    EXPECT_NE(elsewhere, first);
    EXPECT_EQ(cache.texture(other, picture, 4), elsewhere);
    cache.clear();
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);

    // After clear the next call makes a new texture; the old one lives on with its holders.
    EXPECT_NE(cache.texture(stream, picture, 4), first);
    EXPECT_NEAR(floats_of(first)[0], 0.2f, 1e-6f);
}

TEST_F(PatchCache, AReleasedQueueKeepsNoTextures)
{
    const auto picture = image(7, 3, 2, 51);
    cudaStream_t other = nullptr;
    ASSERT_EQ(cudaStreamCreate(&other), cudaSuccess);
    const auto mine = cache.texture(stream, picture, 0);
    const auto theirs = cache.texture(other, picture, 0);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    vantelor::cuda::release_command_queue_state(other);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_NE(cache.texture(other, picture, 0), theirs) << "a released queue's texture is never served again";
    EXPECT_EQ(cache.texture(stream, picture, 0), mine) << "another queue's release keeps it";
    cache.clear();
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);
}

TEST_F(PatchCache, TheFirstValueStoredForAKeyWins)
{
    const vantelor::patch_params_cache params = vantelor::make_patch_params_cache();
    PatchState dust;
    dust.id = "dust";
    dust.scale.value = 50;
    EXPECT_EQ(params.value(5, dust, 0), 5u);
    EXPECT_EQ(params.value(9, dust, 0), 5u);
    EXPECT_EQ(params.value(9, dust, 1), 9u);  // another slot

    struct Case {
        const char* name;
        void (*edit)(PatchState&);
        bool shared;
    };
    const Case cases[] = {
        {"name", [](PatchState& s) { s.name = "Other"; }, true},
        {"amount", [](PatchState& s) { s.amount.value = 99; }, true},
        {"opacity", [](PatchState& s) { s.opacity.value = 3; }, true},
        {"scale 51", [](PatchState& s) { s.scale.value = 51; }, false},
        {"scale 50.7 (truncated)", [](PatchState& s) { s.scale.value = 50.7f; }, true},
        {"size balance", [](PatchState& s) { s.size_balance.value = 10; }, false},
        {"negative balance", [](PatchState& s) { s.negative_balance.value = 1; }, false},
        {"id", [](PatchState& s) { s.id = "hairs"; }, false},
    };
    for (const Case& c : cases) {
        PatchState changed = dust;
        c.edit(changed);
        EXPECT_EQ(params.value(11, changed, 0), c.shared ? 5u : 11u) << c.name;
    }
    // A size balance of 10 with no negative balance and 0 with 1 would meet on a summed key.
    PatchState ten = dust, one = dust;
    ten.size_balance.value = 10;
    ten.negative_balance.value = 0;
    one.size_balance.value = 0;
    one.negative_balance.value = 1;
    EXPECT_EQ(params.value(21, ten, 3), 21u);
    EXPECT_EQ(params.value(22, one, 3), 22u);

    // Placements: the first record, byte for byte, whatever later calls pass.
    PatchPlacement first{};
    first.x = 0.25f;
    first.perspective = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    first.negative = 1;
    PatchPlacement later = first;
    later.x = 0.75f;
    later.flip_first = 1;
    const PatchPlacement stored = params.params(first, dust, 2);
    const PatchPlacement again = params.params(later, dust, 2);
    EXPECT_EQ(std::memcmp(&stored, &first, sizeof first), 0);
    EXPECT_EQ(std::memcmp(&again, &first, sizeof first), 0);
}

}  // namespace
