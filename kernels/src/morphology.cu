// Neighbourhood operators run as two one-dimensional passes, (1, 0) then (0, 1), each from one texture into
// another: together they cover the square of side 2 radius + 1 around the pixel. Their output never is
// their input.

#include <vantelor_filters.h>

/// Where the taps of output row y lie in the input: the row of the centre tap (the output's row, or the
/// matching position on an input of another size) and, when the direction stays in one row, that row
/// resolved once for every tap of the row.
struct AlongRow {
    bool same_size;
    bool one_row;
    int y;
    TexelRow row;
};

__device__ __forceinline__ AlongRow along_row(const Texture2DArg& input, const Texture2DArg& output, int y,
                                              int2 direction)
{
    AlongRow r{};
    r.same_size = input.width == output.width && input.height == output.height;
    r.y = r.same_size ? y : int(source_position(input, output, 0, y).y);
    r.one_row = direction.y == 0;
    if (r.one_row)
        r.row = texel_row(input, min(max(r.y, 0), int(input.height) - 1));
    return r;
}

/// The input column of the centre tap of output column x.
__device__ __forceinline__ int along_column(const AlongRow& r, const Texture2DArg& input, const Texture2DArg& output,
                                            int x)
{
    return r.same_size ? x : int(source_position(input, output, x, 0).x);
}

/// The input texel k steps along `direction` from the centre tap at column sx of the row, clamped to the
/// input.
__device__ __forceinline__ float4 read_along(const AlongRow& r, const Texture2DArg& input, int sx, int k,
                                             int2 direction)
{
    const int tx = min(max(sx + k * direction.x, 0), int(input.width) - 1);
    if (r.one_row)
        return read_texel(r.row, tx);
    return read_texel(texel_row(input, min(max(r.y + k * direction.y, 0), int(input.height) - 1)), tx);
}

/// A texel's four channels as the neighbourhood operators combine them: the float4 itself on a GPU, one
/// vector register on the CPU, so that a running result stays in a register.
#ifdef __CUDACC__
typedef float4 MorphLanes;
#else
typedef ::cudacpu::device::lanes4 MorphLanes;
#endif

__device__ __forceinline__ MorphLanes morph_lanes(float4 v)
{
    MorphLanes r;
    memcpy(&r, &v, sizeof r);
    return r;
}

__device__ __forceinline__ float4 morph_texel(MorphLanes v)
{
    float4 r;
    memcpy(&r, &v, sizeof r);
    return r;
}

/// fmaxf (Max) or fminf channel by channel: a where a > b (a < b for the minimum) or b is NaN, else b. The
/// CPU compares the four channels at once.
template <bool Max>
__device__ __forceinline__ MorphLanes extreme4(MorphLanes a, MorphLanes b)
{
#ifdef __CUDACC__
    if (Max)
        return make_float4(fmaxf(a.x, b.x), fmaxf(a.y, b.y), fmaxf(a.z, b.z), fmaxf(a.w, b.w));
    return make_float4(fminf(a.x, b.x), fminf(a.y, b.y), fminf(a.z, b.z), fminf(a.w, b.w));
#else
    return ((Max ? a > b : a < b) | (b != b)) ? a : b;
#endif
}

/// Whether a pass runs over runs of columns: input and output of one size and the direction one of the two
/// axes, where a call runs more than one column (the CPU). Other passes, and every pass on a GPU, whose
/// thread is one pixel with no run to share a window with, take their taps pixel by pixel: the same maths,
/// without the windows' arrays, which a GPU would keep in local memory.
__device__ __forceinline__ bool along_axis_runs(const Texture2DArg& input, const Texture2DArg& output, int2 direction)
{
    return VANTELOR_RUN > 1 && input.width == output.width && input.height == output.height &&
           ((direction.x == 1 && direction.y == 0) || (direction.x == 0 && direction.y == 1));
}

/// The input row y + k clamped to the input.
__device__ __forceinline__ TexelRow clamped_row(const Texture2DArg& input, int y, int k)
{
    return texel_row(input, min(max(y + k, 0), int(input.height) - 1));
}

