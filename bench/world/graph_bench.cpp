// The voxel graph in a town of 10,000 voxels: columns of random height over a disk of grid
// vertices around the origin, as wide and as high as the world-size budget allows together.
//
// GraphAddVoxels      adds every voxel to an empty world (the grid already generated), column by
//                     column outward from the centre in rings one unit wide, each edit
//                     integrated at once and its work loop drained as the pipeline would, solver
//                     calls counted only; reports microseconds per edit.
// GraphLoadByDiff     loads a save of one such town into a different one: the difference step
//                     alone (which must grow linearly with the voxel count), and the whole load
//                     with the replay and integration of its actions.
// GraphRaycast        pointer-like casts from above into the town; microseconds per cast and
//                     colliders tested per cast.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/log.h"
#include "engine/physics/physics_world.h"
#include "persistence/save_data.h"
#include "services/presentation/presentation_services.h"
#include "tests/support/runtime_if_none.h"
#include "world/graph/graph.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_meshes.h"

namespace {

using Kestrow::Graphs::Graph;
using Kestrow::Graphs::QubeData;
using Clock = std::chrono::steady_clock;

class CountingSolver : public Kestrow::Graphs::IGraphSolver {
public:
    long updates = 0;
    void QubeUpdated(QubeData&) override { updates++; }
    void QubeRemoved(QubeData&, uint8_t) override {}
    void IteratePropagationCount() override {}
};

class Baker : public Kestrow::IAoBaker {
public:
    std::vector<std::unique_ptr<Kestrow::ShadowMesh>> meshes;
    void OnStart() override {}
    void BakeAo() override {}
    ShadowMeshSlot GetShadowMesh(int32_t i) override {
        const int32_t m = MeshIndexOf(i);
        while (static_cast<int32_t>(meshes.size()) <= m) meshes.push_back(std::make_unique<Kestrow::ShadowMesh>());
        return ShadowMeshSlot{meshes[static_cast<size_t>(m)].get(), FirstVertexOf(i)};
    }
    int32_t marchingSquaresTexWidth() const override { return 2 * 83521; }
    glm::vec2 marchingSquaresTexelSize() const override { return glm::vec2(1.0f / (2 * 83521), 0.5f); }
};

struct Town {
    kestrow_test::RuntimeIfNone runtime;  // the grid's bits and meshes are scene objects
    Kestrow::Quads::GridGeneration::CustomGridLibrary library =
        Kestrow::Quads::GridGeneration::CustomGridLibrary::Empty();
    Kestrow::WorldMeshes meshes;
    Kestrow::GridGenerator grid;
    engine::physics::PhysicsWorld physics;
    CountingSolver solver;
    Baker baker;
    Kestrow::Maker maker;
    Graph graph;
    std::vector<Kestrow::Quads::Vert> verts;

    // About 840 grid vertices lie within this radius: 10,000 voxels make columns of about twelve
    // levels, and that height with this width is what the budget allows.
    static constexpr float radius = 18.5f;
    static constexpr int voxelTarget = 10000;

    Town() {
        engine::Log::SetEcho(false);
        grid.customGridLibrary = &library;
        grid.worldMeshes = &meshes;
        grid.masterKeepGoing = [] { return true; };
        graph.grid = &grid;
        graph.worldMeshes = &meshes;
        graph.waveFunctionCollapse = &solver;
        graph.aoBaker = &baker;
        graph.physics = &physics;
        graph.maker = &maker;
        graph.reportAchievement = [](std::string_view) {};
        graph.OnStart();
        // Grid over the whole disk first: the benchmarks measure the graph, not grid generation.
        graph.SetEmptyBoundsCenter(glm::ivec2(0));
        graph.IterateFocus();
        graph.genBounds = Veln::Utils::int3x2(glm::ivec3(-230), glm::ivec3(230));
        grid.focusUpdated = true;
        Settle();
        const Kestrow::KeepGoingTest always = [] { return true; };
        for (float x = -radius; x <= radius; x += 0.35f) {
            for (float z = -radius; z <= radius; z += 0.35f) {
                if (x * x + z * z > radius * radius) continue;
                const Kestrow::Quads::Vert probe = grid.GetClostestVertPosition(glm::vec2(x, z));
                if (!probe.validPosition()) continue;
                const Kestrow::Quads::Vert v = grid.GetVertOrIterate(probe.hexPos, always);
                if (!v.full() || glm::length(v.planePos) > radius) continue;
                if (std::none_of(verts.begin(), verts.end(), [&](const auto& o) { return o.hexPos == v.hexPos; })) {
                    verts.push_back(v);
                }
            }
        }
        graph.SetEmptyBoundsCenter(glm::ivec2(0));
        Settle();
    }

    void Settle() {
        while (graph.IterateFocus()) {
        }
        while (grid.IterateFocus()) {
        }
        while (grid.IterateGenerateCenter()) {
        }
        while (graph.Iterate()) {
        }
    }

