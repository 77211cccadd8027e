// Lookup tables: inputs, identities, conversions between layouts and the Hald rebuild.

#include "image_fixture.h"

#include "vantelor/gpu/clut.h"
#include "vantelor/states/color_space.h"

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstring>

namespace {

using vantelor::CLut;
using vantelor::CLut1DIdentity;
using vantelor::CLut2DIdentity;
using vantelor::CLut3DIdentity;
using vantelor::CLutCubeInput;
using vantelor::CLutHaldTo3DTransform;
using vantelor::CLutSquareInput;
using vantelor::CLutTransform;
using vantelor::TextureHolder;
using Pixel = std::array<float, 4>;

// The transforms hand back the address of the space they were given (see the get_space check
// below), not that of a copy. Keeping this object at namespace scope means it outlives every
// transform the tests build.
const vantelor::ColorSpace space;

/// A colour function with some cross-talk and curvature, smooth enough for linear interpolation between
/// grid points to matter.
Pixel look(float r, float g, float b)
{
    // Each output mixes at least two inputs, so swapped axes or channels change the result. The
    // ends stay fixed: look(0, 0, 0) is black and look(1, 1, 1) is 1 in every channel, since 0.8 +
    // 0.2, 0.5 + 0.5 and 0.9 + 0.1 each make 1.
    return {0.8f * r + 0.2f * g * g, 0.5f * g + 0.5f * b * r, std::sqrt(b) * 0.9f + 0.1f * r, 1.0f};
}

/// A cube table of n points filled with `look`, x (red) fastest.
std::vector<float> look_cube(std::size_t n)
{
    std::vector<float> cube;
    // With blue outermost, the grid point (r, g, b) lands at texel (b * n + g) * n + r, the order
    // expect_identity_cube and the curve test index by.
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                // n must be at least 2, as n - 1 is the divisor. For n = 4 the step is 1/3 and
                // index 3 lands on 1, so both ends of the range are grid points.
                const float s = 1.0f / static_cast<float>(n - 1);
                const auto v = look(r * s, g * s, b * s);
                cube.insert(cube.end(), v.begin(), v.end());
            }
    return cube;
}

/// A table made by the test: a texture and a type of its choosing.
class FixedLut : public CLut {
public:
    // Nothing is checked here: size and type are reported exactly as given, even when they
    // contradict the texture. The refusal tests depend on that, for example with a size of 5 on a
    // table of 4 points.
    FixedLut(std::shared_ptr<TextureHolder> texture, std::size_t size, CLut::Type type)
        : texture_(std::move(texture)),
          size_(size),
          type_(type)
    {}
    const std::shared_ptr<TextureHolder>& get_texture() override { return texture_; }
    const std::shared_ptr<TextureHolder>& get_texture() const override { return texture_; }
    std::size_t get_lut_size() const override { return size_; }
    CLut::Type get_lut_type() const override { return type_; }

private:
    // Shared ownership keeps the texture alive after the table or identity it was taken from is
    // destroyed.
    std::shared_ptr<TextureHolder> texture_;
    std::size_t size_;
    CLut::Type type_;
};

class CLuts : public ImageTest {
protected:
    using Type = CLut::Type;

    // Reads one kernel argument out of a recorded launch. The argument is stored as plain bytes,
    // so it is copied into a T instead of being cast. An index beyond the list throws through
    // at(), but the length is not checked: T must be no larger than the recorded argument.
    template <typename T>
    static T param(const cudacpu::LaunchRecord& launch, std::size_t index)
    {
        T value{};
        std::memcpy(&value, launch.params.at(index).data(), sizeof value);
        return value;
    }

    // Copies the block that get_memory points at, for comparison with a recorded argument. The
    // caller supplies the length: 72 bytes for a cube texture and 64 for a square one in the tests
    // here.
    static std::vector<unsigned char> image_of(const std::shared_ptr<TextureHolder>& t, std::size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*>(t->get_memory());
        return {p, p + bytes};
    }

