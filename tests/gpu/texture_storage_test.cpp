// Texture storage classes: which class each descriptor makes, how it samples, and the byte image that
// kernels receive.

#include "gpu_fixture.h"

#include "vantelor/gpu/kernels/cuda/texture1d.h"
#include "vantelor/gpu/kernels/cuda/texture2d.h"
#include "vantelor/gpu/kernels/cuda/texture3d.h"

#include <cudacpu/records.h>

namespace {

using vantelor::TextureDesc;
using Format = TextureDesc::PixelFormat;
using Type = TextureDesc::Type;
using cudacpu::Element;

// Checks the storage objects behind a texture at the level kernels see them: raw bytes at fixed
// offsets, and the texture and surface objects whose handles lie among those bytes. The
// parameterized test makes a storage from a descriptor, then compares its getters, its byte image
// through field, and the simulated runtime's records with one table row. The failure tests force
// allocation or object creation to fail, and check the error text and that nothing stays
// allocated. The last test samples past a frame's edges with a real kernel launch. Since field
// copies bytes out, it reads members without access to them and without alignment concerns.
template <typename T>
T field(const void* object, std::size_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(object) + offset, sizeof value);
    return value;
}

/// Byte offsets of the kernel argument image, per dimensionality.
struct Layout {
    // Offsets shared by the three layouts stay out of this struct: the texture handle at 8, the
    // surface handle at 16 and the width at 24.
    std::size_t height, depth, normalized, is_half, pixel_size, mem, label;
};
// Marks a field that the test does not look up for that dimensionality. The checks on c.dims must
// guard its use, because 0 would otherwise be read as a real offset.
constexpr std::size_t none = 0;
constexpr Layout layout_1d{none, none, 32, none, none, 40, 48};
// The two flags sit side by side at 40 and 41, and the 8-byte pixel size after them starts at the
// next multiple of 8, which is 48.
constexpr Layout layout_2d{32, none, 40, 41, 48, 56, 64};
// The depth at 40 pushes each later field 8 bytes beyond its two-dimensional place, so the array
// handle moves from 56 to 64.
constexpr Layout layout_3d{32, 40, 48, 49, 56, 64, 72};

struct StorageCase {
    Format format;
    Type type;
    bool half_device;
    int dims;
    Element element;
    bool linear;
    // Can differ from the requested format: rgba16float falls back to rgba32float in one
    // dimension, on the older device, and for the unnamed type.
    Format storage_format;
    // Kept apart from the getter's value because the two disagree for three-dimensional halves,
    // where the byte is true and is_half() returns false.
    bool half_flag;     // the is_half_ byte
    bool reports_half;  // is_half()
};

// GoogleTest finds this function by its name and argument type, and uses it to describe the
// parameter when a case fails.
void PrintTo(const StorageCase& c, std::ostream* os)
{
    *os << "format " << static_cast<int>(c.format) << ", type " << static_cast<int>(c.type)
        << (c.half_device ? ", half device" : ", older device");
}

class TextureStorage : public GpuTest, public ::testing::WithParamInterface<StorageCase> {};

