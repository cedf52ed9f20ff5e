#pragma once
// Pools of dynamic meshes and of parked mesh objects, shared by everything in the world that
// builds geometry (grid bits, corner colliders, module pieces, sand banks, props). Nothing is
// destroyed at run time: meshes and mesh objects go back here and are handed out again.
//
// The mesh and the mesh object are CPU-side data. Uploading and drawing them is the renderer's
// job; physics reads the same data for colliders.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Kestrow {

// A dynamic mesh: positions, two texture-coordinate sets and 16-bit triangle indices.
struct MeshData {
    std::vector<glm::vec3> vertices;
    std::vector<glm::vec2> uv0;
    std::vector<glm::vec2> uv1;
    std::vector<uint16_t> triangles;
    bool markedDynamic = false;  // updated often; the renderer keeps it in a streaming buffer

    void Clear() {
        vertices.clear();
        uv0.clear();
        uv1.clear();
        triangles.clear();
    }
    bool Empty() const { return vertices.empty() && triangles.empty(); }
};

struct MeshObject;

// Whatever owns mesh objects as its children (a grid bit, a module container, the pool itself).
struct MeshHolder {
    std::vector<MeshObject*> children;
};

// A scene object with a mesh renderer and a mesh filter.
struct MeshObject {
    MeshData* sharedMesh = nullptr;
    const void* material = nullptr;  // the renderer's material; opaque here
    int layer = 0;                   // 0 is the default layer
    bool active = true;
    MeshHolder* parent = nullptr;
    glm::vec3 localPosition = glm::vec3(0.0f);
    glm::vec3 localScale = glm::vec3(1.0f);
};

using KeepGoingTest = std::function<bool()>;

class WorldMeshes {
public:
    static constexpr int poolTarget = 10;

    WorldMeshes() = default;
    WorldMeshes(const WorldMeshes&) = delete;
    WorldMeshes& operator=(const WorldMeshes&) = delete;

    MeshData* GetNewMesh();
    MeshData* GetMesh();
    void ReturnMesh(MeshData* mesh);

    MeshObject* GetNewMeshFilter(MeshHolder* parent);
    MeshObject* GetMeshFilterOnly(MeshHolder* parent);
    MeshObject* GetMeshFilter(MeshHolder* parent);
    void ReturnMeshFilterOnly(MeshObject* meshFilter);
    void ReturnMeshFilter(MeshObject* meshFilter);
    void ReturnMeshFilters(MeshHolder* container);

    // One call of the pipeline's refill state: tops both pools up to ten while the budget lasts.
    // True while work remains.
    bool IterateRefillPools(const KeepGoingTest& keepGoing);

    int PooledMeshCount() const { return static_cast<int>(meshStack.size()); }
    int ParkedMeshFilterCount() const { return static_cast<int>(pool.children.size()); }
    int CreatedMeshCount() const { return static_cast<int>(allMeshes.size()); }
    int CreatedMeshFilterCount() const { return static_cast<int>(allObjects.size()); }

private:
    static void MoveUnder(MeshObject* object, MeshHolder* parent);
    void Park(MeshObject* object);

    std::vector<MeshData*> meshStack;
    MeshHolder pool;
    std::vector<std::unique_ptr<MeshData>> allMeshes;
    std::vector<std::unique_ptr<MeshObject>> allObjects;
};

}  // namespace Kestrow