    // Splits the running index back into grid coordinates, red fastest. For n = 9, texel 100 is
    // red 100 % 9 = 1, green 11 % 9 = 2 and blue 11 / 9 = 1, so it must hold (1/8, 2/8, 1/8, 1).
    // The vector must hold n * n * n * 4 floats. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    static void expect_identity_cube(const std::vector<float>& cube, std::size_t n)
    {
        const float s = 1.0f / static_cast<float>(n - 1);
        for (std::size_t i = 0; i < n * n * n; ++i) {
            ASSERT_NEAR(cube[i * 4 + 0], (i % n) * s, 1e-6f) << i;
            ASSERT_NEAR(cube[i * 4 + 1], (i / n % n) * s, 1e-6f) << i;
            ASSERT_NEAR(cube[i * 4 + 2], (i / n / n) * s, 1e-6f) << i;
            ASSERT_EQ(cube[i * 4 + 3], 1.0f) << i;
        }
    }

    std::shared_ptr<CLutCubeInput> cube_input(const std::vector<float>& cube, std::size_t n)
    {
        auto input = std::make_shared<CLutCubeInput>(stream);
        // The load returns an error object that tests true on failure. EXPECT is used because the
        // ASSERT macros need a function returning void.
        EXPECT_FALSE(input->load_from_memory(cube, n));
        return input;
    }
};

TEST_F(CLuts, IdentitiesHoldTheirGridColours)
{
    CLut3DIdentity cube(stream, 9, no_wait, "");
    EXPECT_EQ(cube.get_lut_size(), 9u);
    EXPECT_EQ(cube.get_lut_type(), Type::lut_3d);
    EXPECT_EQ(cube.get_texture()->get_type(), vantelor::TextureDesc::Type::texture_3d);
    expect_identity_cube(floats_of(cube.get_texture()), 9);
    const auto launch = cudacpu::launch_log().back();
    EXPECT_EQ(launch.kernel, "kernel_make3DLut");
    EXPECT_EQ(param<float>(launch, 1), 1.0f);
    EXPECT_EQ(launch.grid.z, 9u);

    cudacpu::reset_counters();
    CLut1DIdentity curves(stream, 16, no_wait, "");
    EXPECT_EQ(curves.get_lut_type(), Type::lut_3d);
    // Width times depth is 16 * 16, which shows that the curves are stored in a full cube and not
    // in a strip of 16 texels. That is why the reported type is lut_3d and the cube check below
    // applies unchanged.
    EXPECT_EQ(curves.get_texture()->get_width() * curves.get_texture()->get_depth(), 256u);
    EXPECT_EQ(cudacpu::launch_log().back().kernel, "kernel_make1DLut");
    expect_identity_cube(floats_of(curves.get_texture()), 16);

    cudacpu::reset_counters();
    CLut2DIdentity square(stream, 16, no_wait, "");  // L 4: 64 x 64, 4 x 4 tiles of 16 x 16
    EXPECT_EQ(square.get_lut_type(), Type::lut_2d);
    ASSERT_EQ(square.get_texture()->get_width(), 64u);
    EXPECT_EQ(param<std::uint32_t>(cudacpu::launch_log().back(), 2), 4u);
    const auto texels = floats_of(square.get_texture());
    // Rows are 64 texels of four floats. Texel (19, 37), read next, starts at float (37 * 64 + 19)
    // * 4 = 9548.
    const auto texel = [&](std::size_t x, std::size_t y) { return &texels[(y * 64 + x) * 4]; };
    // Tile (1, 2) is blue 2 x 4 + 1 = 9; inside it red 3 and green 5.
    const float* p = texel(16 + 3, 32 + 5);
    EXPECT_NEAR(p[0], 3.0f / 15.0f, 1e-6f);
    EXPECT_NEAR(p[1], 5.0f / 15.0f, 1e-6f);
    EXPECT_NEAR(p[2], 9.0f / 15.0f, 1e-6f);
    EXPECT_EQ(p[3], 1.0f);
}

