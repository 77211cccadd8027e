// CUDA arrays, their 2D and 3D copies, texture sampling and surface writes.

#include "fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Exercises CUDA arrays end to end: host data is copied into an array, the array is bound to a
// texture or surface object, a probe kernel reads or writes through that object, and the result
// comes back to the host for comparison. The helpers below cover the texture half of that path,
// from the array's creation to the samples read back, and the surface tests launch their kernels
// themselves. Refused calls are tested beside accepted ones, by error code and, for surfaces, by
// checking that the array's contents survive. The helpers check with EXPECT, so after a failed
// creation a test goes on with a null array or a zero object.
class Textures : public CudaTest {
protected:
    // Extents are in texels. The default depth of 0 makes a 2D array, and a height of 0 as well
    // makes a 1D one. Surface load/store is on by default because surface_of needs it; a test of
    // the refusal passes cudaArrayDefault instead. The array is not freed here.
    cudaArray_t make_array(const cudaChannelFormatDesc& desc, std::size_t w, std::size_t h, std::size_t d = 0,
                           unsigned int flags = cudaArraySurfaceLoadStore)
    {
        cudaArray_t array = nullptr;
        EXPECT_EQ(cudaMalloc3DArray(&array, &desc, make_cudaExtent(w, h, d), flags), cudaSuccess);
        return array;
    }

    /// A 4 x 2 float array whose texel (x, y) is (x, y, x + 4y, 1).
    cudaArray_t grid_array()
    {
        // Pushed with x running fastest, the row order the copy below expects: texel (x, y) lands
        // at index x + 4y, the same number its z component holds.
        std::vector<float4> texels;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                texels.push_back(make_float4(float(x), float(y), float(x + 4 * y), 1.0f));
        cudaArray_t array = make_array(cudaCreateChannelDesc<float4>(), 4, 2);
        // Pitch and width are in bytes, not texels: 4 texels of 16 bytes make 64. The height stays
        // a count of rows.
        EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, texels.data(), 64, 64, 2, cudaMemcpyHostToDevice), cudaSuccess);
        return array;
    }

    // Gives the three axes the same address mode, so a case is described by one mode whatever its
    // dimension. With normalized coordinates 0 to 1 spans the array; without them a coordinate
    // counts texels.
    cudaTextureObject_t make_texture(cudaArray_t array, cudaTextureAddressMode mode, cudaTextureFilterMode filter,
                                     bool normalized, cudaTextureReadMode read = cudaReadModeElementType)
    {
        cudaResourceDesc res{};
        res.resType = cudaResourceTypeArray;
        res.res.array.array = array;
        cudaTextureDesc tex{};
        tex.addressMode[0] = tex.addressMode[1] = tex.addressMode[2] = mode;
        tex.filterMode = filter;
        tex.readMode = read;
        tex.normalizedCoords = normalized;
        // Grid texels hold values from 0 to 7, so a 9 in a sample can come from nothing but the
        // border colour.
        for (float& c : tex.borderColor)
            c = 9.0f;
        cudaTextureObject_t object = 0;
        EXPECT_EQ(cudaCreateTextureObject(&object, &res, &tex, nullptr), cudaSuccess);
        return object;
    }

    /// Samples the texture at each coordinate through the probe kernel.
    std::vector<float4> sample(cudaTextureObject_t texture, int dims, const std::vector<float4>& coordinates)
    {
        // One thread is launched per coordinate, so the block's width equals the number of samples
        // and the list has to stay short enough for a single block.
        const int count = static_cast<int>(coordinates.size());
        float4* in = device_buffer<float4>(count);
        float4* out = device_buffer<float4>(count);
        EXPECT_EQ(cudaMemcpy(in, coordinates.data(), count * sizeof(float4), cudaMemcpyHostToDevice), cudaSuccess);
        // Each entry is the address of an argument's value, in the kernel's parameter order; for
        // the buffers that is the address of the pointer variable. The cast is there because the
        // array holds void* and count is const.
        void* params[] = {&texture, &in, &out, const_cast<int*>(&count), &dims};
        // A grid of one block with count x 1 x 1 threads.
        EXPECT_EQ(cuLaunchKernel(probe("kernel_probe_sample"), 1, 1, 1, count, 1, 1, 0, stream, params, nullptr),
                  CUDA_SUCCESS);
        return read_back(out, count);
    }
};

// EXPECT_FLOAT_EQ allows 4 units in the last place, enough for rounding in a filtered value but
// far less than one filter step of 1/256.
void expect_texel(const float4& got, const float4& want)
{
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
    EXPECT_FLOAT_EQ(got.w, want.w);
}

