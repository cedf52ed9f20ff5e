#pragma once
// The world's materials on the world shaders, made in one place so the program and the tests agree
// on which shader each surface uses.
#include <memory>

namespace engine {
class Material;
}

namespace Kestrow {

class MaterialMaster;

struct WorldMaterials {
    std::shared_ptr<engine::Material> house, mirrorHouse, fence, window, hole0, props, door, ground, sand, water, sea,
        grid, border, voxel, sky;
    // The cursor highlight and the edit feedback's particles: chips, dust puffs and foam.
    std::shared_ptr<engine::Material> highlight, chips, dust, foam;
    // The shade under a perched bird and the feathers a vanishing one leaves (the birds and
    // butterflies themselves draw with the props' material).
    std::shared_ptr<engine::Material> shade, feathers;

    static WorldMaterials Make();
    // Points the material master's material fields at these (it does not own them).
    void AssignTo(MaterialMaster& master) const;
};

}  // namespace Kestrow
