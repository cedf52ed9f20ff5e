#pragma once
// The boxes with which props claim space. A collider sits on an object that carries a PropNode;
// the placer files it in 2-unit chunks (PropPlacer::AddColliderToDict), where the boxes a node
// meets become its overlaps, or, between facing wire anchors, its anchor pairs.
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/component.h"
#include "engine/mesh.h"

namespace Kestrow::Props {

class PropNode;

class PropCollider : public engine::Component {
public:
    enum class Layer : uint8_t {
        Object = 0,
        Door = 1,
        Path = 2,
        Anchor = 3,
        InWall = 4,
        Step = 5,
        Unclear6 = 6,
        Self = 7,
    };

    Layer layer = Layer::Object;
    // The box in the object's own space; authored. Keep every extent above 0: a flat box on an
    // even coordinate falls in no chunk.
    engine::Bounds localBounds;
    // Axis-aligned world box around it, as CalculateWorldBounds left it.
    engine::Bounds worldBounds;
    // The node that owned this collider when it was filed in the chunks; set on every filing, so
    // a copied collider never keeps its source's node. Saves a component search per chunk entry.
    PropNode* dictNode = nullptr;

    // Object meets Object, Path and Step; Door, Anchor, InWall and Step meet their own layer;
    // Unclear6 and Self meet nothing.
    static bool Collides(Layer layer0, Layer layer1);
    // The world box as a matrix mapping [-1, 1]^3 onto it. An anchor's box is the diamond
    // inscribed in it, turned 45 degrees about its local y.
    glm::mat4 GetMatrix() const;
    void CalculateWorldBounds();
};

}  // namespace Kestrow::Props