// The extent is in texels; a zero height or depth lowers the array's dimension rather than making
// it empty.
struct ArrayCase {
    cudaChannelFormatDesc desc;
    cudaExtent extent;
    cudaError_t expected;
};

TEST_F(Textures, ArraysAcceptFourChannelFormatsAndDeviceLimits)
{
    // float2 fails for its two channels, and int4 fails although uint4 passes. A zero width is
    // refused, as is a zero height under a non-zero depth. The last two widths are one more than
    // 2^17 and 2^14: the depth of 1 makes the final case a 3D array, for which a much smaller
    // width is already too large.
    const ArrayCase cases[] = {
        {cudaCreateChannelDesc<float4>(), {16, 16, 0}, cudaSuccess},
        {cudaCreateChannelDesc<uchar4>(), {16, 0, 0}, cudaSuccess},
        {cudaCreateChannelDesc<ushort4>(), {4, 4, 4}, cudaSuccess},
        {cudaCreateChannelDesc<uint4>(), {4, 4, 4}, cudaSuccess},
        {cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindFloat), {8, 8, 0}, cudaSuccess},
        {cudaCreateChannelDesc<float2>(), {16, 16, 0}, cudaErrorInvalidChannelDescriptor},
        {cudaCreateChannelDesc<int4>(), {16, 16, 0}, cudaErrorInvalidChannelDescriptor},
        {cudaCreateChannelDesc<float4>(), {0, 16, 0}, cudaErrorInvalidValue},
        {cudaCreateChannelDesc<float4>(), {16, 0, 4}, cudaErrorInvalidValue},
        {cudaCreateChannelDesc<float4>(), {131073, 1, 0}, cudaErrorInvalidValue},
        {cudaCreateChannelDesc<float4>(), {16385, 1, 1}, cudaErrorInvalidValue},
    };
    for (const auto& c : cases) {
        // Reset for each case, since the null pointer is what tells a refused array from one that
        // has to be queried and freed.
        cudaArray_t array = nullptr;
        EXPECT_EQ(cudaMalloc3DArray(&array, &c.desc, c.extent, 0), c.expected)
            << c.extent.width << "x" << c.extent.height << "x" << c.extent.depth;
        // A refused allocation leaves its code as the thread's last error; reading it clears it,
        // so it does not carry over into the next case.
        cudaGetLastError();
        if (array) {
            cudaExtent extent{};
            ASSERT_EQ(cudaArrayGetInfo(nullptr, &extent, nullptr, array), cudaSuccess);
            // The depth must come back as it was asked for: a 2D array answers 0, not 1.
            EXPECT_EQ(extent.depth, c.extent.depth);
            EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
        }
    }
}

// Horizontal offset, pitch and width are in bytes; vertical offset and height are in rows.
struct CopyCase {
    const char* what;
    std::size_t w_offset, h_offset, pitch, width, height;
    cudaMemcpyKind kind;
    cudaError_t expected;
};

