// Commands and named functions: module and function caches per context, their errors, textures made by
// commands, and launches.

#include "gpu_fixture.h"

#include "vantelor/gpu/device_cache.h"
#include "vantelor/gpu/kernels/cuda/texture.h"
#include "vantelor/gpu/memory.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using vantelor::Command;
using vantelor::CommandEncoder;
using vantelor::Function;
using vantelor::TextureDesc;

constexpr bool no_wait = vantelor::gpu_default_wait_completed;

CUcontext current()
{
    CUcontext c = nullptr;
    cuCtxGetCurrent(&c);
    return c;
}

class Functions : public GpuTest {
protected:
    /// Fills a 4-float device buffer through the probe kernel.
    static void fill(Function& f, const std::shared_ptr<vantelor::MemoryHolder>& out)
    {
        f.execute([&](CommandEncoder& e) {
            e.set(out, 0);
            e.set(2.0f, 1);
            e.set(4, 2);
            return CommandEncoder::Size{4, 1, 1};
        });
    }
};

TEST_F(Functions, AModuleLoadsOncePerContextAndPathAndANameIsLookedUpOncePerModule)
{
    cudaStream_t second = nullptr;
    ASSERT_EQ(cudaStreamCreate(&second), cudaSuccess);
    CUcontext other_context = nullptr;
    ASSERT_EQ(cuCtxCreate(&other_context, 0, 0), CUDA_SUCCESS);
    cudaStream_t elsewhere = nullptr;
    ASSERT_EQ(cudaStreamCreate(&elsewhere), cudaSuccess);
    ASSERT_EQ(cuCtxPopCurrent(nullptr), CUDA_SUCCESS);
    struct Step {
        const void* queue;
        const char* name;
        const char* path;
        std::uint64_t loads, lookups;  // totals after the step
    };
    const Step steps[] = {
        {stream, "kernel_vantelor_pass", "", 1, 1},
        {stream, "kernel_vantelor_pass", "", 1, 1},                  // both cached
        {stream, "kernel_crop", "", 1, 2},                           // same module, new name
        {second, "kernel_vantelor_pass", "", 1, 2},                  // another queue of the same context
        {elsewhere, "kernel_vantelor_pass", "", 2, 3},               // a queue of another context
        {stream, "kernel_probe_fill", VANTELOR_PROBE_MODULE, 3, 4},  // a path of its own
        {stream, "kernel_probe_fill", VANTELOR_PROBE_MODULE, 3, 4},
    };
    for (const Step& s : steps) {
        const Function f(s.queue, s.name, no_wait, s.path);
        EXPECT_EQ(f.get_name(), s.name);
        EXPECT_EQ(f.get_library_path(), s.path);
        EXPECT_EQ(cudacpu::counters().module_loads, s.loads) << s.name;
        EXPECT_EQ(cudacpu::counters().function_lookups, s.lookups) << s.name;
        EXPECT_EQ(current(), context);
    }
    cudaStreamDestroy(second);
    vantelor::clear_function_caches();
    vantelor::cuda::clear_context_records();
    cuCtxDestroy(other_context);
}

TEST_F(Functions, FreshStreamsOfOneContextShareItsModule)
{
    // A host that hands a fresh stream for each render: what the layer keeps must not grow with the renders.
    for (int render = 0; render < 100; ++render) {
        cudaStream_t fresh = nullptr;
        ASSERT_EQ(cudaStreamCreate(&fresh), cudaSuccess);
        const Function f(fresh, "kernel_vantelor_pass", no_wait, "");
        vantelor::cuda::release_command_queue_state(fresh);
        ASSERT_EQ(cudaStreamDestroy(fresh), cudaSuccess);
    }
    EXPECT_EQ(cudacpu::counters().live_modules, 1u);
    EXPECT_EQ(cudacpu::counters().module_loads, 1u);
    EXPECT_EQ(cudacpu::counters().function_lookups, 1u);
}