/// The stored elements of texels first .. first + count - 1 of a row of `width` texels, each index clamped to
/// the row, four elements (one T) a texel: the window that a block of taps of a run of columns reads. On the
/// CPU a window inside the row is the row's own memory after one bounds check; others are read texel by
/// texel into `copy`, which holds 4 count elements.
template <typename T, typename E>
__device__ __forceinline__ const E* morph_window(const TexelRow& row, int width, int first, int count, E* copy)
{
#ifndef __CUDACC__
    if (first >= 0 && first + count <= width)
        if (const unsigned char* p =
                ::cudacpu::device::row_address(row.row, long(first) * long(sizeof(T)), long(count) * long(sizeof(T))))
            return reinterpret_cast<const E*>(p);
#endif
    for (int j = 0; j < count; ++j) {
        const T texel = row.load<T>(min(max(first + j, 0), width - 1) * int(sizeof(T)));
        memcpy(copy + 4 * j, &texel, sizeof texel);
    }
    return copy;
}

/// Stores texels first .. first + count - 1 of a row, which must lie inside it, from their stored elements
/// (four, one T, a texel): on the CPU one bounds check and one copy for the run.
template <typename T, typename E>
__device__ __forceinline__ void morph_store_run(const TexelRow& row, int first, int count, const E* texels)
{
#ifndef __CUDACC__
    if (unsigned char* p =
            ::cudacpu::device::row_address(row.row, long(first) * long(sizeof(T)), long(count) * long(sizeof(T))))
        memcpy(p, texels, size_t(count) * sizeof(T));
#else
    for (int j = 0; j < count; ++j) {
        T texel;
        memcpy(&texel, texels + 4 * j, sizeof texel);
        row.store(texel, (first + j) * int(sizeof(T)));
    }
#endif
}

/// Whether any of `count` stored halves is infinite or NaN (all exponent bits set), the ones that reading as
/// float and storing as half change.
__device__ __forceinline__ bool morph_any_special_half(const unsigned short* halves, int count)
{
    unsigned short carries = 0;  // bit 15 of (exponent + 1) is set only for a full exponent
    for (int j = 0; j < count; ++j)
        carries |= (halves[j] & 0x7c00) + 0x0400;
    return (carries & 0x8000) != 0;
}

/// The window of texels first .. first + count - 1 (count at most 2 VANTELOR_RUN) of a row as floats, each
/// texel read as read_texel reads it, the storage kind resolved once for the window.
__device__ __forceinline__ void morph_read_window(const TexelRow& row, int width, int first, int count, float4* window)
{
    if (row.is_half) {
        unsigned short copy[8 * VANTELOR_RUN];
        const unsigned short* halves = morph_window<ushort4>(row, width, first, count, copy);
        for (int j = 0; j < count; ++j) {
            ushort4 h;
            memcpy(&h, halves + 4 * j, sizeof h);
            window[j] = half4_to_float4(h);
        }
    } else if (row.pixel_size == 16) {
        float copy[8 * VANTELOR_RUN];
        const float* floats = morph_window<float4>(row, width, first, count, copy);
        memcpy(window, floats, size_t(count) * sizeof(float4));
    } else {
        for (int j = 0; j < count; ++j)
            window[j] = read_texel(row, min(max(first + j, 0), width - 1));
    }
}

/// The rank key of a stored half: keys compare as the values do, so that the larger key is the extreme
/// (Max: the larger value; else the smaller, keys negated), +0 and -0 have the same key, and NaN has the
/// smallest key, so that it wins only over NaN.
template <bool Max>
__device__ __forceinline__ short rank_key(unsigned short h)
{
    const short magnitude = short(h & 0x7fff);
    const short key = ((h & 0x8000) != 0) == Max ? short(-magnitude) : magnitude;
    return magnitude > 0x7c00 ? short(-32768) : key;
}

/// One comparison of the rank filters on stored halves: b (its key kb, its bits hb) is replaced by a where a's
/// key is larger. With rank keys this is extreme4<Max>(a, b) on the halves read as floats: a where a is the
/// extreme or b is NaN, else b, so that of equal values (+0 and -0) b is kept.
__device__ __forceinline__ void rank_keep(short ka, unsigned short ha, short& kb, unsigned short& hb)
{
    const bool a_wins = ka > kb;
    kb = a_wins ? ka : kb;
    hb = a_wins ? ha : hb;
}

