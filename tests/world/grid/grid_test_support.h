#pragma once
// A grid generator wired the way the world wires it: the empty custom library, a mesh pool and
// a stand-in for the graph's generation bounds.
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/runtime_if_none.h"
#include "util/hex.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/world_meshes.h"

#include <glm/geometric.hpp>

namespace Kestrow {

// Stands in for the graph's bounds: a box of cube positions the grid is generated around.
struct GraphBoundsStandIn {
    Veln::Utils::int3x2 genBounds;

    // The bounds of an empty world centred at c: 96 around it on every cube axis.
    void SetEmptyWorld(glm::ivec2 centre) {
        const glm::ivec3 c = Veln::Hex::HexMath::GetHex3(centre);
        genBounds = Veln::Utils::int3x2(c - 96, c + 96);
    }
    // The widest build the world-size budget allows around c (extent 392, at most 8 levels):
    // the generation bounds reach 198 around it on every cube axis.
    void SetWidestWorld(glm::ivec2 centre) {
        const glm::ivec3 c = Veln::Hex::HexMath::GetHex3(centre);
        genBounds = Veln::Utils::int3x2(c - 198, c + 198);
    }
};

}  // namespace Kestrow

namespace Kestrow::GridTest {

struct GridFixture {
    kestrow_test::RuntimeIfNone runtime;  // the bits and their meshes are scene objects
    Quads::GridGeneration::CustomGridLibrary library = Quads::GridGeneration::CustomGridLibrary::Empty();
    WorldMeshes meshes;
    GraphBoundsStandIn graph;
    GridGenerator grid;

    explicit GridFixture(glm::ivec2 centre = glm::ivec2(0)) {
        grid.customGridLibrary = &library;
        grid.worldMeshes = &meshes;
        grid.genBounds = &graph.genBounds;
        grid.masterKeepGoing = [] { return true; };
        graph.SetEmptyWorld(centre);
    }

    // Moves the empty world's centre and tells the grid, as the graph does.
    void MoveTo(glm::ivec2 centre) {
        graph.SetEmptyWorld(centre);
        grid.focusUpdated = true;
    }

    // The pipeline's three grid states run to the end without a budget.
    void GenerateAll() {
        while (grid.IterateFocus()) {
        }
        while (grid.IterateGenerateCenter()) {
        }
        const KeepGoingTest always = [] { return true; };
        while (grid.IterateBits(always)) {
        }
    }

    // Makes one patch by itself, to the end.
    GridGenerator::HexPatch* MakePatch(glm::ivec2 centre) {
        GridGenerator::HexPatch* patch = grid.MotivatePatch(centre, centre);
        for (int i = 0; i < 100000 && !patch->done(); ++i) grid.IteratePatch(patch);
        return patch;
    }

    std::vector<GridBit*> LiveBits() const {
        std::vector<GridBit*> live;
        for (const auto& bit : grid.bits) {
            if (bit->motivations > 0) live.push_back(bit.get());
        }
        return live;
    }
};

// Twice the signed area of a cell's corner (b - a) x (c - b): negative turns clockwise.
inline float Turn(glm::vec2 a, glm::vec2 b, glm::vec2 c) {
    const glm::vec2 e0 = b - a;
    const glm::vec2 e1 = c - b;
    return e0.x * e1.y - e0.y * e1.x;
}

inline uint64_t Fnv1a(uint64_t hash, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Hash of a patch's topology: its lattice vertices (as 32-bit pairs) and its cell bytes.
inline uint64_t TopologyHash(const GridGenerator::HexPatch& patch) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const glm::ivec2 v : patch.verts) {
        const int32_t xy[2] = {v.x, v.y};
        hash = Fnv1a(hash, xy, sizeof(xy));
    }
    hash = Fnv1a(hash, patch.quads.data(), patch.quads.size());
    return hash;
}

}  // namespace Kestrow::GridTest