TEST_P(TextureStorage, DescriptorsPickTheirClassAndItsImage)
{
    const StorageCase c = GetParam();
    // The device must be replaced before Make runs, since its capability decides whether
    // rgba16float gets half storage or falls back to 32-bit floats.
    if (!c.half_device)
        restart_with([] {
            cudacpu::DeviceConfig old;
            old.major = 3;
            old.minor = 5;
            cudacpu::configure_devices({old});
        });
    // The three sides differ so that exchanged fields show up. The descriptor asks for 5 x 3 x 2
    // in each case, and storage with fewer dimensions must report 1 for the sides it lacks.
    const auto holder = vantelor::TextureHolder::Make(stream, desc_of(5, 3, 2, c.format, c.type), nullptr, false);
    const auto* storage = static_cast<const vantelor::nvcc::texture*>(holder->get_memory());
    const void* image = storage;
    const Layout& at = c.dims == 1 ? layout_1d : c.dims == 2 ? layout_2d : layout_3d;

    // The storage numbers its types from zero: 0 for one dimension, 1 for two, 2 for three.
    EXPECT_EQ(static_cast<int>(storage->get_type()), c.dims - 1);
    EXPECT_EQ(storage->get_pixel_format(), c.storage_format);
    EXPECT_EQ(storage->is_half(), c.reports_half);
    EXPECT_EQ(storage->get_width(), 5u);
    EXPECT_EQ(storage->get_height(), c.dims == 1 ? 1u : 3u);
    EXPECT_EQ(storage->get_depth(), c.dims == 3 ? 2u : 1u);
    EXPECT_TRUE(storage->get_label().empty());

    EXPECT_EQ(field<std::uint64_t>(image, 24), 5u);
    if (c.dims >= 2) {
        EXPECT_EQ(field<std::uint64_t>(image, at.height), 3u);
    }
    if (c.dims == 3) {
        EXPECT_EQ(field<std::uint64_t>(image, at.depth), 2u);
    }
    EXPECT_EQ(field<bool>(image, at.normalized), true);
    if (c.dims >= 2) {
        EXPECT_EQ(field<bool>(image, at.is_half), c.half_flag);
        // Four elements make a pixel, giving 4, 8 or 16 bytes for 8-, 16- and 32-bit elements.
        const std::uint64_t element_bytes = c.element == Element::unsigned8    ? 4
                                            : c.element == Element::unsigned16 ? 8
                                                                               : 16;
        // Half storage records 16 although its four 16-bit elements take 8 bytes. rgba16uint has
        // the same element size without the flag and records 8.
        EXPECT_EQ(field<std::uint64_t>(image, at.pixel_size), c.half_flag ? 16u : element_bytes);
    }
    EXPECT_EQ(field<cudaArray_const_t>(image, at.mem), storage->get_contents());
    // Comparing addresses rather than contents shows where the label lies inside the object;
    // get_label must return a reference to the member for this to hold.
    EXPECT_EQ(static_cast<const void*>(&storage->get_label()), static_cast<const unsigned char*>(image) + at.label);

    // The texture object at 8 samples the array as the class says; the surface object at 16 writes it.
    const auto* texture = reinterpret_cast<const cudacpu::TextureRecord*>(field<std::uint64_t>(image, 8));
    // In the simulated runtime a handle is the address of its record, so the cast reaches the
    // settings the object was created with.
    const auto* surface = reinterpret_cast<const cudacpu::SurfaceRecord*>(field<std::uint64_t>(image, 16));
    // These must be fatal, as the lines below read through both pointers.
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(texture->image.element, c.element);
    // Sampling and writing have to reach the same memory, or a kernel's output would not show up
    // when the texture is read.
    EXPECT_EQ(surface->image.data, texture->image.data);
    EXPECT_EQ(texture->filter, c.linear ? cudaFilterModeLinear : cudaFilterModePoint);
    // Integer formats therefore arrive as stored, not scaled to the range 0 to 1.
    EXPECT_EQ(texture->read_mode, cudaReadModeElementType);
    EXPECT_EQ(texture->normalized, 1u);
    // Mirroring takes effect in CUDA only with normalized coordinates, so this depends on the
    // setting checked just before.
    EXPECT_EQ(texture->address[0], cudaAddressModeMirror);
    EXPECT_EQ(texture->address[1], cudaAddressModeMirror);
    // Flat textures leave the third axis alone. Wrap is the enumerator with value 0, so it is what
    // a zeroed descriptor holds.
    EXPECT_EQ(texture->address[2], c.dims == 3 ? cudaAddressModeMirror : cudaAddressModeWrap);
}

// A value cast in from outside the three types used elsewhere in the table. Its rows expect
// two-dimensional storage, and for rgba16float they expect 32-bit floats even on a device with
// half support.
constexpr Type other = static_cast<Type>(5);

// Nineteen rows reach fourteen classes: five storage formats in three dimensionalities, less
// one-dimensional halves. The five extra rows are other ways to arrive at the 32-bit float
// classes.
INSTANTIATE_TEST_SUITE_P(
    FourteenClasses, TextureStorage,
    ::testing::Values(
        // format, type, half device, dims, element, linear, storage format, is_half_ byte, is_half()
        StorageCase{Format::rgba32float, Type::texture_1d, true, 1, Element::float32, false, Format::rgba32float, false,
                    false},
        StorageCase{Format::rgba16float, Type::texture_1d, true, 1, Element::float32, false, Format::rgba32float, false,
                    false},
        StorageCase{Format::rgba32float, Type::texture_2d, true, 2, Element::float32, true, Format::rgba32float, false,
                    false},
        StorageCase{Format::rgba32float, other, true, 2, Element::float32, true, Format::rgba32float, false, false},
        StorageCase{Format::rgba16float, Type::texture_2d, false, 2, Element::float32, true, Format::rgba32float, false,
                    false},
        StorageCase{Format::rgba16float, other, true, 2, Element::float32, true, Format::rgba32float, false, false},
        StorageCase{Format::rgba32float, Type::texture_3d, true, 3, Element::float32, true, Format::rgba32float, false,
                    false},
        StorageCase{Format::rgba16float, Type::texture_3d, false, 3, Element::float32, true, Format::rgba32float, false,
                    false},
        StorageCase{Format::rgba16float, Type::texture_2d, true, 2, Element::unsigned16, false, Format::rgba16float,
                    true, true},
        StorageCase{Format::rgba16float, Type::texture_3d, true, 3, Element::unsigned16, false, Format::rgba16float,
                    true, false},
        StorageCase{Format::rgba32uint, Type::texture_1d, true, 1, Element::unsigned32, false, Format::rgba32uint,
                    false, false},
        StorageCase{Format::rgba32uint, Type::texture_2d, true, 2, Element::unsigned32, true, Format::rgba32uint, false,
                    false},
        StorageCase{Format::rgba32uint, Type::texture_3d, true, 3, Element::unsigned32, true, Format::rgba32uint, false,
                    false},
        StorageCase{Format::rgba16uint, Type::texture_1d, true, 1, Element::unsigned16, false, Format::rgba16uint,
                    false, false},
        StorageCase{Format::rgba16uint, other, true, 2, Element::unsigned16, true, Format::rgba16uint, false, false},
        StorageCase{Format::rgba16uint, Type::texture_3d, true, 3, Element::unsigned16, true, Format::rgba16uint, false,
                    false},
        StorageCase{Format::rgba8uint, Type::texture_1d, true, 1, Element::unsigned8, false, Format::rgba8uint, false,
                    false},
        StorageCase{Format::rgba8uint, Type::texture_2d, true, 2, Element::unsigned8, true, Format::rgba8uint, false,
                    false},
        StorageCase{Format::rgba8uint, Type::texture_3d, true, 3, Element::unsigned8, true, Format::rgba8uint, false,
                    false}));

