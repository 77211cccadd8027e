// Texture descriptors and holders: lengths, uploads and read-backs of every pixel format and
// dimensionality (converted for half storage), their limits, and the GPU-memory message.

#include "gpu_fixture.h"

#include "vantelor/gpu/kernels/cuda/texture.h"
#include "vantelor/gpu/transfer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using vantelor::ErrorCode;
using vantelor::TextureDesc;
using vantelor::TextureHolder;
using Format = TextureDesc::PixelFormat;
using Type = TextureDesc::Type;

// Handed to restart_with, so that a test runs on a single simulated device of compute version 3.5.
// The LengthCase rows with half_device false use it. The remaining fields keep the defaults of
// DeviceConfig.
void use_pre_half_device()
{
    cudacpu::DeviceConfig old;
    old.major = 3;
    old.minor = 5;
    cudacpu::configure_devices({old});
}

// Pins the defaults that callers rely on when they fill in only part of a descriptor, then the two
// sides of equality: a differing label still compares equal, a differing mem_flags does not.
TEST(TextureDescriptors, DefaultsAndEqualityIgnoreTheLabel)
{
    const TextureDesc d;
    EXPECT_EQ(d.depth, 1u);
    EXPECT_EQ(d.channels, 4u);
    EXPECT_EQ(d.pixel_format, Format::rgba32float);
    EXPECT_EQ(d.type, Type::texture_2d);
    EXPECT_EQ(d.mem_flags, 1);
    EXPECT_TRUE(d.label.empty());

    TextureDesc labelled = d;
    labelled.label = "scratch";
    EXPECT_EQ(labelled, d);
    TextureDesc flagged = d;
    flagged.mem_flags = 8;
    EXPECT_NE(flagged, d);
}

// One row of the length table: a texture shape, the kind of device it is created on, and the two
// byte counts expected from it.
struct LengthCase {
    Format format;
    Type type;
    std::size_t width, height, depth;
    bool half_device;
    // In bytes, not elements. For example, 10x10 pixels of rgba16uint give 100 * 4 channels * 2
    // bytes = 800.
    std::size_t length;     // get_length
    // Kept apart from length so that a disagreement between the announced size and the delivered
    // size shows up as its own failure.
    std::size_t read_back;  // bytes get_bytes delivers
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LengthCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LengthCase& c, std::ostream* os)
{
    *os << "format " << static_cast<int>(c.format) << ", " << c.width << "x" << c.height << "x" << c.depth
        << (c.half_device ? ", half device" : ", older device");
}

class TextureLengths : public GpuTest, public ::testing::WithParamInterface<LengthCase> {};

// Creates the texture without initial data, since only sizes are checked: first the length the
// holder reports, then the size the vector has after a read-back.
TEST_P(TextureLengths, CountStoredComponentsAndReadBackFloats)
{
    const LengthCase c = GetParam();
    // The restart has to come before Make, so that the texture is created on the older device and
    // not on the one the fixture started with.
    if (!c.half_device)
        restart_with(use_pre_half_device);
    const auto t = TextureHolder::Make(stream, desc_of(c.width, c.height, c.depth, c.format, c.type), nullptr, false);
    EXPECT_EQ(t->get_length(), c.length);
    std::vector<std::uint8_t> bytes;
    // get_bytes returns an error object that tests true on failure, so EXPECT_FALSE means success.
    // This overload sizes the vector itself, which is why an empty one is passed in.
    EXPECT_FALSE(t->get_bytes(bytes));
    EXPECT_EQ(bytes.size(), c.read_back);
}

// Half textures count 16 bytes per pixel, as four floats: 1920 * 1080 * 16 = 33177600 with and
// without the half device. The rgba8uint row of the same size counts 4 bytes per pixel, which
// gives 8294400.
INSTANTIATE_TEST_SUITE_P(
    PerFormat, TextureLengths,
    // The length is what a read-back needs and delivers: floats for half textures on every device.
    ::testing::Values(LengthCase{Format::rgba16float, Type::texture_2d, 1920, 1080, 1, true, 33177600, 33177600},
                      LengthCase{Format::rgba16float, Type::texture_2d, 1920, 1080, 1, false, 33177600, 33177600},
                      LengthCase{Format::rgba16float, Type::texture_1d, 256, 1, 1, true, 4096, 4096},
                      LengthCase{Format::rgba32float, Type::texture_3d, 64, 64, 64, true, 4194304, 4194304},
                      LengthCase{Format::rgba8uint, Type::texture_2d, 1920, 1080, 1, true, 8294400, 8294400},
                      LengthCase{Format::rgba16uint, Type::texture_2d, 10, 10, 1, true, 800, 800},
                      LengthCase{Format::rgba32uint, Type::texture_1d, 10, 1, 1, true, 160, 160}));

