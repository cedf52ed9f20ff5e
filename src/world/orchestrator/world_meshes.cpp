/*
 * Hands out dynamic meshes and mesh objects and takes them back for reuse. Free meshes sit on a
 * stack, while a free mesh object is a child of the pool holder, so taking or parking one is a
 * change of parent. Objects stay owned here while lent out, but a mesh is shared with the filter
 * that shows it.
 */
#include "world/orchestrator/world_meshes.h"

#include <algorithm>

#include <glm/gtc/quaternion.hpp>

#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/transform.h"

namespace Kestrow {

std::shared_ptr<engine::Mesh> WorldMeshes::GetNewMesh() {
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->MarkDynamic();
    ++createdMeshes;
    return mesh;
}

std::shared_ptr<engine::Mesh> WorldMeshes::GetMesh() {
    if (meshStack.empty()) return GetNewMesh();
    std::shared_ptr<engine::Mesh> mesh = std::move(meshStack.back());
    meshStack.pop_back();
    return mesh;
}

// Clearing and uploading before the push means a reused mesh starts without the old geometry.
void WorldMeshes::ReturnMesh(std::shared_ptr<engine::Mesh> mesh) {
    if (!mesh) return;
    mesh->Clear();
    mesh->UploadMeshData();
    meshStack.push_back(std::move(mesh));
}

WorldMeshes::WorldMeshes() = default;
WorldMeshes::~WorldMeshes() = default;

std::shared_ptr<engine::Mesh>& MeshObject::sharedMesh() const { return filter->sharedMesh; }

// The root is read only when the pool's object is first created, so a root set later does not move
// it.
engine::Transform& WorldMeshes::PoolTransform() {
    if (!poolObject) poolObject = &engine::GameObject::Create("WorldMeshes", root);
    return poolObject->transform();
}

engine::GameObject& WorldMeshes::NewHolderObject(std::string name, engine::Transform* parent) {
    return engine::GameObject::Create(std::move(name), parent ? parent : root);
}

// Keeps the object's parent and the holders' child lists in agreement, then sets the scene parent
// separately, because a holder without a scene parent still keeps its objects under the pool's
// object.
void WorldMeshes::MoveUnder(MeshObject* object, MeshHolder* parent) {
    if (object->parent != parent) {
        if (object->parent) {
            std::vector<MeshObject*>& siblings = object->parent->children;
            const auto it = std::find(siblings.begin(), siblings.end(), object);
            if (it != siblings.end()) siblings.erase(it);
        }
        object->parent = parent;
        if (parent) parent->children.push_back(object);
    }
    engine::Transform* under = parent && parent->sceneParent ? parent->sceneParent : &PoolTransform();
    if (object->gameObject->transform().parent() != under) object->gameObject->transform().SetParent(under, false);
}

MeshObject* WorldMeshes::GetNewMeshFilter(MeshHolder* parent) {
    // Held by unique_ptr so that the raw pointers given out stay valid when the vector grows.
    allObjects.push_back(std::make_unique<MeshObject>());
    MeshObject* object = allObjects.back().get();
    object->gameObject = &engine::GameObject::Create("Mesh", &PoolTransform());
    object->filter = &object->gameObject->AddComponent<engine::MeshFilter>();
    object->renderer = &object->gameObject->AddComponent<engine::MeshRenderer>();
    MoveUnder(object, parent);
    return object;
}

// Leaves the filter's mesh as it is; the caller sets one, as GetMeshFilter does.
MeshObject* WorldMeshes::GetMeshFilterOnly(MeshHolder* parent) {
    if (pool.children.empty()) return GetNewMeshFilter(parent);
    MeshObject* object = pool.children.back();
    MoveUnder(object, parent);
    object->gameObject->SetActive(true);
    return object;
}

MeshObject* WorldMeshes::GetMeshFilter(MeshHolder* parent) {
    MeshObject* object = GetMeshFilterOnly(parent);
    object->sharedMesh() = GetMesh();
    return object;
}

// Resets active state, layer and local transform, so the next user inherits none of them.
void WorldMeshes::Park(MeshObject* object) {
    engine::GameObject& o = *object->gameObject;
    o.SetActive(false);
    o.layer = 0;
    MoveUnder(object, &pool);
    o.transform().SetLocalPosition(glm::vec3(0.0f));
    o.transform().SetLocalScale(glm::vec3(1.0f));
    o.transform().SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

void WorldMeshes::ReturnMeshFilterOnly(MeshObject* meshFilter) {
    if (!meshFilter) return;
    Park(meshFilter);
}

void WorldMeshes::ReturnMeshFilter(MeshObject* meshFilter) {
    if (!meshFilter) return;
    if (std::shared_ptr<engine::Mesh>& mesh = meshFilter->sharedMesh()) {
        ReturnMesh(mesh);
        mesh = nullptr;
    }
    ReturnMeshFilterOnly(meshFilter);
}

// The container must not be the pool itself: parking leaves its children in place and the loop
// would not end.
void WorldMeshes::ReturnMeshFilters(MeshHolder* container) {
    if (!container) return;
    // Returning removes the child from the container, so walk from the end.
    while (!container->children.empty()) ReturnMeshFilter(container->children.back());
}

// The budget is tested after each creation, so a call with work left adds at least one item. With
// 8 parked and no budget, it parks a ninth and returns true. An empty test means no limit.
bool WorldMeshes::IterateRefillPools(const KeepGoingTest& keepGoing) {
    while (static_cast<int>(pool.children.size()) < poolTarget) {
        MeshObject* object = GetNewMeshFilter(&pool);
        Park(object);
        if (keepGoing && !keepGoing()) return true;
    }
    if (static_cast<int>(meshStack.size()) > poolTarget - 1) return false;
    while (static_cast<int>(meshStack.size()) < poolTarget) {
        meshStack.push_back(GetNewMesh());
        if (keepGoing && !keepGoing()) return true;
    }
    return false;
}

}  // namespace Kestrow
