// The print tool: the print curve baked into a cube table, then applied to the frame by amount.
//
// The table is indexed through the shaper t = c / (1 + c) per channel (c clamped at 0), so that it covers
// every value from black to far above white, display white 1.0 sitting in the middle of the grid; the
// table holds its outputs in the same shaper, and the lookup decodes them with c = t / (1 - t).

#include <vantelor_lanes.h>
#include <vantelor_lut.h>
#include <vantelor_matching.h>

#ifndef __CUDACC__
#include <cpu/film_print.h>  // the CPU's run forms of the table's rows and of the print pass
#endif

/// The shaper of one value or of lanes (V is float or Lanes).
template <class V>
__device__ __forceinline__ V print_shape(V c)
{
    const V v = lanes_max(c, V{});
    return v / (1.0f + v);
}

/// The inverse of print_shape for t in [0, 1); t near 1 gives a large finite value.
template <class V>
__device__ __forceinline__ V print_unshape(V t)
{
    const V v = lanes_min(lanes_max(t, V{}), V{} + 0.99999f);
    return v / (1.0f - v);
}

/// The print curve of the colours (r, g, b) of a group of lanes, in place (working values, white at 1):
///   exposure       c x gain, gain = 2^exposure
///   contrast k     each channel as 0.5 (c / 0.5)^(1 + k) about the display mid-tone 0.5
///   colour density d  the chroma about Rec. 709 luma scaled by 1 + d
///   emulation      each channel through the print's response (1 + m) c^g / (c^g + m), which keeps 0 and
///                  white 1 in place, deepens the shadows (g = 1.6 x model / 200) and rolls highlights off
///                  towards the paper's limit 1 + m, m = density / 4 (at least 0.05)
/// Exposure 0, contrast 0, density 0 and emulation off give c.
__device__ __forceinline__ void print_curve(Lanes& r, Lanes& g, Lanes& b, float gain, bool emulation, float contrast,
                                            float density, float color_density, int model)
{
    const Lanes zero = lanes_splat(0.0f);
    r = lanes_max(r * gain, zero);
    g = lanes_max(g * gain, zero);
    b = lanes_max(b * gain, zero);
    if (contrast != 0.0f) {
        const float e = 1.0f + contrast;
        r = 0.5f * lanes_pow(r * 2.0f, e);
        g = 0.5f * lanes_pow(g * 2.0f, e);
        b = 0.5f * lanes_pow(b * 2.0f, e);
    }
    const Lanes y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const float chroma = 1.0f + color_density;
    r = lanes_max(y + (r - y) * chroma, zero);
    g = lanes_max(y + (g - y) * chroma, zero);
    b = lanes_max(y + (b - y) * chroma, zero);
    if (emulation) {
        const float gamma = 1.6f * float(model) / 200.0f;
        const float m = fmaxf(density / 4.0f, 0.05f);
        const Lanes pr = lanes_pow(r, gamma), pg = lanes_pow(g, gamma), pb = lanes_pow(b, gamma);
        r = (1.0f + m) * pr / (pr + m);
        g = (1.0f + m) * pg / (pg + m);
        b = (1.0f + m) * pb / (pb + m);
    }
}

/// Writes the print table: each texel of `destination` gets the print curve (print_curve) of the colour
/// that the identity table's texel at the same place stands for, decoded from and encoded to the shaper. A
/// run of a row is computed on lanes.
extern "C" __global__ void kernel_film_print_lut(Texture3DArg identity, Texture3DArg destination, float exposure,
                                                 bool emulation, float contrast, float density, float color_density,
                                                 int model)
{
    const int z = slice_of_thread();
    const float gain = exp2f(exposure);
    VANTELOR_ROW(y, destination.height)
    {
        if (z >= int(destination.depth))
            continue;
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            // Whole groups of lanes: the lanes past the run repeat its last texel.
            float4 texels[VANTELOR_RUN + LANES - 1];
#ifndef __CUDACC__
            if (!cpu::read_cube_run(identity, x0, y, z, n, texels))
#endif
                for (int i = 0; i < n + LANES - 1; ++i)
                    texels[i] = read_texel(identity, x0 + min(i, n - 1), y, z);
            for (int i = 0; i < n; i += LANES) {
                Lanes r, g, b, a;
                lanes_channels(texels + i, r, g, b, a);
                r = print_unshape(r);
                g = print_unshape(g);
                b = print_unshape(b);
                print_curve(r, g, b, gain, emulation, contrast, density, color_density, model);
                lanes_pixels(print_shape(r), print_shape(g), print_shape(b), lanes_splat(1.0f), texels + i);
            }
#ifndef __CUDACC__
            if (!cpu::write_cube_run(destination, x0, y, z, n, texels))
#endif
                for (int i = 0; i < n; ++i)
                    write_texel(destination, x0 + i, y, z, texels[i]);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_film_print_lut);

/// destination.rgb = mix(source, print(source), amount), print the table looked up through the shaper;
/// alpha kept. Amount 0 gives the source exactly; an identity table gives the source (negative values
/// become 0 through the table). Only the own pixel is read.
extern "C" __global__ void kernel_film_print(Texture2DArg source, Texture2DArg destination, Texture3DArg lut,
                                             float amount)
{
    map_pixel_runs(source, destination, [&](float4* s, int n, int, int) {
        if (amount == 0.0f)
            return;
#ifndef __CUDACC__
        if (cpu::film_print_run(lut, amount, s, n))
            return;
#endif
        for (int i = 0; i < n; ++i) {
            const float4 c = s[i];
            const float4 t = lookup_3d(lut, make_float4(print_shape(c.x), print_shape(c.y), print_shape(c.z), 1.0f));
            const float4 p = make_float4(print_unshape(t.x), print_unshape(t.y), print_unshape(t.z), c.w);
            s[i] = make_float4(c.x + amount * (p.x - c.x), c.y + amount * (p.y - c.y), c.z + amount * (p.z - c.z), c.w);
        }
    });
}
VANTELOR_ROW_KERNEL_THREADS(kernel_film_print, 512);  // over 64 registers a thread (ptxas)
