// Gate weave: the whole frame moved, turned and zoomed about its centre, as film weaves in a projector gate.

#include <vantelor_texture.h>

/// With c the frame's centre and p a destination pixel centre (both in pixels), the destination takes the
/// bilinear sample of the source at c + scale R(angle) (p - c) - (translate_x width, translate_y height),
/// mirrored beyond the edges. So the picture is magnified by 1 / scale, turned by `angle` radians
/// (counter-clockwise on screen for positive angles) and shifted by the translations, fractions of the
/// frame's width and height (positive: right and down). Scale 1 with no turn or shift samples every texel
/// at its own centre and gives the source exactly. The source is a copy the launch does not write.
extern "C" __global__ void kernel_gate_weave(Texture2DArg source, Texture2DArg destination, float scale,
                                             float translate_x, float translate_y, float angle)
{
    const float width = float(destination.width), height = float(destination.height);
    const float cx = 0.5f * width, cy = 0.5f * height;
    const float c = scale * cosf(angle), s = scale * sinf(angle);
    // Source texels per destination pixel when the sizes differ (the chain passes equal sizes).
    const float kx = float(source.width) / width, ky = float(source.height) / height;
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        const float dy = float(y) + 0.5f - cy;
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float dx = float(x) + 0.5f - cx;
            const float u = cx + c * dx - s * dy - translate_x * width;
            const float v = cy + s * dx + c * dy - translate_y * height;
            write_texel(out, x, sample_linear(source, u * kx, v * ky));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_gate_weave);
