#include "presentation/voxel_bob_effect.h"

#include <cmath>

#include <glm/vec4.hpp>

#include "engine/shader.h"
#include "engine/time.h"

namespace Kestrow {

int VoxelBobEffect::pressPosAmountId() {
    static const int id = engine::Shader::PropertyToID("_PressPosAmount");
    return id;
}

VoxelBobEffect::VoxelBobEffect() { WantCallbacks(kUpdate); }

void VoxelBobEffect::Awake() {
    // Idle until a press or a click gives the spring something to do.
    if (AtRest()) SetEnabled(false);
}

void VoxelBobEffect::SetPressed(glm::vec3 pos) {
    SetEnabled(false);
    bobPos = pos;
    UpdateShader();
}

void VoxelBobEffect::StopPressing(float velocity) {
    bobVelocity = velocity;
    SetEnabled(true);
    bobTime = engine::Time::unscaledTime();
}

void VoxelBobEffect::StopPressingNoVelocity() {
    SetEnabled(true);
    bobTime = engine::Time::unscaledTime();
}

void VoxelBobEffect::ClickBobEffect(glm::vec3 pos, bool add) {
    bobPos = pos;
    SetEnabled(true);
    bobVelocity = add ? clickVelocity : -clickVelocity;
    bobTime = engine::Time::unscaledTime();
}

void VoxelBobEffect::UpdateShader() {
    engine::Shader::SetGlobalVector(pressPosAmountId(), glm::vec4(bobPos, bobCurrent));
}

void VoxelBobEffect::Step() {
    bobVelocity += -0.6f * bobCurrent;
    bobCurrent += bobVelocity;
    bobVelocity *= 0.4f;
}

bool VoxelBobEffect::AtRest() const { return std::abs(bobVelocity) + std::abs(bobCurrent) < restThreshold; }

void VoxelBobEffect::Update() {
    const double now = engine::Time::unscaledTime();
    while (bobTime < now) {
        Step();
        bobTime += stepSeconds;
        // Looked at after every step rather than once a frame, so a long frame does not carry the
        // spring past the step where a short one would have stopped it.
        if (AtRest()) {
            bobVelocity = 0.0f;
            bobCurrent = 0.0f;
            SetEnabled(false);
            break;
        }
    }
    UpdateShader();
}

}  // namespace Kestrow
