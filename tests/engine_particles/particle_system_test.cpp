#include "engine/particles/particle_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/engine.h"

namespace engine {
namespace {

class ParticleSystemTest : public ::testing::Test {
protected:
    ParticleSystemTest() : runtime(clock) {}

    // A system that only does what a test asks of it: no speed, no gravity, long lives.
    ParticleSystem& MakeSystem(glm::vec3 at = glm::vec3(0.0f)) {
        GameObject& o = GameObject::Create("Particles");
        o.transform().SetPosition(at);
        ParticleSystem& ps = o.AddComponent<ParticleSystem>();
        ps.main.startSpeed = 0.0f;
        ps.main.startLifetime = 100.0f;
        ps.main.maxParticles = 5000;
        ps.shape.scale = glm::vec3(0.0f);
        return ps;
    }

    // One particle at a point with a velocity, as if emitted there.
    static void EmitOne(ParticleSystem& ps, glm::vec3 at, glm::vec3 velocity) {
        ps.transform().SetPosition(at);
        const glm::vec3 d = glm::length(velocity) > 0.0f ? glm::normalize(velocity) : glm::vec3(0, 1, 0);
        ps.shape.direction = d;
        ps.shape.randomizeDirection = 0.0f;
        ps.main.startSpeed = glm::length(velocity);
        ps.Emit(1);
    }

