// Solving a whole seeded town of 5,000 voxels with the toy library, and single edits inside it.
// The figure that matters is the time per settled cell: a whole town must solve well inside the
// rebuild budget on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "support/toy_world.h"

namespace KestrowTest {
namespace {

constexpr int townSide = 48;
constexpr int townVoxels = 5000;
constexpr int townMaxHeight = 8;
constexpr uint32_t townSeed = 20240601;

struct Town {
    ToyGrid grid{townSide, townSide};
    ToyLibrary toy;
    RecordingBuilder builder;
    WaveFunctionCollapse solver;

    Town() {
        grid.solver = &solver;
        grid.builder = &builder;
        solver.Setup(&toy.lib, &grid, &builder);
        BuildRandomTown(grid, townSeed, townVoxels, townMaxHeight);
        toy.EnsureAll(grid);
    }

    void Solve() {
        solver.IteratePropagationCount();
        grid.Flush();
        RunPipeline(solver);
    }
};

void BM_SolveWholeTown(benchmark::State& state) {
    // The library is made once, as it would be loaded once; every round solves a fresh town.
    ToyLibrary shared;
    {
        Town probe;
        shared.lib = probe.toy.lib;
    }
    size_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto town = std::make_unique<Town>();
        town->toy.lib = shared.lib;
        town->solver.Setup(&town->toy.lib, &town->grid, &town->builder);
        state.ResumeTiming();
        town->Solve();
        state.PauseTiming();
        cells = 0;
        for (const ToyQube* qube : town->grid.LiveCells()) cells += qube->possibleModules.empty() ? 0 : 1;
        town.reset();
        state.ResumeTiming();
    }
    state.counters["settled_cells"] = static_cast<double>(cells);
    state.counters["per_cell"] = benchmark::Counter(
        static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SolveWholeTown)->Unit(benchmark::kMillisecond);

void BM_SingleEditInTown(benchmark::State& state) {
    Town town;
    town.Solve();
    std::mt19937 random(5);
    for (auto _ : state) {
        state.PauseTiming();
        const int x = 1 + static_cast<int>(random() % (townSide - 1));
        const int z = 1 + static_cast<int>(random() % (townSide - 1));
        const int v = town.grid.Vertex(x, z);
        int top = -1;
        for (int h = 0; h < 64; h++)
            if (town.grid.HasVoxel(v, h)) top = h;
        if (top >= 0 && (top >= townMaxHeight || random() % 2 == 0)) {
            town.grid.ClearVoxel(x, z, top);
        } else {
            town.grid.SetVoxel(x, z, top + 1, static_cast<uint8_t>(random() % 5));
        }
        town.toy.EnsureAll(town.grid);
        state.ResumeTiming();
        town.Solve();
    }
}
BENCHMARK(BM_SingleEditInTown)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace KestrowTest