/// Every pixel format with every dimensionality.
struct RoundTripCase {
    Format format;
    Type type;
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << "format " << static_cast<int>(c.format) << ", type " << static_cast<int>(c.type);
}

// Builds the descriptor and the frame for a case and compares the result, so that the host test
// and the device test below differ only in the route the bytes take.
class TextureRoundTrips : public GpuTest, public ::testing::WithParamInterface<RoundTripCase> {
protected:
    // Gives 7x1x1, 7x5x1 or 7x5x3 depending on the type. The extents differ from one another, so
    // mixing up two axes in a copy changes the result, and the unused axes are 1, so pixels() can
    // multiply the three.
    TextureDesc desc() const
    {
        const RoundTripCase c = GetParam();
        return desc_of(7, c.type == Type::texture_1d ? 1 : 5, c.type == Type::texture_3d ? 3 : 1, c.format, c.type);
    }

    static std::size_t pixels(const TextureDesc& d) { return d.width * d.height * d.depth; }

    /// The frame uploaded: floats for the float formats (values that halves cannot hold exactly), the
    /// storage's own elements for the others.
    static std::vector<std::uint8_t> frame(const TextureDesc& d)
    {
        // Size of a pixel on the caller's side, not in the texture: rgba16float falls into the
        // 16-byte branch because its data is passed in and read back as four floats.
        const std::size_t bytes_per_pixel = d.pixel_format == Format::rgba8uint    ? 4
                                            : d.pixel_format == Format::rgba16uint ? 8
                                                                                   : 16;
        std::vector<std::uint8_t> bytes(pixels(d) * bytes_per_pixel);
        if (d.pixel_format == Format::rgba16float || d.pixel_format == Format::rgba32float) {
            // Four floats of 4 bytes match the 16 bytes per pixel chosen above, so the memcpy
            // fills the byte vector exactly. The values start at -3.0 and rise by 0.1, which
            // covers both signs; a 7x5x3 frame has 420 of them and ends near 38.9.
            std::vector<float> floats(pixels(d) * 4);
            for (std::size_t i = 0; i < floats.size(); ++i)
                floats[i] = 0.1f * static_cast<float>(i) - 3.0f;
            std::memcpy(bytes.data(), floats.data(), bytes.size());
        } else {
            // The cast wraps modulo 256. Because 7 is odd, the pattern runs through 256 different
            // values before it repeats, so a shifted copy does not compare equal by accident.
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        return bytes;
    }

    /// Exact, except half storage, which keeps each float within half precision.
    static void expect_same(const std::vector<std::uint8_t>& sent, const std::vector<std::uint8_t>& back, bool half)
    {
        // The sizes must agree before anything else, because the memcpy calls and the loop below
        // take their extents from both vectors. An ASSERT leaves only this helper, not the test
        // that called it.
        ASSERT_EQ(back.size(), sent.size());
        if (!half) {
            EXPECT_EQ(back, sent);
            return;
        }
        // Copied into float vectors instead of casting the byte pointers, so that the values are
        // read as real float objects.
        std::vector<float> a(sent.size() / 4), b(back.size() / 4);
        std::memcpy(a.data(), sent.data(), sent.size());
        std::memcpy(b.data(), back.data(), back.size());
        // Rounding to a half is off by at most 1/2048 of a normal value, so 1/1024 leaves a factor
        // of two: about 0.038 for 38.9. The added 1e-6 keeps the tolerance above zero for values
        // at or near zero, where the relative part vanishes.
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(b[i], a[i], std::fabs(a[i]) / 1024.0f + 1e-6f) << i;
    }

    // Tells expect_same which comparison to use. One-dimensional rgba16float textures are held to
    // the exact comparison: their floats must come back bit for bit, while the 2D and 3D ones may
    // lose precision.
    bool half_storage() const
    {
        const RoundTripCase c = GetParam();
        return c.format == Format::rgba16float && c.type != Type::texture_1d;
    }
};

TEST_P(TextureRoundTrips, HostToTextureToHost)
{
    const TextureDesc d = desc();
    const auto sent = frame(d);
    // Make takes a float pointer for every format, so for the integer formats the cast only
    // carries an address. The last argument says where the memory lives: false for the host, true
    // for a device buffer.
    const auto t = TextureHolder::Make(stream, d, reinterpret_cast<const float*>(sent.data()), false);
    std::vector<std::uint8_t> back;
    ASSERT_FALSE(t->get_bytes(back));
    expect_same(sent, back, half_storage());
}

// Same round trip with both ends in device memory. The frame is first placed in a device buffer,
// and the result is fetched back to the host only for the comparison.
TEST_P(TextureRoundTrips, DeviceBufferToTextureToDeviceBuffer)
{
    const TextureDesc d = desc();
    const auto sent = frame(d);
    auto* in = device_buffer<std::uint8_t>(sent.size());
    // copy_to_device is given no length, so the target must already hold the full read-back size,
    // which for half textures means floats.
    auto* out = device_buffer<std::uint8_t>(sent.size());
    ASSERT_EQ(cudaMemcpy(in, sent.data(), sent.size(), cudaMemcpyHostToDevice), cudaSuccess);
    const auto t = TextureHolder::Make(stream, d, reinterpret_cast<const float*>(in), true);
    ASSERT_FALSE(t->copy_to_device(out));
    expect_same(sent, read_back(out, sent.size()), half_storage());
    cudaFree(in);
    cudaFree(out);
}

// Crosses the five formats with the three types into 15 cases. A new pixel format has to be added
// to this list, and to the pixel sizes in frame(), to be covered.
std::vector<RoundTripCase> every_format_and_type()
{
    std::vector<RoundTripCase> cases;
    for (Format f :
         {Format::rgba16float, Format::rgba32float, Format::rgba8uint, Format::rgba16uint, Format::rgba32uint})
        for (Type t : {Type::texture_1d, Type::texture_2d, Type::texture_3d})
            cases.push_back({f, t});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFormatAndType, TextureRoundTrips, ::testing::ValuesIn(every_format_and_type()));

using TextureHolders = GpuTest;

TEST_F(TextureHolders, HalfStorageConvertsBothWays)
{
    // 1/3 is not a half: the stored value is the nearest half, read back as that half's float.
    const std::vector<float> sent{1.0f / 3.0f, -2.5f, 65504.0f, 0.0f};
    const auto t =
        TextureHolder::Make(stream, desc_of(1, 1, 1, Format::rgba16float, Type::texture_2d), sent.data(), false);
    EXPECT_EQ(floats_of(t),
              (std::vector<float>{static_cast<float>(static_cast<_Float16>(1.0f / 3.0f)), -2.5f, 65504.0f, 0.0f}));
}

// Half storage reads back through a staging band of rows: frames of several bands, the last one short,
// arrive whole and in order, to the host and to device memory.
TEST_F(TextureHolders, HalfReadBacksOfManyRowBandsKeepEveryRow)
{
    // At 256 rows per band, 600 rows need three passes, and the last one copies fewer rows than
    // the band can hold.
    const std::size_t width = 1024, height = 600;  // bands of 256 rows: 256, 256 and 88
    std::vector<float> sent(width * height * 4);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<float>(i % 2048);  // whole numbers up to 2048 are exact halves
    const auto t = TextureHolder::Make(stream, desc_of(width, height, 1, Format::rgba16float, Type::texture_2d),
                                       sent.data(), false);
    // Since the values survive the conversion to half unchanged, both read-backs can be compared
    // with plain equality instead of a tolerance.
    EXPECT_EQ(floats_of(t), sent);
    auto* out = device_buffer<float>(sent.size());
    ASSERT_FALSE(t->copy_to_device(out));
    std::vector<float> back(sent.size());
    ASSERT_EQ(cudaMemcpy(back.data(), out, back.size() * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back, sent);
    cudaFree(out);
}

// Offers get_bytes a buffer that is too short and checks that it refuses without touching it, then
// offers one of exactly get_length bytes and checks that it succeeds.
TEST_F(TextureHolders, ReadBacksNeverWritePastTheBuffer)
{
    struct Case {
        Format format;
        Type type;
        std::size_t length;  // the buffer given
    };
    // The textures are 3x2x2. The first two lengths are one byte short, for instance 4 * 12 - 1 =
    // 47 for the rgba8uint volume. The half case offers 48 bytes where 6 pixels of four floats
    // need 96.
    const Case cases[] = {
        {Format::rgba32float, Type::texture_2d, 16 * 6 - 1},
        {Format::rgba8uint, Type::texture_3d, 4 * 6 * 2 - 1},
        // Half texels read back as floats: a buffer of half their size is short.
        {Format::rgba16float, Type::texture_2d, 8 * 6},
    };
    for (const Case& c : cases) {
        const auto t = TextureHolder::Make(stream, desc_of(3, 2, 2, c.format, c.type), nullptr, false);
        // The 64 extra bytes lie behind the length told to get_bytes and are filled with the same
        // marker, so an overrun is seen in the vector instead of corrupting the heap.
        std::vector<std::uint8_t> buffer(c.length + 64, 0xAB);
        const vantelor::Error error = t->get_bytes(buffer.data(), c.length);
        EXPECT_EQ(error.code, vantelor::make_error_code(ErrorCode::buffer_too_small));
        EXPECT_EQ(error.text, "Texture length greater then buffer length");
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xAB; }));
    }
    // A buffer of get_length bytes is exactly what every texture reads back into.
    for (const Format format : {Format::rgba32float, Format::rgba16float, Format::rgba8uint, Format::rgba16uint})
        for (const Type type : {Type::texture_1d, Type::texture_2d, Type::texture_3d}) {
            const auto t = TextureHolder::Make(
                stream, desc_of(3, type == Type::texture_1d ? 1 : 2, type == Type::texture_3d ? 2 : 1, format, type),
                nullptr, false);
            // Sized from the holder's own answer, so the check ties get_length to the limit that
            // get_bytes enforces: one byte less is refused above, this size is accepted.
            std::vector<std::uint8_t> exact(t->get_length());
            EXPECT_FALSE(t->get_bytes(exact.data(), exact.size()))
                << "format " << static_cast<int>(format) << " type " << static_cast<int>(type);
        }
}

