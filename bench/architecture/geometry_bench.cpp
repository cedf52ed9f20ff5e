// Building a solved 5,000-voxel town into the combined meshes. Two figures matter: vertices per
// millisecond for the whole build (containers, turning each module once per orientation, batching,
// mirror copies, combined meshes), and how the inner loop (bend, colour and append every vertex of
// a batch to its combined mesh, placing its triangles) compares with a plain copy of the bytes it
// writes into place, timed in the same rounds: the aim is twice the copy.
//
// The library is the generated one from the asset folder when the build has made it; otherwise the
// toy library, whose modules then get mesh pieces drawn from a seeded set of pieces of 24 to 160
// vertices in the world's materials. The grid squares are jittered so that the frames are
// irregular.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "architecture/detail/module_mesh_stream.h"
#include "architecture/module_library_file.h"
#include "support/geometry_world.h"
#include "support/toy_world.h"

namespace KestrowTest {
namespace {

constexpr int townSide = 48;
constexpr int townVoxels = 5000;
constexpr int townMaxHeight = 8;
constexpr uint32_t townSeed = 20240601;

// The toy grid behind the builder's graph interface, with jittered vertices.
class TownGraph : public Kestrow::Graphs::IBuilderGraph {
public:
    explicit TownGraph(const ToyGrid& grid) : grid(grid) {
        std::mt19937 random(99);
        std::uniform_real_distribution<float> jitter(-0.15f, 0.15f);
        for (int z = 0; z <= grid.depth; z++)
            for (int x = 0; x <= grid.width; x++)
                plane.push_back(glm::vec2(static_cast<float>(x) * 1.1f + jitter(random),
                                          static_cast<float>(z) * 1.1f + jitter(random)));
        for (int s = 0; s < grid.width * grid.depth; s++) {
            const std::array<int, 4> c = grid.SquareCorners(s);
            glm::vec3 centroid;
            frames.push_back(FramesForQuad(plane[c[0]], plane[c[1]], plane[c[2]], plane[c[3]], &centroid));
            centroids.push_back(centroid);
        }
    }
    SquareFrames GetSquareFrames(const QubeData& q) const override {
        return frames[static_cast<const ToyQube&>(q).square];
    }
    glm::vec3 GetWorldPosition(const QubeData& q) const override {
        const ToyQube& c = static_cast<const ToyQube&>(q);
        return centroids[c.square] + glm::vec3(0.0f, static_cast<float>(c.level), 0.0f);
    }
    int GetLevel(const QubeData& q) const override { return static_cast<const ToyQube&>(q).level; }
    glm::vec3 GetQubeNormal(const QubeData&) const override { return glm::vec3(0.0f, 1.0f, 0.0f); }
    int GetSquareCount() const override { return 0; }
    bool GetShoreSquare(int, ShoreSquare&) const override { return false; }

    const ToyGrid& grid;
    std::vector<glm::vec2> plane;
    std::vector<SquareFrames> frames;
    std::vector<glm::vec3> centroids;
};

Kestrow::ModuleMesh RandomPiece(std::mt19937& random, int vertices, uint16_t material) {
    std::uniform_int_distribution<int> byte(-127, 127);
    std::uniform_int_distribution<int> index(0, vertices - 1);
    Kestrow::ModuleMesh m;
    m.material = material;
    m.corner = static_cast<uint8_t>(1u << (random() % 8));
    for (int i = 0; i < vertices; i++) {
        m.verts.push_back(SbyteFloat3(byte(random), byte(random), byte(random)));
        m.normals.push_back(SbyteFloat3(byte(random), 127, byte(random)));
        m.tangents.push_back(SbyteFloat3(127, byte(random) / 4, byte(random) / 4));
        m.concavity.push_back(Veln::Utils::ByteFloat(0.5f));
        m.uvs.push_back(Veln::Utils::ByteFloat2(glm::ivec2(random() % 256, random() % 256)));
        Kestrow::Modules::OutlineUv o;
        o.b = static_cast<uint8_t>(random() % 3 == 0 ? 1 : 0);
        m.outlineUvs.push_back(o);
    }
    // About three triangles for every two vertices, as in closed module pieces.
    for (int t = 0; t < vertices * 3 / 2; t++) {
        int a = index(random), b = index(random), c = index(random);
        while (b == a) b = index(random);
        while (c == a || c == b) c = index(random);
        m.tris.insert(m.tris.end(), {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)});
    }
    return m;
}

// Geometry for every module and decor piece of the toy library: pieces drawn from a shared set.
void DressLibrary(Kestrow::Modules::ModuleLibrary& lib) {
    std::mt19937 random(4242);
    lib.materialNames = {"House", "Ground", "Fence", "Door"};
    const uint16_t materials[10] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 3};
    std::uniform_int_distribution<int> size(24, 160);
    lib.moduleMeshes.clear();
    for (int p = 0; p < 48; p++)
        lib.moduleMeshes.push_back(RandomPiece(random, size(random), materials[random() % 10]));
    for (size_t m = 1; m < lib.modules.size(); m++) {
        lib.modules[m].orientedModuleMeshes.clear();
        const int pieces = 2 + static_cast<int>(random() % 3);
        for (int k = 0; k < pieces; k++)
            lib.modules[m].orientedModuleMeshes.push_back(
                OrientedModule(static_cast<uint16_t>(random() % 48), static_cast<uint8_t>(random() % 8)));
    }
    for (Kestrow::DecorModule& d : lib.decorModules)
        d.orientedModuleMeshes = {OrientedModule(static_cast<uint16_t>(random() % 48), 0)};
}