TEST_F(Functions, ModulesTheCachesDropAreUnloadedAndNoHandleOutlivesItsContext)
{
    // A module in a context the plug-in does not own (the test's, as a host's) is unloaded when the
    // caches are cleared, as at the plug-in's unload: the context outlives the plug-in.
    const auto before = cudacpu::counters().live_modules;
    {
        const Function f(stream, "kernel_vantelor_pass", no_wait, "");
    }
    EXPECT_EQ(cudacpu::counters().live_modules, before + 1);
    vantelor::clear_function_caches();
    EXPECT_EQ(cudacpu::counters().live_modules, before);

    // A module in a context of the device cache is forgotten, and unloaded, before the context goes: the
    // caches keep no handle of a destroyed context, which a context or module made later may be given.
    {
        vantelor::gpu_device_cache devices;
        const void* queue = devices.get_default_command_queue();
        ASSERT_NE(queue, nullptr);
        {
            const Function f(queue, "kernel_vantelor_pass", no_wait, "");
        }
        EXPECT_EQ(cudacpu::counters().live_modules, before + 1);
        vantelor::cuda::release_command_queue_state(queue);
        cudacpu::reset_counters();
    }
    EXPECT_EQ(cudacpu::call_count("cuModuleUnload"), 1u);
    EXPECT_EQ(cudacpu::counters().live_modules, before);
}

