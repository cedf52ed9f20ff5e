// Prop placement over a street of cells with the real templates: placing every prop of a cell,
// and taking a cell's props away and back to their pools. Placement runs inside the 8 ms frame
// budget, so the figure that matters is the time per placed prop once the pools are warm (no
// instance is made any more, only reused).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "architecture/module_library.h"
#include "architecture/props/prop_placement.h"
#include "architecture/props/prop_placer.h"
#include "architecture/props/prop_templates.h"
#include "core/material_master.h"
#include "engine/engine.h"
#include "props/cell_world.h"
#include "world/orchestrator/world_master.h"

namespace KestrowTest {
namespace {

using namespace Kestrow::Props;
using Kestrow::PropPlacement;
using Kestrow::SideProfile;
using Kestrow::Graphs::OrientedModuleSides;

// Sets up 64 rows of two facing cells, 128 in all, and times filling them, emptying them and
// searching them by radius. The Street constructor builds the modules first, then joins library,
// cells, materials and placer through raw pointers, so a Street has to stay where it was built
// while its placer is in use. The two placement benchmarks alternate PlaceAll and RemoveAll on one
// Street and stop the timer for the half they do not measure. The query benchmark places once and
// then only reads.
constexpr int streetCells = 64;

// The prop argument is an index into library.propNames, so 0 is a window and 6 a flag anchor.
// Position and scale go through packed types, and the rotation is written by set_rotation, which
// needs the whole placement.
PropPlacement At(uint16_t prop, glm::vec3 pos, float yaw, int8_t corner) {
    PropPlacement p;
    p.pos = Veln::Utils::SbyteFloat3(pos);
    p.scale = Veln::Utils::ByteFloat3(glm::vec3(0.5f));
    PropPlacementMath::set_rotation(p, glm::vec3(0.0f, yaw, 0.0f));
    p.prop = prop;
    p.corner = corner;
    return p;
}

// A street of cells on both sides of a one-cell lane: windows, doors, grass, flowers, lamps,
// chimneys and flag anchors facing each other across the lane.
struct Street {
    // The runtime is constructed from this clock, and members are destroyed in reverse order, so
    // the clock has to be declared before it.
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    Kestrow::MaterialMaster materials;
    std::unique_ptr<PropTemplates> templates;
    Kestrow::Modules::ModuleLibrary library;
    CellWorld cells;
    engine::GameObject* world = nullptr;
    PropPlacer* placer = nullptr;
    std::vector<CellWorld::Cell*> street;

    Street() {
        engine::Log::SetEcho(false);
        PropMaterials m;
        templates = std::make_unique<PropTemplates>(m);
        materials.hole0 = templates->materials().hole0.get();
        // An empty module takes index 0, so the two real ones get indices 1 and 2.
        library.modules.emplace_back();
        library.propNames = {"Window", "Door", "Grass", "Flowers", "Lamp", "Chimney", "FlagAnchor"};
        // Facing is the sign of the side that looks onto the lane. With 1 the wall props sit at x
        // = 0.5 and with -1 at x = -0.5; the terms in -x put grass, flowers, lamp and chimney on
        // the other side of the centre, for example grass at -0.3 for the first module.
        auto module = [&](float facing) {
            Kestrow::Module mod;
            const float x = 0.5f * facing;
            const float yaw = facing > 0.0f ? 270.0f : 90.0f;
            mod.propPlacements = {At(0, {x, -0.3f, -0.2f}, yaw, 0),
                                  At(0, {x, -0.3f, 0.2f}, yaw, 1),
                                  At(1, {x, -0.45f, 0.0f}, yaw, 4),
                                  At(2, {-x * 0.6f, -0.45f, 0.3f}, 37.0f, 2),
                                  At(3, {-x * 0.7f, -0.45f, -0.3f}, 53.0f, 3),
                                  At(4, {-x * 0.2f, -0.4f, 0.45f}, 0.0f, 1),
                                  At(5, {-x * 0.4f, 0.3f, 0.0f}, 0.0f, 5),
                                  At(6, {x, 0.3f, 0.0f}, yaw, 4)};
            library.modules.push_back(mod);
            return static_cast<uint16_t>(library.modules.size() - 1);
        };
        const uint16_t west = module(1.0f), east = module(-1.0f);

        world = &engine::GameObject::Create("World");
        placer = &engine::GameObject::Create("PropPlacer", &world->transform()).AddComponent<PropPlacer>();
        // The placer gets plain pointers to members of this Street, which keeps ownership of them.
        placer->moduleLibrary = &library;
        placer->cells = &cells;
        placer->materialMaster = &materials;
        placer->CreateContainers();
        // Runs after the modules and prop names are filled in and the placer has its containers,
        // since it is handed both the placer and the library.
        templates->Install(*placer, library);
        for (int i = 0; i < streetCells; i++) {
            for (int side = 0; side < 2; side++) {
                // The two sides stand at x = 0 and x = 2, which leaves the lane one cell wide
                // between them.
                CellWorld::Cell& c = cells.AddCell(cells.AddSquare(glm::vec2(side * 2.0f, static_cast<float>(i))), 1,
                                                   world->transform());
                OrientedModuleSides cand;
                cand.orientedModule = Kestrow::Modules::OrientedModule(side == 0 ? west : east, 0);
                // A single candidate leaves no choice of module, so the cell's props come from
                // that one list of eight placements.
                c.qube->possibleModules = {cand};
                // Varies the corner value along the street: side 0 cycles through 0, 3, 6, 9, 12
                // and side 1 through 1, 4, 7, 10, 13, repeating every five rows.
                c.qube->cornerValues = Kestrow::ByteQube(static_cast<uint8_t>((i * 3 + side) % 15));
                street.push_back(&c);
            }
        }
    }

