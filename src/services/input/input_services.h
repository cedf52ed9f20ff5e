#pragma once
// What the world reads of input and camera: the edit target under the pointer. The orchestrator
// holds one HoverData; the pointer target refreshes it once per frame and the edit history reads
// it. The camera and the pointer components are only held here; they reach the world themselves:
//   OrbitalCamera       restores and writes the camera bytes on WorldMaster::onCameraLoad and
//                       onCameraSave; when it pans over a world without voxels and the rounded
//                       centre moves to another hex, calls Graph SetEmptyBoundsCenter and then
//                       WorldMaster::ResetState.
//   MasterClicker       enabled only while the menu state is MouseAndTouch, alone or with SideMenu.
//   GamepadScreenCursor reads UiMaster::gamepadCursorSensitivity.
//   InputModeManager    keeps exactly one of MouseAndTouch and Gamepad set in the menu state.
#include <cstdint>

#include "world_types/quad.h"

namespace Kestrow {

class Voxel;  // a placed voxel of the graph

class OrbitalCamera;
class MasterClicker;
class GamepadScreenCursor;
class InputModeManager;

struct HoverData {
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

    // After undo and redo the target may no longer exist; no edit may use it before the refresh.
    void ClearValidity() {
        valid = false;
        validPaint = false;
        validAdd = false;
        validRemove = false;
        validBucket = false;
    }
};

}  // namespace Kestrow
