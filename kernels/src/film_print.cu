// The print tool: the print curve baked into a cube table, then applied to the frame by amount.
//
// The table is indexed through the shaper t = c / (1 + c) per channel (c clamped at 0), so that it covers
// every value from black to far above white, display white 1.0 sitting in the middle of the grid; the
// table holds its outputs in the same shaper, and the lookup decodes them with c = t / (1 - t).

#include <vantelor_lut.h>
#include <vantelor_matching.h>

__device__ __forceinline__ float print_shape(float c)
{
    const float v = fmaxf(c, 0.0f);
    return v / (1.0f + v);
}

/// The inverse of print_shape for t in [0, 1); t near 1 gives a large finite value.
__device__ __forceinline__ float print_unshape(float t)
{
    const float v = fminf(fmaxf(t, 0.0f), 0.99999f);
    return v / (1.0f - v);
}

/// The print curve of one colour c (working values, white at 1):
///   exposure       c x 2^exposure
///   contrast k     each channel as 0.5 (c / 0.5)^(1 + k) about the display mid-tone 0.5
///   colour density d  the chroma about Rec. 709 luma scaled by 1 + d
///   emulation      each channel through the print's response (1 + m) c^g / (c^g + m), which keeps 0 and
///                  white 1 in place, deepens the shadows (g = 1.6 x model / 200) and rolls highlights off
///                  towards the paper's limit 1 + m, m = density / 4 (at least 0.05)
/// Exposure 0, contrast 0, density 0 and emulation off give c.
__device__ __forceinline__ float4 print_curve(float4 c, float exposure, bool emulation, float contrast, float density,
                                              float color_density, int model)
{
    const float gain = exp2f(exposure);
    float r = fmaxf(c.x * gain, 0.0f), g = fmaxf(c.y * gain, 0.0f), b = fmaxf(c.z * gain, 0.0f);
    if (contrast != 0.0f) {
        const float e = 1.0f + contrast;
        r = 0.5f * powf(r * 2.0f, e);
        g = 0.5f * powf(g * 2.0f, e);
        b = 0.5f * powf(b * 2.0f, e);
    }
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    const float chroma = 1.0f + color_density;
    r = fmaxf(y + (r - y) * chroma, 0.0f);
    g = fmaxf(y + (g - y) * chroma, 0.0f);
    b = fmaxf(y + (b - y) * chroma, 0.0f);
    if (emulation) {
        const float gamma = 1.6f * float(model) / 200.0f;
        const float m = fmaxf(density / 4.0f, 0.05f);
        const float pr = powf(r, gamma), pg = powf(g, gamma), pb = powf(b, gamma);
        r = (1.0f + m) * pr / (pr + m);
        g = (1.0f + m) * pg / (pg + m);
        b = (1.0f + m) * pb / (pb + m);
    }
    return make_float4(r, g, b, 1.0f);
}

/// Writes the print table: each texel of `destination` gets the print curve (print_curve) of the colour its
/// grid point stands for, decoded from and encoded to the shaper.
extern "C" __global__ void kernel_film_print_lut(Texture3DArg destination, float exposure, bool emulation,
                                                 float contrast, float density, float color_density, int model)
{
    const int z = slice_of_thread();
    VANTELOR_ROW(y, destination.height)
    {
        if (z >= int(destination.depth))
            continue;
        const float green = print_unshape(grid_value(y, int(destination.height)));
        const float blue = print_unshape(grid_value(z, int(destination.depth)));
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float4 c = make_float4(print_unshape(grid_value(x, int(destination.width))), green, blue, 1.0f);
            const float4 p = print_curve(c, exposure, emulation, contrast, density, color_density, model);
            write_texel(destination, x, y, z, make_float4(print_shape(p.x), print_shape(p.y), print_shape(p.z), 1.0f));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_film_print_lut);

#ifndef __CUDACC__
#include <cpu/film_print.h>  // the CPU's run form of the print pass below
#endif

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
