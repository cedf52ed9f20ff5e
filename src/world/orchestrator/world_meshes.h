#pragma once
// Pools of dynamic meshes and of parked mesh objects, shared by everything in the world that
// builds geometry (grid bits, corner colliders, module pieces, sand banks, props). Nothing is
// destroyed at run time: meshes and mesh objects go back here and are handed out again.
//
// Meshes are the engine's CPU-side meshes. A mesh object stands for a scene object with a mesh
// renderer and a mesh filter; mirroring it into the engine's scene for drawing comes with the
// renderer.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/mesh.h"

namespace engine {
class Material;
}

namespace Kestrow {

struct MeshObject;

// Whatever owns mesh objects as its children (a grid bit, a module container, the pool itself).
struct MeshHolder {
    std::vector<MeshObject*> children;
};

// A scene object with a mesh renderer and a mesh filter.
struct MeshObject {
    std::shared_ptr<engine::Mesh> sharedMesh;
    engine::Material* material = nullptr;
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

    std::shared_ptr<engine::Mesh> GetNewMesh();
    std::shared_ptr<engine::Mesh> GetMesh();
    void ReturnMesh(std::shared_ptr<engine::Mesh> mesh);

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
    int CreatedMeshCount() const { return createdMeshes; }
    int CreatedMeshFilterCount() const { return static_cast<int>(allObjects.size()); }

private:
    static void MoveUnder(MeshObject* object, MeshHolder* parent);
    void Park(MeshObject* object);

    std::vector<std::shared_ptr<engine::Mesh>> meshStack;
    MeshHolder pool;
    int createdMeshes = 0;
    std::vector<std::unique_ptr<MeshObject>> allObjects;
};

}  // namespace Kestrow
