#pragma once
// Gulls on the buildings. Props that can carry a bird hold a BirdLanding spot; the flock counts the
// spots that are shown, derives from that count how many birds there should be, perches new birds
// in clusters on free spots, keeps every spot's count of occupied neighbours, and makes birds take
// off when the player clicks near them, when the device is shaken or when the prop under a bird
// goes. Each bird flies in fixed 0.3 s steps on its own phase (bird_flight.cpp) and is drawn on a
// smooth curve between them.
//
// Who calls what:
//   orchestrator   OnReset (reset for a load), IterateBirdCreation (bird spawning), OnUpdate
//   prop graph     the BirdLanding's IPropEnable notifications
//   click effect   UprootRadius
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "architecture/props/prop_node.h"
#include "engine/component.h"
#include "services/presentation/presentation_services.h"
#include "util/extra_math.h"
#include "world/graph/graph_types.h"

namespace engine {
class Camera;
class GameObject;
class CloneMap;
class Mesh;
class MeshFilter;
class ParticleSystem;
class Random;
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

class BirdLanding;

enum class BirdState : uint8_t {
    Boiding = 0,   // flying free
    Landing = 1,   // approaching a chosen spot
    Stopping = 2,  // arriving, one step
    Stopped = 3,   // perched
    Leaving = 4,   // flying away to be parked
};

// One bird. Its object is a copy of the flock's template: a body placed and turned every frame,
// with two mesh slots (mf1 the current pose, mf0 the previous one while the two cross-fade), and a
// shade shown under a perched bird.
class Bird : public engine::Component {
public:
    engine::Transform* body = nullptr;
    engine::Transform* shade = nullptr;
    engine::MeshFilter* mf0 = nullptr;
    engine::MeshFilter* mf1 = nullptr;

    // Body rotation at the start and at the end of the current step.
    glm::quat rotation0{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat rotation1{1.0f, 0.0f, 0.0f, 0.0f};
    // The step's path runs from posMid - velocityPrev / 2 through posMid to posMid + velocityNext / 2.
    glm::vec3 posMid{0.0f};
    glm::vec3 velocityPrev{0.0f};
    glm::vec3 velocityNext{0.0f};
    // Where it was last drawn; also what the flock list is sorted by (x).
    glm::vec3 pos{0.0f};
    float time = 0.0f;  // start of the current step, game seconds
    BirdState statePrev = BirdState::Boiding;
    BirdState stateNext = BirdState::Boiding;
    float lastActionTime = 0.0f;  // may lie in the future
    BirdLanding* landing = nullptr;

protected:
    void OnCloned(const engine::CloneMap& map) override;
};

// A perch on a prop, beside its collider and its node; the flock learns through IPropEnable when
// the prop is shown or hidden. Its local -x is the outward side, its local +y the way a perched
// bird looks away from.
class BirdLanding : public engine::Component, public Props::IPropEnable {
public:
    Bird* bird = nullptr;
    // Occupied spots of shown props within 1.1, this one included while it is shown and occupied.
    uint8_t neighbourCount = 0;
    // Outward, fixed when the prop is first shown.
    glm::vec3 normal{0.0f};

    glm::vec3 pos() const;
    glm::vec3 sortPos() const { return pos() + 0.1f * normal; }
    glm::vec3 targetPos() const { return pos() + 0.3f * normal; }

    void AddNeighbour() { neighbourCount++; }
    void RemoveNeighbour() { neighbourCount--; }
    void ClearNeighbours() { neighbourCount = 0; }

    void OnFirstEnable(WorldMaster* master) override;
    void OnEnable(WorldMaster* master) override;
    void OnDisable(WorldMaster* master) override;
};

class BirdFlock : public engine::Component, public IBirdFlock {
public:
    using State = BirdState;

    static constexpr float dt = 0.3f;  // the flight's step, seconds
    static constexpr int absoluteMaxBirdCount = 32;
    static constexpr float landingNeigbourRadius = 1.1f;
    static constexpr float landingNeigbourSqRadius = 1.21f;

    struct PopulationBounds {
        uint8_t ideal = 0, min = 0, max = 0;
    };
    // From x = sqrt(spots) - 6 clamped to 0..32: ideal floor(x), min 0.9 x - 2, max 1.1 x + 2.
    static PopulationBounds BoundsFor(int shownSpots);

    // The built squares a random spot is drawn from, each with the spots of its shown props.
    class ISquares {
    public:
        virtual ~ISquares() = default;
        virtual int SquareCount() const = 0;
        // Clears out, then lists the active spots on the square's props.
        virtual void ActiveLandings(int square, std::vector<BirdLanding*>& out) const = 0;
    };

    BirdFlock();
    BirdFlock(const BirdFlock&) = delete;
    ~BirdFlock() override;

    // --- References (set where the world is put together) ---------------------------------