TEST_F(TextureHolders, ThreeDimensionalReadBacksReturnEverySlice)
{
    // ramp is given the pixel count, 4 * 3 * 5 = 60. With three different extents, a wrong row or
    // slice pitch would put values in the wrong place.
    const auto sent = ramp(4 * 3 * 5);
    const auto t =
        TextureHolder::Make(stream, desc_of(4, 3, 5, Format::rgba32float, Type::texture_3d), sent.data(), false);
    EXPECT_EQ(floats_of(t), sent);
}

// A null target is reported through the returned error, not by an exception, and shares the
// buffer_too_small code with short buffers; only the text tells the two apart.
TEST_F(TextureHolders, CopyToANullDeviceAddressIsRefused)
{
    const auto t = TextureHolder::Make(stream, desc_of(2, 2, 1, Format::rgba32float, Type::texture_2d), nullptr, false);
    const vantelor::Error error = t->copy_to_device(nullptr);
    EXPECT_EQ(error.code, vantelor::make_error_code(ErrorCode::buffer_too_small));
    EXPECT_EQ(error.text, "Target buffer undefined");
}

TEST_F(TextureHolders, FailedCopiesAreReportedWithTheirCudaText)
{
    const auto t = TextureHolder::Make(stream, desc_of(2, 2, 2, Format::rgba32float, Type::texture_3d), nullptr, false);
    std::vector<std::uint8_t> bytes;
    // Armed after Make, so that the failure is meant for the read-back's copy and not for the
    // creation of the texture.
    cudacpu::fail_call("cudaMemcpy3DAsync", 1, cudaErrorInvalidValue);
    const vantelor::Error error = t->get_bytes(bytes);
    EXPECT_EQ(error.code, vantelor::make_error_code(ErrorCode::exception));
    // The kernel name between "kernel: " and the semicolon is empty here, because a plain copy
    // fails and no kernel is involved.
    EXPECT_NE(error.text.find("(cudaErrorInvalidValue), kernel: ; : cudaMemcpy3DAsync("), std::string::npos)
        << error.text;
}

