#pragma once
// Wires between facing anchors: an anchor part names the wire template it strings, the point the
// wire ends at and the connector part shown while a wire hangs there. The placer strings a wire
// when two anchors of the same template pair in the collision chunks; the wire then gets a strip
// of flags or one of the laundry-line meshes.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "architecture/props/prop_node.h"
#include "engine/component.h"
#include "engine/mesh.h"

namespace Kestrow::Props {

class PropWireAnchor;
class PropPlacer;

class PropWire : public engine::Component {
public:
    // The two ends; anchor0 is the one whose connection point has the smaller x.
    PropWireAnchor* anchor0 = nullptr;
    PropWireAnchor* anchor1 = nullptr;
    void Setup() {}

protected:
    void OnCloned(const engine::CloneMap& map) override;
};

class PropWireAnchor : public engine::Component {
public:
    // The wire template strung from here; only anchors of the same template pair.
    PropWire* srcWire = nullptr;
    std::vector<PropWire*> propWires;
    // The voxel code of the anchor's corner, set at placement.
    uint8_t voxelType = 0;
    // Shown while at least one wire hangs here; its template motivations is 0.
    PropNode* wireConnectorNode = nullptr;
    // The wire's end point in the anchor's own space.
    glm::vec3 connectPos = glm::vec3(0.0f);

protected:
    void OnCloned(const engine::CloneMap& map) override;
};

// A generated strip of little flags along the wire, coloured after the two anchors.
class PropWireFlagMesh : public engine::Component, public IPropModifier {
public:
    // Enters the texture coordinates of the bunting: x and z pick the u of alternate flags, y and
    // w the v of the upper and lower edge.
    glm::vec4 uv = glm::vec4(0.0f);

    // Takes a mesh from the world's pool (a new one without it) for the wire's filter.
    void Setup(PropPlacer& placer, PropWire& wire, float length);
    // Builds the strip into mesh; n is the number of flag pairs (2n + 1 segments). Below a length
    // of 0.1 there are no pairs and the strip is one straight, unsagged segment.
    static void BuildMesh(engine::Mesh& mesh, float length, uint8_t voxelType0, uint8_t voxelType1, glm::vec4 uv);
    // The nearest integer to 5 * length, halves to even.
    static int PairCount(float length);

    void Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) override {}
    // Gives the generated mesh back to the world's mesh pool.
    void Reset(WorldMaster* master, engine::Transform& srcT) override;
};

// One of the authored laundry-line meshes, stretched to the wire's length.
class PropWireItalianMesh : public engine::Component, public IPropModifier {
public:
    // Picks one of the placer's laundry meshes in the colour of one anchor; without any the wire
    // keeps its mesh.
    void Setup(PropPlacer& placer, PropWire& wire, float length);

    void Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) override {}
    void Reset(WorldMaster* master, engine::Transform& srcT) override {}
};

}  // namespace Kestrow::Props
