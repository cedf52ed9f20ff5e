#pragma once
// The bob of a pressed or clicked voxel: a small spring whose amount the shaders apply to the
// geometry round bobPos ("_PressPosAmount" = (bobPos, bobCurrent)). While a pointer holds a voxel
// down the clickers write bobCurrent themselves and the spring waits; released or clicked, the
// spring runs in fixed steps of 0.04 s of unscaled time, so it moves the same however long the
// frames are, and the component switches itself off once it has come to rest.
#include <glm/vec3.hpp>

#include "engine/component.h"
#include "services/presentation/presentation_services.h"

namespace Kestrow {

class VoxelBobEffect : public engine::Component, public IVoxelBobEffect {
public:
    static constexpr float stepSeconds = 0.04f;
    static constexpr float clickVelocity = 0.4f;
    static constexpr float restThreshold = 0.001f;
    static int pressPosAmountId();

    VoxelBobEffect();

    glm::vec3 bobPos{0.0f};
    float bobVelocity = 0.0f;
    double bobTime = 0.0;  // unscaled seconds of the next spring step

    void SetPressed(glm::vec3 pos) override;
    void StopPressing(float velocity) override;
    void StopPressingNoVelocity() override;
    void ClickBobEffect(glm::vec3 pos, bool add) override;
    void UpdateShader() override;

    // One spring step: pulled back by 0.6 of the amount, damped to 0.4 of the velocity.
    void Step();
    bool AtRest() const;

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace Kestrow