// A solved town and its library, made once for all rounds.
struct SolvedTown {
    ToyGrid grid{townSide, townSide};
    ToyLibrary toy;
    RecordingBuilder recorder;
    WaveFunctionCollapse solver;
    std::vector<ToyQube*> cells;
    bool generated = false;

    SolvedTown() {
        Kestrow::MiscReferences misc;
        std::string error;
        const std::string path = std::string(KESTROW_ASSET_DIR) + "/modules/ModuleLibrary.kmlb";
        engine::Log::SetEcho(false);
        generated = Kestrow::Modules::ModuleLibraryFile::Load(path, toy.lib, misc, error);
        engine::Log::SetEcho(true);
        grid.solver = &solver;
        grid.builder = &recorder;
        solver.Setup(&toy.lib, &grid, &recorder);
        BuildRandomTown(grid, townSeed, townVoxels, townMaxHeight);
        if (!generated) toy.EnsureAll(grid);
        solver.IteratePropagationCount();
        grid.Flush();
        RunPipeline(solver);
        if (!generated) DressLibrary(toy.lib);
        for (ToyQube* q : grid.LiveCells())
            if (!q->possibleModules.empty()) cells.push_back(q);
    }
};

SolvedTown& Town() {
    static SolvedTown town;
    return town;
}

// A builder over the town with fresh combined meshes.
struct TownRig {
    GeometryRig rig;
    TownGraph graph;
    explicit TownRig(SolvedTown& town) : graph(town.grid) {
        rig.library.lib = town.toy.lib;
        rig.builder->moduleLibrary = &town.toy.lib;
        rig.builder->graph = &graph;
        rig.builder->propPlacer = nullptr;
        rig.builder->ResolveMaterials();
    }
    int Vertices() const {
        int n = 0;
        for (const BigMeshGroup* g : rig.meshes->bigMeshGroups)
            for (const BigMesh* b : g->bigMeshes) n += b->createdCount;
        return n;
    }
};

void BM_BuildTown(benchmark::State& state) {
    SolvedTown& town = Town();
    int vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<TownRig>(town);
        state.ResumeTiming();
        for (ToyQube* q : town.cells) {
            rig->rig.builder->ApplyModule(*q, q->possibleModules[0]);
            rig->rig.builder->ApplyDecor(*q);
        }
        state.PauseTiming();
        vertices = rig->Vertices();
        for (ToyQube* q : town.cells) q->awaitingGrass = false;
        rig.reset();
        state.ResumeTiming();
    }
    state.SetLabel(town.generated ? "generated library" : "toy library");
    state.counters["cells"] = static_cast<double>(town.cells.size());
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["vertices_per_ms"] =
        benchmark::Counter(static_cast<double>(vertices) / 1000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildTown)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

