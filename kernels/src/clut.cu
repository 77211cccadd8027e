// Colour lookup tables: identities and conversions between the three layouts.
//
// A table of size N maps colours in [0, 1]^3 through an N x N x N grid, grid point (i, j, k) standing for
// the colour (i, j, k) / (N - 1).
//   3D: a cube texture, texel (i, j, k) holds the output for red i, green j, blue k.
//   2D: a square image of edge L^3 = L N (N = L^2) of L x L tiles of N x N texels; texel (X, Y) is red
//       X mod N, green Y mod N, and blue (Y / N) L + X / N (tiles row by row).
//   1D: three curves kept in a cube as a separable 3D table: texel (i, j, k) holds (R(i), G(j), B(k)), so
//       the curves lie along the three axes and the cube is also a valid 3D table of the same mapping.
// Identities store the grid colour times range.x plus range.y. Conversions read the colour to convert from
// the destination's own texel (an identity when it is fresh) and store the source table's output for it,
// interpolated linearly between grid points; the alpha of every table is 1.

#include <vantelor_lut.h>

__device__ __forceinline__ float grid_value(int i, int n)
{
    return n > 1 ? float(i) / float(n - 1) : 0.0f;
}

/// The level L of a square table image, from its width L^3.
__device__ __forceinline__ int square_level(const Texture2DArg& t)
{
    int level = int(roundf(cbrtf(float(t.width))));
    return max(level, 1);
}

__device__ __forceinline__ float4 opaque(float x, float y, float z)
{
    return make_float4(x, y, z, 1.0f);
}

/// The texel of grid point (i, j, k) in a square table of level `level`.
__device__ __forceinline__ float4 square_texel(const Texture2DArg& t, int level, int i, int j, int k)
{
    const int n = level * level;
    return read_texel(t, (k % level) * n + i, (k / level) * n + j);
}

/// Trilinear lookup in a square table: bilinear inside the two tiles of the neighbouring blue points,
/// never across a tile border, then linear between them.
__device__ __forceinline__ float4 lookup_2d(const Texture2DArg& t, float4 c)
{
    const int level = square_level(t);
    const int n = level * level;
    int i, j, k;
    float fi, fj, fk;
    grid_position(c.x, n, i, fi);
    grid_position(c.y, n, j, fj);
    grid_position(c.z, n, k, fk);
    const int i1 = min(i + 1, n - 1), j1 = min(j + 1, n - 1), k1 = min(k + 1, n - 1);
    const float4 a = mix4(mix4(square_texel(t, level, i, j, k), square_texel(t, level, i1, j, k), fi),
                          mix4(square_texel(t, level, i, j1, k), square_texel(t, level, i1, j1, k), fi), fj);
    const float4 b = mix4(mix4(square_texel(t, level, i, j, k1), square_texel(t, level, i1, j, k1), fi),
                          mix4(square_texel(t, level, i, j1, k1), square_texel(t, level, i1, j1, k1), fi), fj);
    const float4 v = mix4(a, b, fk);
    return opaque(v.x, v.y, v.z);
}

/// Linear lookup of one curve of a 1D table kept in a cube: red along x, green along y, blue along z.
__device__ __forceinline__ float curve_1d(const Texture3DArg& t, float c, int channel)
{
    const int n = channel == 0 ? int(t.width) : channel == 1 ? int(t.height) : int(t.depth);
    int i;
    float f;
    grid_position(c, n, i, f);
    const int i1 = min(i + 1, n - 1);
    const int3 a = channel == 0 ? make_int3(i, 0, 0) : channel == 1 ? make_int3(0, i, 0) : make_int3(0, 0, i);
    const int3 b = channel == 0 ? make_int3(i1, 0, 0) : channel == 1 ? make_int3(0, i1, 0) : make_int3(0, 0, i1);
    const float lo = component(read_texel(t, a.x, a.y, a.z), channel);
    const float hi = component(read_texel(t, b.x, b.y, b.z), channel);
    return lo + (hi - lo) * f;
}

__device__ __forceinline__ float4 lookup_1d(const Texture3DArg& t, float4 c)
{
    return opaque(curve_1d(t, c.x, 0), curve_1d(t, c.y, 1), curve_1d(t, c.z, 2));
}

/// The curves of a table seen as 1D: each channel's response along the grey axis, R(v) = T(v, v, v).r and
/// so on; stored at (i, j, k) as (R(c.x), G(c.y), B(c.z)) for the destination's own colour c.
template <typename Lookup>
__device__ __forceinline__ float4 grey_curves(float4 c, Lookup lookup)
{
    return opaque(lookup(make_float4(c.x, c.x, c.x, 1.0f)).x, lookup(make_float4(c.y, c.y, c.y, 1.0f)).y,
                  lookup(make_float4(c.z, c.z, c.z, 1.0f)).z);
}

// ---- Identities ------------------------------------------------------------------------------------------

