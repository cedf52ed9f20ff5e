#include "game/towns.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <utility>

#include "engine/log.h"
#include "persistence/text_save_system.h"
#include "world/graph/graph.h"

namespace Kestrow::Game {

namespace {

constexpr auto kAlways = [] { return true; };

// The generators' own random source, so a seed makes the same town on every standard library.
struct TownRandom {
    uint32_t state;
    explicit TownRandom(uint32_t seed) : state(seed ? seed : 0x9e3779b9u) {}
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Uniform in [0, 1).
    float Float() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }
    // Uniform whole number in [lo, hi].
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
};

VoxelType Colour(int c) { return static_cast<VoxelType>(c); }

struct HexLess {
    bool operator()(glm::ivec2 a, glm::ivec2 b) const { return a.x < b.x || (a.x == b.x && a.y < b.y); }
};

// The distinct inner vertices found on a lattice of points in a disc, nearest the centre first.
std::vector<Quads::Vert> VerticesInDisc(TownSketch& sketch, glm::vec2 centre, float radius, float step = 0.35f) {
    std::vector<Quads::Vert> verts;
    std::set<glm::ivec2, HexLess> seen;
    for (float x = -radius; x <= radius; x += step) {
        for (float z = -radius; z <= radius; z += step) {
            if (x * x + z * z > radius * radius) continue;
            const Quads::Vert v = sketch.VertexNear(centre + glm::vec2(x, z));
            if (!v.validPosition() || !v.full() || glm::distance(v.planePos, centre) > radius) continue;
            if (!seen.insert(v.hexPos).second) continue;
            verts.push_back(v);
        }
    }
    std::stable_sort(verts.begin(), verts.end(), [&](const Quads::Vert& a, const Quads::Vert& b) {
        return glm::distance(a.planePos, centre) < glm::distance(b.planePos, centre);
    });
    return verts;
}

}  // namespace

// --- Plans ---------------------------------------------------------------------------------

std::string TownPlan::ShareCode() const { return TextSaveSystem::SaveToString(corners, voxels); }

SaveData TownPlan::ToSaveData() const {
    SaveData data;
    data.Clear();
    data.corners = corners;
    data.voxels = voxels;
    return data;
}

// --- Sketch --------------------------------------------------------------------------------

TownSketch::TownSketch(const Quads::GridGeneration::CustomGridLibrary& gridLibrary)
    : ownRuntime(engine::Runtime::TryCurrent() ? nullptr : std::make_unique<engine::Runtime>(clock)),
      library(gridLibrary),
      graph(std::make_unique<Graphs::Graph>()) {
    grid.customGridLibrary = &library;
    grid.worldMeshes = &meshes;
    grid.masterKeepGoing = kAlways;
    graph->grid = &grid;
    graph->worldMeshes = &meshes;
    graph->reportAchievement = [](std::string_view) {};
    graph->OnStart();
    Settle();
}

TownSketch::~TownSketch() = default;

void TownSketch::Settle() {
    for (int i = 0; i < 1000 && graph->IterateFocus(); i++) {
    }
    while (grid.IterateFocus()) {
    }
    while (grid.IterateGenerateCenter()) {
    }
    while (graph->Iterate()) {
    }
}

Quads::Vert TownSketch::VertexNear(glm::vec2 planePos) {
    // The bits around the point must be finished before the point can be matched against them.
    const glm::vec3 f = GridGenerator::PlaneToHex(planePos);
    const glm::ivec2 near(static_cast<int>(std::nearbyint(static_cast<double>(f.x))),
                          static_cast<int>(std::nearbyint(static_cast<double>(f.y))));
    grid.GetVertOrIterate(near, kAlways);
    const Quads::Vert probe = grid.GetClostestVertPosition(planePos);
    if (!probe.validPosition()) return probe;
    return grid.GetVertOrIterate(probe.hexPos, kAlways);
}

bool TownSketch::Add(glm::ivec2 hexPos, int height, VoxelType type) {
    if (height < 0 || height > 63 || graph->CheckVoxel(hexPos, height)) return false;
    if (!graph->IsCoordinateAllowed(hexPos, height)) return false;
    return graph->AddVoxel(hexPos, static_cast<uint8_t>(height), height == 0 ? VoxelType::Ground : type, true) !=
           nullptr;
}

int TownSketch::Column(glm::ivec2 hexPos, int topHeight, VoxelType colour) {
    int added = 0;
    for (int h = 0; h <= topHeight; h++) added += Add(hexPos, h, colour) ? 1 : 0;
    return added;
}

