/*
 * Builds the scene objects that draw finished geometry under one parent: the combined-mesh master
 * with a group per supplied material, then the sand bank component with one child each for sand
 * and shore water. Every component gets its links before its start call runs. The returned struct
 * holds plain pointers to components that belong to their game objects, so it owns nothing.
 */
#include "architecture/geometry_setup.h"

#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/shader.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow {

namespace {

engine::MeshFilter& ShownMesh(const char* name, engine::Transform& parent, std::shared_ptr<engine::Material> material,
                              int layer) {
    engine::GameObject& object = engine::GameObject::Create(name, &parent);
    object.layer = layer;
    engine::MeshFilter& filter = object.AddComponent<engine::MeshFilter>();
    engine::MeshRenderer& renderer = object.AddComponent<engine::MeshRenderer>();
    // Without a material the object and its filter are still made, unlike the groups, which are
    // left out.
    if (material) renderer.SetSharedMaterial(std::move(material));
    return filter;
}

}  // namespace

GeometryObjects BuildGeometryObjects(engine::Transform& parent, const GeometryMaterials& m, WorldMeshes* worldMeshes,
                                     int layer) {
    GeometryObjects out;
    engine::GameObject& meshes = engine::GameObject::Create("BigMeshes", &parent);
    out.bigMeshMaster = &meshes.AddComponent<BigMeshMaster>();
    out.bigMeshMaster->worldMeshes = worldMeshes;
    const struct {
        const std::shared_ptr<engine::Material>& material;
        const char* name;
        bool exported;
    } groups[] = {
        {m.house, "House", true},   {m.mirrorHouse, "MirrorHouse", false},
        {m.fence, "Fence", true},   {m.ground, "Ground", true},
        {m.water, "Water", true},   {m.door, "Door", true},
        {m.window, "Window", true}, {m.props, "Props", true},
    };
    for (const auto& g : groups) {
        if (g.material) out.bigMeshMaster->AddGroup(g.name, g.material, layer, g.exported);
    }
    // Comes after the loop because it collects the groups; one added later would miss this pass.
    out.bigMeshMaster->OnStart();

    engine::GameObject& banks = engine::GameObject::Create("Sandbanks", &parent);
    out.sandbanker = &banks.AddComponent<Sandbanker>();
    out.sandbanker->worldMeshes = worldMeshes;
    out.sandMf = &ShownMesh("Sand", banks.transform(), m.sand, layer);
    out.waterMf = &ShownMesh("ShoreWater", banks.transform(), m.shoreWater, layer);
    // Both filters must be set before OnStart, which gives them their meshes.
    out.sandbanker->sandMf = out.sandMf;
    out.sandbanker->waterMf = out.waterMf;
    out.sandbanker->OnStart();
    return out;
}

}  // namespace Kestrow
