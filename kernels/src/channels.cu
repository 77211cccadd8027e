// One colour channel of an image as a linear float buffer (width x height, rows without gaps), possibly at
// a lower resolution than the image, and the per-channel separable convolution over such buffers.
//
// Transfer curve of the split and merge: when a channel's flag is set, the split can store the channel
// through the log curve E(v) = log(1 + a v) / log(1 + a) (a = values_a of the channel; linear with the same
// slope below 0; the identity for a <= 0) and the merge can undo it, so that a blur in between averages
// compressed values and bright highlights do not swamp their surroundings. `direction` says which way the
// kernel goes: 0 applies E, 1 its inverse, any other value neither. The merge multiplies the channel by
// values_b. `kind` is not used by these kernels.

#include <vantelor_filters.h>

__device__ __forceinline__ float log_encode(float v, float a)
{
    if (!(a > 0.0f))
        return v;
    const float norm = log1pf(a);
    return v > 0.0f ? log1pf(a * v) / norm : v * a / norm;
}

__device__ __forceinline__ float log_decode(float e, float a)
{
    if (!(a > 0.0f))
        return e;
    const float norm = log1pf(a);
    return e > 0.0f ? expm1f(e * norm) / a : e * norm / a;
}

__device__ __forceinline__ float transfer(float v, float a, unsigned char flag, int direction)
{
    if (!flag)
        return v;
    if (direction == 0)
        return log_encode(v, a);
    if (direction == 1)
        return log_decode(v, a);
    return v;
}

/// buffer[y * width + x] = channel `channel` of the source averaged over the area that buffer pixel (x, y)
/// covers (the buffer may be smaller than the image), passed through the transfer curve.
extern "C" __global__ void image_to_one_channel(Texture2DArg source, float* buffer, int width, int height, int channel,
                                                float values_a, float values_b, unsigned char flag, int direction,
                                                int kind)
{
    const int x = int(blockIdx.x * blockDim.x + threadIdx.x), y = int(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= width || y >= height)
        return;
    const float v = component(box_average_of_pixel(source, width, height, x, y), channel);
    buffer[size_t(y) * size_t(width) + size_t(x)] = transfer(v, values_a, flag, direction);
}
VANTELOR_KERNEL(image_to_one_channel);

/// Bilinear read of a one-channel buffer at (u, v) in its pixel units, clamped at the edges.
__device__ __forceinline__ float sample_buffer(const float* buffer, int width, int height, float u, float v)
{
    const float bx = fminf(fmaxf(u - 0.5f, 0.0f), float(width - 1));
    const float by = fminf(fmaxf(v - 0.5f, 0.0f), float(height - 1));
    const int x0 = int(bx), y0 = int(by);
    const int x1 = min(x0 + 1, width - 1), y1 = min(y0 + 1, height - 1);
    const float fx = bx - float(x0), fy = by - float(y0);
    const size_t w = size_t(width);
    const float top = buffer[y0 * w + x0] + (buffer[y0 * w + x1] - buffer[y0 * w + x0]) * fx;
    const float bottom = buffer[y1 * w + x0] + (buffer[y1 * w + x1] - buffer[y1 * w + x0]) * fx;
    return top + (bottom - top) * fy;
}

/// Channel `channel` of the destination pixel = values_b * the transfer curve of the buffer read bilinearly
/// at the pixel's position (upsampling a reduced channel); the other channels keep their values. The
/// destination is both argument 0 (read at its own pixel) and argument 1.
extern "C" __global__ void one_channel_to_image(Texture2DArg image, Texture2DArg destination, const float* buffer,
                                                int width, int height, int channel, float values_a, float values_b,
                                                unsigned char flag, int direction, int kind)
{
    int x, y;
    if (!pixel_of_thread(destination, x, y))
        return;
    float stored;
    if (width == int(destination.width) && height == int(destination.height)) {
        stored = buffer[size_t(y) * size_t(width) + size_t(x)];
    } else {
        const float u = (float(x) + 0.5f) * float(width) / float(destination.width);
        const float v = (float(y) + 0.5f) * float(height) / float(destination.height);
        stored = sample_buffer(buffer, width, height, u, v);
    }
    const float value = values_b * transfer(stored, values_a, flag, direction);
    write_texel(destination, x, y, with_component(read_texel(image, x, y), channel, value));
}
VANTELOR_KERNEL(one_channel_to_image);

/// Index i folded into [0, n): mirrored for mode 0, clamped for any other mode.
__device__ __forceinline__ int edge_index(int i, int n, int mode)
{
    return mode == 0 ? mirror_index(i, n) : min(max(i, 0), n - 1);
}

/// out(x, y) = sum over k of weights[k] * in(x + k - count / 2, y), or along y when `vertical`:
/// one pass of a separable convolution with a full odd-length kernel.
__device__ __forceinline__ void convolve_line(const float* input, float* output, int width, int height,
                                              const float* weights, int count, int mode, bool vertical)
{
    const int x = int(blockIdx.x * blockDim.x + threadIdx.x), y = int(blockIdx.y * blockDim.y + threadIdx.y);
    if (x >= width || y >= height)
        return;
    const int c = count / 2;
    const size_t w = size_t(width);
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) {
        const int xx = vertical ? x : edge_index(x + k - c, width, mode);
        const int yy = vertical ? edge_index(y + k - c, height, mode) : y;
        sum += weights[k] * input[size_t(yy) * w + size_t(xx)];
    }
    output[size_t(y) * w + size_t(x)] = sum;
}

/// The horizontal pass of a per-channel separable convolution; `mode` 0 mirrors at the edges, others clamp.
extern "C" __global__ void kernel_convolve_horizontal(const float* input, float* output, int width, int height,
                                                      const float* weights, int count, int mode, int channel)
{
    convolve_line(input, output, width, height, weights, count, mode, false);
}
VANTELOR_KERNEL(kernel_convolve_horizontal);

/// The vertical pass of a per-channel separable convolution.
extern "C" __global__ void kernel_convolve_vertical(const float* input, float* output, int width, int height,
                                                    const float* weights, int count, int mode, int channel)
{
    convolve_line(input, output, width, height, weights, count, mode, true);
}
VANTELOR_KERNEL(kernel_convolve_vertical);