/// The rank keys of `count` stored halves.
template <bool Max>
__device__ __forceinline__ void rank_keys(const unsigned short* halves, int count, short* keys)
{
    for (int j = 0; j < count; ++j)
        keys[j] = rank_key<Max>(halves[j]);
}

/// One tap pair of the rank filters on `lanes` halves: v = extreme(v, extreme(a, b)) lane by lane (see
/// rank_keep), from the running result's bits v and keys kv into hv and kv; v then points at hv.
__device__ __forceinline__ void rank_step(const short* ka, const unsigned short* ha, const short* kb,
                                          const unsigned short* hb, int lanes, short* kv, const unsigned short*& v,
                                          unsigned short* hv)
{
    for (int j = 0; j < lanes; ++j) {
        short kt = kb[j];
        unsigned short ht = hb[j];
        rank_keep(ka[j], ha[j], kt, ht);
        rank_keep(kv[j], v[j], kt, ht);
        kv[j] = kt;
        hv[j] = ht;
    }
    v = hv;
}

/// rank_filter's run of n pixels from column x0 of row y, for half input: the same comparisons in the same
/// order on rank keys of the stored halves, no texel converted until the result (see rank_keep). The result
/// is one of the window's texels, written as its half read as float would be. A horizontal pass takes its
/// centre and first VANTELOR_RUN taps on both sides from one window, each texel's keys taken once.
template <bool Max>
__device__ __forceinline__ void rank_run_halves(const Texture2DArg& input, const TexelRow& own, const TexelRow& out,
                                                int y, int x0, int n, int radius, bool vertical)
{
    const int width = int(input.width), lanes = 4 * n;
    // v: the bits of the running result, first the centre texels in place, then hv.
    unsigned short hv[4 * VANTELOR_RUN], copy_a[12 * VANTELOR_RUN], copy_b[8 * VANTELOR_RUN];
    short kv[4 * VANTELOR_RUN], ka[12 * VANTELOR_RUN], kb[8 * VANTELOR_RUN];
    const unsigned short* v;
    if (vertical) {
        v = morph_window<ushort4>(own, width, x0, n, copy_b);
        rank_keys<Max>(v, lanes, kv);
        for (int k = 1; k <= radius; ++k) {
            const unsigned short* ha = morph_window<ushort4>(clamped_row(input, y, k), width, x0, n, copy_a);
            const unsigned short* hb = morph_window<ushort4>(clamped_row(input, y, -k), width, x0, n, copy_b);
            rank_keys<Max>(ha, lanes, ka);
            rank_keys<Max>(hb, lanes, kb);
            rank_step(ka, ha, kb, hb, lanes, kv, v, hv);
        }
    } else {
        // Taps 1 .. near around the run: pixel i's centre is window[i + near], its tap k after it
        // window[i + near + k] and before it window[i + near - k].
        const int near = min(int(VANTELOR_RUN), radius);
        const unsigned short* hw = morph_window<ushort4>(own, width, x0 - near, n + 2 * near, copy_a);
        short* const kw = ka;
        rank_keys<Max>(hw, 4 * (n + 2 * near), kw);
        v = hw + 4 * near;
        for (int j = 0; j < lanes; ++j)
            kv[j] = kw[4 * near + j];
        for (int k = 1; k <= near; ++k)
            rank_step(kw + 4 * (near + k), hw + 4 * (near + k), kw + 4 * (near - k), hw + 4 * (near - k), lanes, kv, v,
                      hv);
        // Farther taps k0 .. k0 + taps - 1: pixel i's tap k0 + t is after[i + t] and before[i + taps - 1 - t].
        for (int k0 = near + 1; k0 <= radius; k0 += VANTELOR_RUN) {
            const int taps = min(int(VANTELOR_RUN), radius - k0 + 1);
            const unsigned short* ha = morph_window<ushort4>(own, width, x0 + k0, n + taps - 1, copy_a);
            const unsigned short* hb = morph_window<ushort4>(own, width, x0 - k0 - (taps - 1), n + taps - 1, copy_b);
            rank_keys<Max>(ha, 4 * (n + taps - 1), ka);
            rank_keys<Max>(hb, 4 * (n + taps - 1), kb);
            for (int t = 0; t < taps; ++t)
                rank_step(ka + 4 * t, ha + 4 * t, kb + 4 * (taps - 1 - t), hb + 4 * (taps - 1 - t), lanes, kv, v, hv);
        }
    }
    if (out.is_half && !morph_any_special_half(v, 4 * n)) {
        morph_store_run<ushort4>(out, x0, n, v);  // every half stays as it is
        return;
    }
    for (int i = 0; i < n; ++i) {
        ushort4 h;
        memcpy(&h, v + 4 * i, sizeof h);
        if (out.is_half)
            out.store(restored_halves(h), (x0 + i) * 8);
        else
            write_texel(out, x0 + i, half4_to_float4(h));
    }
}

