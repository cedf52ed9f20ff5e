#pragma once
// Voxel columns on a square grid of unit spacing, turned into what the two bakers and the world
// camera need: the graph's corners, voxels and bounds, the shadow quads written by the graph's own
// shadow-quad code, and boxes for the voxels drawn with the world's ground and house materials.
// A voxel of level h stands as the modules put it: from h - 0.6 to h + 0.4 (the ground from -0.6
// to 0.8, the top of its collider, where the grass stands), half a unit round its corner.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/engine.h"
#include "presentation/ao_baker.h"
#include "test_scene.h"
#include "world/graph/graph.h"

namespace kestrow_test {

class VoxelGrid {
public:
    static constexpr int kLevels = 64;
    static constexpr uint8_t kEmpty = 18;
    static constexpr uint8_t kGround = 15;

    // Corners x = 0..nx-1, z = 0..nz-1, placed at (x - origin.x, 0, z - origin.y).
    VoxelGrid(int nx, int nz, glm::vec2 origin = glm::vec2(0.0f))
        : nx(nx), nz(nz), origin(origin), codes(static_cast<size_t>(nx * nz * kLevels), kEmpty) {}

    int nx, nz;
    glm::vec2 origin;

    void Set(int x, int z, int level, uint8_t code) {
        if (x < 0 || z < 0 || x >= nx || z >= nz || level < 0 || level >= kLevels) return;
        codes[Index(x, z, level)] = code;
    }
    // Ground under every corner of the rectangle.
    void Land(int x0, int z0, int x1, int z1) {
        for (int x = x0; x <= x1; x++)
            for (int z = z0; z <= z1; z++) Set(x, z, 0, kGround);
    }
    // Levels from..to (inclusive) of one colour over a rectangle of corners.
    void Block(int x0, int z0, int x1, int z1, int from, int to, uint8_t colour) {
        for (int x = x0; x <= x1; x++)
            for (int z = z0; z <= z1; z++)
                for (int h = from; h <= to; h++) Set(x, z, h, colour);
    }
    uint8_t Code(int x, int z, int level) const {
        if (x < 0 || z < 0 || x >= nx || z >= nz || level < 0 || level >= kLevels) return kEmpty;
        return codes[Index(x, z, level)];
    }
    glm::vec3 Position(int x, int z) const {
        return glm::vec3(static_cast<float>(x) - origin.x, 0.0f, static_cast<float>(z) - origin.y);
    }
    int Height() const {
        int top = -1;
        for (int x = 0; x < nx; x++)
            for (int z = 0; z < nz; z++)
                for (int h = 0; h < kLevels; h++)
                    if (Code(x, z, h) != kEmpty) top = std::max(top, h);
        return top + 1;
    }

private:
    size_t Index(int x, int z, int level) const { return static_cast<size_t>((x * nz + z) * kLevels + level); }
    std::vector<uint8_t> codes;
};

// The graph's records of a VoxelGrid. The graph only holds pointers; this owns them.
struct LightGraph {
    Kestrow::Graphs::Graph graph;
    std::vector<std::unique_ptr<Kestrow::Graphs::Corner>> corners;
    std::vector<std::unique_ptr<Kestrow::Voxel>> voxels;
    std::vector<std::unique_ptr<Kestrow::Graphs::Square>> squares;
    std::vector<std::unique_ptr<Kestrow::Graphs::Qube>> qubes;