    // Returns the number of direct children in the cells' first containers after placing, so it
    // counts what the placer really put there and not the placements listed in the modules.
    int PlaceAll() {
        int placed = 0;
        for (CellWorld::Cell* c : street) {
            // Raised again before each placement so that every round starts with the same flag,
            // whatever the previous round left in it.
            c->qube->awaitingGrass = true;
            placer->PlacePropsInQube(*c->qube);
            placed += c->containers[0]->transform().childCount();
        }
        return placed;
    }
    void RemoveAll() {
        for (CellWorld::Cell* c : street) placer->RemovePropsFromContainer(*c->containers[0]);
        // Taking props out of the containers is only the first half; this repeats the
        // deconstruction step until it reports nothing left, so the next PlaceAll does not start
        // with removals pending.
        while (placer->IterateDeconstructProps()) {
        }
    }
};

void BM_PlaceStreetWarmPools(benchmark::State& state) {
    Street s;
    // One untimed round creates the instances and returns them, so the timed rounds can reuse
    // them.
    s.PlaceAll();
    s.RemoveAll();
    int placed = 0;
    for (auto _ : state) {
        placed = s.PlaceAll();
        state.PauseTiming();
        s.RemoveAll();
        state.ResumeTiming();
    }
    state.counters["props"] = placed;
    // The inverted rate gives seconds per prop: 1,000 props over 10 iterations in 0.01 s would
    // read as one microsecond.
    state.counters["per_prop"] =
        benchmark::Counter(static_cast<double>(placed) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlaceStreetWarmPools)->Unit(benchmark::kMillisecond);

void BM_RemoveAndReturnStreet(benchmark::State& state) {
    Street s;
    int placed = 0;
    for (auto _ : state) {
        // Placement is untimed here, including the first round, which has to create its instances.
        state.PauseTiming();
        placed = s.PlaceAll();
        state.ResumeTiming();
        s.RemoveAll();
    }
    state.counters["props"] = placed;
    state.counters["per_prop"] =
        benchmark::Counter(static_cast<double>(placed) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RemoveAndReturnStreet)->Unit(benchmark::kMillisecond);

void BM_RadiusQuery(benchmark::State& state) {
    Street s;
    s.PlaceAll();
    size_t found = 0;
    float z = 0.0f;
    for (auto _ : state) {
        // The centre moves along the middle of the lane, x = 1, between the two rows of cells.
        for (PropNode& n : s.placer->GetPropIterator<PropNode>(glm::vec3(1.0f, 1.0f, z), 0.8f)) {
            benchmark::DoNotOptimize(&n);
            found++;
        }
        // The step does not divide the one-unit cell spacing evenly, so queries fall at varied
        // offsets within the cells. After z passes 64 it starts again from 0, roughly every 174
        // queries.
        z = z > streetCells ? 0.0f : z + 0.37f;
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RadiusQuery);

}  // namespace
}  // namespace KestrowTest
