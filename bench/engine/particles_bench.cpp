// One frame of a particle system with 2,000 live particles over a town of voxel colliders: each
// particle falls under gravity, casts its step's segment against the colliders, bounces or comes
// to rest, and crosses the sea plane's trigger; then the system writes its mesh. The town is a
// 24 x 24 block of columns, each voxel a prism one unit high, up to six high (about 1,700
// colliders). Particles are thrown afresh every 90 frames, so the figure mixes flying, bouncing
// and resting ones as a real burst does.
//
// Reports microseconds per frame, nanoseconds per particle and hits per frame.
#include <chrono>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/particles/particle_system.h"
#include "engine/physics/physics_world.h"

namespace {

std::vector<glm::vec3> VoxelPrism() {
    // A slightly irregular four-sided column, as the grid's cells are.
    const glm::vec2 ring[4] = {{-0.5f, -0.45f}, {0.48f, -0.5f}, {0.5f, 0.47f}, {-0.46f, 0.5f}};
    std::vector<glm::vec3> points;
    for (const glm::vec2& p : ring) {
        points.emplace_back(p.x, -0.5f, p.y);
        points.emplace_back(p.x, 0.5f, p.y);
    }
    return points;
}

void BM_ParticleFrame2000(benchmark::State& state) {
    engine::ManualClock clock;
    engine::Runtime runtime(clock);
    engine::physics::PhysicsWorld world;
    const std::vector<glm::vec3> prism = VoxelPrism();
    for (int x = -12; x < 12; x++) {
        for (int z = -12; z < 12; z++) {
            const int height = static_cast<int>((std::sin(x * 0.7f) + std::cos(z * 0.5f) + 2.0f) * 1.5f);
            for (int y = 0; y < height; y++) world.AddConvexMesh(prism, glm::vec3(x, y + 0.5f, z), 8);
        }
    }

    engine::GameObject& o = engine::GameObject::Create("Particles");
    engine::ParticleSystem& ps = o.AddComponent<engine::ParticleSystem>();
    ps.main.maxParticles = 2000;
    ps.main.startLifetime = 1000.0f;
    ps.main.startSpeed = engine::MinMaxFloat(2.0f, 6.0f);
    ps.main.startSize = engine::MinMaxFloat(0.05f, 0.12f);
    ps.main.rotationSpeed = engine::MinMaxFloat(-6.0f, 6.0f);
    ps.main.gravityModifier = 1.0f;
    ps.shape.position = glm::vec3(0, 8, 0);
    ps.shape.scale = glm::vec3(24, 4, 24);
    ps.shape.randomizeDirection = 1.0f;
    ps.collision.enabled = true;
    ps.collision.world = &world;
    ps.collision.collidesWith = 1u << 8;
    ps.collision.bounce = 0.4f;
    ps.collision.dampen = 0.3f;
    ps.trigger.enabled = true;
    ps.trigger.planeHeight = 0.0f;
    ps.trigger.killOnEnter = false;

    int64_t frame = 0;
    int64_t hits = 0;
    int64_t particleFrames = 0;
    int64_t ns = 0;
    for (auto _ : state) {
        if (frame % 90 == 0) {
            state.PauseTiming();
            ps.Clear();
            ps.Emit(2000);
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        ps.Simulate(1.0f / 60.0f);
        ps.UpdateMesh();
        ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
        hits += static_cast<int64_t>(ps.collisionEvents().size());
        particleFrames += ps.particleCount();
        frame++;
        benchmark::DoNotOptimize(ps.mesh->vertices.data());
    }
    const double frames = static_cast<double>(frame);
    state.counters["us_per_frame"] = static_cast<double>(ns) / 1000.0 / frames;
    state.counters["ns_per_particle"] = static_cast<double>(ns) / static_cast<double>(particleFrames);
    state.counters["particles"] = static_cast<double>(particleFrames) / frames;
    state.counters["hits_per_frame"] = static_cast<double>(hits) / frames;
}
BENCHMARK(BM_ParticleFrame2000)->Unit(benchmark::kMicrosecond);

}  // namespace
