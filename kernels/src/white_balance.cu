// The input tool's white balance.

#include <vantelor_lanes.h>
#include <vantelor_matching.h>

/// r = s x gain for the colour channels of the MATCHING_PIXELS texels at s, alpha s's.
__device__ __forceinline__ void white_balance_pixels(const float4* s, float4 gain, float4* r)
{
#ifndef __CUDACC__
    const Lanes g = {gain.x, gain.y, gain.z, 0.0f, gain.x, gain.y, gain.z, 0.0f};
    cpu::map_texel_pair(s, s, s, true, r, [g](Lanes s, Lanes, Lanes) { return s * g; });
    return;
#endif
    *r = make_float4(s->x * gain.x, s->y * gain.y, s->z * gain.z, s->w);
}

/// Channel gains (2^(t + k/2), 2^-k, 2^(-t + k/2)) for temperature t (red against blue; warmer for t > 0)
/// and tint k (green against magenta; more magenta for k > 0), divided by their Rec. 709 luma relative to
/// that of (1, 1, 1), so that the brightness of neutral colours stays put. destination.rgb = source.rgb x
/// gains, alpha kept; t = k = 0 is exactly the identity. Only the own pixel is read.
extern "C" __global__ void kernel_white_balance(Texture2DArg source, Texture2DArg destination, float temperature,
                                                float tint)
{
    float4 gain = make_float4(exp2f(temperature + 0.5f * tint), exp2f(-tint), exp2f(-temperature + 0.5f * tint), 1.0f);
    const float norm = luma(gain) / luma(make_float4(1.0f, 1.0f, 1.0f, 1.0f));
    gain = scale4(gain, 1.0f / norm);
    VANTELOR_ROW(y, destination.height)
    {
        const MatchingRow in = matching_row(source, destination, y);
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float4 s[VANTELOR_RUN];
            read_matching_run(in, x0, n, s);
            pad_run(s, n, MATCHING_PIXELS);
            for (int i = 0; i < n; i += MATCHING_PIXELS)
                white_balance_pixels(s + i, gain, s + i);
            write_texel_span(out, x0, n, s);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_white_balance);
