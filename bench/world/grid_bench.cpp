// Grid generation for the widest build the world-size budget allows (extent 392 at up to eight
// levels: generation bounds 198 around the centre on every cube axis, about 24 world units),
// from nothing, through the pipeline's three grid states under an 8 ms frame budget.
//
// Reported: microseconds per finished grid cell, frames needed, and the longest piece of work
// between two budget tests (which must stay well under a millisecond for the budget to hold),
// measured on this thread's CPU clock so that the machine's other load does not count, with the
// wall-clock 99.9th percentile beside it.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "grid/grid_test_support.h"
#include "tests/support/runtime_if_none.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/world_meshes.h"

namespace {

using Clock = std::chrono::steady_clock;
using Kestrow::GridGenerator;

int64_t ThreadCpuNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Budget {
    Clock::time_point frameStart;
    Clock::time_point lastTest;
    int64_t lastCpu = 0;
    int64_t longestCpuGapNs = 0;
    std::vector<int64_t> wallGapsNs;

    void StartFrame() {
        frameStart = Clock::now();
        lastTest = frameStart;
        lastCpu = ThreadCpuNs();
    }
    bool KeepGoing() {
        const Clock::time_point now = Clock::now();
        const int64_t cpu = ThreadCpuNs();
        longestCpuGapNs = std::max(longestCpuGapNs, cpu - lastCpu);
        wallGapsNs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTest).count());
        lastTest = now;
        lastCpu = cpu;
        return now - frameStart < std::chrono::milliseconds(8);
    }
    int64_t WallPercentileNs(double p) {
        if (wallGapsNs.empty()) return 0;
        std::sort(wallGapsNs.begin(), wallGapsNs.end());
        return wallGapsNs[static_cast<size_t>(p * static_cast<double>(wallGapsNs.size() - 1))];
    }
};

struct World {
    kestrow_test::RuntimeIfNone runtime;  // the grid's bits and meshes are scene objects
    Kestrow::Quads::GridGeneration::CustomGridLibrary library =
        Kestrow::Quads::GridGeneration::CustomGridLibrary::Empty();
    Kestrow::WorldMeshes meshes;
    Kestrow::GraphBoundsStandIn graph;
    GridGenerator grid;
    Budget budget;
    Kestrow::KeepGoingTest keepGoing;

    World() {
        grid.customGridLibrary = &library;
        grid.worldMeshes = &meshes;
        grid.genBounds = &graph.genBounds;
        keepGoing = [this] { return budget.KeepGoing(); };
        grid.masterKeepGoing = keepGoing;
        graph.SetWidestWorld(glm::ivec2(0));
    }

    // The pipeline: focus until false, centre until false, bits until false; one step per budget
    // test, frame after frame.
    int Run() {
        int stage = 0;
        int frames = 0;
        while (stage < 3) {
            budget.StartFrame();
            ++frames;
            while (stage < 3 && budget.KeepGoing()) {
                bool more = false;
                if (stage == 0) more = grid.IterateFocus();
                else if (stage == 1) more = grid.IterateGenerateCenter();
                else more = grid.IterateBits(keepGoing);
                if (!more) ++stage;
            }
        }
        return frames;
    }

    int64_t FinishedCells() const {
        int64_t cells = 0;
        for (const auto& bit : grid.bits) {
            if (bit->motivations == 0 || !bit->done()) continue;
            cells += static_cast<int64_t>(grid.FindPatch(bit->hexPos)->quads.size() / 4);
        }
        return cells;
    }
};

void BM_GridWidestWorldFromNothing(benchmark::State& state) {
    int64_t cells = 0;
    int64_t frames = 0;
    int64_t longest = 0;
    int64_t p999 = 0;
    int64_t bits = 0;
    int64_t runNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World* world = new World();
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        frames += world->Run();
        runNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        state.PauseTiming();
        cells += world->FinishedCells();
        longest = std::max(longest, world->budget.longestCpuGapNs);
        p999 = std::max(p999, world->budget.WallPercentileNs(0.999));
        bits = static_cast<int64_t>(world->grid.bits.size());
        delete world;
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["cells"] = static_cast<double>(cells) / iterations;
    state.counters["bits"] = static_cast<double>(bits);
    state.counters["frames"] = static_cast<double>(frames) / iterations;
    state.counters["us_per_cell"] = static_cast<double>(runNs) / 1000.0 / static_cast<double>(cells);
    state.counters["longest_unit_cpu_us"] = static_cast<double>(longest) / 1000.0;
    state.counters["unit_p999_wall_us"] = static_cast<double>(p999) / 1000.0;
}
BENCHMARK(BM_GridWidestWorldFromNothing)->Unit(benchmark::kMillisecond)->UseRealTime();

World& FinishedWorld() {
    static World* world = [] {
        World* w = new World();
        w->Run();
        return w;
    }();
    return *world;
}

void BM_GridGetQuad(benchmark::State& state) {
    World& world = FinishedWorld();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    std::vector<glm::vec2> points(4096);
    for (glm::vec2& p : points) p = glm::vec2(coordinate(random), coordinate(random));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.grid.GetQuad(points[i++ & 4095]));
    }
}
BENCHMARK(BM_GridGetQuad);

void BM_GridGetVertOrIterate(benchmark::State& state) {
    World& world = FinishedWorld();
    std::vector<glm::ivec2> verts;
    const GridGenerator::HexPatch* patch = world.grid.FindPatch(glm::ivec2(0));
    for (const glm::ivec2 v : patch->verts) verts.push_back(v);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.grid.GetVertOrIterate(verts[i++ % verts.size()], world.keepGoing));
    }
}
BENCHMARK(BM_GridGetVertOrIterate);

}  // namespace
