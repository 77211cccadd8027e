// Blending of an overlay over a source, and the affine transform of an image.

#include <vantelor_filters.h>

/// The blend of source s and overlay o by mode: 0 normal (o), 1 add, 2 multiply, 3 screen
/// (s + o - s o), 4 lighten (max), 5 darken (min), 6 difference (|s - o|); other modes are normal.
__device__ __forceinline__ float blend_channel(float s, float o, int mode)
{
    switch (mode) {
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

/// destination = mix(s, blend(s, o), opacity * m), channel by channel: s the source, o the overlay, m the
/// mask (1 without one), each read at the destination pixel (bilinearly when its size differs). Opacity 0
/// gives the source, opacity 1 with a white mask the blend. `option` 1 keeps the source's alpha; any
/// other option blends alpha too. Only the own pixel of the source is read, so it may be the destination.
extern "C" __global__ void kernel_blend(Texture2DArg source, Texture2DArg destination, Texture2DArg overlay,
                                        bool has_mask, float opacity, int mode, int option, Texture2DArg mask)
{
    int x, y;
    if (!pixel_of_thread(destination, x, y))
        return;
    const float4 s = read_matching(source, destination, x, y);
    const float4 o = read_matching(overlay, destination, x, y);
    const float4 m = has_mask ? read_matching(mask, destination, x, y) : make_float4(1.0f, 1.0f, 1.0f, 1.0f);
    float4 r = make_float4(blend_mix(s.x, blend_channel(s.x, o.x, mode), opacity * m.x),
                           blend_mix(s.y, blend_channel(s.y, o.y, mode), opacity * m.y),
                           blend_mix(s.z, blend_channel(s.z, o.z, mode), opacity * m.z),
                           blend_mix(s.w, blend_channel(s.w, o.w, mode), opacity * m.w));
    if (option == 1)
        r.w = s.w;
    write_texel(destination, x, y, r);
}
VANTELOR_KERNEL(kernel_blend);

/// Affine resampling about the image centre. With q the destination pixel's position relative to the
/// centre in normalised units, the source is read at centre + offset + R(angle) S q, where S scales by
/// (scale_x, scale_y) and R turns by `angle` radians in pixel space (so turns keep their shape on
/// non-square images). A scale below 1 magnifies; an offset of +0.1 shows the image moved left by a tenth
/// of its width. Outside the source the result is transparent black. Scale 1, offset 0 and angle 0 copy.
extern "C" __global__ void kernel_transformation(Texture2DArg source, Texture2DArg destination, float scale_x,
                                                 float scale_y, float offset_x, float offset_y, float angle)
{
    int x, y;
    if (!pixel_of_thread(destination, x, y))
        return;
    const float w = float(source.width), h = float(source.height);
    const float qx = ((float(x) + 0.5f) / float(destination.width) - 0.5f) * scale_x * w;
    const float qy = ((float(y) + 0.5f) / float(destination.height) - 0.5f) * scale_y * h;
    const float c = cosf(angle), s = sinf(angle);
    const float u = (c * qx - s * qy) + (0.5f + offset_x) * w;
    const float v = (s * qx + c * qy) + (0.5f + offset_y) * h;
    float4 value = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    if (u >= 0.0f && v >= 0.0f && u <= w && v <= h)
        value = sample_linear(source, u, v);
    write_texel(destination, x, y, value);
}
VANTELOR_KERNEL(kernel_transformation);
