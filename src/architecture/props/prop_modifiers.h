#pragma once
// Components that adapt a placed copy of a prop to where it landed: random size, turn and
// offset, scaling to the square, a splash where a propeller meets the water, one wind for all
// vanes, and the colour and pattern of windows. Also the markers the placer reads.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "architecture/props/prop_node.h"
#include "engine/component.h"
#include "engine/mesh.h"

namespace Kestrow::Props {

class PropTransformer : public engine::Component, public IPropModifier {
public:
    // The placer bends this object's own pose into the grid square.
    bool fitInSquare = false;
    // In powers of two.
    float scaleVariance = 0.0f;
    // Degrees about the local up axis.
    float rotationVariance = 0.0f;
    // Per local axis, in the object's own scaled axes.
    glm::vec3 posVariance = glm::vec3(0.0f);

    // Draws only for the non-zero spreads.
    void Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) override;
    void Reset(WorldMaster* master, engine::Transform& srcT) override;
};

// Scales with the diagonal of the square (a unit square keeps the scale).
class PropNgonScaler : public engine::Component, public IPropModifier {
public:
    void Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) override;
    void Reset(WorldMaster* master, engine::Transform& srcT) override;
};

class PropPropeller : public engine::Component, public IPropModifier {
public:
    static constexpr float splashHeight = 1.5f;
    static constexpr float degreesPerSecond = 250.0f;

    PropPropeller() { WantCallbacks(kUpdate); }

    // Turning direction.
    bool forward = true;
    // Shown at the water where the propeller hangs low.
    engine::GameObject* waterSplashEffect = nullptr;

    void Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) override;
    void Reset(WorldMaster* master, engine::Transform& srcT) override {}
    // The turn at game time t: ((forward ? t : -t) * 250 + 15) degrees about y.
    static glm::quat RotationAt(bool forward, double t);

protected:
    void Update() override;
    void OnCloned(const engine::CloneMap& map) override;
};

class WindVane : public engine::Component, public IPropModifier {
public:
    static constexpr float windRadians = 0.41015238f;  // 23.5 degrees

    engine::Transform* compass = nullptr;
    engine::Transform* rotator = nullptr;

    void Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) override;
    void Reset(WorldMaster* master, engine::Transform& srcT) override {}

protected:
    void OnCloned(const engine::CloneMap& map) override;
};

// Colour and pattern variant of a window, the same for every window on one corner and level.
// Item 0 of the node's mesh list is frame and glass; the first later item drawn with hole0 gets
// the same mesh, so the wall's hole matches.
class Window : public engine::Component, public IPropModifier {
public:
    static constexpr int groupSize = 60;

    glm::vec3 samplePos = glm::vec3(0.0f);
    engine::MeshFilter* mf0 = nullptr;
    engine::MeshFilter* mf1 = nullptr;

    void Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) override;
    void Reset(WorldMaster* master, engine::Transform& srcT) override {}

    // Groups of 60 per source mesh: the source, then colour c (0 to 14) and variant v (0 to 3)
    // with uvs moved by ((c mod 4) / 4, (c div 4) / 4 + 7c + v). A corner value above 14 has no
    // variant: the source mesh comes back unchanged.
    static std::shared_ptr<engine::Mesh> GetMeshWithVoxelType(const std::shared_ptr<engine::Mesh>& srcMesh,
                                                              uint8_t voxelType, uint32_t variation);
    // The variant of a corner and level: |x * 0x4C7F6DD1 + y' * 0x4822A3E9 + level * 0xAAC3C25D
    // + 0xD21D0945| in wrapping arithmetic.
    static uint32_t Variation(glm::ivec2 cornerHexPos, int32_t level);

    // Shared by all windows, created at class initialisation and never emptied.
    static std::vector<std::shared_ptr<engine::Mesh>>& materialMeshes();
    static void ResetForTests() { materialMeshes().clear(); }

protected:
    void OnCloned(const engine::CloneMap& map) override;
};

// The placer replaces this object's mesh by the colour variant of the prop's corner colour.
class PropColoredMesh : public engine::Component {
public:
    glm::vec3 samplePos = glm::vec3(0.0f);
};

// Markers nothing at run time consults.
class PropMeshOutline : public engine::Component {};

class ShiftingMesh : public engine::Component {
public:
    engine::MeshFilter* targetMeshFilter = nullptr;
    // By world x.
    int CompareTo(const ShiftingMesh& other) const;
    int CompareTo(glm::vec3 p) const;
};

// Authoring stand-in of a placement: the prop and its priority offset.
class PropReference : public engine::Component {
public:
    Prop* prop = nullptr;
    uint8_t prioAdd = 0;
};

}  // namespace Kestrow::Props
