// Crop, flip and quarter-turn rotation: each destination pixel copies one source pixel, converted between
// the two textures' storage kinds. The destination is never the source.

#include <vantelor_texture.h>

/// destination(x, y) = source(x + left, y + top): the kept region begins at (left, top) of the source.
extern "C" __global__ void kernel_crop(Texture2DArg source, Texture2DArg destination, int left, int top)
{
    VANTELOR_ROW(y, destination.height)
    {
        const int sy = y + top;
        if (sy < 0 || sy >= int(source.height))
            continue;
        const TexelRow in = texel_row(source, sy);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            const int sx = x + left;
            if (sx >= 0 && sx < int(source.width))
                write_texel(out, x, read_texel(in, sx));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_crop);

/// Mirrors left-right when `horizontal` is set and top-bottom when `vertical` is set.
extern "C" __global__ void kernel_flip(Texture2DArg source, Texture2DArg destination, bool horizontal, bool vertical)
{
    VANTELOR_ROW(y, destination.height)
    {
        if (y >= int(source.height))
            continue;
        const TexelRow in = texel_row(source, vertical ? int(source.height) - 1 - y : y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            if (x < int(source.width))
                write_texel(out, x, read_texel(in, horizontal ? int(source.width) - 1 - x : x));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_flip);

/// Mode 0 copies; mode 2 turns a quarter counter-clockwise; every other mode a quarter clockwise. A turn
/// makes the destination's width the source's height: clockwise, destination (x, y) is source
/// (y, height - 1 - x); counter-clockwise, source (width - 1 - y, x).
extern "C" __global__ void kernel_rotate90(Texture2DArg source, Texture2DArg destination, int mode)
{
    const int w = int(source.width), h = int(source.height);
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        {
            int sx = x, sy = y;
            if (mode == 2) {
                sx = w - 1 - y;
                sy = x;
            } else if (mode != 0) {
                sx = y;
                sy = h - 1 - x;
            }
            if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                write_texel(out, x, read_texel(source, sx, sy));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_rotate90);
