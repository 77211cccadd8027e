// Film halation: light that crossed the emulsion, reflected off the film base and exposed the red-sensitive
// layer again on its way back. The glow therefore comes from the brightest parts of the frame only, spreads
// widest in red, less in green and not in blue, and adds to the image around its sources.
//
// The host runs the stage at a working size: the highlight mask ("kernel_halation_mask") and the glow source
// ("kernel_halation_contrast") are made there and blurred per channel (red widest, green by the hue, blue
// not at all), then "kernel_halation_layer" adds the glow to the full-size frame.
//
// Shared terms, linear RGB:
//   L(c)     Rec. 709 luma
//   k(L)     smoothstep(low, high, L) squared: how much a pixel feeds the glow (low: where it starts, high:
//            where it feeds fully; a step at `low` when high <= low). Squared so that mid-tones, skin and
//            diffuse surfaces feed little and the lights most: smoothstep alone lets a face glow at a third
//            of a light's strength.

#include <vantelor_filters.h>

/// The highlight selection k(L): 0 below `low`, 1 above `high`, a smooth ramp between.
__device__ __forceinline__ float highlight_knee(float l, float low, float high)
{
    if (!(high > low))
        return l >= low ? 1.0f : 0.0f;
    const float t = __saturatef((l - low) / (high - low));
    const float s = t * t * (3.0f - 2.0f * t);
    return s * s;
}

/// The glow source of a pixel: its colour weighted by k(L), negative components dropped.
__device__ __forceinline__ float4 glow_source(float4 c, float low, float high)
{
    const float k = highlight_knee(luma(c), low, high);
    return make_float4(fmaxf(c.x, 0.0f) * k, fmaxf(c.y, 0.0f) * k, fmaxf(c.z, 0.0f) * k, k);
}

/// Highlight mask at the working size: m = k(L) of the source averaged over the area the mask pixel covers
/// (so a small light of a large frame still counts), in every channel. The host dilates it and blurs red
/// and green by the glow radii, so afterwards red and green say where the glow of each colour lands and
/// blue still marks the lights themselves.
extern "C" __global__ void kernel_halation_mask(Texture2DArg source, Texture2DArg mask, float low, float high)
{
    int x, y;
    if (!pixel_of_thread(mask, x, y))
        return;
    const float4 c = box_average_of_pixel(source, int(mask.width), int(mask.height), x, y);
    const float m = highlight_knee(luma(c), low, high);
    write_texel(mask, x, y, make_float4(m, m, m, m));
}
VANTELOR_KERNEL(kernel_halation_mask);

/// Glow source at the working size: E = c k(L(c)) for the colour channels, alpha k. Red and green are
/// blurred next (in a log domain, so a light's glow grows with its brightness without swamping the frame);
/// blue keeps E, which the layer takes back out, so blue gets no glow.
extern "C" __global__ void kernel_halation_contrast(Texture2DArg working, Texture2DArg glow, float low, float high)
{
    int x, y;
    if (!pixel_of_thread(glow, x, y))
        return;
    write_texel(glow, x, y, glow_source(read_matching(working, glow, x, y), low, high));
}
VANTELOR_KERNEL(kernel_halation_contrast);

/// Composes the glow onto the full-size source s. At each pixel, with W, G, M the working image, the
/// blurred glow and the blurred highlight mask read at the pixel's position, per channel (red, green):
///   E  = W k(L(W))                 the light that stays where it is
///   B  = G_r / M_r                 how bright the lights are whose glow reaches the pixel: their glow
///                                  over the spread of their weights (the mask is blurred the same way)
///   h  = max(G - E, 0) B / (B + 1) the light the base reflected elsewhere: the halo; 0 inside a broad
///                                  light and in blue, which is never blurred. Lights well over white
///                                  give nearly all of it, diffuse white and fine detail (whose dilated
///                                  mask fills the gaps between its lines) a third or less: the log-domain
///                                  blurs alone would let a white line pattern glow almost like a lamp
///   h' = h^n                       "Amplify": n = 1 / (p - p_min + 1) lifts the faint tail of the halo
///                                  (a Gaussian tail widens by 1/sqrt(n)) and tames it near strong lights,
///                                  and keeps a halo of 1 at 1 (its own normalisation)
///   h'_g <= h'_r                   green joins the red, never leads it (a wide red blur spreads its light
///                                  thinner than the narrow green one)
///   q  = 1 - smoothstep(t, t + 1, L(s))   the exposure threshold t: surroundings up to t take the whole
///                                  glow, brighter ones less (the glow shows against dark surroundings
///                                  and does not wash out the lights themselves)
///   out = s + opacity gate q (h'_r, 0.45 h'_g, 0)   red to orange, never yellow
/// Added, never painted over. "Blue Comp." then pulls blue down towards min(r, g, b) of the source by
/// `blue_compensation` x opacity x M_r (where the red glow lands), so that a blue or purple fringe does not
/// turn the red halo magenta. Mask mode shows the highlight mask k(L(W)) in grey instead. Alpha is the
/// source's. The global diffusion and p act through the blur radii; of them only n reaches this pass. The
/// source is read at the pixel alone, so the destination may be the source.
extern "C" __global__ void kernel_halation_layer(Texture2DArg source, Texture2DArg destination, Texture2DArg working,
                                                 Texture2DArg glow, Texture2DArg mask, bool mask_mode, float opacity,
                                                 float threshold, float low, float high, float global_diffusion,
                                                 float normalisation, float blue_compensation, float power,
                                                 Texture2DArg gate)
{
    int x, y;
    if (!pixel_of_thread(destination, x, y))
        return;
    const float4 s = read_texel(source, x, y);
    const float4 e = glow_source(read_matching(working, destination, x, y), low, high);
    if (mask_mode) {
        write_texel(destination, x, y, make_float4(e.w, e.w, e.w, s.w));
        return;
    }
    const float4 g = read_matching(glow, destination, x, y);
    const float4 m = read_matching(mask, destination, x, y);
    const float gate_level = gate.width == 1 && gate.height == 1 ? read_texel(gate, 0, 0).x
                                                                 : read_matching(gate, destination, x, y).x;
    const float n = fminf(fmaxf(normalisation, 1e-3f), 1.0f);
    const float lights = g.x / fmaxf(m.x, 1e-3f);
    const float brightness = lights / (lights + 1.0f);
    const float hr = fmaxf(g.x - e.x, 0.0f) * brightness, hg = fmaxf(g.y - e.y, 0.0f) * brightness;
    const float ar = hr > 0.0f ? __powf(hr, n) : 0.0f;
    const float ag = fminf(hg > 0.0f ? __powf(hg, n) : 0.0f, ar);
    const float u = __saturatef(luma(s) - fmaxf(threshold, 0.0f));
    const float k = opacity * __saturatef(gate_level) * (1.0f - u * u * (3.0f - 2.0f * u));
    float4 r = make_float4(s.x + k * ar, s.y + k * 0.45f * ag, s.z, s.w);
    const float bc = __saturatef(blue_compensation * opacity * m.x);
    r.z += (fminf(fminf(s.x, s.y), s.z) - s.z) * bc;
    write_texel(destination, x, y, r);
}
VANTELOR_KERNEL(kernel_halation_layer);
