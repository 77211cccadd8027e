#pragma once
// Surface objects: element reads and writes with the boundary modes (surf1Dread .. surf3Dwrite), and the rows
// of a surface resolved once for the many accesses of a row kernel.

#include <cudacpu/device/builtins.h>
#include <cudacpu/records.h>
#include <surface_types.h>

#include <cstring>

namespace cudacpu::device {

/// The address of a surface access of `bytes` at byte offset x, row y, slice z after the boundary mode;
/// null when the access is dropped (zero mode reads 0, trap mode marks the launch faulty).
__forceinline__ inline unsigned char* surface_address(cudaSurfaceObject_t object, long x, long y, long z, long bytes,
                                                      cudaSurfaceBoundaryMode mode)
{
    const auto* s = reinterpret_cast<const SurfaceRecord*>(object);
    if (!s)
        return nullptr;
    const ImageView& im = s->image;
    const long row_bytes = long(im.row_pitch);  // rows of an array hold their texels without padding
    const long h = long(im.height), d = long(im.depth);
    if (bytes > row_bytes || static_cast<unsigned long>(x) > static_cast<unsigned long>(row_bytes - bytes) ||
        static_cast<unsigned long>(y) >= static_cast<unsigned long>(h) ||
        static_cast<unsigned long>(z) >= static_cast<unsigned long>(d)) [[unlikely]] {
        if (mode == cudaBoundaryModeTrap) {
            builtins.fault = 700;  // cudaErrorIllegalAddress
            return nullptr;
        }
        if (mode == cudaBoundaryModeZero || bytes > row_bytes)
            return nullptr;
        x = x < 0 ? 0 : (x + bytes > row_bytes ? row_bytes - bytes : x);
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        z = z < 0 ? 0 : (z >= d ? d - 1 : z);
    }
    return im.data + z * long(im.slice_pitch) + y * long(im.row_pitch) + x;
}

/// A row of a surface resolved once for many accesses: its first byte and its length in bytes. A row outside
/// the surface (or no surface) has no bytes, so every access to it takes the checked path below.
struct SurfaceRow {
    unsigned char* data = nullptr;
    long bytes = 0;
};

__forceinline__ inline SurfaceRow surface_row(cudaSurfaceObject_t object, long y, long z)
{
    const auto* s = reinterpret_cast<const SurfaceRecord*>(object);
    if (!s || static_cast<unsigned long>(y) >= s->image.height || static_cast<unsigned long>(z) >= s->image.depth)
        [[unlikely]] {
        builtins.fault = 700;  // cudaErrorIllegalAddress, as a trapping access outside the surface
        return SurfaceRow{};
    }
    const ImageView& im = s->image;
    return SurfaceRow{im.data + z * long(im.slice_pitch) + y * long(im.row_pitch), long(im.row_pitch)};
}

/// The address of `bytes` at byte offset x of a resolved row; null, and the launch marked faulty, outside it.
__forceinline__ inline unsigned char* row_address(const SurfaceRow& row, long x, long bytes)
{
    // A span longer than the row (a row that did not resolve has no bytes) must not wrap the subtraction.
    if (bytes < 0 || bytes > row.bytes || static_cast<unsigned long>(x) > static_cast<unsigned long>(row.bytes - bytes))
        [[unlikely]] {
        builtins.fault = 700;
        return nullptr;
    }
    return row.data + x;
}

template <typename T>
__forceinline__ inline void surface_write(const T& value, cudaSurfaceObject_t object, long x, long y, long z,
                                          cudaSurfaceBoundaryMode mode)
{
    if (unsigned char* p = surface_address(object, x, y, z, long(sizeof(T)), mode))
        std::memcpy(p, &value, sizeof(T));
}

template <typename T>
__forceinline__ inline T surface_read(cudaSurfaceObject_t object, long x, long y, long z, cudaSurfaceBoundaryMode mode)
{
    T value{};
    if (const unsigned char* p = surface_address(object, x, y, z, long(sizeof(T)), mode))
        std::memcpy(&value, p, sizeof(T));
    return value;
}

}  // namespace cudacpu::device

template <class T>
__device__ __forceinline__ void surf1Dwrite(T data, cudaSurfaceObject_t surfObj, int x,
                                            cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    ::cudacpu::device::surface_write(data, surfObj, x, 0, 0, boundaryMode);
}

template <class T>
__device__ __forceinline__ void surf2Dwrite(T data, cudaSurfaceObject_t surfObj, int x, int y,
                                            cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    ::cudacpu::device::surface_write(data, surfObj, x, y, 0, boundaryMode);
}

template <class T>
__device__ __forceinline__ void surf3Dwrite(T data, cudaSurfaceObject_t surfObj, int x, int y, int z,
                                            cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    ::cudacpu::device::surface_write(data, surfObj, x, y, z, boundaryMode);
}

template <class T>
__device__ __forceinline__ T surf1Dread(cudaSurfaceObject_t surfObj, int x,
                                        cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    return ::cudacpu::device::surface_read<T>(surfObj, x, 0, 0, boundaryMode);
}

template <class T>
__device__ __forceinline__ T surf2Dread(cudaSurfaceObject_t surfObj, int x, int y,
                                        cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    return ::cudacpu::device::surface_read<T>(surfObj, x, y, 0, boundaryMode);
}

template <class T>
__device__ __forceinline__ T surf3Dread(cudaSurfaceObject_t surfObj, int x, int y, int z,
                                        cudaSurfaceBoundaryMode boundaryMode = cudaBoundaryModeTrap)
{
    return ::cudacpu::device::surface_read<T>(surfObj, x, y, z, boundaryMode);
}
