// Film bloom: a soft, wide, colour-neutral glow around the bright and detailed parts of the frame, as light
// scattered in the lens and the emulsion spreads it. Unlike halation it is not red and reaches far.
//
// The host runs the stage at a working size: the lights above a threshold ("kernel_glowUpperThreshold")
// are blurred and brightened, held back where the bright area is large ("kernel_glowReveresedEdges",
// "kernel_glowBlendInverseMask"), weighted towards detail by the edge map ("kernel_glowMaskBlender"),
// blurred wide and added to the full-size frame by "kernel_glowBlender".

#include <vantelor_matching.h>

#ifndef __CUDACC__
#include <cpu/film_bloom.h>  // the CPU's run forms of the loops below
#endif

/// The lights of the frame: destination.rgb = source.rgb x k(L), k the smoothstep of Rec. 709 luma L from
/// the threshold to threshold (1 + falloff) (a step at the threshold when falloff is 0), alpha 1, so that
/// nothing below the threshold (skin, mid-tones) glows. Colours keep their hue and values above white give
/// proportionally more light. Only the own pixel is read.
extern "C" __global__ void kernel_glowUpperThreshold(Texture2DArg source, Texture2DArg destination, float threshold,
                                                     float falloff)
{
    const float hi = threshold * (1.0f + fminf(fmaxf(falloff, 0.0f), 1.0f));
    map_pixels(source, destination, [&](float4 c, int, int) {
        const float l = luma(c);
        float k;
        if (hi > threshold) {
            const float t = fminf(fmaxf((l - threshold) / (hi - threshold), 0.0f), 1.0f);
            k = t * t * (3.0f - 2.0f * t);
        } else {
            k = l >= threshold ? 1.0f : 0.0f;
        }
        return make_float4(fmaxf(c.x, 0.0f) * k, fmaxf(c.y, 0.0f) * k, fmaxf(c.z, 0.0f) * k, 1.0f);
    });
}
VANTELOR_ROW_KERNEL(kernel_glowUpperThreshold);

/// The lights' coverage m = Rec. 709 luma clamped to [0, 1], in every colour channel, alpha 1; with
/// `invert` 1 - m, which after the host's wide blur is low inside large bright areas and 1 around small
/// lights. Only the own pixel is read.
extern "C" __global__ void kernel_glowReveresedEdges(Texture2DArg source, Texture2DArg destination, bool invert)
{
    map_pixels(source, destination, [&](float4 c, int, int) {
        const float m = fminf(fmaxf(luma(c), 0.0f), 1.0f);
        const float v = invert ? 1.0f - m : m;
        return make_float4(v, v, v, 1.0f);
    });
}
VANTELOR_ROW_KERNEL(kernel_glowReveresedEdges);

/// destination.rgb = source.rgb x gain, alpha kept. Only the own pixel is read.
extern "C" __global__ void kernel_glowBrightness(Texture2DArg source, Texture2DArg destination, float gain)
{
    map_pixels(source, destination,
               [&](float4 c, int, int) { return make_float4(c.x * gain, c.y * gain, c.z * gain, c.w); });
}
VANTELOR_ROW_KERNEL(kernel_glowBrightness);

/// destination.rgb = source.rgb x the inverse mask's first channel clamped to [0, 1], alpha kept: a large
/// bright area (a sky, a white wall) glows less than a lamp. Only the own pixel of each is read.
extern "C" __global__ void kernel_glowBlendInverseMask(Texture2DArg source, Texture2DArg destination,
                                                       Texture2DArg inverse_mask)
{
    map_pixel_pairs(source, inverse_mask, destination, [&](float4 c, float4 m) {
        const float k = fminf(fmaxf(m.x, 0.0f), 1.0f);
        return make_float4(c.x * k, c.y * k, c.z * k, c.w);
    });
}
VANTELOR_ROW_KERNEL(kernel_glowBlendInverseMask);

/// The lights weighted towards detail: destination.rgb = emission.rgb x (0.35 + 0.65 e), e the edge map's
/// largest colour channel clamped to [0, 1], so the glow comes mostly from bright textured areas and
/// less from smooth ones. Alpha kept. Only the own pixel of each is read.
extern "C" __global__ void kernel_glowMaskBlender(Texture2DArg source, Texture2DArg destination, Texture2DArg edges)
{
    map_pixel_pairs(source, edges, destination, [&](float4 c, float4 e) {
        const float k = 0.35f + 0.65f * fminf(fmaxf(fmaxf(e.x, fmaxf(e.y, e.z)), 0.0f), 1.0f);
        return make_float4(c.x * k, c.y * k, c.z * k, c.w);
    });
}
VANTELOR_ROW_KERNEL(kernel_glowMaskBlender);

/// The glow added to the full-size frame, in two scales: G the wide glow (read bilinearly at the pixel)
/// and E the lights after the emitter's narrower blur, the core around each light, weighed by
/// lights_level. Their sum is neutralised towards its Rec. 709 luma by `saturation` (0 grey, 1 the lights'
/// own colour): added = impact x gate x (G + lights_level E)' / 2. destination = source + added, or the
/// added light alone in mask view; alpha the source's. Impact 0 gives the source exactly. Only the own
/// pixel of the full-size textures is read.
extern "C" __global__ void kernel_glowBlender(Texture2DArg glow, Texture2DArg destination, Texture2DArg source,
                                              Texture2DArg emission, bool mask_view, float lights_level, float impact,
                                              float saturation, Texture2DArg gate)
{
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow blurred = matching_row(glow, destination, y);
        const MatchingRow in = matching_row(source, destination, y);
        const MatchingRow lights = matching_row(emission, destination, y);
        const MatchingRow inside = matching_row(gate, destination, y);
        const TexelRow out = texel_row(destination, y);
        // The glow and the lights are both of the working size: a run's bilinear taps are the same for both
        // (a GPU thread's one pixel gains nothing from sharing them).
        const bool shared_taps = VANTELOR_RUN > 1 && !blurred.same_size && !blurred.single && !lights.same_size &&
                                 !lights.single && glow.width == emission.width;
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float4 s[VANTELOR_RUN];
            float4 g[VANTELOR_RUN];
            float4 e[VANTELOR_RUN];
            float4 m[VANTELOR_RUN];
            AxisRun taps;
            if (shared_taps)
                matching_axes(blurred, x0, n, taps);
            read_matching_run(in, x0, n, s);
            read_matching_run(blurred, x0, n, g, shared_taps ? &taps : nullptr);
            read_matching_run(lights, x0, n, e, shared_taps ? &taps : nullptr);
            read_matching_run(inside, x0, n, m);
            int i = 0;
#ifndef __CUDACC__
            i = cpu::glow_blend_pairs(g, e, m, lights_level, impact, saturation, mask_view, n, s);
#endif
            for (; i < n; ++i) {
                const float4 c = madd4(g[i], e[i], lights_level);
                const float l = luma(c);
                const float k = 0.5f * impact * m[i].x;
                const float4 a = make_float4((l + (c.x - l) * saturation) * k, (l + (c.y - l) * saturation) * k,
                                             (l + (c.z - l) * saturation) * k, 0.0f);
                s[i] = mask_view ? make_float4(a.x, a.y, a.z, s[i].w)
                                 : make_float4(s[i].x + a.x, s[i].y + a.y, s[i].z + a.z, s[i].w);
            }
            write_texel_span(out, x0, n, s);
        }
    }
}
VANTELOR_ROW_KERNEL_THREADS(kernel_glowBlender, 512);  // over 64 registers a thread (ptxas)
