// Resampling of a source texture into a destination of another size, and the paired line pass of the fast
// blur. Destination pixel (x, y) stands for the source position ((x + 0.5) * sw / dw, (y + 0.5) * sh / dh);
// edges are mirrored. Every kernel here reads neighbours, so its destination is never its source.

#include <vantelor_filters.h>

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
    const bool same_size = source.width == destination.width && source.height == destination.height;
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            if (same_size) {
                copy_texel_run(texel_row(source, y), out, x0, n);
                continue;
            }
            float4 values[VANTELOR_RUN];
            box_average_run(source, int(destination.width), int(destination.height), x0, y, n, values);
            write_texel_span(out, x0, n, values);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_box_average);

/// Bilinear: the four source texels around the position, weighted by the position's fractions. At texel
/// centres (equal sizes) a run whose texels allow it takes its first texels as they are (see
/// bilinear_centres), which gives the same bits; on the CPU a whole row of half texels at once, copied
/// while checked (cpu::bilinear_centre_row).
extern "C" __global__ void kernel_bilinear(Texture2DArg source, Texture2DArg destination)
{
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        const LinearRows rows = linear_rows(source, source_coordinate(y, source.height, destination.height));
#ifndef __CUDACC__
        if (cpu::bilinear_centre_row(source, destination, rows, out))
            continue;
#endif
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float px[VANTELOR_RUN];
            for (int i = 0; i < n; ++i)
                px[i] = source_coordinate(x0 + i, source.width, destination.width);
            AxisRun columns;
            axis_run(px, n, int(source.width), columns);
            if (bilinear_centres(rows, columns, n, out, x0))
                continue;
            RunWindow scratch;
            float4 samples[VANTELOR_RUN];
            bilinear_run(scratch, rows, columns, n, samples);
            write_texel_span(out, x0, n, samples);
        }
    }
}
VANTELOR_ROW_KERNEL(kernel_bilinear);

/// One line pass of the fast blur along `direction` ((1, 0) or (0, 1)): the sum over the pairs j of
/// weights[j] * (S(p + offsets[j] d) + S(p - offsets[j] d)), S the bilinear sample of the source. Each
/// linear read at a fractional offset stands for two neighbouring taps of the symmetric kernel, whose centre
/// weight is split over the first pair's two reads. A run of columns is summed pair by pair, in that order
/// per pixel. Along the row, the pixel's own two rows are converted once per run over the reach of every
/// pair; along the column, each shifted pair of rows once over the run's columns. At equal sizes the
/// pixel's own rows (along the row) or columns (along the column) are texel centres, blended at weight 0:
/// the sums leave that blend out where the texels are tame, which gives the same sums; there the CPU sums a
/// whole row's columns at once where every pair lies along one axis (cpu::line_row).
extern "C" __global__ void kernel_convolve2_line(Texture2DArg source, Texture2DArg destination, const float* weights,
                                                 const float* offsets, int count, float2 direction)
{
    const int width = int(source.width);
    VANTELOR_ROW(y, destination.height)
    {
        const TexelRow out = texel_row(destination, y);
        const float py = source_coordinate(y, source.height, destination.height);
#ifndef __CUDACC__
        if (cpu::line_row(source, destination, out, py, weights, offsets, count, direction))
            continue;
#endif
        // Along a row or a column one axis of every read is the pixel's own (p + 0 is p): it is resolved
        // once, the other one per read.
        const LinearRows own_rows = linear_rows(source, py);
        // How far the pairs along the row read beyond a column (a run's width at most, else no window).
        float reach = 0.0f;
        for (int j = 0; j < count; ++j) {
            const float dx = offsets[j] * direction.x, dy = offsets[j] * direction.y;
            if (dy == 0.0f)
                reach = fmaxf(reach, fminf(fabsf(dx) + 2.0f, float(VANTELOR_RUN)));
        }
        const int margin = int(reach);
        VANTELOR_COLUMN_RUNS(x0, n, destination.width)
        {
            float px[VANTELOR_RUN], shifted[VANTELOR_RUN];
            float4 sums[VANTELOR_RUN], ahead[VANTELOR_RUN], behind[VANTELOR_RUN];
            for (int i = 0; i < n; ++i) {
                px[i] = source_coordinate(x0 + i, source.width, destination.width);
                sums[i] = make_float4(0.0f, 0.0f, 0.0f, 0.0f);
            }
            AxisRun own_columns, after, before;
            axis_run(px, n, width, own_columns);
            const bool own_whole = axes_whole(own_columns, n);
            // The own rows over the reach of every pair along the row, converted once for all of them.
            RunWindow own, scratch;
            own.first = own.count = 0;
            bool top_only = false;
            if (VANTELOR_RUN > 1 && margin > 0) {
                const int first = max(own_columns.first - margin, 0), last = min(own_columns.last + margin, width - 1);
                // Blended at weight 0, the bottom row only decides whether a sample is finite: it is checked,
                // not converted.
                if (own_rows.w == 0.0f && row_span_tame(own_rows.b, first, last - first + 1)) {
                    fill_window_top(own, own_rows, first, last);
                    top_only = own.count > 0 && texels_tame(own.top, own.count);
                }
                if (!top_only)
                    fill_window(own, own_rows, first, last);
            }
            for (int j = 0; j < count; ++j) {
                const float dx = offsets[j] * direction.x, dy = offsets[j] * direction.y;
                if (dy == 0.0f) {
                    // Along the row: the pixel's own rows at shifted columns (px + 0 is px).
                    for (int i = 0; i < n; ++i)
                        shifted[i] = px[i] + dx;
                    axis_run(shifted, n, width, after);
                    for (int i = 0; i < n; ++i)
                        shifted[i] = px[i] - dx;
                    axis_run(shifted, n, width, before);
                    if (line_row_pair(own, top_only, after, before, n, weights[j], sums))
                        continue;
                    line_row_samples(own, top_only, scratch, own_rows, after, n, ahead);
                    line_row_samples(own, top_only, scratch, own_rows, before, n, behind);
                } else if (dx == 0.0f) {
                    // Along the column: the pixel's own columns in shifted rows.
                    line_column_samples(scratch, linear_rows(source, py + dy), own_columns, own_whole, n, ahead);
                    line_column_samples(scratch, linear_rows(source, py - dy), own_columns, own_whole, n, behind);
                } else {
                    const LinearRows rows_after = linear_rows(source, py + dy);
                    const LinearRows rows_before = linear_rows(source, py - dy);
                    for (int i = 0; i < n; ++i) {
                        ahead[i] = sample_linear(rows_after, linear_axis(px[i] + dx, width));
                        behind[i] = sample_linear(rows_before, linear_axis(px[i] - dx, width));
                    }
                }
                const float weight = weights[j];
                for (int i = 0; i < n; ++i)
                    sums[i] = madd4(sums[i], add4(ahead[i], behind[i]), weight);
            }
            write_texel_span(out, x0, n, sums);
        }
    }
}
VANTELOR_ROW_KERNEL_THREADS(kernel_convolve2_line, 512);  // over 64 registers a thread (ptxas)