int TownSketch::ColumnHeight(glm::ivec2 hexPos) const {
    const auto found = graph->cornerDict.find(hexPos);
    return found == graph->cornerDict.end() ? 0 : static_cast<int>(found->second->voxels.size());
}

int TownSketch::voxelCount() const { return static_cast<int>(graph->totalVoxelCount); }

TownPlan TownSketch::Plan() {
    Settle();
    SaveData data;
    graph->Save(data);
    TownPlan plan;
    plan.corners = std::move(data.corners);
    plan.voxels = std::move(data.voxels);
    // An empty graph saves its centre as a corner without voxels; a plan of nothing is empty.
    if (plan.voxels.empty()) plan.corners.clear();
    return plan;
}

// --- The test builds -------------------------------------------------------------------------

TownPlan OneVoxel(TownSketch& sketch) {
    const Quads::Vert v = sketch.VertexNear(glm::vec2(0.0f));
    sketch.Add(v.hexPos, 0, VoxelType::Ground);
    return sketch.Plan();
}

TownPlan Row(TownSketch& sketch, int length) {
    std::set<glm::ivec2, HexLess> used;
    for (int i = 0; i < length; i++) {
        const Quads::Vert v =
            sketch.VertexNear(glm::vec2(static_cast<float>(i) - 0.5f * static_cast<float>(length - 1), 0.0f));
        if (!v.full() || !used.insert(v.hexPos).second) continue;
        sketch.Column(v.hexPos, 1, Colour(1));
    }
    return sketch.Plan();
}

TownPlan Block3x3(TownSketch& sketch, int storeys) {
    // The vertex at the centre and the ring of its neighbours: three by three on a regular grid.
    const Quads::Vert centre = sketch.VertexNear(glm::vec2(0.0f));
    std::set<glm::ivec2, HexLess> block{centre.hexPos};
    for (int q = 0; q < centre.quadCount; q++) {
        const Quads::Quad quad = centre.GetQuad(q);
        for (int c = 0; c < 4; c++) block.insert(quad.GetVert(c));
    }
    for (const glm::ivec2 hex : block) sketch.Column(hex, storeys, Colour(2));
    return sketch.Plan();
}

TownPlan RingWithCourtyard(TownSketch& sketch) {
    // Ground under the whole ring and the yard, houses on the ring only.
    const std::vector<Quads::Vert> verts = VerticesInDisc(sketch, glm::vec2(0.0f), 3.2f);
    for (const Quads::Vert& v : verts) {
        const float d = glm::length(v.planePos);
        if (d < 1.2f) {
            sketch.Add(v.hexPos, 0, VoxelType::Ground);
        } else {
            const float a = std::atan2(v.planePos.y, v.planePos.x);
            const int colour = a < -1.5f ? 0 : (a < 0.0f ? 7 : (a < 1.6f ? 3 : 10));
            sketch.Column(v.hexPos, 2, Colour(colour));
        }
    }
    return sketch.Plan();
}

TownPlan Tower(TownSketch& sketch, int storeys) {
    const std::vector<Quads::Vert> verts = VerticesInDisc(sketch, glm::vec2(0.0f), 1.6f);
    for (const Quads::Vert& v : verts) sketch.Add(v.hexPos, 0, VoxelType::Ground);
    if (!verts.empty()) sketch.Column(verts.front().hexPos, storeys, Colour(14));
    return sketch.Plan();
}

// --- Towns -----------------------------------------------------------------------------------

namespace {

struct Parcel {
    std::vector<glm::ivec2> verts;
    int top = 1;
    int colour = 0;
};

// The colours of a harbour: plaster, ochre, red, blue, teal, pink and white walls.
constexpr int kHarbourColours[] = {0, 1, 2, 3, 6, 7, 10, 14};

}  // namespace

