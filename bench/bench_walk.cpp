// The fill of the N = 9999 square against a floor: one sequential store pass over a grid of the
// same size, measured in the same run. Prints the ratio beside its goal.
#include "core/MagicSquare.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>

namespace {

constexpr int N = 9999;

// Both sides get a fresh grid each iteration, so both pay for first touching its pages.
double secondsFor(void (*work)(core::Grid&))
{
    core::Grid grid = core::Grid::allocate(N);
    const auto start = std::chrono::steady_clock::now();
    work(grid);
    benchmark::DoNotOptimize(grid.row(N)[N]);
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void storePass(core::Grid& grid)
{
    std::int32_t* cells = grid.row(0);
    const std::size_t count = grid.stride() * grid.stride();
    for (std::size_t k = 0; k < count; ++k)
        cells[k] = static_cast<std::int32_t>(k);
}

void magicFill(core::Grid& grid)
{
    core::MagicSquare::fill(grid);
}

void BM_WalkVersusStorePass(benchmark::State& state)
{
    double walk = 0, floor = 0;
    for (auto _ : state) {
        floor += secondsFor(storePass);
        const double w = secondsFor(magicFill);
        walk += w;
        state.SetIterationTime(w);
    }
    state.counters["store_pass_s"] = floor / state.iterations();
    state.counters["walk_s"] = walk / state.iterations();
    state.counters["ratio_to_store_pass"] = walk / floor;
    state.counters["goal"] = 2;
}

}  // namespace

BENCHMARK(BM_WalkVersusStorePass)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
