// Device memory: allocations, budgets, address ranges and linear copies.

#include "fixture.h"

#include <cstdint>
#include <numeric>

namespace {

using Memory = CudaTest;

TEST_F(Memory, AllocationsAreRegisteredAndFreedOnce)
{
    const auto before = cudacpu::counters();
    void* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, 1000), cudaSuccess);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(cudacpu::counters().live_allocations, before.live_allocations + 1);
    EXPECT_EQ(cudacpu::counters().device_bytes_in_use, before.device_bytes_in_use + 1000);
    EXPECT_EQ(cudaFree(p), cudaSuccess);
    EXPECT_EQ(cudaFree(p), cudaErrorInvalidValue);
    int host = 0;
    EXPECT_EQ(cudaFree(&host), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
    EXPECT_EQ(cudacpu::counters().live_allocations, before.live_allocations);

    ASSERT_EQ(cudaMalloc(&p, 0), cudaSuccess);
    EXPECT_EQ(p, nullptr);
}

TEST_F(Memory, BudgetTurnsIntoOutOfMemory)
{
    cudacpu::set_memory_budget(0, 1 << 20);
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 768 << 10), cudaSuccess);
    std::size_t free_bytes = 0, total = 0;
    ASSERT_EQ(cudaMemGetInfo(&free_bytes, &total), cudaSuccess);
    EXPECT_EQ(free_bytes, std::size_t{256} << 10);
    EXPECT_EQ(total, std::size_t{12} << 30);

    EXPECT_EQ(cudaMalloc(&b, 512 << 10), cudaErrorMemoryAllocation);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    cudaArray_t array = nullptr;
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
    EXPECT_EQ(cudaMallocArray(&array, &desc, 129, 128), cudaErrorMemoryAllocation);  // arrays count too

    ASSERT_EQ(cudaFree(a), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&b, 512 << 10), cudaSuccess);
    EXPECT_EQ(cudaMallocArray(&array, &desc, 129, 128), cudaSuccess);
    EXPECT_EQ(cudaMalloc(&a, 256 << 10), cudaErrorMemoryAllocation);
}

TEST_F(Memory, AddressRangeNamesTheWholeAllocation)
{
    auto* base = device_buffer<unsigned char>(1 << 20);
    CUdeviceptr found = 0;
    std::size_t size = 0;
    ASSERT_EQ(cuMemGetAddressRange(&found, &size, reinterpret_cast<CUdeviceptr>(base + 256)), CUDA_SUCCESS);
    EXPECT_EQ(found, reinterpret_cast<CUdeviceptr>(base));
    EXPECT_EQ(size, std::size_t{1} << 20);
    EXPECT_EQ(cuMemGetAddressRange(&found, &size, reinterpret_cast<CUdeviceptr>(base + (1 << 20))),
              CUDA_ERROR_NOT_FOUND);
    int host = 0;
    EXPECT_EQ(cuMemGetAddressRange(&found, &size, reinterpret_cast<CUdeviceptr>(&host)), CUDA_ERROR_NOT_FOUND);
}

// An interior pointer answers the bytes from it to the allocation's end: what a kernel given that pointer
// can reach, so a traffic count never charges a sub-buffer with the bytes before it (the whole allocation is
// cuMemGetAddressRange's answer).
TEST_F(Memory, AllocationBytesAnswerWhatAPointerReaches)
{
    auto* small = device_buffer<unsigned char>(1);
    auto* odd = device_buffer<unsigned char>(1000);
    auto* large = device_buffer<unsigned char>(1 << 20);
    int host = 0;
    const struct {
        const void* pointer;
        std::size_t bytes;
    } cases[] = {
        {small, 1},       {odd, 1000},    {large, std::size_t{1} << 20},
        {odd + 100, 900}, {odd + 999, 1}, {odd + 1000, 0},  // one past the end, inside the allocator's rounding
        {&host, 0},       {nullptr, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cudacpu::allocation_bytes(c.pointer), c.bytes) << c.pointer;
        EXPECT_EQ(cudacpu::allocation_bytes(reinterpret_cast<CUdeviceptr>(c.pointer)), c.bytes) << c.pointer;
    }
    ASSERT_EQ(cudaFree(odd), cudaSuccess);
    EXPECT_EQ(cudacpu::allocation_bytes(odd), 0u);
    EXPECT_EQ(cudacpu::allocation_bytes(odd + 100), 0u);
    EXPECT_EQ(cudacpu::allocation_bytes(large), std::size_t{1} << 20);
}