TEST_F(Textures, TwoDimensionalCopiesRejectBadExtents)
{
    // An 8 x 4 array of uchar4: rows of 32 bytes.
    cudaArray_t array = make_array(cudaCreateChannelDesc<uchar4>(), 8, 4);
    // Each byte holds its own offset, so a value read back names the source byte it came from. 256
    // bytes is the most for which that stays unambiguous.
    std::vector<unsigned char> host(256);
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<unsigned char>(i);
    // Exactly the array's size, 4 rows of 32 bytes, so that a pitch above 32 runs past the
    // buffer's end.
    unsigned char* device = device_buffer<unsigned char>(128);
    // The row case fails on 4 + 32 = 36 bytes in a 32-byte row, and the rows case on 2 + 3 = 5
    // rows of 4. A pitch of 16 under a width of 32 has an error code of its own, so it must not be
    // reported as a plain invalid value.
    const CopyCase cases[] = {
        {"whole array", 0, 0, 32, 32, 4, cudaMemcpyHostToDevice, cudaSuccess},
        {"inner box", 4, 1, 64, 16, 2, cudaMemcpyHostToDevice, cudaSuccess},
        {"row past the array", 4, 0, 32, 32, 1, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {"rows past the array", 0, 2, 32, 32, 3, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
        {"pitch below width", 0, 0, 16, 32, 1, cudaMemcpyHostToDevice, cudaErrorInvalidPitchValue},
        {"host kind for an array", 0, 0, 32, 32, 1, cudaMemcpyHostToHost, cudaErrorInvalidMemcpyDirection},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cudaMemcpy2DToArrayAsync(array, c.w_offset, c.h_offset, host.data(), c.pitch, c.width, c.height,
                                           c.kind, stream),
                  c.expected)
            << c.what;
    }
    // A device source must hold every row it gives: 4 rows of pitch 40 end past the 128-byte buffer.
    EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, device, 40, 32, 4, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue);
    // With a pitch of 32 the last row ends at 3 * 32 + 32 = 128, just inside the buffer. This copy
    // replaces the array's contents, which is why the array is filled from the host again before
    // the bytes are compared.
    EXPECT_EQ(cudaMemcpy2DToArray(array, 0, 0, device, 32, 32, 4, cudaMemcpyDeviceToDevice), cudaSuccess);
    // The destination is held to the same rule as a source: 3 * 48 + 32 = 176 bytes do not fit in
    // 128.
    EXPECT_EQ(cudaMemcpy2DFromArray(device, 48, array, 0, 0, 32, 4, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue);

    // Read back: the refused copies left the array as the successful ones made it.
    ASSERT_EQ(cudaMemcpy2DToArray(array, 0, 0, host.data(), 32, 32, 4, cudaMemcpyHostToDevice), cudaSuccess);
    // The box starts at the second texel of row 1. Its source begins at host byte 128 with a pitch
    // of 64, so its two rows start with the values 128 and 192.
    ASSERT_EQ(cudaMemcpy2DToArray(array, 4, 1, host.data() + 128, 64, 16, 2, cudaMemcpyHostToDevice), cudaSuccess);
    std::vector<unsigned char> back(128);
    ASSERT_EQ(cudaMemcpy2DFromArrayAsync(back.data(), 32, array, 0, 0, 32, 4, cudaMemcpyDeviceToHost, stream),
              cudaSuccess);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[32 + 4], 128);       // row 1, byte 4: first byte of the inner box
    EXPECT_EQ(back[64 + 4], 128 + 64);  // row 2 of the box comes from the next source row
    EXPECT_EQ(back[32 + 3], 32 + 3);    // left of the box: untouched
}

// A box of a megabyte or more is copied row by row on several threads: a box inside a wider pitched
// source, into an array of an odd width and back, lands row for row with the bytes around it untouched.
TEST_F(Textures, LargeTwoDimensionalCopiesKeepEveryRow)
{
    // A source row is 644 texels, 10304 bytes, of which 10256 are copied and 48 are padding. The
    // box comes to 10256 * 523 bytes, a little over 5 MiB, and so is well past the size at which
    // copies are split.
    const std::size_t width = 641, height = 523, pitch = 16 * (width + 3), row = 16 * width;
    cudaArray_t array = make_array(cudaCreateChannelDesc<float4>(), width, height);
    std::vector<std::uint8_t> host(pitch * height);
    // The i / pitch term keeps rows apart. With i * 7 alone a column would step by 192 modulo 256
    // from row to row and repeat every 4 rows, so a misplaced row could pass; with the term the
    // step is 193, which repeats only after 256 rows.
    for (std::size_t i = 0; i < host.size(); ++i)
        host[i] = static_cast<std::uint8_t>(i * 7 + i / pitch);
    ASSERT_EQ(cudaMemcpy2DToArray(array, 0, 0, host.data(), pitch, row, height, cudaMemcpyHostToDevice), cudaSuccess);
    // The filler marks bytes the copy has no business writing: the padding after each row must
    // still hold it.
    std::vector<std::uint8_t> back(pitch * height, 0xAB);
    ASSERT_EQ(cudaMemcpy2DFromArray(back.data(), pitch, array, 0, 0, row, height, cudaMemcpyDeviceToHost), cudaSuccess);
    for (std::size_t y = 0; y < height; ++y) {
        ASSERT_TRUE(std::equal(back.begin() + y * pitch, back.begin() + y * pitch + row, host.begin() + y * pitch))
            << "row " << y;
        // The first padding byte is enough to catch a copy that moves whole pitches instead of
        // rows.
        ASSERT_EQ(back[y * pitch + row], 0xAB) << "past row " << y;
    }
}