    // Corners, voxels and bounds; with a baker, every cell's shadow quad as the graph writes it.
    void Build(const VoxelGrid& grid, Kestrow::IAoBaker* baker) {
        using namespace Kestrow;
        std::vector<Graphs::Corner*> at(static_cast<size_t>(grid.nx * grid.nz), nullptr);
        glm::vec3 lo(1e9f), hi(-1e9f);
        for (int x = 0; x < grid.nx; x++) {
            for (int z = 0; z < grid.nz; z++) {
                auto corner = std::make_unique<Graphs::Corner>();
                corner->hexPos = glm::ivec2(x, z);
                corner->position = grid.Position(x, z);
                corner->live = true;
                for (int h = 0; h < VoxelGrid::kLevels; h++) {
                    const uint8_t code = grid.Code(x, z, h);
                    if (code == VoxelGrid::kEmpty) continue;
                    auto v = std::make_unique<Voxel>();
                    v->type = static_cast<VoxelType>(code);
                    v->height = static_cast<uint8_t>(h);
                    v->corner = corner.get();
                    corner->voxels.push_back(v.get());
                    voxels.push_back(std::move(v));
                }
                if (!corner->voxels.empty()) {
                    lo = glm::min(lo, corner->position);
                    hi = glm::max(hi, corner->position);
                }
                at[static_cast<size_t>(x * grid.nz + z)] = corner.get();
                graph.corners.push_back(corner.get());
                corners.push_back(std::move(corner));
            }
        }
        graph.boundsHeight = grid.Height();
        if (lo.x > hi.x) lo = hi = glm::vec3(0.0f);
        hi.y = static_cast<float>(graph.boundsHeight);
        graph.shadowMeshBounds.center = (lo + hi) * 0.5f;
        graph.shadowMeshBounds.extents = (hi - lo) * 0.5f + glm::vec3(2.0f, 0.0f, 2.0f);
        graph.bounds = Veln::Utils::int3x2(glm::ivec3(0), glm::ivec3(0));
        graph.aoBaker = baker;
        if (!baker) return;
        for (int x = 0; x + 1 < grid.nx; x++) {
            for (int z = 0; z + 1 < grid.nz; z++) {
                auto square = std::make_unique<Graphs::Square>();
                square->c0 = at[static_cast<size_t>(x * grid.nz + z)];
                square->c1 = at[static_cast<size_t>((x + 1) * grid.nz + z)];
                square->c2 = at[static_cast<size_t>((x + 1) * grid.nz + z + 1)];
                square->c3 = at[static_cast<size_t>(x * grid.nz + z + 1)];
                square->live = true;
                for (int k = 1; k <= graph.boundsHeight; k++) {
                    auto q = std::make_unique<Graphs::Qube>();
                    q->square = square.get();
                    q->level = k;
                    const int cx[4] = {x, x + 1, x + 1, x}, cz[4] = {z, z, z + 1, z + 1};
                    for (int i = 0; i < 4; i++) q->cornerValues[i] = grid.Code(cx[i], cz[i], k - 1);
                    for (int i = 0; i < 4; i++) q->cornerValues[4 + i] = grid.Code(cx[i], cz[i], k);
                    graph.UpdateShadowQuad(*q);
                    qubes.push_back(std::move(q));
                }
                squares.push_back(std::move(square));
            }
        }
    }
};

// Boxes of the voxels, merged into a few meshes per material.
inline void AddVoxelBoxes(const VoxelGrid& grid, std::shared_ptr<engine::Material> ground,
                          std::shared_ptr<engine::Material> house) {
    struct Batch {
        std::shared_ptr<engine::Material> material;
        std::shared_ptr<engine::Mesh> mesh;
    };
    std::vector<Batch> batches;
    auto append = [&](std::shared_ptr<engine::Material> material, const engine::Mesh& box) {
        if (batches.empty() || batches.back().material != material ||
            batches.back().mesh->vertices.size() + box.vertices.size() > 60000) {
            batches.push_back({material, std::make_shared<engine::Mesh>("Voxels")});
        }
        engine::Mesh& m = *batches.back().mesh;
        const auto base = static_cast<uint16_t>(m.vertices.size());
        m.vertices.insert(m.vertices.end(), box.vertices.begin(), box.vertices.end());
        m.normals.insert(m.normals.end(), box.normals.begin(), box.normals.end());
        m.tangents.insert(m.tangents.end(), box.tangents.begin(), box.tangents.end());
        m.uv.insert(m.uv.end(), box.uv.begin(), box.uv.end());
        for (uint16_t t : box.triangles) m.triangles.push_back(static_cast<uint16_t>(base + t));
    };
    for (int pass = 0; pass < 2; pass++) {
        for (int x = 0; x < grid.nx; x++) {
            for (int z = 0; z < grid.nz; z++) {
                const glm::vec3 p = grid.Position(x, z);
                for (int h = 0; h < VoxelGrid::kLevels; h++) {
                    const uint8_t code = grid.Code(x, z, h);
                    if (code == VoxelGrid::kEmpty || (h == 0) != (pass == 0)) continue;
                    const float y0 = static_cast<float>(h) - 0.6f;
                    const float y1 = h == 0 ? 0.8f : static_cast<float>(h) + 0.4f;
                    auto box = AtlasBox(glm::vec3(p.x - 0.5f, y0, p.z - 0.5f), glm::vec3(p.x + 0.5f, y1, p.z + 0.5f),
                                        h == 0 ? 15 : code);
                    append(h == 0 ? ground : house, *box);
                }
            }
        }
    }
    for (Batch& b : batches) {
        b.mesh->RecalculateBounds();
        b.mesh->UploadMeshData();
        AddRenderer("Voxels", b.mesh, b.material);
    }
}

}  // namespace kestrow_test
