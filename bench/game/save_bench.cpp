// What one autosave costs on the main thread, on the harbour town, with the program's renderer on a
// headless GL context (Mesa's llvmpipe where there is no GPU):
//   thumbnail_ms  the thumbnail camera's render at 1024 x 1024, the halving blit, the read-back
//                 and the JPEG encoding
//   autosave_ms   the whole autosave call: the record filled from the world (camera, sun, the
//                 thumbnail, the graph, the share code), the binary encoding, the slot's texture
//                 decoded again; the file itself is written off the main thread
//   file_kb       the slot file's size
//
//   build-*/bench/game/game_bench --benchmark_filter=Save --benchmark_counters_tabular=true
#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include "engine/sdl/sdl_platform.h"
#include "game/default_town.h"
#include "persistence/slots/save_camera.h"
#include "persistence/slots/save_system.h"
#include "program_run.h"

namespace {

using Kestrow::GameTest::ProgramRun;

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_SaveOfTheHarbourTown(benchmark::State& state) {
    engine::sdl::Platform window;
    engine::sdl::PlatformOptions options;
    options.headless = true;
    options.width = 320;
    options.height = 180;
    if (!window.Open(options) || window.glBackend() == engine::sdl::GlBackend::None) {
        state.SkipWithError("no OpenGL 4 context");
        return;
    }
    ProgramRun run(320, 180, true);
    if (!run.rendering || !run.Boot() ||
        run.Shoot(Kestrow::Game::kHarbourTownCode).status() != Kestrow::Game::ShareCodeShot::Status::Done) {
        state.SkipWithError("the harbour town was not built");
        return;
    }
    Kestrow::SaveSystem& saves = *run.game().saves;
    Kestrow::SaveCamera& camera = *run.game().saveCamera;
    double thumbnail = 0.0, autosave = 0.0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<uint8_t> jpeg = camera.GetImage(run.world().saveData);
        const auto t1 = std::chrono::steady_clock::now();
        run.world().SetDirty();
        saves.MaybeSaveCurrent();
        const auto t2 = std::chrono::steady_clock::now();
        thumbnail += Ms(t1 - t0);
        autosave += Ms(t2 - t1);
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        benchmark::DoNotOptimize(jpeg.data());
        for (int i = 0; i < 200 && saves.HasPendingWrites(); i++) run.Tick();
        if (Kestrow::MetaSave* slot = saves.currentMetaSave()) bytes = Kestrow::EncodeSaveBinary(slot->saveData).size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["thumbnail_ms"] = thumbnail / n;
    state.counters["autosave_ms"] = autosave / n;
    state.counters["file_kb"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_SaveOfTheHarbourTown)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