// The inner loop against a plain copy of the bytes it writes, timed in the same round: for every
// built batch of the town, bend, colour and append it to its combined mesh; then copy the very
// bytes it produced into place with memcpy.
void BM_InnerLoopAgainstCopy(benchmark::State& state) {
    SolvedTown& town = Town();
    TownRig rig(town);
    ModuleBuilder& builder = *rig.rig.builder;

    struct Job {
        const ToyQube* cell;
        const Kestrow::detail::PreparedBatch* batch;
        const engine::Material* material;
        int frame;
        std::vector<int> colours;
    };
    std::vector<Job> jobs;
    std::vector<Kestrow::detail::DeformFrames> frames;
    for (const ToyQube* q : town.cells) {
        const OrientedModule m = q->possibleModules[0].orientedModule;
        if (m.moduleIndex == 0 || q->fullyCovered()) continue;
        frames.emplace_back(rig.graph.GetSquareFrames(*q));
        for (const auto& batch : builder.PreparedBatches(false, m.moduleIndex, m.orientation())) {
            Job job{q, &batch, builder.GetMaterial(batch.material), static_cast<int>(frames.size() - 1), {}};
            for (const auto& piece : batch.pieces)
                job.colours.push_back(q->cornerValues[0] == 17 ? 15 : q->cornerValues[piece.cornerIndex]);
            jobs.push_back(std::move(job));
        }
    }

    Kestrow::BigMeshList lists = Kestrow::BigMeshList::Get();
    Kestrow::detail::BatchWriter writer;
    auto stream = [&](const Job& job) {
        lists.verts->clear();
        lists.normals->clear();
        lists.tangents->clear();
        lists.uvs->clear();
        lists.tris->clear();
        writer.Write(*job.batch, frames[static_cast<size_t>(job.frame)], rig.graph.GetWorldPosition(*job.cell),
                     job.cell->level == 0, job.colours.data(), 0, lists);
    };

    // The output of every batch, for the copy.
    struct Output {
        std::vector<glm::vec3> verts;
        // Packed normals and 16-bit indexes, as the combined meshes keep them.
        std::vector<engine::PackedNormal> normals;
        std::vector<glm::vec4> tangents;
        std::vector<glm::vec2> uvs;
        std::vector<uint16_t> tris;
    };
    std::vector<Output> outputs(jobs.size());
    size_t totalVerts = 0, totalIndexes = 0;
    for (size_t i = 0; i < jobs.size(); i++) {
        stream(jobs[i]);
        outputs[i] =
            Output{*lists.verts, std::vector<engine::PackedNormal>(lists.normals->begin(), lists.normals->end()),
                   *lists.tangents, *lists.uvs, std::vector<uint16_t>(lists.tris->begin(), lists.tris->end())};
        totalVerts += lists.verts->size();
        totalIndexes += lists.tris->size();
    }

    // Destinations big enough for the whole town; the copy writes where the combined meshes would.
    std::vector<glm::vec3> dv(totalVerts);
    std::vector<engine::PackedNormal> dn(totalVerts);
    std::vector<glm::vec4> dt(totalVerts);
    std::vector<glm::vec2> du(totalVerts);
    std::vector<uint16_t> dtris(totalIndexes);
    std::vector<std::unique_ptr<BigMeshPart>> parts;
    for (size_t i = 0; i < jobs.size(); i++) parts.push_back(std::make_unique<BigMeshPart>());
    auto clearMeshes = [&] {
        for (auto& part : parts) rig.rig.meshes->ReturnMesh(part.get(), false);
        for (BigMeshGroup* g : rig.rig.meshes->bigMeshGroups)
            for (BigMesh* m : g->bigMeshes) m->Clear();
    };
    // As the builder does it: straight into the combined mesh when it has no free slot.
    auto build = [&](size_t i) {
        const Job& job = jobs[i];
        int32_t first = 0;
        if (BigMesh* target = rig.rig.meshes->BeginInPlace(*parts[i], job.material, job.batch->outputCount(), first)) {
            const Kestrow::detail::PositionBox box = writer.WriteTo(
                *job.batch, frames[static_cast<size_t>(job.frame)], rig.graph.GetWorldPosition(*job.cell),
                job.cell->level == 0, job.colours.data(), target->verts.data() + first, target->normals.data() + first,
                target->tangents.data() + first, target->uvs.data() + first);
            rig.rig.meshes->EndInPlace(*parts[i], job.batch->tris, false, box.lo, box.hi);
            return;
        }
        stream(job);
        rig.rig.meshes->AddMesh(*parts[i], job.material, lists, false);
    };
    // One untimed round first, so that both sides write into memory that is already mapped.
    for (size_t i = 0; i < jobs.size(); i++) build(i);

    double innerSeconds = 0.0, copySeconds = 0.0;
    for (auto _ : state) {
        clearMeshes();
        const auto t0 = Clock::now();
        for (size_t i = 0; i < jobs.size(); i++) build(i);
        const auto t1 = Clock::now();
        size_t v = 0, t = 0;
        for (const Output& o : outputs) {
            std::memcpy(&dv[v], o.verts.data(), o.verts.size() * sizeof(glm::vec3));
            std::memcpy(&dn[v], o.normals.data(), o.normals.size() * sizeof(engine::PackedNormal));
            std::memcpy(&dt[v], o.tangents.data(), o.tangents.size() * sizeof(glm::vec4));
            std::memcpy(&du[v], o.uvs.data(), o.uvs.size() * sizeof(glm::vec2));
            std::memcpy(&dtris[t], o.tris.data(), o.tris.size() * sizeof(uint16_t));
            v += o.verts.size();
            t += o.tris.size();
        }
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        innerSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    lists.ReturnToPool();
    const double rounds = static_cast<double>(state.iterations());
    state.SetLabel(town.generated ? "generated library" : "toy library");
    state.counters["vertices"] = static_cast<double>(totalVerts);
    state.counters["inner_ns_per_vertex"] = innerSeconds / rounds / static_cast<double>(totalVerts) * 1e9;
    state.counters["copy_ns_per_vertex"] = copySeconds / rounds / static_cast<double>(totalVerts) * 1e9;
    state.counters["inner_vertices_per_ms"] = static_cast<double>(totalVerts) / (innerSeconds / rounds * 1000.0);
    state.counters["ratio_to_copy"] = innerSeconds / copySeconds;
}
BENCHMARK(BM_InnerLoopAgainstCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace KestrowTest
