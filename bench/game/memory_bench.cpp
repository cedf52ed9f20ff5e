// Resident memory of a built town, the whole program's (no GL: the game's renderer would add a
// copy of every combined mesh in the driver's memory, about the vertex_mb below on Mesa's
// software renderer). A one-voxel build is loaded and settled first, then the town in the same
// run; freed memory is handed back to the system (malloc_trim) before each reading.
//
// Reported:
//   voxels, base_mb     the town's voxels; resident memory with the one-voxel build
//   town_mb, kb_per_voxel   resident memory with the town built; (town - base) per voxel
//   vertex_mb           the combined meshes' vertex data and triangles, slots in use
//   capacity_mb         the same lists' capacity (what they hold allocated)
//   index_mb, tangent_mb    of vertex_mb, the triangles and the tangents
//   vertices            vertices in use in the combined meshes
//   objects             objects of the world scene (props, their parts, birds...)
//   pooled_objects      of those, idle prop instances (and their pools' holders) kept for reuse
//   colliders           colliders in the physics mirror
// The 3,500-voxel town is a fixture (fixtures/seeded_town_3500.txt); 5,000 is the town of the
// town benchmark. For where the rest goes, profile with heaptrack or valgrind --tool=massif.
//
//   build-*/bench/game/game_bench --benchmark_filter=Memory --benchmark_counters_tabular=true
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "architecture/big_mesh.h"
#include "engine/transform.h"
#include "program_run.h"

namespace {

using Kestrow::GameTest::MakeSeededTown;
using Kestrow::GameTest::ProgramRun;

// VmRSS in bytes, after handing freed memory back.
double ResidentBytes() {
    malloc_trim(0);
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            double kb = 0.0;
            fields >> kb;
            return kb * 1024.0;
        }
    }
    return 0.0;
}

std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(KESTROW_BENCH_FIXTURES) + "/" + name);
    std::string code;
    std::getline(in, code);
    return code;
}

int CountObjects(const engine::Transform& t) {
    int n = 1;
    for (int i = 0; i < t.childCount(); i++) n += CountObjects(t.GetChild(i));
    return n;
}

bool LoadAndSettle(ProgramRun& run, const std::string& code) {
    if (!run.hub().LoadString(code)) return false;
    for (int i = 0; i < 20000; i++) {
        run.Tick();
        if (i > 2 && run.world().state == Kestrow::WorldMaster::State::Done) return run.RunUntilSettled() >= 0;
    }
    return false;
}

void BM_TownMemory(benchmark::State& state) {
    const int voxels = static_cast<int>(state.range(0));
    const std::string code =
        voxels == 3500 ? ReadFixture("seeded_town_3500.txt") : MakeSeededTown(7, voxels).ShareCode();
    const std::string one = MakeSeededTown(7, 1).ShareCode();
    double base = 0.0, town = 0.0, vertexBytes = 0.0, capacityBytes = 0.0, vertices = 0.0, objects = 0.0,
           colliders = 0.0, pooled = 0.0, indexBytes = 0.0, tangentBytes = 0.0;
    for (auto _ : state) {
        ProgramRun run(1280, 720, false);
        if (code.empty() || !run.Boot() || !LoadAndSettle(run, one)) {
            state.SkipWithError("the one-voxel build did not load");
            return;
        }
        base = ResidentBytes();
        if (!LoadAndSettle(run, code)) {
            state.SkipWithError("the town did not build");
            return;
        }
        town = ResidentBytes();
        vertexBytes = capacityBytes = vertices = indexBytes = tangentBytes = 0.0;
        for (const Kestrow::BigMeshGroup* g : run.game().bigMeshMaster->bigMeshGroups) {
            for (const Kestrow::BigMesh* m : g->bigMeshes) {
                const double used = m->createdCount - static_cast<double>(m->availableIndexes.size());
                vertices += used;
                // A channel no piece brought stays empty.
                const double perVertex = sizeof(glm::vec3) + (m->normals.size() ? sizeof(engine::PackedNormal) : 0) +
                                         (m->tangents.size() ? sizeof(glm::vec4) : 0) +
                                         (m->uvs.size() ? sizeof(glm::vec2) : 0);
                indexBytes += static_cast<double>(m->tris.size() * sizeof(m->tris[0]));
                tangentBytes += m->tangents.size() ? used * sizeof(glm::vec4) : 0.0;
                vertexBytes += used * perVertex + static_cast<double>(m->tris.size() * sizeof(m->tris[0]));
                capacityBytes += static_cast<double>(
                    m->verts.capacity() * sizeof(glm::vec3) + m->normals.capacity() * sizeof(engine::PackedNormal) +
                    m->tangents.capacity() * sizeof(glm::vec4) + m->uvs.capacity() * sizeof(glm::vec2) +
                    m->tris.capacity() * sizeof(m->tris[0]));
            }
        }
        objects = CountObjects(run.world().transform().root());
        const Kestrow::Props::PropPlacer* placer = run.game().propPlacer;
        pooled = placer && placer->propPoolContainer ? CountObjects(*placer->propPoolContainer) - 1 : 0.0;
        colliders = run.game().physics.colliderCount();
    }
    constexpr double kMB = 1024.0 * 1024.0;
    state.counters["voxels"] = voxels;
    state.counters["base_mb"] = base / kMB;
    state.counters["town_mb"] = town / kMB;
    state.counters["kb_per_voxel"] = (town - base) / 1024.0 / (voxels - 1);
    state.counters["vertex_mb"] = vertexBytes / kMB;
    state.counters["capacity_mb"] = capacityBytes / kMB;
    state.counters["index_mb"] = indexBytes / kMB;
    state.counters["tangent_mb"] = tangentBytes / kMB;
    state.counters["vertices"] = vertices;
    state.counters["objects"] = objects;
    state.counters["pooled_objects"] = pooled;
    state.counters["colliders"] = colliders;
}
BENCHMARK(BM_TownMemory)->Arg(3500)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