    ManualClock clock;
    Runtime runtime;
};

TEST_F(ParticleSystemTest, BurstsStartInsideTheBoxAtTheirTimesAndStopAtTheCap) {
    ParticleSystem& ps = MakeSystem(glm::vec3(10, 2, -4));
    ps.shape.scale = glm::vec3(0.5f);
    ps.shape.randomizeDirection = 1.0f;
    ps.main.startSpeed = MinMaxFloat(2.0f, 4.0f);
    ps.main.startColor = glm::vec4(0.25f, 0.5f, 0.75f, 1.0f);
    ps.main.maxParticles = 30;
    ps.emission.bursts = {{0.5f, 15, 15}, {0.0f, 20, 20}};

    ps.Play();  // the burst at 0 comes at once, wherever the bursts are listed
    ASSERT_EQ(ps.particleCount(), 20);
    for (const Particle& p : ps.particles()) {
        const glm::vec3 d = p.position - glm::vec3(10, 2, -4);
        EXPECT_LE(std::abs(d.x), 0.25f);
        EXPECT_LE(std::abs(d.y), 0.25f);
        EXPECT_LE(std::abs(d.z), 0.25f);
        const float speed = glm::length(p.velocity);
        EXPECT_GE(speed, 2.0f - 1e-4f);
        EXPECT_LE(speed, 4.0f + 1e-4f);
        EXPECT_EQ(p.startColor, ps.main.startColor);
    }

    ps.Simulate(0.4f);
    EXPECT_EQ(ps.particleCount(), 20);
    ps.Simulate(0.2f);  // the second burst, cut at the cap of 30
    EXPECT_EQ(ps.particleCount(), 30);
    ps.Simulate(1.0f);
    EXPECT_FALSE(ps.isEmitting());

    // Playing again bursts again; what lives carries on, still under the cap.
    ps.main.maxParticles = 100;
    ps.Play();
    EXPECT_EQ(ps.particleCount(), 50);
}

TEST_F(ParticleSystemTest, ColourChangesReachOnlyParticlesBornAfterThem) {
    ParticleSystem& ps = MakeSystem();
    ps.main.startColor = glm::vec4(0.1f, 1, 1, 1);
    ps.Emit(3);
    ps.main.startColor = glm::vec4(0.9f, 1, 1, 1);
    ps.Emit(2);
    int older = 0, newer = 0;
    for (const Particle& p : ps.particles()) {
        older += p.startColor.r == 0.1f;
        newer += p.startColor.r == 0.9f;
    }
    EXPECT_EQ(older, 3);
    EXPECT_EQ(newer, 2);
}

TEST_F(ParticleSystemTest, GravityDragAndLifetime) {
    ParticleSystem& ps = MakeSystem();
    ps.main.gravityModifier = 2.0f;
    ps.main.drag = 0.0f;
    ps.main.startLifetime = 0.99f;
    EmitOne(ps, glm::vec3(0, 10, 0), glm::vec3(3, 0, 0));

    // Velocity first, then position, in equal steps: after n steps of h,
    // y = y0 + g h^2 n (n + 1) / 2.
    const float h = 0.02f;
    for (int i = 0; i < 10; i++) ps.Simulate(h);
    ASSERT_EQ(ps.particleCount(), 1);
    const Particle& p = ps.particles()[0];
    const float g = -9.81f * 2.0f;
    EXPECT_NEAR(p.position.y, 10.0f + g * h * h * 10 * 11 / 2, 1e-4f);
    EXPECT_NEAR(p.position.x, 3.0f * h * 10, 1e-5f);
    EXPECT_NEAR(p.velocity.y, g * h * 10, 1e-4f);

    for (int i = 0; i < 39; i++) ps.Simulate(h);
    EXPECT_EQ(ps.particleCount(), 1);  // 0.98 of 0.99 s lived
    ps.Simulate(h);
    EXPECT_EQ(ps.particleCount(), 0);
    EXPECT_FALSE(ps.IsAlive());

    // Drag takes the speed down by e^(-drag t) without gravity.
    ps.main.gravityModifier = 0.0f;
    ps.main.drag = 2.0f;
    EmitOne(ps, glm::vec3(0), glm::vec3(0, 0, 5));
    ps.Simulate(0.25f);
    EXPECT_NEAR(glm::length(ps.particles()[0].velocity), 5.0f * std::exp(-0.5f), 1e-4f);
}

TEST_F(ParticleSystemTest, CollisionsReportThePointTheArrivingVelocityAndTheCollider) {
    physics::PhysicsWorld world;
    int roofTag = 0, otherTag = 0;
    const physics::ColliderId roof = world.AddBox(glm::vec3(0, 0.5f, 0), glm::vec3(2, 1, 2), 3, &roofTag);
    world.AddBox(glm::vec3(5, 0.5f, 0), glm::vec3(2, 1, 2), 4, &otherTag);

    ParticleSystem& ps = MakeSystem();
    ps.collision.enabled = true;
    ps.collision.world = &world;
    ps.collision.collidesWith = 1u << 3;
    ps.collision.bounce = 0.5f;
    ps.collision.dampen = 0.25f;
    EmitOne(ps, glm::vec3(0.3f, 1.5f, 0), glm::vec3(2, -20, 0));
    EmitOne(ps, glm::vec3(5, 1.5f, 0), glm::vec3(0, -20, 0));  // a layer it does not collide with

    int batches = 0;
    std::vector<ParticleCollisionEvent> events;
    ScopedConnection c = ps.onParticleCollision.AddScoped([&](ParticleSystem& s) {
        batches++;
        s.GetCollisionEvents(events);
    });
    ps.Simulate(0.03f);  // 0.6 down in the step: through the roof at y = 1

    ASSERT_EQ(batches, 1);
    ASSERT_EQ(events.size(), 1u);
    const ParticleCollisionEvent& e = events[0];
    EXPECT_EQ(e.collider, roof);
    EXPECT_EQ(e.colliderUserData, &roofTag);
    EXPECT_EQ(e.layer, 3);
    EXPECT_NEAR(e.intersection.y, 1.0f, 1e-4f);
    EXPECT_NEAR(e.intersection.x, 0.35f, 1e-4f);  // where the path meets the roof
    EXPECT_EQ(e.normal, glm::vec3(0, 1, 0));
    EXPECT_NEAR(e.velocity.y, -20.0f, 1e-4f);

    // The bounce keeps half the normal speed, reversed, and three quarters along the roof; the
    // particle stays above the roof. The other one fell through the box it does not see.
    const Particle* bounced = nullptr;
    for (const Particle& p : ps.particles())
        if (p.position.x < 2.0f) bounced = &p;
    ASSERT_NE(bounced, nullptr);
    EXPECT_NEAR(bounced->velocity.y, 10.0f, 1e-4f);
    EXPECT_NEAR(bounced->velocity.x, 1.5f, 1e-4f);
    EXPECT_GE(bounced->position.y, 1.0f);
    for (const Particle& p : ps.particles()) {
        if (p.position.x > 2.0f) {
            EXPECT_LT(p.position.y, 1.0f);
        }
    }
}

TEST_F(ParticleSystemTest, OneBatchPerStepAndTheKillingRules) {
    physics::PhysicsWorld world;
    world.AddBox(glm::vec3(0, -0.5f, 0), glm::vec3(40, 1, 40), 0);

    ParticleSystem& ps = MakeSystem();
    ps.collision.enabled = true;
    ps.collision.world = &world;
    ps.collision.minKillSpeed = 3.0f;
    ps.collision.bounce = 0.2f;
    ps.collision.dampen = 0.0f;
    for (int i = 0; i < 6; i++) EmitOne(ps, glm::vec3(i, 0.5f, 0), glm::vec3(0, -20.0f - i, 0));

    int batches = 0;
    size_t events = 0;
    ScopedConnection c = ps.onParticleCollision.AddScoped([&](ParticleSystem& s) {
        batches++;
        events += s.collisionEvents().size();
    });
    ps.Simulate(0.03f);
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(events, 6u);
    // 0.2 x 20..25 leaves 4..5 units per second: all live. The next fall is slow.
    EXPECT_EQ(ps.particleCount(), 6);

    // Without collision messages hits still bounce, but nothing is announced.
    ps.collision.sendCollisionMessages = false;
    ps.Clear();
    EmitOne(ps, glm::vec3(0, 0.5f, 0), glm::vec3(0, -10, 0));  // 2 units per second after the hit
    ps.Simulate(0.06f);
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(ps.particleCount(), 0);  // slower than minKillSpeed

    // A hit takes a share of the start lifetime; all of it kills.
    ps.collision.minKillSpeed = 0.0f;
    ps.collision.lifetimeLoss = 0.5f;
    ps.main.startLifetime = 1.0f;
    EmitOne(ps, glm::vec3(0, 0.5f, 0), glm::vec3(0, -20, 0));
    ps.Simulate(0.03f);
    ASSERT_EQ(ps.particleCount(), 1);
    EXPECT_NEAR(ps.particles()[0].remainingLifetime, 1.0f - 0.03f - 0.5f, 1e-5f);
    ps.Clear();
    ps.collision.lifetimeLoss = 1.0f;
    EmitOne(ps, glm::vec3(0, 0.5f, 0), glm::vec3(0, -20, 0));
    ps.Simulate(0.03f);
    EXPECT_EQ(ps.particleCount(), 0);
}

TEST_F(ParticleSystemTest, TheTriggerPlaneSeesParticlesGoingDownThroughIt) {
    ParticleSystem& ps = MakeSystem();
    ps.trigger.enabled = true;
    ps.trigger.planeHeight = 0.0f;
    EmitOne(ps, glm::vec3(1, 0.2f, 2), glm::vec3(4, -8, 0));  // crosses in the step
    EmitOne(ps, glm::vec3(0, -0.2f, 0), glm::vec3(0, 8, 0));  // rises through it
    EmitOne(ps, glm::vec3(0, 3, 0), glm::vec3(0, -8, 0));     // still above

    std::vector<Particle> entered;
    int batches = 0;
    ScopedConnection c = ps.onParticleTrigger.AddScoped([&](ParticleSystem& s) {
        batches++;
        s.GetTriggerEnterParticles(entered);
    });
    ps.Simulate(0.05f);
    ASSERT_EQ(batches, 1);
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_NEAR(entered[0].position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(entered[0].position.x, 1.1f, 1e-5f);  // half way along the step
    EXPECT_LT(glm::length(entered[0].velocity - glm::vec3(4, -8, 0)), 1e-5f);
    EXPECT_EQ(ps.particleCount(), 3);  // entering does not kill by default

    ps.Simulate(0.05f);
    EXPECT_EQ(batches, 1);  // below it now, nothing enters again

    ps.trigger.killOnEnter = true;
    EmitOne(ps, glm::vec3(0, 0.1f, 0), glm::vec3(0, -8, 0));
    ps.Simulate(0.05f);
    EXPECT_EQ(batches, 2);
    EXPECT_EQ(ps.particleCount(), 3);
}

TEST_F(ParticleSystemTest, TheMeshHoldsFourCornersPerParticleInTheObjectsSpace) {
    ParticleSystem& ps = MakeSystem(glm::vec3(2, 0, 0));
    ps.main.startSize = 0.5f;
    ps.main.startRotation = 0.75f;
    ps.main.startLifetime = 2.0f;
    ps.main.startColor = glm::vec4(0.5f, 0.25f, 1.0f, 0.8f);
    ps.lifetime.size.keys = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    ps.lifetime.alpha.keys = {{0.5f, 1.0f}, {1.0f, 0.5f}};
    ps.Emit(2);
    ps.transform().SetPosition(glm::vec3(0, 0, 0));  // the emitter moves on; the particles stay
    ps.Simulate(1.5f);                               // age 0.75
    ps.UpdateMesh();

    const Mesh& m = *ps.mesh;
    ASSERT_EQ(m.vertexCount(), 8);
    ASSERT_EQ(m.triangles.size(), 12u);
    EXPECT_TRUE(m.Validate());
    for (int v = 0; v < 8; v++) {
        EXPECT_EQ(m.vertices[v], glm::vec3(2, 0, 0));
        EXPECT_NEAR(m.uv2[v].x, 0.5f * 0.25f, 1e-5f);
        EXPECT_NEAR(m.uv2[v].y, 0.75f, 1e-5f);
        EXPECT_NEAR(m.colors[v].a, 0.8f * 0.75f, 1e-5f);
        EXPECT_EQ(m.colors[v].r, 0.5f);
    }
    EXPECT_EQ(m.uv[0], glm::vec2(-1, -1));
    EXPECT_EQ(m.uv[2], glm::vec2(1, 1));
    const uint16_t second[6] = {4, 5, 6, 6, 7, 4};
    for (int i = 0; i < 6; i++) EXPECT_EQ(m.triangles[6 + i], second[i]);

    const uint64_t revision = m.revision;
    ps.Simulate(1.0f);  // all dead
    ps.UpdateMesh();
    EXPECT_TRUE(m.triangles.empty());
    EXPECT_GT(m.revision, revision);
}

TEST_F(ParticleSystemTest, TheRuntimeStepsItInGameTimeAndItsFilterDrawsItsMesh) {
    ParticleSystem& ps = MakeSystem();
    ps.main.gravityModifier = 1.0f;
    runtime.Tick(0.016f);
    const MeshFilter* filter = ps.GetComponent<MeshFilter>();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->sharedMesh, ps.mesh);

    EmitOne(ps, glm::vec3(0, 5, 0), glm::vec3(0));
    Time::SetTimeScale(0.0f);
    runtime.Tick(0.016f);
    EXPECT_EQ(ps.particles()[0].position.y, 5.0f);  // paused with the game
    EXPECT_EQ(ps.mesh->vertexCount(), 4);

    ps.main.useUnscaledTime = true;
    runtime.Tick(0.016f);
    EXPECT_LT(ps.particles()[0].position.y, 5.0f);
}

TEST(LifetimeCurve, IsFlatOutsideItsKeysAndLinearBetween) {
    LifetimeCurve curve;
    EXPECT_EQ(curve.Evaluate(0.3f), 1.0f);
    curve.keys = {{0.2f, 0.0f}, {0.6f, 1.0f}, {0.6f, 3.0f}, {1.0f, 2.0f}};
    struct Case {
        float age, value;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.2f, 0.0f}, {0.4f, 0.5f}, {0.6f, 1.0f}, {0.8f, 2.5f}, {1.5f, 2.0f}};
    for (const Case& c : cases) EXPECT_NEAR(curve.Evaluate(c.age), c.value, 1e-5f) << c.age;
}

}  // namespace
}  // namespace engine
