#pragma once
// The CPU's run form of halation.cu's highlight mask at a reduced size, which halation.cu includes on the
// CPU only: the source boxes of a run of mask pixels are read row by row as one span of texels each,
// converted once, rather than texel by texel for every pixel, with box_average_of_pixel's sums bit for bit.

namespace cpu {

/// Most source texels of a row that the boxes of one run cover: a reduction up to four times.
constexpr int halation_box_texels = 4 * VANTELOR_RUN + 2;

/// out[p] = box_average_of_pixel(source, width, height, x0 + p, y) for p < n, with the same sums in the same
/// order; false, and nothing done, when the run's boxes span more texels of a row than it holds.
__forceinline__ inline bool box_average_run(const Texture2DArg& source, int width, int height, int x0, int n, int y,
                                            float4* out)
{
    const int w = int(source.width), h = int(source.height);
    const float sx = float(source.width) / float(width);
    const float sy = float(source.height) / float(height);
    const int first = max(int(floorf(float(x0) * sx)), 0);
    const int end = min(int(ceilf(float(x0 + n) * sx)), w);
    if (end - first > halation_box_texels)
        return false;
    float4 texels[halation_box_texels];
    float4 sum[VANTELOR_RUN];
    float total[VANTELOR_RUN];
    for (int p = 0; p < n; ++p) {
        sum[p] = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
        total[p] = 0.0f;
    }
    const float y0 = float(y) * sy, y1 = float(y + 1) * sy;
    const int j0 = max(int(floorf(y0)), 0), j1 = min(int(ceilf(y1)), h);
    for (int j = j0; j < j1; ++j) {
        const float wy = fminf(y1, float(j + 1)) - fmaxf(y0, float(j));
        if (wy <= 0.0f)
            continue;
        ::read_texel_span(texel_row(source, j), first, end - first, texels);
        for (int p = 0; p < n; ++p) {
            const float x0p = float(x0 + p) * sx, x1p = float(x0 + p + 1) * sx;
            const int i0 = max(int(floorf(x0p)), 0), i1 = min(int(ceilf(x1p)), w);
            for (int i = i0; i < i1; ++i) {
                const float wx = fminf(x1p, float(i + 1)) - fmaxf(x0p, float(i));
                if (wx <= 0.0f)
                    continue;
                sum[p] = madd4(sum[p], texels[i - first], wx * wy);
                total[p] += wx * wy;
            }
        }
    }
    for (int p = 0; p < n; ++p)
        out[p] = total[p] > 0.0f ? scale4(sum[p], 1.0f / total[p]) : sum[p];
    return true;
}

}  // namespace cpu
