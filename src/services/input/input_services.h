#pragma once
// What the world reads of input and camera: the edit target under the pointer. The orchestrator
// holds one HoverData; the pointer target refreshes it once per frame and the edit history reads
// it. The camera and the pointer components are only held here; they reach the world themselves:
//   OrbitalCamera       restores and writes the camera bytes on WorldMaster::onCameraLoad and
//                       onCameraSave; when it pans over a world without voxels and the rounded
//                       centre moves to another hex, calls Graph SetEmptyBoundsCenter and then
//                       WorldMaster::ResetState.
//   MasterClicker       enabled only while the menu state is MouseAndTouch, alone or with SideMenu;
//                       refreshes the hover data once a frame and edits through the edit history.
//   GamepadScreenCursor enabled only while the menu state is Gamepad alone.
//   InputModeManager    sets MouseAndTouch or Gamepad in the menu state (both for a moment while
//                       switching to the gamepad).
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "world_types/quad.h"

namespace Kestrow {

class Voxel;  // a placed voxel of the graph

namespace Ui {
class OrbitalCamera;
class InputModeManager;
class MasterClicker;
class GamepadScreenCursor;
}  // namespace Ui

struct HoverData;

// The pick itself: ray casts against the voxels and the sea, grid and graph look-ups. It lives
// above the world (it needs the physics, the graph's columns and the camera); HoverData forwards
// to the one installed in it.
class IHoverTargeting {
public:
    virtual ~IHoverTargeting() = default;
    virtual void SetHover(HoverData& hover, glm::vec2 screenPos, int32_t actionId) = 0;
    virtual void GamepadAddMove(HoverData& hover, glm::vec2 screenPos, glm::vec2 stick, float actionT) = 0;
    virtual void JumpForwardOnAdd(HoverData& hover) = 0;
    // The nearest full grid vertex, or the empty record carrying planePos.
    virtual Quads::Vert TryGetVert(glm::vec2 planePos) = 0;
    virtual bool IsOccupied(glm::ivec2 hexPos, int32_t level) const = 0;
};

struct HoverData {
    struct PickRay {
        glm::vec3 origin = glm::vec3(0.0f);
        glm::vec3 direction = glm::vec3(0.0f, 0.0f, 1.0f);
    };

    // Where an added voxel would go, and the voxel column the pointer is on.
    Quads::Vert dstVert;
    Quads::Vert srcVert;
    int32_t dstHeight = 0;
    int32_t srcHeight = 0;
    Voxel* voxel = nullptr;  // the hovered voxel, if any
    // -1 when the destination lies above or below the source (a top or bottom face, or the sea);
    // else the index, among the source vertex's cells, of the wedge a side face was hit in.
    int8_t side = -1;
    bool occupied = false;       // a voxel already stands at the destination
    bool insideBorders = false;  // the world-size budget allows the destination

    bool valid = false;
    bool validPaint = false;
    bool validAdd = false;
    bool validRemove = false;
    bool validBucket = false;

    // The edit action the last pick saw; a new one starts the flood seed afresh.
    int32_t lastId = 0;
    PickRay ray;
    glm::vec3 pointerHitPos = glm::vec3(0.0f);
    glm::vec3 pointerHitDir = glm::vec3(0.0f);  // the surface normal; straight up on the sea
    // Seed of the connected-voxel flood.
    int32_t floodIndex = 0;
    std::vector<Voxel*> floodVoxels;

    // The frame of the last refresh from the pointer: one pick per frame on that path.
    int64_t hoverFrame = -1;

    // The pick; without one nothing is ever valid.
    IHoverTargeting* targeting = nullptr;

    // After undo and redo the target may no longer exist; no edit may use it before the refresh.
    void ClearValidity() {
        valid = false;
        validPaint = false;
        validAdd = false;
        validRemove = false;
        validBucket = false;
    }

    // --- The pick, through the installed targeting ---------------------------------------------

    void SetHover(glm::vec2 screenPos, int32_t actionId) {
        if (targeting) targeting->SetHover(*this, screenPos, actionId);
        else ClearValidity();
    }
    // The pointer's refresh: at most once in a frame, however many callers ask.
    void MaybeUpdateHover(glm::vec2 screenPos, int32_t actionId, int64_t frame) {
        if (frame == hoverFrame) return;
        hoverFrame = frame;
        SetHover(screenPos, actionId);
    }
    void ClearHover() { ClearValidity(); }
    void GamepadAddMove(glm::vec2 screenPos, glm::vec2 stick, float actionT) {
        if (targeting) targeting->GamepadAddMove(*this, screenPos, stick, actionT);
    }
    void JumpForwardOnAdd() {
        if (targeting) targeting->JumpForwardOnAdd(*this);
    }
    // After a repeated gamepad add: the new voxel is the source of the next move.
    void OnGamepadMoveAdd() {
        srcVert = dstVert;
        srcHeight = dstHeight;
        validAdd = false;
        occupied = true;
    }
    void OnGamepadRemove() {
        validRemove = false;
        voxel = nullptr;
    }

    // --- Derived values --------------------------------------------------------------------------

    glm::ivec2 srcHexPos() const { return srcVert.hexPos; }
    glm::ivec2 dstHexPos() const { return dstVert.hexPos; }
    glm::ivec3 srcHexPosHeight() const { return glm::ivec3(srcVert.hexPos, srcHeight); }
    glm::ivec3 dstHexPosHeight() const { return glm::ivec3(dstVert.hexPos, dstHeight); }
    bool vertical() const { return side == -1; }
    // Centres of the source and destination cells.
    glm::vec3 GetSrcPos() const {
        return glm::vec3(srcVert.planePos.x, static_cast<float>(srcHeight) + 0.5f, srcVert.planePos.y);
    }
    glm::vec3 GetDstPos() const {
        return glm::vec3(dstVert.planePos.x, static_cast<float>(dstHeight) + 0.5f, dstVert.planePos.y);
    }
};

}  // namespace Kestrow
