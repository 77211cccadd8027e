#pragma once
// The CPU's run form of the print pass of film_print.cu, which includes this header on the CPU only: the
// shapers, the trilinear lookup in the float table and the mix by amount of two pixels at once, one pixel a
// 128-bit half of a 256-bit register, each lane with the operations of the one-pixel form in the same order.
// The table is read straight from its memory, the texel address from the grid indices, where the one-pixel
// form goes through a checked surface read per texel.

namespace cpu {

/// A float cube table resolved once: texel (i, j, k) starts at data + 16 i + row j + slice k. `scale` holds
/// n - 1 of each axis and `top` n - 2, the highest first index of a pair of grid points (alpha lanes 0).
struct FloatCube {
    const unsigned char* data;
    long row, slice;
    __m256 scale, top;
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
    const float w = float(int(t.width)), h = float(int(t.height)), d = float(int(t.depth));
    cube = FloatCube{origin.data, long(next_row.data - origin.data), long(next_slice.data - origin.data),
                     _mm256_setr_ps(w - 1, h - 1, d - 1, 0, w - 1, h - 1, d - 1, 0),
                     _mm256_setr_ps(w - 2, h - 2, d - 2, 0, w - 2, h - 2, d - 2, 0)};
    return true;
}

/// a + (b - a) w, as mix4 computes each channel.
__forceinline__ inline __m256 mix_lanes(__m256 a, __m256 b, __m256 w)
{
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), w));
}

/// The print pass of two pixels c (see kernel_film_print): print_shape of each channel, lookup_3d's grid
/// positions and blend of the eight texels around them, print_unshape, the mix by amount; alpha c's. The
/// maxima and minima take the second operand for a NaN first one, as fmaxf(x, 0) and fminf(x, 1) give 0
/// and 1 for NaN x.
__forceinline__ inline __m256 film_print_pair(const FloatCube& cube, __m256 amount, __m256 c)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 v = _mm256_max_ps(c, zero);
    const __m256 shaped = _mm256_div_ps(v, _mm256_add_ps(one, v));
    const __m256 p = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(shaped, zero), one), cube.scale);
    const __m256 first = _mm256_min_ps(_mm256_floor_ps(p), cube.top);
    const __m256 f = _mm256_sub_ps(p, first);
    alignas(32) int index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_cvttps_epi32(first));
    const unsigned char* lo = cube.data + 16 * long(index[0]) + cube.row * index[1] + cube.slice * index[2];
    const unsigned char* hi = cube.data + 16 * long(index[4]) + cube.row * index[5] + cube.slice * index[6];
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

/// The print pass of the n pixels of a run in place; false (nothing done) for a table that is not a float
/// cube.
inline bool film_print_run(const Texture3DArg& lut, float amount, float4* run, int n)
{
    FloatCube cube;
    if (!float_cube(lut, cube))
        return false;
    const __m256 a = _mm256_set1_ps(amount);
    int i = 0;
    for (; i + 2 <= n; i += 2)
        _mm256_storeu_ps(&run[i].x, film_print_pair(cube, a, _mm256_loadu_ps(&run[i].x)));
    if (i < n) {
        const __m256 last = film_print_pair(cube, a, _mm256_set_m128(_mm_setzero_ps(), _mm_loadu_ps(&run[i].x)));
        _mm_storeu_ps(&run[i].x, _mm256_castps256_ps128(last));
    }
    return true;
}

}  // namespace cpu
