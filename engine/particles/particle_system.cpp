/*
 * Moves a batch of particles on the CPU and rebuilds the mesh that draws them. LateUpdate drives a
 * frame: Simulate cuts the time into equal steps, Step emits, moves, collides and removes
 * particles, and UpdateMesh then writes the survivors. Play, Emit and Step create particles
 * through EmitAt, which holds the capacity limit. The next Step empties the event lists, so when a
 * frame takes several steps a listener must read them during the event.
 */
#include "engine/particles/particle_system.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/time.h"
#include "engine/transform.h"

namespace engine {

namespace {

// A step longer than this is cut into several, so fast particles still follow their arcs.
constexpr float kMaxStep = 1.0f / 30.0f;
// Bounds the work of a long frame: above 8/30 s the steps grow longer instead of more numerous.
constexpr int kMaxSubsteps = 8;
// How far off a surface a bounced particle is put, so its next cast does not start inside.
constexpr float kSkin = 1e-3f;

glm::vec3 RandomUnitVector(Random& random) {
    // Uniform on the sphere: a height and an angle.
    const float z = random.Range(-1.0f, 1.0f);
    const float a = random.Range(0.0f, 6.28318530718f);
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return glm::vec3(r * std::cos(a), r * std::sin(a), z);
}

glm::quat EulerDegrees(const glm::vec3& degrees) {
    const glm::vec3 r = glm::radians(degrees);
    return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
           glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

}  // namespace

float LifetimeCurve::Evaluate(float age) const {
    if (keys.empty()) return 1.0f;
    if (age <= keys.front().x) return keys.front().y;
    for (size_t i = 1; i < keys.size(); i++) {
        const glm::vec2& a = keys[i - 1];
        const glm::vec2& b = keys[i];
        // The first key at or past age ends the segment, so keys must ascend. With keys (0, 1),
        // (0.5, 2), (1, 0), age 0.75 lies halfway along the second segment and gives 1. Two keys
        // at one age make a jump.
        if (age <= b.x) {
            const float span = b.x - a.x;
            const float t = span > 0.0f ? (age - a.x) / span : 1.0f;
            return a.y + (b.y - a.y) * t;
        }
    }
    return keys.back().y;
}

ParticleSystem::ParticleSystem() : mesh(std::make_shared<Mesh>("Particles")) {
    mesh->MarkDynamic();
    WantCallbacks(kLateUpdate);
}

// A copy starts with the settings and no particles, and draws its own mesh.
ParticleSystem::ParticleSystem(const ParticleSystem& other)
    : Component(other),
      main(other.main),
      emission(other.emission),
      shape(other.shape),
      lifetime(other.lifetime),
      collision(other.collision),
      trigger(other.trigger),
      mesh(std::make_shared<Mesh>(other.mesh ? other.mesh->name : "Particles")),
      random(other.random) {
    // Members not listed above start at their defaults, so the copy is not emitting and has no
    // event listeners, even when the source was playing.
    mesh->MarkDynamic();
}

void ParticleSystem::Awake() {
    MeshFilter* filter = GetComponent<MeshFilter>();
    if (!filter) filter = &gameObject().AddComponent<MeshFilter>();
    filter->sharedMesh = mesh;
}

int ParticleSystem::capacity() const { return std::clamp(main.maxParticles, 0, kMaxParticles); }

void ParticleSystem::Play() {
    // nextBurst walks the bursts in order, so they must be sorted by time; the stable sort keeps
    // bursts of equal time in their listed order. Bursts added later stay unsorted until the next
    // Play.
    std::stable_sort(emission.bursts.begin(), emission.bursts.end(),
                     [](const Burst& a, const Burst& b) { return a.time < b.time; });
    emitting = true;
    emitTime = 0.0f;
    rateDebt = 0.0f;
    nextBurst = 0;
    while (nextBurst < emission.bursts.size() && emission.bursts[nextBurst].time <= 0.0f) {
        const Burst& b = emission.bursts[nextBurst++];
        EmitAt(b.minCount >= b.maxCount ? b.minCount : random.Range(b.minCount, b.maxCount + 1));
    }
}

void ParticleSystem::Stop() { emitting = false; }

void ParticleSystem::Clear() {
    live.clear();
    collisions.clear();
    entered.clear();
}

void ParticleSystem::Emit(int count) { EmitAt(count); }

void ParticleSystem::EmitAt(int count) {
    // Cuts the request to the free room: 50 asked with 990 of 1000 alive emits 10. If maxParticles
    // was lowered below the live count the result is negative and nothing is emitted.
    count = std::min(count, capacity() - static_cast<int>(live.size()));
    if (count <= 0) return;
    const Transform& t = transform();
    const glm::mat4& toWorld = t.localToWorldMatrix();
    const glm::quat shapeRotation = EulerDegrees(shape.rotation);
    const float dirLength = glm::length(shape.direction);
    const glm::vec3 baseDir = dirLength > 0.0f ? shape.direction / dirLength : glm::vec3(0.0f);
    for (int i = 0; i < count; i++) {
        Particle p;
        const glm::vec3 inBox(random.Range(-0.5f, 0.5f), random.Range(-0.5f, 0.5f), random.Range(-0.5f, 0.5f));
        const glm::vec3 local = shape.position + shapeRotation * (inBox * shape.scale);
        p.position = glm::vec3(toWorld * glm::vec4(local, 1.0f));

        glm::vec3 dir = baseDir + RandomUnitVector(random) * shape.randomizeDirection;
        const float len = glm::length(dir);
        // Base and random direction can cancel out, or both be zero; up is the fallback, as
        // normalizing would divide by zero.
        dir = len > 1e-6f ? dir / len : glm::vec3(0.0f, 1.0f, 0.0f);
        // w = 0 leaves out the object's translation. Normalizing again keeps the object's scale
        // from changing the speed.
        const glm::vec3 worldDir = glm::vec3(toWorld * glm::vec4(shapeRotation * dir, 0.0f));
        const float worldLen = glm::length(worldDir);
        p.velocity = (worldLen > 0.0f ? worldDir / worldLen : dir) * main.startSpeed.Draw(random);

        p.startLifetime = std::max(main.startLifetime.Draw(random), 1e-4f);
        p.remainingLifetime = p.startLifetime;
        p.startSize = main.startSize.Draw(random);
        p.rotation = main.startRotation.Draw(random);
        p.angularVelocity = main.rotationSpeed.Draw(random);
        p.startColor = main.startColor;
        live.push_back(p);
    }
}

// A dt of 0.05 gives ceil(1.5) = 2 steps of 0.025 s. Zero, negative and NaN times do nothing. Each
// step raises its own events, so listeners may run several times in one call.
void ParticleSystem::Simulate(float dt) {
    if (!(dt > 0.0f)) return;
    int steps = static_cast<int>(std::ceil(dt / kMaxStep));
    steps = std::clamp(steps, 1, kMaxSubsteps);
    const float h = dt / static_cast<float>(steps);
    for (int i = 0; i < steps; i++) Step(h);
}

void ParticleSystem::Step(float dt) {
    collisions.clear();
    entered.clear();

    if (emitting) {
        emitTime += dt;
        while (nextBurst < emission.bursts.size() && emission.bursts[nextBurst].time <= emitTime) {
            const Burst& b = emission.bursts[nextBurst++];
            EmitAt(b.minCount >= b.maxCount ? b.minCount : random.Range(b.minCount, b.maxCount + 1));
        }
        if (emission.rateOverTime > 0.0f) {
            // Carries the fraction over: a rate of 40 with steps of 1/32 s adds 1.25 each, so
            // three steps emit 1 and the fourth emits 2. Particles refused for lack of room are
            // not owed again.
            rateDebt += emission.rateOverTime * dt;
            const int n = static_cast<int>(std::floor(rateDebt));
            rateDebt -= static_cast<float>(n);
            EmitAt(n);
        }
        if (emitTime >= main.duration) {
            if (main.looping && main.duration > 0.0f) {
                // Keeps the overshoot so loops do not drift: 1.02 s with a duration of 1 becomes
                // 0.02. Bursts were handled above, so one timed at the very end goes off before
                // this wrap.
                emitTime = std::fmod(emitTime, main.duration);
                nextBurst = 0;
            } else {
                emitting = false;
            }
        }
    }

    const glm::vec3 dv = gravity * (main.gravityModifier * dt);
    // An exponential gives the same total drag however the time is cut into steps.
    const float dragFactor = main.drag > 0.0f ? std::exp(-main.drag * dt) : 1.0f;
    const bool collide = collision.enabled && collision.world;
    // Runs backward because a dead particle is replaced by the last one, which this pass has
    // already handled. Going forward would skip it. The order of live is therefore not stable.
    for (size_t i = live.size(); i-- > 0;) {
        Particle& p = live[i];
        p.remainingLifetime -= dt;
        bool dead = p.remainingLifetime <= 0.0f;
        if (!dead) {
            p.velocity = (p.velocity + dv) * dragFactor;
            p.rotation += p.angularVelocity * dt;
            const glm::vec3 from = p.position;
            glm::vec3 to = from + p.velocity * dt;
            if (collide) {
                const glm::vec3 segment = to - from;
                const float length = glm::length(segment);
                if (length > 0.0f) {
                    const auto hit =
                        collision.world->Raycast(physics::Ray{from, segment}, length, collision.collidesWith);
                    if (hit) {
                        if (collision.sendCollisionMessages) {
                            collisions.push_back(ParticleCollisionEvent{hit->point, hit->normal, p.velocity,
                                                                        hit->collider, hit->userData, hit->layer});
                        }
                        const glm::vec3 n = hit->normal;
                        const glm::vec3 normalPart = n * glm::dot(p.velocity, n);
                        const glm::vec3 surfacePart = p.velocity - normalPart;
                        // With normal (0, 1, 0), bounce 0.5 and dampen 0.2, an arriving velocity
                        // (3, -4, 0) leaves as (2.4, 2, 0).
                        p.velocity = surfacePart * (1.0f - collision.dampen) - normalPart * collision.bounce;
                        // The rest of this step's travel is dropped; a surviving particle goes on
                        // from the contact in the next step.
                        to = hit->point + n * kSkin;
                        p.remainingLifetime -= p.startLifetime * collision.lifetimeLoss;
                        if (p.remainingLifetime <= 0.0f) dead = true;
                        if (glm::length(p.velocity) < collision.minKillSpeed) dead = true;
                    }
                }
            }
            // Uses the end point after a bounce, so a particle stopped above the plane does not
            // enter. Counting a start right on the plane as above it makes one fall count once. A
            // particle killed by the hit can still be recorded.
            if (trigger.enabled && from.y >= trigger.planeHeight && to.y < trigger.planeHeight) {
                Particle crossing = p;
                const float t = (from.y - trigger.planeHeight) / (from.y - to.y);
                crossing.position = from + (to - from) * t;
                entered.push_back(crossing);
                if (trigger.killOnEnter) dead = true;
            }
            p.position = to;
        }
        if (dead) {
            live[i] = live.back();
            live.pop_back();
        }
    }

    // Raised after the loop, so a listener that emits or clears does not alter live in mid-pass. A
    // Clear in the first event also empties entered, and the second is then not raised.
    if (!collisions.empty()) onParticleCollision.Invoke(*this);
    if (!entered.empty()) onParticleTrigger.Invoke(*this);
}

void ParticleSystem::UpdateMesh() {
    if (!mesh) return;
    const size_t n = live.size();
    if (n == 0) {
        if (meshHasParticles) {
            mesh->Clear();
            mesh->UploadMeshData();
            meshHasParticles = false;
        }
        return;
    }
    // The indices depend only on the slot, so the pattern grows and is never rewritten. Slot 2
    // gives 8, 9, 10, 10, 11, 8; the highest slot, 16382, ends at 65531, within 16 bits.
    if (trianglePattern.size() < n * 6) {
        const size_t from = trianglePattern.size() / 6;
        trianglePattern.resize(n * 6);
        for (size_t i = from; i < n; i++) {
            const uint16_t v = static_cast<uint16_t>(i * 4);
            const uint16_t quad[6] = {v,
                                      static_cast<uint16_t>(v + 1),
                                      static_cast<uint16_t>(v + 2),
                                      static_cast<uint16_t>(v + 2),
                                      static_cast<uint16_t>(v + 3),
                                      v};
            std::copy(quad, quad + 6, trianglePattern.begin() + static_cast<std::ptrdiff_t>(i * 6));
        }
    }
    static constexpr glm::vec2 corners[4] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    const glm::mat4 toLocal = transform().worldToLocalMatrix();
    mesh->vertices.resize(n * 4);
    mesh->uv.resize(n * 4);
    mesh->uv2.resize(n * 4);
    mesh->colors.resize(n * 4);
    mesh->normals.clear();
    mesh->tangents.clear();
    glm::vec3 lo(0.0f), hi(0.0f);
    float largest = 0.0f;
    for (size_t i = 0; i < n; i++) {
        const Particle& p = live[i];
        const float age = p.normalizedAge();
        const glm::vec3 local = glm::vec3(toLocal * glm::vec4(p.position, 1.0f));
        const float size = p.startSize * lifetime.size.Evaluate(age);
        glm::vec4 color = p.startColor;
        color.a *= lifetime.alpha.Evaluate(age);
        if (i == 0) lo = hi = local;
        lo = glm::min(lo, local);
        hi = glm::max(hi, local);
        largest = std::max(largest, std::abs(size));
        for (int c = 0; c < 4; c++) {
            const size_t v = i * 4 + static_cast<size_t>(c);
            mesh->vertices[v] = local;
            mesh->uv[v] = corners[c];
            mesh->uv2[v] = glm::vec2(size, p.rotation);
            mesh->colors[v] = color;
        }
    }
    mesh->triangles.assign(trianglePattern.begin(), trianglePattern.begin() + static_cast<std::ptrdiff_t>(n * 6));
    mesh->bounds.center = (lo + hi) * 0.5f;
    // The vertices sit at the centres and are spread only in the shader, so the box is widened by
    // the largest size: centres from x = -1 to 3 with size 0.5 give an extent of 2.5.
    mesh->bounds.extents = (hi - lo) * 0.5f + glm::vec3(largest);
    mesh->UploadMeshData();
    meshHasParticles = true;
}

void ParticleSystem::LateUpdate() {
    if (IsAlive()) Simulate(main.useUnscaledTime ? Time::unscaledDeltaTime() : Time::deltaTime());
    // Runs even when nothing is alive, so a Clear from outside still empties the drawn mesh.
    UpdateMesh();
}

int ParticleSystem::GetCollisionEvents(std::vector<ParticleCollisionEvent>& out) const {
    // A copy, so out stays usable after the next step, unlike the span from collisionEvents.
    out.assign(collisions.begin(), collisions.end());
    return static_cast<int>(out.size());
}

int ParticleSystem::GetTriggerEnterParticles(std::vector<Particle>& out) const {
    out.assign(entered.begin(), entered.end());
    return static_cast<int>(out.size());
}

}  // namespace engine
