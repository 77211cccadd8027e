// Kernel modules, function lookup and launches: geometry, parameters, validation and many host threads.

#include "fixture.h"
#include "temp_folder.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using Launch = CudaTest;

// Goes from a missing file through a file with the wrong content to a good module, then checks
// lookups, counters and the need for a current context.
TEST_F(Launch, ModulesLoadByPathAndKernelsByExactName)
{
    CUmodule m = nullptr;
    EXPECT_EQ(cuModuleLoad(&m, "/nonexistent/default.fatbin"), CUDA_ERROR_FILE_NOT_FOUND);
    {
        const TempFolder folder;
        const std::string text_file = folder.path() + "/not_a_module.fatbin";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(text_file) << "not a module";
        EXPECT_EQ(cuModuleLoad(&m, text_file.c_str()), CUDA_ERROR_INVALID_IMAGE);
    }

    ASSERT_EQ(cuModuleLoad(&m, VANTELOR_PROBE_MODULE), CUDA_SUCCESS);
    CUfunction f = nullptr;
    EXPECT_EQ(cuModuleGetFunction(&f, m, "kernel_probe_fill"), CUDA_SUCCESS);
    // One letter short here and one trailing space below: a lookup that matched prefixes or
    // trimmed names would accept one of them.
    EXPECT_EQ(cuModuleGetFunction(&f, m, "kernel_probe_fil"), CUDA_ERROR_NOT_FOUND);
    EXPECT_EQ(cuModuleGetFunction(&f, m, "kernel_probe_fill "), CUDA_ERROR_NOT_FOUND);
    const auto c = cudacpu::counters();
    // The two failed loads are not counted, while the two failed lookups are, next to the one that
    // succeeded.
    EXPECT_EQ(c.module_loads, 1u);
    EXPECT_EQ(c.function_lookups, 3u);

    // With its only context popped the thread has none current, so even a good module is refused.
    // The push afterwards restores the state that SetUp left.
    cuCtxPopCurrent(nullptr);
    EXPECT_EQ(cuModuleLoad(&m, VANTELOR_PROBE_MODULE), CUDA_ERROR_INVALID_CONTEXT);
    cuCtxPushCurrent(context);
}

TEST_F(Launch, ModulesLoadFromAnImageInMemory)
{
    std::ifstream file(VANTELOR_PROBE_MODULE, std::ios::binary);
    // Stream buffer iterators take the bytes as they are; formatted reading would skip those that
    // look like white space and damage the image.
    const std::vector<char> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    CUmodule m = nullptr;
    ASSERT_EQ(cuModuleLoadData(&m, image.data()), CUDA_SUCCESS);
    CUfunction f = nullptr;
    EXPECT_EQ(cuModuleGetFunction(&f, m, "kernel_probe_indices"), CUDA_SUCCESS);
    // cuModuleLoadData is given no length. The array is therefore longer than its text, so that a
    // loader looking for a header finds zeros after it instead of reading past the end.
    const char garbage[64] = "garbage";
    EXPECT_EQ(cuModuleLoadData(&m, garbage), CUDA_ERROR_INVALID_IMAGE);
}

