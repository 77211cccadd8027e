// The colour-space stream transform: a frame between a stream's colour space and the working space.

#include <vantelor_lanes.h>
#include <vantelor_lut.h>
#include <vantelor_matching.h>
#ifndef __CUDACC__
#include <cpu/stream_transform.h>  // the CPU's run form of the mix of a transform that converts nothing
#endif

/// The transfer curve block: a flag word, the exponent g, the stream's black and white codes, the working
/// black and white codes, and one unused word.
struct TransferCurve {
    int flag;
    float gamma;
    float stream_black;
    float stream_white;
    float working_black;
    float working_white;
    float unused;
};

/// The extra curve block: a flag word and ten words. No colour space sets it; the transform ignores it.
struct TransferCurveExtra {
    int flag;
    float values[10];
};

/// A 4x4 matrix in column-major order: element (row r, column c) at m[c * 4 + r].
struct TransferMatrix {
    float m[16];
};

static_assert(sizeof(TransferCurve) == 28 && sizeof(TransferCurveExtra) == 44 && sizeof(TransferMatrix) == 64,
              "the transfer blocks are bound as raw bytes");

/// sign(v) |v|^e: the curve continues as its mirror image below 0, so it never yields NaN.
__device__ __forceinline__ float signed_pow(float v, float e)
{
    return copysignf(powf(fabsf(v), e), v);
}

/// Maps v from the range [from_black, from_white] to [to_black, to_white] through the power e.
__device__ __forceinline__ float curve_channel(float v, float from_black, float from_white, float to_black,
                                               float to_white, float e)
{
    return to_black + (to_white - to_black) * signed_pow((v - from_black) / (from_white - from_black), e);
}

/// Whether the curve block holds a curve: a curve with g <= 0 or an empty range is no curve.
__device__ __forceinline__ bool curve_applies(const TransferCurve& k)
{
    return k.flag != 0 && k.gamma > 0.0f && k.stream_white != k.stream_black && k.working_white != k.working_black;
}

/// Into the working space: w = wb + (ww - wb) ((x - sb) / (sw - sb))^(1/g); out of it the inverse,
/// x = sb + (sw - sb) ((w - wb) / (ww - wb))^g. `e` is the exponent of the direction, 1/g or g.
__device__ __forceinline__ float4 apply_curve(float4 c, const TransferCurve& k, bool into_working, float e)
{
    if (into_working)
        return make_float4(curve_channel(c.x, k.stream_black, k.stream_white, k.working_black, k.working_white, e),
                           curve_channel(c.y, k.stream_black, k.stream_white, k.working_black, k.working_white, e),
                           curve_channel(c.z, k.stream_black, k.stream_white, k.working_black, k.working_white, e),
                           c.w);
    return make_float4(curve_channel(c.x, k.working_black, k.working_white, k.stream_black, k.stream_white, e),
                       curve_channel(c.y, k.working_black, k.working_white, k.stream_black, k.stream_white, e),
                       curve_channel(c.z, k.working_black, k.working_white, k.stream_black, k.stream_white, e), c.w);
}

/// A matrix of zeros carries no conversion.
__device__ __forceinline__ bool matrix_applies(const TransferMatrix& t)
{
    bool zero = true;
    for (int i = 0; i < 16; ++i)
        zero = zero && t.m[i] == 0.0f;
    return !zero;
}

/// M (r, g, b, 1): a colour matrix with offsets in its last column.
__device__ __forceinline__ float4 apply_matrix(float4 c, const TransferMatrix& t)
{
    const float* m = t.m;
    return make_float4(m[0] * c.x + m[4] * c.y + m[8] * c.z + m[12], m[1] * c.x + m[5] * c.y + m[9] * c.z + m[13],
                       m[2] * c.x + m[6] * c.y + m[10] * c.z + m[14], c.w);
}

/// r = s + (c - s) impact for the colour channels of the MATCHING_PIXELS texels at s and c, alpha s's.
__device__ __forceinline__ void stream_mix(const float4* s, const float4* c, float impact, float4* r)
{
#ifndef __CUDACC__
    cpu::map_texel_pair(s, c, c, true, r, [impact](Lanes s, Lanes c, Lanes) { return s + (c - s) * impact; });
    return;
#endif
    *r = make_float4(s->x + (c->x - s->x) * impact, s->y + (c->y - s->y) * impact, s->z + (c->z - s->z) * impact, s->w);
}

/// destination = s + (T(s) - s) impact for the colour channels, alpha kept, where T converts by
/// direction: 1 (into the working space) applies the transfer curve, then matrix_a, then the table;
/// 0 (back into the stream's space) the table, then matrix_b, then the inverse curve, so that direction 0
/// undoes direction 1 when matrix_b inverts matrix_a and the tables invert each other. The curve and the
/// matrices apply when has_transfer is set, the table when has_lut is; any other direction copies. A
/// source of the destination's size is read at the own pixel only, so it may be the destination; one of
/// another size is sampled bilinearly.
extern "C" __global__ void kernel_stream_transform_ext(Texture2DArg source, Texture2DArg destination, Texture3DArg lut,
                                                       TransferCurve curve, TransferCurveExtra curve_extra,
                                                       TransferMatrix matrix_a, TransferMatrix matrix_b, int direction,
                                                       bool has_lut, bool has_transfer, float impact)
{
    const bool into = direction == 1;
    const bool with_curve = has_transfer && (into || direction == 0) && curve_applies(curve);
    const float e = into ? 1.0f / curve.gamma : curve.gamma;
    const TransferMatrix& matrix = into ? matrix_a : matrix_b;
    const bool with_matrix = has_transfer && matrix_applies(matrix);
    const bool converts = (into || direction == 0) && (with_curve || with_matrix || has_lut);
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
#ifndef __CUDACC__
            if (!converts && cpu::unchanged_mix_run(in, out, x0, n, impact))
                continue;
#endif
            float4 run[VANTELOR_RUN], converted[VANTELOR_RUN];
            read_matching_run(in, x0, n, run);
            pad_run(run, n, MATCHING_PIXELS);
            if (converts) {
                for (int i = 0; i < n; ++i) {
                    float4 v = run[i];
                    if (into) {
                        if (with_curve)
                            v = apply_curve(v, curve, true, e);
                        if (with_matrix)
                            v = apply_matrix(v, matrix);
                        if (has_lut)
                            v = lookup_3d(lut, v);
                    } else {
                        if (has_lut)
                            v = lookup_3d(lut, v);
                        if (with_matrix)
                            v = apply_matrix(v, matrix);
                        if (with_curve)
                            v = apply_curve(v, curve, false, e);
                    }
                    converted[i] = v;
                }
                pad_run(converted, n, MATCHING_PIXELS);
                for (int i = 0; i < n; i += MATCHING_PIXELS)
                    stream_mix(run + i, converted + i, impact, run + i);
            } else {
                // T(s) = s; still mixed, so that infinities give what the mix gives them. The arrays are
                // named apart, not through a pointer chosen at run time, which a GPU would keep in local memory.
                for (int i = 0; i < n; i += MATCHING_PIXELS)
                    stream_mix(run + i, run + i, impact, run + i);
            }
            write_texel_span(out, x0, n, run);
        }
    }
}
VANTELOR_ROW_KERNEL_THREADS(kernel_stream_transform_ext, 512);  // over 64 registers a thread (ptxas)