using TextureStorageFailures = GpuTest;

TEST_F(TextureStorageFailures, AFailedTwoDimensionalAllocationNamesTheTexture)
{
    // The array would need 4000 * 3000 * 16 = 192,000,000 bytes, against a budget of 1,048,576.
    cudacpu::set_memory_budget(0, 1 << 20);
    const std::string text =
        thrown_text<std::runtime_error>([] { vantelor::nvcc::texture2d<float4, false>(4000, 3000, true); });
    // The prefix stops where the source position begins, and the search below picks up after it,
    // so moving code inside the header does not break the test. The quoted call does pin the
    // member names and the spelling of its arguments.
    const std::string prefix = "Vantelor error: texture: 4000x3000 type: 0 CUDA error at ";
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_NE(text.find(" 2(cudaErrorMemoryAllocation), kernel: ; : cudaMallocArray(&mem_, &channelDesc, width_, "
                        "height_, cudaArraySurfaceLoadStore)\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(cudacpu::counters().live_arrays, 0u);
}

TEST_F(TextureStorageFailures, AFrameBeyondTheTextureLimitSaysSoAndGivesTheLimit)
{
    // The simulated device's two-dimensional limit is 131072 x 65536 pixels; the memory budget is no concern.
    const std::pair<std::size_t, std::size_t> frames[] = {{131073, 2}, {2, 65537}, {131073, 65537}};
    // The first two frames pass one limit by a single pixel and stay small on the other side, so
    // each axis is checked alone. The last passes both.
    for (const auto& [width, height] : frames) {
        const std::string text = thrown_text<std::exception>([&] {
            vantelor::TextureHolder::Make(stream,
                                          desc_of(width, height, 1, vantelor::TextureDesc::PixelFormat::rgba32float,
                                                  vantelor::TextureDesc::Type::texture_2d),
                                          nullptr, false);
        });
        EXPECT_EQ(text, "The frame of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels is larger than the GPU layer's limit of 131072 x 65536 pixels")
            << width << "x" << height;
    }
    EXPECT_EQ(cudacpu::counters().live_arrays, 0u);
}

TEST_F(TextureStorageFailures, AFailedObjectLeavesNothingBehind)
{
    struct Failure {
        const char* api;
        const char* call;
    };
    // The surface object's failure strikes with the array already allocated. The message quotes
    // the failing call, which tells the two cases apart.
    const Failure failures[] = {
        {"cudaCreateSurfaceObject", "cudaCreateSurfaceObject(&surface_, &resDesc)"},
        {"cudaCreateTextureObject", "cudaCreateTextureObject(&texture_, &resDesc, &texDesc, nullptr)"}};
    for (const Failure& f : failures) {
        cudacpu::fail_call(f.api, 1, cudaErrorInvalidValue);
        // C++ does not run the destructor of an object whose constructor throws, so the
        // constructor itself must release what it had acquired.
        const std::string text =
            thrown_text<std::runtime_error>([] { vantelor::nvcc::texture3d<uchar4, false>(4, 4, 4, true); });
        EXPECT_NE(text.find(std::string("(cudaErrorInvalidValue), kernel: ; : ") + f.call), std::string::npos) << text;
        const auto live = cudacpu::counters();
        EXPECT_EQ(live.live_arrays + live.live_surface_objects + live.live_texture_objects, 0u) << f.api;
    }
    // This specialization keeps its handle in texture_normalized_, so its message differs from the
    // texture_ of the volume above.
    cudacpu::fail_call("cudaCreateTextureObject", 1, cudaErrorInvalidValue);
    EXPECT_NE(thrown_text<std::runtime_error>([] {
                  vantelor::nvcc::texture2d<float4, true>(4, 4, true);
              }).find("cudaCreateTextureObject(&texture_normalized_, &resDesc, &texDesc, nullptr)"),
              std::string::npos);
    // One-dimensional storage passes 1 as the array's height where the two-dimensional class
    // passes height_.
    cudacpu::fail_call("cudaMallocArray", 1, cudaErrorMemoryAllocation);
    EXPECT_NE(thrown_text<std::runtime_error>([] {
                  vantelor::nvcc::texture1d<uint4>(4, true);
              }).find("cudaMallocArray(&mem_, &channelDesc, width_, 1, cudaArraySurfaceLoadStore)"),
              std::string::npos);
}

TEST_F(TextureStorageFailures, DestructionReleasesTheObjectsAndTheArray)
{
    {
        // The inner scope ends the storage's life before the counters are read again.
        const vantelor::nvcc::texture2d<ushort4, false> storage(8, 8, true);
        EXPECT_EQ(cudacpu::counters().live_arrays, 1u);
        EXPECT_EQ(cudacpu::counters().live_texture_objects, 1u);
        EXPECT_EQ(cudacpu::counters().live_surface_objects, 1u);
    }
    const auto live = cudacpu::counters();
    EXPECT_EQ(live.live_arrays + live.live_surface_objects + live.live_texture_objects, 0u);
}

class TextureEdges : public GpuTest {};

// Past the frame's edges a storage's texture object samples the frame mirrored (..., 1, 0 | 0, 1, ...), as
// the kernels' own reads do: a kernel sampling through it sees the edges that the blurs and resamples see.
// Texel centres two and three texels past an edge tell mirroring from clamping, on each axis.
TEST_F(TextureEdges, TheTextureObjectSamplesPastTheEdgesMirrored)
{
    const std::size_t w = 5, h = 4;
    const auto frame = ramp(w * h);
    const auto holder = texture_of(frame, w, h);
    const auto* image = static_cast<const vantelor::nvcc::texture*>(holder->get_memory());
    auto object = field<cudaTextureObject_t>(image, 8);
    struct Case {
        int x, y;            // the texel sampled at its centre
        std::size_t tx, ty;  // the frame's texel it mirrors
    };
    const int right = int(w), bottom = int(h);
    // With w = 5 and h = 4, column -2 mirrors to 1 and column 6 to 3, where clamping would give 0
    // and 4. The last two cases leave the frame on both axes at once; in the final one, row 4
    // gives 3 under either rule, so column 7, which mirrors to 2, tells them apart.
    const Case cases[] = {{-2, 1, 1, 1},  {right + 1, 2, w - 2, 2},         {2, -2, 2, 1}, {1, bottom + 1, 1, h - 2},
                          {-3, -3, 2, 2}, {right + 2, bottom, w - 3, h - 1}};
    std::vector<float4> coordinates;
    // Half a texel is added to hit the centre, where linear filtering returns that texel unmixed.
    // For x = -2 and width 5 this gives -1.5 / 5 = -0.3, which mirrors to 0.3, the centre of texel
    // 1.
    for (const Case& c : cases)
        coordinates.push_back(make_float4((float(c.x) + 0.5f) / float(w), (float(c.y) + 0.5f) / float(h), 0, 0));
    float4* in = device_buffer<float4>(coordinates.size());
    float4* out = device_buffer<float4>(coordinates.size());
    ASSERT_EQ(cudaMemcpy(in, coordinates.data(), coordinates.size() * sizeof(float4), cudaMemcpyHostToDevice),
              cudaSuccess);
    int count = int(coordinates.size()), dims = 2;
    // The launch takes addresses, in the order of the kernel's parameters, so these variables must
    // outlive the call.
    void* params[] = {&object, &in, &out, &count, &dims};
    // A single block with as many threads as there are coordinates, so six here.
    ASSERT_EQ(cuLaunchKernel(probe("kernel_probe_sample"), 1, 1, 1, unsigned(count), 1, 1, 0, stream, params, nullptr),
              CUDA_SUCCESS);
    const auto sampled = read_back(out, coordinates.size());
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("texel " + std::to_string(c.x) + ", " + std::to_string(c.y));
        // Four floats per texel, row by row: for texel (1, 1) the index is (1 * 5 + 1) * 4 = 24.
        const float* want = &frame[(c.ty * w + c.tx) * 4];
        EXPECT_FLOAT_EQ(sampled[i].x, want[0]);
        EXPECT_FLOAT_EQ(sampled[i].w, want[3]);
    }
}

}  // namespace