TEST_F(CLuts, SquareIdentitySizes)
{
    // The level of each size is the layout's (tested there); here, that the table takes it and its format.
    CLut2DIdentity square(stream, CLut::Options{50, Format::rgba16float}, no_wait, "");
    // Size 50 is not a square number, so level 7 gives tiles of 7 * 7 = 49 points, seven to a
    // side: 7 * 49 = 343. The table still reports the 50 it was asked for, so the reported size
    // and the points really stored can differ.
    const std::size_t edge = 343;  // level 7
    EXPECT_EQ(square.get_texture()->get_width(), edge);
    EXPECT_EQ(square.get_texture()->get_height(), edge);
    EXPECT_EQ(square.get_texture()->get_pixel_format(), Format::rgba16float);
    EXPECT_EQ(square.get_lut_size(), 50u);
    // The grid is counted in whole blocks, so it may reach past the edge but must not fall short
    // of it. With blocks 16 wide, 343 texels need 22 blocks, which cover 352.
    EXPECT_GE(cudacpu::launch_log().back().grid.x * cudacpu::launch_log().back().block.x, edge);
    EXPECT_THROW(CLut2DIdentity(stream, 3, no_wait, ""), std::invalid_argument);
    EXPECT_THROW(CLut3DIdentity(stream, 1, no_wait, ""), std::invalid_argument);
    EXPECT_THROW(CLut1DIdentity(stream, 0, no_wait, ""), std::invalid_argument);
}

TEST_F(CLuts, ThreeDimensionalRoundTripThroughTheSquareLayout)
{
    // 3D -> 2D -> 3D at the grid points of the same size keeps every value.
    const std::size_t n = 16;
    const auto cube = look_cube(n);
    const auto source = cube_input(cube, n);
    EXPECT_EQ(source->get_lut_size(), n);
    // A size of 0 takes over the size of the source. 16 is the square of 4, so the square layout
    // holds exactly the same grid points, in an image of 4 * 16 = 64 texels a side.
    CLutTransform square(stream, *source, Type::lut_2d, 0, space, 3, no_wait, "");
    EXPECT_EQ(square.get_kernel_name(), "kernel_convert3DLut_to_2DLut");
    EXPECT_EQ(square.get_texture()->get_width(), 64u);
    EXPECT_EQ(square.get_space(), &space);
    EXPECT_EQ(square.get_option(), 3);
    CLutTransform back(stream, square, Type::lut_3d, 0, space, 0, no_wait, "");
    EXPECT_EQ(back.get_kernel_name(), "kernel_convert2DLut_to_3DLut");
    EXPECT_EQ(back.get_lut_type(), Type::lut_3d);
    const auto out = floats_of(back.get_texture());
    ASSERT_EQ(out.size(), cube.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], cube[i], 1e-4f) << i;

    // The conversion received the destination twice, then the source.
    const auto launch = cudacpu::launch_log().back();
    EXPECT_EQ(launch.kernel, "kernel_convert2DLut_to_3DLut");
    // The arguments are compared byte for byte with the textures' own blocks, which ties the
    // launch to these very textures.
    EXPECT_EQ(launch.params[0], image_of(back.get_texture(), 72));
    EXPECT_EQ(launch.params[1], image_of(back.get_texture(), 72));
    EXPECT_EQ(launch.params[2], image_of(square.get_texture(), 64));
}

TEST_F(CLuts, ResamplingInterpolatesBetweenGridPoints)
{
    // A cube of 9 points resampled to 17: the new points between the old ones are their interpolation;
    // an identity stays an identity at any size.
    const auto identity = std::make_shared<CLut3DIdentity>(stream, 9, no_wait, "");
    // The step goes from 1/8 to 1/16, so new point 1 lies halfway between old points 0 and 1.
    // Linear interpolation reproduces an identity exactly, so the check can be tight; a curved
    // table such as look would deviate between its grid points.
    CLutTransform larger(stream, *identity, Type::lut_3d, 17, space, 0, no_wait, "");
    EXPECT_EQ(larger.get_kernel_name(), "kernel_resample3DLut_to_3DLut");
    EXPECT_EQ(larger.get_lut_size(), 17u);
    expect_identity_cube(floats_of(larger.get_texture()), 17);

    CLut2DIdentity square(stream, 16, no_wait, "");
    // 36 points are level 6, hence a width of 6 * 36 = 216. The cube made from it below passes
    // size 0 and inherits the 36.
    CLutTransform square36(stream, square, Type::lut_2d, 36, space, 0, no_wait, "");
    EXPECT_EQ(square36.get_kernel_name(), "kernel_resample2DLut_to_2DLut");
    EXPECT_EQ(square36.get_texture()->get_width(), 216u);
    CLutTransform cube36(stream, square36, Type::lut_3d, 0, space, 0, no_wait, "");
    expect_identity_cube(floats_of(cube36.get_texture()), 36);
}

