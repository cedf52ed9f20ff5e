#pragma once
// Props do not pop in and out: a shown part grows into place over half a second (or glides from
// a part of the same kind that just vanished nearby), a hidden part shrinks away where it stood.
// At rest, batched prop meshes are drawn through the combined meshes. Clocks show the local time.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "architecture/big_mesh.h"
#include "architecture/props/prop_node.h"
#include "engine/component.h"
#include "engine/mesh.h"
#include "world/orchestrator/world_master_services.h"

namespace engine {
class Camera;
}

namespace Kestrow::Props {

class PropMeshAnimator;

// On every node object with mesh parts below it; hears the node's showing and hiding. Enabled
// only while a grow-in runs; the animator steps the grow-ins.
class PropMeshReference : public engine::Component, public IPropEnable {
public:
    static constexpr float growSeconds = 0.5f;

    struct Item {
        engine::MeshFilter* mf = nullptr;
        // Only for batched parts.
        std::unique_ptr<BigMeshPart> bigMeshPart;
        // Drawn through the combined meshes rather than by its own renderer.
        bool shouldBeBatched = false;
        // The part's renderer, found once (looked up when not set).
        engine::MeshRenderer* renderer = nullptr;
        // While a grow-in runs: the copy that is the part's first child. Thousands of parts grow
        // at once while a town appears, and walking from each part to its child every frame was
        // most of the cost of the animation.
        engine::Transform* copy = nullptr;
    };

    PropMeshReference() = default;
    // Added to instances only, never copied with a template.
    PropMeshReference(const PropMeshReference&) = delete;

    std::vector<Item> items;
    WorldMaster* worldMaster = nullptr;
    // Game time at which the current grow-in ends.
    float time = 0.0f;

    static std::unique_ptr<BigMeshPart> NewBigMeshPart() { return std::make_unique<BigMeshPart>(); }

    void OnFirstEnable(WorldMaster* master) override;
    void OnEnable(WorldMaster* master) override;
    void OnDisable(WorldMaster* master) override;

    // The grow-in's time has come.
    bool GrowInDue() const;

protected:
    void OnDestroy() override;

private:
    friend class PropMeshAnimator;
    // The animator stepping the grow-in, and the place in its list.
    PropMeshAnimator* growingIn = nullptr;
    uint32_t growingSlot = 0;
};

// The world's animator of prop meshes. The copies of vanishing parts wait under its holder of
// copies, ordered by x. The holder is a root object of the animator's scene at the origin, so
// local x is world x wherever the animator itself stands and whatever else its object holds.
class PropMeshAnimator : public engine::Component, public IPropMeshAnimator {
public:
    static constexpr float adoptDistance = 0.7f;
    static constexpr float adoptFacing = 0.5f;
    static constexpr float vanishedScale = 0.01f;

    WorldMaster* master = nullptr;
    // Without them the orchestrator's are used.
    BigMeshMaster* bigMeshMaster = nullptr;
    const engine::Camera* mainCamera = nullptr;
    // Idle copies wait here (inactive); made when first needed.
    engine::Transform* copyPool = nullptr;

    // The vanishing copies, ordered by x; made when first needed.
    engine::Transform& Copies();

    void OnTurnedOn(PropMeshReference& ref);
    void OnTurnedOff(PropMeshReference& ref);
    void OnDone(PropMeshReference& ref);
    // Steps every grow-in, in the order they began, as one batch. Those whose time has come are
    // handed to the combined meshes, the first of them whatever the budget and the others while
    // keepGoing allows; the rest wait, grown, for the next frame. Run first in the world's frame,
    // so that the hand-overs of a town's props are paid from its budget.
    void OnUpdate(const KeepGoingTest& keepGoing) override;
    // Grow-ins under way.
    int GrowingCount() const { return growingCount; }
    // A grow-in under way on a part that is switched on (one on an object switched off waits and
    // shows nothing). Asked every frame while a build settles, so it reads the list of grow-ins
    // rather than the scene.
    bool AnyShownGrowing() const;
    // Shrinks the vanishing copies; those that have vanished go back to the pool.
    void OnLateUpdate() override;
    // Every vanishing copy goes back at once.
    void OnReset() override;

    bool PosInView(const PropMeshReference& ref) const;

    // A copy object (mesh filter and renderer on the no-shadows layer) at the parent's origin.
    engine::GameObject& GetCopy(engine::Transform& parent);
    void ReturnCopy(engine::GameObject& copy);
    int PooledCopyCount() const;

protected:
    void OnDestroy() override;

private:
    friend class PropMeshReference;
    BigMeshMaster* Meshes() const;
    void StartGrowing(PropMeshReference& ref);
    void StopGrowing(PropMeshReference& ref);
    const engine::Camera* Camera() const;
    void AddToBigMesh(PropMeshReference::Item& item, BigMeshList& list);
    // Under the animator at the place its world x sorts to, keeping its world placement.
    void MoveUnderAnimator(engine::Transform& copy);
    void ResetAndReturn(engine::Transform& copy);

    // One grow-in, with the game time it ends at and its copies' run in `steps`, so that a frame
    // reads one dense list: walking from each reference to its parts and copies and asking each
    // object whether it is live missed the cache several times per prop and frame.
    struct Growing {
        PropMeshReference* ref = nullptr;
        float due = 0.0f;
        uint32_t firstStep = 0;
        uint32_t stepCount = 0;
    };
    // The grow-in's reference is on a live object and enabled.
    bool Live(const Growing& g) const;
    // One step of the copies of one grow-in.
    void StepCopies(const Growing& g, float faster, float fast);
    void CloseHoles();

    engine::Transform* copies = nullptr;
    // The grow-ins in the order they began; a finished one leaves a hole until the next step.
    std::vector<Growing> growing;
    // The copies the grow-ins move, each grow-in's together and in the grow-ins' order.
    std::vector<engine::Transform*> steps;
    int growingCount = 0;
};

// Hands turning about local x; every clock shares one reading of the time per frame.
class PropClock : public engine::Component {
public:
    PropClock() { WantCallbacks(kUpdate); }

    engine::Transform* hour = nullptr;
    engine::Transform* minute = nullptr;

    static inline int32_t frame = -1;
    static inline glm::quat hourQ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    static inline glm::quat minuteQ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    // Seconds since local midnight; the device clock unless a test sets another source.
    static inline std::function<double()> timeOfDay;
    static inline int computations = 0;

    static double LocalTimeOfDay();
    // Turns hourQ and minuteQ for a time of day, in seconds since midnight.
    static void Compute(double seconds);
    static void ResetForTests() {
        frame = -1;
        hourQ = minuteQ = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        timeOfDay = nullptr;
        computations = 0;
    }

    void Tick();

protected:
    void Update() override { Tick(); }
    void OnCloned(const engine::CloneMap& map) override;
};

}  // namespace Kestrow::Props
