// Start-up, cold, as the program starts headless: from launch to the first frame of play, then the
// picture of a one-voxel build from its share code, the run the program makes with --code and
// --screenshot, with the renderer drawing every frame as the program's own loop does. /0 moves
// game time by the wall clock, as a player's run does; /1 by a fixed 1/60 s a frame, as the
// picture run does. One run per process, since what start-up pays once (the GL driver, shader
// compiles, font and asset loads) is paid by the first run only:
//
//   for m in 0 1 0 1; do build-*/bench/startup/startup_bench --benchmark_filter=/$m; done
//
// Reported (wall-clock milliseconds):
//   context_ms        opening the headless platform and its GL context
//   program_ms        the renderer's start and the boot scene's set-up, before the first frame
//   boot_frames       frames until the first frame of play (the world built, the dim gone)
//   boot_ms           those frames; longest_boot_ms the longest of them
//   to_play_ms        launch to the first frame of play: the three above together
//   picture_frames    frames from the code's hand-over until the picture is written
//   picture_ms        those frames, of which capture_ms is the last (the picture's render, read
//                     back, encoded and written) and encode_ms the PNG encoding alone
//   total_ms          launch to the written picture
//   load              the machine's one-minute load average when the run ended
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/image/image.h"
#include "engine/sdl/sdl_platform.h"
#include "program_run.h"

namespace {

using Kestrow::Game::ShareCodeShot;
using Kestrow::GameTest::ProgramRun;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0.0;
    in >> load;
    return load;
}

void BM_StartUp(benchmark::State& state) {
    const bool fixedStep = state.range(0) == 1;
    const std::string code = Kestrow::GameTest::MakeSeededTown(7, 1).ShareCode();
    for (auto _ : state) {
        const Clock::time_point launch = Clock::now();
        engine::sdl::Platform platform;
        engine::sdl::PlatformOptions options;
        options.headless = true;
        if (!platform.Open(options)) {
            state.SkipWithError("no headless platform");
            return;
        }
        const Clock::time_point opened = Clock::now();
        ProgramRun run(options.width, options.height, true);
        if (!run.rendering) {
            state.SkipWithError("no OpenGL 4 renderer");
            return;
        }
        run.runtime->onRender = [&] {
            platform.BeginFrame();
            run.renderer.RenderFrame();
            platform.Present();
        };
        const Clock::time_point started = Clock::now();

        // The program's own frame, drawing inside it.
        const auto tick = [&] {
            if (fixedStep) run.runtime->Tick(1.0f / 60.0f);
            else run.runtime->TickFromClock();
        };
        Clock::duration longest{};
        const auto frame = [&] {
            const Clock::time_point t0 = Clock::now();
            tick();
            longest = std::max(longest, Clock::now() - t0);
        };
        int bootFrames = 0;
        for (; bootFrames < 2000; bootFrames++) {
            Kestrow::BootMaster* boot = Kestrow::BootMaster::instance;
            const Kestrow::WorldMaster* w = boot ? boot->worldMaster : nullptr;
            if (w && !w->isDimmed && w->state == Kestrow::WorldMaster::State::Done &&
                Kestrow::Game::GameWorld::instance)
                break;
            frame();
        }
        const Clock::time_point playing = Clock::now();

        const std::filesystem::path picture = run.ownData.path() / "one_voxel.png";
        ShareCodeShot::Options shotOptions;
        shotOptions.code = code;
        shotOptions.path = picture.string();
        shotOptions.dropShownBuild = true;
        shotOptions.compression = engine::PngCompression::Fast;
        ShareCodeShot shot(shotOptions);
        int pictureFrames = 0;
        Clock::duration lastFrame{};
        while (shot.status() == ShareCodeShot::Status::Running) {
            const Clock::time_point t0 = Clock::now();
            tick();
            shot.Step();
            lastFrame = Clock::now() - t0;
            pictureFrames++;
        }
        const Clock::time_point done = Clock::now();
        if (shot.status() != ShareCodeShot::Status::Done) {
            state.SkipWithError(("no picture: " + shot.error()).c_str());
            return;
        }
        std::vector<uint8_t> png;
        const Clock::time_point e0 = Clock::now();
        engine::EncodePng(shot.image(), png, nullptr, shotOptions.compression);
        const Clock::time_point e1 = Clock::now();

        state.SetIterationTime(std::chrono::duration<double>(done - launch).count());
        state.counters["context_ms"] = Ms(opened - launch);
        state.counters["program_ms"] = Ms(started - opened);
        state.counters["boot_frames"] = bootFrames;
        state.counters["boot_ms"] = Ms(playing - started);
        state.counters["longest_boot_ms"] = Ms(longest);
        state.counters["to_play_ms"] = Ms(playing - launch);
        state.counters["picture_frames"] = pictureFrames;
        state.counters["picture_ms"] = Ms(done - playing);
        state.counters["capture_ms"] = Ms(lastFrame);
        state.counters["encode_ms"] = Ms(e1 - e0);
        state.counters["total_ms"] = Ms(done - launch);
        state.counters["load"] = LoadAverage();
    }
}
BENCHMARK(BM_StartUp)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