__device__ __forceinline__ void make_cube(const Texture3DArg& lut, float2 range)
{
    const int z = slice_of_thread();
    VANTELOR_ROW(y, lut.height)
    {
        if (z >= int(lut.depth))
            continue;
        const float green = grid_value(y, int(lut.height)) * range.x + range.y;
        const float blue = grid_value(z, int(lut.depth)) * range.x + range.y;
        VANTELOR_COLUMNS(x, lut.width)
        write_texel(lut, x, y, z, opaque(grid_value(x, int(lut.width)) * range.x + range.y, green, blue));
    }
}

/// The 1D identity in its cube: the three identity curves, which as a cube are the 3D identity.
extern "C" __global__ void kernel_make1DLut(Texture3DArg lut, float2 range)
{
    make_cube(lut, range);
}
VANTELOR_ROW_KERNEL(kernel_make1DLut);

/// The 3D identity: each texel holds its grid colour.
extern "C" __global__ void kernel_make3DLut(Texture3DArg lut, float2 range)
{
    make_cube(lut, range);
}
VANTELOR_ROW_KERNEL(kernel_make3DLut);

/// The 2D identity of level L: each texel holds the grid colour of its tile position.
extern "C" __global__ void kernel_make2DLut(Texture2DArg lut, float2 range, unsigned int level)
{
    const int l = int(level), n = l * l;
    VANTELOR_ROW(y, lut.height)
    {
        if (n == 0)
            continue;
        const float green = grid_value(y % n, n) * range.x + range.y;
        const TexelRow out = texel_row(lut, y);
        VANTELOR_COLUMNS(x, lut.width)
        {
            const int blue = (y / n) * l + x / n;
            const float red = grid_value(x % n, n) * range.x + range.y;
            write_texel(out, x, opaque(red, green, grid_value(blue, n) * range.x + range.y));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_make2DLut);

// ---- Conversions: destination twice (read at its own texel, then written), then the source -------------

#define VANTELOR_CUBE_CONVERSION(name, SourceArg, expression)                                                          \
    extern "C" __global__ void name(Texture3DArg identity, Texture3DArg destination, SourceArg source)                 \
    {                                                                                                                  \
        const int z = slice_of_thread();                                                                               \
        VANTELOR_ROW(y, destination.height)                                                                            \
        {                                                                                                              \
            if (z >= int(destination.depth))                                                                           \
                continue;                                                                                              \
            VANTELOR_COLUMNS(x, destination.width)                                                                     \
            {                                                                                                          \
                const float4 c = read_texel(identity, x, y, z);                                                        \
                write_texel(destination, x, y, z, expression);                                                         \
            }                                                                                                          \
        }                                                                                                              \
    }                                                                                                                  \
    VANTELOR_ROW_KERNEL(name)

#define VANTELOR_SQUARE_CONVERSION(name, SourceArg, expression)                                                        \
    extern "C" __global__ void name(Texture2DArg identity, Texture2DArg destination, SourceArg source)                 \
    {                                                                                                                  \
        VANTELOR_ROW(y, destination.height)                                                                            \
        {                                                                                                              \
            const TexelRow in = texel_row(identity, y);                                                                \
            const TexelRow out = texel_row(destination, y);                                                            \
            VANTELOR_COLUMNS(x, destination.width)                                                                     \
            {                                                                                                          \
                const float4 c = read_texel(in, x);                                                                    \
                write_texel(out, x, expression);                                                                       \
            }                                                                                                          \
        }                                                                                                              \
    }                                                                                                                  \
    VANTELOR_ROW_KERNEL(name)

/// A cube table at another size (also a 1D table kept in a cube, which is a separable cube).
VANTELOR_CUBE_CONVERSION(kernel_resample3DLut_to_3DLut, Texture3DArg, lookup_3d(source, c));
/// The curves of a 1D table as a cube.
VANTELOR_CUBE_CONVERSION(kernel_convert1DLut_to_3DLut, Texture3DArg, lookup_1d(source, c));
/// A square table as a cube.
VANTELOR_CUBE_CONVERSION(kernel_convert2DLut_to_3DLut, Texture2DArg, lookup_2d(source, c));
/// The grey-axis curves of a cube table.
VANTELOR_CUBE_CONVERSION(kernel_convert3DLut_to_1DLut, Texture3DArg,
                         grey_curves(c, [&](float4 g) { return lookup_3d(source, g); }));
/// The grey-axis curves of a square table.
VANTELOR_CUBE_CONVERSION(kernel_convert2DLut_to_1DLut, Texture2DArg,
                         grey_curves(c, [&](float4 g) { return lookup_2d(source, g); }));
/// A square table at another size.
VANTELOR_SQUARE_CONVERSION(kernel_resample2DLut_to_2DLut, Texture2DArg, lookup_2d(source, c));
/// The curves of a 1D table as a square table.
VANTELOR_SQUARE_CONVERSION(kernel_convert1DLut_to_2DLut, Texture3DArg, lookup_1d(source, c));
/// A cube table as a square table.
VANTELOR_SQUARE_CONVERSION(kernel_convert3DLut_to_2DLut, Texture3DArg, lookup_3d(source, c));