/// rank_filter's run of n pixels from column x0 of row y, for input of the other kinds, on floats.
template <bool Max>
__device__ __forceinline__ void rank_run_floats(const Texture2DArg& input, const TexelRow& own, const TexelRow& out,
                                                int y, int x0, int n, int radius, bool vertical)
{
    const int width = int(input.width);
    float4 after[2 * VANTELOR_RUN], before[2 * VANTELOR_RUN];
    MorphLanes v[VANTELOR_RUN];
    morph_read_window(own, width, x0, n, after);
    for (int i = 0; i < n; ++i)
        v[i] = morph_lanes(after[i]);
    if (vertical) {
        for (int k = 1; k <= radius; ++k) {
            morph_read_window(clamped_row(input, y, k), width, x0, n, after);
            morph_read_window(clamped_row(input, y, -k), width, x0, n, before);
            for (int i = 0; i < n; ++i)
                v[i] = extreme4<Max>(v[i], extreme4<Max>(morph_lanes(after[i]), morph_lanes(before[i])));
        }
    } else {
        for (int k0 = 1; k0 <= radius; k0 += VANTELOR_RUN) {
            // Taps k0 .. k0 + taps - 1: pixel i's tap k0 + t is after[i + t] and before[i + taps - 1 - t].
            const int taps = min(int(VANTELOR_RUN), radius - k0 + 1);
            morph_read_window(own, width, x0 + k0, n + taps - 1, after);
            morph_read_window(own, width, x0 - k0 - (taps - 1), n + taps - 1, before);
            for (int t = 0; t < taps; ++t)
                for (int i = 0; i < n; ++i)
                    v[i] = extreme4<Max>(
                        v[i], extreme4<Max>(morph_lanes(after[i + t]), morph_lanes(before[i + taps - 1 - t])));
        }
    }
    for (int i = 0; i < n; ++i)
        write_texel(out, x0 + i, morph_texel(v[i]));
}

/// The extreme (Max: the maximum, else the minimum) of the 2 radius + 1 texels along the direction,
/// combined outwards from the centre: v = t(0), then v = extreme(v, extreme(t(k), t(-k))) for k = 1..radius.
/// Along an axis at equal sizes a run of columns is done tap by tap, in that order per pixel: a vertical
/// pass combines whole input rows; a horizontal pass reads the row's texels of up to VANTELOR_RUN taps at
/// once, as two windows (after and before the run). Half input is compared without converting it (see
/// rank_run_halves).
template <bool Max>
__device__ __forceinline__ void rank_filter(const Texture2DArg& input, const Texture2DArg& output, int radius,
                                            int2 direction)
{
    const bool runs = along_axis_runs(input, output, direction);
    VANTELOR_ROW(y, output.height)
    {
        const TexelRow out = texel_row(output, y);
        if (runs) {
            const TexelRow own = texel_row(input, y);
            VANTELOR_COLUMN_RUNS(x0, n, output.width)
            {
                if (input.is_half)
                    rank_run_halves<Max>(input, own, out, y, x0, n, radius, direction.y != 0);
                else
                    rank_run_floats<Max>(input, own, out, y, x0, n, radius, direction.y != 0);
            }
        } else {
            const AlongRow along = along_row(input, output, y, direction);
            VANTELOR_COLUMNS(x, output.width)
            {
                const int sx = along_column(along, input, output, x);
                MorphLanes v = morph_lanes(read_along(along, input, sx, 0, direction));
                for (int k = 1; k <= radius; ++k)
                    v = extreme4<Max>(v, extreme4<Max>(morph_lanes(read_along(along, input, sx, k, direction)),
                                                       morph_lanes(read_along(along, input, sx, -k, direction))));
                write_texel(out, x, morph_texel(v));
            }
        }
    }
}

