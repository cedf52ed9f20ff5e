#pragma once
// The scene objects that show built geometry, made where the world is put together: a combined-mesh
// group for every material that carries geometry (each with its inactive template drawing the
// group's meshes with that material on the given layer), and the sand-bank and shore-water mesh
// objects with the sand banks component that fills them.
#include <memory>

#include "architecture/big_mesh.h"
#include "architecture/sandbanker.h"

namespace engine {
class Material;
class MeshFilter;
class Transform;
}  // namespace engine

namespace Kestrow {

class WorldMeshes;

// The renderer's materials; a material left empty gets no group (its pieces are not drawn).
struct GeometryMaterials {
    std::shared_ptr<engine::Material> house, mirrorHouse, fence, ground, water, door, window, props;
    std::shared_ptr<engine::Material> sand, shoreWater;
};

struct GeometryObjects {
    BigMeshMaster* bigMeshMaster = nullptr;
    Sandbanker* sandbanker = nullptr;
    engine::MeshFilter* sandMf = nullptr;
    engine::MeshFilter* waterMf = nullptr;
};

// Under parent: "BigMeshes" with the master and its groups (named after the materials; all but the
// mirror copy marked for export), and "Sandbanks" with the sand banks and its children "Sand" and
// "ShoreWater". The groups are collected (BigMeshMaster::OnStart) and both mesh filters get a mesh.
GeometryObjects BuildGeometryObjects(engine::Transform& parent, const GeometryMaterials& materials,
                                     WorldMeshes* worldMeshes, int layer = 0);

}  // namespace Kestrow
