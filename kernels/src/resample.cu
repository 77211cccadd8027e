// Resampling of a source texture into a destination of another size, and the paired line pass of the fast
// blur. Destination pixel (x, y) stands for the source position ((x + 0.5) * sw / dw, (y + 0.5) * sh / dh);
// edges are mirrored. Every kernel here reads neighbours, so its destination is never its source.

#include <vantelor_filters.h>

/// The sample of the source at the position of each destination pixel, by `Sample`.
template <float4 (*Sample)(const Texture2DArg&, float, float)>
__device__ __forceinline__ void resample(const Texture2DArg& source, const Texture2DArg& destination)
{
    int x, y;
    if (!pixel_of_thread(destination, x, y))
        return;
    const float2 p = source_position(source, destination, x, y);
    write_texel(destination, x, y, Sample(source, p.x, p.y));
}

__device__ __forceinline__ float4 sample_catmull_rom(const Texture2DArg& t, float u, float v)
{
    return sample_cubic(t, u, v, false);
}

__device__ __forceinline__ float4 sample_bspline(const Texture2DArg& t, float u, float v)
{
    return sample_cubic(t, u, v, true);
}

/// Bilinear: the four source texels around the position, weighted by the position's fractions.
extern "C" __global__ void kernel_bilinear(Texture2DArg source, Texture2DArg destination)
{
    resample<sample_linear>(source, destination);
}
VANTELOR_KERNEL(kernel_bilinear);

/// Bicubic: the 4 x 4 texels around the position with Catmull-Rom weights, which pass through the texels
/// and keep edges sharp (with a slight overshoot at hard steps).
extern "C" __global__ void kernel_bicubic(Texture2DArg source, Texture2DArg destination)
{
    resample<sample_catmull_rom>(source, destination);
}
VANTELOR_KERNEL(kernel_bicubic);

/// Smooth bicubic: the 4 x 4 texels with cubic B-spline weights, which are never negative, so the result
/// is smooth and never overshoots (it softens slightly, even at equal sizes).
extern "C" __global__ void kernel_smooth_bicubic(Texture2DArg source, Texture2DArg destination)
{
    resample<sample_bspline>(source, destination);
}
VANTELOR_KERNEL(kernel_smooth_bicubic);

/// Box average: the mean of the source area that the destination pixel covers, each texel weighted by the
/// part of it inside (an exact area reduction without aliasing; upscaling takes the covering texel).
extern "C" __global__ void kernel_box_average(Texture2DArg source, Texture2DArg destination)
{
    int x, y;
    if (!pixel_of_thread(destination, x, y))
        return;
    write_texel(destination, x, y, box_average_of_pixel(source, int(destination.width), int(destination.height), x, y));
}
VANTELOR_KERNEL(kernel_box_average);

/// One line pass of the fast blur along `direction` ((1, 0) or (0, 1)): the sum over the pairs j of
/// weights[j] * (S(p + offsets[j] d) + S(p - offsets[j] d)), S the bilinear sample of the source. Each
/// linear read at a fractional offset stands for two neighbouring taps of the symmetric kernel, whose centre
/// weight is split over the first pair's two reads.
extern "C" __global__ void kernel_convolve2_line(Texture2DArg source, Texture2DArg destination, const float* weights,
                                                 const float* offsets, int count, float2 direction)
{
    int x, y;
    if (!pixel_of_thread(destination, x, y))
        return;
    const float2 p = source_position(source, destination, x, y);
    float4 sum = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    for (int j = 0; j < count; ++j) {
        const float dx = offsets[j] * direction.x, dy = offsets[j] * direction.y;
        const float4 pair = add4(sample_linear(source, p.x + dx, p.y + dy), sample_linear(source, p.x - dx, p.y - dy));
        sum = madd4(sum, pair, weights[j]);
    }
    write_texel(destination, x, y, sum);
}
VANTELOR_KERNEL(kernel_convolve2_line);
