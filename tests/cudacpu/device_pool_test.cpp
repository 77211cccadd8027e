// The pool of freed device memory: blocks reused by size class, counters and budgets that see only live
// memory, freed blocks that are no allocations any more, trimming on request and when idle, and poisoned
// blocks under the address sanitizer.

#include "fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VANTELOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
// The feature test has a line of its own because a preprocessor without __has_feature cannot parse
// the call, even behind a defined() in the same condition.
#define VANTELOR_ASAN 1
#endif
#endif

#include <cstddef>

namespace {

// Tests of the pool on device 0. Each one starts from an empty pool, so it can expect exact pooled
// byte counts and judge reuse by comparing addresses.
class DevicePool : public CudaTest {
protected:
    void SetUp() override
    {
        CudaTest::SetUp();
        ASSERT_EQ(cudaDeviceGetDefaultMemPool(&pool, 0), cudaSuccess);
        ASSERT_EQ(cudaMemPoolTrimTo(pool, 0), cudaSuccess);
    }

    void TearDown() override
    {
        // Restored here rather than in the test that changes it, so that an assertion leaving that
        // test early cannot pass an idle time of 0 on to later tests.
        cudacpu::set_pool_idle_release(10.0);
        CudaTest::TearDown();
    }

    void* allocate(std::size_t bytes)
    {
        void* p = nullptr;
        // EXPECT and not ASSERT, which returns no value and so cannot stand in a function
        // returning a pointer. After a failure the test goes on with whatever p holds.
        EXPECT_EQ(cudaMalloc(&p, bytes), cudaSuccess);
        return p;
    }