// The expected texts spell out the failing calls with their argument expressions, so renaming a
// variable or changing an argument in those calls means changing the strings here as well.
TEST_F(TextureHolders, FailedTwoDimensionalCopiesNameTheirCalls)
{
    const auto sent = ramp(4);
    cudacpu::fail_call("cudaMemcpy2DToArrayAsync", 1, cudaErrorInvalidValue);
    // A failed upload surfaces as an exception from Make, whereas the failed read-backs further
    // down come back as Error values.
    const std::string upload = thrown_text<vantelor::texture::memory_exception>([&] {
        TextureHolder::Make(stream, desc_of(2, 2, 1, Format::rgba32float, Type::texture_2d), sent.data(), false);
    });
    EXPECT_NE(upload.find("; : cudaMemcpy2DToArrayAsync(mem_->get_contents(), 0, 0, from_memory, mem_->get_width() * "
                          "pitch, mem_->get_width() * dpitch, mem_->get_height(), is_device_buffer ? "
                          "cudaMemcpyDeviceToDevice : cudaMemcpyHostToDevice, Context::get_cu_command_queue())"),
              std::string::npos)
        << upload;

    const auto t = TextureHolder::Make(stream, desc_of(2, 2, 1, Format::rgba32float, Type::texture_2d), nullptr, false);
    std::vector<std::uint8_t> bytes;
    cudacpu::fail_call("cudaMemcpy2DFromArrayAsync", 1, cudaErrorInvalidValue);
    const vantelor::Error to_host = t->get_bytes(bytes);
    // Cutting at "; : " drops the leading part of the message and compares the rest in full, so
    // extra text at the end fails too. If the marker were absent, substr would throw
    // std::out_of_range and the test would fail that way.
    EXPECT_EQ(
        to_host.text.substr(to_host.text.find("; : ")),
        "; : cudaMemcpy2DFromArrayAsync (buffer, mem_->get_width() * hpitch, mem_->get_contents(), 0, 0, "
        "mem_->get_width() * dpitch, mem_->get_height(), cudaMemcpyDeviceToHost, Context::get_cu_command_queue())");

    float* d = device_buffer<float>(16);
    // Armed again because the earlier failure was spent on the host read-back. The device text
    // differs from the host one in the copy direction and in having no space before the
    // parenthesis.
    cudacpu::fail_call("cudaMemcpy2DFromArrayAsync", 1, cudaErrorInvalidValue);
    const vantelor::Error to_device = t->copy_to_device(d);
    EXPECT_EQ(
        to_device.text.substr(to_device.text.find("; : ")),
        "; : cudaMemcpy2DFromArrayAsync(buffer, mem_->get_width() * hpitch, mem_->get_contents(), 0, 0, "
        "mem_->get_width() * dpitch, mem_->get_height(), cudaMemcpyDeviceToDevice, Context::get_cu_command_queue())");
    cudaFree(d);
}

