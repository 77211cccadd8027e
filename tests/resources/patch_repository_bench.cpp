// Cost of building the patch repository: every process that builds its first settings record pays it
// once, since the film-damage defaults read the repository (every damage image is decoded once).
#include "vantelor/resources/patch_repository.h"

#include <benchmark/benchmark.h>

static void BM_BuildPatchRepository(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(vantelor::build_patch_repo());
}
BENCHMARK(BM_BuildPatchRepository)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
