#pragma once
// The pointer target over the world view: an invisible full-screen control behind the panels that
// turns the mouse into edits and camera moves. How long a press lasts decides what it does: a left
// click released within a quarter second adds a voxel of the current colour, a later release
// removes the one under the pointer; holding still on a voxel sinks it with a rising sound and at
// 1.5 s takes its colour instead. The right button removes, the middle one takes the colour. A left
// drag turns the camera (and flings it on release), a right or middle drag pans, the wheel zooms.
//
// Touch and the gamepad cursor edit through the same operations (AddClick, RemoveClick,
// ColorPick, TouchDown and TouchUp); only the mouse pointers (-1, -2, -3) reach the handlers.
// The clicker is live only while the mouse drives the world: the menu state is MouseAndTouch,
// alone or with the side menu.
#include <array>
#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/ui/events.h"
#include "world/hub/ui_master.h"
#include "world_types/voxel_type.h"

namespace engine {
class AudioSource;
}

namespace Kestrow {
class Voxel;
struct HoverData;
}  // namespace Kestrow

namespace Kestrow::Ui {

class MasterClicker : public engine::Component,
                      public UiMaster::IUiSetup,
                      public engine::ui::IPointerEnterHandler,
                      public engine::ui::IPointerExitHandler,
                      public engine::ui::IPointerDownHandler,
                      public engine::ui::IPointerUpHandler,
                      public engine::ui::IPointerClickHandler,
                      public engine::ui::IBeginDragHandler,
                      public engine::ui::IDragHandler,
                      public engine::ui::IEndDragHandler {
public:
    // A left press released no later than this adds; a later one removes.
    static constexpr float removeVoxelThreshold = 0.25f;
    // Held longer, the voxel sinks and the press sound plays.
    static constexpr float bobbingStartThreshold = 0.35f;
    // Held this long, the press takes the voxel's colour.
    static constexpr float colorPickThreshold = 1.5f;
    // Camera turn, in degrees, of a drag across the smaller side of the screen.
    static constexpr float dragDegrees = 130.0f;
    // A release flings with the turn of the last samples younger than this (game seconds).
    static constexpr float flingWindow = 0.2f;
    static constexpr int dragCount = 5;

    struct DragSample {
        glm::vec2 degrees{0.0f};  // yaw, pitch
        double time = 0.0;        // game time of the move
    };

    MasterClicker();
    MasterClicker(const MasterClicker&) = delete;  // it holds a subscription

    UiMaster* master = nullptr;
    // The colour new voxels get (0 to 14); the palette writes it.
    VoxelType currentVoxelType = VoxelType::Red;
    // Plays while a press is held past the bob threshold (set in the scene).
    engine::AudioSource* pressSource = nullptr;

    bool hovered = false;           // the mouse is over the world view
    bool bobbing = false;           // a press on a voxel is held and animated
    bool aboutToRemove = false;     // the press sound is playing
    bool dragging = false;          // a mouse drag is under way
    bool pointerPressed = false;    // a mouse button is down on the world view
    bool pointerPressUsed = false;  // the press already took a colour: its release does nothing
    double pointerPressTime = 0.0;  // unscaled seconds of the current press (mouse or touch)
    glm::vec2 pointerPosition{0.0f};
    int64_t clickFrame = -1;  // frame of the last click handled
    // A mouse event has come, so its position means something (a headless run has none).
    bool mouseSeen = false;
    bool inWindow = false;  // the mouse was over the focused window at the last look
    std::array<DragSample, dragCount> drags{};
    int dragIndex = 0;  // the newest sample

    // --- What touch and the gamepad cursor use ---------------------------------------------------

    // At the hover target, in the current colour; nothing when adding is not valid there, a drag
    // is under way or the edit history refuses.
    Voxel* AddClick();
    bool RemoveClick();
    // The hovered voxel's colour becomes the current one; false on ground, water or nothing.
    bool ColorPick();
    // A touch press at a screen point (pixels from the bottom left): picks there and presses the
    // voxel down; the hold timer starts.
    void TouchDown(glm::vec2 position);
    // The touch press ends; with couldAct a short one adds and a longer one removes.
    void TouchUp(bool couldAct);

    // --- Set-up and the menu state -------------------------------------------------------------

    void OnStart(UiMaster& hub) override {}
    void OnSetup(UiMaster& hub) override;
    void OnMenuStateChange(MenuState oldState, MenuState newState);
    static bool LiveIn(MenuState state) {
        return state == MenuState::MouseAndTouch || state == (MenuState::MouseAndTouch | MenuState::SideMenu);
    }

    // --- Pointer events ----------------------------------------------------------------------------

    void OnPointerEnter(engine::ui::PointerEventData& e) override;
    void OnPointerExit(engine::ui::PointerEventData& e) override;
    void OnPointerDown(engine::ui::PointerEventData& e) override;
    void OnPointerUp(engine::ui::PointerEventData& e) override;
    void OnPointerClick(engine::ui::PointerEventData& e) override;
    void OnBeginDrag(engine::ui::PointerEventData& e) override;
    void OnDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;

    // The spin a release gives: the turn of the samples younger than the fling window over the age
    // of the oldest of them. False when no sample is older than this frame: nothing to fling.
    bool FlingSpeed(double now, glm::vec2& speed) const;

protected:
    void Update() override;
    // After the camera has been placed, so the pick matches the frame about to be drawn; before
    // the highlight decides whether it was asked for.
    int ExecutionOrder() const override { return 100; }
    void LateUpdate() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    void HoldStep(float elapsed);
    void StopPressSound();
    // The mouse's pick: at most one a frame, whoever asks.
    void MaybeUpdateHover(glm::vec2 position);
    // Whether the mouse is over the focused window; leaving it gives up the target.
    bool FollowWindow(HoverData& hover);
    bool IsMouse(const engine::ui::PointerEventData& e) const { return e.pointerId < 0; }

    engine::ScopedConnection menuStateConnection;
};

}  // namespace Kestrow::Ui
