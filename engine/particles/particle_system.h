#pragma once
// Particle systems. A system emits bursts of particles from a box around its object, moves them
// under gravity in world space, lets them bounce off the colliders of a physics world (one segment
// cast per particle and step) and notices those that cross a horizontal trigger plane. Each step's
// hits and crossings are kept as event lists and announced by an event, so a listener can react to
// the step's batch as a whole.
//
// The particles are drawn as one mesh: four vertices per particle, all at its centre (in the
// object's local space), with the corner in uv (-1..1), (size, rotation) in uv2 and the colour in
// colors. A billboard shader spreads the corners on screen; the object's MeshRenderer names it.
//
// The system steps itself in LateUpdate with game time (or unscaled time), so what it announces
// in a frame comes after that frame's Update.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/physics/physics_world.h"
#include "engine/random.h"

namespace engine {

class Mesh;

// A value drawn uniformly between two bounds (one value when they are equal).
struct MinMaxFloat {
    float min = 0.0f;
    float max = 0.0f;
    MinMaxFloat() = default;
    MinMaxFloat(float value) : min(value), max(value) {}  // NOLINT: a constant reads as a number
    MinMaxFloat(float min, float max) : min(min), max(max) {}
    float Draw(Random& random) const { return min == max ? min : random.Range(min, max); }
};

// A piecewise linear function of a particle's age 0..1, through (age, value) keys in ascending age;
// flat beyond the first and last key, 1 without keys.
struct LifetimeCurve {
    std::vector<glm::vec2> keys;
    float Evaluate(float age) const;
};

struct Particle {
    glm::vec3 position{0.0f};  // world
    glm::vec3 velocity{0.0f};  // world units per second
    glm::vec4 startColor{1.0f};
    float startSize = 1.0f;
    float startLifetime = 1.0f;
    float remainingLifetime = 1.0f;
    float rotation = 0.0f;         // radians, about the view axis
    float angularVelocity = 0.0f;  // radians per second

    // 0 at birth, 1 at death.
    float normalizedAge() const { return startLifetime > 0.0f ? 1.0f - remainingLifetime / startLifetime : 1.0f; }
};

// One particle meeting a collider in a step.
struct ParticleCollisionEvent {
    glm::vec3 intersection{0.0f};  // the point of contact
    glm::vec3 normal{0.0f};        // the collider's outward normal there
    glm::vec3 velocity{0.0f};      // the particle's velocity as it arrived
    physics::ColliderId collider;
    void* colliderUserData = nullptr;
    int layer = 0;
};

class ParticleSystem : public Component {
public:
    // The gravity that gravityModifier scales.
    static constexpr glm::vec3 gravity{0.0f, -9.81f, 0.0f};
    // Particles in one mesh: four 16-bit-indexed vertices each.
    static constexpr int kMaxParticles = 16383;

    struct MainModule {
        float duration = 1.0f;  // seconds of emission after Play
        bool looping = false;   // emission starts again after each duration
        MinMaxFloat startLifetime{1.0f};
        MinMaxFloat startSpeed{5.0f};
        MinMaxFloat startSize{1.0f};
        MinMaxFloat startRotation{0.0f};  // radians
        MinMaxFloat rotationSpeed{0.0f};  // radians per second
        glm::vec4 startColor{1.0f};       // copied into each particle at its birth
        float gravityModifier = 0.0f;
        float drag = 0.0f;        // per second: the velocity falls by e^(-drag t)
        int maxParticles = 1000;  // emission beyond it is dropped; capped at kMaxParticles
        bool useUnscaledTime = false;
    };

    struct Burst {
        float time = 0.0f;  // seconds after Play
        int minCount = 10;
        int maxCount = 10;
    };

    struct EmissionModule {
        std::vector<Burst> bursts;
        float rateOverTime = 0.0f;  // particles per second while emitting
    };

