// Device memory holders: allocation, wrapping, read-back limits and failure paths.

#include "gpu_fixture.h"

#include "vantelor/gpu/memory.h"

#include <numeric>
#include <stdexcept>

namespace {

using vantelor::MemoryHolder;

// Checks holders that allocate device memory, given a length, and holders that wrap an existing
// address, whose length is looked up. Data goes in through Make and comes back through get_bytes.
// Failures are injected into named CUDA calls just before the step that makes them. Afterwards the
// count of live allocations must match the one taken at the start, and the fixture's context must
// still be current, which shows that pushes and pops balanced.
class MemoryHolders : public GpuTest {
protected:
    std::string allocation_error(const void* buffer, std::size_t length)
    {
        return ::thrown_text([&] { MemoryHolder::Make(stream, buffer, length, 1); });
    }

    CUcontext current()
    {
        // Starts as null so that a failed query compares unequal to the fixture's context instead
        // of reading an unset value.
        CUcontext c = nullptr;
        cuCtxGetCurrent(&c);
        return c;
    }
};

TEST_F(MemoryHolders, ZeroLengthIsRefusedWhateverTheBuffer)
{
    const char byte = 1;
    for (const void* buffer : {static_cast<const void*>(nullptr), static_cast<const void*>(&byte)})
        EXPECT_EQ(allocation_error(buffer, 0), "Device memory could not be allocated with size: 0");
    EXPECT_EQ(current(), context);
}

TEST_F(MemoryHolders, AllocatedHoldersUploadAndReadBack)
{
    // A baseline, so that allocations already live do not disturb the counts; the inner scope ends
    // both holders before the last count.
    const auto before = cudacpu::counters();
    {
        const auto empty = MemoryHolder::Make(stream, nullptr, 4096, 1);
        EXPECT_EQ(empty->get_length(), 4096u);
        ASSERT_NE(empty->get_pointer(), nullptr);
        // get_pointer gives the place where the device address is kept, get_memory the address
        // itself.
        EXPECT_EQ(*static_cast<const void* const*>(empty->get_pointer()), empty->get_memory());

        std::vector<std::uint8_t> data(1000);
        // The values wrap at 256, so the last byte is 999 % 256 = 231.
        std::iota(data.begin(), data.end(), 0);
        const auto filled = MemoryHolder::Make(stream, data.data(), data.size(), 8);
        // Starts with the wrong size and contents: get_bytes must resize the vector and overwrite
        // it.
        std::vector<std::uint8_t> back{1, 2, 3};
        EXPECT_FALSE(filled->get_bytes(back));
        EXPECT_EQ(back, data);
        EXPECT_EQ(cudacpu::counters().live_allocations, before.live_allocations + 2);
    }
    EXPECT_EQ(cudacpu::counters().live_allocations, before.live_allocations);
    EXPECT_EQ(current(), context);
}

TEST_F(MemoryHolders, ReadBackNeedsRoomForTheWholeHolder)
{
    std::vector<std::uint8_t> data(64, 7);
    const auto holder = MemoryHolder::Make(stream, data.data(), data.size(), 1);
    std::vector<std::uint8_t> out(64, 0);
    const vantelor::Error short_by_one = holder->get_bytes(out.data(), 63);
    EXPECT_EQ(short_by_one.code.value(), 603);
    EXPECT_EQ(short_by_one.message(), "Buffer length not enough to copy memory object");
    EXPECT_EQ(out[0], 0) << "nothing copied";
    EXPECT_FALSE(holder->get_bytes(out.data(), 64));
    EXPECT_EQ(out[63], 7);

    // Fails the next call of that name only.
    cudacpu::fail_call("cudaMemcpyAsync", 1, cudaErrorIllegalAddress);
    const vantelor::Error failed = holder->get_bytes(out.data(), 64);
    // The holder reports 400 for a failed CUDA call; CUDA's own code, 700, appears in the message.
    EXPECT_EQ(failed.code.value(), 400);
    // The message quotes the failing call as it is written in the source, so rewording that call
    // changes this text.
    EXPECT_NE(failed.message().find("700(cudaErrorIllegalAddress), kernel: ; : cudaMemcpyAsync(buffer, (const void "
                                    "*)memobj_, get_length(), cudaMemcpyDeviceToHost, get_cu_command_queue())"),
              std::string::npos)
        << failed.message();
    EXPECT_EQ(current(), context);
}

TEST_F(MemoryHolders, WrappedInteriorAddressReadsToTheAllocationsEnd)
{
    constexpr std::size_t size = 1 << 20;
    auto* base = device_buffer<std::uint8_t>(size);
    std::vector<std::uint8_t> pattern(size);
    // 251 does not divide 256, so the byte at offset 256 is 5 and not 0; a read that started at
    // the base would show.
    for (std::size_t i = 0; i < size; ++i)
        pattern[i] = static_cast<std::uint8_t>(i % 251);
    ASSERT_EQ(cudaMemcpy(base, pattern.data(), size, cudaMemcpyHostToDevice), cudaSuccess);

    const auto whole = MemoryHolder::Make(stream, static_cast<void*>(base));
    EXPECT_EQ(whole->get_length(), size);
    const auto inner = MemoryHolder::Make(stream, static_cast<const void*>(base + 256));
    EXPECT_EQ(inner->get_length(), size - 256);
    EXPECT_EQ(inner->get_memory(), base + 256);
    std::vector<std::uint8_t> back;
    EXPECT_FALSE(inner->get_bytes(back));
    // Must hold before the comparison below, which takes its length from back and would otherwise
    // run past the pattern.
    ASSERT_EQ(back.size(), size - 256);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), pattern.begin() + 256));
}

