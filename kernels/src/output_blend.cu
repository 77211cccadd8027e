// The output tool: the finished frame blended with the unprocessed one.

#include <vantelor_matching.h>

/// o (1 - w) + s w: exactly s at w = 1 and o at w = 0, whatever the two values. The form o + (s - o) w
/// loses a light that a stage changed: 1e16 + (65504 - 1e16) is 0, and an infinite o gives NaN.
__device__ __forceinline__ float output_mix(float o, float s, float w)
{
    return w == 1.0f ? s : w == 0.0f ? o : o * (1.0f - w) + s * w;
}

/// destination = mix(original, source, opacity) in every channel, the original read at the centre of the
/// destination pixel (bilinear when its size differs). Opacity 1 gives the processed frame, 0 the
/// original. Only the own pixel is read.
extern "C" __global__ void kernel_vantelor_output_blend(Texture2DArg source, Texture2DArg destination,
                                                        Texture2DArg original, float opacity)
{
    map_pixel_pairs(source, original, destination, [&](float4 s, float4 o) {
        return make_float4(output_mix(o.x, s.x, opacity), output_mix(o.y, s.y, opacity), output_mix(o.z, s.z, opacity),
                           output_mix(o.w, s.w, opacity));
    });
}
VANTELOR_ROW_KERNEL_THREADS(kernel_vantelor_output_blend, 512);  // over 64 registers a thread (ptxas)
