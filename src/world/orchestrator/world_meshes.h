#pragma once
// Pools of dynamic meshes and of parked mesh objects, shared by everything in the world that
// builds geometry (grid bits, corner colliders, module pieces, sand banks, props). Nothing is
// destroyed at run time: meshes and mesh objects go back here and are handed out again.
//
// Meshes are the engine's CPU-side meshes. A mesh object is a scene object with a mesh filter and
// a mesh renderer, so what it shows is drawn like any other renderer of the scene (on its layer).
// The pool keeps them under an object of its own: below the root it is given (SetRoot), else a
// root of the scene active when the first one is needed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/mesh.h"

namespace engine {
class GameObject;
class MeshFilter;
class MeshRenderer;
class Transform;
}  // namespace engine

namespace Kestrow {

struct MeshObject;

// Whatever owns mesh objects as its children (a grid bit, a module container, the pool itself):
// the list of its mesh objects, and where they stand in the scene (none: under the pool's object).
struct MeshHolder {
    std::vector<MeshObject*> children;
    engine::Transform* sceneParent = nullptr;
};

// A scene object with a mesh filter and a mesh renderer, and the holder it belongs to.
struct MeshObject {
    engine::GameObject* gameObject = nullptr;
    engine::MeshFilter* filter = nullptr;
    engine::MeshRenderer* renderer = nullptr;
    MeshHolder* parent = nullptr;

    std::shared_ptr<engine::Mesh>& sharedMesh() const;
};

using KeepGoingTest = std::function<bool()>;

class WorldMeshes {
public:
    static constexpr int poolTarget = 10;

    WorldMeshes();
    ~WorldMeshes();
    WorldMeshes(const WorldMeshes&) = delete;
    WorldMeshes& operator=(const WorldMeshes&) = delete;

    // Where the pool's own object goes (the world's object); before the first mesh object only.
    void SetRoot(engine::Transform& root) { this->root = &root; }
    // A scene object for a holder of mesh objects (a grid bit), under `parent`, else beside the
    // pool's own object.
    engine::GameObject& NewHolderObject(std::string name, engine::Transform* parent);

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
    void MoveUnder(MeshObject* object, MeshHolder* parent);
    void Park(MeshObject* object);
    engine::Transform& PoolTransform();

    std::vector<std::shared_ptr<engine::Mesh>> meshStack;
    MeshHolder pool;
    engine::Transform* root = nullptr;
    engine::GameObject* poolObject = nullptr;
    int createdMeshes = 0;
    std::vector<std::unique_ptr<MeshObject>> allObjects;
};

}  // namespace Kestrow
