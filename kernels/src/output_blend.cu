// The output tool: the finished frame blended with the unprocessed one.

#include <vantelor_matching.h>

/// destination = mix(original, source, opacity) in every channel, the original read at the centre of the
/// destination pixel (bilinear when its size differs). Opacity 1 gives the processed frame, 0 the
/// original. Only the own pixel is read.
extern "C" __global__ void kernel_vantelor_output_blend(Texture2DArg source, Texture2DArg destination,
                                                        Texture2DArg original, float opacity)
{
    map_pixel_pairs(source, original, destination, [&](float4 s, float4 o) { return mix4(o, s, opacity); });
}
VANTELOR_ROW_KERNEL_THREADS(kernel_vantelor_output_blend, 512);  // over 64 registers a thread (ptxas)
