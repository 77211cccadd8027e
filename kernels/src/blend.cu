// Blending of an overlay over a source, and the affine transform of an image.

#include <vantelor_matching.h>

/// The blend of source s and overlay o by mode: 0 normal (o), 1 add, 2 multiply, 3 screen
/// (s + o - s o), 4 lighten (max), 5 darken (min), 6 difference (|s - o|); other modes are normal.
template <int Mode>
__device__ __forceinline__ float blend_channel(float s, float o)
{
    switch (Mode) {
    case 1: return s + o;
    case 2: return s * o;
    case 3: return s + o - s * o;
    case 4: return fmaxf(s, o);
    case 5: return fminf(s, o);
    case 6: return fabsf(s - o);
    default: return o;
    }
}

/// s (1 - t) + b t: exactly s at t = 0 and exactly b at t = 1.
__device__ __forceinline__ float blend_mix(float s, float b, float t)
{
    return s * (1.0f - t) + b * t;
}

/// The pixels of one destination row blended in mode Mode (see kernel_blend), the mode fixed for the row's
/// loop; without a mask m is 1.
template <int Mode>
__device__ __forceinline__ void blend_row(const Texture2DArg& source, const Texture2DArg& destination,
                                          const Texture2DArg& overlay, const Texture2DArg& mask, bool has_mask,
                                          float opacity, int option, int y)
{
    const MatchingRow s_row = matching_row(source, destination, y);
    const MatchingRow o_row = matching_row(overlay, destination, y);
    const MatchingRow m_row = has_mask ? matching_row(mask, destination, y) : MatchingRow{};
    const TexelRow out = texel_row(destination, y);
    VANTELOR_COLUMNS(x, destination.width)
    {
        const float4 s = read_matching(s_row, x);
        const float4 o = read_matching(o_row, x);
        const float4 m = has_mask ? read_matching(m_row, x) : make_float4(1.0f, 1.0f, 1.0f, 1.0f);
        float4 r = make_float4(blend_mix(s.x, blend_channel<Mode>(s.x, o.x), opacity * m.x),
                               blend_mix(s.y, blend_channel<Mode>(s.y, o.y), opacity * m.y),
                               blend_mix(s.z, blend_channel<Mode>(s.z, o.z), opacity * m.z),
                               blend_mix(s.w, blend_channel<Mode>(s.w, o.w), opacity * m.w));
        if (option == 1)
            r.w = s.w;
        write_texel(out, x, r);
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
        switch (mode) {
        case 1: blend_row<1>(source, destination, overlay, mask, has_mask, opacity, option, y); break;
        case 2: blend_row<2>(source, destination, overlay, mask, has_mask, opacity, option, y); break;
        case 3: blend_row<3>(source, destination, overlay, mask, has_mask, opacity, option, y); break;
        case 4: blend_row<4>(source, destination, overlay, mask, has_mask, opacity, option, y); break;
        case 5: blend_row<5>(source, destination, overlay, mask, has_mask, opacity, option, y); break;
        case 6: blend_row<6>(source, destination, overlay, mask, has_mask, opacity, option, y); break;
        default: blend_row<0>(source, destination, overlay, mask, has_mask, opacity, option, y); break;
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_blend);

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
