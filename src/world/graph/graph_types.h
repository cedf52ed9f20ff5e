#pragma once
// The records of the voxel graph: voxels stacked in corners, squares over grid quads with their
// cells, the per-level flow records of a corner, and the occlusion shadow meshes the graph fills.
//
// They are plain objects owned by the Graph and recycled through its pools; nothing here is a
// scene object. Where the scene would keep a parent and a sibling order, the records keep the
// parent pointer and the ordered child list (a corner's voxels by height, a square's cells by
// level), and a live flag tells a pooled object from one in use. What the renderer and the ray
// casts need is mirrored from these (the voxels' colliders into the physics world).
#include <cfloat>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "core/qube_data.h"
#include "engine/mesh.h"
#include "engine/physics/physics_world.h"
#include "world_types/voxel_type.h"

namespace Kestrow::Graphs {
class Corner;
class Square;
class Qube;
}  // namespace Kestrow::Graphs

namespace Kestrow {

// One placed voxel. The edit history, the hover data and the input side hold these by pointer;
// a voxel is never destroyed, so a pointer kept past its removal finds a pooled voxel without a
// corner, which every edit refuses.
class Voxel {
public:
    VoxelType type = VoxelType::Red;  // colour 0 to 14, or Ground
    uint8_t height = 0;               // level 0 to 63
    // Hash of position and height, set when placed; voxels compare by it.
    int32_t cost = 0;

    Graphs::Corner* corner = nullptr;  // its column; nullptr while pooled
    // Collider and filter mesh: the corner's column mesh while the corner is integrated.
    std::shared_ptr<engine::Mesh> mesh;
    engine::physics::ColliderId collider;

    bool live() const { return corner != nullptr; }
    glm::vec3 localPosition() const { return glm::vec3(0.0f, static_cast<float>(height) + 0.5f, 0.0f); }
    glm::vec3 worldPosition() const;

    // x 1283419601 + y 1210229737 - height 1430011299 - 769849019, wrapping in 32 bits.
    static int32_t Cost(glm::ivec2 hexPos, int height);
    int CompareTo(const Voxel& other) const { return cost < other.cost ? -1 : (cost > other.cost ? 1 : 0); }
};

// One mesh of occlusion quads, one quad per cell. The occlusion baker makes and uploads them; the
// graph writes the lists and sets dirty.
class ShadowMesh {
public:
    std::vector<glm::vec3> shadowMeshVerts;
    std::vector<glm::vec2> shadowMeshUvs;
    std::vector<int32_t> shadowMeshTris;
    bool dirty = false;
    std::shared_ptr<engine::Mesh> mesh;
};

}  // namespace Kestrow

namespace Kestrow::Graphs {

using Kestrow::ShadowMesh;
using Kestrow::Voxel;

// One corner level of the flow field (list index = height).
struct FlowData {
    Voxel* voxel = nullptr;  // the voxel at this corner and height
    // For every voxel at height h on a corner, each corner of each square around it counts 1 at
    // h - 1 (not below 0), h and h + 1.
    uint8_t neighbourCount = 0;
    float dist = FLT_MAX;
    float newDist = FLT_MAX;
    float denom = 0.0f;
    glm::vec3 dir = glm::vec3(0.0f);
    glm::vec3 newDir = glm::vec3(0.0f);
    bool target = false;

    static const FlowData empty;
};

// One grid vertex and its column of voxels.
class Corner {
public:
    Corner() { blitVerts.reserve(12); }

    glm::ivec2 hexPos = glm::ivec2(0);
    // The squares that use this vertex, in ascending angle atan2(dx, dz) seen from the corner.
    std::vector<Square*> squares;
    // The column mesh; set exactly while the corner is integrated.
    std::shared_ptr<engine::Mesh> colliderMesh;
    // Two plane offsets from the vertex per square around it; read by the voxel bounce.
    std::vector<glm::vec2> blitVerts;
    std::vector<FlowData> flowDatas;
    bool inFlowUpdateQueue = false;
    // Sum in degrees of the signed angles its squares make at it (360 closed all round).
    float angle = 0.0f;
    // Over its squares, the number of their corners holding a ground voxel.
    uint8_t groundCoverage = 0;

