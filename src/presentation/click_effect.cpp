/*
 * Answers edits and colour picks with particles, sounds, a bob and startled birds, and turns the
 * chips' later hits into merged debris sounds. Both Click overloads end in the one that takes a
 * position, which sets the colour, starts the particles and plays two sound layers at one shared
 * pitch. ClickParticleSound listens to a particle system's collision and trigger events and passes
 * the fastest hit to the merged sounds manager. The two halves meet in lastClick, which is written
 * here and read by that manager to stay quiet just after an edit.
 */
#include "presentation/click_effect.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/particles/particle_system.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "util/pools.h"
#include "world/graph/graph_types.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/time_manager.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {

namespace {

float GameTime() { return static_cast<float>(engine::Time::time()); }

engine::Random& Rng() { return engine::Runtime::Current().random(); }

void PlayAt(engine::ParticleSystem* system, glm::vec3 position) {
    if (!system) return;
    system->transform().SetPosition(position);
    system->Play();
}

// Type 4 becomes 4 / 16 = 0.25; the other channels are left alone.
void SetRed(engine::ParticleSystem* system, VoxelType type) {
    if (system) system->main.startColor.r = static_cast<float>(type) / ClickEffect::paletteWidth;
}

}  // namespace

// ---- ClickEffect ---------------------------------------------------------------------------

float ClickEffect::PitchOfPhase(float phase) {
    // Phase 0.5 gives 2.0, 1.5 gives 0.4 and 2.5 gives 2.0 again. fmod keeps the sign, so a phase
    // below 0.5 makes e negative, and the cap of 1 then holds the pitch at 2.0.
    const float e = std::fmod(phase - 0.5f, 2.0f);
    return 0.4f + 1.6f * std::min(std::abs(e - 1.0f), 1.0f);
}

float ClickEffect::NextClickPitch(bool add, float now) {
    // Phase 100 gives e = 1.5 and a pitch of 1.2, midway in the range, so a run can go either way:
    // an add next gives 1.52, a remove 0.88. The pause is measured against the old lastClick, so
    // this must come before it is overwritten.
    const float q = now - lastClick > pitchRunPause ? 100.0f : lastPitch + (add ? 0.2f : -0.2f);
    lastPitch = q;
    lastClick = now;
    return PitchOfPhase(q);
}

void ClickEffect::Click(bool add, glm::vec2 planePos, int32_t height, VoxelType voxelType) {
    // The plane's y is the world's z, and the half lifts the point from the voxel's base to its
    // middle: height 3 gives y = 3.5.
    const glm::vec3 p(planePos.x, static_cast<float>(height) + 0.5f, planePos.y);
    const float slowmo = TimeManager::slowmoScale();

    if (particle) {
        particle->shape.scale = glm::vec3(0.5f);
        particle->shape.rotation = glm::vec3(0.0f);
        particle->shape.position = glm::vec3(0.0f);
    }
    // Set before the burst and the dust start, so that their new particles carry this voxel's
    // colour.
    SetColor(voxelType);
    PlayAt(particle, p);

    if (height != 0) {
        PlayAt(dust, p);
    } else {
        // The splash belongs on the water's surface, so it drops the half added above.
        const glm::vec3 sea(p.x, 0.0f, p.z);
        PlayAt(voxelSplash, sea);
        Play(splashClips, sea, 1.0f, Rng().Range(0.5f, 0.8f) * slowmo);
    }

    if (master && master->voxelBobEffect) master->voxelBobEffect->ClickBobEffect(p, add);

    // Called once per click and shared by both layers, because each call moves the phase on and
    // restarts the pause.
    const float pitch = NextClickPitch(add, GameTime());
    StartleBirds(p, 1.0f);
    Play(add ? addClips : removeClips, p, 0.4f, pitch * slowmo);
    // The second layer follows the first a little higher. Slow motion lowers it once, as it does
    // the first, rather than again on top of the first layer's pitch.
    Play(add ? addClips1 : removeClips1, p, 0.25f, pitch * Rng().Range(1.0f, 1.2f) * slowmo);
}

void ClickEffect::Click(const HoverData& hoverData, bool add, const Voxel* voxel) {
    if (!voxel) return;
    // An add shows its effect where the new voxel goes, a remove where the old one stood.
    const Quads::Vert& vert = add ? hoverData.dstVert : hoverData.srcVert;
    Click(add, vert.planePos, add ? hoverData.dstHeight : hoverData.srcHeight, voxel->type);
}

void ClickEffect::ColorPick(const HoverData& hoverData) {
    const Voxel* voxel = hoverData.voxel;
    if (!voxel || !voxel->live()) return;
    const glm::vec3 p = voxel->worldPosition();
    // Only the time is written, not the phase, so a pick between two edits keeps the pitch run
    // alive without moving it.
    lastClick = GameTime();
    StartleBirds(p, 0.5f);
    if (master && master->voxelBobEffect) master->voxelBobEffect->ClickBobEffect(p, true);
    SetColorPickColor(voxel->type);
    PlayAt(colorPickEffect, p);
    Play(colorPickClips, p, 1.0f, Rng().Range(0.8f, 1.2f) * TimeManager::slowmoScale());
}