TEST_F(CLuts, OneDimensionalTablesAreTheGreyAxisCurves)
{
    const std::size_t n = 12;
    const auto source = cube_input(look_cube(n), n);
    CLutTransform curves(stream, *source, Type::lut_1d, 0, space, 0, no_wait, "");
    EXPECT_EQ(curves.get_kernel_name(), "kernel_convert3DLut_to_1DLut");
    EXPECT_EQ(curves.get_lut_type(), Type::lut_1d);
    const auto out = floats_of(curves.get_texture());
    const float s = 1.0f / static_cast<float>(n - 1);
    // Texel (i, j, k) holds (R(i), G(j), B(k)) with R(v) the red output of the grey (v, v, v).
    for (const auto& [i, j, k] : {std::array<std::size_t, 3>{0, 0, 0}, {3, 7, 11}, {11, 2, 5}}) {
        // The three indices differ in two of the cases so that a mix-up of the axes shows. For (3,
        // 7, 11) the offset is ((11 * 12 + 7) * 12 + 3) * 4 = 6684, and red there must be the
        // curve at 3/11: 0.8 * 0.2727 + 0.2 * 0.0744, about 0.233.
        const float* p = &out[((k * n + j) * n + i) * 4];
        EXPECT_NEAR(p[0], look(i * s, i * s, i * s)[0], 1e-5f);
        EXPECT_NEAR(p[1], look(j * s, j * s, j * s)[1], 1e-5f);
        EXPECT_NEAR(p[2], look(k * s, k * s, k * s)[2], 1e-5f);
    }
    // And back: the curves as a cube, a square table and a cube of another size.
    const FixedLut as_1d(curves.get_texture(), n, Type::lut_1d);
    CLutTransform cube(stream, as_1d, Type::lut_3d, 0, space, 0, no_wait, "");
    EXPECT_EQ(cube.get_kernel_name(), "kernel_convert1DLut_to_3DLut");
    const auto back = floats_of(cube.get_texture());
    // The curve texture already has the n * n * n layout of a cube, so the two tables can be
    // compared float by float.
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(back[i], out[i], 1e-5f) << i;
    EXPECT_EQ(CLutTransform(stream, as_1d, Type::lut_2d, 16, space, 0, no_wait, "").get_kernel_name(),
              "kernel_convert1DLut_to_2DLut");
    // Going from curves to curves uses the resampling kernel for cubes, because curves are stored
    // as a cube.
    EXPECT_EQ(CLutTransform(stream, as_1d, Type::lut_1d, 5, space, 0, no_wait, "").get_kernel_name(),
              "kernel_resample3DLut_to_3DLut");
}

