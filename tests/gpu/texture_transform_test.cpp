// Crop, flip and quarter turns: destination sizes, kernel arguments and the pixels that arrive.

#include "gpu_fixture.h"

#include <cmath>
#include <limits>

namespace {

using vantelor::FlipMode;
using vantelor::Rotate90Mode;
using vantelor::TextureHolder;
using Format = vantelor::TextureDesc::PixelFormat;

// Checks the crop, flip and quarter-turn operations of TextureHolder by what they launch and what
// they produce. Sources made by coordinates carry each pixel's own position as its colour, so
// origins can read from a result where each pixel came from. Where only sizes matter, blank
// supplies a source without pixels. The arguments a kernel received are read with param from the
// newest entry of the launch log, so it has to be called before anything else launches a kernel.
class TextureTransforms : public GpuTest {
protected:
    /// A width x height image whose pixel (x, y) holds (x, y, 0, 1).
    std::shared_ptr<TextureHolder> coordinates(std::size_t width, std::size_t height)
    {
        std::vector<float> frame;
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x)
                frame.insert(frame.end(), {float(x), float(y), 0.0f, 1.0f});
        return texture_of(frame, width, height);
    }

    /// The (x, y) of the source that each destination pixel holds, row by row.
    static std::vector<std::pair<int, int>> origins(const std::shared_ptr<TextureHolder>& t)
    {
        // The positions were stored as small whole numbers, which floats hold exactly, so the
        // conversion back to int loses nothing.
        const auto f = floats_of(t);
        std::vector<std::pair<int, int>> o;
        for (std::size_t i = 0; i < f.size(); i += 4)
            o.emplace_back(int(f[i]), int(f[i + 1]));
        return o;
    }

    std::shared_ptr<TextureHolder> blank(std::size_t width, std::size_t height)
    {
        return TextureHolder::Make(
            stream, desc_of(width, height, 1, Format::rgba32float, vantelor::TextureDesc::Type::texture_2d), nullptr,
            false);
    }

    // T must match the type the kernel was given, because its bytes are copied without conversion.
    // An index past the last argument throws from at().
    template <typename T>
    static T param(std::size_t index)
    {
        T value;
        std::memcpy(&value, cudacpu::launch_log().back().params.at(index).data(), sizeof value);
        return value;
    }
};

TEST_F(TextureTransforms, CropsKeepTheRegionBetweenTheirCuts)
{
    struct Case {
        std::size_t width, height;
        float left, right, top, bottom;
        std::size_t out_width, out_height;  // 0 for an empty result
        int offset_x, offset_y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each cut is a fraction of its side, rounded down to whole pixels. In the first row the cuts
    // are 100 and 200 of 1000 columns and 250 of 500 rows, leaving 700 x 250 from offset (100, 0).
    // Cuts of 0.6 and 0.6 take 6 + 6 of 10 columns, so the sum has to be recognised as too large
    // before it is subtracted. NaN compares false with everything, so a test for negative cuts
    // alone would let it through.
    const Case cases[] = {
        {1000, 500, 0.1f, 0.2f, 0.0f, 0.5f, 700, 250, 100, 0},
        {1000, 4, 0.25f, 0.75f, 0, 0, 0, 0, 0, 0},      // the cuts meet
        {1000, 4, 0.2499f, 0.75f, 0, 0, 1, 4, 249, 0},  // floor(249.9) + floor(750) leaves one column
        {10, 10, 0.6f, 0.6f, 0, 0, 0, 0, 0, 0},         // the cuts pass each other
        {10, 10, 0, 0, 0.5f, 0.7f, 0, 0, 0, 0},
        {10, 10, -0.2f, 0, 0, 0, 0, 0, 0, 0},  // no negative cuts
        {10, 10, nan, 0, 0, 0, 0, 0, 0, 0},
        {10, 10, 0, 0, 0, 0, 10, 10, 0, 0},  // nothing cut: still a new texture
    };
    for (const Case& c : cases) {
        const auto source = blank(c.width, c.height);
        // Done after the source is made, so the launches and module loads counted belong to the
        // crop. The source's own array is still alive, hence the baseline taken next.
        cudacpu::reset_counters();
        const auto live = cudacpu::counters().live_arrays;
        const auto cropped = TextureHolder::Crop(source, c.left, c.right, c.top, c.bottom);
        // An empty result is a null pointer, not an exception, and must be settled before any
        // module is loaded or array allocated.
        if (c.out_width == 0) {
            EXPECT_EQ(cropped, nullptr) << c.left << " " << c.right << " " << c.top << " " << c.bottom;
            EXPECT_EQ(cudacpu::counters().launches, 0u);
            EXPECT_EQ(cudacpu::counters().module_loads, 0u);
            EXPECT_EQ(cudacpu::counters().live_arrays, live);
            continue;
        }
        ASSERT_NE(cropped, nullptr);
        EXPECT_EQ(cropped->get_width(), c.out_width);
        EXPECT_EQ(cropped->get_height(), c.out_height);
        EXPECT_EQ(cudacpu::launch_count("kernel_crop"), 1u);
        EXPECT_EQ(param<int>(2), c.offset_x);
        EXPECT_EQ(param<int>(3), c.offset_y);
    }
}

TEST_F(TextureTransforms, ACropCopiesTheKeptPixelsInTheFormatAsked)
{
    const auto source = coordinates(6, 4);
    // Of 6 columns the cuts take 1 and 2, and of 4 rows 1 and 1, which leaves columns 1 to 3 of
    // rows 1 and 2.
    const auto cropped = TextureHolder::Crop(source, 1.0f / 6.0f, 2.0f / 6.0f, 0.25f, 0.25f);
    ASSERT_NE(cropped, nullptr);
    EXPECT_EQ(origins(cropped), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}));

    std::vector<float> grey(4 * 3 * 2, 0.5f);
    const auto bytes = TextureHolder::Crop(texture_of(grey, 3, 2), 0, 0, 0, 0, Format::rgba8uint);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->get_pixel_format(), Format::rgba8uint);
    EXPECT_EQ(bytes->get_width(), 3u);
    std::vector<std::uint8_t> stored;
    ASSERT_FALSE(bytes->get_bytes(stored));
    // 0.5 * 255 is 127.5 and the stored byte is 128; cutting off the fraction would give 127.
    EXPECT_EQ(stored, std::vector<std::uint8_t>(4 * 3 * 2, 128));
}

