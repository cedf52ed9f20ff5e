#include "world/orchestrator/world_meshes.h"

#include <algorithm>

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

void WorldMeshes::ReturnMesh(std::shared_ptr<engine::Mesh> mesh) {
    if (!mesh) return;
    mesh->Clear();
    mesh->UploadMeshData();
    meshStack.push_back(std::move(mesh));
}

void WorldMeshes::MoveUnder(MeshObject* object, MeshHolder* parent) {
    if (object->parent == parent) return;
    if (object->parent) {
        std::vector<MeshObject*>& siblings = object->parent->children;
        const auto it = std::find(siblings.begin(), siblings.end(), object);
        if (it != siblings.end()) siblings.erase(it);
    }
    object->parent = parent;
    if (parent) parent->children.push_back(object);
}

MeshObject* WorldMeshes::GetNewMeshFilter(MeshHolder* parent) {
    allObjects.push_back(std::make_unique<MeshObject>());
    MeshObject* object = allObjects.back().get();
    MoveUnder(object, parent);
    return object;
}

MeshObject* WorldMeshes::GetMeshFilterOnly(MeshHolder* parent) {
    if (pool.children.empty()) return GetNewMeshFilter(parent);
    MeshObject* object = pool.children.back();
    object->active = true;
    MoveUnder(object, parent);
    return object;
}

MeshObject* WorldMeshes::GetMeshFilter(MeshHolder* parent) {
    MeshObject* object = GetMeshFilterOnly(parent);
    object->sharedMesh = GetMesh();
    return object;
}

void WorldMeshes::Park(MeshObject* object) {
    object->active = false;
    object->layer = 0;
    MoveUnder(object, &pool);
    object->localPosition = glm::vec3(0.0f);
    object->localScale = glm::vec3(1.0f);
}

void WorldMeshes::ReturnMeshFilterOnly(MeshObject* meshFilter) {
    if (!meshFilter) return;
    Park(meshFilter);
}

void WorldMeshes::ReturnMeshFilter(MeshObject* meshFilter) {
    if (!meshFilter) return;
    if (meshFilter->sharedMesh) {
        ReturnMesh(meshFilter->sharedMesh);
        meshFilter->sharedMesh = nullptr;
    }
    ReturnMeshFilterOnly(meshFilter);
}

void WorldMeshes::ReturnMeshFilters(MeshHolder* container) {
    if (!container) return;
    // Returning removes the child from the container, so walk from the end.
    while (!container->children.empty()) ReturnMeshFilter(container->children.back());
}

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