    // A box in the object's local space; particles start anywhere inside it. Their direction is
    // `direction` (local to the box) bent toward a random direction by randomizeDirection:
    // 0 keeps it, 1 adds a whole random unit vector, so (0, 1, 0) with 1 sprays the upper half
    // and a zero direction with 1 sprays everywhere.
    struct ShapeModule {
        glm::vec3 position{0.0f};
        glm::vec3 rotation{0.0f};  // degrees, applied z, x, then y
        glm::vec3 scale{1.0f};
        glm::vec3 direction{0.0f, 1.0f, 0.0f};
        float randomizeDirection = 0.0f;
    };

    // Size and opacity over a particle's life, as factors.
    struct LifetimeModule {
        LifetimeCurve size;
        LifetimeCurve alpha;
    };

    struct CollisionModule {
        bool enabled = false;
        const physics::PhysicsWorld* world = nullptr;
        uint32_t collidesWith = physics::PhysicsWorld::allLayers;
        float bounce = 0.5f;        // share of the speed along the normal that is kept, reversed
        float dampen = 0.2f;        // share of the speed along the surface that is lost
        float lifetimeLoss = 0.0f;  // share of the start lifetime a hit takes
        float minKillSpeed = 0.0f;  // a particle slower than this after a hit dies
        bool sendCollisionMessages = true;
    };

    // A horizontal plane: particles that cross it going down enter it.
    struct TriggerModule {
        bool enabled = false;
        float planeHeight = 0.0f;
        bool killOnEnter = false;
    };

    ParticleSystem();
    ParticleSystem(const ParticleSystem& other);

    MainModule main;
    EmissionModule emission;
    ShapeModule shape;
    LifetimeModule lifetime;
    CollisionModule collision;
    TriggerModule trigger;

    // Starts emitting from the beginning: bursts at time 0 are emitted at once, from where the
    // object stands now. Live particles carry on.
    void Play();
    // Stops emitting; live particles run out.
    void Stop();
    // Removes every particle.
    void Clear();
    // Emits count particles now, as a burst would.
    void Emit(int count);
    void SetRandomSeed(uint32_t seed) { random.InitState(seed); }

    bool isEmitting() const { return emitting; }
    // Emitting, or particles still alive.
    bool IsAlive() const { return emitting || !live.empty(); }
    int particleCount() const { return static_cast<int>(live.size()); }
    std::span<const Particle> particles() const { return live; }
    float time() const { return emitTime; }  // seconds since Play

    // One step of dt seconds: emission, motion, collisions, the trigger plane, deaths; then the
    // events of the step. LateUpdate calls it with the frame's time, in steps of at most 1/30 s.
    void Simulate(float dt);
    // Writes the live particles into mesh. LateUpdate calls it after stepping.
    void UpdateMesh();

    // The hits and the trigger entries of the last step (their position the crossing point).
    // Each call empties out first and returns how many it wrote.
    int GetCollisionEvents(std::vector<ParticleCollisionEvent>& out) const;
    int GetTriggerEnterParticles(std::vector<Particle>& out) const;
    std::span<const ParticleCollisionEvent> collisionEvents() const { return collisions; }
    std::span<const Particle> triggerEnterParticles() const { return entered; }

    // Raised at the end of a step that had hits (with sendCollisionMessages) or trigger entries.
    Event<ParticleSystem&> onParticleCollision;
    Event<ParticleSystem&> onParticleTrigger;

    // The drawn batch; Awake hands it to the object's MeshFilter, adding one when there is none.
    std::shared_ptr<Mesh> mesh;

protected:
    void Awake() override;
    void LateUpdate() override;

private:
    void EmitAt(int count);
    void Step(float dt);
    int capacity() const;

    Random random{1};
    std::vector<Particle> live;
    std::vector<ParticleCollisionEvent> collisions;
    std::vector<Particle> entered;
    std::vector<uint16_t> trianglePattern;  // six indices per particle, grown as needed
    bool emitting = false;
    float emitTime = 0.0f;
    float rateDebt = 0.0f;  // fractional particles owed by rateOverTime
    size_t nextBurst = 0;
    bool meshHasParticles = false;
};

}  // namespace engine
