#pragma once
// The command queue of the benchmarks: one context and stream on the first device, made on first use.

#include <cuda.h>
#include <cuda_runtime.h>

#include <cstdio>
#include <cstdlib>

inline const void* bench_queue()
{
    static cudaStream_t stream = [] {
        CUcontext context = nullptr;
        cudaStream_t s = nullptr;
        if (cuCtxCreate(&context, 0, 0) != CUDA_SUCCESS || cudaStreamCreate(&s) != cudaSuccess) {
            std::fprintf(stderr, "no CUDA stream\n");
            std::exit(1);
        }
        return s;
    }();
    return stream;
}
