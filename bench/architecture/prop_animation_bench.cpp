// Props growing in as a town appears: a crowd of props shown in view at once, stepped frame by frame
// until every one is grown and handed to the combined meshes. The props are scattered over far
// more memory than the caches hold, as a town's are, so what is measured is mostly how many
// objects a frame visits per growing prop.
//
// Reported per prop, on this thread's CPU clock (the whole grow-in: shown, stepped each frame,
// handed over):
//   show_ns      showing it (its copy taken and set up)
//   step_ns      one frame's step of one growing prop, in the frames before any is due
//   handover_ns  handing the grown prop to the combined meshes, its copy back to the pool
//
//   build/bench/architecture/architecture_bench --benchmark_filter=GrowIn --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "architecture/big_mesh.h"
#include "architecture/props/prop_animation.h"
#include "bench/game/thread_clock.h"
#include "engine/engine.h"
#include "world/orchestrator/world_master.h"

namespace {

using Kestrow::WorldMaster;
using Kestrow::Props::PropMeshAnimator;
using Kestrow::Props::PropMeshReference;

constexpr float frame = 1.0f / 60.0f;

// On this thread's CPU clock: on a busy machine the wall clock counts the waits for a core.
int64_t NowNs() { return Kestrow::Bench::ThreadCpuNs(); }

// A box of 24 vertices, as a small prop part is.
std::shared_ptr<engine::Mesh> PartMesh() {
    auto m = std::make_shared<engine::Mesh>("part");
    for (int face = 0; face < 6; face++) {
        const int first = static_cast<int>(m->vertices.size());
        for (int corner = 0; corner < 4; corner++) {
            const float a = static_cast<float>(corner & 1), b = static_cast<float>(corner >> 1);
            glm::vec3 v(0.0f);
            v[face % 3] = face < 3 ? 0.0f : 0.1f;
            v[(face + 1) % 3] = 0.1f * a;
            v[(face + 2) % 3] = 0.1f * b;
            m->vertices.push_back(v);
            glm::vec3 n(0.0f);
            n[face % 3] = face < 3 ? -1.0f : 1.0f;
            m->normals.push_back(n);
            m->tangents.emplace_back(1.0f, 0.0f, 0.0f, 1.0f);
            m->uv.emplace_back(a, b);
        }
        for (const int i : {0, 1, 2, 2, 1, 3}) m->triangles.push_back(static_cast<uint16_t>(first + i));
    }
    return m;
}

struct Crowd {
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    std::shared_ptr<engine::Mesh> mesh = PartMesh();
    std::shared_ptr<engine::Material> material = std::make_shared<engine::Material>("prop");
    engine::GameObject* world = nullptr;
    WorldMaster* master = nullptr;
    PropMeshAnimator* animator = nullptr;
    Kestrow::BigMeshMaster* meshes = nullptr;
    std::vector<PropMeshReference*> refs;
    // Objects made between the props, as the rest of a town is, so that the props lie apart.
    std::vector<engine::GameObject*> filler;

