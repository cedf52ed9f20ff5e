#pragma once
// Butterflies over gardens and grass. Props that can carry one hold a ButterflyLanding spot; the
// flock adds a butterfly as spots are shown and parks one as they are hidden, with a margin so the
// number does not flicker, and moves each in fixed 0.3 s steps on the same step-and-curve scheme as
// the birds: it wanders on a smooth noise field, hovers over its spot, settles, rests with closed
// or beating wings and takes off again.
//
// Who calls what:
//   orchestrator   OnReset (reset for a load, after the birds), OnUpdate (after the birds)
//   prop graph     the ButterflyLanding's IPropEnable notifications
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "architecture/props/prop_node.h"
#include "engine/component.h"
#include "services/presentation/presentation_services.h"

namespace engine {
class CloneMap;
class GameObject;
class Mesh;
class MeshFilter;
class Transform;
}  // namespace engine

namespace Kestrow {
class WorldMaster;
namespace Graphs {
class Graph;
}
namespace Props {
class PropPlacer;
}
}  // namespace Kestrow

namespace Kestrow::Life {

class ButterflyLanding;

enum class ButterflyState : uint8_t {
    Flying = 0,
    Stopping = 1,  // homing onto its spot to settle
    Stopped = 2,   // resting on the spot
};

class Butterfly : public engine::Component {
public:
    glm::quat rotation0{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat rotation1{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 posMid{0.0f};
    glm::vec3 velocityPrev{0.0f};
    glm::vec3 velocityNext{0.0f};
    glm::vec3 pos{0.0f};
    float time = 0.0f;
    ButterflyState state = ButterflyState::Flying;
    ButterflyLanding* landing = nullptr;
    // The mesh slot among the object's children, and which of the flock's colourings it wears.
    engine::MeshFilter* slot = nullptr;
    uint8_t colouring = 0;

protected:
    void OnCloned(const engine::CloneMap& map) override;
};

// A spot on a prop's root object; its local +y points away from what it sits on.
class ButterflyLanding : public engine::Component, public Props::IPropEnable {
public:
    Butterfly* butterfly = nullptr;

    void OnFirstEnable(WorldMaster* master) override {}
    void OnEnable(WorldMaster* master) override;
    void OnDisable(WorldMaster* master) override;
};

class ButterflyFlock : public engine::Component, public IButterflyFlock {
public:
    using State = ButterflyState;

    static constexpr int absoluteMaxButterflyCount = 16;
    static constexpr float dt = 0.3f;

    // Flying, resting with closed wings, resting with beating wings: one set per colouring.
    struct Meshes {
        std::shared_ptr<engine::Mesh> flap, sit, sitFlap;
    };
    enum class Pose : uint8_t { Flap, Sit, SitFlap };

    // Round-half-to-even of n * 0.05 * 0.9 (and * 1.1), in single precision: below the first a
    // shown spot adds a butterfly, above the second a hidden one parks one.
    static int AddTarget(int landingCount);
    static int RemoveTarget(int landingCount);

    ButterflyFlock();
    ButterflyFlock(const ButterflyFlock&) = delete;
    ~ButterflyFlock() override;

    // --- References (set where the world is put together) ---------------------------------

    WorldMaster* master = nullptr;
    Props::PropPlacer* propPlacer = nullptr;                // the spots near a point
    const Graphs::Graph* graph = nullptr;                   // what to fly round; nothing without one
    const Butterfly* srcButterfly = nullptr;                // template, outside every scene
    std::unique_ptr<engine::GameObject> butterflyTemplate;  // its owner, when the flock holds it
    std::vector<Meshes> colourings;                         // at least one
    engine::Transform* activeButterflies = nullptr;
    engine::Transform* disabledButterflies = nullptr;  // inactive

    int landingCount = 0;

    int liveCount() const;
    void AddLanding(ButterflyLanding& landing);
    void RemoveLanding(ButterflyLanding& landing);
    void SetLanding(Butterfly& butterfly, ButterflyLanding* landing);
    void SetButterfly(ButterflyLanding& landing, Butterfly* butterfly);
    void OnReset() override;
    void OnUpdate() override;

    const std::shared_ptr<engine::Mesh>& MeshFor(const Butterfly& butterfly, Pose pose) const;

private:
    void Step(Butterfly& butterfly, float now);
    void Park(Butterfly& butterfly);
    void Show(Butterfly& butterfly, Pose pose) const;
};

// "(x, y, z)" with two decimals, "NaN" for a non-number: how a velocity is written in the log.
std::string VectorText(glm::vec3 v);

}  // namespace Kestrow::Life
