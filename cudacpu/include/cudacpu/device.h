#pragma once
// The CUDA C++ subset that kernel sources use, for kernels that g++ builds into a CPU kernel module: the
// function qualifiers, vector types, thread indices, textures and surfaces through their object handles,
// half conversion and the device math functions. A kernel source includes this header through the
// project's device header only; under nvcc the real CUDA headers take its place. One header per topic:
//   device/builtins.h      qualifiers and the running thread's indices
//   device/half.h          __half, its conversions and the F16C forms of four and eight elements
//   device/math.h          device math functions and integer intrinsics
//   device/texture.h       texture sampling (tex1D, tex2D, tex3D)
//   device/surface.h       surface reads and writes, and resolved surface rows
//   device/kernel_table.h  kernel registration (CUDACPU_KERNEL, CUDACPU_ROW_KERNEL) and the block runner
//   device/host_memory.h   advice on host memory that a kernel writes in place

#include <cudacpu/device/builtins.h>
#include <cudacpu/device/half.h>
#include <cudacpu/device/host_memory.h>
#include <cudacpu/device/kernel_table.h>
#include <cudacpu/device/math.h>
#include <cudacpu/device/surface.h>
#include <cudacpu/device/texture.h>
#include <vector_functions.h>
