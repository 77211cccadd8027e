#pragma once
// Textures as kernels receive them: the bytes of the host's texture storage object (a dispatch-table
// pointer, then the texture and surface objects, the sizes and the storage flags), and the helpers that
// read and write texels of every storage kind through the surface object.
//
// Storage kinds, told apart by the half flag and the pixel size of the argument:
//   half            four halves stored as 16-bit words (the pixel size still says 16, that of float4)
//   16 bytes        four 32-bit floats (rgba32float, rgba16float stored as float; rgba32uint holds float bits)
//   8 bytes         four 16-bit unsigned, normalised: v reads as v / 65535, a float f stored as f * 65535
//   4 bytes         four 8-bit unsigned, normalised: v reads as v / 255 (so 255 reads as 1), f stored as f * 255
// Texels are read and written by hand, and interpolated by hand, so that every kind reads the same way.

#include <vantelor_device.h>

#include <stddef.h>

/// Two-dimensional storage object: 64 bytes before its label.
struct Texture2DArg {
    unsigned long long host_table;
    cudaTextureObject_t texture;
    cudaSurfaceObject_t surface;
    unsigned long long width;
    unsigned long long height;
    bool normalized;
    bool is_half;
    unsigned long long pixel_size;
    unsigned long long mem;
};

/// Three-dimensional storage object: 72 bytes before its label.
struct Texture3DArg {
    unsigned long long host_table;
    cudaTextureObject_t texture;
    cudaSurfaceObject_t surface;
    unsigned long long width;
    unsigned long long height;
    unsigned long long depth;
    bool normalized;
    bool is_half;
    unsigned long long pixel_size;
    unsigned long long mem;
};

static_assert(sizeof(Texture2DArg) == 64 && sizeof(Texture3DArg) == 72,
              "texture arguments mirror the host storage objects");

// The field offsets of the host storage classes (vantelor/gpu/kernels/cuda/texture2d.h, texture3d.h), checked
// by both compilers, so nvcc and g++ read one argument image the same way.
static_assert(offsetof(Texture2DArg, texture) == 8 && offsetof(Texture2DArg, surface) == 16 &&
                  offsetof(Texture2DArg, width) == 24 && offsetof(Texture2DArg, height) == 32 &&
                  offsetof(Texture2DArg, normalized) == 40 && offsetof(Texture2DArg, is_half) == 41 &&
                  offsetof(Texture2DArg, pixel_size) == 48 && offsetof(Texture2DArg, mem) == 56,
              "two-dimensional texture argument layout");
static_assert(offsetof(Texture3DArg, texture) == 8 && offsetof(Texture3DArg, surface) == 16 &&
                  offsetof(Texture3DArg, width) == 24 && offsetof(Texture3DArg, height) == 32 &&
                  offsetof(Texture3DArg, depth) == 40 && offsetof(Texture3DArg, normalized) == 48 &&
                  offsetof(Texture3DArg, is_half) == 49 && offsetof(Texture3DArg, pixel_size) == 56 &&
                  offsetof(Texture3DArg, mem) == 64,
              "three-dimensional texture argument layout");

__device__ __forceinline__ float4 half4_to_float4(ushort4 h)
{
#ifndef __CUDACC__
    return ::cudacpu::device::half4_to_float4(h);  // four lanes at once, same bits
#else
    return make_float4(__half2float(__ushort_as_half(h.x)), __half2float(__ushort_as_half(h.y)),
                       __half2float(__ushort_as_half(h.z)), __half2float(__ushort_as_half(h.w)));
#endif
}

/// A value that half precision can hold: NaN becomes 0 and magnitudes beyond the largest finite half
/// (65504) are clamped to it, so a bright highlight stays bright instead of turning infinite (and NaN in
/// the next blur or blend).
__device__ __forceinline__ float to_half_range(float v)
{
    return v != v ? 0.0f : fminf(fmaxf(v, -65504.0f), 65504.0f);
}

__device__ __forceinline__ ushort4 float4_to_half4(float4 v)
{
#ifndef __CUDACC__
    return ::cudacpu::device::float4_to_half4(v);  // four lanes at once, same bits and range rule
#else
    v = make_float4(to_half_range(v.x), to_half_range(v.y), to_half_range(v.z), to_half_range(v.w));
    return make_ushort4(__half_as_ushort(__float2half_rn(v.x)), __half_as_ushort(__float2half_rn(v.y)),
                        __half_as_ushort(__float2half_rn(v.z)), __half_as_ushort(__float2half_rn(v.w)));
#endif
}

