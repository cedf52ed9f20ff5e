#pragma once
// The pieces the grid is generated from: patches (integer topology of one hexagon), clusters
// (the union of three patches around a shared corner, relaxed so that seams agree) and their
// reference counts.
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Kestrow::Quads::GridGeneration {

// How many holders need a piece. The count is one byte; it saturates instead of wrapping, and a
// release below zero is refused, both logged, since either would recycle a piece still in use.
struct MotivationCounter {
    uint8_t count = 0;

    uint8_t AddMotivation(glm::ivec2 source);
    uint8_t RemoveMotivation(glm::ivec2 source);
};

struct HexPatch {
    enum class State : uint8_t { Verts = 0, Triangulate = 1, Quadrangulate = 2, Subdivide = 3, Sort = 4, Done = 5 };

    glm::ivec2 hexPos = glm::ivec2(0);
    // Leading bytes of quads that are triangles (three each); four-sided cells follow.
    uint16_t quadTriCutoff = 0;
    std::vector<uint8_t> quads;     // vertex indices
    std::vector<glm::ivec2> verts;  // absolute lattice positions; at most 256
    MotivationCounter motivations;
    State state = State::Verts;
    uint8_t subdivisions = 0;

    HexPatch() {
        quads.reserve(900);
        verts.reserve(256);
    }
    bool done() const { return state == State::Done; }
    int QuadCount() const { return static_cast<int>((quads.size() - quadTriCutoff) / 4); }
};

struct HexCluster {
    glm::ivec2 hexPos = glm::ivec2(0);
    MotivationCounter motivations;
    uint8_t relaxationSteps = 0;
    uint8_t patchCount = 0;  // patches confirmed complete, 0 to 3
    bool done = false;
    // Where each patch's entries start in vertIndexes (x the first patch, y the second, z the third).
    glm::ivec3 patchVertOffsets = glm::ivec3(0);
    // For every vertex of patch 0, then 1, then 2: its index in relaxedVerts.
    std::vector<int16_t> vertIndexes;
    // One per distinct vertex of the three patches, relative to the cluster centre.
    std::vector<glm::vec2> relaxedVerts;

    HexCluster() {
        vertIndexes.reserve(700);
        relaxedVerts.reserve(700);
    }
};

}  // namespace Kestrow::Quads::GridGeneration
