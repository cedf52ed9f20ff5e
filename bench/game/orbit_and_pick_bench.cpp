// The two things the camera and the pointer add to every frame, on a built town of 5000 voxels
// as the program wires it (no GL): one edit-target pick through the main camera (a ray cast into
// the voxel columns, or the sea, and the grid look-ups) and one placement of the orbit camera.
//
// Reported per call, on this thread's CPU clock: pick_us over a sweep of screen points across the
// town and the sea around it (hits counts the share that found a voxel), place_us for the orbit's
// smoothing, distance range and pose.
//
//   build-*/bench/game/game_bench --benchmark_filter=Orbit --benchmark_counters_tabular=true
#include <cstdint>

#include <benchmark/benchmark.h>

#include "input/orbital_camera.h"
#include "program_run.h"
#include "thread_clock.h"

namespace {

using Kestrow::GameTest::MakeSeededTown;
using Kestrow::GameTest::ProgramRun;

using Kestrow::Bench::ThreadCpuNs;

void BM_OrbitAndPickOnBuiltTown(benchmark::State& state) {
    const Kestrow::Game::TownPlan plan = MakeSeededTown(7, 5000);
    ProgramRun run(1280, 720, false);
    if (!run.Boot() || !run.hub().LoadString(plan.ShareCode())) {
        state.SkipWithError("the program did not boot");
        return;
    }
    for (int i = 0; i < 20000 && (run.world().shouldBeLoading() || !run.game().BuildSettled()); i++) run.Tick();
    for (int i = 0; i < 120; i++) run.Tick();  // the camera eases onto the town
    Kestrow::Ui::OrbitalCamera* orbit = run.hub().orbitalCamera;
    if (!orbit || run.graph().totalVoxelCount == 0) {
        state.SkipWithError("the town did not build");
        return;
    }
    Kestrow::HoverData& hover = run.world().hoverData;

    int64_t pickNs = 0, placeNs = 0, picks = 0, hits = 0;
    for (auto _ : state) {
        const int64_t start = ThreadCpuNs();
        for (int y = 0; y < 720; y += 48) {
            for (int x = 0; x < 1280; x += 64) {
                hover.SetHover(glm::vec2(static_cast<float>(x), static_cast<float>(y)), run.maker().actionId);
                hits += hover.voxel != nullptr;
                picks++;
            }
        }
        const int64_t picked = ThreadCpuNs();
        for (int i = 0; i < 100; i++) orbit->Place(1.0f / 60.0f);
        const int64_t placed = ThreadCpuNs();
        pickNs += picked - start;
        placeNs += placed - picked;
        state.SetIterationTime(static_cast<double>(placed - start) * 1e-9);
    }
    state.counters["voxels"] = static_cast<double>(run.graph().totalVoxelCount);
    state.counters["pick_us"] = static_cast<double>(pickNs) * 1e-3 / static_cast<double>(picks);
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(picks);
    state.counters["place_us"] =
        static_cast<double>(placeNs) * 1e-3 / (100.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OrbitAndPickOnBuiltTown)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