TEST_F(Textures, ThreeDimensionalCopiesCheckEveryDimension)
{
    cudaArray_t array = make_array(cudaCreateChannelDesc<float4>(), 3, 2, 2);
    std::vector<float4> host(12);
    // Texel (x, y, z) holds x + 3y + 6z, so a swapped row or slice shows up as a wrong number.
    for (int i = 0; i < 12; ++i)
        host[i] = make_float4(float(i), 0, 0, 1);
    cudaMemcpy3DParms p{};
    p.srcPtr = make_cudaPitchedPtr(host.data(), 3 * sizeof(float4), 3 * sizeof(float4), 2);
    p.dstArray = array;
    // An array takes part in the copy, so the extent's width is in texels, while the pitch above
    // stays in bytes.
    p.extent = make_cudaExtent(3, 2, 2);
    p.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaMemcpy3DAsync(&p, stream), cudaSuccess);

    std::vector<float4> back(12);
    cudaMemcpy3DParms r{};
    r.srcArray = array;
    // The xsize is 3 here and 48 in the upload. Both copies must succeed, so the check cannot rest
    // on that field; it is the pitch and ysize that have to be right.
    r.dstPtr = make_cudaPitchedPtr(back.data(), 3 * sizeof(float4), 3, 2);
    r.extent = make_cudaExtent(3, 2, 2);
    r.kind = cudaMemcpyDeviceToHost;
    ASSERT_EQ(cudaMemcpy3D(&r), cudaSuccess);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(back[i].x, float(i));

    // Each refusal starts again from the accepted parameters and changes one thing, so the error
    // can be put down to that change. This one asks for three slices of a two-slice array.
    cudaMemcpy3DParms bad = p;
    bad.extent = make_cudaExtent(3, 2, 3);
    EXPECT_EQ(cudaMemcpy3D(&bad), cudaErrorInvalidValue);
    bad = p;
    // The extent still fits by itself; the offset pushes it out, as 1 + 3 texels exceed the width
    // of 3.
    bad.dstPos = make_cudaPos(1, 0, 0);
    EXPECT_EQ(cudaMemcpy3D(&bad), cudaErrorInvalidValue);
    bad = p;
    // 32 bytes per row cannot hold the 48 that three texels take.
    bad.srcPtr.pitch = 2 * sizeof(float4);
    EXPECT_EQ(cudaMemcpy3D(&bad), cudaErrorInvalidPitchValue);
    bad = p;
    bad.srcPtr.ysize = 1;  // slices of one row cannot hold two
    EXPECT_EQ(cudaMemcpy3D(&bad), cudaErrorInvalidValue);
    bad = p;
    bad.srcArray = array;  // both a pointer and an array on one side
    EXPECT_EQ(cudaMemcpy3D(&bad), cudaErrorInvalidValue);
}

// The coordinates are in texels or in 0 to 1 depending on normalized, which is why the normalized
// cases are often written as a texel position divided by the array's size.
struct SampleCase {
    const char* what;
    cudaTextureAddressMode mode;
    cudaTextureFilterMode filter;
    bool normalized;
    float x, y;
    float4 expected;
};

