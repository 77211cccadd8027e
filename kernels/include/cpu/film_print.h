#pragma once
// The CPU's run forms of film_print.cu, which includes this header on the CPU only: the table's rows read and
// written as spans, and the print pass: the shaper and grid positions of eight pixels at once on lanes, then
// the trilinear lookup in the float table of two pixels at once, one pixel a 128-bit half of a 256-bit
// register, then the inverse shaper and the mix by amount the same way; each lane with the operations of the
// one-pixel form in the same order. The table is read straight from its memory, the texel address from the
// grid indices, where the one-pixel form goes through a checked surface read per texel.

namespace cpu {

/// Row (y, z) of a cube table, y and z inside, as a texel row of the span functions of vantelor_texture.h.
inline TexelRow cube_row(const Texture3DArg& t, int y, int z)
{
    return TexelRow{::cudacpu::device::surface_row(t.surface, y, z), t.pixel_size, t.is_half};
}

/// read_texel of texels [x0, x0 + n) of row (y, z) of a cube table as one span, followed by copies of the last
/// up to n + LANES - 1 values; false (nothing read) when the span is not inside the row.
inline bool read_cube_run(const Texture3DArg& t, int x0, int y, int z, int n, float4* values)
{
    if (!cpu::read_texel_span(cube_row(t, y, z), x0, n, values))
        return false;
    for (int i = n; i < n + LANES - 1; ++i)
        values[i] = values[n - 1];
    return true;
}

/// write_texel of texels [x0, x0 + n) of row (y, z) of a cube table as one span; false (nothing written) when
/// the span is not inside the row or the storage has no span form.
inline bool write_cube_run(const Texture3DArg& t, int x0, int y, int z, int n, const float4* values)
{
    return cpu::write_texel_span(cube_row(t, y, z), x0, n, values);
}

/// A float cube table resolved once: texel (i, j, k) starts at data + 16 i + row j + slice k, every texel's
/// offset below 2^24, so that a float holds it exactly. `size` holds the points of each axis as floats.
struct FloatCube {
    const unsigned char* data;
    long row, slice;
    float size[3];
};

/// The table's memory when it is a float cube of at least two points per axis whose rows hold its width and
/// whose texel offsets are below 2^24; false otherwise.
inline bool float_cube(const Texture3DArg& t, FloatCube& cube)
{
    if (t.is_half || t.pixel_size != 16 || t.width < 2 || t.height < 2 || t.depth < 2)
        return false;
    const auto origin = ::cudacpu::device::surface_row(t.surface, 0, 0);
    const auto next_row = ::cudacpu::device::surface_row(t.surface, 1, 0);
    const auto next_slice = ::cudacpu::device::surface_row(t.surface, 0, 1);
    if (!origin.data || !next_row.data || !next_slice.data || origin.bytes < long(t.width) * 16)
        return false;
    const long row = next_row.data - origin.data, slice = next_slice.data - origin.data;
    if (row < 0 || slice < 0 || 16 * long(t.width) + row * long(t.height) + slice * long(t.depth) >= (1L << 24))
        return false;
    cube = FloatCube{origin.data, row, slice, {float(int(t.width)), float(int(t.height)), float(int(t.depth))}};
    return true;
}

/// a + (b - a) w, as mix4 computes each channel.
__forceinline__ inline __m256 mix_lanes(__m256 a, __m256 b, __m256 w)
{
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), w));
}

/// One channel of eight pixels' grid positions along an axis of `n` points: print_shape of c clamped to
/// [0, 1] times n - 1, as lookup_3d places it; the first grid index of the pair around it (at most n - 2), as
/// a float, and the weight of the second. The maxima take the second operand for a NaN first one, as fmaxf(x,
/// 0) gives 0 for NaN x (infinity makes the shaper NaN). The clamp at 1 is left out: v / (1 + v) of v >= 0 is
/// at most 1, the division being rounded correctly and 1 + v >= v.
__forceinline__ inline __m256 grid_axis(__m256 c, float n, __m256& weight)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 v = _mm256_max_ps(c, zero);
    const __m256 shaped = _mm256_div_ps(v, _mm256_add_ps(_mm256_set1_ps(1.0f), v));
    const __m256 p = _mm256_mul_ps(_mm256_max_ps(shaped, zero), _mm256_set1_ps(n - 1.0f));
    const __m256 first = _mm256_min_ps(_mm256_floor_ps(p), _mm256_set1_ps(n - 2.0f));
    weight = _mm256_sub_ps(p, first);
    return first;
}