    // World position: the vertex's plane position at y = 0.
    glm::vec3 position = glm::vec3(0.0f);
    // Its voxels in ascending height, at most one per height.
    std::vector<Voxel*> voxels;
    bool live = false;  // in the graph's corner list rather than its pool

    bool integrated() const { return colliderMesh != nullptr; }
    // Inserts by angle; a square of equal angle goes after the ones already listed.
    void AddSquare(Square* square);
};

// One grid quad in the world.
class Square {
public:
    // The neighbour across one edge and that edge's index in the neighbour. No neighbour is
    // (nullptr, -1): the signed form of 255.
    struct Relation {
        Square* square = nullptr;
        int8_t indexInOther = -1;

        bool hasNeighbour() const { return static_cast<uint8_t>(indexInOther) != 255; }
        static Relation empty() { return Relation(); }
    };

    // Edge i runs from corner i to corner i + 1 (mod 4).
    Relation q0, q1, q2, q3;
    Corner* c0 = nullptr;
    Corner* c1 = nullptr;
    Corner* c2 = nullptr;
    Corner* c3 = nullptr;
    // Deformation frames at the four corners: columns x axis, up, z axis, origin, in the square's
    // space lowered by half a level.
    glm::mat4 m0 = glm::mat4(1.0f), m1 = glm::mat4(1.0f), m2 = glm::mat4(1.0f), m3 = glm::mat4(1.0f);
    uint8_t motivations = 0;  // integrated corners holding this square
    uint8_t quadIndex = 0;

    glm::vec3 position = glm::vec3(0.0f);  // the quad's centroid at y = 0
    std::vector<Qube*> cells;              // cells[k] is the cell of level k
    bool live = false;

    // Indices 0 to 3; any other throws std::out_of_range.
    Corner* GetCorner(int8_t index) const;
    void SetCorner(int8_t index, Corner* value);
    Relation GetRelation(int8_t index) const;
    void SetRelation(int8_t index, int8_t indexInOther, Square* value);
    const glm::mat4& GetFrame(int8_t index) const;

    // 0, 1 or 2 when the corner is c0, c1 or c2, else 3.
    int CornerIndex(const Corner* corner) const {
        return corner == c0 ? 0 : (corner == c1 ? 1 : (corner == c2 ? 2 : 3));
    }
    glm::ivec2 hexPosSum() const;
};

struct NormalCoverage {
    glm::vec3 normal = glm::vec3(0.0f);  // outward, not normalised
    float value = 0.0f;                  // coverage 0 to 1, or a distance estimate
};

// One cell of a square between voxel levels k - 1 (bottom) and k (top).
class Qube : public QubeData {
public:
    int32_t shadowIndex = -1;  // the cell's shadow quad; -1 for none
    bool awaitingGraphUpdate = false;
    Square* square = nullptr;  // nullptr while pooled
    int32_t level = -1;        // index in its square's cells

    bool live() const { return square != nullptr && square->live; }
    glm::vec3 localPosition() const { return glm::vec3(0.0f, static_cast<float>(level), 0.0f); }

    // Coverage and outward normal at local coordinates (x, z from the square's inverse bilinear
    // map, y 0 at the lower level and 1 at the upper), from the corner codes and the frames.
    NormalCoverage SampleNormalCoverage(glm::vec3 ts) const;
    glm::vec3 GetNormal() const { return SampleNormalCoverage(glm::vec3(0.5f)).normal; }
};

// The corner-field rule shared by every sampler: trilinear value S of the eight corner values f
// and the gradient-like N along the cell edges E01, E32, E03, E12 and up.
NormalCoverage CornerField(const float f[8], glm::vec3 xyz, glm::vec3 e01, glm::vec3 e32, glm::vec3 e03, glm::vec3 e12);

}  // namespace Kestrow::Graphs