    cudaMemPool_t pool = nullptr;
};

TEST_F(DevicePool, FreedMemoryServesTheNextAllocationOfItsSizeClass)
{
    struct Case {
        std::size_t freed, asked;
        bool reused;
    };
    // The class of (1 << 20) + 1 bytes steps by 128 KiB, an eighth of 1 MiB, and so holds 9 << 17
    // bytes. A request of exactly 1 << 20 has a smaller class and gets another block. Likewise (4
    // << 20) + 1 rounds up to 6 MiB in 2 MiB pages, and (16 << 20) + 1 to 18 MiB.
    const Case cases[] = {
        {1000, 1000, true},
        {1000, 800, true},    // both round to 1024 bytes
        {1000, 1100, false},  // the next class
        {(1 << 20) + 1, 1 << 20, false},
        {(1 << 20) + 1, (9 << 17), true},  // large blocks round up to an eighth of their power of two
        {(2 << 20) + 1, 4 << 20, true},    // from 2 MiB on, to whole 2 MiB huge pages
        {(4 << 20) + 1, 6 << 20, true},
        {(4 << 20) + 1, (6 << 20) + 1, false},
        {(16 << 20) + 1, 18 << 20, true},  // and then to an eighth again
        {(16 << 20) + 1, (18 << 20) + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freed << " then " << c.asked);
        void* first = allocate(c.freed);
        ASSERT_EQ(cudaFree(first), cudaSuccess);
        void* second = allocate(c.asked);
        // The first block sits in the pool while the second is allocated, so its address can come
        // back only by reuse.
        EXPECT_EQ(second == first, c.reused);
        ASSERT_EQ(cudaFree(second), cudaSuccess);
        // Blocks kept from one case could otherwise serve the next one, whose result would then
        // not depend on its own two sizes alone.
        ASSERT_EQ(cudaMemPoolTrimTo(pool, 0), cudaSuccess);
    }
}

TEST_F(DevicePool, LinearMemoryAndArraysShareBlocks)
{
    cudaArray_t array = nullptr;
    const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
    ASSERT_EQ(cudaMallocArray(&array, &desc, 64, 64), cudaSuccess);
    ASSERT_EQ(cudaFreeArray(array), cudaSuccess);
    // A float4 texel takes 16 bytes, so the freed array leaves 65536 bytes. The linear allocation
    // of that size must bring the figure back to 0, and the second array must do so again with the
    // linear block.
    EXPECT_EQ(cudacpu::counters().device_bytes_pooled, 64u * 64 * 16);
    void* p = allocate(64 * 64 * 16);
    EXPECT_EQ(cudacpu::counters().device_bytes_pooled, 0u);
    ASSERT_EQ(cudaFree(p), cudaSuccess);
    ASSERT_EQ(cudaMallocArray(&array, &desc, 64, 64), cudaSuccess);
    EXPECT_EQ(cudacpu::counters().device_bytes_pooled, 0u);
    ASSERT_EQ(cudaFreeArray(array), cudaSuccess);
}

TEST_F(DevicePool, CountersAndBudgetSeeOnlyLiveMemory)
{
    const auto before = cudacpu::counters();
    // The budget of 1 MiB on device 0 is chosen so that 768 KiB fits alone, but not beside another
    // 1 MiB.
    cudacpu::set_memory_budget(0, 1 << 20);
    void* p = allocate(768 << 10);
    ASSERT_EQ(cudaFree(p), cudaSuccess);
    auto now = cudacpu::counters();
    EXPECT_EQ(now.live_allocations, before.live_allocations);
    EXPECT_EQ(now.device_bytes_in_use, before.device_bytes_in_use);
    EXPECT_EQ(now.device_bytes_pooled, std::size_t{768} << 10);
    std::size_t free_bytes = 0, total = 0;
    ASSERT_EQ(cudaMemGetInfo(&free_bytes, &total), cudaSuccess);
    // The whole budget is reported free although 768 KiB are still kept in the pool.
    EXPECT_EQ(free_bytes, std::size_t{1} << 20);

    // The kept block does not count against the budget, and a pooled block does not lift it.
    void* q = nullptr;
    // If the kept 768 KiB counted, this request would bring the sum to 1792 KiB and be refused.
    EXPECT_EQ(cudaMalloc(&q, 1 << 20), cudaSuccess);
    void* r = nullptr;
    EXPECT_EQ(cudaMalloc(&r, 256), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaFree(q), cudaSuccess);
    // The pool now holds both freed blocks. The request takes the one of its own size class, and
    // from then on those bytes count as in use again.
    EXPECT_EQ(cudaMalloc(&r, 768 << 10), cudaSuccess);
    EXPECT_EQ(r, p);
    EXPECT_EQ(cudacpu::counters().device_bytes_in_use, before.device_bytes_in_use + (768 << 10));
    EXPECT_EQ(cudaFree(r), cudaSuccess);
}

TEST_F(DevicePool, AFreedBlockIsNoAllocation)
{
    auto* p = static_cast<unsigned char*>(allocate(4096));
    ASSERT_EQ(cudaFree(p), cudaSuccess);
    CUdeviceptr base = 0;
    EXPECT_EQ(cuMemGetAddressRange(&base, nullptr, reinterpret_cast<CUdeviceptr>(p)), CUDA_ERROR_NOT_FOUND);
    EXPECT_EQ(cudacpu::allocation_bytes(p), 0u);
    const unsigned char host[16] = {};
    EXPECT_EQ(cudaMemcpy(p, host, sizeof host, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
    EXPECT_EQ(cudaMemset(p, 0, 16), cudaErrorInvalidValue);
    // Refusing the second free keeps a block from entering the pool twice and being handed to two
    // owners.
    EXPECT_EQ(cudaFree(p), cudaErrorInvalidValue);
    // Clears the error that the expected failures left on this thread.
    cudaGetLastError();
}

TEST_F(DevicePool, TrimKeepsAtMostWhatIsAskedTheOldestGoingFirst)
{
    void* old_block = allocate(64 << 10);
    void* new_block = allocate(128 << 10);
    ASSERT_EQ(cudaFree(old_block), cudaSuccess);
    ASSERT_EQ(cudaFree(new_block), cudaSuccess);
    EXPECT_EQ(cudacpu::counters().device_bytes_pooled, std::size_t{192} << 10);
    // Dropping the older 64 KiB block leaves 128 KiB, which is within 150 KiB, so trimming stops
    // there. Had the newer one gone first, 64 KiB would remain.
    ASSERT_EQ(cudaMemPoolTrimTo(pool, 150 << 10), cudaSuccess);
    EXPECT_EQ(cudacpu::counters().device_bytes_pooled, std::size_t{128} << 10);
    EXPECT_EQ(allocate(128 << 10), new_block);
    ASSERT_EQ(cudaMemPoolTrimTo(pool, 0), cudaSuccess);
    EXPECT_EQ(cudacpu::counters().device_bytes_pooled, 0u);

    int not_a_pool = 0;
    EXPECT_EQ(cudaMemPoolTrimTo(reinterpret_cast<cudaMemPool_t>(&not_a_pool), 0), cudaErrorInvalidValue);
    cudaMemPool_t other = nullptr;
    EXPECT_EQ(cudaDeviceGetDefaultMemPool(&other, 1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetDefaultMemPool(nullptr, 0), cudaErrorInvalidValue);
    cudaGetLastError();
}

TEST_F(DevicePool, EveryDeviceHasItsOwnPool)
{
    cudacpu::configure_devices({cudacpu::DeviceConfig{}, cudacpu::DeviceConfig{}});
    cudaMemPool_t second = nullptr;
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&second, 1), cudaSuccess);
    EXPECT_NE(second, pool);
    void* p = allocate(4096);
    ASSERT_EQ(cudaFree(p), cudaSuccess);
    ASSERT_EQ(cudaMemPoolTrimTo(second, 0), cudaSuccess);
    // The block was freed on device 0, so trimming the pool of device 1 must leave all its 4096
    // bytes.
    EXPECT_EQ(cudacpu::counters().device_bytes_pooled, 4096u);
}

TEST_F(DevicePool, BlocksUnusedForTheIdleTimeGoBack)
{
    // With an idle time of 0 the freed block is already gone when the counter is read; with the
    // longer time below, the same steps leave it in the pool.
    cudacpu::set_pool_idle_release(0.0);
    ASSERT_EQ(cudaFree(allocate(4096)), cudaSuccess);
    EXPECT_EQ(cudacpu::counters().device_bytes_pooled, 0u);
    cudacpu::set_pool_idle_release(10.0);
    ASSERT_EQ(cudaFree(allocate(4096)), cudaSuccess);
    EXPECT_EQ(cudacpu::counters().device_bytes_pooled, 4096u);
}

TEST_F(DevicePool, InjectedFailuresStillFailWithAKeptBlock)
{
    ASSERT_EQ(cudaFree(allocate(4096)), cudaSuccess);
    // Armed only after the block is in the pool, since allocate() calls cudaMalloc too and would
    // use up the failure.
    cudacpu::fail_call("cudaMalloc", 1, cudaErrorMemoryAllocation);
    void* p = nullptr;
    EXPECT_EQ(cudaMalloc(&p, 4096), cudaErrorMemoryAllocation);
    EXPECT_EQ(p, nullptr);
    // The injected failure must not take the block out of the pool, although its size class
    // matches the request.
    EXPECT_EQ(cudacpu::counters().device_bytes_pooled, 4096u);
    cudaGetLastError();
}

#ifdef VANTELOR_ASAN
TEST_F(DevicePool, KeptBlocksAndTailsArePoisoned)
{
    auto* p = static_cast<unsigned char*>(allocate(1000));
    EXPECT_FALSE(__asan_address_is_poisoned(p + 999));
    EXPECT_TRUE(__asan_address_is_poisoned(p + 1000));  // the rest of the 1024-byte block
    ASSERT_EQ(cudaFree(p), cudaSuccess);
    // The query only looks up the state of the address and does not read the freed memory itself.
    EXPECT_TRUE(__asan_address_is_poisoned(p));
    EXPECT_TRUE(__asan_address_is_poisoned(p + 999));
    auto* q = static_cast<unsigned char*>(allocate(1024));
    ASSERT_EQ(q, p);
    // The first owner asked for 1000 bytes and left the last 24 poisoned. Reuse for the full 1024
    // must open them again, or valid accesses would be reported.
    EXPECT_FALSE(__asan_address_is_poisoned(q + 1023));
    ASSERT_EQ(cudaFree(q), cudaSuccess);
}
#endif

}  // namespace
