#pragma once
// The CPU's run forms of ca_reduction.cu, which includes this header on the CPU only.

#include <new>

namespace cpu {

/// The horizontal taps of the runs of a thread's strip of destination columns in a texture of another size
/// (matching_axes). They depend on the two widths and the columns alone, the same for every row: a thread
/// keeps those of its last strip instead of working them out run by run for each row.
struct StripAxes {
    float width = 0.0f, destination_width = 0.0f;
    int begin = 0, end = 0;  // the strip's columns; end <= begin for none kept
    int capacity = 0;        // runs
    AxisRun* runs = nullptr;
    ~StripAxes() { delete[] runs; }
};

/// The taps of the runs of this call's columns, one after another, in the textures of row r's size, kept by
/// the thread; null for a texture of the destination's size or a 1 x 1 one, which take no taps, or where
/// they cannot be kept.
__forceinline__ inline const AxisRun* strip_axes(const MatchingRow& r, int destination_width)
{
    thread_local StripAxes kept;
    const int begin = int(blockIdx.x * blockDim.x + threadIdx.x);
    const int end = min(destination_width, begin + int(VANTELOR_ROW_THREADS));
    if (r.same_size || r.single || end <= begin)
        return nullptr;
    if (kept.width == r.width && kept.destination_width == r.destination_width && kept.begin == begin &&
        kept.end == end)
        return kept.runs;
    const int count = (end - begin + VANTELOR_RUN - 1) / VANTELOR_RUN;
    kept.end = kept.begin;
    if (count > kept.capacity) {
        delete[] kept.runs;
        kept.runs = new (std::nothrow) AxisRun[count];
        kept.capacity = kept.runs ? count : 0;
        if (!kept.runs)
            return nullptr;
    }
    kept.begin = begin;
    VANTELOR_COLUMN_RUNS(x0, n, destination_width)
    {
        matching_axes(r, x0, n, kept.runs[(x0 - begin) / VANTELOR_RUN]);
    }
    kept.width = r.width;
    kept.destination_width = r.destination_width;
    kept.end = end;
    return kept.runs;
}

}  // namespace cpu