TEST_F(Launch, EveryThreadSeesItsIndicesAndTheLaunchGeometry)
{
    const dim3 grid(3, 2, 2), block(4, 2, 3);
    // 12 blocks of 24 threads make 288 threads, and each writes a record of 12 words.
    const unsigned threads = 3 * 2 * 2 * 4 * 2 * 3;
    unsigned* out = device_buffer<unsigned>(12 * threads);
    // Each entry is the address of an argument's value, so a pointer argument is passed as the
    // address of the pointer variable.
    void* params[] = {&out};
    ASSERT_EQ(cuLaunchKernel(probe("kernel_probe_indices"), grid.x, grid.y, grid.z, block.x, block.y, block.z, 0,
                             stream, params, nullptr),
              CUDA_SUCCESS);
    const auto words = read_back(out, 12 * threads);
    // Records lie block after block, with x running fastest both within a block and over the grid.
    // Thread (2, 1, 0) of block (1, 0, 0) has slot 1 * 24 + 1 * 4 + 2 = 30.
    unsigned slot = 0;
    for (unsigned bz = 0; bz < grid.z; ++bz)
        for (unsigned by = 0; by < grid.y; ++by)
            for (unsigned bx = 0; bx < grid.x; ++bx)
                for (unsigned tz = 0; tz < block.z; ++tz)
                    for (unsigned ty = 0; ty < block.y; ++ty)
                        for (unsigned tx = 0; tx < block.x; ++tx, ++slot) {
                            // Thread index, block index, block size and grid size. The last two
                            // are the same in all records.
                            const std::array<unsigned, 12> want = {tx, ty, tz, bx, by, bz, 4, 2, 3, 3, 2, 2};
                            const std::array<unsigned, 12> got = {
                                words[12 * slot + 0], words[12 * slot + 1],  words[12 * slot + 2],
                                words[12 * slot + 3], words[12 * slot + 4],  words[12 * slot + 5],
                                words[12 * slot + 6], words[12 * slot + 7],  words[12 * slot + 8],
                                words[12 * slot + 9], words[12 * slot + 10], words[12 * slot + 11]};
                            ASSERT_EQ(got, want) << "slot " << slot;
                        }

    const auto log = cudacpu::launch_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kernel, "kernel_probe_indices");
    EXPECT_EQ(log[0].grid.x, 3u);
    EXPECT_EQ(log[0].grid.z, 2u);
    EXPECT_EQ(log[0].block.y, 2u);
    EXPECT_EQ(log[0].stream, stream);
    EXPECT_EQ(cudacpu::launch_count("kernel_probe_indices"), 1u);
}

// An argument made of bytes alone has alignment 1 and no padding, so its size of 236 is no
// multiple of 8 or 16.
struct ProbeRecord {
    unsigned char bytes[236];
};

TEST_F(Launch, ParametersArriveWithCudaSizes)
{
    bool flag = true;
    float3 vector = make_float3(1.5f, -2.0f, 3.25f);
    ProbeRecord record;
    for (int i = 0; i < 236; ++i)
        record.bytes[i] = static_cast<unsigned char>(i * 7);
    short word = -1234;
    float4 wide = make_float4(1, 2, 3, 4);
    // The kernel writes its arguments back without gaps: 1 + 12 + 236 + 2 + 16 = 267 bytes. The
    // offsets 1, 13, 249 and 251 below are the running sums.
    unsigned char* out = device_buffer<unsigned char>(267);
    void* params[] = {&flag, &vector, &record, &word, &wide, &out};
    ASSERT_EQ(cuLaunchKernel(probe("kernel_probe_params"), 1, 1, 1, 1, 1, 1, 0, stream, params, nullptr), CUDA_SUCCESS);
    const auto bytes = read_back(out, 267);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(std::memcmp(&bytes[1], &vector, 12), 0);
    EXPECT_EQ(std::memcmp(&bytes[13], record.bytes, 236), 0);
    EXPECT_EQ(std::memcmp(&bytes[249], &word, 2), 0);
    EXPECT_EQ(std::memcmp(&bytes[251], &wide, 16), 0);

    const auto log = cudacpu::launch_log();
    ASSERT_EQ(log.size(), 1u);
    std::vector<std::size_t> sizes;
    for (const auto& p : log[0].params)
        sizes.push_back(p.size());
    // The sizes are those of the values alone: float3 stays at 12 bytes and is not widened to 16.
    // The final 8 is the output pointer.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 12, 236, 2, 16, 8}));
    EXPECT_EQ(log[0].params[0][0], 1);
}

