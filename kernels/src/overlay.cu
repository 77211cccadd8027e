// A picture laid over an image.

#include <vantelor_matching.h>

/// The picture p is placed with its top-left corner at `offset` (destination pixels) and read at the
/// destination pixel's centre (bilinearly when the offset has a fraction); outside it p = 0. With
/// a = p.alpha x opacity: rgb = source.rgb (1 - a) + p.rgb a, or + p.rgb x opacity when the picture is
/// premultiplied; alpha = source.alpha when `keep_alpha`, else a + source.alpha (1 - a). Only the own pixel
/// of the source is read, so it may be the destination.
extern "C" __global__ void kernel_overlay_image(Texture2DArg source, Texture2DArg destination, Texture2DArg picture,
                                                float opacity, bool premultiplied, bool keep_alpha, float2 offset)
{
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        const float v = float(y) + 0.5f - offset.y;
        const bool on_picture_row = v >= 0.0f && v < float(picture.height);
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float4 s = read_matching(in, x);
            const float u = float(x) + 0.5f - offset.x;
            float4 p = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
            if (on_picture_row && u >= 0.0f && u < float(picture.width))
                p = sample_linear(picture, u, v);
            const float a = p.w * opacity;
            const float k = premultiplied ? opacity : a;
            const float4 r = make_float4(s.x * (1.0f - a) + p.x * k, s.y * (1.0f - a) + p.y * k,
                                         s.z * (1.0f - a) + p.z * k, keep_alpha ? s.w : a + s.w * (1.0f - a));
            write_texel(out, x, r);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_overlay_image);