/// Rounds `v * scale` to the nearest integer in [0, top]; NaN becomes 0.
__device__ __forceinline__ unsigned int to_unsigned(float v, float scale, float top)
{
    return static_cast<unsigned int>(fminf(fmaxf(floorf(v * scale + 0.5f), 0.0f), top));
}

__device__ __forceinline__ float4 unorm16_to_float4(ushort4 u)
{
    const float s = 65535.0f;
    return make_float4(u.x / s, u.y / s, u.z / s, u.w / s);
}

__device__ __forceinline__ float4 unorm8_to_float4(uchar4 u)
{
    const float s = 255.0f;
    return make_float4(u.x / s, u.y / s, u.z / s, u.w / s);
}

/// NaN is never stored in float storage: it would spread through every later filter.
__device__ __forceinline__ float4 without_nan(float4 v)
{
#ifndef __CUDACC__
    return ::cudacpu::device::without_nan(v);  // four lanes at once
#else
    return make_float4(v.x != v.x ? 0.0f : v.x, v.y != v.y ? 0.0f : v.y, v.z != v.z ? 0.0f : v.z,
                       v.w != v.w ? 0.0f : v.w);
#endif
}

__device__ __forceinline__ ushort4 float4_to_unorm16(float4 v)
{
    const float s = 65535.0f, top = 65535.0f;
    return make_ushort4(to_unsigned(v.x, s, top), to_unsigned(v.y, s, top), to_unsigned(v.z, s, top),
                        to_unsigned(v.w, s, top));
}

__device__ __forceinline__ uchar4 float4_to_unorm8(float4 v)
{
    const float s = 255.0f, top = 255.0f;
    return make_uchar4(to_unsigned(v.x, s, top), to_unsigned(v.y, s, top), to_unsigned(v.z, s, top),
                       to_unsigned(v.w, s, top));
}

/// Surface access of a two- (D 2) or three-dimensional (D 3) surface at byte offset `xb`.
template <typename T, int D>
__device__ __forceinline__ T surface_read(cudaSurfaceObject_t surface, int xb, int y, int z)
{
    if constexpr (D == 3)
        return surf3Dread<T>(surface, xb, y, z);
    else
        return surf2Dread<T>(surface, xb, y);
}

template <typename T, int D>
__device__ __forceinline__ void surface_write(T value, cudaSurfaceObject_t surface, int xb, int y, int z)
{
    if constexpr (D == 3)
        surf3Dwrite(value, surface, xb, y, z);
    else
        surf2Dwrite(value, surface, xb, y);
}

/// Reads the texel at (x, y, z) of a surface of the given kind as floats. Indices must be inside.
template <int D>
__device__ __forceinline__ float4 read_texel(cudaSurfaceObject_t surface, unsigned long long pixel_size, bool is_half,
                                             int x, int y, int z)
{
    if (is_half)
        return half4_to_float4(surface_read<ushort4, D>(surface, x * 8, y, z));
    if (pixel_size == 16)
        return surface_read<float4, D>(surface, x * 16, y, z);
    if (pixel_size == 8)
        return unorm16_to_float4(surface_read<ushort4, D>(surface, x * 8, y, z));
    return unorm8_to_float4(surface_read<uchar4, D>(surface, x * 4, y, z));
}

/// Writes floats at (x, y, z) of a surface of the given kind, converting to its elements.
template <int D>
__device__ __forceinline__ void write_texel(float4 v, cudaSurfaceObject_t surface, unsigned long long pixel_size,
                                            bool is_half, int x, int y, int z)
{
    if (is_half) {
        surface_write<ushort4, D>(float4_to_half4(v), surface, x * 8, y, z);
    } else if (pixel_size == 16) {
        surface_write<float4, D>(without_nan(v), surface, x * 16, y, z);
    } else if (pixel_size == 8) {
        surface_write<ushort4, D>(float4_to_unorm16(v), surface, x * 8, y, z);
    } else {
        surface_write<uchar4, D>(float4_to_unorm8(v), surface, x * 4, y, z);
    }
}

__device__ __forceinline__ float4 read_texel(const Texture3DArg& t, int x, int y, int z)
{
    return read_texel<3>(t.surface, t.pixel_size, t.is_half, x, y, z);
}

__device__ __forceinline__ void write_texel(const Texture3DArg& t, int x, int y, int z, float4 v)
{
    write_texel<3>(v, t.surface, t.pixel_size, t.is_half, x, y, z);
}

