// Resampling of a source texture into a destination of another size, and the paired line pass of the fast
// blur. Destination pixel (x, y) stands for the source position ((x + 0.5) * sw / dw, (y + 0.5) * sh / dh);
// edges are mirrored. Every kernel here reads neighbours, so its destination is never its source.

#include <vantelor_filters.h>

/// Bilinear: the four source texels around the position, weighted by the position's fractions.
extern "C" __global__ void kernel_bilinear(Texture2DArg source, Texture2DArg destination)
{
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        LinearRowSampler row = linear_row_sampler(source, source_coordinate(y, source.height, destination.height));
        VANTELOR_COLUMNS(x, destination.width)
        write_texel(out, x, sample_linear(source, row, source_coordinate(x, source.width, destination.width)));
    }
}
VANTELOR_ROW_KERNEL(kernel_bilinear);

/// The 4 x 4 cubic sample of the source at each destination pixel's position; `smooth` picks the B-spline.
__device__ __forceinline__ void resample_cubic(const Texture2DArg& source, const Texture2DArg& destination, bool smooth)
{
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        const CubicRows rows = cubic_rows(source, source_coordinate(y, source.height, destination.height), smooth);
        VANTELOR_COLUMNS(x, destination.width)
        write_texel(out, x, sample_cubic(source, rows, source_coordinate(x, source.width, destination.width), smooth));
    }
}

/// Bicubic: the 4 x 4 texels around the position with Catmull-Rom weights, which pass through the texels
/// and keep edges sharp (with a slight overshoot at hard steps).
extern "C" __global__ void kernel_bicubic(Texture2DArg source, Texture2DArg destination)
{
    resample_cubic(source, destination, false);
}
VANTELOR_ROW_KERNEL(kernel_bicubic);

/// Smooth bicubic: the 4 x 4 texels with cubic B-spline weights, which are never negative, so the result
/// is smooth and never overshoots (it softens slightly, even at equal sizes).
extern "C" __global__ void kernel_smooth_bicubic(Texture2DArg source, Texture2DArg destination)
{
    resample_cubic(source, destination, true);
}
VANTELOR_ROW_KERNEL(kernel_smooth_bicubic);

/// Box average: the mean of the source area that the destination pixel covers, each texel weighted by the
/// part of it inside (an exact area reduction without aliasing; upscaling takes the covering texel).
extern "C" __global__ void kernel_box_average(Texture2DArg source, Texture2DArg destination)
{
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMNS(x, destination.width)
        write_texel(out, x, box_average_of_pixel(source, int(destination.width), int(destination.height), x, y));
    }
}
VANTELOR_ROW_KERNEL(kernel_box_average);

/// One line pass of the fast blur along `direction` ((1, 0) or (0, 1)): the sum over the pairs j of
/// weights[j] * (S(p + offsets[j] d) + S(p - offsets[j] d)), S the bilinear sample of the source. Each
/// linear read at a fractional offset stands for two neighbouring taps of the symmetric kernel, whose centre
/// weight is split over the first pair's two reads.
extern "C" __global__ void kernel_convolve2_line(Texture2DArg source, Texture2DArg destination, const float* weights,
                                                 const float* offsets, int count, float2 direction)
{
    const int width = int(source.width);
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        const float py = source_coordinate(y, source.height, destination.height);
        // Along a row or a column one axis of every read is the pixel's own (p + 0 is p): it is resolved
        // once, the other one per read.
        const LinearRows own_rows = linear_rows(source, py);
        VANTELOR_COLUMNS(x, destination.width)
        {
            const float px = source_coordinate(x, source.width, destination.width);
            const LinearAxis own_columns = linear_axis(px, width);
            float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
            for (int j = 0; j < count; ++j) {
                const float dx = offsets[j] * direction.x, dy = offsets[j] * direction.y;
                const LinearAxis after = dx == 0.0f ? own_columns : linear_axis(px + dx, width);
                const LinearAxis before = dx == 0.0f ? own_columns : linear_axis(px - dx, width);
                const float4 pair = add4(sample_linear(dy == 0.0f ? own_rows : linear_rows(source, py + dy), after),
                                         sample_linear(dy == 0.0f ? own_rows : linear_rows(source, py - dy), before));
                sum = madd4(sum, pair, weights[j]);
            }
            write_texel(out, x, sum);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_convolve2_line);
