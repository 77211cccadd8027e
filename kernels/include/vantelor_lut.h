#pragma once
// Lookups in cube tables: a table of n points per axis maps colours in [0, 1]^3, grid point (i, j, k)
// standing for the colour (i, j, k) / (n - 1); texel (i, j, k) holds the output for red i, green j, blue k.

#include <vantelor_filters.h>

/// The slice of this thread's voxels in a 3D launch; its rows and columns are the VANTELOR_ROW and
/// VANTELOR_COLUMNS loops.
__device__ __forceinline__ int slice_of_thread()
{
    return int(blockIdx.z * blockDim.z + threadIdx.z);
}

/// Grid position of a colour component in a table of n points, clamped, split into index and fraction.
__device__ __forceinline__ void grid_position(float c, int n, int& i0, float& f)
{
    const float p = fminf(fmaxf(c, 0.0f), 1.0f) * float(n - 1);
    i0 = min(int(floorf(p)), max(n - 2, 0));
    f = p - float(i0);
}

/// Trilinear lookup of a colour in a cube table; alpha is 1.
__device__ __forceinline__ float4 lookup_3d(const Texture3DArg& t, float4 c)
{
    int i, j, k;
    float fi, fj, fk;
    grid_position(c.x, int(t.width), i, fi);
    grid_position(c.y, int(t.height), j, fj);
    grid_position(c.z, int(t.depth), k, fk);
    const int i1 = min(i + 1, int(t.width) - 1), j1 = min(j + 1, int(t.height) - 1), k1 = min(k + 1, int(t.depth) - 1);
    const float4 a = mix4(mix4(read_texel(t, i, j, k), read_texel(t, i1, j, k), fi),
                          mix4(read_texel(t, i, j1, k), read_texel(t, i1, j1, k), fi), fj);
    const float4 b = mix4(mix4(read_texel(t, i, j, k1), read_texel(t, i1, j, k1), fi),
                          mix4(read_texel(t, i, j1, k1), read_texel(t, i1, j1, k1), fi), fj);
    const float4 v = mix4(a, b, fk);
    return make_float4(v.x, v.y, v.z, 1.0f);
}

/// lookup_3d for frames with values beyond white: a colour whose largest component m exceeds 1 is looked
/// up at c / m, on the table's white face, and scaled back by m, so brighter lights stay brighter with
/// the table's colour at white instead of clipping to it; an identity table then gives c exactly. Alpha
/// is the source's.
__device__ __forceinline__ float4 lookup_3d_extended(const Texture3DArg& t, float4 c)
{
    const float m = fmaxf(c.x, fmaxf(c.y, c.z));
    const float over = m > 1.0f ? m : 1.0f;
    const float4 v = lookup_3d(t, make_float4(c.x / over, c.y / over, c.z / over, c.w));
    return make_float4(v.x * over, v.y * over, v.z * over, c.w);
}
