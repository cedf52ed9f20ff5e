// The OBJ export of a built town of 5000 voxels as the program wires it, on a hidden GL window
// so that the colour image is read back as in the game: one whole export (the OBJ text, the three
// files written through their checked temporaries, the image read back and encoded) per iteration,
// into a temporary data folder.
//
// Reported per export: the time on the wall (it blocks the frame it runs in; the files are with the
// system at its end, the disk catching up afterwards),
// first_ms for the first export of the run (the one a player waits for: its memory is new),
// text_ms for building the OBJ text alone on this thread's CPU clock (the other threads' share not
// counted), text_cpu_all_ms for it on every thread's CPU clock together, text_wall_ms for it on the
// wall, and the size of what was
// written (v and f lines, megabytes of OBJ text). The argument is the number of threads the text
// is made on (0: as the program picks them; threads says how many that was).
//
//   build-*/bench/game/game_bench --benchmark_filter=ObjExport --benchmark_counters_tabular=true
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "export/obj_exporter.h"
#include "program_run.h"
#include "thread_clock.h"

namespace {

using Kestrow::Bench::ProcessCpuNs;
using Kestrow::Bench::ThreadCpuNs;
using Kestrow::GameTest::MakeSeededTown;
using Kestrow::GameTest::ProgramRun;

// A hidden window with a GL 4 core context for as long as it lives; none where the system has
// no such context (the export then stops before the colour image, and the figure says so).
struct HiddenGl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    HiddenGl() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        window = SDL_CreateWindow("bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) context = SDL_GL_CreateContext(window);
    }
    ~HiddenGl() {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
    }
};

// XDG_DATA_HOME in a fresh temporary folder, removed afterwards.
struct TemporaryDataHome {
    std::string path;
    TemporaryDataHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrow-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~TemporaryDataHome() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void BM_ObjExportOfBuiltTown(benchmark::State& state) {
    TemporaryDataHome home;
    HiddenGl gl;
    const Kestrow::Game::TownPlan plan = MakeSeededTown(7, 5000);
    // KESTROW_BENCH_OBJ names a file to keep the text in, to compare builds of the exporter: the
    // town is then built on the manual clock, the same in every run.
    const char* keep = std::getenv("KESTROW_BENCH_OBJ");
    ProgramRun run(1280, 720, gl.context != nullptr, nullptr,
                   keep ? ProgramRun::Budget::ManualClock : ProgramRun::Budget::RealClock);
    if (!run.Boot() || !run.hub().LoadString(plan.ShareCode())) {
        state.SkipWithError("the program did not boot");
        return;
    }
    // The load starts a few frames later, once the dim is dark.
    for (int i = 0; i < 600 && !run.world().shouldBeLoading(); i++) run.Tick();
    for (int i = 0; i < 20000 && (run.world().shouldBeLoading() || !run.game().BuildSettled()); i++) run.Tick();
    Kestrow::Ui::ObjExporter* exporter = run.game().objExporter;
    if (!exporter || run.graph().totalVoxelCount == 0) {
        state.SkipWithError("the town did not build");
        return;
    }
    exporter->SetThreads(static_cast<int>(state.range(0)));
    exporter->Export();
    std::string error;

    int64_t textNs = 0, textAllNs = 0;
    std::chrono::steady_clock::duration textWall{};
    double firstMs = -1.0;
    bool complete = true;
    std::string previous;
    for (auto _ : state) {
        // A new file each time, as the chooser names them; the last one goes first, untimed,
        // so that the disk holds one export at a time.
        std::error_code ec;
        if (!previous.empty()) std::filesystem::remove(previous, ec);
        const std::string path = exporter->ChooseObjPath(&error);
        if (path.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        previous = path;
        const auto start = std::chrono::steady_clock::now();
        complete = exporter->Action(path, &error) && complete;
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        if (firstMs < 0.0) firstMs = seconds * 1e3;
        state.SetIterationTime(seconds);
        const int64_t t0 = ThreadCpuNs();
        const int64_t all0 = ProcessCpuNs();
        const auto textStart = std::chrono::steady_clock::now();
        exporter->Do("Hamlo.mtl");
        textWall += std::chrono::steady_clock::now() - textStart;
        textNs += ThreadCpuNs() - t0;
        textAllNs += ProcessCpuNs() - all0;
    }
    state.counters["first_ms"] = firstMs;
    const std::string text = exporter->outputString();
    if (keep) {
        if (FILE* f = std::fopen(keep, "wb")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    size_t faces = 0, verts = 0;
    for (size_t i = 0; i + 1 < text.size(); i++) {
        if (text[i] != '\n') continue;
        faces += text[i + 1] == 'f';
        verts += text[i + 1] == 'v' && text[i + 2] == ' ';
    }
    state.counters["voxels"] = static_cast<double>(run.graph().totalVoxelCount);
    state.counters["text_ms"] = static_cast<double>(textNs) * 1e-6 / static_cast<double>(state.iterations());
    state.counters["text_cpu_all_ms"] = static_cast<double>(textAllNs) * 1e-6 / static_cast<double>(state.iterations());
    state.counters["text_wall_ms"] =
        std::chrono::duration<double, std::milli>(textWall).count() / static_cast<double>(state.iterations());
    state.counters["v_lines"] = static_cast<double>(verts);
    state.counters["f_lines"] = static_cast<double>(faces);
    state.counters["obj_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["with_image"] = complete ? 1.0 : 0.0;
    state.counters["threads"] = exporter->threadCount();
}
BENCHMARK(BM_ObjExportOfBuiltTown)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