TEST_F(CLuts, SquareImageInputSizesFromTheWidth)
{
    CLutSquareInput input(stream);
    EXPECT_EQ(input.get_lut_size(), 0u);
    EXPECT_EQ(input.get_channels(), 0u);
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(cv::imencode(".png", cv::Mat(512, 512, CV_8UC3, cv::Scalar(10, 20, 30)), png));
    ASSERT_FALSE(input.load_from_data(png));
    // The cube root of 512 is 8, and 8 * 8 gives 64 points.
    EXPECT_EQ(input.get_lut_size(), 64u);
    EXPECT_EQ(input.get_lut_type(), Type::lut_2d);
    EXPECT_EQ(input.get_channels(), 4u);

    // A failed load keeps the size; the two-dimensional raw form reaches the recomputation too.
    EXPECT_EQ(input.load_from_data(std::vector<std::uint8_t>{1, 2, 3}).code.value(), 400);
    EXPECT_EQ(input.get_lut_size(), 64u);
    std::vector<float> pixels(216 * 216 * 4, 0.5f);
    ASSERT_FALSE(input.load_from_memory(pixels, 216, 216));
    EXPECT_EQ(input.get_lut_size(), 36u);
    // The pointer form takes its extent from the caller, so only the first 64 * 64 * 4 floats of
    // the larger buffer belong to this image. The cube root of 64 is 4, hence 16 points.
    ASSERT_FALSE(input.load_from_memory(pixels.data(), 64, 64));
    EXPECT_EQ(input.get_lut_size(), 16u);

    // The camera profile's road: square image to cube, size 0.
    cudacpu::reset_counters();
    CLutTransform cube(stream, input, Type::lut_3d, 0, space, 0, no_wait, "");
    EXPECT_EQ(cube.get_lut_size(), 16u);
    const auto log = cudacpu::launch_log();
    // The destination is first filled as an identity cube and then overwritten by the conversion,
    // hence two launches in this order. The constant 0.5 checked below shows that nothing of the
    // identity is left.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kernel, "kernel_make3DLut");
    EXPECT_EQ(log[1].kernel, "kernel_convert2DLut_to_3DLut");
    expect_constant(floats_of(cube.get_texture()), {0.5f, 0.5f, 0.5f, 1.0f}, 1e-6f);
}

TEST_F(CLuts, AnEightBitIdentityImageReadsAsTheIdentity)
{
    // A 16-point square identity (64 x 64) stored as 8-bit: every grid value within half a step of 1/255,
    // and white exactly 1.
    const int l = 4, n = l * l, edge = l * n;
    cv::Mat image(edge, edge, CV_8UC3);
    // With n = 16 the step is 255 / 15 = 17, so grid value 5 becomes 85 without any rounding.
    const auto quantised = [&](int i) { return static_cast<unsigned char>(std::lround(i * 255.0 / (n - 1))); };
    // OpenCV keeps pixels as blue, green, red, so the blue grid value is written first. Pixel x =
    // 19, y = 37 has blue 2 * 4 + 1 = 9, green 5 and red 3, and is stored as {153, 85, 51}.
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x)
            image.at<cv::Vec3b>(y, x) = {quantised((y / n) * l + x / n), quantised(y % n), quantised(x % n)};
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(cv::imencode(".png", image, png));
    CLutSquareInput input(stream);
    ASSERT_FALSE(input.load_from_data(png));
    const auto texels = floats_of(input.get_texture());
    // Only the largest error is kept, so a failure prints one number instead of up to 64 * 64 * 3
    // messages.
    double worst = 0.0;
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x) {
            // The texture is read back as red, green, blue, the reverse of the order written into
            // the image above.
            const int grid[3] = {x % n, y % n, (y / n) * l + x / n};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(texels[static_cast<std::size_t>(y * edge + x) * 4 + c] -
                                                 grid[c] / static_cast<double>(n - 1)));
        }
    EXPECT_LE(worst, 0.5 / 255.0 + 1e-6);
    EXPECT_EQ(texels[(edge * edge - 1) * 4], 1.0f);
}

TEST_F(CLuts, CubeInputSetsItsSizeBeforeLoading)
{
    CLutCubeInput input(stream);
    const auto cube = look_cube(33);
    // This overload gets a bare pointer and cannot check the length, so the caller must supply 33
    // * 33 * 33 * 4 floats. The vector overload used below can compare the length, and does.
    ASSERT_FALSE(input.load_from_memory(const_cast<float*>(cube.data()), 33));
    EXPECT_EQ(input.get_texture()->get_type(), vantelor::TextureDesc::Type::texture_3d);
    EXPECT_EQ(input.get_lut_size(), 33u);
    EXPECT_EQ(input.get_lut_type(), Type::lut_3d);
    EXPECT_EQ(input.load_from_memory(cube, 40).code.value(), 603);  // too few floats for 40^3
    // The new size stays in place although the load failed. The square input differs: it keeps its
    // former size after a failure.
    EXPECT_EQ(input.get_lut_size(), 40u);
}