TEST_F(Memory, LinearCopiesStayInsideAllocations)
{
    std::vector<int> host(256);
    std::iota(host.begin(), host.end(), 0);
    int* a = device_buffer<int>(256);
    int* b = device_buffer<int>(256);
    ASSERT_EQ(cudaMemcpyAsync(a, host.data(), 1024, cudaMemcpyHostToDevice, stream), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(b, a, 1024, cudaMemcpyDeviceToDevice), cudaSuccess);
    EXPECT_EQ(read_back(b, 256), host);
    ASSERT_EQ(cudaMemset(b, 0, 1024), cudaSuccess);
    EXPECT_EQ(read_back(b, 256), std::vector<int>(256, 0));

    std::vector<int> sink(300, -1);
    EXPECT_EQ(cudaMemcpy(sink.data(), a + 1, 1024, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
    EXPECT_EQ(sink[0], -1) << "a refused copy copies nothing";
    EXPECT_EQ(cudaMemcpy(a, host.data(), 1025, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(sink.data(), host.data(), 16, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemcpy(sink.data(), a, 16, static_cast<cudaMemcpyKind>(7)), cudaErrorInvalidMemcpyDirection);
    EXPECT_EQ(cudaMemset(a + 200, 0, 1024), cudaErrorInvalidValue);
    // The default kind finds the device side by itself.
    EXPECT_EQ(cudaMemcpy(sink.data(), a, 1024, cudaMemcpyDefault), cudaSuccess);
    EXPECT_EQ(sink[255], 255);
}

// Copies of a megabyte or more are spread over threads: every byte lands once, at its place, for sizes
// around the point where the copy splits and pieces that do not divide it, and a copy within one allocation
// whose ends overlap still gives what memmove gives.
TEST_F(Memory, LargeCopiesArriveWhole)
{
    for (const std::size_t bytes : {std::size_t(1 << 20) - 1, std::size_t(1 << 20), std::size_t(5 << 20) + 17}) {
        std::vector<std::uint8_t> host(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            host[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
        auto* a = device_buffer<std::uint8_t>(bytes + 4096);
        ASSERT_EQ(cudaMemcpy(a, host.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
        std::vector<std::uint8_t> back(bytes);
        ASSERT_EQ(cudaMemcpy(back.data(), a, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
        EXPECT_EQ(back, host) << bytes << " bytes";

        // Moved 4093 bytes up inside the allocation: the ends overlap.
        ASSERT_EQ(cudaMemcpy(a + 4093, a, bytes, cudaMemcpyDeviceToDevice), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(back.data(), a + 4093, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
        EXPECT_EQ(back, host) << bytes << " bytes moved onto themselves";
    }
}

TEST_F(Memory, AllocationsDieWithTheirContext)
{
    CUcontext second = nullptr;
    ASSERT_EQ(cuCtxCreate(&second, 0, 0), CUDA_SUCCESS);
    const auto before = cudacpu::counters();
    void* p = nullptr;
    ASSERT_EQ(cudaMalloc(&p, 4096), cudaSuccess);
    ASSERT_EQ(cuCtxDestroy(second), CUDA_SUCCESS);
    EXPECT_EQ(cudacpu::counters().live_allocations, before.live_allocations);
    EXPECT_EQ(cudacpu::counters().device_bytes_in_use, before.device_bytes_in_use);
    EXPECT_EQ(cudaFree(p), cudaErrorInvalidValue);
}

}  // namespace
