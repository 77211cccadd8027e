// Frame transfer: which road copies and which launches, round trips through every road, and the failures
// that must reach the render road.

#include "gpu_fixture.h"

#include "vantelor/gpu/transfer.h"

#include <cmath>

namespace {

using vantelor::Rgba2Texture;
using vantelor::RgbaFromTexture;
using vantelor::TextureHolder;
using Format = vantelor::TextureDesc::PixelFormat;

constexpr const char* upload = "kernel_buffer_to_texture";
constexpr const char* read_back_name = "kernel_texture_to_buffer";

class Transfers : public GpuTest {
protected:
    /// A frame whose values halves cannot all hold exactly, within the range of halves.
    static std::vector<float> frame(std::size_t pixels)
    {
        std::vector<float> f(pixels * 4);
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = 0.013f * static_cast<float>(i % 5000) - 1.0f;
        return f;
    }

    float* device_copy(const std::vector<float>& host)
    {
        float* d = device_buffer<float>(host.size());
        EXPECT_EQ(cudaMemcpy(d, host.data(), host.size() * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
        return d;
    }

    /// Makes the test's context again on a discrete device, which reaches no host memory.
    void restart_discrete()
    {
        restart_with([] {
            cudacpu::DeviceConfig discrete;
            discrete.host_memory = false;
            cudacpu::configure_devices({discrete});
        });
    }

    static void expect_close(const std::vector<float>& back, const std::vector<float>& sent, bool half)
    {
        ASSERT_EQ(back.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i)
            ASSERT_NEAR(back[i], sent[i], half ? std::fabs(sent[i]) / 1024.0f + 1e-6f : 0.0f) << i;
    }
};

TEST_F(Transfers, EveryUploadRoadRunsTheUploadKernel)
{
    // Device or host memory, half or float: the kernel decides what NaN and infinities become.
    struct Case {
        bool device;
        bool half;
    };
    const Case cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    const auto sent = frame(6 * 5);
    for (const Case& c : cases) {
        cudacpu::reset_counters();
        float* d = c.device ? device_copy(sent) : nullptr;
        const Rgba2Texture in(stream, c.device ? d : sent.data(), 6, 5, c.device, c.half, upload, no_wait, "");
        const auto texture = in.get_texture();
        EXPECT_EQ(cudacpu::launch_count(upload), 1u) << c.device << c.half;
        EXPECT_EQ(texture->get_pixel_format(), c.half ? Format::rgba16float : Format::rgba32float);
        EXPECT_EQ(texture->get_type(), vantelor::TextureDesc::Type::texture_2d);
        expect_close(floats_of(texture), sent, c.half);
        const auto launch = cudacpu::launch_log().back();
        EXPECT_EQ(launch.params[1].size(), 64u);  // the texture at 1, after the buffer's address
        EXPECT_EQ(std::memcmp(launch.params[1].data(), texture->get_memory(), 64), 0);
        if (d)
            cudaFree(d);
    }
}

TEST_F(Transfers, HostFramesGoThroughAWholeFrameDeviceBufferOnADiscreteDevice)
{
    restart_discrete();
    const auto sent = frame(1920 * 1080);
    for (bool half : {false, true}) {
        cudacpu::reset_counters();
        const Rgba2Texture in(stream, sent.data(), 1920, 1080, false, half, upload, no_wait, "");
        EXPECT_EQ(cudacpu::call_count("cudaMalloc"), 1u);
        const auto launch = cudacpu::launch_log().back();
        EXPECT_EQ(launch.kernel, upload);
        EXPECT_EQ(launch.grid.x, 120u);
        EXPECT_EQ(launch.grid.y, 68u);
        EXPECT_EQ(launch.grid.z, 1u);
        EXPECT_EQ(cudacpu::counters().live_allocations, 0u);  // released when the upload returns
        expect_close(floats_of(in.get_texture()), sent, half);
    }
}

TEST_F(Transfers, ADeviceThatReachesHostMemoryConvertsHostFramesInPlaceAndWaits)
{
    // No device copy of the frame and no staging: the kernels take the host frame's address. Both wait,
    // so the frame may be changed as soon as the upload returns and is complete when the read-back does.
    for (bool half : {false, true}) {
        auto sent = frame(9 * 7);
        const auto kept = sent;
        cudacpu::reset_counters();
        const Rgba2Texture in(stream, sent.data(), 9, 7, false, half, upload, no_wait, "");
        std::fill(sent.begin(), sent.end(), 0.0f);
        EXPECT_EQ(cudacpu::call_count("cudaMalloc"), 0u);
        const void* address = sent.data();
        EXPECT_EQ(std::memcmp(cudacpu::launch_log().back().params[0].data(), &address, 8), 0);

        std::vector<float> back(sent.size());
        RgbaFromTexture(stream, back.data(), in.get_texture(), false, half, read_back_name, no_wait, "");
        EXPECT_EQ(cudacpu::launch_count(read_back_name), 1u);
        EXPECT_EQ(cudacpu::call_count("cudaMemcpy2DFromArrayAsync"), 0u);
        address = back.data();
        EXPECT_EQ(std::memcmp(cudacpu::launch_log().back().params[1].data(), &address, 8), 0);
        expect_close(back, kept, half);
    }
}

TEST_F(Transfers, ANamedFunctionRunsOnEveryRoadThatLaunches)
{
    restart_discrete();
    // The first probe writes 12 words per thread into its one argument, the device frame here; the second
    // writes the size it reads from the texture at 0 into the frame at 1.
    auto* d = device_buffer<float>(256 * 12);
    const Rgba2Texture in(stream, d, 4, 4, true, false, "kernel_probe_indices", no_wait, VANTELOR_PROBE_MODULE);
    EXPECT_EQ(cudacpu::launch_count("kernel_probe_indices"), 1u);
    const void* address = d;
    EXPECT_EQ(std::memcmp(cudacpu::launch_log().back().params[0].data(), &address, 8), 0);
    RgbaFromTexture(stream, d, in.get_texture(), true, false, "kernel_probe_texture_size", no_wait,
                    VANTELOR_PROBE_MODULE);
    EXPECT_EQ(read_back(d, 2), (std::vector<float>{4, 4}));

    // The host road of a discrete device copies, whatever the name.
    std::vector<float> host(16 * 4);
    RgbaFromTexture(stream, host.data(), in.get_texture(), false, false, "kernel_probe_texture_size", no_wait,
                    VANTELOR_PROBE_MODULE);
    EXPECT_EQ(cudacpu::launch_count("kernel_probe_texture_size"), 1u);
    cudaFree(d);
}

TEST_F(Transfers, ANullFrameIsRefused)
{
    EXPECT_THROW(Rgba2Texture(stream, nullptr, 8, 8, false, false, upload, no_wait, ""), std::invalid_argument);
    const auto sent = frame(4);
    Rgba2Texture in(stream, sent.data(), 2, 2, false, false, upload, no_wait, "");
    const auto kept = in.get_texture();
    EXPECT_THROW(in.set(nullptr, 4, 4, false), std::invalid_argument);
    EXPECT_EQ(in.get_texture(), kept);
    std::vector<float> out(16);
    EXPECT_THROW(RgbaFromTexture(stream, out.data(), nullptr, false, false, read_back_name, no_wait, ""),
                 std::invalid_argument);
}

TEST_F(Transfers, DeviceFramesShorterThanTheirPixelsAndOtherDimensionsAreRefused)
{
    float* d = device_buffer<float>(4 * 4 * 4 - 1);
    EXPECT_THROW(Rgba2Texture(stream, d, 4, 4, true, true, upload, no_wait, ""), std::invalid_argument);
    const auto texture = texture_of(frame(16), 4, 4, Format::rgba16float);
    EXPECT_THROW(RgbaFromTexture(stream, d, texture, true, true, read_back_name, no_wait, ""), std::invalid_argument);
    // The plain copies of float frames read and write the whole frame as well.
    EXPECT_THROW(Rgba2Texture(stream, d, 4, 4, true, false, upload, no_wait, ""), std::invalid_argument);
    const auto floats = texture_of(frame(16), 4, 4);
    EXPECT_THROW(RgbaFromTexture(stream, d, floats, true, false, read_back_name, no_wait, ""), std::invalid_argument);
    const auto line = TextureHolder::Make(
        stream, desc_of(4, 1, 1, Format::rgba16float, vantelor::TextureDesc::Type::texture_1d), nullptr, false);
    EXPECT_THROW(RgbaFromTexture(stream, d, line, true, true, read_back_name, no_wait, ""), std::invalid_argument);
    EXPECT_EQ(cudacpu::counters().launches, 0u);
    cudaFree(d);
}

TEST_F(Transfers, TheReadBackRoadDependsOnBufferAndPrecision)
{
    struct Case {
        bool device;
        bool half;
        bool host_memory;  // the device reaches host memory
        bool launches;
    };
    const Case cases[] = {{true, false, true, false},   {true, true, true, true},    {false, false, true, true},
                          {false, true, true, true},    {true, false, false, false}, {true, true, false, true},
                          {false, false, false, false}, {false, true, false, false}};
    const auto sent = frame(7 * 3);
    for (const Case& c : cases) {
        restart_with([&] {
            cudacpu::DeviceConfig device;
            device.host_memory = c.host_memory;
            cudacpu::configure_devices({device});
        });
        const auto texture = texture_of(sent, 7, 3, c.half ? Format::rgba16float : Format::rgba32float);
        cudacpu::reset_counters();
        std::vector<float> back(sent.size());
        if (c.device) {
            float* d = device_buffer<float>(sent.size());
            RgbaFromTexture(stream, d, texture, true, c.half, read_back_name, no_wait, "");
            back = read_back(d, sent.size());
            cudaFree(d);
        } else {
            RgbaFromTexture(stream, back.data(), texture, false, c.half, read_back_name, no_wait, "");
        }
        EXPECT_EQ(cudacpu::launch_count(read_back_name), c.launches ? 1u : 0u) << c.device << c.half << c.host_memory;
        // Half textures come back as floats on the host road too, never past the frame's end.
        expect_close(back, sent, c.half);
    }
}

TEST_F(Transfers, AFailedReadBackReachesTheCaller)
{
    restart_discrete();
    const auto texture = texture_of(frame(4), 2, 2);
    std::vector<float> out(16);
    cudacpu::fail_call("cudaMemcpy2DFromArrayAsync", 1, cudaErrorInvalidValue);
    const std::string text = thrown_text<std::runtime_error>(
        [&] { RgbaFromTexture(stream, out.data(), texture, false, false, read_back_name, no_wait, ""); });
    EXPECT_NE(text.find("(cudaErrorInvalidValue), kernel: ; : cudaMemcpy2DFromArrayAsync ("), std::string::npos)
        << text;
}

TEST_F(Transfers, TextureSizesAreLaunchExtents)
{
    EXPECT_EQ(vantelor::texture_size(nullptr), (vantelor::CommandEncoder::Size{0, 0, 0}));
    const vantelor::Command command(stream, no_wait);
    EXPECT_EQ(vantelor::texture_size(command.make_texture(64, 64, 64)), (vantelor::CommandEncoder::Size{64, 64, 64}));
}

}  // namespace
