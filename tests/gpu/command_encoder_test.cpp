// The command encoder: argument entries and the bytes each kind of value becomes, the colour-space record,
// and the launch geometry.

#include "gpu_fixture.h"

#include "platforms/cuda/CommandEncoder.h"

#include "vantelor/gpu/memory.h"

#include <vantelor/states/color_space.h>

#include <functional>

namespace {

using vantelor::CommandEncoder;
using vantelor::Function;

// Copies the value out instead of casting the pointer, because fields of the packed records sit at
// unaligned offsets, such as floats from byte 6. The caller must keep offset + sizeof(T) within
// the buffer.
template <typename T>
T at(const unsigned char* bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Looks straight into the encoder's args_, the list of pointers to argument bytes, so the tests
// can check bindings without launching a kernel.
class CommandEncoders : public GpuTest {
protected:
    /// The bytes an argument entry points at.
    static std::vector<unsigned char> bytes_of(const vantelor::cuda::CommandEncoder& encoder, int index,
                                               std::size_t size)
    {
        // at() throws for an index that was not reached, but a null entry is not caught here, so
        // call this only for bound indices and with no more bytes than the value has.
        const auto* p = static_cast<const unsigned char*>(encoder.args_.at(static_cast<std::size_t>(index)));
        return {p, p + size};
    }

    // Joins the raw bytes of the values in order with no padding between them. The argument types
    // decide the widths: 1u adds four bytes, and so does 1.0f.
    template <typename... T>
    static std::vector<unsigned char> concat(const T&... values)
    {
        std::vector<unsigned char> bytes;
        (bytes.insert(bytes.end(), reinterpret_cast<const unsigned char*>(&values),
                      reinterpret_cast<const unsigned char*>(&values) + sizeof values),
         ...);
        return bytes;
    }
};

TEST_F(CommandEncoders, EntriesGrowToTheHighestIndexWithNullGaps)
{
    const vantelor::cuda::Context queue(stream);
    vantelor::cuda::CommandEncoder only_three(queue, 1024);
    only_three.set(1.0f, 3);
    // One binding at index 3 makes four entries, and the three skipped ones are null instead of
    // being left out. The position in the list is the parameter's position in the kernel.
    ASSERT_EQ(only_three.args_.size(), 4u);
    EXPECT_EQ(only_three.args_[0], nullptr);
    EXPECT_EQ(only_three.args_[1], nullptr);
    EXPECT_EQ(only_three.args_[2], nullptr);

    vantelor::cuda::CommandEncoder gap(queue, 1024);
    gap.set(1, 0);
    gap.set(2, 2);
    ASSERT_EQ(gap.args_.size(), 3u);
    EXPECT_EQ(gap.args_[1], nullptr);
    // Index 1 lies inside the list already, so this fills the gap without adding an entry.
    gap.set(3, 1);
    EXPECT_EQ(bytes_of(gap, 1, 4), concat(3));

    // Binding an index again replaces its entry.
    gap.set(4, 0);
    EXPECT_EQ(bytes_of(gap, 0, 4), concat(4));

    // An empty memory holder binds nothing: the entry stays as it was.
    gap.set(std::shared_ptr<vantelor::MemoryHolder>(), 1);
    EXPECT_EQ(bytes_of(gap, 1, 4), concat(3));
}

TEST_F(CommandEncoders, AnEmptyMemoryHolderLeavesItsEntryNullAndTheLaunchIsRefused)
{
    const vantelor::cuda::Context queue(stream);
    vantelor::cuda::CommandEncoder fresh(queue, 1024);
    fresh.set(std::shared_ptr<vantelor::MemoryHolder>(), 2);
    // The list still grows to cover index 2 although nothing is bound there. The null entry is
    // what lets the launch below notice the missing argument.
    ASSERT_EQ(fresh.args_.size(), 3u);
    EXPECT_EQ(fresh.args_[2], nullptr);

    // As the last argument, an empty holder must not shorten the list the kernel reads.
    Function probe(stream, "kernel_probe_params", vantelor::gpu_default_wait_completed, VANTELOR_PROBE_MODULE);
    // The count is taken first so that the check at the end can show that the kernel was not
    // started, beyond the fact that execute threw.
    const auto launches = cudacpu::launch_count("kernel_probe_params");
    EXPECT_THROW(probe.execute([&](CommandEncoder& e) {
        e.set(true, 0);
        e.set(vantelor::math::float3{1, 2, 3}, 1);
        e.set(vantelor::ColorSpace{}, 2);
        e.set(std::int16_t{-3}, 3);
        e.set(vantelor::math::float4{5, 6, 7, 8}, 4);
        e.set(std::shared_ptr<vantelor::MemoryHolder>(), 5);
        return CommandEncoder::Size{1, 1, 1};
    }),
                 std::runtime_error);
    EXPECT_EQ(cudacpu::launch_count("kernel_probe_params"), launches);
}

TEST_F(CommandEncoders, NegativeIndicesAndMissingTexturesAreRefused)
{
    const vantelor::cuda::Context queue(stream);
    vantelor::cuda::CommandEncoder encoder(queue, 1024);
    EXPECT_THROW(encoder.set(1, -1), std::invalid_argument);
    // A missing texture throws at once, while an empty memory holder only leaves its entry null
    // until the launch.
    EXPECT_THROW(encoder.set(std::shared_ptr<vantelor::TextureHolder>(), 0), std::invalid_argument);
    // Both refusals happen before the list grows, so a caller that catches the exception finds the
    // encoder as it was.
    EXPECT_TRUE(encoder.args_.empty());
}

TEST_F(CommandEncoders, ValuesReachTheKernelAsTheirGpuBytes)
{
    const vantelor::cuda::Context queue(stream);
    vantelor::math::bool3 flags;
    // The flags are held as 32-bit words, and a non-zero word must arrive as 1. Here 5 and -1 both
    // become 1, giving the words 1, 0, 1 expected below.
    flags.v = {5u, 0u, static_cast<std::uint32_t>(-1)};
    vantelor::math::int2 ints;
    ints.v = {-7, 9};
    vantelor::math::uint4 words;
    words.v = {1u, 2u, 3u, 4u};
    // Written row by row here, but bound column by column: the expected bytes begin with 1, 5, 9,
    // 13, the first column.
    const vantelor::math::float4x4 matrix{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    const vantelor::math::float2x2 small{{1, 2}, {3, 4}};

    // The binding is a function so that each value reaches the set overload of its own type. The
    // lambdas that capture do so by reference, which holds because the cases are run before the
    // captured locals go out of scope.
    struct Case {
        const char* what;
        std::function<void(CommandEncoder&)> bind;
        std::vector<unsigned char> bytes;
    };
    // The expected bytes are those of a little-endian machine: 0xA1B2C3D4 starts with D4. The
    // length of each list also sets how many bytes are compared.
    const std::vector<Case> cases = {
        {"bool", [](CommandEncoder& e) { e.set(true, 0); }, {1}},
        {"int", [](CommandEncoder& e) { e.set(-2, 0); }, concat(std::int32_t{-2})},
        {"float", [](CommandEncoder& e) { e.set(0.5f, 0); }, concat(0.5f)},
        {"uint32", [](CommandEncoder& e) { e.set(std::uint32_t{0xA1B2C3D4}, 0); }, {0xD4, 0xC3, 0xB2, 0xA1}},
        {"uint16", [](CommandEncoder& e) { e.set(std::uint16_t{0x1234}, 0); }, {0x34, 0x12}},
        {"int8", [](CommandEncoder& e) { e.set(std::int8_t{-1}, 0); }, {0xFF}},
        {"char", [](CommandEncoder& e) { e.set('A', 0); }, {'A'}},
        {"bool3", [&](CommandEncoder& e) { e.set(flags, 0); }, concat(1u, 0u, 1u)},
        {"int2", [&](CommandEncoder& e) { e.set(ints, 0); }, concat(-7, 9)},
        {"uint4", [&](CommandEncoder& e) { e.set(words, 0); }, concat(1u, 2u, 3u, 4u)},
        {"float3",
         [](CommandEncoder& e) {
             e.set(vantelor::math::float3{1, 2, 3}, 0);
         },
         concat(1.0f, 2.0f, 3.0f)},
        {"float4x4", [&](CommandEncoder& e) { e.set(matrix, 0); },
         concat(1.0f, 5.0f, 9.0f, 13.0f, 2.0f, 6.0f, 10.0f, 14.0f, 3.0f, 7.0f, 11.0f, 15.0f, 4.0f, 8.0f, 12.0f, 16.0f)},
        {"float2x2", [&](CommandEncoder& e) { e.set(small, 0); }, concat(1.0f, 3.0f, 2.0f, 4.0f)},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh encoder, so bytes left by an earlier value cannot make a later
        // one pass.
        vantelor::cuda::CommandEncoder encoder(queue, 1024);
        c.bind(encoder);
        EXPECT_EQ(bytes_of(encoder, 0, c.bytes.size()), c.bytes) << c.what;
    }
}

TEST_F(CommandEncoders, ValuesAreCopiesThatOutliveTheirSource)
{
    const vantelor::cuda::Context queue(stream);
    vantelor::cuda::CommandEncoder encoder(queue, 1024);
    {
        // The value is destroyed before its bytes are read, as happens when a caller binds a local
        // and the kernel is launched later. The entry must therefore point at the encoder's own
        // copy and not at this object.
        const vantelor::math::float4 temporary{1, 2, 3, 4};
        encoder.set(temporary, 0);
    }
    EXPECT_EQ(bytes_of(encoder, 0, 16), concat(1.0f, 2.0f, 3.0f, 4.0f));
}

TEST_F(CommandEncoders, ColourSpacesBindAsTheirRecord)
{
    vantelor::ColorSpace space;
    // Nearly every field gets a value of its own, so a field written at the wrong offset shows up
    // as a wrong number.
    space.type = 7;
    space.expandable = true;
    auto& f = space.transform_func;
    f.is_identity = false;
    f.matrix_a = vantelor::math::float4x4{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    f.matrix_b = vantelor::math::float4x4::identity();
    f.params.kind = 3;
    f.params.values = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    for (std::uint32_t i = 0; i < 11; ++i)
        f.extra_params[i] = 100 + i;
    space.transform_lut.is_identity = false;
    space.transform_lut.forward = {true, 33, 4, nullptr};
    space.transform_lut.inverse = {false, 17, 3, nullptr};

    const vantelor::cuda::Context queue(stream);
    vantelor::cuda::CommandEncoder encoder(queue, 1024);
    encoder.set(space, 1);
    const auto r = bytes_of(encoder, 1, vantelor::color_space_record_size);
    const unsigned char* p = r.data();

    EXPECT_EQ(at<std::int32_t>(p, 0), 7);
    // The flag at byte 4 is followed directly by the transform function at byte 5, without
    // padding. Its one-byte identity flag pushes the first matrix to byte 6, so the fields after
    // it are unaligned.
    EXPECT_EQ(p[4], 1);
    EXPECT_EQ(p[5], 0);
    const float column_major[16] = {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16};
    // Each matrix takes 64 bytes, at 6 and at 70. Element 1 of the first lies at byte 10 and must
    // be 5, from the second row of the first column. In the identity the ones fall at elements 0,
    // 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(at<float>(p, 6 + 4 * i), column_major[i]) << i;
        EXPECT_EQ(at<float>(p, 70 + 4 * i), i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
    EXPECT_EQ(at<std::int32_t>(p, 134), 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(at<float>(p, 138 + 4 * i), 0.5f + i);
    // Eleven words from byte 162 end at 206. The lookup-table part starts at 208, the next
    // multiple of 4, and its fields are aligned again.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(at<std::uint32_t>(p, 162 + 4 * i), 100u + i);
    EXPECT_EQ(at<std::uint32_t>(p, 208), 0u);  // identity flag clear, three zero bytes
    // Each direction takes twelve bytes: a flag padded to four, then two integers. Forward starts
    // at 212 and inverse at 224, which brings the record to 236 bytes.
    EXPECT_EQ(p[212], 1);
    EXPECT_EQ(at<std::int32_t>(p, 216), 33);
    EXPECT_EQ(at<std::int32_t>(p, 220), 4);
    EXPECT_EQ(p[224], 0);
    EXPECT_EQ(at<std::int32_t>(p, 228), 17);
    EXPECT_EQ(at<std::int32_t>(p, 232), 3);
}

TEST_F(CommandEncoders, AKernelReceivesTheBoundBytes)
{
    // The probe kernel copies its parameters (bool, float3, a 236-byte record, short, float4) into `out`.
    Function probe(stream, "kernel_probe_params", vantelor::gpu_default_wait_completed, VANTELOR_PROBE_MODULE);
    // The parameters are written out back to back: 1 + 12 + 236 + 2 + 16 = 267 bytes.
    const auto out = vantelor::MemoryHolder::Make(stream, nullptr, 267, 1);
    vantelor::ColorSpace space;
    space.type = 12;
    probe.execute([&](CommandEncoder& e) {
        e.set(true, 0);
        e.set(vantelor::math::float3{1, 2, 3}, 1);
        e.set(space, 2);
        e.set(std::int16_t{-3}, 3);
        e.set(vantelor::math::float4{5, 6, 7, 8}, 4);
        e.set(out, 5);
        return CommandEncoder::Size{1, 1, 1};
    });
    std::vector<std::uint8_t> bytes;
    ASSERT_FALSE(out->get_bytes(bytes));
    EXPECT_EQ(bytes[0], 1);
    // The offsets add up the sizes before them. The third float of the float3 is at 1 + 8 = 9, the
    // record starts at 13, the short at 13 + 236 = 249, and the last float of the float4 at 251 +
    // 12 = 263.
    EXPECT_EQ(at<float>(bytes.data(), 9), 3.0f);
    EXPECT_EQ(at<std::int32_t>(bytes.data(), 13), 12);
    EXPECT_EQ(at<std::int16_t>(bytes.data(), 249), -3);
    EXPECT_EQ(at<float>(bytes.data(), 263), 8.0f);
}

// One expected launch geometry: the extent in texels, the block in threads and the grid in blocks,
// for a device that reports the given side.
struct GeometryCase {
    const char* kernel;
    int side;  // maxBlocksPerMultiProcessor
    CommandEncoder::Size extent;
    CommandEncoder::Size block;
    CommandEncoder::Size grid;
    // Counts the blocks of one layer only: the 65 x 65 x 65 case has a grid of 5 x 5 x 65 and a
    // count of 25.
    std::uint64_t block_count;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the case in failure
// messages, so it must stay in the namespace of GeometryCase.
void PrintTo(const GeometryCase& c, std::ostream* os)
{
    *os << c.kernel << ", side " << c.side << ", " << c.extent.width << "x" << c.extent.height << "x" << c.extent.depth;
}

class LaunchGeometry : public GpuTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(LaunchGeometry, BlocksOfTheResidentBlockCountWithinTheFunctionsBound)
{
    const GeometryCase c = GetParam();
    // The side is a property of the device, so it is configured first and the function is created
    // after the restart.
    restart_with([&] {
        cudacpu::DeviceConfig device;
        device.max_blocks_per_multiprocessor = c.side;
        cudacpu::configure_devices({device});
    });
    Function f(stream, c.kernel, vantelor::gpu_default_wait_completed, "");
    // The block is side x side, with its height cut when the kernel allows fewer threads, and the
    // grid is rounded up. For the halation kernel at side 24, 512 / 24 gives 21 rows, 1920 / 24 is
    // 80 and 1080 / 21 rounds up to 52, so 80 * 52 = 4160 blocks. An extent of 1 still gets a
    // whole block, and an extent of 0 gets none.
    const CommandEncoder::ComputeSize size = f.ask_compute_size(c.extent);
    EXPECT_EQ(size.grid, c.grid);
    EXPECT_EQ(size.block, c.block);
    EXPECT_EQ(size.block_count, c.block_count);
}

// kernel_halation_layer allows 512 threads a block: blocks of 32 x 32 and 24 x 24 lose rows.
INSTANTIATE_TEST_SUITE_P(
    SidesOf16To32, LaunchGeometry,
    ::testing::Values(GeometryCase{"kernel_vantelor_pass", 16, {1920, 1080, 1}, {16, 16, 1}, {120, 68, 1}, 8160},
                      GeometryCase{"kernel_vantelor_pass", 32, {1920, 1080, 1}, {32, 32, 1}, {60, 34, 1}, 2040},
                      GeometryCase{"kernel_vantelor_pass", 16, {1, 1, 1}, {16, 16, 1}, {1, 1, 1}, 1},
                      GeometryCase{"kernel_vantelor_pass", 16, {65, 65, 65}, {16, 16, 1}, {5, 5, 65}, 25},
                      GeometryCase{"kernel_vantelor_pass", 32, {0, 7, 1}, {32, 32, 1}, {0, 1, 1}, 0},
                      GeometryCase{"kernel_halation_layer", 16, {1920, 1080, 1}, {16, 16, 1}, {120, 68, 1}, 8160},
                      GeometryCase{"kernel_halation_layer", 32, {1920, 1080, 1}, {32, 16, 1}, {60, 68, 1}, 4080},
                      GeometryCase{"kernel_halation_layer", 24, {1920, 1080, 1}, {24, 21, 1}, {80, 52, 1}, 4160},
                      GeometryCase{"kernel_halation_layer", 32, {1, 1, 1}, {32, 16, 1}, {1, 1, 1}, 1}));

TEST_F(CommandEncoders, ATextureAsksForItsOwnExtent)
{
    Function f(stream, "kernel_vantelor_pass", vantelor::gpu_default_wait_completed, "");
    // 65 is one more than a multiple of both 16 and 32, so a size rounded down would lose the last
    // texel in each direction.
    const auto texture = f.make_texture(65, 65, 65);
    const auto by_texture = f.ask_compute_size(texture);
    const auto by_size = f.ask_compute_size(65, 65, 65);
    EXPECT_EQ(by_texture.grid, by_size.grid);
    EXPECT_EQ(by_texture.block, by_size.block);
}

TEST_F(CommandEncoders, ADeviceWithoutABlockSideRaisesTheCudaError)
{
    restart_with([] {
        cudacpu::DeviceConfig device;
        device.max_blocks_per_multiprocessor = 0;
        cudacpu::configure_devices({device});
    });
    Function f(stream, "kernel_vantelor_pass", vantelor::gpu_default_wait_completed, "");
    // find returns npos when the text is absent, so the comparison passes only if the message
    // contains it.
    EXPECT_NE(thrown_text<std::runtime_error>([&] { f.ask_compute_size(16, 16, 1); }).find("CUDA error at "),
              std::string::npos);
    cudacpu::DeviceConfig device;
    // The default configuration replaces the side of 0, so the next error can come only from the
    // call made to fail. The same function object is used again, which shows that ask_compute_size
    // queries the device itself each time and keeps no earlier answer.
    cudacpu::configure_devices({device});
    cudacpu::fail_call("cudaGetDeviceProperties", 1, cudaErrorInvalidDevice);
    EXPECT_NE(thrown_text<std::runtime_error>([&] { f.ask_compute_size(16, 16, 1); }).find("(cudaErrorInvalidDevice)"),
              std::string::npos);
}

}  // namespace