TEST_F(Textures, TwoDimensionalSamplingFollowsTheDescription)
{
    cudaArray_t array = grid_array();
    // Repeats the formula grid_array fills the array with; the two have to change together. The
    // border value below is tied to make_texture in the same way.
    const auto texel = [](int x, int y) { return make_float4(float(x), float(y), float(x + 4 * y), 1.0f); };
    const float4 border = make_float4(9, 9, 9, 9);
    // Texel centres lie at half coordinates, so linear filtering works from x - 0.5: 2.0 gives
    // 1.5, half of texel 1 and half of texel 2. In the address mode cases 1.125 * 4 = 4.5 falls on
    // texel 4, which wraps to 0, mirrors to 3, clamps to 3 or reads the border. At x = 0 the left
    // neighbour is texel -1: wrapping blends texels 3 and 0 into 1.5, while the border gives (9 +
    // 0) / 2 = 4.5 and, in w, (9 + 1) / 2 = 5. A float holds 3e9 exactly as a whole number, so it
    // wraps to 0.
    const SampleCase cases[] = {
        {"point", cudaAddressModeClamp, cudaFilterModePoint, false, 1.5f, 0.5f, texel(1, 0)},
        {"point near the edge", cudaAddressModeClamp, cudaFilterModePoint, false, 3.99f, 1.2f, texel(3, 1)},
        {"point normalized", cudaAddressModeClamp, cudaFilterModePoint, true, 2.5f / 4, 1.5f / 2, texel(2, 1)},
        {"linear between four centres", cudaAddressModeClamp, cudaFilterModeLinear, false, 2.0f, 1.0f,
         make_float4(1.5f, 0.5f, 3.5f, 1.0f)},
        {"linear normalized", cudaAddressModeClamp, cudaFilterModeLinear, true, 1.25f / 4, 0.25f,
         make_float4(0.75f, 0.0f, 0.75f, 1.0f)},
        // Filter weights come in steps of 1/256, as texture units give them: 0.1 becomes 26/256, and a
        // coordinate a hair off a texel centre reads that texel alone.
        {"linear weight in 1/256 steps", cudaAddressModeClamp, cudaFilterModeLinear, false, 1.6f, 0.5f,
         make_float4(1.1015625f, 0.0f, 1.1015625f, 1.0f)},
        {"linear just off a centre", cudaAddressModeClamp, cudaFilterModeLinear, false, 1.501f, 0.499f, texel(1, 0)},
        {"far coordinates clamp", cudaAddressModeClamp, cudaFilterModeLinear, true, 1e30f, -1e30f, texel(3, 0)},
        {"NaN reads the low edge", cudaAddressModeClamp, cudaFilterModeLinear, true, std::nanf(""), 0.75f, texel(0, 1)},
        {"far coordinates wrap", cudaAddressModeWrap, cudaFilterModePoint, true, 3e9f, 0.25f, texel(0, 0)},
        {"wrap right", cudaAddressModeWrap, cudaFilterModePoint, true, 1.125f, 0.25f, texel(0, 0)},
        {"wrap left", cudaAddressModeWrap, cudaFilterModePoint, true, -0.125f, 0.25f, texel(3, 0)},
        {"mirror right", cudaAddressModeMirror, cudaFilterModePoint, true, 1.125f, 0.25f, texel(3, 0)},
        {"mirror left", cudaAddressModeMirror, cudaFilterModePoint, true, -0.125f, 0.25f, texel(0, 0)},
        {"mirror far", cudaAddressModeMirror, cudaFilterModePoint, true, 1.375f, 0.25f, texel(2, 0)},
        {"clamp right", cudaAddressModeClamp, cudaFilterModePoint, true, 1.125f, 0.25f, texel(3, 0)},
        {"clamp left", cudaAddressModeClamp, cudaFilterModePoint, true, -0.125f, 0.25f, texel(0, 0)},
        {"border", cudaAddressModeBorder, cudaFilterModePoint, true, 1.125f, 0.25f, border},
        {"wrap without normalized coordinates clamps", cudaAddressModeWrap, cudaFilterModePoint, false, 5.5f, 0.5f,
         texel(3, 0)},
        {"linear wrap across the seam", cudaAddressModeWrap, cudaFilterModeLinear, true, 0.0f, 0.25f,
         make_float4(1.5f, 0.0f, 1.5f, 1.0f)},
        {"linear clamp at the edge", cudaAddressModeClamp, cudaFilterModeLinear, true, 0.0f, 0.25f, texel(0, 0)},
        {"linear border at the edge", cudaAddressModeBorder, cudaFilterModeLinear, true, 0.0f, 0.25f,
         make_float4(4.5f, 4.5f, 4.5f, 5.0f)},
    };
    for (const auto& c : cases) {
        // The helpers' checks report their own lines, which are the same for each case; the trace
        // adds the case's name to such a failure.
        SCOPED_TRACE(c.what);
        const cudaTextureObject_t texture = make_texture(array, c.mode, c.filter, c.normalized);
        expect_texel(sample(texture, 2, {make_float4(c.x, c.y, 0, 0)})[0], c.expected);
        EXPECT_EQ(cudaDestroyTextureObject(texture), cudaSuccess);
    }
}

TEST_F(Textures, OneAndThreeDimensionalLinearSampling)
{
    const std::vector<float4> line = {make_float4(0, 0, 0, 1), make_float4(1, 0, 0, 1), make_float4(2, 0, 0, 1)};
    cudaArray_t array_1d = make_array(cudaCreateChannelDesc<float4>(), 3, 0);
    // The 1D array has height 0 but is filled as a single row of 48 bytes.
    ASSERT_EQ(cudaMemcpy2DToArray(array_1d, 0, 0, line.data(), 48, 48, 1, cudaMemcpyHostToDevice), cudaSuccess);
    const auto t1 = make_texture(array_1d, cudaAddressModeClamp, cudaFilterModeLinear, false);
    // 1.0 lies midway between the first two centres and gives 0.5. 1.75 - 0.5 = 1.25 gives 1.25,
    // and its weight of 64/256 loses nothing to the filter's steps.
    const auto s1 = sample(t1, 1, {make_float4(1.0f, 0, 0, 0), make_float4(1.75f, 0, 0, 0)});
    EXPECT_FLOAT_EQ(s1[0].x, 0.5f);
    EXPECT_FLOAT_EQ(s1[1].x, 1.25f);

    std::vector<float4> cube(8);
    for (int i = 0; i < 8; ++i)
        cube[i] = make_float4(float(i), 0, 0, 1);  // x + 2y + 4z
    cudaArray_t array_3d = make_array(cudaCreateChannelDesc<float4>(), 2, 2, 2);
    cudaMemcpy3DParms p{};
    p.srcPtr = make_cudaPitchedPtr(cube.data(), 32, 2, 2);
    p.dstArray = array_3d;
    p.extent = make_cudaExtent(2, 2, 2);
    p.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaMemcpy3D(&p), cudaSuccess);
    const auto t3 = make_texture(array_3d, cudaAddressModeClamp, cudaFilterModeLinear, true);
    // On an axis of two texels, 0.5 * 2 - 0.5 = 0.5 blends both equally, while 0.25 and 0.75 hit
    // the centres of texels 0 and 1 and blend nothing.
    const auto s3 = sample(t3, 3, {make_float4(0.5f, 0.5f, 0.5f, 0), make_float4(0.25f, 0.25f, 0.75f, 0)});
    EXPECT_FLOAT_EQ(s3[0].x, 3.5f);  // the mean of all eight
    EXPECT_FLOAT_EQ(s3[1].x, 4.0f);  // texel (0, 0, 1)
}