TEST_F(TextureTransforms, OnlyTwoDimensionalTexturesAreTransformed)
{
    const vantelor::Command command(stream, vantelor::gpu_default_wait_completed);
    const auto cube = command.make_texture(4, 4, 4);
    // Unlike an empty crop, an unsuitable texture is an exception, raised before any kernel is
    // launched.
    EXPECT_THROW(TextureHolder::Flip(cube, FlipMode::horizontal), std::invalid_argument);
    EXPECT_THROW(TextureHolder::Rotate90(command.make_texture(4, 1, 1), Rotate90Mode::clockwise),
                 std::invalid_argument);
    EXPECT_EQ(cudacpu::counters().launches, 0u);
}

TEST_F(TextureTransforms, FlipsMirrorByTheirBits)
{
    const auto source = coordinates(3, 2);
    struct Case {
        FlipMode mode;
        bool horizontal, vertical;
        std::vector<std::pair<int, int>> origins;
    };
    // Origins are listed in destination order. With a 3 x 2 source, a horizontal flip reads from
    // (2 - x, y), a vertical one from (x, 1 - y), and both together from (2 - x, 1 - y).
    const Case cases[] = {
        {FlipMode::none, false, false, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {FlipMode::horizontal, true, false, {{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}},
        {FlipMode::vertical, false, true, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}},
        {FlipMode::both, true, true, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        const auto flipped = TextureHolder::Flip(source, c.mode);
        // Read straight after the flip, ahead of the read-back in origins. Mode none is held to
        // the same check, with both flags false.
        EXPECT_EQ(param<bool>(2), c.horizontal);
        EXPECT_EQ(param<bool>(3), c.vertical);
        EXPECT_EQ(flipped->get_width(), 3u);
        EXPECT_EQ(origins(flipped), c.origins) << static_cast<int>(c.mode);
    }
}

TEST_F(TextureTransforms, QuarterTurnsSwapTheSides)
{
    const auto source = coordinates(3, 2);
    struct Case {
        Rotate90Mode mode;
        std::size_t width, height;
        std::vector<std::pair<int, int>> origins;
    };
    // Destination pixel (x, y) comes from (y, 1 - x) clockwise and from (2 - y, x)
    // counter-clockwise. Clockwise, pixel (1, 0) therefore holds source (0, 0). Unequal sides make
    // a missing exchange of width and height visible.
    const Case cases[] = {
        {Rotate90Mode::none, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        // Clockwise: the bottom-left corner comes to the top-left.
        {Rotate90Mode::clockwise, 2, 3, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
        // Counter-clockwise: the top-right corner comes to the top-left.
        {Rotate90Mode::counter_clockwise, 2, 3, {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}},
    };
    for (const Case& c : cases) {
        const auto turned = TextureHolder::Rotate90(source, c.mode);
        // The mode reaches the kernel as its plain integer value, so renumbering the enumerators
        // would change what the kernel is told.
        EXPECT_EQ(param<int>(2), static_cast<int>(c.mode));
        EXPECT_EQ(turned->get_width(), c.width);
        EXPECT_EQ(turned->get_height(), c.height);
        EXPECT_EQ(origins(turned), c.origins) << static_cast<int>(c.mode);
    }
    // The source has no pixels set, so only the exchanged sides are compared.
    const auto full_hd = TextureHolder::Rotate90(blank(1920, 1080), Rotate90Mode::clockwise);
    EXPECT_EQ(full_hd->get_width(), 1080u);
    EXPECT_EQ(full_hd->get_height(), 1920u);
}

}  // namespace
