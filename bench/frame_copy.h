#pragma once
// The yardstick of the frame benchmarks: a row-parallel copy of a frame, measured in the same run.

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <vector>

/// The median time of a row-parallel copy of a frame of `bytes_per_row` x `rows`, in ms.
inline double copy_ms(std::size_t bytes_per_row, std::size_t rows)
{
    std::vector<unsigned char> source(bytes_per_row * rows, 1), destination(bytes_per_row * rows, 0);
    std::vector<double> times;
    for (int i = 0; i < 31; ++i) {
        const auto start = std::chrono::steady_clock::now();
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows), [&](const tbb::blocked_range<std::size_t>& r) {
            std::memcpy(destination.data() + r.begin() * bytes_per_row, source.data() + r.begin() * bytes_per_row,
                        r.size() * bytes_per_row);
        });
        benchmark::DoNotOptimize(destination.data());
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + 15, times.end());
    return times[15];
}