TEST_F(CLuts, HaldImagesAreRebuiltAsCubes)
{
    // A Hald image of level 2: 8 x 8 texels, a cube of 4 points read row after row.
    const auto cube = look_cube(4);
    // 4 * 4 * 4 points are 64 texels, which fill 8 x 8 exactly, so the cube's float order serves
    // as the image's row order without rearranging.
    const auto hald = texture_of(cube, 8, 8);
    const FixedLut source(hald, 4, Type::lut_hald);
    CLutHaldTo3DTransform rebuilt(stream, source);
    EXPECT_EQ(rebuilt.get_lut_size(), 4u);
    EXPECT_EQ(rebuilt.get_texture()->get_depth(), 4u);
    // Exact equality is right here because the rebuild moves the texels without interpolating.
    EXPECT_EQ(floats_of(rebuilt.get_texture()), cube);

    // Size 0 keeps the 4 points of the source. The kernel name shows that a Hald source is handled
    // as a cube, with the same kernel as a cube resampled to a cube.
    CLutTransform larger(stream, source, Type::lut_3d, 0, space, 0, no_wait, "");
    EXPECT_EQ(larger.get_kernel_name(), "kernel_resample3DLut_to_3DLut");
    const auto out = floats_of(larger.get_texture());
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], cube[i], 1e-5f);
    // Hald is accepted as a source type only, not as a target.
    EXPECT_THROW(CLutTransform(stream, source, Type::lut_hald, 0, space, 0, no_wait, ""), std::invalid_argument);
}

TEST_F(CLuts, NoTableIsBuiltFromAFailedOrShortReadBack)
{
    const auto hald = texture_of(look_cube(4), 8, 8);
    const FixedLut source(hald, 4, Type::lut_hald);
    // The first read-back copy is made to fail with code 700; the constructor must throw instead
    // of building a cube from a buffer that was not filled.
    cudacpu::fail_call("cudaMemcpy2DFromArrayAsync", 1, 700);
    EXPECT_THROW(CLutHaldTo3DTransform(stream, source), std::runtime_error);
    cudacpu::clear_failures();
    // CUDA keeps the last error until it is asked for, and this call also resets it. Left in
    // place, the 700 could surface in a later check.
    cudaGetLastError();
    // Five points need 125 texels, but the image has 64. This throws invalid_argument, whereas the
    // failed copy throws runtime_error.
    const FixedLut wrong_size(hald, 5, Type::lut_hald);
    EXPECT_THROW(CLutHaldTo3DTransform(stream, wrong_size), std::invalid_argument);
}

TEST_F(CLuts, SourcesWithoutTheirTextureAreRefused)
{
    CLutSquareInput empty(stream);
    EXPECT_THROW(CLutTransform(stream, empty, Type::lut_3d, 16, space, 0, no_wait, ""), std::invalid_argument);
    // A square table whose texture is a cube: the conversion would read it with the wrong layout.
    const FixedLut mislabelled(CLut3DIdentity(stream, 4, no_wait, "").get_texture(), 4, Type::lut_2d);
    // The identity that made this texture was a temporary and is already gone; the table's own
    // shared pointer keeps the texture valid.
    EXPECT_THROW(CLutTransform(stream, mislabelled, Type::lut_3d, 0, space, 0, no_wait, ""), std::invalid_argument);
    // Square images whose sides are not a cube, or not square, would be read past their edges.
    CLutSquareInput odd(stream);
    // A width of 100 has no whole cube root: rounding gives level 5, whose layout would need 125
    // texels a side. A width of 64 does fit 16 points, but needs 64 rows where the image has 16.
    for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{100, 100}, {64, 16}}) {
        // Loading succeeds for both images; the shape is refused only when a transform takes the
        // table as its source.
        ASSERT_FALSE(odd.load_from_memory(std::vector<float>(w * h * 4, 0.5f), w, h));
        EXPECT_THROW(CLutTransform(stream, odd, Type::lut_3d, 0, space, 0, no_wait, ""), std::invalid_argument)
            << w << "x" << h;
    }
}

}  // namespace
