#pragma once
// The prop graph. Every prop, and every part of one that can appear or disappear on its own,
// carries a PropNode. A child is shown only while all its parents are; of two overlapping nodes
// the higher priority wins; a node lends each of its motivees one motivation while it is shown
// (a node without motivation stays hidden); matching wire anchors are related so a wire can hang
// between them. PropPlacer::RecursiveCheck turns nodes on and off and lets the change ripple.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "architecture/props/prop_achievements.h"
#include "architecture/props/prop_random.h"
#include "engine/component.h"
#include "services/presentation/presentation_services.h"

namespace Kestrow {
class WorldMaster;
namespace Graphs {
struct QubeData;
struct OrientedModuleSides;
class Square;
}  // namespace Graphs
}  // namespace Kestrow

namespace Kestrow::Props {

class PropNode;

// The root component of every prop template and instance.
class Prop : public engine::Component {
public:
    // The template an instance was made from; empty on templates.
    Prop* srcProp = nullptr;
    // Bit (corner value AND 3) must be set for a placement to take the prop; 255 admits every corner.
    uint8_t voxelTypeMask = 255;
};

// What a modifier learns of the place its prop landed in.
struct PropModifierStruct {
    const Graphs::Square* square = nullptr;
    Graphs::QubeData* qube = nullptr;
    // Bilinear corner weights of the prop (or of the last fitted transformer) in the square.
    glm::vec4 ts = glm::vec4(0.0f);
    // The placement's corner in the cell's numbering, 0 to 7.
    uint8_t cornerIndex = 0;
    const Graphs::OrientedModuleSides* orientedModule = nullptr;
    // The voxel code at that corner; 0 when the placement names no corner.
    uint8_t cornerValue = 0;
    // Where the cell stands; its y is the cell's level.
    glm::vec3 cellWorldPosition = glm::vec3(0.0f);
};

// Adapts a freshly placed prop to its cell, and undoes that when the prop goes back to its pool.
// master is the world's orchestrator; only isolated rigs (tests, tools) run without one.
class IPropModifier {
public:
    virtual ~IPropModifier() = default;
    // random is the placement's generator: every draw advances it for what follows.
    virtual void Apply(WorldMaster* master, PropRandom& random, const PropModifierStruct& context) = 0;
    // srcT is the matching object of the template.
    virtual void Reset(WorldMaster* master, engine::Transform& srcT) = 0;
};

// Told when its node is shown for the first time, shown and hidden. Only the first component of
// the node's own object that implements it is told, in the middle of a ripple (the node's own
// state is already set, its relations not yet).
class IPropEnable {
public:
    virtual ~IPropEnable() = default;
    virtual void OnFirstEnable(WorldMaster* master) = 0;
    virtual void OnEnable(WorldMaster* master) = 0;
    virtual void OnDisable(WorldMaster* master) = 0;
};

class PropNode : public engine::Component {
public:
    using SoundType = IManySoundsManager::SoundType;
    using Achievement = PropAchievements::Achievement;

    // The template's base priority; on a placed node the drawn one. Higher wins overlaps.
    float priority = 0.0f;
    SoundType appearanceSound = SoundType::None;
    Achievement achievement = Achievement::None;
    bool turnedOn = false;
    // Its colliders are registered in the collision chunks.
    bool inDict = false;
    bool hasBeenTurnedOn = false;
    // Reasons to stay hidden; shown only at 0.
    int16_t hideCount = 0;
    // Shown only at 1 or more. Authored 0 on nodes that need a motivator (wire connectors).
    int16_t motivations = 1;

    // parents | children | overlaps | motivees | anchors. Overlaps stay sorted by priority, and
    // after the first showing so do the children.
    std::vector<PropNode*> relations;
    uint8_t parentCount = 0;
    uint8_t childCount = 0;
    uint8_t overlapCount = 0;
    uint8_t moteveeCount = 0;
    uint8_t anchorCount = 0;

    int parentIndex() const { return 0; }
    int childIndex() const { return parentCount; }
    int overlapIndex() const { return parentCount + childCount; }
    int moteveeIndex() const { return overlapIndex() + overlapCount; }
    int anchorIndex() const { return moteveeIndex() + moteveeCount; }

    PropNode* Parent(int i) const { return relations[static_cast<size_t>(parentIndex() + i)]; }
    PropNode* Child(int i) const { return relations[static_cast<size_t>(childIndex() + i)]; }
    PropNode* Overlap(int i) const { return relations[static_cast<size_t>(overlapIndex() + i)]; }
    PropNode* Motevee(int i) const { return relations[static_cast<size_t>(moteveeIndex() + i)]; }
    PropNode* Anchor(int i) const { return relations[static_cast<size_t>(anchorIndex() + i)]; }

    // At the end of the segment.
    void AddParent(PropNode* node) { Insert(parentIndex() + parentCount, node, parentCount); }
    void AddChild(PropNode* node) { Insert(childIndex() + childCount, node, childCount); }
    void AddOverlap(PropNode* node) { Insert(overlapIndex() + overlapCount, node, overlapCount); }
    void AddMotevee(PropNode* node) { Insert(moteveeIndex() + moteveeCount, node, moteveeCount); }
    void AddAnchor(PropNode* node) { Insert(anchorIndex() + anchorCount, node, anchorCount); }
    // At its place by priority; an equal priority already listed may end up on either side.
    void InserOverlap(PropNode* node);

    // Each removes the first occurrence of node anywhere in relations and, when one was removed,
    // shortens its own segment: a node listed in two segments loses its earliest entry.
    bool RemoveParent(PropNode* node) { return Remove(node, parentCount); }
    bool RemoveChild(PropNode* node) { return Remove(node, childCount); }
    bool RemoveOverlap(PropNode* node) { return Remove(node, overlapCount); }
    bool RemoveMotevee(PropNode* node) { return Remove(node, moteveeCount); }
    bool RemoveAnchor(PropNode* node) { return Remove(node, anchorCount); }

    bool Contains(const PropNode* node) const;

    // By priority; NaN is smaller than every number.
    int CompareTo(const PropNode& other) const { return ComparePriority(priority, other.priority); }
    static int Compare(const PropNode* a, const PropNode* b) { return a->CompareTo(*b); }
    static int ComparePriority(float a, float b);

private:
    void Insert(int at, PropNode* node, uint8_t& count);
    bool Remove(PropNode* node, uint8_t& count);
};

}  // namespace Kestrow::Props
