// Per-pixel kernels over a 3840 x 2160 float RGBA texture, each thread reading its own texel and writing it
// through a surface, against a multi-threaded copy of the same bytes. The texel is read once as the
// plug-in's kernels read (through the source's surface) and once sampled through a texture object with
// normalized coordinates and linear filtering. An empty launch gives what the launch itself and its spreading
// over threads cost.

#include <cuda.h>
#include <cuda_runtime.h>

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int width = 3840;
constexpr int height = 2160;
constexpr std::size_t row_bytes = width * sizeof(float4);
constexpr std::size_t frame_bytes = row_bytes * height;

void check(int result, const char* what)
{
    if (result != 0) {
        std::fprintf(stderr, "%s failed: %d\n", what, result);
        std::exit(1);
    }
}

/// A source texture as the plug-in makes them (a surface, and a texture object with normalized
/// coordinates, linear filtering, mirrored) and a destination array with its surface, on one stream.
struct Frame {
    CUcontext context = nullptr;
    cudaStream_t stream = nullptr;
    CUfunction copy = nullptr;
    CUfunction sample = nullptr;
    CUfunction rows = nullptr;
    cudaArray_t source = nullptr;
    cudaArray_t destination = nullptr;
    cudaSurfaceObject_t source_surface = 0;
    cudaTextureObject_t texture = 0;
    cudaSurfaceObject_t surface = 0;

    Frame()
    {
        check(cuCtxCreate(&context, 0, 0), "cuCtxCreate");
        check(cudaStreamCreate(&stream), "cudaStreamCreate");
        CUmodule module = nullptr;
        check(cuModuleLoad(&module, VANTELOR_PROBE_MODULE), "cuModuleLoad");
        check(cuModuleGetFunction(&copy, module, "kernel_bench_texel_copy"), "cuModuleGetFunction");
        check(cuModuleGetFunction(&sample, module, "kernel_bench_texel_sample"), "cuModuleGetFunction");
        check(cuModuleGetFunction(&rows, module, "kernel_probe_rows"), "cuModuleGetFunction");

        const cudaChannelFormatDesc desc = cudaCreateChannelDesc<float4>();
        check(cudaMallocArray(&source, &desc, width, height, cudaArraySurfaceLoadStore), "cudaMallocArray");
        check(cudaMallocArray(&destination, &desc, width, height, cudaArraySurfaceLoadStore), "cudaMallocArray");
        std::vector<float4> pixels(std::size_t{width} * height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = make_float4(float(i % width), float(i / width), 0.5f, 1.0f);
        check(cudaMemcpy2DToArray(source, 0, 0, pixels.data(), row_bytes, row_bytes, height, cudaMemcpyHostToDevice),
              "cudaMemcpy2DToArray");

        cudaResourceDesc res{};
        res.resType = cudaResourceTypeArray;
        res.res.array.array = source;
        cudaTextureDesc tex{};
        tex.addressMode[0] = tex.addressMode[1] = cudaAddressModeMirror;
        tex.addressMode[2] = cudaAddressModeWrap;
        tex.filterMode = cudaFilterModeLinear;
        tex.normalizedCoords = 1;
        check(cudaCreateTextureObject(&texture, &res, &tex, nullptr), "cudaCreateTextureObject");
        check(cudaCreateSurfaceObject(&source_surface, &res), "cudaCreateSurfaceObject");
        res.res.array.array = destination;
        check(cudaCreateSurfaceObject(&surface, &res), "cudaCreateSurfaceObject");
    }
};

Frame& frame()
{
    static Frame instance;
    return instance;
}

/// Launches `kernel` over the frame in square blocks of 16 (maxBlocksPerMultiProcessor, the side the
/// layer's command encoder gives its blocks) with the source object `source`.
void run_frame_kernel(benchmark::State& state, CUfunction kernel, unsigned long long source)
{
    Frame& f = frame();
    int w = width, h = height;
    void* params[] = {&source, &f.surface, &w, &h};
    constexpr unsigned block = 16;
    for (auto _ : state)
        check(cuLaunchKernel(kernel, (width + block - 1) / block, (height + block - 1) / block, 1, block, block, 1, 0,
                             f.stream, params, nullptr),
              "cuLaunchKernel");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame_bytes);
}

void BM_KernelTexelCopy(benchmark::State& state)
{
    run_frame_kernel(state, frame().copy, frame().source_surface);
}
BENCHMARK(BM_KernelTexelCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KernelTexelSample(benchmark::State& state)
{
    run_frame_kernel(state, frame().sample, frame().texture);
}
BENCHMARK(BM_KernelTexelSample)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A launch of the row kernel over range(0) x range(1) blocks of 16 x 16 and an empty image, on range(2)
/// threads: one block runs on the launching thread alone (the launch's own cost); the 1080 frame's grid (120 x
/// 68) is spread over the threads, and its time less the one-thread time is what handing out and joining
/// the grid costs.
void BM_EmptyLaunch(benchmark::State& state)
{
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, std::size_t(state.range(2)));
    Frame& f = frame();
    unsigned* counts = nullptr;
    int none = 0;
    void* params[] = {&counts, &none, &none, &none, &none, &none};
    for (auto _ : state)
        check(cuLaunchKernel(f.rows, unsigned(state.range(0)), unsigned(state.range(1)), 1, 16, 16, 1, 0, f.stream,
                             params, nullptr),
              "cuLaunchKernel");
}
BENCHMARK(BM_EmptyLaunch)
    ->ArgNames({"grid_x", "grid_y", "threads"})
    ->Args({1, 1, 1})
    ->ArgsProduct({{120}, {68}, {1, 2, 8}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_ParallelCopy(benchmark::State& state)
{
    std::vector<unsigned char> source(frame_bytes, 1), destination(frame_bytes, 0);
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<int>(0, height), [&](const tbb::blocked_range<int>& rows) {
            std::memcpy(destination.data() + rows.begin() * row_bytes, source.data() + rows.begin() * row_bytes,
                        rows.size() * row_bytes);
        });
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame_bytes);
}
BENCHMARK(BM_ParallelCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