/// Dilation: the channel-wise maximum along the direction. Bright spots grow into squares.
extern "C" __global__ void kernel_dilate(Texture2DArg input, Texture2DArg output, int radius, int2 direction)
{
    rank_filter<true>(input, output, radius, direction);
}
VANTELOR_ROW_KERNEL(kernel_dilate);

/// Erosion: the channel-wise minimum along the direction. Bright details narrower than the square vanish.
extern "C" __global__ void kernel_erode(Texture2DArg input, Texture2DArg output, int radius, int2 direction)
{
    rank_filter<false>(input, output, radius, direction);
}
VANTELOR_ROW_KERNEL(kernel_erode);

/// A texel's chroma: its colour minus its Rec. 709 luma, alpha 0; on the CPU in vector lanes throughout, the
/// luma summed in luma()'s order, (0.2126 r + 0.7152 g) + 0.0722 b.
__device__ __forceinline__ MorphLanes chroma_of_texel(float4 c)
{
#ifdef __CUDACC__
    const float l = luma(c);
    return make_float4(c.x - l, c.y - l, c.z - l, 0.0f);
#else
    typedef int Bits __attribute__((vector_size(16)));
    const MorphLanes v = morph_lanes(c), p = v * MorphLanes{0.2126f, 0.7152f, 0.0722f, 0.0f};
    const MorphLanes l = __builtin_shuffle(p, Bits{0, 0, 0, 0}) + __builtin_shuffle(p, Bits{1, 1, 1, 1}) +
                         __builtin_shuffle(p, Bits{2, 2, 2, 2});
    return MorphLanes(Bits(v - l) & Bits{-1, -1, -1, 0});
#endif
}

/// a + b channel by channel.
__device__ __forceinline__ MorphLanes add_lanes(MorphLanes a, MorphLanes b)
{
#ifdef __CUDACC__
    return add4(a, b);
#else
    return a + b;
#endif
}

/// The pixel's own luma and alpha with the mean chroma `share` x sum.
__device__ __forceinline__ float4 with_mean_chroma(float4 own, MorphLanes sum, float share)
{
    const float4 chroma = scale4(morph_texel(sum), share);
    const float l = luma(own);
    return make_float4(l + chroma.x, l + chroma.y, l + chroma.z, own.w);
}