TEST_F(Textures, StoredElementFormatsReadBack)
{
    // 8-bit texels read as normalized floats.
    cudaArray_t bytes = make_array(cudaCreateChannelDesc<uchar4>(), 1, 1);
    // 255 must read as exactly 1 and 51 as 51 / 255 = 0.2, so the divisor is 255, not 256.
    const uchar4 texel = make_uchar4(255, 0, 51, 255);
    ASSERT_EQ(cudaMemcpy2DToArray(bytes, 0, 0, &texel, 4, 4, 1, cudaMemcpyHostToDevice), cudaSuccess);
    const auto normalized =
        make_texture(bytes, cudaAddressModeClamp, cudaFilterModePoint, false, cudaReadModeNormalizedFloat);
    expect_texel(sample(normalized, 2, {make_float4(0.5f, 0.5f, 0, 0)})[0], make_float4(1.0f, 0.0f, 0.2f, 1.0f));

    // Half texels sample as floats and filter.
    cudaArray_t halves = make_array(cudaCreateChannelDesc(16, 16, 16, 16, cudaChannelFormatKindFloat), 2, 1);
    const unsigned short bits[8] = {0x3800, 0x3c00, 0, 0x3c00, 0x3c00, 0x4000, 0, 0x3c00};  // 0.5 1 0 1 | 1 2 0 1
    ASSERT_EQ(cudaMemcpy2DToArray(halves, 0, 0, bits, 16, 16, 1, cudaMemcpyHostToDevice), cudaSuccess);
    const auto half_texture = make_texture(halves, cudaAddressModeClamp, cudaFilterModeLinear, false);
    // x = 1.0 lies midway between the two centres, so each channel is the mean of the pair: (0.5 +
    // 1) / 2 = 0.75 and (1 + 2) / 2 = 1.5.
    expect_texel(sample(half_texture, 2, {make_float4(1.0f, 0.5f, 0, 0)})[0], make_float4(0.75f, 1.5f, 0.0f, 1.0f));

    // 32-bit unsigned elements come back exactly.
    cudaArray_t words = make_array(cudaCreateChannelDesc<uint4>(), 1, 1);
    // Above 2^31 - 1, so a path that treats the element as signed would turn it negative.
    const uint4 big = make_uint4(4000000000u, 1, 2, 3);
    ASSERT_EQ(cudaMemcpy2DToArray(words, 0, 0, &big, 16, 16, 1, cudaMemcpyHostToDevice), cudaSuccess);
    cudaTextureObject_t words_texture = make_texture(words, cudaAddressModeClamp, cudaFilterModeLinear, true);
    float4* coordinate = device_buffer<float4>(1);
    uint4* out = device_buffer<uint4>(1);
    const float4 centre = make_float4(0.5f, 0.5f, 0, 0);
    ASSERT_EQ(cudaMemcpy(coordinate, &centre, sizeof centre, cudaMemcpyHostToDevice), cudaSuccess);
    int count = 1;
    // This kernel writes uint4 and takes no dimension count, so sample() cannot launch it and the
    // arguments are set up here.
    void* params[] = {&words_texture, &coordinate, &out, &count};
    ASSERT_EQ(cuLaunchKernel(probe("kernel_probe_sample_elements"), 1, 1, 1, 1, 1, 1, 0, stream, params, nullptr),
              CUDA_SUCCESS);
    const uint4 got = read_back(out, 1)[0];
    EXPECT_EQ(got.x, 4000000000u);
    EXPECT_EQ(got.w, 3u);

    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = words;
    cudaTextureDesc tex{};
    // The 8-bit array above takes this read mode; 32-bit elements have no normalized form, and the
    // object is refused with an error of its own.
    tex.readMode = cudaReadModeNormalizedFloat;
    cudaTextureObject_t refused = 0;
    EXPECT_EQ(cudaCreateTextureObject(&refused, &res, &tex, nullptr), cudaErrorInvalidNormSetting);
}