    explicit Crowd(int count) {
        engine::Log::SetEcho(false);
        WorldMaster::ResetForTests();
        world = &engine::GameObject::Create("World");
        master = &world->AddComponent<WorldMaster>();
        master->SetEnabled(false);
        master->isDimmed = false;
        master->state = WorldMaster::State::NormalStart;
        animator =
            &engine::GameObject::Create("PropMeshAnimator", &world->transform()).AddComponent<PropMeshAnimator>();
        animator->master = master;
        master->propMeshAnimator = animator;
        meshes = &engine::GameObject::Create("BigMeshes", &world->transform()).AddComponent<Kestrow::BigMeshMaster>();
        meshes->AddGroup("Props", material, 0, false);
        meshes->OnStart();
        master->bigMeshMaster = meshes;
        engine::GameObject& cam = engine::GameObject::Create("Camera");
        cam.tag = "MainCamera";
        cam.transform().SetPosition(glm::vec3(0.0f, 0.0f, -60.0f));
        engine::Camera& camera = cam.AddComponent<engine::Camera>();
        camera.aspectOverride = 1.0f;
        animator->mainCamera = &camera;
        WorldMaster::UpdateSmoothingFactors(frame);

        engine::GameObject& props = engine::GameObject::Create("Props", &world->transform());
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
        for (int i = 0; i < count; i++) {
            engine::GameObject& o = engine::GameObject::Create("Prop", &props.transform());
            const float x = static_cast<float>(i % side) / static_cast<float>(side) - 0.5f;
            const float y = static_cast<float>(i / side) / static_cast<float>(side) - 0.5f;
            o.transform().SetPosition(glm::vec3(x * 40.0f, y * 40.0f, 0.0f));
            engine::MeshFilter& mf = o.AddComponent<engine::MeshFilter>();
            mf.sharedMesh = mesh;
            engine::MeshRenderer& renderer = o.AddComponent<engine::MeshRenderer>();
            renderer.SetSharedMaterial(material);
            renderer.SetEnabled(false);
            PropMeshReference& ref = o.AddComponent<PropMeshReference>();
            ref.SetEnabled(false);
            PropMeshReference::Item item;
            item.mf = &mf;
            item.renderer = &renderer;
            item.shouldBeBatched = true;
            item.bigMeshPart = PropMeshReference::NewBigMeshPart();
            ref.items.push_back(std::move(item));
            refs.push_back(&ref);
            for (int k = 0; k < 3; k++) {
                engine::GameObject& f = engine::GameObject::Create("Filler", &props.transform());
                f.AddComponent<engine::MeshFilter>();
                filler.push_back(&f);
            }
        }
    }
    ~Crowd() {
        world->DestroyImmediate();
        engine::Log::SetEcho(true);
    }
    void Tick() { runtime.Tick(frame); }
};

void BM_GrowIn(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Crowd crowd(count);
    int64_t showNs = 0, stepNs = 0, handoverNs = 0, stepped = 0, runs = 0;
    for (auto _ : state) {
        const int64_t t0 = NowNs();
        for (PropMeshReference* ref : crowd.refs) crowd.animator->OnTurnedOn(*ref);
        const int64_t t1 = NowNs();
        int64_t frames = 0;
        while (crowd.animator->GrowingCount() > 0) {
            crowd.Tick();
            const int before = crowd.animator->GrowingCount();
            const int64_t s = NowNs();
            crowd.animator->OnUpdate(nullptr);
            crowd.animator->OnLateUpdate();
            const int64_t ns = NowNs() - s;
            if (crowd.animator->GrowingCount() == before) {
                stepNs += ns;
                stepped += before;
            } else {
                handoverNs += ns;
            }
            if (++frames > 1000) {
                state.SkipWithError("the grow-ins did not end");
                return;
            }
        }
        const int64_t t2 = NowNs();
        state.SetIterationTime(static_cast<double>(t2 - t0) * 1e-9);
        showNs += t1 - t0;
        runs++;
        state.PauseTiming();
        // Back to hidden, the combined meshes emptied, for the next round: hidden as a load hides
        // them, at once, with no copies left to shrink.
        crowd.master->state = WorldMaster::State::LoadGraph;
        for (PropMeshReference* ref : crowd.refs) crowd.animator->OnTurnedOff(*ref);
        crowd.master->state = WorldMaster::State::NormalStart;
        state.ResumeTiming();
    }
    const double props = static_cast<double>(count) * static_cast<double>(runs);
    state.counters["show_ns"] = static_cast<double>(showNs) / props;
    state.counters["step_ns"] = stepped > 0 ? static_cast<double>(stepNs) / static_cast<double>(stepped) : 0.0;
    state.counters["handover_ns"] = static_cast<double>(handoverNs) / props;
}
BENCHMARK(BM_GrowIn)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