    WorldMaster* master = nullptr;            // the merged sounds and the graph's bounds
    Props::PropPlacer* propPlacer = nullptr;  // its collider chunks find the spots
    const Graphs::Graph* graph = nullptr;     // how covered a point is; nothing is without one
    const ISquares* squares = nullptr;
    const engine::Camera* mainCamera = nullptr;  // Leaving birds are parked out of its sight

    std::shared_ptr<engine::Mesh> sitMesh, halfSitMesh, standMesh, landMesh, flapMesh, flyMesh, glideMesh;
    engine::ParticleSystem* featherEffect = nullptr;
    // The template new birds are copied from (outside every scene), and its owner when the flock
    // holds it.
    const Bird* srcBird = nullptr;
    std::unique_ptr<engine::GameObject> birdTemplate;
    engine::Transform* activeBirds = nullptr;
    engine::Transform* disabledBirds = nullptr;  // inactive, so parked birds are

    // The device's acceleration in g; a desktop has none.
    glm::vec3 (*readAcceleration)() = nullptr;

    // --- State ----------------------------------------------------------------------------

    std::vector<Bird*> birds;  // live birds, nearly in ascending pos.x
    int birdLandingCount = 0;
    uint8_t assignedBirdsCount = 0;
    uint8_t activeBirdsCount = 0;  // live birds that count (Leaving ones do not)
    uint8_t totalBirdCount = 0;    // bird objects ever made
    uint8_t maxBirdCount = 0, minBirdCount = 0, idealBirdCount = 0;
    bool optimalBirdCountDirty = false;
    glm::vec3 orbitPos{0.0f};
    glm::vec3 orbitTarget{0.0f};
    float lastOrbitTime = 0.0f;
    float sqrShakeDetectionThreshold = 4.0f;  // (2 g)^2
    float minShakeInterval = 1.0f;
    float timeSinceLastShake = 0.0f;  // unscaled time of the last shake

    // --- Population -------------------------------------------------------------------------

    void CalculateOptimalLandings();
    bool IterateBirdCreation() override;
    bool TryGetRandomLanding(BirdLanding*& landing);
    // One bird perched on a free spot, as creation does it; true when it brought the flock to
    // its maximum (that bird makes no sound).
    bool PerchBird(BirdLanding& landing);
    void OnReset() override;

    // --- Take-off -----------------------------------------------------------------------------

    void UprootRadius(glm::vec3 pos, float radius, float speed) override;
    void UprootAllBirds() override;
    void UprootBird(Bird& bird, float speed);

    // --- Spots and bookkeeping ----------------------------------------------------------------

    void AddOrRemoveLanding(BirdLanding& landing, bool landingAdded);
    void SetLanding(Bird& bird, BirdLanding* landing);
    void SetBird(BirdLanding& landing, Bird* bird);
    void SetState(Bird& bird, State state);
    glm::vec3 GetLandingPos(const Bird& bird) const;
    // The collider chunks of a spot search: min inclusive, max exclusive.
    static Veln::Utils::int3x2 GetSearchCoordinates(glm::vec3 pos, float radius);
    // Coverage and outward direction of built matter at a point (of the cell holding `in`, when
    // given); no coverage without a graph.
    Graphs::NormalCoverage SampleNormalCoverage(glm::vec3 pos, const engine::Transform* in = nullptr) const;

    // --- Flight (bird_flight.cpp) -------------------------------------------------------------

    void OnUpdate() override;
    // The best free spot ahead of a flying bird; nullptr when none.
    BirdLanding* GetLanding(const Bird& bird);

    // --- For the OBJ export -------------------------------------------------------------------

    struct ShownPose {
        const engine::Mesh* mesh = nullptr;
        glm::mat4 bodyToWorld{1.0f};
    };
    // For each live bird, last to first, the pose it shows larger with its body's placement;
    // birds whose slot shows no mesh are left out. Only the first half of each pose's triangles
    // faces out: the second half are their backs.
    void ShownPoses(std::vector<ShownPose>& out) const;

private:
    void Park(Bird& bird);
    void PlaceShade(Bird& bird) const;
    // Facing away from the spot's up axis (and out along its normal), turned about y.
    glm::quat PerchedRotation(const BirdLanding& landing, float turnDegrees) const;
    void PlaySound(IManySoundsManager::SoundType type, glm::vec3 pos) const;

    // Flight.
    void Step(Bird& bird, size_t& index, size_t& count);
    // False when the bird was parked.
    bool FreeFlight(Bird& bird, size_t index, float e, bool steer);
    void Flock(Bird& bird, size_t index) const;
    void Orbit(float now);
    void SortPass(size_t count);
    void Draw(Bird& bird, float now);
    void EndOfStep(Bird& bird) const;

    std::vector<BirdLanding*> landingScratch;
};

}  // namespace Kestrow::Life