void ClickEffect::SetColor(VoxelType voxelType) {
    // The cached type stands for the red that both systems hold, so code that changes their red
    // elsewhere must keep lastVoxelType in step.
    if (voxelType == lastVoxelType) return;
    lastVoxelType = voxelType;
    SetRed(particle, voxelType);
    SetRed(dust, voxelType);
}

void ClickEffect::SetColorPickColor(VoxelType voxelType) {
    if (voxelType == lastColorPickType) return;
    lastColorPickType = voxelType;
    SetRed(colorPickEffect, voxelType);
}

void ClickEffect::Play(const Clips& clips, glm::vec3 position, float volume, float pitch) {
    // Tested before a source is asked for, so an empty list does not take one.
    if (clips.empty() || !getAudioSource) return;
    const std::shared_ptr<engine::AudioClip>& clip =
        clips[static_cast<size_t>(Rng().Range(0, static_cast<int>(clips.size())))];
    engine::AudioSource* source = getAudioSource();
    if (!source || !clip) return;
    source->transform().SetPosition(position);
    source->clip = clip;
    source->volume = volume;
    source->pitch = pitch;
    source->Play();
}

void ClickEffect::StartleBirds(glm::vec3 position, float speed) {
    // An edit passes a speed of 1, a colour pick half of that.
    if (master && master->flock) master->flock->UprootRadius(position, 1.0f, speed);
}

// ---- ClickParticleSound --------------------------------------------------------------------

void ClickParticleSound::OnEnable() {
    // The particle system must be set before the component is enabled; one set later is not heard
    // until the next enable.
    if (!particles) return;
    collisionConnection =
        particles->onParticleCollision.AddScoped([this](engine::ParticleSystem&) { OnParticleCollision(); });
    triggerConnection =
        particles->onParticleTrigger.AddScoped([this](engine::ParticleSystem&) { OnParticleTrigger(); });
}

// The handlers hold a pointer to this component, and dropping them here keeps hits from sounding
// while it is disabled.
void ClickParticleSound::OnDisable() {
    collisionConnection.Disconnect();
    triggerConnection.Disconnect();
}

namespace {

// The fastest of a step's items above the lowest speed: its squared speed and where it was.
struct Fastest {
    float speed2;
    glm::vec3 point{0.0f};
};

template <class Items, class Velocity, class Point, class Skip>
Fastest FindFastest(const Items& items, float lowestSpeed, Velocity velocity, Point point, Skip skip) {
    // Starts at the threshold, so when nothing is faster the result equals it and the callers'
    // strict comparison fails. With a lowest speed of 10, a hit at 10 gives 100 and is ignored,
    // while one at 12 gives 144 and counts. Ties keep the earlier item.
    Fastest best{lowestSpeed * lowestSpeed};
    for (const auto& item : items) {
        if (skip(item)) continue;
        const glm::vec3 v = velocity(item);
        const float speed2 = glm::dot(v, v);
        if (speed2 > best.speed2) best = Fastest{speed2, point(item)};
    }
    return best;
}

}  // namespace

void ClickParticleSound::OnParticleCollision() {
    if (!particles || !master || !master->manySoundsManager) return;
    using Events = Veln::Utils::ListPool<engine::ParticleCollisionEvent>;
    // Borrowed from a pool and handed back as soon as the search ends; best holds copies, so it
    // stays valid afterwards.
    Events::List* events = Events::Get();
    particles->GetCollisionEvents(*events);
    const Voxel* lastAdded = master->maker ? master->maker->lastAddedVoxel : nullptr;
    const Fastest best = FindFastest(
        *events, lowestSpeed, [](const engine::ParticleCollisionEvent& e) { return e.velocity; },
        [](const engine::ParticleCollisionEvent& e) { return e.intersection; },
        [&](const engine::ParticleCollisionEvent& e) {
            // With no last added voxel or no lookup function, this is false and the hit counts.
            return lastAdded && voxelOfCollider && voxelOfCollider(e.collider) == lastAdded;
        });
    Events::Return(events);
    if (best.speed2 > lowestSpeed * lowestSpeed) {
        // The manager takes pitch as a logarithm, so 0 means unchanged. A hit at speed 12 passes
        // 1.2, which scales its weight in the merge; the manager limits the final volume to 1.
        master->manySoundsManager->PlaySound(IManySoundsManager::SoundType::Debris, best.point, 0.0f,
                                             std::sqrt(best.speed2) * volumeModifier);
    }
}

void ClickParticleSound::OnParticleTrigger() {
    if (!particles || !master || !master->manySoundsManager) return;
    using Entered = Veln::Utils::ListPool<engine::Particle>;
    Entered::List* entered = Entered::Get();
    particles->GetTriggerEnterParticles(*entered);
    // A trigger entry is given as a particle, not a contact, so the particle's own position serves
    // as the splash point. Nothing is skipped here.
    const Fastest best = FindFastest(
        *entered, lowestSpeed, [](const engine::Particle& p) { return p.velocity; },
        [](const engine::Particle& p) { return p.position; }, [](const engine::Particle&) { return false; });
    Entered::Return(entered);
    if (best.speed2 > lowestSpeed * lowestSpeed) {
        master->manySoundsManager->PlaySound(IManySoundsManager::SoundType::DebrisSplash, best.point, 0.0f,
                                             std::sqrt(best.speed2) * volumeModifier);
    }
}

}  // namespace Kestrow