TEST_F(MemoryHolders, WrappingNeverOwns)
{
    auto* base = device_buffer<std::uint8_t>(4096);
    // The temporary holder is destroyed at once, while base is still in use.
    MemoryHolder::Make(stream, static_cast<void*>(base)).reset();
    EXPECT_EQ(cudaMemset(base, 0, 4096), cudaSuccess) << "the wrapped memory outlives its holder";
    // Would fail as a second free had the holder released the memory.
    EXPECT_EQ(cudaFree(base), cudaSuccess);

    int host = 0;
    try {
        MemoryHolder::Make(stream, static_cast<void*>(&host));
        // Records the failure without leaving the test, so the context is still checked below.
        ADD_FAILURE() << "an address outside every allocation cannot be wrapped";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cuMemGetAddressRange (&pbase, &length_, memobj_ )"), std::string::npos);
    }
    EXPECT_EQ(current(), context);
}

TEST_F(MemoryHolders, FailedAllocationOrUploadLeavesNothingAllocated)
{
    const auto before = cudacpu::counters();
    cudacpu::set_memory_budget(0, 1 << 20);
    // 2 MiB against a budget of 1 MiB, so the allocation itself fails.
    const std::string text = allocation_error(nullptr, 2 << 20);
    EXPECT_NE(text.find("2(cudaErrorMemoryAllocation), kernel: ; : cudaMalloc((void**)&memobj_, length_)"),
              std::string::npos)
        << text;

    std::vector<std::uint8_t> data(128);
    // These 128 bytes fit the budget, so the failure comes after the allocation, which then has to
    // be undone.
    cudacpu::fail_call("cudaMemcpyAsync", 1, cudaErrorInvalidValue);
    EXPECT_NE(allocation_error(data.data(), data.size()).find("cudaMemcpyAsync((void*)memobj_, p, length"),
              std::string::npos);
    EXPECT_EQ(cudacpu::counters().live_allocations, before.live_allocations);
    EXPECT_EQ(current(), context);

    // The allocation succeeded but the pop after it failed: the holder is not made, its memory is freed.
    cudacpu::fail_call("cuCtxPopCurrent", 1, CUDA_ERROR_INVALID_CONTEXT);
    EXPECT_NE(allocation_error(data.data(), data.size()).find("cuCtxPopCurrent"), std::string::npos);
    EXPECT_EQ(cudacpu::counters().live_allocations, before.live_allocations);
}

TEST_F(MemoryHolders, ADestructorWhosePushFailsStillFrees)
{
    const auto before = cudacpu::counters();
    auto holder = MemoryHolder::Make(stream, nullptr, 4096, 1);
    // Set after Make, so that the push that fails is the destructor's.
    cudacpu::fail_call("cuCtxPushCurrent", 1, CUDA_ERROR_INVALID_CONTEXT);
    holder.reset();
    EXPECT_EQ(cudacpu::counters().live_allocations, before.live_allocations);
    // A pop without its push would have removed the fixture's context.
    EXPECT_EQ(current(), context);
}

}  // namespace