    // Column heights of 10 to 13 levels, trimmed so the town has exactly 10,000 voxels.
    struct Plan {
        std::vector<std::pair<glm::ivec2, int>> voxels;  // (vertex, height) in build order
        std::vector<uint8_t> colours;
    };
    Plan MakePlan(uint32_t seed) const {
        std::mt19937 rng(seed);
        std::vector<int> heights(verts.size());
        long total = 0;
        for (int& h : heights) {
            h = 10 + static_cast<int>(rng() % 4);
            total += h;
        }
        // Trim or grow columns at random until the count is exact, heights 1 to 14.
        while (total != voxelTarget) {
            int& h = heights[rng() % heights.size()];
            if (total > voxelTarget && h > 1) {
                h--;
                total--;
            } else if (total < voxelTarget && h < 14) {
                h++;
                total++;
            }
        }
        // Outward from the centre, as a town grows: the view box follows the bounds.
        std::vector<size_t> order(verts.size());
        for (size_t i = 0; i < order.size(); i++) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        std::stable_sort(order.begin(), order.end(), [this](size_t x, size_t y) {
            return static_cast<int>(glm::length(verts[x].planePos)) < static_cast<int>(glm::length(verts[y].planePos));
        });
        Plan plan;
        for (const size_t i : order) {
            for (int h = 0; h < heights[i]; h++) {
                plan.voxels.emplace_back(verts[i].hexPos, h);
                plan.colours.push_back(static_cast<uint8_t>(rng() % 15));
            }
        }
        return plan;
    }

    void Build(const Plan& plan) {
        for (size_t i = 0; i < plan.voxels.size(); i++) {
            const auto& [hex, h] = plan.voxels[i];
            const Kestrow::VoxelType type =
                h == 0 ? Kestrow::VoxelType::Ground : static_cast<Kestrow::VoxelType>(plan.colours[i]);
            graph.AddVoxel(hex, static_cast<uint8_t>(h), type, true);
            Settle();
        }
    }
};

void GraphAddVoxels(benchmark::State& state) {
    double microsPerEdit = 0.0;
    size_t columns = 0, refused = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto town = std::make_unique<Town>();
        const Town::Plan plan = town->MakePlan(1);
        columns = town->verts.size();
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; i < plan.voxels.size(); i++) {
            const auto& [hex, h] = plan.voxels[i];
            if (!town->graph.IsCoordinateAllowed(hex, h)) {
                refused++;
                continue;
            }
            const Kestrow::VoxelType type =
                h == 0 ? Kestrow::VoxelType::Ground : static_cast<Kestrow::VoxelType>(plan.colours[i]);
            benchmark::DoNotOptimize(town->graph.AddVoxel(hex, static_cast<uint8_t>(h), type, true));
            town->Settle();
        }
        microsPerEdit = std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                        static_cast<double>(plan.voxels.size());
        state.PauseTiming();
        state.counters["voxels"] = static_cast<double>(town->graph.totalVoxelCount);
        state.counters["squares"] = static_cast<double>(town->graph.squares.size());
        town.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_edit"] = microsPerEdit;
    state.counters["columns"] = static_cast<double>(columns);
    state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(GraphAddVoxels)->Iterations(2)->Unit(benchmark::kMillisecond);

// range(0): voxels in each town (the difference step should scale linearly with it).
void GraphLoadByDiff(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    double diffMs = 0.0, loadMs = 0.0;
    size_t actions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto town = std::make_unique<Town>();
        Town::Plan a = town->MakePlan(2), b = town->MakePlan(3);
        a.voxels.resize(static_cast<size_t>(count));
        b.voxels.resize(static_cast<size_t>(count));
        town->Build(a);
        // The save of the other town, made in a world of its own.
        Kestrow::SaveData record;
        {
            auto other = std::make_unique<Town>();
            other->Build(b);
            other->graph.Save(record);
        }
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        town->graph.BeginLoad(record);
        while (town->graph.loadState != Graph::LoadState::ApplyActions) town->graph.IterateLoad(record);
        const Clock::time_point diffed = Clock::now();
        actions = town->maker.actions.size();
        while (town->graph.IterateLoad(record)) {
        }
        town->Settle();
        const Clock::time_point done = Clock::now();
        diffMs = std::chrono::duration<double, std::milli>(diffed - start).count();
        loadMs = std::chrono::duration<double, std::milli>(done - start).count();
        state.PauseTiming();
        town.reset();
        state.ResumeTiming();
    }
    state.counters["diff_ms"] = diffMs;
    state.counters["load_ms"] = loadMs;
    state.counters["actions"] = static_cast<double>(actions);
}
BENCHMARK(GraphLoadByDiff)->Arg(2500)->Arg(5000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

void GraphRaycast(benchmark::State& state) {
    static std::unique_ptr<Town> town;
    if (!town) {
        town = std::make_unique<Town>();
        town->Build(town->MakePlan(4));
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    long tested = 0, hits = 0, casts = 0;
    for (auto _ : state) {
        const float a = 6.2831853f * unit(rng);
        const glm::vec3 eye(30.0f * std::cos(a), 25.0f, 30.0f * std::sin(a));
        const glm::vec3 target(36.0f * unit(rng) - 18.0f, 0.0f, 36.0f * unit(rng) - 18.0f);
        const auto hit = town->physics.Raycast(engine::physics::Ray{eye, target - eye}, 1u << town->graph.voxelLayer);
        benchmark::DoNotOptimize(hit);
        tested += town->physics.lastTestedCount();
        hits += hit.has_value();
        casts++;
    }
    state.counters["tested_per_cast"] = static_cast<double>(tested) / static_cast<double>(casts);
    state.counters["hit_fraction"] = static_cast<double>(hits) / static_cast<double>(casts);
    state.counters["colliders"] = static_cast<double>(town->physics.colliderCount());
}
BENCHMARK(GraphRaycast)->Unit(benchmark::kMicrosecond);

}  // namespace