// Type 5 matches none of the enumerators used in these tests. The holder falls back to a 2D
// texture, and the zero call counts show that the supplied floats were not uploaded by either copy
// function.
TEST_F(TextureHolders, AnUnknownTypeMakesATwoDimensionalTextureAndIgnoresTheMemory)
{
    const auto sent = ramp(4);
    const auto t =
        TextureHolder::Make(stream, desc_of(2, 2, 1, Format::rgba32float, static_cast<Type>(5)), sent.data(), false);
    EXPECT_EQ(static_cast<const vantelor::nvcc::texture*>(t->get_memory())->get_type(), Type::texture_2d);
    EXPECT_EQ(cudacpu::call_count("cudaMemcpy2DToArrayAsync"), 0u);
    EXPECT_EQ(cudacpu::call_count("cudaMemcpy3DAsync"), 0u);
}

// Unlike an unknown type, an unknown format has no fallback: Make throws, and the message carries
// the numeric value.
TEST_F(TextureHolders, AnUnknownPixelFormatIsRefused)
{
    const std::string text = thrown_text<vantelor::texture::memory_exception>([&] {
        TextureHolder::Make(stream, desc_of(2, 2, 1, static_cast<Format>(9), Type::texture_2d), nullptr, false);
    });
    EXPECT_NE(text.find("Texture pixel format 9 is not supported"), std::string::npos) << text;
}

TEST_F(TextureHolders, AnEmptySizeIsAnArgumentErrorNotAMemoryShortage)
{
    // The memory message tells the user to lower the resolution: wrong advice for a caller's zero size.
    const std::array<std::size_t, 3> sizes[] = {{0, 4, 1}, {4, 0, 1}, {4, 4, 0}};
    for (const auto& size : sizes) {
        const auto desc = desc_of(size[0], size[1], size[2], Format::rgba32float, Type::texture_3d);
        const std::string text =
            thrown_text<std::invalid_argument>([&] { TextureHolder::Make(stream, desc, nullptr, false); });
        EXPECT_NE(text.find("has no pixels"), std::string::npos) << text;
    }
    const auto frame = ramp(4);
    // The same rule reached through Rgba2Texture, with a width of 0 and a height of 4.
    const std::string text = thrown_text<std::invalid_argument>([&] {
        vantelor::Rgba2Texture(stream, frame.data(), 0, 4, false, false, "kernel_buffer_to_texture", false, "");
    });
    EXPECT_NE(text.find("has no pixels"), std::string::npos) << text;
    // None of the refused requests may leave an array allocated on the device.
    EXPECT_EQ(cudacpu::counters().live_arrays, 0u);
}

