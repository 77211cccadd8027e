// Blending of an overlay over a source, and the affine transform of an image.

#include <vantelor_lanes.h>
#include <vantelor_matching.h>

/// fmaxf (Max) or fminf of a pixel's channel, or on the CPU of two pixels' channels at once (see lanes_max).
template <bool Max>
__device__ __forceinline__ Lanes blend_extreme(Lanes a, Lanes b)
{
    return Max ? lanes_max(a, b) : lanes_min(a, b);
}

/// The blend of source s and overlay o by mode: 0 normal (o), 1 add, 2 multiply, 3 screen
/// (s + o - s o), 4 lighten (max), 5 darken (min), 6 difference (|s - o|); other modes are normal.
template <int Mode>
__device__ __forceinline__ Lanes blend_channel(Lanes s, Lanes o)
{
    switch (Mode) {
    case 1: return s + o;
    case 2: return s * o;
    case 3: return s + o - s * o;
    case 4: return blend_extreme<true>(s, o);
    case 5: return blend_extreme<false>(s, o);
    case 6: return lanes_magnitude(s - o);
    default: return o;
    }
}

/// s (1 - t) + b t: exactly s at t = 0 and exactly b at t = 1.
__device__ __forceinline__ Lanes blend_mix(Lanes s, Lanes b, Lanes t)
{
    return s * (1.0f - t) + b * t;
}

/// r[i] = mix(s[i], blend(s[i], o[i]), t[i]) channel by channel for the MATCHING_PIXELS pixels at i; alpha
/// s[i].w instead when `keep_alpha`.
template <int Mode>
__device__ __forceinline__ void blend_pixels(const float4* s, const float4* o, const float4* t, bool keep_alpha,
                                             float4* r)
{
#ifndef __CUDACC__
    cpu::map_texel_pair(s, o, t, keep_alpha, r,
                        [](Lanes s, Lanes o, Lanes t) { return blend_mix(s, blend_channel<Mode>(s, o), t); });
#else
    float4 v = make_float4(
        blend_mix(s->x, blend_channel<Mode>(s->x, o->x), t->x), blend_mix(s->y, blend_channel<Mode>(s->y, o->y), t->y),
        blend_mix(s->z, blend_channel<Mode>(s->z, o->z), t->z), blend_mix(s->w, blend_channel<Mode>(s->w, o->w), t->w));
    if (keep_alpha)
        v.w = s->w;
    *r = v;
#endif
}

/// The n pixels of a run blended in mode Mode (see kernel_blend) into s: t holds a weight per pixel, or with
/// `t_step` 0 the one run of MATCHING_PIXELS weights that serves every pixel.
template <int Mode>
__device__ __forceinline__ void blend_run(float4* s, const float4* o, const float4* t, int t_step, bool keep_alpha,
                                          int n)
{
    for (int i = 0; i < n; i += MATCHING_PIXELS)
        blend_pixels<Mode>(s + i, o + i, t + i * t_step, keep_alpha, s + i);
}

