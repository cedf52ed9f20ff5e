/*
 * Makes one material object per surface or effect, then lends most of them to the MaterialMaster
 * as raw pointers. Several share a shader but not an object, so a float, colour or keyword set on
 * one leaves its siblings alone. Draw order comes from the queue numbers, lower first, with 2000
 * where none is given.
 */
#include "presentation/world_materials.h"

#include "core/material_master.h"
#include "engine/shader.h"

namespace Kestrow {

namespace {
std::shared_ptr<engine::Material> NewMaterial(const char* name, const char* shader, int queue = 2000) {
    auto m = std::make_shared<engine::Material>(name, shader);
    m->renderQueue = queue;
    return m;
}
}  // namespace

WorldMaterials WorldMaterials::Make() {
    WorldMaterials w;
    w.house = NewMaterial("House", "house");
    w.mirrorHouse = NewMaterial("MirrorHouse", "house_mirror");
    w.fence = NewMaterial("Fence", "house");
    w.window = NewMaterial("Window", "props");
    w.hole0 = NewMaterial("Hole", "props");
    w.props = NewMaterial("Props", "props");
    w.door = NewMaterial("Door", "door");
    w.ground = NewMaterial("Ground", "ground");
    w.sand = NewMaterial("Sand", "sand");
    w.water = NewMaterial("Water", "water");
    w.sea = NewMaterial("Sea", "water", 1990);  // under the shore strip, so drawn before it
    // Sea and water run the same shader; this float is set on the sea alone.
    w.sea->SetFloat("_Sea", 1.0f);
    w.grid = NewMaterial("Grid", "grid", 2450);
    w.border = NewMaterial("Border", "grid", 2460);
    w.voxel = NewMaterial("Voxel", "house");
    w.sky = NewMaterial("Skybox", "sky");
    // Late in the late pass: over the water and the grid, the particles last.
    w.highlight = NewMaterial("Highlight", "highlight", 2470);
    w.chips = NewMaterial("Chips", "particles", 2480);
    w.dust = NewMaterial("Dust", "particles", 2490);
    // Chips use this shader too, but without the keyword or a tint set here.
    w.dust->EnableKeyword("_SOFT");
    w.dust->SetColor("_TintColor", glm::vec4(0.95f, 0.92f, 0.86f, 1.0f));
    w.foam = NewMaterial("Foam", "particles", 2490);
    w.foam->EnableKeyword("_SOFT");
    w.foam->SetColor("_TintColor", glm::vec4(0.86f, 0.96f, 1.0f, 1.0f));
    // 2465 falls between the border at 2460 and the highlight at 2470, so the shade stays under
    // the highlight.
    w.shade = NewMaterial("Shade", "shade", 2465);
    w.feathers = NewMaterial("Feathers", "particles", 2485);
    w.feathers->EnableKeyword("_SOFT");
    w.feathers->SetColor("_TintColor", glm::vec4(0.97f, 0.97f, 0.95f, 1.0f));
    return w;
}

// The materials must be kept alive for as long as the master uses these pointers. Sea, sky,
// highlight, shade and the particle materials are not handed over.
void WorldMaterials::AssignTo(MaterialMaster& m) const {
    m.windowMaterial = window.get();
    m.groundMaterial = ground.get();
    m.houseMaterial = house.get();
    m.waterMaterial = water.get();
    m.hole0 = hole0.get();
    m.propMaterial = props.get();
    m.doorMaterial = door.get();
    m.mirrorHouseMaterial = mirrorHouse.get();
    m.fenceMaterial = fence.get();
    m.gridMaterial = grid.get();
    m.voxelMaterial = voxel.get();
    m.borderMaterial = border.get();
    m.sandMaterial = sand.get();
}

}  // namespace Kestrow
