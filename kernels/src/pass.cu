// The texture-to-texture copy.

#include <vantelor_texture.h>

/// destination(x, y) = source(x, y) when the sizes agree, converted between storage kinds. When they
/// differ the source is resampled bilinearly at the destination's texel centres: destination pixel x
/// takes the source at (x + 0.5) * source width / destination width, mirrored at the edges. Only the
/// copy of equal sizes may run in place.
extern "C" __global__ void kernel_vantelor_pass(Texture2DArg source, Texture2DArg destination)
{
    const bool same_size = source.width == destination.width && source.height == destination.height;
    const float sx = float(source.width) / float(destination.width);
    const float sy = float(source.height) / float(destination.height);
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        if (same_size) {
            const TexelRow in = texel_row(source, y);
            VANTELOR_COLUMN_RUNS(x0, n, destination.width)
            copy_texel_run(in, out, x0, n);
        } else {
            LinearRowSampler row = linear_row_sampler(source, (float(y) + 0.5f) * sy);
            VANTELOR_COLUMNS(x, destination.width)
            write_texel(out, x, sample_linear(source, row, (float(x) + 0.5f) * sx));
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_vantelor_pass);
