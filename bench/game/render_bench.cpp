// Drawing a built town as a player sees it: the 5,000-voxel town of the town benchmark, loaded the
// way the program loads a share code and framed as the share-code picture frames it, then drawn by
// the game's renderer into a 1280 x 720 window (offscreen video driver, Mesa's software renderer
// with LP_NUM_THREADS=8 unless set otherwise), the GPU finished (glFinish) after every frame.
//
// Reported, per frame:
//   fps, frame_ms       wall time of RenderFrame + glFinish (the software renderer's threads do
//                       the drawing, so the thread clock would miss most of it)
//   cpu_ms              this thread's CPU time of the same
//   draws               draw calls of every camera
//   world_draws         of them, the draws of the combined meshes and the props (the materials of
//                       the combined-mesh groups and of the prop templates)
//   materials           those materials; world_draws may not exceed materials + 16
//   world_vertices      vertices the combined meshes hold
//   shaded_vertices     vertex shader runs of every camera (where the device counts them:
//   triangles,          ARB_pipeline_statistics_query), the triangles set up and the
//   fragments           fragment shader runs
//   load                the machine's one-minute load average when the run ended
//
//   build-*/bench/game/game_bench --benchmark_filter=Render --benchmark_counters_tabular=true
#include <SDL.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "architecture/big_mesh.h"
#include "architecture/props/prop_templates.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "program_run.h"
#include "thread_clock.h"

namespace {

using Kestrow::GameTest::MakeSeededTown;
using Kestrow::GameTest::ProgramRun;

constexpr int kWidth = 1280, kHeight = 720;
// Frames before the measured ones: until this many draw alike and upload nothing, at most the
// other.
constexpr int kSteadyFrames = 40, kMaxSettleFrames = 150;

// One hidden window of the picture's size with a GL 4 core context, for the whole run.
class BenchWindow {
public:
    static BenchWindow& Get() {
        static BenchWindow w;
        return w;
    }
    bool ready() const { return context != nullptr; }

private:
    BenchWindow() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("LP_NUM_THREADS", "8", 0);
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) context = SDL_GL_CreateContext(window);
    }
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0.0;
    in >> load;
    return load;
}

// The materials the combined meshes and the props draw with.
std::set<const engine::Material*> WorldMaterials(ProgramRun& run) {
    std::set<const engine::Material*> out;
    for (const Kestrow::BigMeshGroup* g : run.game().bigMeshMaster->bigMeshGroups) out.insert(g->material);
    std::vector<engine::MeshRenderer*> renderers;
    if (run.game().propTemplates) {
        for (const Kestrow::Props::Prop* p : run.game().propTemplates->all()) {
            p->gameObject().GetComponentsInChildren<engine::MeshRenderer>(true, renderers);
            for (const engine::MeshRenderer* r : renderers)
                for (const auto& m : r->sharedMaterials) out.insert(m.get());
        }
    }
    out.erase(nullptr);
    return out;
}

void BM_RenderTown(benchmark::State& state) {
    if (!BenchWindow::Get().ready()) {
        state.SkipWithError("no OpenGL 4 context");
        return;
    }
    const Kestrow::Game::TownPlan plan = MakeSeededTown(7, static_cast<int>(state.range(0)));
    ProgramRun run(kWidth, kHeight, true);
    if (!run.rendering || !run.Boot()) {
        state.SkipWithError("the program did not start");
        return;
    }
    if (run.Shoot(plan.ShareCode()).status() != Kestrow::Game::ShareCodeShot::Status::Done) {
        state.SkipWithError("the town did not build");
        return;
    }
    // Shown on the screen as in a window; the frames before the measured ones let everything that
    // follows the camera go and the combined meshes, which changed while the town appeared, settle
    // into the renderer's shared buffers (after a second of frames without a change, a few
    // megabytes a frame).
    run.game().mainCamera->SetEnabled(true);
    engine::GLRenderContext::Stats& stats = *run.renderer.stats();
    for (int i = 0, lastDraws = -1, steady = 0; i < kMaxSettleFrames && steady < kSteadyFrames; i++) {
        const int draws = stats.drawCalls, uploads = stats.meshUploads;
        run.Tick();
        const int drawn = stats.drawCalls - draws;
        steady = drawn == lastDraws && stats.meshUploads == uploads ? steady + 1 : 0;
        lastDraws = drawn;
    }

    const std::set<const engine::Material*> world = WorldMaterials(run);
    std::unordered_map<const engine::Material*, int> byMaterial;
    stats.drawsByMaterial = &byMaterial;
    int64_t wallNs = 0, cpuNs = 0;
    int frames = 0, draws = 0;
    // What the device did: vertex shader runs, triangles set up, fragment shader runs.
    const GLenum kinds[3] = {GL_VERTEX_SHADER_INVOCATIONS, GL_CLIPPING_INPUT_PRIMITIVES,
                             GL_FRAGMENT_SHADER_INVOCATIONS};
    const bool counted = epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query");
    GLuint queries[3] = {};
    if (counted) glGenQueries(3, queries);
    double work[3] = {};
    for (auto _ : state) {
        run.runtime->Tick(1.0f / 60.0f);
        const int before = stats.drawCalls;
        const auto t0 = std::chrono::steady_clock::now();
        const int64_t c0 = Kestrow::Bench::ThreadCpuNs();
        for (int q = 0; counted && q < 3; q++) glBeginQuery(kinds[q], queries[q]);
        run.renderer.RenderFrame();
        for (int q = 0; counted && q < 3; q++) glEndQuery(kinds[q]);
        glFinish();
        const int64_t c1 = Kestrow::Bench::ThreadCpuNs();
        const auto t1 = std::chrono::steady_clock::now();
        for (int q = 0; counted && q < 3; q++) {
            GLuint64 n = 0;
            glGetQueryObjectui64v(queries[q], GL_QUERY_RESULT, &n);
            work[q] += static_cast<double>(n);
        }
        const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        state.SetIterationTime(static_cast<double>(ns) * 1e-9);
        wallNs += ns;
        cpuNs += c1 - c0;
        draws += stats.drawCalls - before;
        frames++;
    }
    stats.drawsByMaterial = nullptr;
    int worldDraws = 0;
    for (const auto& [material, count] : byMaterial)
        if (world.count(material)) worldDraws += count;
    size_t vertices = 0;
    for (const Kestrow::BigMeshGroup* g : run.game().bigMeshMaster->bigMeshGroups)
        for (const Kestrow::BigMesh* m : g->bigMeshes)
            vertices += static_cast<size_t>(m->createdCount) - m->availableIndexes.size();

    const double f = static_cast<double>(frames);
    state.counters["fps"] = f / (static_cast<double>(wallNs) * 1e-9);
    state.counters["frame_ms"] = static_cast<double>(wallNs) * 1e-6 / f;
    state.counters["cpu_ms"] = static_cast<double>(cpuNs) * 1e-6 / f;
    state.counters["draws"] = draws / f;
    state.counters["world_draws"] = worldDraws / f;
    state.counters["materials"] = static_cast<double>(world.size());
    state.counters["world_vertices"] = static_cast<double>(vertices);
    if (counted) {
        glDeleteQueries(3, queries);
        state.counters["shaded_vertices"] = work[0] / f;
        state.counters["triangles"] = work[1] / f;
        state.counters["fragments"] = work[2] / f;
    }
    state.counters["load"] = LoadAverage();
}
BENCHMARK(BM_RenderTown)->Arg(5000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
