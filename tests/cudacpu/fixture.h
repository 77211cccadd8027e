#pragma once
// A context with a stream on the default simulated device, with counters and failures reset.

#include <cudacpu/control.h>

#include <cuda.h>
#include <cuda_runtime.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

/// The text of the std::runtime_error that `work` throws; empty when it throws none.
template <typename Work>
std::string thrown_text(Work&& work)
{
    try {
        work();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

class CudaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cudacpu::reset_devices();
        cudacpu::reset_counters();
        ASSERT_EQ(cuCtxCreate(&context, 0, 0), CUDA_SUCCESS);
        ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    }

    void TearDown() override
    {
        EXPECT_EQ(cuCtxDestroy(context), CUDA_SUCCESS);
        CUcontext current = nullptr;
        cuCtxGetCurrent(&current);
        while (current) {  // leave the thread as it was, whatever a test pushed
            cuCtxPopCurrent(nullptr);
            cuCtxGetCurrent(&current);
        }
        cudacpu::reset_devices();
        cudaGetLastError();
    }

    /// Loads the probe module into the test's context and finds a kernel in it.
    CUfunction probe(const char* name)
    {
        if (!module) {
            EXPECT_EQ(cuModuleLoad(&module, VANTELOR_PROBE_MODULE), CUDA_SUCCESS);
        }
        CUfunction f = nullptr;
        EXPECT_EQ(cuModuleGetFunction(&f, module, name), CUDA_SUCCESS);
        return f;
    }

    /// Device memory for `count` values of T, freed with the context.
    template <typename T>
    T* device_buffer(std::size_t count)
    {
        void* p = nullptr;
        EXPECT_EQ(cudaMalloc(&p, count * sizeof(T)), cudaSuccess);
        return static_cast<T*>(p);
    }

    template <typename T>
    std::vector<T> read_back(const T* device, std::size_t count)
    {
        std::vector<T> host(count);
        EXPECT_EQ(cudaMemcpy(host.data(), device, count * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
        return host;
    }

    /// A surface object on the whole of `array` (0 when it cannot be made, with the test failed).
    cudaSurfaceObject_t surface_of(cudaArray_t array)
    {
        cudaResourceDesc res{};
        res.resType = cudaResourceTypeArray;
        res.res.array.array = array;
        cudaSurfaceObject_t surface = 0;
        EXPECT_EQ(cudaCreateSurfaceObject(&surface, &res), cudaSuccess);
        return surface;
    }

    /// The error of a launch: raised by the launch itself, or (asynchronous mode) by the next
    /// synchronisation of its stream.
    CUresult launch_result(CUresult launched) const
    {
        return launched != CUDA_SUCCESS ? launched : cuStreamSynchronize(stream);
    }

    CUcontext context = nullptr;
    cudaStream_t stream = nullptr;
    CUmodule module = nullptr;
};