TEST_F(Textures, SurfacesWriteInsideTheirArrayOnly)
{
    cudaArray_t array = make_array(cudaCreateChannelDesc<float4>(), 4, 3, 2);
    cudaSurfaceObject_t surface = surface_of(array);
    ASSERT_NE(surface, 0u);
    CUfunction write = probe("kernel_probe_surface");

    // params holds the address of mode, so assigning a new value before a later launch is enough
    // to change what that launch is given.
    int mode = cudaBoundaryModeTrap;
    void* params[] = {&surface, &mode};
    // Two blocks along z of 4 x 3 threads each: one thread per texel, writing its own position and
    // a 1 in w.
    ASSERT_EQ(cuLaunchKernel(write, 1, 1, 2, 4, 3, 1, 0, stream, params, nullptr), CUDA_SUCCESS);
    std::vector<float4> back(24);
    cudaMemcpy3DParms r{};
    r.srcArray = array;
    r.dstPtr = make_cudaPitchedPtr(back.data(), 64, 4, 3);
    r.extent = make_cudaExtent(4, 3, 2);
    r.kind = cudaMemcpyDeviceToHost;
    ASSERT_EQ(cudaMemcpy3D(&r), cudaSuccess);
    expect_texel(back[0], make_float4(0, 0, 0, 1));
    expect_texel(back[23], make_float4(3, 2, 1, 1));
    // Slice 1 starts at index 12, row 1 adds 4 and column 2 adds 2, giving index 18.
    expect_texel(back[4 * 3 + 4 + 2], make_float4(2, 1, 1, 1));

    // One thread too many along x, y or z: trapped as an illegal address, dropped in zero mode. A row past
    // the last would land in the next slice, a slice past the last outside the array.
    struct Past {
        const char* what;
        unsigned int slices, columns, rows;
    };
    // One axis at a time is exceeded by one; slices are blocks of the grid, while columns and rows
    // are threads of a block.
    for (const Past& p : {Past{"a column past", 2, 5, 3}, Past{"a row past", 2, 4, 4}, Past{"a slice past", 3, 4, 3}}) {
        SCOPED_TRACE(p.what);
        mode = cudaBoundaryModeTrap;
        EXPECT_EQ(
            launch_result(cuLaunchKernel(write, 1, 1, p.slices, p.columns, p.rows, 1, 0, stream, params, nullptr)),
            CUDA_ERROR_ILLEGAL_ADDRESS);
        mode = cudaBoundaryModeZero;
        EXPECT_EQ(
            launch_result(cuLaunchKernel(write, 1, 1, p.slices, p.columns, p.rows, 1, 0, stream, params, nullptr)),
            CUDA_SUCCESS);
    }
    // Neither the trapped nor the dropped writes may have touched a texel, so the array must still
    // hold the pattern of the first launch. For i = 23 that is (3, 2, 1).
    ASSERT_EQ(cudaMemcpy3D(&r), cudaSuccess);
    for (std::size_t i = 0; i < back.size(); ++i)
        expect_texel(back[i], make_float4(float(i % 4), float(i / 4 % 3), float(i / 12), 1));
    // Clamp mode is run last, past the end on all three axes at once, and checked for success
    // alone: it may redirect writes onto edge texels, so the pattern is not compared after it.
    mode = cudaBoundaryModeClamp;
    EXPECT_EQ(launch_result(cuLaunchKernel(write, 1, 1, 3, 5, 4, 1, 0, stream, params, nullptr)), CUDA_SUCCESS);
    EXPECT_EQ(cudaDestroySurfaceObject(surface), cudaSuccess);
    EXPECT_EQ(cudaDestroySurfaceObject(surface), cudaErrorInvalidValue);

    // An array made without surface load/store takes no surface.
    cudaResourceDesc res{};
    res.resType = cudaResourceTypeArray;
    res.res.array.array = make_array(cudaCreateChannelDesc<float4>(), 4, 4, 0, cudaArrayDefault);
    EXPECT_EQ(cudaCreateSurfaceObject(&surface, &res), cudaErrorInvalidValue);
}

