#pragma once
// The sea: a large plane just below sea level drawn with the water material, kept under the camera
// so its edge never shows. The shore strip of the sand banks lies on it at sea level.
#include <memory>

#include "engine/component.h"

namespace engine {
class Camera;
class Material;
class Mesh;
}  // namespace engine

namespace Kestrow {

class SeaPlane : public engine::Component {
public:
    SeaPlane() { WantCallbacks(kLateUpdate); }

    std::shared_ptr<engine::Material> material;  // the water material; "_Sea" 1 marks open water
    engine::Camera* follow = nullptr;
    float seaLevel = -0.02f;
    float halfSize = 400.0f;
    int cells = 16;
    float snap = 25.0f;  // moves in whole steps, so the water's pattern stays put in the world

    // A square of cells x cells quads of 2 halfSize a side at height 0, facing up.
    static std::shared_ptr<engine::Mesh> MakeMesh(float halfSize, int cells);

protected:
    void Awake() override;
    void LateUpdate() override;
};

}  // namespace Kestrow