// A launch log read after the stage freed its buffers still tells what each pointer argument reached.
TEST_F(Launch, LogKeepsWhatPointerArgumentsReachedAtTheLaunch)
{
    CUfunction fill = probe("kernel_probe_fill");
    auto* buffer = device_buffer<float>(64);
    float host = 0.0f;
    // The buffer has 64 * 4 = 256 bytes; four floats in, 256 - 16 = 240 are left. The host address
    // and the null pointer reach no device memory, and their count of 0 keeps the kernel from
    // writing through them.
    const struct {
        float* out;
        int count;
        std::size_t reach;
    } cases[] = {
        {buffer, 64, 256},
        {buffer + 4, 60, 240},  // an interior pointer reaches to the allocation's end
        {&host, 0, 0},
        {nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        float* out = c.out;
        float value = 1.0f;
        int count = c.count;
        void* params[] = {&out, &value, &count};
        // Waiting for the stream catches an error that asynchronous mode would report only later,
        // and lets the kernel finish before the buffer is freed.
        ASSERT_EQ(launch_result(cuLaunchKernel(fill, 1, 1, 1, 64, 1, 1, 0, stream, params, nullptr)), CUDA_SUCCESS);
    }
    ASSERT_EQ(cudaFree(buffer), cudaSuccess);
    const auto log = cudacpu::launch_log();
    ASSERT_EQ(log.size(), std::size(cases));
    // There is one entry per parameter; the float and the int are no pointers and get 0.
    for (std::size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].reach, (std::vector<std::size_t>{cases[i].reach, 0, 0})) << "case " << i;
}

// One launch geometry with its dynamic shared memory in bytes; the text names the case when its
// check fails.
struct GeometryCase {
    const char* what;
    dim3 grid, block;
    unsigned shared;
};

