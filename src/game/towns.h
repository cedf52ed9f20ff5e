#pragma once
// Builds made in code on the real grid: the default harbour town, the small test builds and
// seeded random towns of a given size. A TownSketch is a voxel graph over its own grid generator
// (the game's grid, from the same authored patches), so every corner a sketch uses is a real grid
// vertex and every build it makes keeps the world-size budget; its Plan is what a share code or a
// save record holds.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/clock.h"
#include "engine/runtime.h"
#include "persistence/save_data.h"
#include "world/grid/custom_grid_library.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/world_meshes.h"
#include "world_types/voxel_type.h"

namespace Kestrow::Graphs {
class Graph;
}

namespace Kestrow::Game {

struct TownPlan {
    std::vector<SaveData::C> corners;
    std::vector<SaveData::V> voxels;

    int voxelCount() const { return static_cast<int>(voxels.size()); }
    std::string ShareCode() const;
    SaveData ToSaveData() const;
};

class TownSketch {
public:
    explicit TownSketch(const Quads::GridGeneration::CustomGridLibrary& gridLibrary);
    ~TownSketch();
    TownSketch(const TownSketch&) = delete;
    TownSketch& operator=(const TownSketch&) = delete;

    // The inner grid vertex nearest a plane point. Grid exists around what is built so far (and
    // the origin), about 11 units beyond it; farther points find none (quadCount < 0).
    Quads::Vert VertexNear(glm::vec2 planePos);
    // One voxel: false when one already stands there or the world-size budget refuses it.
    bool Add(glm::ivec2 hexPos, int height, VoxelType type);
    // Ground at 0, then the colour up to topHeight; returns the voxels added.
    int Column(glm::ivec2 hexPos, int topHeight, VoxelType colour);
    // Voxels standing at the corner (0 when none).
    int ColumnHeight(glm::ivec2 hexPos) const;
    int voxelCount() const;

    // Runs the graph's and the grid's work to the end.
    void Settle();
    TownPlan Plan();

private:
    // The grid's bits and their meshes are scene objects: a sketch made outside a running program
    // (the tests' and the tools') brings a runtime of its own, first so that it goes last.
    engine::ManualClock clock;
    std::unique_ptr<engine::Runtime> ownRuntime;
    Quads::GridGeneration::CustomGridLibrary library;
    WorldMeshes meshes;
    GridGenerator grid;
    std::unique_ptr<Graphs::Graph> graph;
};

// The default build of the README: a small harbour town of our own making.
TownPlan HarbourTown(TownSketch& sketch);

// The end-to-end builds.
TownPlan OneVoxel(TownSketch& sketch);
TownPlan Row(TownSketch& sketch, int length = 6);
TownPlan Block3x3(TownSketch& sketch, int storeys = 3);
TownPlan RingWithCourtyard(TownSketch& sketch);
TownPlan Tower(TownSketch& sketch, int storeys = 8);
// An island with streets and houses of random size, height and colour, exactly voxelCount voxels
// (when the budget allows that many), the same for the same seed.
TownPlan SeededTown(TownSketch& sketch, uint32_t seed, int voxelCount);
// A solid block on a disc of columns, voxelCount voxels (when the budget allows that many) of
// ground and `storeys` storeys: the largest build the world-size budget lets in, which a seeded
// town, spread out as it is, never reaches.
TownPlan SolidBlock(TownSketch& sketch, int voxelCount, int storeys = 26);

}  // namespace Kestrow::Game
