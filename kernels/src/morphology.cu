// Neighbourhood operators run as two one-dimensional passes, (1, 0) then (0, 1), each from one texture into
// another: together they cover the square of side 2 radius + 1 around the pixel. Their output never is
// their input.

#include <vantelor_filters.h>

/// The input texel of output pixel (x, y) moved by k steps along `direction`, clamped to the input; an
/// input of another size is read at the matching position.
__device__ __forceinline__ float4 read_along(const Texture2DArg& input, const Texture2DArg& output, int x, int y,
                                             int k, int2 direction)
{
    int sx = x, sy = y;
    if (input.width != output.width || input.height != output.height) {
        const float2 p = source_position(input, output, x, y);
        sx = int(p.x);
        sy = int(p.y);
    }
    sx = min(max(sx + k * direction.x, 0), int(input.width) - 1);
    sy = min(max(sy + k * direction.y, 0), int(input.height) - 1);
    return read_texel(input, sx, sy);
}

__device__ __forceinline__ float4 max4(float4 a, float4 b)
{
    return make_float4(fmaxf(a.x, b.x), fmaxf(a.y, b.y), fmaxf(a.z, b.z), fmaxf(a.w, b.w));
}

__device__ __forceinline__ float4 min4(float4 a, float4 b)
{
    return make_float4(fminf(a.x, b.x), fminf(a.y, b.y), fminf(a.z, b.z), fminf(a.w, b.w));
}

/// The extreme (max4 or min4) of the 2 radius + 1 texels along the direction.
template <float4 (*Extreme)(float4, float4)>
__device__ __forceinline__ void rank_filter(const Texture2DArg& input, const Texture2DArg& output, int radius,
                                           int2 direction)
{
    int x, y;
    if (!pixel_of_thread(output, x, y))
        return;
    float4 v = read_along(input, output, x, y, 0, direction);
    for (int k = 1; k <= radius; ++k)
        v = Extreme(v, Extreme(read_along(input, output, x, y, k, direction),
                               read_along(input, output, x, y, -k, direction)));
    write_texel(output, x, y, v);
}

/// Dilation: the channel-wise maximum along the direction. Bright spots grow into squares.
extern "C" __global__ void kernel_dilate(Texture2DArg input, Texture2DArg output, int radius, int2 direction)
{
    rank_filter<max4>(input, output, radius, direction);
}
VANTELOR_KERNEL(kernel_dilate);

/// Erosion: the channel-wise minimum along the direction. Bright details narrower than the square vanish.
extern "C" __global__ void kernel_erode(Texture2DArg input, Texture2DArg output, int radius, int2 direction)
{
    rank_filter<min4>(input, output, radius, direction);
}
VANTELOR_KERNEL(kernel_erode);

/// Saturation average: the pixel keeps its own Rec. 709 luma and alpha and takes the mean chroma (colour
/// minus its luma) of the texels along the direction. Chroma is linear and has no luma, so the two passes
/// give the box mean of the chroma over the square while brightness detail stays sharp: colour fringes
/// are spread into their surroundings and lose their saturation.
extern "C" __global__ void kernel_saturation_average(Texture2DArg input, Texture2DArg output, int radius,
                                                     int2 direction)
{
    int x, y;
    if (!pixel_of_thread(output, x, y))
        return;
    const float4 own = read_along(input, output, x, y, 0, direction);
    float4 chroma = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
    const int r = max(radius, 0);
    for (int k = -r; k <= r; ++k) {
        const float4 c = read_along(input, output, x, y, k, direction);
        const float l = luma(c);
        chroma = add4(chroma, make_float4(c.x - l, c.y - l, c.z - l, 0.0f));
    }
    chroma = scale4(chroma, 1.0f / float(2 * r + 1));
    const float l = luma(own);
    write_texel(output, x, y, make_float4(l + chroma.x, l + chroma.y, l + chroma.z, own.w));
}
VANTELOR_KERNEL(kernel_saturation_average);

/// Edges of a (blurred) image: per colour channel the central differences over a span of 2 `width` pixels,
/// g = (S(p + width e) - S(p - width e)) / 2 along x and y with bilinear samples, and the edge value
/// saturate(strength * |g|); alpha holds the strongest of the three. A flat image has no edges.
extern "C" __global__ void kernel_derivative_edges(Texture2DArg blurred, Texture2DArg edges, float width,
                                                   float strength)
{
    int x, y;
    if (!pixel_of_thread(edges, x, y))
        return;
    const float2 p = source_position(blurred, edges, x, y);
    const float4 gx = scale4(add4(sample_linear(blurred, p.x + width, p.y),
                                  scale4(sample_linear(blurred, p.x - width, p.y), -1.0f)),
                             0.5f);
    const float4 gy = scale4(add4(sample_linear(blurred, p.x, p.y + width),
                                  scale4(sample_linear(blurred, p.x, p.y - width), -1.0f)),
                             0.5f);
    const float r = __saturatef(strength * sqrtf(gx.x * gx.x + gy.x * gy.x));
    const float g = __saturatef(strength * sqrtf(gx.y * gx.y + gy.y * gy.y));
    const float b = __saturatef(strength * sqrtf(gx.z * gx.z + gy.z * gy.z));
    write_texel(edges, x, y, make_float4(r, g, b, fmaxf(r, fmaxf(g, b))));
}
VANTELOR_KERNEL(kernel_derivative_edges);