TEST_F(Functions, ANameIsFoundInTheModuleOfItsOwnPath)
{
    // The same name in two modules: a function asked of one module is never served from another.
    struct Case {
        const char* path;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"", "kernel_crop", true},
        {"/nonexistent/folder/other.fatbin", "kernel_crop", false},
        {VANTELOR_PROBE_MODULE, "kernel_crop", false},
        {VANTELOR_PROBE_MODULE, "kernel_probe_fill", true},
        {"", "kernel_probe_fill", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.name);
        bool found = true;
        try {
            const Function f(stream, c.name, no_wait, c.path);
        } catch (const std::runtime_error&) {
            found = false;
        }
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(Functions, MissingModulesAndNamesAreNamedAtTheEnd)
{
    const std::string missing_name =
        thrown_text<std::runtime_error>([&] { Function(stream, "kernel_that_is_not_there", no_wait, ""); });
    EXPECT_EQ(missing_name.rfind("CUDA error at ", 0), 0u) << missing_name;
    const std::string lookup = "(cudaErrorSymbolNotFound), kernel: ; : cuModuleGetFunction(&kernel_, module, "
                               "kernel_name_.c_str()) kernel: kernel_that_is_not_there";
    EXPECT_EQ(missing_name.substr(missing_name.size() - lookup.size()), lookup);
    EXPECT_EQ(current(), context);

    // The failures cached nothing: the next function on the queue loads and finds as usual.
    EXPECT_NO_THROW(Function(stream, "kernel_crop", no_wait, ""));
}

TEST_F(Functions, AModuleThatWillNotLoadIsReportedForItsUser)
{
    // The user reads which file is wrong and what to do, never the layer's source lines or its call texts.
    std::ifstream probe(VANTELOR_PROBE_MODULE, std::ios::binary);
    const std::string module{std::istreambuf_iterator<char>(probe), std::istreambuf_iterator<char>()};
    const std::string folder = ::testing::TempDir();
    std::ofstream(folder + "cut_short.fatbin", std::ios::binary) << module.substr(0, module.size() / 2);
    std::ofstream(folder + "text.fatbin") << "not a kernel module";
    struct Case {
        std::string path;
        int injected;  // an error the load's call is made to fail with, or 0
        std::string says;
    };
    const std::string reinstall = ". Reinstall the plug-in bundle.";
    const Case cases[] = {
        {"/nonexistent/folder/other.fatbin", 0, "is missing or cannot be read" + reinstall},
        {folder + "cut_short.fatbin", 0, "is damaged or incomplete" + reinstall},
        {folder + "text.fatbin", 0, "is damaged or incomplete" + reinstall},
        {VANTELOR_PROBE_MODULE, CUDA_ERROR_OUT_OF_MEMORY, "could not be loaded (cudaErrorMemoryAllocation)."},
    };
    for (const Case& c : cases) {
        if (c.injected)
            cudacpu::fail_call("cuModuleLoad", 1, c.injected);
        const std::string text =
            thrown_text<std::runtime_error>([&] { Function(stream, "kernel_crop", no_wait, c.path); });
        EXPECT_EQ(text, "The GPU kernel module \"" + c.path + "\" " + c.says);
        EXPECT_EQ(current(), context);
    }
    std::remove((folder + "cut_short.fatbin").c_str());
    std::remove((folder + "text.fatbin").c_str());
}

TEST_F(Functions, AModuleTheSystemWillNotLoadIsToldInItsWordsNotAsDamage)
{
    // Whole and sealed, but it calls a function no library defines: the loader's own text says so.
    const std::string text =
        thrown_text<std::runtime_error>([&] { Function(stream, "kernel_crop", no_wait, VANTELOR_UNRESOLVED_MODULE); });
    const std::string module = std::string("The GPU kernel module \"") + VANTELOR_UNRESOLVED_MODULE + "\" ";
    EXPECT_EQ(text.rfind(module + "could not be loaded (cudaErrorSharedObjectInitFailed: ", 0), 0u) << text;
    EXPECT_NE(text.find("checked_fixture_missing"), std::string::npos) << text;
    EXPECT_EQ(current(), context);
}

TEST_F(Functions, CommandsMakeTexturesByTheirExtent)
{
    const Command command(stream, no_wait);
    EXPECT_EQ(command.get_command_queue(), stream);
    struct Case {
        std::uint64_t width, height, depth;
        TextureDesc::Type type;
    };
    const Case cases[] = {{256, 1, 1, TextureDesc::Type::texture_1d},
                          {256, 256, 1, TextureDesc::Type::texture_2d},
                          {33, 33, 33, TextureDesc::Type::texture_3d}};
    for (const Case& c : cases) {
        const auto t = command.make_texture(c.width, c.height, c.depth);
        EXPECT_EQ(t->get_type(), c.type);
        EXPECT_EQ(t->get_channels(), 4u);
        EXPECT_EQ(t->get_pixel_format(), TextureDesc::PixelFormat::rgba32float);
        EXPECT_EQ(t->get_width(), c.width);
        EXPECT_EQ(t->get_height(), c.height);
        EXPECT_EQ(t->get_depth(), c.depth);
    }
    EXPECT_EQ(command.get_max_texture_size(TextureDesc::Type::texture_2d),
              (std::array<std::uint64_t, 3>{131072, 65536, 1}));
}

TEST_F(Functions, LaunchesWaitOnlyWhenAsked)
{
    const auto out = vantelor::MemoryHolder::Make(stream, nullptr, 16, 1);
    Function f(stream, "kernel_probe_fill", no_wait, VANTELOR_PROBE_MODULE);
    EXPECT_FALSE(f.get_wait_completed());
    fill(f, out);
    EXPECT_EQ(cudacpu::call_count("cudaEventCreate"), 0u);

    f.set_wait_completed(true);
    fill(f, out);
    EXPECT_EQ(cudacpu::call_count("cudaEventCreate"), 1u);
    EXPECT_EQ(cudacpu::call_count("cudaEventSynchronize"), 1u);
    EXPECT_EQ(cudacpu::counters().live_events, 0u);
    EXPECT_EQ(cudacpu::launch_count("kernel_probe_fill"), 2u);

    const auto launch = cudacpu::launch_log().back();
    EXPECT_EQ(launch.stream, stream);
    EXPECT_EQ(launch.grid.x, 1u);
    EXPECT_EQ(launch.block.x, 16u);
    EXPECT_EQ(launch.block.y, 16u);
    std::vector<float> values(4);
    ASSERT_FALSE(out->get_bytes(values.data(), 16));
    EXPECT_EQ(values, (std::vector<float>{2, 3, 4, 5}));
}

TEST_F(Functions, BlocksShrinkToTheFunctionsBoundAndStillCoverEveryPixel)
{
    // kernel_probe_bounded allows 96 threads a block; the device's 32 x 32 blocks would be refused.
    restart_with([] {
        cudacpu::DeviceConfig device;
        device.max_blocks_per_multiprocessor = 32;
        cudacpu::configure_devices({device});
    });
    constexpr int width = 50, height = 7;
    const auto out = vantelor::MemoryHolder::Make(stream, nullptr, width * height * sizeof(unsigned int), 1);
    ASSERT_EQ(cudaMemset(reinterpret_cast<void*>(*static_cast<CUdeviceptr*>(out->get_pointer())), 0,
                         width * height * sizeof(unsigned int)),
              cudaSuccess);
    Function f(stream, "kernel_probe_bounded", true, VANTELOR_PROBE_MODULE);
    f.execute([&](CommandEncoder& e) {
        e.set(out, 0);
        e.set(width, 1);
        e.set(height, 2);
        return CommandEncoder::Size{width, height, 1};
    });
    const auto launch = cudacpu::launch_log().back();
    EXPECT_EQ(launch.block.x, 32u);
    EXPECT_EQ(launch.block.y, 3u);
    std::vector<unsigned int> counts(width * height);
    ASSERT_FALSE(out->get_bytes(counts.data(), counts.size() * sizeof(unsigned int)));
    EXPECT_EQ(counts, std::vector<unsigned int>(width * height, 1u)) << "every pixel once";
}

TEST_F(Functions, AWaitingLaunchOnANonBlockingStreamWaitsForThatStream)
{
    // The default stream does not wait for a non-blocking one: a wait recorded there returns at once. In the
    // synchronous mode the launch itself waits, so only the asynchronous mode shows the fault.
    cudaStream_t own = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&own, cudaStreamNonBlocking), cudaSuccess);
    const auto gate = vantelor::MemoryHolder::Make(own, nullptr, sizeof(int), 1);
    const auto out = vantelor::MemoryHolder::Make(own, nullptr, sizeof(int), 1);
    // The holders hold device addresses, which on the CPU layer are host addresses.
    int* gate_word = reinterpret_cast<int*>(*static_cast<CUdeviceptr*>(gate->get_pointer()));
    int* out_word = reinterpret_cast<int*>(*static_cast<CUdeviceptr*>(out->get_pointer()));
    *gate_word = 0;
    *out_word = 0;
    {
        Function f(own, "kernel_probe_gate", true, VANTELOR_PROBE_MODULE);
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            __atomic_store_n(gate_word, 1, __ATOMIC_RELEASE);
        });
        f.execute([&](CommandEncoder& e) {
            e.set(gate, 0);
            e.set(7, 1);
            e.set(out, 2);
            return CommandEncoder::Size{1, 1, 1};
        });
        EXPECT_EQ(__atomic_load_n(out_word, __ATOMIC_ACQUIRE), 7);
        opener.join();
    }
    EXPECT_EQ(cudaStreamSynchronize(own), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(own), cudaSuccess);
}

