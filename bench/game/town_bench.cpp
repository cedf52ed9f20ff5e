// The whole road from a share code to a built town, and one edit on a built town, as the program
// runs them: the real boot, the hub's share-code routine, the 47-state pipeline under its 8 ms
// frame budget, the late update's mesh uploads. No GL: what is measured is the world's work.
//
// Reported per run, on this thread's CPU clock (the program does all its work on one core):
//   work_ms       CPU time of the frames from the load's first working frame until the pipeline is
//                 Done (frames that only wait for the dim are left out)
//   frames        those frames
//   max_world_ms  the longest frame of world work: the orchestrator's update (its pipeline under
//                 the frame budget) and late update (prop shrinking, combined-mesh uploads), plus
//                 an edit's own work in the frame it is made
//   max_frame_ms  the longest whole frame, which adds every other per-frame update (chiefly the
//                 grow-in of the props appearing with the town)
// and for the edit: frames from the added voxel until its cells are built and their meshes
// uploaded, with the CPU time and the longest frame of that.
//
//   build-*/bench/game/game_bench --benchmark_counters_tabular=true
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/runtime.h"
#include "program_run.h"
#include "thread_clock.h"

namespace {

using Kestrow::WorldMaster;
using Kestrow::GameTest::MakeSeededTown;
using Kestrow::GameTest::MakeSolidBlock;
using Kestrow::GameTest::ProgramRun;

using Kestrow::Bench::ThreadCpuNs;

struct FrameStats {
    int frames = 0;
    int64_t workNs = 0;
    int64_t maxNs = 0;
    int64_t maxWorldNs = 0;
    void Add(int64_t ns, int64_t worldNs) {
        frames++;
        workNs += ns;
        maxNs = std::max(maxNs, ns);
        maxWorldNs = std::max(maxWorldNs, worldNs);
    }
    void Merge(const FrameStats& o) {
        frames += o.frames;
        workNs += o.workNs;
        maxNs = std::max(maxNs, o.maxNs);
        maxWorldNs = std::max(maxWorldNs, o.maxWorldNs);
    }
};

// Adds up the time of the orchestrator's own per-frame calls.
class WorldWatch : public engine::Runtime::UpdateWatcher {
public:
    explicit WorldWatch(const engine::Component& world) : world(world) {}
    void Before(const engine::Component& c, uint8_t) override {
        if (&c == &world) started = ThreadCpuNs();
    }
    void After(const engine::Component& c, uint8_t) override {
        if (&c == &world) ns += ThreadCpuNs() - started;
    }
    int64_t Take() { return std::exchange(ns, 0); }

private:
    const engine::Component& world;
    int64_t started = 0, ns = 0;
};

struct Timed {
    int64_t frameNs, worldNs;
};

// One timed frame.
Timed TimedTick(ProgramRun& run, WorldWatch& watch) {
    const int64_t t0 = ThreadCpuNs();
    run.Tick();
    const int64_t ns = ThreadCpuNs() - t0;
    return {ns, watch.Take()};
}

// Hands the code to the hub and runs until the pipeline is Done again.
bool LoadTown(ProgramRun& run, const std::string& code, FrameStats& stats) {
    WorldWatch watch(run.world());
    run.runtime->SetUpdateWatcher(&watch);
    if (!run.hub().LoadString(code)) return false;
    bool started = false, done = false;
    for (int i = 0; i < 20000 && !done; i++) {
        const WorldMaster::State before = run.world().state;
        const Timed t = TimedTick(run, watch);
        const WorldMaster::State after = run.world().state;
        const bool waiting = before <= WorldMaster::State::AwaitDim &&
                             (after <= WorldMaster::State::AwaitDim || after == WorldMaster::State::Done);
        if (!started && !waiting) started = true;
        if (started) stats.Add(t.frameNs, t.worldNs);
        done = started && after == WorldMaster::State::Done;
    }
    run.runtime->SetUpdateWatcher(nullptr);
    return done;
}

void LoadFromShareCode(benchmark::State& state, const Kestrow::Game::TownPlan& plan) {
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
        total.Merge(stats);
        runs++;
    }
    state.counters["voxels"] = plan.voxelCount();
    state.counters["work_ms"] = static_cast<double>(total.workNs) * 1e-6 / runs;
    state.counters["frames"] = static_cast<double>(total.frames) / runs;
    state.counters["max_world_ms"] = static_cast<double>(total.maxWorldNs) * 1e-6;
    state.counters["max_frame_ms"] = static_cast<double>(total.maxNs) * 1e-6;
}

void BM_TownFromShareCode(benchmark::State& state) {
    LoadFromShareCode(state, MakeSeededTown(7, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_TownFromShareCode)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(5000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The seeded towns spread out and meet the world-size budget at under 7,000 voxels; a solid block
// stands taller on a smaller footprint and gets to 20,000. Its cells are mostly inside the block,
// so its cost per voxel is its own: it is compared with the block of 5,000, not with the towns.
void BM_BlockFromShareCode(benchmark::State& state) {
    LoadFromShareCode(state, MakeSolidBlock(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_BlockFromShareCode)->Arg(5000)->Arg(20000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    WorldWatch watch(run.world());
    run.runtime->SetUpdateWatcher(&watch);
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
            const Timed t = TimedTick(run, watch);
            const int64_t edit = i == 0 ? editNs : 0;
            stats.Add(t.frameNs + edit, t.worldNs + edit);
            bool uploaded = true;
            for (const Kestrow::BigMeshGroup* g : run.game().bigMeshMaster->bigMeshGroups)
                for (const Kestrow::BigMesh* m : g->bigMeshes) uploaded = uploaded && !m->dirty;
            if (run.game().solver.IsIdle() && run.world().state > WorldMaster::State::WaveFunctionCollapseReset &&
                uploaded)
                break;
        }
        state.SetIterationTime(static_cast<double>(stats.workNs) * 1e-9);
        total.Merge(stats);
        worstFrames = std::max(worstFrames, stats.frames);
        edits++;
        state.PauseTiming();
        run.RunUntilSettled();
        watch.Take();
        state.ResumeTiming();
    }
    run.runtime->SetUpdateWatcher(nullptr);
    state.counters["frames"] = static_cast<double>(total.frames) / edits;
    state.counters["worst_frames"] = worstFrames;
    state.counters["work_ms"] = static_cast<double>(total.workNs) * 1e-6 / edits;
    state.counters["max_world_ms"] = static_cast<double>(total.maxWorldNs) * 1e-6;
    state.counters["max_frame_ms"] = static_cast<double>(total.maxNs) * 1e-6;
}
BENCHMARK(BM_EditOnBuiltTown)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