TEST_F(Textures, AFaultInOneChunkOfASpreadLaunchFailsTheLaunch)
{
    // Grids large enough to be shared out over threads, one grid row taller than the array: only the chunk
    // that runs the last grid row writes outside, and the launch must still answer the fault. A narrow grid is
    // shared out in runs of blocks, a wide one in whole grid rows.
    struct Case {
        int width, height;
    };
    // With blocks of 16 x 16 the grids are 4 x 65 and 128 x 33 blocks, where 64 and 32 rows of
    // blocks cover the array. Both sizes must stay multiples of 16 for the divisions below to
    // cover it exactly.
    for (const Case& c : {Case{64, 1024}, Case{2048, 512}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        cudaArray_t array = make_array(cudaCreateChannelDesc<float4>(), std::size_t(c.width), std::size_t(c.height));
        cudaSurfaceObject_t surface = surface_of(array);
        ASSERT_NE(surface, 0u);
        int mode = cudaBoundaryModeTrap;
        void* params[] = {&surface, &mode};
        EXPECT_EQ(launch_result(cuLaunchKernel(probe("kernel_probe_surface"), unsigned(c.width) / 16,
                                               unsigned(c.height) / 16 + 1, 1, 16, 16, 1, 0, stream, params, nullptr)),
                  CUDA_ERROR_ILLEGAL_ADDRESS);
        // The array's last texel belongs to the final row of blocks that is still inside. It must
        // have been written although another part of the launch faulted.
        float4 last{};
        ASSERT_EQ(cudaMemcpy2DFromArray(&last, sizeof last, array, (std::size_t(c.width) - 1) * sizeof last,
                                        std::size_t(c.height) - 1, sizeof last, 1, cudaMemcpyDeviceToHost),
                  cudaSuccess);
        expect_texel(last, make_float4(float(c.width - 1), float(c.height - 1), 0, 1));
        EXPECT_EQ(cudaDestroySurfaceObject(surface), cudaSuccess);
    }
}

TEST_F(Textures, RowSpansResolveOnlyInsideTheirRow)
{
    // A 4-texel float4 row has 64 bytes. A span past it, longer than it, or of a row outside the surface
    // resolves to no address and marks the launch, so that a kernel never reads through a wild pointer.
    cudaArray_t array = make_array(cudaCreateChannelDesc<float4>(), 4, 3, 0, cudaArraySurfaceLoadStore);
    cudaSurfaceObject_t surface = surface_of(array);
    ASSERT_NE(surface, 0u);
    CUfunction span = probe("kernel_probe_row_span");
    int* out = device_buffer<int>(1);
    // y is a row, while x and bytes are a byte offset and a length. A span may end exactly at the
    // row's 64 bytes, as 48 + 16 does, and an empty one resolves too; 16 + 64 = 80 does not. Rows
    // 3 and -1 lie outside a surface of 3 rows.
    struct Case {
        int y, x, bytes;
        bool resolves;
    } cases[] = {
        {0, 0, 64, true},   {2, 48, 16, true}, {1, 0, 0, true},    {0, 16, 64, false}, {0, 0, 80, false},
        {0, 64, 16, false}, {3, 0, 16, false}, {3, 16, 16, false}, {-1, 8, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.y) + ", bytes " + std::to_string(c.x) + " + " + std::to_string(c.bytes));
        // Copied out because c is const and params needs plain void* addresses.
        int y = c.y, x = c.x, bytes = c.bytes;
        void* params[] = {&surface, &y, &x, &bytes, &out};
        EXPECT_EQ(launch_result(cuLaunchKernel(span, 1, 1, 1, 1, 1, 1, 0, stream, params, nullptr)),
                  c.resolves ? CUDA_SUCCESS : CUDA_ERROR_ILLEGAL_ADDRESS);
        // The buffer is shared by the cases, so after a 1 from a resolved span a refused one has
        // to store its 0 even though its launch reports a fault.
        EXPECT_EQ(read_back(out, 1)[0], c.resolves ? 1 : 0);
    }
    EXPECT_EQ(cudaDestroySurfaceObject(surface), cudaSuccess);
}

TEST_F(Textures, ObjectsAndArraysAreCountedUntilDestroyed)
{
    // Counts are compared with this starting point rather than with fixed numbers, so whatever
    // already exists does not matter.
    const auto before = cudacpu::counters();
    cudaArray_t array = grid_array();
    const auto texture = make_texture(array, cudaAddressModeClamp, cudaFilterModePoint, false);
    auto now = cudacpu::counters();
    EXPECT_EQ(now.live_arrays, before.live_arrays + 1);
    EXPECT_EQ(now.live_texture_objects, before.live_texture_objects + 1);
    // The object was made by a runtime call and is destroyed by a driver call: both work on the
    // same handles. The second destroy must be refused and must not lower the count again, which
    // the final comparison would show.
    EXPECT_EQ(cuTexObjectDestroy(texture), CUDA_SUCCESS);
    EXPECT_EQ(cuTexObjectDestroy(texture), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cudaFreeArray(array), cudaSuccess);
    now = cudacpu::counters();
    EXPECT_EQ(now.live_arrays, before.live_arrays);
    EXPECT_EQ(now.live_texture_objects, before.live_texture_objects);
    EXPECT_EQ(now.device_bytes_in_use, before.device_bytes_in_use);
}

}  // namespace