TEST_F(Functions, AFailedLaunchNamesItsKernelAndPopsTheContext)
{
    const auto out = vantelor::MemoryHolder::Make(stream, nullptr, 16, 1);
    Function f(stream, "kernel_probe_fill", no_wait, VANTELOR_PROBE_MODULE);
    cudacpu::fail_call("cuLaunchKernel", 1, CUDA_ERROR_LAUNCH_FAILED);
    const std::string text = thrown_text<std::runtime_error>([&] { fill(f, out); });
    EXPECT_NE(text.find("(cudaErrorLaunchFailure), kernel: kernel_probe_fill; : cuLaunchKernel( kernel_, "),
              std::string::npos)
        << text;
    EXPECT_EQ(current(), context);
}

TEST_F(Functions, ALaunchWithAnUnboundArgumentIsNotAttempted)
{
    const auto out = vantelor::MemoryHolder::Make(stream, nullptr, 16, 1);
    Function f(stream, "kernel_probe_fill", no_wait, VANTELOR_PROBE_MODULE);
    const std::string text = thrown_text<std::runtime_error>([&] {
        f.execute([&](CommandEncoder& e) {
            e.set(out, 0);
            e.set(4, 2);
            return CommandEncoder::Size{4, 1, 1};
        });
    });
    EXPECT_EQ(text, "Kernel argument 1 is not bound for kernel: kernel_probe_fill");
    EXPECT_EQ(cudacpu::counters().launches, 0u);
    EXPECT_EQ(current(), context);
}

TEST_F(Functions, QueuesLaunchFromManyThreadsAtOnce)
{
    constexpr int threads = 4;
    std::vector<cudaStream_t> queues(threads);
    for (auto& q : queues)
        ASSERT_EQ(cudaStreamCreate(&q), cudaSuccess);
    std::vector<std::vector<float>> results(threads, std::vector<float>(4));
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                Function f(queues[i], "kernel_probe_fill", no_wait, VANTELOR_PROBE_MODULE);
                const auto out = vantelor::MemoryHolder::Make(queues[i], nullptr, 16, 1);
                fill(f, out);
                EXPECT_FALSE(out->get_bytes(results[i].data(), 16));
            }
        });
    for (auto& w : workers)
        w.join();
    for (const auto& r : results)
        EXPECT_EQ(r, (std::vector<float>{2, 3, 4, 5}));
    EXPECT_EQ(cudacpu::counters().module_loads, 1u) << "the queues share their context's module";
    for (auto& q : queues)
        cudaStreamDestroy(q);
}

}  // namespace
