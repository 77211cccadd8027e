#pragma once
// The CPU's run forms of film_print.cu, which includes this header on the CPU only: the table's rows read and
// written as spans, and the print pass: the shaper and grid positions of eight pixels at once on lanes, then
// the trilinear lookup in the float table, the inverse shaper and the mix by amount of two pixels at once, one
// pixel a 128-bit half of a 256-bit register; each lane with the operations of the one-pixel form in the same
// order. The table is read straight from its memory, the texel address from the grid indices, where the
// one-pixel form goes through a checked surface read per texel.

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
/// offset fitting an int. `size` holds the points of each axis as floats.
struct FloatCube {
    const unsigned char* data;
    long row, slice;
    float size[3];
};

/// The table's memory when it is a float cube of at least two points per axis whose rows hold its width;
/// false otherwise.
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
    if (row < 0 || slice < 0 || 16 * long(t.width) + row * long(t.height) + slice * long(t.depth) >= (1L << 31))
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
/// [0, 1] times n - 1, as lookup_3d places it; the first grid index of the pair around it (at most n - 2) and
/// the weight of the second. The maxima and minima take the second operand for a NaN first one, as fmaxf(x,
/// 0) and fminf(x, 1) give 0 and 1 for NaN x.
__forceinline__ inline __m256i grid_axis(__m256 c, float n, __m256& weight)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 v = _mm256_max_ps(c, zero);
    const __m256 shaped = _mm256_div_ps(v, _mm256_add_ps(one, v));
    const __m256 p = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(shaped, zero), one), _mm256_set1_ps(n - 1.0f));
    const __m256 first = _mm256_min_ps(_mm256_floor_ps(p), _mm256_set1_ps(n - 2.0f));
    weight = _mm256_sub_ps(p, first);
    return _mm256_cvttps_epi32(first);
}

/// The table byte offsets of the first texels of the cells of eight pixels, each 16 i + row j + slice k.
__forceinline__ inline void cell_offsets(const FloatCube& cube, __m256i i, __m256i j, __m256i k, int* offsets)
{
    const __m128i row = _mm_set1_epi32(int(cube.row)), slice = _mm_set1_epi32(int(cube.slice));
    const auto half = [&](__m128i a, __m128i b, __m128i c) {
        return _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(a, 4), _mm_mullo_epi32(b, row)), _mm_mullo_epi32(c, slice));
    };
    _mm_store_si128(reinterpret_cast<__m128i*>(offsets),
                    half(_mm256_castsi256_si128(i), _mm256_castsi256_si128(j), _mm256_castsi256_si128(k)));
    _mm_store_si128(
        reinterpret_cast<__m128i*>(offsets + 4),
        half(_mm256_extractf128_si256(i, 1), _mm256_extractf128_si256(j, 1), _mm256_extractf128_si256(k, 1)));
}

/// The print pass of two pixels c (see kernel_film_print) from their cells' offsets and weights (the weights
/// along i, j, k of each pixel in its 128-bit half): the blend of the eight texels around them, print_unshape,
/// the mix by amount; alpha c's.
__forceinline__ inline __m256 film_print_pair(const FloatCube& cube, __m256 amount, __m256 c, const int* offsets,
                                              __m256 f)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const unsigned char* lo = cube.data + offsets[0];
    const unsigned char* hi = cube.data + offsets[1];
    const auto texels = [lo, hi](long offset) {
        return _mm256_loadu2_m128(reinterpret_cast<const float*>(hi + offset),
                                  reinterpret_cast<const float*>(lo + offset));
    };
    const long r = cube.row, s = cube.slice;
    const __m256 fi = _mm256_permute_ps(f, 0x00), fj = _mm256_permute_ps(f, 0x55), fk = _mm256_permute_ps(f, 0xaa);
    const __m256 a = mix_lanes(mix_lanes(texels(0), texels(16), fi), mix_lanes(texels(r), texels(r + 16), fi), fj);
    const __m256 b =
        mix_lanes(mix_lanes(texels(s), texels(s + 16), fi), mix_lanes(texels(s + r), texels(s + r + 16), fi), fj);
    const __m256 t = _mm256_min_ps(_mm256_max_ps(mix_lanes(a, b, fk), zero), _mm256_set1_ps(0.99999f));
    const __m256 printed = _mm256_div_ps(t, _mm256_sub_ps(one, t));
    return _mm256_blend_ps(_mm256_add_ps(c, _mm256_mul_ps(amount, _mm256_sub_ps(printed, c))), c, 0x88);
}

/// The print pass of the n pixels of a run in place, the run padded to whole groups of lanes (pad_run); false
/// (nothing done) for a table that is not a float cube. The cells and weights of the whole run are found
/// first, eight pixels at once, so that the texel reads of each pair start from stored offsets rather than at
/// the end of the shaper's chain.
inline bool film_print_run(const Texture3DArg& lut, float amount, float4* run, int n)
{
    FloatCube cube;
    if (!float_cube(lut, cube))
        return false;
    pad_run(run, n, LANES);
    alignas(32) int offsets[VANTELOR_RUN];
    float4 weights[VANTELOR_RUN];
    for (int i = 0; i < n; i += LANES) {
        Lanes r, g, b, a;
        lanes_channels(run + i, r, g, b, a);
        __m256 wr, wg, wb;
        const __m256i ci = grid_axis(__m256(r), cube.size[0], wr), cj = grid_axis(__m256(g), cube.size[1], wg),
                      ck = grid_axis(__m256(b), cube.size[2], wb);
        cell_offsets(cube, ci, cj, ck, offsets + i);
        lanes_pixels(Lanes(wr), Lanes(wg), Lanes(wb), lanes_splat(0.0f), weights + i);
    }
    const __m256 a = _mm256_set1_ps(amount);
    int i = 0;
    for (; i + 2 <= n; i += 2)
        _mm256_storeu_ps(&run[i].x, film_print_pair(cube, a, _mm256_loadu_ps(&run[i].x), offsets + i,
                                                    _mm256_loadu_ps(&weights[i].x)));
    if (i < n) {
        const __m256 last =
            film_print_pair(cube, a, _mm256_loadu_ps(&run[i].x), offsets + i, _mm256_loadu_ps(&weights[i].x));
        _mm_storeu_ps(&run[i].x, _mm256_castps256_ps128(last));
    }
    return true;
}

}  // namespace cpu
