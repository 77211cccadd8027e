// The film gate of the overscan stage: the gate picture and its mask composed from the gate's border strips
// and perforation strips, and the pictures laid over the frame.

#include <vantelor_matching.h>

/// The texel of t at (x, y), transparent black outside it.
__device__ __forceinline__ float4 gate_texel(const Texture2DArg& t, int x, int y)
{
    if (x < 0 || y < 0 || x >= int(t.width) || y >= int(t.height))
        return make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    return read_texel(t, x, y);
}

/// The texel of t under the point (u, v) in its own pixels, the nearest edge texel outside it.
__device__ __forceinline__ float4 clamped_texel(const Texture2DArg& t, float u, float v)
{
    const int x = min(max(int(floorf(u)), 0), int(t.width) - 1);
    const int y = min(max(int(floorf(v)), 0), int(t.height) - 1);
    return read_texel(t, x, y);
}

/// p laid over g with weight a (p's alpha times its strip weight), straight (not premultiplied) colours.
__device__ __forceinline__ float4 gate_over(float4 p, float a, float4 g)
{
    return make_float4(p.x * a + g.x * (1.0f - a), p.y * a + g.y * (1.0f - a), p.z * a + g.z * (1.0f - a),
                       a + g.w * (1.0f - a));
}

/// The gate picture (the destination, W x H) from the border strips of one gate frame: part 0 is the left
/// strip and part 1 the right one (full height, at the picture's left and right edges), parts 2 and 3 the
/// top and bottom of the middle column between them; what lies between all four is the open window
/// (transparent). Perforation strip A is laid at x = o[9] W and strip B at x = o[10] W, both at y = o[11] H,
/// each over the gate with its alpha times its weight (o[12], o[13]). The light is scaled by 2^o[14] (the
/// gate's exposure) and alpha by o[16]. The mask (colour channels; alpha 1) is 1 - alpha: 1 in the window,
/// 0 behind the gate body and the lit perforation holes. Nearest texels: every strip is the picture's own
/// size. The source is not read.
extern "C" __global__ void kernel_vantelor_overscan(Texture2DArg source, Texture2DArg destination, Texture2DArg gate0,
                                                    Texture2DArg gate1, Texture2DArg gate2, Texture2DArg gate3,
                                                    Texture2DArg strip_a, Texture2DArg strip_b, Texture2DArg mask,
                                                    const float* o)
{
    (void)source;
    const int width = int(destination.width), height = int(destination.height);
    const int left = int(gate0.width), right_x = width - int(gate1.width);
    const int top = int(gate2.height), bottom_y = height - int(gate3.height);
    const int a_x = int(floorf(o[9] * float(width))), b_x = int(floorf(o[10] * float(width)));
    const int strips_y = int(floorf(o[11] * float(height)));
    const float light = exp2f(o[14]);
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        const TexelRow gate_mask = texel_row(mask, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            float4 g = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
            if (x < left)
                g = gate_texel(gate0, x, y);
            else if (x >= right_x)
                g = gate_texel(gate1, x - right_x, y);
            else if (y < top)
                g = gate_texel(gate2, x - left, y);
            else if (y >= bottom_y)
                g = gate_texel(gate3, x - left, y - bottom_y);
            const float4 pa = gate_texel(strip_a, x - a_x, y - strips_y);
            g = gate_over(pa, pa.w * o[12], g);
            const float4 pb = gate_texel(strip_b, x - b_x, y - strips_y);
            g = gate_over(pb, pb.w * o[13], g);
            const float alpha = fminf(fmaxf(g.w * o[16], 0.0f), 1.0f);
            write_texel(out, x, make_float4(g.x * light, g.y * light, g.z * light, alpha));
            const float open = 1.0f - alpha;
            write_texel(gate_mask, x, make_float4(open, open, open, 1.0f));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_vantelor_overscan);

/// The overlay laid over the source with its top-left corner at `offset` destination pixels (the host
/// centres it), read at the nearest texel (the host's offsets are whole or half pixels); outside the overlay
/// its edge texels continue, so a gate picture a little lower than the frame still closes the frame's edge.
/// With a = overlay alpha x opacity: rgb = source (1 - a) + overlay a, or + overlay x opacity when
/// `premultiplied`; alpha = a + source alpha (1 - a), or the source's when `keep_alpha`. Where a reaches 1
/// and alpha is not kept the source is not read, so an opaque overlay may fill a destination whose contents
/// are undefined. Only the own pixel of the source is read, so it may be the destination.
extern "C" __global__ void kernel_vantelor_overscan_overlay(Texture2DArg source, Texture2DArg destination,
                                                            Texture2DArg overlay, float opacity, bool premultiplied,
                                                            bool keep_alpha, float2 offset)
{
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        const float v = float(y) + 0.5f - offset.y;
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float4 p = clamped_texel(overlay, float(x) + 0.5f - offset.x, v);
            const float a = p.w * opacity;
            const float k = premultiplied ? opacity : a;
            const bool covered = a >= 1.0f && !keep_alpha;
            const float4 s = covered ? make_float4(0.0f, 0.0f, 0.0f, 0.0f) : read_matching(in, x);
            const float4 r = make_float4(s.x * (1.0f - a) + p.x * k, s.y * (1.0f - a) + p.y * k,
                                         s.z * (1.0f - a) + p.z * k, keep_alpha ? s.w : a + s.w * (1.0f - a));
            write_texel(out, x, covered ? make_float4(r.x, r.y, r.z, 1.0f) : r);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_vantelor_overscan_overlay);

/// The overlay placed with its top-left corner at `offset` destination pixels (nearest texel), its edge
/// texels continued outside it, so every pixel of a larger destination is written. The source is not read.
extern "C" __global__ void kernel_vantelor_viewport_overlay(Texture2DArg source, Texture2DArg destination,
                                                            Texture2DArg overlay, float2 offset)
{
    (void)source;
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        const float v = float(y) + 0.5f - offset.y;
        VANTELOR_COLUMNS(x, destination.width)
        {
            write_texel(out, x, clamped_texel(overlay, float(x) + 0.5f - offset.x, v));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_vantelor_viewport_overlay);