/// One row of a two-dimensional texture argument, resolved once for a run of pixels: on the CPU its address
/// and bounds, on a GPU the surface and row index. Texels are read and written through it as through the
/// argument itself, converting between storage kinds the same way.
struct TexelRow {
#ifdef __CUDACC__
    cudaSurfaceObject_t surface;
    int y;
#else
    ::cudacpu::device::SurfaceRow row;
#endif
    unsigned long long pixel_size;
    bool is_half;

    template <typename T>
    __device__ __forceinline__ T load(int xb) const
    {
#ifdef __CUDACC__
        return surf2Dread<T>(surface, xb, y);
#else
        T value{};
        if (const unsigned char* p = ::cudacpu::device::row_address(row, xb, long(sizeof(T))))
            memcpy(&value, p, sizeof(T));
        return value;
#endif
    }

    template <typename T>
    __device__ __forceinline__ void store(T value, int xb) const
    {
#ifdef __CUDACC__
        surf2Dwrite(value, surface, xb, y);
#else
        if (unsigned char* p = ::cudacpu::device::row_address(row, xb, long(sizeof(T))))
            memcpy(p, &value, sizeof(T));
#endif
    }
};

/// Row y of a texture argument; y must be inside.
__device__ __forceinline__ TexelRow texel_row(const Texture2DArg& t, int y)
{
#ifdef __CUDACC__
    return TexelRow{t.surface, y, t.pixel_size, t.is_half};
#else
    return TexelRow{::cudacpu::device::surface_row(t.surface, y, 0), t.pixel_size, t.is_half};
#endif
}

/// The texel at column x of a row as floats (see read_texel).
__device__ __forceinline__ float4 read_texel(const TexelRow& r, int x)
{
    if (r.is_half)
        return half4_to_float4(r.load<ushort4>(x * 8));
    if (r.pixel_size == 16)
        return r.load<float4>(x * 16);
    if (r.pixel_size == 8)
        return unorm16_to_float4(r.load<ushort4>(x * 8));
    return unorm8_to_float4(r.load<uchar4>(x * 4));
}

/// Writes floats at column x of a row, converting to its elements (see write_texel).
__device__ __forceinline__ void write_texel(const TexelRow& r, int x, float4 v)
{
    if (r.is_half)
        r.store(float4_to_half4(v), x * 8);
    else if (r.pixel_size == 16)
        r.store(without_nan(v), x * 16);
    else if (r.pixel_size == 8)
        r.store(float4_to_unorm16(v), x * 8);
    else
        r.store(float4_to_unorm8(v), x * 4);
}

/// Stored halves as reading them into float and writing that back leaves them: NaN becomes +0 and
/// infinities the largest finite half of their sign; every other half is exact in float and stays as it is.
__device__ __forceinline__ ushort4 restored_halves(ushort4 h)
{
#ifndef __CUDACC__
    return ::cudacpu::device::restored_halves(h);  // four lanes at once
#else
    const auto restored = [](unsigned short e) -> unsigned short {
        if ((e & 0x7c00u) != 0x7c00u)
            return e;
        return (e & 0x3ffu) != 0 ? 0 : static_cast<unsigned short>((e & 0x8000u) | 0x7bffu);
    };
    return make_ushort4(restored(h.x), restored(h.y), restored(h.z), restored(h.w));
#endif
}

/// Writes the texel at column x of `in` at column x of `out`, as write_texel(out, x, read_texel(in, x)) does;
/// from half storage to half storage without converting through float.
__device__ __forceinline__ void copy_texel(const TexelRow& in, const TexelRow& out, int x)
{
    if (in.is_half && out.is_half) {
        out.store(restored_halves(in.load<ushort4>(x * 8)), x * 8);
    } else {
        write_texel(out, x, read_texel(in, x));
    }
}

/// Channel `channel` of a texel: x, y, z, and w for any other index.
__device__ __forceinline__ float component(float4 v, int channel)
{
    return channel == 0 ? v.x : channel == 1 ? v.y : channel == 2 ? v.z : v.w;
}

/// The texel with channel `channel` (as component names it) replaced by `value`.
__device__ __forceinline__ float4 with_component(float4 v, int channel, float value)
{
    if (channel == 0)
        v.x = value;
    else if (channel == 1)
        v.y = value;
    else if (channel == 2)
        v.z = value;
    else
        v.w = value;
    return v;
}

#ifndef __CUDACC__
#include <cpu/texture.h>  // the CPU's run forms of the functions below
#endif

