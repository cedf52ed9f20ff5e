#pragma once
// The answer to every edit, before the rebuilt architecture shows: a burst of chips in the voxel's
// colour, dust above the ground or a splash at the sea, the voxel's bob, startled birds and two
// layered click sounds whose pitch climbs and falls like a triangle wave over a quick run of edits
// (ClickEffect); and the debris sounds of the chips hitting the world (ClickParticleSound).
//
// The particle systems hand their colour to the particle shader in red: voxel type / 16, which
// the shader turns back into a palette column; green, blue and alpha stay as each system's
// preset has them.
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/physics/physics_world.h"
#include "services/input/input_services.h"
#include "services/presentation/presentation_services.h"
#include "world_types/voxel_type.h"

namespace engine {
class AudioClip;
class AudioSource;
class ParticleSystem;
}  // namespace engine

namespace Kestrow {

class WorldMaster;

class ClickEffect : public engine::Component, public IClickEffect {
public:
    using Clips = std::vector<std::shared_ptr<engine::AudioClip>>;

    // Width of the palette texture: a voxel type over it addresses its column.
    static constexpr float paletteWidth = 16.0f;
    // A pause longer than this starts a new run of click pitches.
    static constexpr float pitchRunPause = 2.0f;

    ClickEffect() = default;
    ClickEffect(const ClickEffect&) = delete;

    WorldMaster* master = nullptr;                      // the bob and the birds, through the orchestrator
    engine::ParticleSystem* particle = nullptr;         // the coloured burst
    engine::ParticleSystem* voxelSplash = nullptr;      // the splash at the sea
    engine::ParticleSystem* dust = nullptr;             // the dust above ground
    engine::ParticleSystem* colorPickEffect = nullptr;  // the colour-pick burst
    // A positional source to play on, stopped and reset; none plays nothing.
    std::function<engine::AudioSource*()> getAudioSource;

    VoxelType lastVoxelType = VoxelType::Empty;
    VoxelType lastColorPickType = VoxelType::Empty;
    Clips addClips, removeClips;    // first layer
    Clips addClips1, removeClips1;  // second layer
    Clips splashClips, colorPickClips;
    float lastPitch = 0.5f;  // the phase of the click run

    void Click(bool add, glm::vec2 planePos, int32_t height, VoxelType voxelType) override;
    void Click(const HoverData& hoverData, bool add, const Voxel* voxel) override;
    void ColorPick(const HoverData& hoverData) override;

    void SetColor(VoxelType voxelType);
    void SetColorPickColor(VoxelType voxelType);

    // Moves the run's phase on for a click at game time now (+0.2 for an add, -0.2 for a remove,
    // or to 100 after a pause) and returns the pitch it gives, before slow motion.
    float NextClickPitch(bool add, float now);
    // 0.4 + 1.6 min(|e - 1|, 1) with e = (phase - 0.5) mod 2: 0.4 to 2.0 and back.
    static float PitchOfPhase(float phase);

private:
    void Play(const Clips& clips, glm::vec3 position, float volume, float pitch);
    void StartleBirds(glm::vec3 position, float speed);
};

// Turns the click chips' hits into merged debris sounds: of each step's hits (or its entries into
// the sea), only the fastest above lowestSpeed sounds, at the point it happened, louder the faster.
// Hits on the voxel the last add made are left out: the chips start inside it.
class ClickParticleSound : public engine::Component {
public:
    static constexpr float volumeModifier = 0.1f;

    ClickParticleSound() = default;
    ClickParticleSound(const ClickParticleSound&) = delete;

    WorldMaster* master = nullptr;  // the merged sounds and the edit history
    // Which voxel a collider belongs to (the graph's); without it no hit is left out.
    std::function<const Voxel*(engine::physics::ColliderId)> voxelOfCollider;
    engine::ParticleSystem* particles = nullptr;
    float lowestSpeed = 10.0f;

    void OnParticleCollision();
    void OnParticleTrigger();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::ScopedConnection collisionConnection;
    engine::ScopedConnection triggerConnection;
};

}  // namespace Kestrow