/// The pixels of one destination row blended in `mode`. The reads are the same in every mode, so only the
/// arithmetic of a run is chosen by mode: one copy of the row's texture reads, not one per mode. A mask that
/// is the same at every pixel (none: 1; a 1 x 1 texture: its texel) is read once per row.
__device__ __forceinline__ void blend_row(const Texture2DArg& source, const Texture2DArg& destination,
                                          const Texture2DArg& overlay, const Texture2DArg& mask, bool has_mask,
                                          float opacity, int mode, int option, int y)
{
    const MatchingRow s_row = matching_row(source, destination, y);
    const MatchingRow o_row = matching_row(overlay, destination, y);
    const MatchingRow m_row = has_mask ? matching_row(mask, destination, y) : MatchingRow{};
    const bool mask_varies = has_mask && !m_row.single;
    const bool keep_alpha = option == 1;
    const float4 row_weight = scale4(has_mask ? m_row.only : make_float4(1.0f, 1.0f, 1.0f, 1.0f), opacity);
    float4 weights[MATCHING_PIXELS];
    for (int i = 0; i < MATCHING_PIXELS; ++i)
        weights[i] = row_weight;
    const TexelRow out = texel_row(destination, y);
    VANTELOR_COLUMN_RUNS(x0, n, destination.width)
    {
        float4 s[VANTELOR_RUN], o[VANTELOR_RUN], t[VANTELOR_RUN];
        read_matching_run(s_row, x0, n, s);
        read_matching_run(o_row, x0, n, o);
        pad_run(s, n, MATCHING_PIXELS);
        pad_run(o, n, MATCHING_PIXELS);
        const float4* run_weights = weights;
        int t_step = 0;
        if (mask_varies) {
            read_matching_run(m_row, x0, n, t);
            pad_run(t, n, MATCHING_PIXELS);
            for (int i = 0; i < n; ++i)
                t[i] = scale4(t[i], opacity);
            run_weights = t;
            t_step = 1;
        }
        switch (mode) {
        case 1: blend_run<1>(s, o, run_weights, t_step, keep_alpha, n); break;
        case 2: blend_run<2>(s, o, run_weights, t_step, keep_alpha, n); break;
        case 3: blend_run<3>(s, o, run_weights, t_step, keep_alpha, n); break;
        case 4: blend_run<4>(s, o, run_weights, t_step, keep_alpha, n); break;
        case 5: blend_run<5>(s, o, run_weights, t_step, keep_alpha, n); break;
        case 6: blend_run<6>(s, o, run_weights, t_step, keep_alpha, n); break;
        default: blend_run<0>(s, o, run_weights, t_step, keep_alpha, n); break;
        }
        write_texel_span(out, x0, n, s);
    }
}

/// destination = mix(s, blend(s, o), opacity * m), channel by channel: s the source, o the overlay, m the
/// mask (1 without one), each read at the destination pixel (bilinearly when its size differs). Opacity 0
/// gives the source, opacity 1 with a white mask the blend. `option` 1 keeps the source's alpha; any
/// other option blends alpha too. Only the own pixel of the source is read, so it may be the destination.
extern "C" __global__ void kernel_blend(Texture2DArg source, Texture2DArg destination, Texture2DArg overlay,
                                        bool has_mask, float opacity, int mode, int option, Texture2DArg mask)
{
    VANTELOR_ROW(y, destination.height)
    {
        blend_row(source, destination, overlay, mask, has_mask, opacity, mode, option, y);
    }
}
VANTELOR_ROW_KERNEL_THREADS(kernel_blend, 512);  // over 64 registers a thread (ptxas)

/// Affine resampling about the image centre. With q the destination pixel's position relative to the
/// centre in normalised units, the source is read at centre + offset + R(angle) S q, where S scales by
/// (scale_x, scale_y) and R turns by `angle` radians in pixel space (so turns keep their shape on
/// non-square images). A scale below 1 magnifies; an offset of +0.1 shows the image moved left by a tenth
/// of its width. Outside the source the result is transparent black. Scale 1, offset 0 and angle 0 copy.
extern "C" __global__ void kernel_transformation(Texture2DArg source, Texture2DArg destination, float scale_x,
                                                 float scale_y, float offset_x, float offset_y, float angle)
{
    const float w = float(source.width), h = float(source.height);
    const float c = cosf(angle), s = sinf(angle);
    VANTELOR_ROW(y, destination.height)
    {
        const float qy = ((float(y) + 0.5f) / float(destination.height) - 0.5f) * scale_y * h;
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float qx = ((float(x) + 0.5f) / float(destination.width) - 0.5f) * scale_x * w;
            const float u = (c * qx - s * qy) + (0.5f + offset_x) * w;
            const float v = (s * qx + c * qy) + (0.5f + offset_y) * h;
            float4 value = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
            if (u >= 0.0f && v >= 0.0f && u <= w && v <= h)
                value = sample_linear(source, u, v);
            write_texel(out, x, value);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_transformation);
