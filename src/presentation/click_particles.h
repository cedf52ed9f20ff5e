#pragma once
// The four particle systems of the edit feedback, as the world shows them:
//   Burst      chips of the voxel's colour thrown up and out of the cell; they fall, bounce off the
//              voxels, rest on roofs until they shrink away, and sink into the sea
//   Dust       soft puffs in a pale tint of the voxel's colour that swell and fade round the cell
//   Splash     a crown of foam droplets rising from the sea and falling back into it
//   ColorPick  bright sparks of the picked colour that fly out in every direction and vanish
// Each sets a system's modules and its random seed, so a run shows the same bursts every time;
// the click effect sets the colour (red) and where each plays.
#include <cstdint>

#include "engine/physics/physics_world.h"

namespace engine {
class ParticleSystem;
}

namespace Kestrow::ClickParticles {

// collider: the world the chips bounce in, and the layers they see (the voxels').
void Burst(engine::ParticleSystem& system, const engine::physics::PhysicsWorld* world, uint32_t collidesWith);
void Dust(engine::ParticleSystem& system);
void Splash(engine::ParticleSystem& system);
void ColorPick(engine::ParticleSystem& system);

}  // namespace Kestrow::ClickParticles