TEST_F(TextureHolders, FailedUploadsOfEveryDimensionalityThrowTheMemoryMessage)
{
    // Runs parallel to types below. The 2D copy appears twice because one-dimensional textures are
    // uploaded with it as well.
    const char* copies[] = {"cudaMemcpy2DToArrayAsync", "cudaMemcpy2DToArrayAsync", "cudaMemcpy3DAsync"};
    const Type types[] = {Type::texture_1d, Type::texture_2d, Type::texture_3d};
    // Eight pixels cover the largest of the three textures, 2x2x2.
    const auto sent = ramp(8);
    for (int i = 0; i < 3; ++i) {
        cudacpu::fail_call(copies[i], 1, cudaErrorInvalidValue);
        const std::string text = thrown_text<vantelor::texture::memory_exception>(
            [&] { TextureHolder::Make(stream, desc_of(2, 2, 2, Format::rgba32float, types[i]), sent.data(), false); });
        // rfind with position 0 can match only at the very start, so this checks the prefix
        // without searching the whole text.
        EXPECT_EQ(text.rfind("GPU runtime error: CUDA error at ", 0), 0u) << text;
        EXPECT_NE(text.find(std::string("(cudaErrorInvalidValue), kernel: ; : ") + copies[i]), std::string::npos)
            << text;
        // The array exists by the time the upload fails, so the throwing path has to release it; a
        // leak would leave the count above zero.
        EXPECT_EQ(cudacpu::counters().live_arrays, 0u);
    }
}

TEST_F(TextureHolders, OutOfMemoryNamesTheDeviceAndItsMemory)
{
    restart_with([] {
        cudacpu::DeviceConfig device;
        device.name = "Test GPU 8G";
        // 8 << 30 bytes is the 8192 MB in the expected message, and the budget of 3 << 20 bytes is
        // its 3 MB free. The texture needs 4000 * 3000 * 16 = 192000000 bytes, so its allocation
        // cannot fit.
        device.total_memory = std::size_t{8} << 30;
        cudacpu::configure_devices({device});
        cudacpu::set_memory_budget(0, std::size_t{3} << 20);
    });
    const std::string text = thrown_text<vantelor::texture::memory_exception>([&] {
        TextureHolder::Make(stream, desc_of(4000, 3000, 1, Format::rgba32float, Type::texture_2d), nullptr, false);
    });
    // The message is checked in two pieces, this head and the tail below, which leaves whatever
    // stands between "CUDA error at " and the error number open.
    const std::string head = "GPU runtime error: Vantelor error: texture: 4000x3000 type: 0 CUDA error at ";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NE(
        text.find("2(cudaErrorMemoryAllocation), kernel: ; : cudaMallocArray(&mem_, &channelDesc, width_, height_, "
                  "cudaArraySurfaceLoadStore)\n. \r\nTest GPU 8G has total dedicated memory 8192 MB and 3 MB is "
                  "free. \r\nPlease lower Project resolution, turn on Proxy Mode or upgrade your hardware"),
        std::string::npos)
        << text;
    // "hardware" has 8 letters, so the message must end right after it, with no full stop or line
    // break.
    EXPECT_EQ(text.size(), text.find("hardware") + 8);
}

// Creates the holder through the descriptor's own make instead of TextureHolder::Make. Width and
// height differ so that swapped accessors are noticed, and the label must survive although
// equality ignores it.
TEST_F(TextureHolders, AccessorsAnswerFromTheDescriptor)
{
    TextureDesc d = desc_of(6, 4, 1, Format::rgba8uint, Type::texture_2d);
    d.label = "mask";
    const auto t = d.make(stream, nullptr);
    EXPECT_EQ(t->get_command_queue(), stream);
    EXPECT_EQ(t->get_width(), 6u);
    EXPECT_EQ(t->get_height(), 4u);
    EXPECT_EQ(t->get_depth(), 1u);
    EXPECT_EQ(t->get_channels(), 4u);
    EXPECT_EQ(t->get_pixel_format(), Format::rgba8uint);
    EXPECT_EQ(t->get_type(), Type::texture_2d);
    EXPECT_EQ(t->get_desc().label, "mask");
}

}  // namespace