/// The texels [first, first + count) of a row as floats, as read_texel reads each: the storage kind is
/// resolved once for the span, not per texel.
__device__ __forceinline__ void read_texel_span(const TexelRow& r, int first, int count, float4* out)
{
#ifndef __CUDACC__
    if (cpu::read_texel_span(r, first, count, out))
        return;
#endif
    if (r.is_half) {
        for (int i = 0; i < count; ++i)
            out[i] = half4_to_float4(r.load<ushort4>((first + i) * 8));
    } else if (r.pixel_size == 16) {
        for (int i = 0; i < count; ++i)
            out[i] = r.load<float4>((first + i) * 16);
    } else if (r.pixel_size == 8) {
        for (int i = 0; i < count; ++i)
            out[i] = unorm16_to_float4(r.load<ushort4>((first + i) * 8));
    } else {
        for (int i = 0; i < count; ++i)
            out[i] = unorm8_to_float4(r.load<uchar4>((first + i) * 4));
    }
}

/// Writes values[0 .. count) at columns [first, first + count) of a row, as write_texel writes each: the
/// storage kind is resolved once for the span.
__device__ __forceinline__ void write_texel_span(const TexelRow& r, int first, int count, const float4* values)
{
#ifndef __CUDACC__
    if (cpu::write_texel_span(r, first, count, values))
        return;
#endif
    if (r.is_half) {
        for (int i = 0; i < count; ++i)
            r.store(float4_to_half4(values[i]), (first + i) * 8);
    } else if (r.pixel_size == 16) {
        for (int i = 0; i < count; ++i)
            r.store(without_nan(values[i]), (first + i) * 16);
    } else if (r.pixel_size == 8) {
        for (int i = 0; i < count; ++i)
            r.store(float4_to_unorm16(values[i]), (first + i) * 8);
    } else {
        for (int i = 0; i < count; ++i)
            r.store(float4_to_unorm8(values[i]), (first + i) * 4);
    }
}

/// Copies the texels at columns x0 + i, i < n <= VANTELOR_RUN, of `in` to the same columns of `out`, as
/// copy_texel copies each: half to half texel by texel, other kinds as a span read and written.
__device__ __forceinline__ void copy_texel_run(const TexelRow& in, const TexelRow& out, int x0, int n)
{
#ifndef __CUDACC__
    if (cpu::copy_texel_run(in, out, x0, n))
        return;
#endif
    if (!in.is_half || !out.is_half) {
        float4 values[VANTELOR_RUN];
        read_texel_span(in, x0, n, values);
        write_texel_span(out, x0, n, values);
        return;
    }
    for (int i = 0; i < n; ++i)
        copy_texel(in, out, x0 + i);
}

/// values[i] = channel `channel` of the texel at column x0 + i, i < n <= VANTELOR_RUN, as
/// component(read_texel(r, x0 + i), channel) reads it.
__device__ __forceinline__ void read_component_run(const TexelRow& r, int x0, int n, int channel, float* values)
{
#ifndef __CUDACC__
    if (cpu::read_component_run(r, x0, n, channel, values))
        return;
#endif
    for (int i = 0; i < n; ++i)
        values[i] = component(read_texel(r, x0 + i), channel);
}

/// Writes the texels at columns x0 + i, i < n <= VANTELOR_RUN, of `out`: the texel of `in` at that column
/// with channel `channel` replaced by values[i], as write_texel(out, x, with_component(read_texel(in, x),
/// channel, values[i])) writes it, so the other channels are stored as reading and writing them leaves
/// them.
__device__ __forceinline__ void write_component_run(const TexelRow& in, const TexelRow& out, int x0, int n, int channel,
                                                    const float* values)
{
#ifndef __CUDACC__
    if (cpu::write_component_run(in, out, x0, n, channel, values))
        return;
#endif
    for (int i = 0; i < n; ++i)
        write_texel(out, x0 + i, with_component(read_texel(in, x0 + i), channel, values[i]));
}

/// The texel at (x, y) of a texture argument (see read_texel of a row).
__device__ __forceinline__ float4 read_texel(const Texture2DArg& t, int x, int y)
{
    return read_texel(texel_row(t, y), x);
}

__device__ __forceinline__ void write_texel(const Texture2DArg& t, int x, int y, float4 v)
{
    write_texel(texel_row(t, y), x, v);
}

/// Mirrored index outside [0, n): one reflection without a division for indices within n of the image,
/// the period 2n for farther ones.
__device__ __noinline__ int mirror_outside(int i, int n)
{
    if (i >= -n && i < 2 * n)
        return i < 0 ? -1 - i : 2 * n - 1 - i;
    const int period = 2 * n;
    int m = i % period;
    if (m < 0)
        m += period;
    return m < n ? m : period - 1 - m;
}