/// Saturation average: the pixel keeps its own Rec. 709 luma and alpha and takes the mean chroma (colour
/// minus its luma) of the texels along the direction. Chroma is linear and has no luma, so the two passes
/// give the box mean of the chroma over the square while brightness detail stays sharp: colour fringes
/// are spread into their surroundings and lose their saturation. The chroma is summed from k = -r to r;
/// along an axis at equal sizes a run of columns adds it tap by tap in that order, as in rank_filter, each
/// texel read and its chroma taken once per window.
extern "C" __global__ void kernel_saturation_average(Texture2DArg input, Texture2DArg output, int radius,
                                                     int2 direction)
{
    const int r = max(radius, 0);
    const float share = 1.0f / float(2 * r + 1);
    const bool runs = along_axis_runs(input, output, direction);
    const int width = int(input.width);
    VANTELOR_ROW(y, output.height)
    {
        const TexelRow out = texel_row(output, y);
        if (runs) {
            const TexelRow own = texel_row(input, y);
            VANTELOR_COLUMN_RUNS(x0, n, output.width)
            {
                float4 texels[2 * VANTELOR_RUN], centre[VANTELOR_RUN];
                MorphLanes chroma[2 * VANTELOR_RUN], sums[VANTELOR_RUN];
                for (int i = 0; i < n; ++i)
                    sums[i] = morph_lanes(make_float4(0.0f, 0.0f, 0.0f, 0.0f));
                if (direction.y != 0) {
                    for (int k = -r; k <= r; ++k) {
                        morph_read_window(clamped_row(input, y, k), width, x0, n, k == 0 ? centre : texels);
                        const float4* row = k == 0 ? centre : texels;
                        for (int i = 0; i < n; ++i)
                            sums[i] = add_lanes(sums[i], chroma_of_texel(row[i]));
                    }
                } else {
                    for (int k0 = -r; k0 <= r; k0 += VANTELOR_RUN) {
                        // Taps k0 .. k0 + taps - 1: pixel i's tap k0 + t is texels[i + t].
                        const int taps = min(int(VANTELOR_RUN), r - k0 + 1);
                        morph_read_window(own, width, x0 + k0, n + taps - 1, texels);
                        for (int j = 0; j < n + taps - 1; ++j)
                            chroma[j] = chroma_of_texel(texels[j]);
                        for (int t = 0; t < taps; ++t)
                            for (int i = 0; i < n; ++i)
                                sums[i] = add_lanes(sums[i], chroma[i + t]);
                        if (k0 <= 0 && 0 < k0 + taps)
                            for (int i = 0; i < n; ++i)
                                centre[i] = texels[i - k0];
                    }
                }
                for (int i = 0; i < n; ++i)
                    write_texel(out, x0 + i, with_mean_chroma(centre[i], sums[i], share));
            }
        } else {
            const AlongRow along = along_row(input, output, y, direction);
            VANTELOR_COLUMNS(x, output.width)
            {
                const int sx = along_column(along, input, output, x);
                MorphLanes chroma = morph_lanes(make_float4(0.0f, 0.0f, 0.0f, 0.0f));
                for (int k = -r; k <= r; ++k)
                    chroma = add_lanes(chroma, chroma_of_texel(read_along(along, input, sx, k, direction)));
                write_texel(out, x, with_mean_chroma(read_along(along, input, sx, 0, direction), chroma, share));
            }
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_saturation_average);

/// The edge values of the central differences gx and gy: saturate(strength * |g|) for red, green and blue,
/// alpha the largest of the three; on the CPU the three channels at once.
__device__ __forceinline__ float4 edge_values(float4 gx, float4 gy, float strength)
{
#ifdef __CUDACC__
    const float r = __saturatef(strength * sqrtf(gx.x * gx.x + gy.x * gy.x));
    const float g = __saturatef(strength * sqrtf(gx.y * gx.y + gy.y * gy.y));
    const float b = __saturatef(strength * sqrtf(gx.z * gx.z + gy.z * gy.z));
    return make_float4(r, g, b, fmaxf(r, fmaxf(g, b)));
#else
    const MorphLanes x = morph_lanes(gx), y = morph_lanes(gy), zero = {}, one = zero + 1.0f;
    const MorphLanes m = strength * MorphLanes(_mm_sqrt_ps(__m128(x * x + y * y)));
    const float4 e = morph_texel(m > zero ? (m < one ? m : one) : zero);  // __saturatef: NaN becomes 0
    return make_float4(e.x, e.y, e.z, fmaxf(e.x, fmaxf(e.y, e.z)));
#endif
}

/// Edges of a (blurred) image: per colour channel the central differences over a span of 2 `width` pixels,
/// g = (S(p + width e) - S(p - width e)) / 2 along x and y with bilinear samples, and the edge value
/// saturate(strength * |g|); alpha holds the strongest of the three. A flat image has no edges. Each of the
/// four samples moves along its own pair of source rows, resolved once per row; along them a column read
/// for one pixel serves the next (see LinearRowSampler).
extern "C" __global__ void kernel_derivative_edges(Texture2DArg blurred, Texture2DArg edges, float width,
                                                   float strength)
{
    VANTELOR_ROW(y, edges.height)
    {
        const float py = source_position(blurred, edges, 0, y).y;
        const TexelRow out = texel_row(edges, y);
        LinearRowSampler right = linear_row_sampler(blurred, py), left = right;
        LinearRowSampler below = linear_row_sampler(blurred, py + width);
        LinearRowSampler above = linear_row_sampler(blurred, py - width);
        VANTELOR_COLUMNS(x, edges.width)
        {
            const float px = source_position(blurred, edges, x, 0).x;
            const float4 gx = scale4(add4(sample_linear(blurred, right, px + width),
                                          scale4(sample_linear(blurred, left, px - width), -1.0f)),
                                     0.5f);
            const float4 gy =
                scale4(add4(sample_linear(blurred, below, px), scale4(sample_linear(blurred, above, px), -1.0f)), 0.5f);
            write_texel(out, x, edge_values(gx, gy, strength));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_derivative_edges);