TownPlan SeededTown(TownSketch& sketch, uint32_t seed, int voxelCount) {
    TownRandom random(seed * 2654435761u + 17u);
    // About one grid vertex per unit of area. A third of a small town's voxels are ground, a fifth
    // of a large one's: the world-size budget trades width for height, so larger towns stand
    // taller on a footprint that stays inside it.
    const float t = std::clamp((static_cast<float>(voxelCount) - 500.0f) / 4500.0f, 0.0f, 1.0f);
    const float landVerts = static_cast<float>(voxelCount) * (0.36f - 0.16f * t);
    const float radius = std::max(1.5f, std::sqrt(landVerts / (1.05f * std::numbers::pi_v<float>)));
    const float phase0 = random.Float() * 6.2832f, phase1 = random.Float() * 6.2832f;
    auto shore = [&](glm::vec2 p) {
        const float a = std::atan2(p.y, p.x);
        return radius * (1.0f + 0.12f * std::sin(3.0f * a + phase0) + 0.07f * std::sin(7.0f * a + phase1));
    };

    // Ground, grown outward ring by ring so that the grid is always there.
    std::vector<Quads::Vert> land;
    std::set<glm::ivec2, HexLess> landSet;
    const float reach = radius * 1.25f;
    for (float r0 = 0.0f; r0 < reach && sketch.voxelCount() < voxelCount; r0 += 2.0f) {
        for (const Quads::Vert& v : VerticesInDisc(sketch, glm::vec2(0.0f), r0 + 2.0f)) {
            const float d = glm::length(v.planePos);
            if (d < r0 || d > shore(v.planePos) || landSet.count(v.hexPos)) continue;
            if (sketch.voxelCount() >= voxelCount) break;
            if (sketch.Add(v.hexPos, 0, VoxelType::Ground)) {
                land.push_back(v);
                landSet.insert(v.hexPos);
            }
        }
        sketch.Settle();
    }

    // Parcels: a seed vertex and the land vertices around it not yet taken; a gap of one vertex
    // is kept round every parcel, which makes the streets.
    std::set<glm::ivec2, HexLess> taken, blocked;
    std::vector<Parcel> parcels;
    std::vector<size_t> order(land.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    for (size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[random.Next() % i]);
    for (const size_t index : order) {
        const Quads::Vert& seedVert = land[index];
        if (blocked.count(seedVert.hexPos)) continue;
        Parcel parcel;
        const float size = 0.6f + random.Float() * 1.1f;
        for (const Quads::Vert& v : land) {
            if (glm::distance(v.planePos, seedVert.planePos) > size || blocked.count(v.hexPos)) continue;
            // Keep the waterfront open as a quay.
            if (glm::length(v.planePos) > shore(v.planePos) - 0.9f) continue;
            parcel.verts.push_back(v.hexPos);
        }
        if (parcel.verts.empty()) continue;
        const float roll = random.Float();
        parcel.top = roll < 0.35f ? 1 : (roll < 0.7f ? 2 : (roll < 0.9f ? 3 : (roll < 0.97f ? 4 : 5)));
        parcel.colour = kHarbourColours[random.Next() % std::size(kHarbourColours)];
        for (const glm::ivec2 hex : parcel.verts) taken.insert(hex);
        for (const Quads::Vert& v : land) {
            if (glm::distance(v.planePos, seedVert.planePos) <= size + 0.7f) blocked.insert(v.hexPos);
        }
        parcels.push_back(std::move(parcel));
    }

    // Storeys, layer by layer over the parcels, until the count is reached; when every parcel
    // has its height the parcels grow further, a storey at a time, while the budget allows.
    auto raise = [&](int maxTop) {
        bool any = false;
        for (int layer = 1; layer <= maxTop; layer++) {
            for (const Parcel& parcel : parcels) {
                if (layer > parcel.top + std::max(0, maxTop - 5)) continue;
                for (const glm::ivec2 hex : parcel.verts) {
                    if (sketch.voxelCount() >= voxelCount) return any;
                    if (sketch.ColumnHeight(hex) == layer && sketch.Add(hex, layer, Colour(parcel.colour))) any = true;
                }
            }
        }
        return any;
    };
    raise(5);
    for (int top = 6; top <= 30 && sketch.voxelCount() < voxelCount; top++) {
        if (!raise(top)) break;
    }
    if (sketch.voxelCount() < voxelCount) {
        engine::Log::Warning("SeededTown: the world-size budget held the town at " +
                             std::to_string(sketch.voxelCount()) + " voxels");
    }
    return sketch.Plan();
}

TownPlan SolidBlock(TownSketch& sketch, int voxelCount, int storeys) {
    // The footprint first, grown outward ring by ring so that the grid is always there, as many
    // columns as the count needs at the full height; then the storeys, a layer at a time over
    // every column, until the count is reached.
    storeys = std::clamp(storeys, 0, 63);
    const int columnsWanted = (std::max(voxelCount, 0) + storeys) / (storeys + 1);
    std::vector<glm::ivec2> columns;
    std::set<glm::ivec2, HexLess> ground;
    for (float r0 = 0.0f; static_cast<int>(columns.size()) < columnsWanted && r0 < 64.0f; r0 += 2.0f) {
        bool grew = false;
        for (const Quads::Vert& v : VerticesInDisc(sketch, glm::vec2(0.0f), r0 + 2.0f)) {
            if (static_cast<int>(columns.size()) >= columnsWanted) break;
            if (glm::length(v.planePos) < r0 || ground.count(v.hexPos)) continue;
            if (sketch.voxelCount() >= voxelCount) break;
            if (sketch.Add(v.hexPos, 0, VoxelType::Ground)) {
                columns.push_back(v.hexPos);
                ground.insert(v.hexPos);
                grew = true;
            }
        }
        sketch.Settle();
        if (!grew) break;
    }
    for (int layer = 1; layer <= storeys && sketch.voxelCount() < voxelCount; layer++) {
        for (const glm::ivec2 hex : columns) {
            if (sketch.voxelCount() >= voxelCount) break;
            sketch.Add(hex, layer, Colour(kHarbourColours[static_cast<size_t>(layer) % std::size(kHarbourColours)]));
        }
    }
    if (sketch.voxelCount() < voxelCount) {
        engine::Log::Warning("SolidBlock: the world-size budget held the block at " +
                             std::to_string(sketch.voxelCount()) + " voxels");
    }
    return sketch.Plan();
}

TownPlan HarbourTown(TownSketch& sketch) {
    // An island some fourteen units across with a harbour basin cut into its south-east side
    // (toward +x and -z, where the first view looks from), a light tower on the point beside the
    // harbour mouth, a church by the square and rows of houses round the quays.
    const glm::vec2 basin(3.4f, -3.0f);
    auto isLand = [&](glm::vec2 p) {
        const float a = std::atan2(p.y, p.x);
        const float r = 6.6f * (1.0f + 0.08f * std::sin(3.0f * a + 0.7f) + 0.05f * std::sin(5.0f * a + 2.1f));
        return glm::length(p) < r && glm::distance(p, basin) > 2.7f;
    };
    struct House {
        glm::vec2 at;
        float size;
        int top;
        int colour;
    };
    // Terraces along the quays, taller toward the square, the church and its tower.
    const House houses[] = {
        {{0.2f, -3.9f}, 1.0f, 2, 1},   {{-1.4f, -3.6f}, 0.9f, 3, 3}, {{-2.9f, -2.7f}, 1.0f, 2, 7},
        {{-4.0f, -1.1f}, 0.9f, 1, 10}, {{-4.1f, 0.8f}, 1.1f, 2, 2},  {{-3.1f, 2.7f}, 1.0f, 3, 6},
        {{-1.2f, 3.9f}, 1.0f, 2, 9},   {{0.8f, 4.2f}, 0.9f, 1, 3},   {{2.7f, 3.3f}, 1.0f, 2, 1},
        {{4.2f, 1.6f}, 0.9f, 3, 4},    {{0.4f, 1.4f}, 1.3f, 2, 0},   {{-1.0f, -0.7f}, 0.8f, 4, 14},
        {{1.9f, -1.4f}, 0.8f, 1, 10},
    };
    const glm::vec2 tower(0.9f, -6.0f);
    const glm::vec2 belfry(-1.25f, -0.3f);

    // Ground first, from the middle out.
    const std::vector<Quads::Vert> verts = VerticesInDisc(sketch, glm::vec2(0.0f), 7.6f);
    std::vector<Quads::Vert> land;
    for (const Quads::Vert& v : verts) {
        if (!isLand(v.planePos)) continue;
        if (sketch.Add(v.hexPos, 0, VoxelType::Ground)) land.push_back(v);
    }
    sketch.Settle();

    std::set<glm::ivec2, HexLess> built;
    for (const House& house : houses) {
        for (const Quads::Vert& v : land) {
            if (glm::distance(v.planePos, house.at) > house.size || built.count(v.hexPos)) continue;
            built.insert(v.hexPos);
            sketch.Column(v.hexPos, house.top, Colour(house.colour));
        }
    }
    // The bell tower of the church and the light on the point.
    auto nearest = [&](glm::vec2 p) {
        const Quads::Vert* best = nullptr;
        for (const Quads::Vert& v : land) {
            if (!best || glm::distance(v.planePos, p) < glm::distance(best->planePos, p)) best = &v;
        }
        return best;
    };
    if (const Quads::Vert* v = nearest(belfry)) sketch.Column(v->hexPos, 6, Colour(0));
    if (const Quads::Vert* v = nearest(tower)) sketch.Column(v->hexPos, 4, Colour(14));
    return sketch.Plan();
}

}  // namespace Kestrow::Game
