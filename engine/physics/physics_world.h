#pragma once
// Ray casts against static colliders: boxes and convex vertical prisms, each on one of the 32 object
// layers. This is all the game asks of physics (the pointer finds what it points at), so there is
// no dynamics, no contacts and no general convex hull.
//
// A convex "mesh" collider is taken as the prism over the convex hull of its points' (x, z),
// spanning their y range. That is exact for the meshes it is given (columns whose vertices come in
// pairs straight above each other) and a bounding prism for anything else.
//
// Colliders are kept in a uniform grid over the ground plane, so a cast only looks at the cells it
// crosses, nearest first, and stops as soon as the nearest hit is behind it. Colliders much larger
// than a cell (a ground slab) are tested on every cast instead.
//
// Main thread only: a cast marks the colliders it has tested in the world itself.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace engine::physics {

// A handle that goes stale when its collider is removed; stale handles are ignored by every call.
struct ColliderId {
    uint32_t index = 0;
    uint32_t generation = 0;  // 0: no collider

    bool valid() const { return generation != 0; }
    bool operator==(const ColliderId&) const = default;
};

struct Ray {
    glm::vec3 origin = glm::vec3(0.0f);
    glm::vec3 direction = glm::vec3(0.0f, 0.0f, 1.0f);  // need not be normalised
};

struct RaycastHit {
    ColliderId collider;
    void* userData = nullptr;
    int layer = 0;
    float distance = 0.0f;  // along the normalised direction
    glm::vec3 point = glm::vec3(0.0f);
    glm::vec3 normal = glm::vec3(0.0f);  // outward, unit length
};

class PhysicsWorld {
public:
    static constexpr uint32_t allLayers = 0xFFFFFFFFu;

    // cellSize: edge of a grid cell in world units; pick about the size of a typical collider.
    explicit PhysicsWorld(float cellSize = 1.0f);
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // An axis-aligned box. A negative size component counts as its absolute value.
    ColliderId AddBox(glm::vec3 center, glm::vec3 size, int layer, void* userData = nullptr);
    void SetBox(ColliderId id, glm::vec3 center, glm::vec3 size);

    // The prism over the convex hull of the points' (x, z), from their lowest to their highest y,
    // moved by position. Fewer than three points, or points on one line, make a collider that
    // nothing hits.
    ColliderId AddConvexMesh(std::span<const glm::vec3> points, glm::vec3 position, int layer,
                             void* userData = nullptr);
    void SetConvexMesh(ColliderId id, std::span<const glm::vec3> points, glm::vec3 position);

    void SetPosition(ColliderId id, glm::vec3 position);  // box centre, or the prism's offset
    void SetLayer(ColliderId id, int layer);              // layers outside 0 to 31 are never hit
    void SetEnabled(ColliderId id, bool enabled);
    void SetUserData(ColliderId id, void* userData);
    void Remove(ColliderId id);

    bool IsValid(ColliderId id) const;
    void* GetUserData(ColliderId id) const;  // nullptr for a stale handle
    int colliderCount() const { return liveCount; }

    // The nearest collider on a layer of layerMask that the ray enters within maxDistance. A ray
    // that starts inside a collider does not hit it. A zero direction hits nothing.
    std::optional<RaycastHit> Raycast(const Ray& ray, float maxDistance, uint32_t layerMask) const;
    std::optional<RaycastHit> Raycast(const Ray& ray, uint32_t layerMask = allLayers) const;

    // Colliders tested by the last cast; for benchmarks and tests.
    int lastTestedCount() const { return testedCount; }

private:
    enum class Kind : uint8_t { Box, Prism };

    struct Collider {
        uint32_t generation = 1;
        bool live = false;
        bool enabled = true;
        bool big = false;  // in bigColliders rather than the grid
        Kind kind = Kind::Box;
        int layer = 0;
        void* userData = nullptr;
        glm::vec3 position = glm::vec3(0.0f);  // box centre or prism offset
        glm::vec3 halfSize = glm::vec3(0.0f);  // box
        std::vector<glm::vec2> hull;           // prism: counter-clockwise in (x, z), local
        float yMin = 0.0f, yMax = 0.0f;        // prism, local
        glm::vec3 boundsMin = glm::vec3(0.0f), boundsMax = glm::vec3(0.0f);  // world
        glm::ivec2 cellMin = glm::ivec2(0), cellMax = glm::ivec2(-1);        // cells it is listed in
        mutable uint32_t stamp = 0;
    };

    Collider* Find(ColliderId id);
    const Collider* Find(ColliderId id) const;
    ColliderId Allocate();
    void UpdateBounds(Collider& c);
    void Insert(uint32_t index);
    void Unlink(uint32_t index);
    static int64_t CellKey(int x, int z) {
        return (static_cast<int64_t>(x) << 32) ^ static_cast<int64_t>(static_cast<uint32_t>(z));
    }
    glm::ivec2 CellOf(float x, float z) const;
    // Entry distance of the ray (unit direction) into the collider, with the entry normal.
    bool Intersect(const Collider& c, const glm::vec3& origin, const glm::vec3& dir, float maxDistance, float& t,
                   glm::vec3& normal) const;
    void TestCollider(uint32_t index, const glm::vec3& origin, const glm::vec3& dir, uint32_t layerMask, float& best,
                      RaycastHit& hit) const;

    float cellSize;
    float invCellSize;
    std::vector<Collider> colliders;
    std::vector<uint32_t> freeIndices;
    std::unordered_map<int64_t, std::vector<uint32_t>> cells;
    std::vector<uint32_t> bigColliders;
    // Box of every cell that ever held a collider; casts are clipped to it.
    glm::ivec2 usedCellMin = glm::ivec2(0), usedCellMax = glm::ivec2(-1);
    int liveCount = 0;
    mutable uint32_t castStamp = 0;
    mutable int testedCount = 0;
};

// The convex hull of the points, counter-clockwise, without collinear points; fewer than three
// points when they do not span an area.
std::vector<glm::vec2> ConvexHull2D(std::span<const glm::vec2> points);

}  // namespace engine::physics
