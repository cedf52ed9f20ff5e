// The whole road from a share code to a built town, and one edit on a built town, as the program
// runs them: the real boot, the hub's share-code routine, the 47-state pipeline under its 8 ms
// frame budget, the late update's mesh uploads. No GL: what is measured is the world's work.
//
// Reported per run, on this thread's CPU clock (the program does all its work on one core):
//   work_ms       CPU time of the frames from the load's first working frame until the pipeline is
//                 Done (frames that only wait for the dim are left out)
//   frames        those frames
//   max_frame_ms  the longest of them
// and for the edit: frames from the added voxel until its cells are built and their meshes
// uploaded, with the CPU time and the longest frame of that.
//
//   build-*/bench/game/game_bench --benchmark_counters_tabular=true
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "program_run.h"

namespace {

using Kestrow::WorldMaster;
using Kestrow::GameTest::MakeSeededTown;
using Kestrow::GameTest::ProgramRun;

int64_t ThreadCpuNs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct FrameStats {
    int frames = 0;
    int64_t workNs = 0;
    int64_t maxNs = 0;
    void Add(int64_t ns) {
        frames++;
        workNs += ns;
        maxNs = std::max(maxNs, ns);
    }
};

// One timed frame.
int64_t TimedTick(ProgramRun& run) {
    const int64_t t0 = ThreadCpuNs();
    run.Tick();
    return ThreadCpuNs() - t0;
}

// Hands the code to the hub and runs until the pipeline is Done again.
bool LoadTown(ProgramRun& run, const std::string& code, FrameStats& stats) {
    if (!run.hub().LoadString(code)) return false;
    bool started = false;
    for (int i = 0; i < 20000; i++) {
        const WorldMaster::State before = run.world().state;
        const int64_t ns = TimedTick(run);
        const WorldMaster::State after = run.world().state;
        const bool waiting = before <= WorldMaster::State::AwaitDim && (after <= WorldMaster::State::AwaitDim || after == WorldMaster::State::Done);
        if (!started && !waiting) started = true;
        if (started) stats.Add(ns);
        if (started && after == WorldMaster::State::Done) return true;
    }
    return false;
}

void BM_TownFromShareCode(benchmark::State& state) {
    const int voxels = static_cast<int>(state.range(0));
    const Kestrow::Game::TownPlan plan = MakeSeededTown(7, voxels);
    const std::string code = plan.ShareCode();
    FrameStats total;
    int runs = 0;
    for (auto _ : state) {
        ProgramRun run(1280, 720, false);
        if (!run.Boot()) {
            state.SkipWithError("the program did not boot");
            return;
        }
        FrameStats stats;
        if (!LoadTown(run, code, stats)) {
            state.SkipWithError("the town did not build");
            return;
        }
        state.SetIterationTime(static_cast<double>(stats.workNs) * 1e-9);
        total.frames += stats.frames;
        total.workNs += stats.workNs;
        total.maxNs = std::max(total.maxNs, stats.maxNs);
        runs++;
    }
    state.counters["voxels"] = plan.voxelCount();
    state.counters["work_ms"] = static_cast<double>(total.workNs) * 1e-6 / runs;
    state.counters["frames"] = static_cast<double>(total.frames) / runs;
    state.counters["max_frame_ms"] = static_cast<double>(total.maxNs) * 1e-6;
}
BENCHMARK(BM_TownFromShareCode)->Arg(500)->Arg(2000)->Arg(5000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EditOnBuiltTown(benchmark::State& state) {
    const Kestrow::Game::TownPlan plan = MakeSeededTown(7, 5000);
    ProgramRun run(1280, 720, false);
    FrameStats load;
    if (!run.Boot() || !LoadTown(run, plan.ShareCode(), load) || run.RunUntilSettled() < 0) {
        state.SkipWithError("the town did not build");
        return;
    }
    // Edits go on top of the low columns of the town (the tall ones stand at the budget's height),
    // one after another.
    std::vector<glm::ivec2> columns;
    for (const Kestrow::SaveData::C& c : plan.corners) {
        if (c.count <= 3) columns.emplace_back(c.x, c.y);
    }
    size_t next = 0;
    FrameStats total;
    int worstFrames = 0, edits = 0;
    for (auto _ : state) {
        const glm::ivec2 hex = columns[(next++ * 7919) % columns.size()];
        const Kestrow::HoverData hover = run.AddOnTop(hex);
        FrameStats stats;
        const int64_t t0 = ThreadCpuNs();
        if (!run.maker().AddClick(hover, Kestrow::VoxelType::Color6)) {
            state.SkipWithError("the edit was refused");
            return;
        }
        const int64_t editNs = ThreadCpuNs() - t0;
        // Rebuilt: the solver has settled every cell it was given and the combined meshes show it.
        for (int i = 0; i < 600; i++) {
            stats.Add(TimedTick(run) + (i == 0 ? editNs : 0));
            bool uploaded = true;
            for (const Kestrow::BigMeshGroup* g : run.game().bigMeshMaster->bigMeshGroups)
                for (const Kestrow::BigMesh* m : g->bigMeshes) uploaded = uploaded && !m->dirty;
            if (run.game().solver.IsIdle() && run.world().state > WorldMaster::State::WaveFunctionCollapseReset && uploaded) break;
        }
        state.SetIterationTime(static_cast<double>(stats.workNs) * 1e-9);
        total.frames += stats.frames;
        total.workNs += stats.workNs;
        total.maxNs = std::max(total.maxNs, stats.maxNs);
        worstFrames = std::max(worstFrames, stats.frames);
        edits++;
        state.PauseTiming();
        run.RunUntilSettled();
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(total.frames) / edits;
    state.counters["worst_frames"] = worstFrames;
    state.counters["work_ms"] = static_cast<double>(total.workNs) * 1e-6 / edits;
    state.counters["max_frame_ms"] = static_cast<double>(total.maxNs) * 1e-6;
}
BENCHMARK(BM_EditOnBuiltTown)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
