/*
 * Fills in the settings of four short one-shot bursts and plays none of them. Each function writes
 * only the fields its look needs, and the rest keep whatever the system held before, so two
 * presets applied in turn to one system would mix: Dust, for one, leaves the collision and trigger
 * fields of Burst as they are. All four give a fixed seed, one burst at time 0 and curves keyed
 * over the particle's life from 0 to 1.
 */
#include "presentation/click_particles.h"

#include "engine/particles/particle_system.h"

namespace Kestrow::ClickParticles {

using engine::MinMaxFloat;
using engine::ParticleSystem;

namespace {
// A full turn in radians, so a start rotation drawn from 0 to this covers every orientation.
constexpr float kTurn = 6.2831853f;
}

// Colour channels as the particle shader reads them: r the palette column / 16, g the share of
// the material's tint, b the glow, a the opacity.

void Burst(ParticleSystem& s, const engine::physics::PhysicsWorld* world, uint32_t collidesWith) {
    s.SetRandomSeed(0x5eed01u);
    s.main.duration = 0.1f;
    s.main.maxParticles = 600;
    s.main.startLifetime = MinMaxFloat(1.4f, 2.2f);
    s.main.startSpeed = MinMaxFloat(5.5f, 9.0f);
    s.main.startSize = MinMaxFloat(0.08f, 0.15f);
    s.main.startRotation = MinMaxFloat(0.0f, kTurn);
    s.main.rotationSpeed = MinMaxFloat(-9.0f, 9.0f);
    s.main.startColor = {0.0f, 0.0f, 0.0f, 1.0f};
    s.main.gravityModifier = 2.6f;
    s.main.drag = 0.6f;
    // 16 to 22 chips at time 0. The cap of 600 above leaves room for 27 of the largest bursts at
    // once (27 * 22 = 594).
    s.emission.bursts = {{0.0f, 16, 22}};
    s.shape.scale = {0.5f, 0.5f, 0.5f};
    s.shape.direction = {0.0f, 1.0f, 0.0f};
    s.shape.randomizeDirection = 0.85f;
    // Full size for the first 70% of life, then down to nothing: a chip that lives 2 s starts to
    // shrink at 1.4 s.
    s.lifetime.size.keys = {{0.0f, 1.0f}, {0.7f, 1.0f}, {1.0f, 0.0f}};
    // A null world is allowed and switches collision off. Otherwise the pointer itself is stored,
    // so the world has to outlive its use by the system.
    s.collision.enabled = world != nullptr;
    s.collision.world = world;
    s.collision.collidesWith = collidesWith;
    s.collision.bounce = 0.35f;
    s.collision.dampen = 0.45f;
    s.collision.lifetimeLoss = 0.05f;
    s.trigger.enabled = true;
    s.trigger.planeHeight = 0.0f;
    s.trigger.killOnEnter = true;
}

void Dust(ParticleSystem& s) {
    s.SetRandomSeed(0x5eed02u);
    s.main.duration = 0.1f;
    s.main.maxParticles = 200;
    s.main.startLifetime = MinMaxFloat(0.7f, 1.2f);
    s.main.startSpeed = MinMaxFloat(0.8f, 1.6f);
    s.main.startSize = MinMaxFloat(0.45f, 0.8f);
    s.main.startRotation = MinMaxFloat(0.0f, kTurn);
    s.main.startColor = {0.0f, 0.7f, 0.0f, 0.9f};
    // The negative sign makes the puffs drift up slightly instead of falling, while the strong
    // drag soon stops their outward push.
    s.main.gravityModifier = -0.03f;
    s.main.drag = 2.5f;
    s.emission.bursts = {{0.0f, 7, 9}};
    s.shape.position = {0.0f, -0.3f, 0.0f};
    s.shape.scale = {1.0f, 0.4f, 1.0f};
    s.shape.direction = {0.0f, 0.3f, 0.0f};
    s.shape.randomizeDirection = 1.0f;
    s.lifetime.size.keys = {{0.0f, 0.5f}, {1.0f, 1.5f}};
    // Starts invisible and peaks at 12% of life, so a puff does not pop in: with a life of 1 s the
    // peak comes after 0.12 s.
    s.lifetime.alpha.keys = {{0.0f, 0.0f}, {0.12f, 1.0f}, {1.0f, 0.0f}};
}

void Splash(ParticleSystem& s) {
    s.SetRandomSeed(0x5eed03u);
    s.main.duration = 0.1f;
    s.main.maxParticles = 400;
    s.main.startLifetime = MinMaxFloat(0.7f, 1.1f);
    s.main.startSpeed = MinMaxFloat(3.0f, 5.5f);
    s.main.startSize = MinMaxFloat(0.12f, 0.24f);
    s.main.startColor = {0.0f, 1.0f, 0.5f, 0.95f};
    s.main.gravityModifier = 1.4f;
    s.main.drag = 0.4f;
    s.emission.bursts = {{0.0f, 32, 38}};
    // Lifts the start just off height 0, where the trigger below kills droplets.
    s.shape.position = {0.0f, 0.02f, 0.0f};
    // A ring round the cell more than on it: the new ground rises where the cell is.
    s.shape.scale = {1.5f, 0.02f, 1.5f};
    s.shape.direction = {0.0f, 1.0f, 0.0f};
    s.shape.randomizeDirection = 0.7f;
    s.lifetime.size.keys = {{0.0f, 0.7f}, {0.3f, 1.0f}, {1.0f, 0.6f}};
    s.lifetime.alpha.keys = {{0.0f, 1.0f}, {0.8f, 1.0f}, {1.0f, 0.0f}};
    s.trigger.enabled = true;
    s.trigger.planeHeight = 0.0f;
    s.trigger.killOnEnter = true;
}

void ColorPick(ParticleSystem& s) {
    s.SetRandomSeed(0x5eed04u);
    s.main.duration = 0.1f;
    s.main.maxParticles = 200;
    s.main.startLifetime = MinMaxFloat(0.4f, 0.7f);
    s.main.startSpeed = MinMaxFloat(2.5f, 4.0f);
    s.main.startSize = MinMaxFloat(0.1f, 0.17f);
    s.main.startRotation = MinMaxFloat(0.0f, kTurn);
    s.main.rotationSpeed = MinMaxFloat(-6.0f, 6.0f);
    s.main.startColor = {0.0f, 0.0f, 0.8f, 1.0f};
    s.main.drag = 3.0f;
    s.emission.bursts = {{0.0f, 24, 24}};
    // Wider than the voxel, so most sparks start outside it and are seen at once.
    s.shape.scale = {1.35f, 1.35f, 1.35f};
    // No preferred direction; the spread comes wholly from randomizeDirection at 1.
    s.shape.direction = {0.0f, 0.0f, 0.0f};
    s.shape.randomizeDirection = 1.0f;
    s.lifetime.size.keys = {{0.0f, 1.0f}, {1.0f, 0.0f}};
}

}  // namespace Kestrow::ClickParticles