/// Mirrored index, as the storage's address mode: ..., 1, 0 | 0, 1, ..., n-1 | n-1, n-2, ...
__device__ __forceinline__ int mirror_index(int i, int n)
{
    return unsigned(i) < unsigned(n) ? i : mirror_outside(i, n);
}

__device__ __forceinline__ float4 mix4(float4 a, float4 b, float w)
{
    return make_float4(a.x + (b.x - a.x) * w, a.y + (b.y - a.y) * w, a.z + (b.z - a.z) * w, a.w + (b.w - a.w) * w);
}

/// One axis of a bilinear sample at coordinate c over n texels: the mirrored indices of the two texel
/// centres around c and the weight of the second, the fraction of c between them.
struct LinearAxis {
    int a, b;
    float w;
};

__device__ __forceinline__ LinearAxis linear_axis(float c, int n)
{
    const float base = c - 0.5f;
    const float f = floorf(base);
    const int i = static_cast<int>(f);
    return LinearAxis{mirror_index(i, n), mirror_index(i + 1, n), base - f};
}

/// The two source rows of a bilinear sample at row coordinate v, resolved once for samples along them.
struct LinearRows {
    TexelRow a, b;
    float w;
};

__device__ __forceinline__ LinearRows linear_rows(const Texture2DArg& t, float v)
{
    const LinearAxis y = linear_axis(v, static_cast<int>(t.height));
    return LinearRows{texel_row(t, y.a), texel_row(t, y.b), y.w};
}

/// Bilinear sample of the rows of a row coordinate at the columns of a column coordinate.
__device__ __forceinline__ float4 sample_linear(const LinearRows& rows, const LinearAxis& x)
{
    const float4 top = mix4(read_texel(rows.a, x.a), read_texel(rows.a, x.b), x.w);
    const float4 bottom = mix4(read_texel(rows.b, x.a), read_texel(rows.b, x.b), x.w);
    return mix4(top, bottom, rows.w);
}

/// Bilinear sample at column coordinate u of the rows of a row coordinate (see sample_linear).
__device__ __forceinline__ float4 sample_linear(const Texture2DArg& t, const LinearRows& rows, float u)
{
    return sample_linear(rows, linear_axis(u, static_cast<int>(t.width)));
}

/// Bilinear samples along the rows of a row coordinate at column coordinates that do not decrease, as a
/// kernel's columns loop takes them: the texels of the last two columns read are held, so that an
/// enlargement reads and converts each source texel once per row instead of once per destination pixel.
struct LinearRowSampler {
    LinearRows rows;
    int a, b;  // the columns held, -1 before the first sample
    float4 top_a, bottom_a, top_b, bottom_b;
};

__device__ __forceinline__ LinearRowSampler linear_row_sampler(const Texture2DArg& t, float v)
{
    const float4 zero = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    return LinearRowSampler{linear_rows(t, v), -1, -1, zero, zero, zero, zero};
}

/// The bilinear sample at column coordinate u (see sample_linear), from the held texels where it can.
__device__ __forceinline__ float4 sample_linear(const Texture2DArg& t, LinearRowSampler& s, float u)
{
    const LinearAxis x = linear_axis(u, static_cast<int>(t.width));
    if (x.a != s.a || x.b != s.b) {
        if (x.a == s.b) {
            s.top_a = s.top_b;
            s.bottom_a = s.bottom_b;
        } else {
            s.top_a = read_texel(s.rows.a, x.a);
            s.bottom_a = read_texel(s.rows.b, x.a);
        }
        s.top_b = read_texel(s.rows.a, x.b);
        s.bottom_b = read_texel(s.rows.b, x.b);
        s.a = x.a;
        s.b = x.b;
    }
    const float4 top = mix4(s.top_a, s.top_b, x.w);
    const float4 bottom = mix4(s.bottom_a, s.bottom_b, x.w);
    return mix4(top, bottom, s.rows.w);
}

/// Bilinear sample at (u, v) in texel units (texel centres at i + 0.5), mirrored at the edges. The
/// weights are the fractions of the position between the four nearest texel centres.
__device__ __forceinline__ float4 sample_linear(const Texture2DArg& t, float u, float v)
{
    return sample_linear(t, linear_rows(t, v), u);
}

/// The pixel of this thread in a 2D launch; false for the threads past the image's edge.
__device__ __forceinline__ bool pixel_of_thread(const Texture2DArg& t, int& x, int& y)
{
    x = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    y = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
    return x < static_cast<int>(t.width) && y < static_cast<int>(t.height);
}
