#pragma once
// The world camera's orbit. The camera circles a pivot that always lies in the built area: the
// pivot is kept as fractions of the graph's hex bounds and of the building height, so it keeps its
// meaning while the build grows or shrinks; zoom, pitch and yaw are fractions too. Input writes
// targets (or current values) through the operations below; late in every frame the current
// values follow their targets, a spin carries on and fades, and the camera is placed from them.
// With nothing built, panning moves the empty world's centre instead, and the world is generated
// afresh around it.
//
// The view state is kept in three bytes of every save record.
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/camera.h"
#include "engine/component.h"
#include "engine/event.h"
#include "util/extra_math.h"
#include "world/hub/ui_master.h"

namespace Kestrow {
class IGraph;
struct SaveData;
}  // namespace Kestrow

namespace Kestrow::Ui {

// A box of cube coordinates: c0 the minimum corner, c1 the maximum.
struct float3x2 {
    glm::vec3 c0 = glm::vec3(0.0f);
    glm::vec3 c1 = glm::vec3(0.0f);

    float3x2() = default;
    float3x2(glm::vec3 min, glm::vec3 max) : c0(min), c1(max) {}
    explicit float3x2(const Veln::Utils::int3x2& box) : c0(box.c0), c1(box.c1) {}
    bool SinglePoint() const { return c0 == c1; }
    bool operator==(const float3x2&) const = default;
};

class OrbitalCamera : public engine::Component, public UiMaster::IUiSetup {
public:
    static constexpr float maxAngle = 88.0f;  // degrees: the steepest pitch
    static constexpr float radToDeg = 57.29578f;

    OrbitalCamera();
    OrbitalCamera(const OrbitalCamera&) = delete;  // it holds event subscriptions

    // --- Links ------------------------------------------------------------------------------------

    UiMaster* master = nullptr;
    engine::Camera* cam = nullptr;  // the world camera, placed every frame; unset, the world's main camera
    // The world's graph and orchestrator, taken from the hub at set-up.
    IGraph* graph = nullptr;
    WorldMaster* world = nullptr;
    // The part of the screen left to the world view, as fractions (x, y, width, height); unset, the
    // whole screen. Pinned panels narrow it.
    std::function<glm::vec4()> gameViewFraction;
    // Whether the gamepad cursor is adding; unset, it never is.
    std::function<bool()> gamepadIsAdding;

    // --- View state ---------------------------------------------------------------------------------

    float zoomTarget = 0.5f;  // 0 nearest, 1 farthest
    float zoomCurrent = 0.5f;
    float rotationY = 0.0f;  // yaw in turns, in [0, 1)
    float rotationX = 0.5f;  // pitch from the lowest allowed to maxAngle
    float panHexCurrentX = 0.5f;
    float panHexCurrentY = 0.5f;
    float panHeightCurrent = 0.5f;
    float panHexTargetX = 0.5f;
    float panHexTargetY = 0.5f;
    float panHeightTarget = 0.5f;
    float rotationSpeedX = 0.0f;  // pitch fraction per second
    float rotationSpeedY = 0.0f;  // turns per second
    float3x2 boundsCurrent;
    float3x2 boundsTarget;
    float heightCurrent = 0.0f;
    float heightTarget = 0.0f;
    float anyVoxelsCurrent = 0.0f;
    float minRadius = 3.5f;
    bool snap = true;           // the next placement jumps to the targets
    float currentDist = 0.0f;   // from the pivot
    float nonDollyDist = 0.0f;  // the zoom distance, before the field of view is made up for
    float distMin = 0.0f;
    float distMax = 0.0f;
    float fieldOfView = 35.0f;  // of the last placement, degrees

    // --- Set-up --------------------------------------------------------------------------------------

    void OnStart(UiMaster& hub) override;
    // Follows the graph's bounds and the world's camera bytes from now on.
    void OnSetup(UiMaster& hub) override;

    // --- Input ---------------------------------------------------------------------------------------

    void RotateCamera(glm::vec2 degrees);               // (yaw, pitch), at once
    void SetRotationSpeed(glm::vec2 degreesPerSecond);  // a spin that fades
    void StopRotation();
    void ScrollZoom(float delta);   // wheel notches
    void GamepadZoom(float delta);  // axis value
    void PinchZoom(float multiplier);
    // A drag from the screen point pos (pixels from the bottom left) by delta: the world follows.
    void PanCamera(glm::vec2 pos, glm::vec2 delta);
    void WASDCamera(glm::vec3 delta);  // (right, up, forward), scaled by the zoom distance
    void Focus(glm::vec3 worldPos);

    // --- The graph's bounds and the save record ------------------------------------------------------

    void SetBounds();
    void BoundsUpdated();
    void Save(SaveData& record) const;
    void Load(const SaveData& record);

    // --- Placement -------------------------------------------------------------------------------------

    // One frame of smoothing and spin over dt seconds, then the camera's pose. A window without
    // area places nothing.
    void Place(float dt);
    glm::vec3 Pivot() const;
    // The lowest pitch, in radians: the camera at sea level, or at most 0.95 down the pivot's side.
    static float LowestPitch(float pivotHeight, float distance);
    // A fraction to a camera byte, truncated; what is not a number stores 0.
    static uint8_t ToByte(float fraction);
    // Yaw in [0, 1) for any number of turns.
    static float WrapTurn(float turns);

protected:
    void LateUpdate() override;

private:
    bool anyVoxels() const;
    float DimOpacity() const;
    glm::vec2 PivotPlane(float fractionX, float fractionY, const float3x2& box) const;
    // Pan fractions of a hex position in the box, on the axes where both boxes have extent.
    void HexToPanFractions(glm::vec3 hex, const float3x2& box, const float3x2& other, float& x, float& y) const;
    void RecentreEmptyWorld();

    std::vector<engine::ScopedConnection> connections;
};

}  // namespace Kestrow::Ui
