#pragma once
// A CUDA test whose queue is new to the GPU layer: context records and function caches are forgotten (its
// modules unloaded), so a stream at a reused address is asked about afresh. Helpers fill, upload and read frames.

#include "cudacpu/fixture.h"

#include "vantelor/gpu/cuda/context.h"
#include "vantelor/gpu/function.h"
#include "vantelor/gpu/texture_holder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/// A kernel's or transfer's "wait for completion" argument: the layer's default, which leaves the work queued.
inline constexpr bool no_wait = vantelor::gpu_default_wait_completed;

class GpuTest : public CudaTest {
protected:
    void SetUp() override
    {
        vantelor::cuda::clear_context_records();
        vantelor::clear_function_caches();
        CudaTest::SetUp();
    }

    void TearDown() override
    {
        vantelor::clear_function_caches();  // unloads the test context's modules while it exists
        vantelor::cuda::clear_context_records();
        CudaTest::TearDown();
    }

    /// Runs `configure` (device table changes) before the test's context is made.
    template <typename Configure>
    void restart_with(Configure&& configure)
    {
        vantelor::clear_function_caches();
        vantelor::cuda::clear_context_records();
        CudaTest::TearDown();
        configure();
        cudacpu::reset_counters();
        ASSERT_EQ(cuCtxCreate(&context, 0, 0), CUDA_SUCCESS);
        ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    }

    static vantelor::TextureDesc desc_of(std::size_t width, std::size_t height, std::size_t depth,
                                         vantelor::TextureDesc::PixelFormat format, vantelor::TextureDesc::Type type)
    {
        vantelor::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.depth = depth;
        desc.pixel_format = format;
        desc.type = type;
        return desc;
    }

    /// A float RGBA frame whose every component differs: pixel i holds (i, i + 0.25, i + 0.5, i + 0.75)
    /// scaled by `scale`.
    static std::vector<float> ramp(std::size_t pixels, float scale = 1.0f)
    {
        std::vector<float> frame(pixels * 4);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<float>(i) * 0.25f * scale;
        return frame;
    }

    /// A two-dimensional texture of the given format filled from a float frame (rgba32float and
    /// rgba16float only: integer formats take their own elements).
    std::shared_ptr<vantelor::TextureHolder>
    texture_of(const std::vector<float>& frame, std::size_t width, std::size_t height,
               vantelor::TextureDesc::PixelFormat format = vantelor::TextureDesc::PixelFormat::rgba32float)
    {
        return vantelor::TextureHolder::Make(
            stream, desc_of(width, height, 1, format, vantelor::TextureDesc::Type::texture_2d), frame.data(), false);
    }

    /// Reads a texture of floats back into a float frame. With VANTELOR_TEST_FRAMES naming a folder, the
    /// frame's bytes are also appended to a file there named after the running test, so that two runs of a
    /// suite on two forms of the kernel module compare bit for bit (scripts/pixel-form.sh).
    static std::vector<float> floats_of(const std::shared_ptr<vantelor::TextureHolder>& texture)
    {
        std::vector<std::uint8_t> bytes;
        const vantelor::Error error = texture->get_bytes(bytes);
        if (error)
            throw std::runtime_error(error.message());
        if (const char* folder = std::getenv("VANTELOR_TEST_FRAMES")) {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string name = std::string(test->test_suite_name()) + "." + test->name();
            std::replace(name.begin(), name.end(), '/', '_');
            std::ofstream(std::string(folder) + "/" + name, std::ios::binary | std::ios::app)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        std::vector<float> frame(bytes.size() / sizeof(float));
        std::memcpy(frame.data(), bytes.data(), frame.size() * sizeof(float));
        return frame;
    }

    /// The text of the exception of type E that `work` throws; empty when it throws none.
    template <typename E, typename Work>
    static std::string thrown_text(Work&& work)
    {
        try {
            work();
        } catch (const E& e) {
            return e.what();
        }
        return {};
    }
};

/// A context with a stream of its own, for a thread of a test: the stream's process-wide state (the caches'
/// entries for it) is released and both are destroyed with it.
struct ThreadQueue {
    CUcontext context = nullptr;
    cudaStream_t queue = nullptr;

    ThreadQueue()
    {
        cuCtxCreate(&context, 0, 0);
        cudaStreamCreate(&queue);
    }
    ~ThreadQueue()
    {
        vantelor::cuda::release_command_queue_state(queue);
        cudaStreamDestroy(queue);
        cuCtxDestroy(context);
    }
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;
};