TEST_F(Launch, GridAndBlockOutsideTheDeviceLimitsAreRefused)
{
    CUfunction fill = probe("kernel_probe_fill");
    float* out = device_buffer<float>(1);
    float value = 0;
    int count = 0;
    void* params[] = {&out, &value, &count};
    // Each case breaks one limit and keeps to the others. 32 * 33 = 1056 threads are more than
    // 1024, while a depth of 65 makes only 65 threads, so just the limit on depth can refuse it.
    const GeometryCase cases[] = {
        {"zero grid", dim3(0, 1, 1), dim3(1, 1, 1), 0},
        {"zero grid depth", dim3(1, 1, 0), dim3(1, 1, 1), 0},
        {"zero block", dim3(1, 1, 1), dim3(16, 0, 1), 0},
        {"too many threads", dim3(1, 1, 1), dim3(32, 33, 1), 0},
        {"block too deep", dim3(1, 1, 1), dim3(1, 1, 65), 0},
        {"grid too high", dim3(1, 65536, 1), dim3(1, 1, 1), 0},
        {"too much shared memory", dim3(1, 1, 1), dim3(1, 1, 1), 1 << 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cuLaunchKernel(fill, c.grid.x, c.grid.y, c.grid.z, c.block.x, c.block.y, c.block.z, c.shared, stream,
                                 params, nullptr),
                  CUDA_ERROR_INVALID_VALUE)
            << c.what;
    // Exactly 1024 threads are still accepted. The count of 0 keeps them from writing to the
    // buffer, which has room for one float.
    EXPECT_EQ(cuLaunchKernel(fill, 1, 1, 1, 32, 32, 1, 0, stream, params, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(cuLaunchKernel(fill, 1, 1, 1, 1, 1, 1, 0, stream, nullptr, nullptr), CUDA_ERROR_INVALID_VALUE);
    // Only the accepted launch is counted; the refused ones leave no trace.
    EXPECT_EQ(cudacpu::launch_count("kernel_probe_fill"), 1u);
}

TEST_F(Launch, AFunctionAllowsItsLaunchBoundAndNoMoreThreadsPerBlock)
{
    // kernel_probe_bounded declares 96 threads; kernel_probe_fill none, so the device's limit holds.
    CUfunction bounded = probe("kernel_probe_bounded"), fill = probe("kernel_probe_fill");
    int allowed = 0;
    ASSERT_EQ(cuFuncGetAttribute(&allowed, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, bounded), CUDA_SUCCESS);
    EXPECT_EQ(allowed, 96);
    ASSERT_EQ(cuFuncGetAttribute(&allowed, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, fill), CUDA_SUCCESS);
    EXPECT_EQ(allowed, 1024);
    EXPECT_EQ(cuFuncGetAttribute(nullptr, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, fill), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuFuncGetAttribute(&allowed, CUfunction_attribute(4), fill), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuFuncGetAttribute(&allowed, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, nullptr),
              CUDA_ERROR_INVALID_HANDLE);

    auto* out = device_buffer<unsigned int>(96);
    // Cleared first, so that the ones read back further down can only come from a launch.
    ASSERT_EQ(cudaMemset(out, 0, 96 * sizeof(unsigned int)), cudaSuccess);
    int width = 96, height = 1;
    void* params[] = {&out, &width, &height};
    // One thread too many. The next launch stays below 96 in each dimension, but 16 * 7 = 112
    // exceeds the bound, so the product is what counts; 32 * 3 = 96 just fits.
    EXPECT_EQ(cuLaunchKernel(bounded, 1, 1, 1, 97, 1, 1, 0, stream, params, nullptr),
              CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES);
    EXPECT_EQ(cuLaunchKernel(bounded, 1, 1, 1, 16, 7, 1, 0, stream, params, nullptr),
              CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES);
    EXPECT_EQ(cuLaunchKernel(bounded, 1, 1, 1, 32, 3, 1, 0, stream, params, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(cudacpu::launch_count("kernel_probe_bounded"), 1u);

    EXPECT_EQ(read_back(out, 3), (std::vector<unsigned int>{1, 1, 1}));

    // A device of fewer threads per block lowers the answer below the bound.
    cudacpu::DeviceConfig device;
    // The answer is the smaller of the two limits, here 64 and not 96, and it follows the device
    // even for a function looked up before the change.
    device.max_threads_per_block = 64;
    cudacpu::configure_devices({device});
    ASSERT_EQ(cuFuncGetAttribute(&allowed, CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK, bounded), CUDA_SUCCESS);
    EXPECT_EQ(allowed, 64);
}

TEST_F(Launch, ParametersAreDescribedAndAListEndedEarlyIsRefused)
{
    // kernel_probe_fill(float* out, float value, int count): its parameters as a struct lays them out.
    CUfunction fill = probe("kernel_probe_fill");
    const std::pair<std::size_t, std::size_t> layout[] = {{0, 8}, {8, 4}, {12, 4}};
    for (std::size_t i = 0; i < 3; ++i) {
        // 99 is neither an offset nor a size in the table, so a call that succeeds without writing
        // its results is noticed.
        std::size_t offset = 99, size = 99;
        ASSERT_EQ(cuFuncGetParamInfo(fill, i, &offset, &size), CUDA_SUCCESS) << i;
        EXPECT_EQ(offset, layout[i].first) << i;
        EXPECT_EQ(size, layout[i].second) << i;
    }
    // Index 3 is one past the last parameter.
    EXPECT_EQ(cuFuncGetParamInfo(fill, 3, nullptr, nullptr), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cuFuncGetParamInfo(nullptr, 0, nullptr, nullptr), CUDA_ERROR_INVALID_HANDLE);

    // A list that ends in a null entry before the declared count is refused, not read past its end.
    float* out = device_buffer<float>(1);
    // The null stands where the address of the float is due. The number of entries to expect comes
    // from the function, as the list itself carries no length.
    void* params[] = {&out, nullptr};
    EXPECT_EQ(cuLaunchKernel(fill, 1, 1, 1, 1, 1, 1, 0, stream, params, nullptr), CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(cudacpu::launch_count("kernel_probe_fill"), 0u);
}

TEST_F(Launch, FunctionsRunOnlyInTheirContextAndDieWithIt)
{
    CUfunction fill = probe("kernel_probe_fill");
    float* out = device_buffer<float>(4);
    float value = 1;
    int count = 4;
    void* params[] = {&out, &value, &count};

    CUcontext second = nullptr;
    // Creating a context makes it current, so the stream and the module made next belong to the
    // second context until it is popped.
    ASSERT_EQ(cuCtxCreate(&second, 0, 0), CUDA_SUCCESS);
    cudaStream_t foreign = nullptr;
    ASSERT_EQ(cudaStreamCreate(&foreign), cudaSuccess);
    // The null stream belongs to no particular context, so the function alone is what does not fit
    // the current one.
    EXPECT_EQ(cuLaunchKernel(fill, 1, 1, 1, 4, 1, 1, 0, nullptr, params, nullptr), CUDA_ERROR_INVALID_CONTEXT);
    CUmodule second_module = nullptr;
    ASSERT_EQ(cuModuleLoad(&second_module, VANTELOR_PROBE_MODULE), CUDA_SUCCESS);
    ASSERT_EQ(cuCtxPopCurrent(nullptr), CUDA_SUCCESS);
    // Back in the first context the function fits, but the stream is one of the second context.
    // This gives a different error from a foreign function.
    EXPECT_EQ(cuLaunchKernel(fill, 1, 1, 1, 4, 1, 1, 0, foreign, params, nullptr), CUDA_ERROR_INVALID_HANDLE);

    const auto before = cudacpu::counters().live_modules;
    ASSERT_EQ(cuCtxDestroy(second), CUDA_SUCCESS);
    // Destroying the context unloads the one module loaded in it, while the module of the first
    // context stays.
    EXPECT_EQ(cudacpu::counters().live_modules, before - 1);
    CUfunction gone = nullptr;
    // The handle outlives its module and must be recognised as dead, not followed.
    EXPECT_EQ(cuModuleGetFunction(&gone, second_module, "kernel_probe_fill"), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(cuLaunchKernel(fill, 1, 1, 1, 4, 1, 1, 0, stream, params, nullptr), CUDA_SUCCESS);
    // The kernel writes value + index. The result shows that the first context still works after
    // the second is gone.
    EXPECT_EQ(read_back(out, 4), (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(Launch, HalfConversionRoundsToNearestEven)
{
    // 1.0009765625 is 1 + 1/1024, the next half after 1, and gives 0x3c01. 1.00048828125 lies
    // midway between the two and goes to the even 0x3c00. 1.0e-8 is less than half the smallest
    // subnormal half and becomes 0. 70000 overflows to infinity, 0x7c00, where the storage rule of
    // half textures would hold it to 65504.
    const std::vector<float> in = {1.0f, 0.1f, 65504.0f, 1.0e-8f, -2.5f, 1.0009765625f, 1.00048828125f, 70000.0f};
    const int count = static_cast<int>(in.size());
    float* device_in = device_buffer<float>(count);
    unsigned short* bits = device_buffer<unsigned short>(count);
    float* back = device_buffer<float>(count);
    ASSERT_EQ(cudaMemcpy(device_in, in.data(), count * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
    int n = count;
    void* params[] = {&device_in, &bits, &back, &n};
    ASSERT_EQ(cuLaunchKernel(probe("kernel_probe_half"), 1, 1, 1, count, 1, 1, 0, stream, params, nullptr),
              CUDA_SUCCESS);
    EXPECT_EQ(read_back(bits, count),
              (std::vector<unsigned short>{0x3c00, 0x2e66, 0x7bff, 0x0000, 0xc100, 0x3c01, 0x3c00, 0x7c00}));
    const auto floats = read_back(back, count);
    // Only inputs that a half can represent exactly come back unchanged, so just such values are
    // compared here and below.
    EXPECT_EQ(floats[0], 1.0f);
    EXPECT_EQ(floats[5], 1.0009765625f);
}

TEST_F(Launch, RowKernelsRunEveryPixelOnceAndNoneOutside)
{
    struct Case {
        int width, height;
        dim3 block;
    };
    // Sizes that are not multiples of the block, a block wider than the image, and one-pixel rows and columns.
    // The tall grids have rows enough to be shared out in whole grid rows, with a grid row of one block, of
    // blocks fewer than a chunk and of blocks more than a chunk.
    const Case cases[] = {{1, 1, dim3(16, 16)},      {1, 37, dim3(16, 16)},     {37, 1, dim3(16, 16)},
                          {33, 17, dim3(16, 16)},    {33, 17, dim3(8, 4)},      {5, 3, dim3(32, 1)},
                          {300, 1531, dim3(16, 16)}, {1100, 517, dim3(16, 16)}, {9, 16400, dim3(32, 32)},
                          {1100, 700, dim3(1, 1)}};
    const CUfunction f = probe("kernel_probe_rows");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " in blocks of " +
                     std::to_string(c.block.x) + " x " + std::to_string(c.block.y));
        // A margin right of and below the image catches writes outside it.
        int pitch = c.width + 40, width = c.width, height = c.height;
        const std::size_t words = std::size_t(pitch) * std::size_t(height + 40);
        unsigned* counts = device_buffer<unsigned>(words);
        // Words that no thread writes must read as 0, which is what the margin and the skipped
        // pixel are checked for.
        ASSERT_EQ(cudaMemset(counts, 0, words * sizeof(unsigned)), cudaSuccess);
        // One pixel of the last row is to be left out while its neighbours still run: (16, 16) in
        // the 33 x 17 image. In the 1 x 1 image it is the only pixel, so nothing may be written at
        // all.
        int skip_x = width / 2, skip_y = height - 1;
        void* params[] = {&counts, &pitch, &width, &height, &skip_x, &skip_y};
        // Rounded up, so that the blocks cover the image: 33 x 17 in blocks of 16 x 16 takes 3 x 2
        // blocks, or 48 x 32 threads. The overhang is at most 31 threads, less than the margin of
        // 40, so a stray write stays inside the buffer where it can be seen.
        const unsigned gx = (unsigned(width) + c.block.x - 1) / c.block.x;
        const unsigned gy = (unsigned(height) + c.block.y - 1) / c.block.y;
        ASSERT_EQ(cuLaunchKernel(f, gx, gy, 1, c.block.x, c.block.y, 1, 0, stream, params, nullptr), CUDA_SUCCESS);
        const auto got = read_back(counts, words);
        for (int y = 0; y < height + 40; ++y)
            for (int x = 0; x < pitch; ++x) {
                const bool inside = x < width && y < height && !(x == skip_x && y == skip_y);
                ASSERT_EQ(got[std::size_t(y) * std::size_t(pitch) + std::size_t(x)], inside ? 1u : 0u)
                    << "pixel " << x << ", " << y;
            }
    }
}

TEST_F(Launch, ManyHostThreadsLaunchAtOnceOnTheirOwnStreams)
{
    CUfunction fill = probe("kernel_probe_fill");
    constexpr int threads = 8;
    constexpr int count = 50000;
    std::vector<std::thread> workers;
    // Each worker changes only its own element, so no lock is needed.
    std::array<int, threads> failures{};
    for (int t = 0; t < threads; ++t) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the workers, which are joined below.
        workers.emplace_back([&, t] {
            // The current context is a property of each thread, so every worker must push the
            // shared one before its first call, and it pops it again at the end.
            cuCtxPushCurrent(context);
            cudaStream_t own = nullptr;
            cudaStreamCreate(&own);
            float* out = nullptr;
            cudaMalloc(reinterpret_cast<void**>(&out), count * sizeof(float));
            std::vector<float> host(count);
            for (int round = 0; round < 20; ++round) {
                // Distinct for each thread and round, such as 3005 for thread 3 in round 5, so
                // data from another worker or an earlier round is noticed. The largest expected
                // number, 7019 + 49999, is still exact in a float.
                float value = float(1000 * t + round);
                int n = count;
                void* params[] = {&out, &value, &n};
                // 196 blocks make 50176 threads, 176 more than there are elements; the count
                // passed as n holds the kernel to the buffer. The conditions run in order, so the
                // host data is compared only when both the launch and the copy succeeded.
                if (cuLaunchKernel(fill, (count + 255) / 256, 1, 1, 256, 1, 1, 0, own, params, nullptr) !=
                        CUDA_SUCCESS ||
                    cudaMemcpyAsync(host.data(), out, count * sizeof(float), cudaMemcpyDeviceToHost, own) !=
                        cudaSuccess ||
                    host[0] != value || host[count - 1] != value + float(count - 1))
                    ++failures[t];
            }
            cudaFree(out);
            cudaStreamDestroy(own);
            cuCtxPopCurrent(nullptr);
        });
    }
    for (auto& w : workers)
        w.join();
    // Results are checked here on the main thread, once the joins have made the workers' writes
    // visible.
    EXPECT_EQ(failures, (std::array<int, threads>{}));
    // 8 * 20 = 160 launches; a count lost between threads would make the sum smaller.
    EXPECT_EQ(cudacpu::launch_count("kernel_probe_fill"), std::uint64_t{threads} * 20);
}

}  // namespace