/// Lanes 0-3 values[0], lanes 4-7 values[1]: one weight for each pixel of a pair.
__forceinline__ inline __m256 pair_weights(const float* values)
{
    return _mm256_blend_ps(_mm256_broadcast_ss(values), _mm256_broadcast_ss(values + 1), 0xf0);
}

/// The trilinear blend of two pixels' cells (lookup_3d's, alpha included) from the cells' offsets and the
/// pixels' weights along i, j, k, one pixel in each 128-bit half.
__forceinline__ inline __m256 blend_pair(const FloatCube& cube, const int* offsets, __m256 fi, __m256 fj, __m256 fk)
{
    const unsigned char* lo = cube.data + offsets[0];
    const unsigned char* hi = cube.data + offsets[1];
    const auto texels = [lo, hi](long offset) {
        return _mm256_loadu2_m128(reinterpret_cast<const float*>(hi + offset),
                                  reinterpret_cast<const float*>(lo + offset));
    };
    const long r = cube.row, s = cube.slice;
    const __m256 a = mix_lanes(mix_lanes(texels(0), texels(16), fi), mix_lanes(texels(r), texels(r + 16), fi), fj);
    const __m256 b =
        mix_lanes(mix_lanes(texels(s), texels(s + 16), fi), mix_lanes(texels(s + r), texels(s + r + 16), fi), fj);
    return mix_lanes(a, b, fk);
}

/// The rest of the print pass of two pixels c from their blends: print_unshape, the mix by amount; alpha c's.
__forceinline__ inline __m256 print_pair(__m256 amount, __m256 c, __m256 blend)
{
    const __m256 t = _mm256_min_ps(_mm256_max_ps(blend, _mm256_setzero_ps()), _mm256_set1_ps(0.99999f));
    const __m256 printed = _mm256_div_ps(t, _mm256_sub_ps(_mm256_set1_ps(1.0f), t));
    return _mm256_blend_ps(_mm256_add_ps(c, _mm256_mul_ps(amount, _mm256_sub_ps(printed, c))), c, 0x88);
}

/// The print pass of the n pixels of a run in place, the run padded to whole groups of lanes (pad_run); false
/// (nothing done) for a table that is not a float cube. Three loops over the run, each a short chain the CPU
/// overlaps from pixel to pixel where one long chain per pixel kept it waiting: the cells and weights, eight
/// pixels at once (the offsets exact in floats); the blends; the inverse shaper and the mix.
inline bool film_print_run(const Texture3DArg& lut, float amount, float4* run, int n)
{
    FloatCube cube;
    if (!float_cube(lut, cube))
        return false;
    pad_run(run, n, LANES);
    alignas(32) int offsets[VANTELOR_RUN];
    alignas(32) float weights[3][VANTELOR_RUN];
    const __m256 row = _mm256_set1_ps(float(cube.row)), slice = _mm256_set1_ps(float(cube.slice));
    for (int i = 0; i < n; i += LANES) {
        Lanes r, g, b, a;
        lanes_channels(run + i, r, g, b, a);
        __m256 wr, wg, wb;
        const __m256 ci = grid_axis(__m256(r), cube.size[0], wr), cj = grid_axis(__m256(g), cube.size[1], wg),
                     ck = grid_axis(__m256(b), cube.size[2], wb);
        const __m256 offset = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(ci, _mm256_set1_ps(16.0f)), _mm256_mul_ps(cj, row)), _mm256_mul_ps(ck, slice));
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + i), _mm256_cvttps_epi32(offset));
        _mm256_store_ps(weights[0] + i, wr);
        _mm256_store_ps(weights[1] + i, wg);
        _mm256_store_ps(weights[2] + i, wb);
    }
    float4 blends[VANTELOR_RUN];
    for (int i = 0; i < n; i += 2)
        _mm256_storeu_ps(&blends[i].x, blend_pair(cube, offsets + i, pair_weights(weights[0] + i),
                                                  pair_weights(weights[1] + i), pair_weights(weights[2] + i)));
    const __m256 a = _mm256_set1_ps(amount);
    int i = 0;
    for (; i + 2 <= n; i += 2)
        _mm256_storeu_ps(&run[i].x, print_pair(a, _mm256_loadu_ps(&run[i].x), _mm256_loadu_ps(&blends[i].x)));
    if (i < n)
        _mm_storeu_ps(&run[i].x,
                      _mm256_castps256_ps128(print_pair(a, _mm256_loadu_ps(&run[i].x), _mm256_loadu_ps(&blends[i].x))));
    return true;
}

}  // namespace cpu
