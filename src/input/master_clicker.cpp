/*
 * Turns pointer events and per-frame polling into voxel edits and camera moves. A press records
 * its time and may start the bob, Update feeds the elapsed time to HoldStep, and the release
 * compares it with the thresholds to choose the edit. The edits read their target from the hub's
 * shared HoverData, which LateUpdate and the presses refresh and which is cleared when the mouse
 * leaves or a drag begins. The flags dragging, pointerPressUsed and clickFrame keep one press from
 * acting twice, so the order in which handlers set and test them matters.
 */
#include "input/master_clicker.h"

#include <algorithm>

#include "engine/application.h"
#include "engine/audio.h"
#include "engine/raw_input.h"
#include "engine/time.h"
#include "engine/ui/event_system.h"
#include "input/input_mode_manager.h"
#include "input/orbital_camera.h"
#include "services/input/input_services.h"
#include "services/presentation/presentation_services.h"
#include "services/ui/ui_services.h"
#include "world/graph/graph_types.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

using engine::ui::PointerEventData;

namespace {
// A NaN fails the first comparison and comes out as 0.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
}  // namespace

MasterClicker::MasterClicker() { WantCallbacks(kUpdate | kLateUpdate); }

// --- Set-up ----------------------------------------------------------------------------------------

void MasterClicker::OnSetup(UiMaster& hub) {
    master = &hub;
    // The subscription reports later changes only, so the state already in force is applied by
    // hand first.
    OnMenuStateChange(hub.menuState, hub.menuState);
    menuStateConnection =
        hub.onMenuStateChange.AddScoped([this](MenuState o, MenuState n) { OnMenuStateChange(o, n); });
}

void MasterClicker::OnMenuStateChange(MenuState, MenuState newState) { SetEnabled(LiveIn(newState)); }

void MasterClicker::OnEnable() {
    // Enters and exits are not delivered while the clicker is off (during the load, behind a menu,
    // in gamepad mode); the event system still knows whether the mouse is over the world view.
    const engine::ui::EventSystem* events = master ? master->eventSystem : nullptr;
    const PointerEventData* mouse = events ? events->PointerData(PointerEventData::kMouseLeft) : nullptr;
    // Without pointer data the previous value of hovered stands.
    if (mouse) hovered = std::find(mouse->hovered.begin(), mouse->hovered.end(), &gameObject()) != mouse->hovered.end();
}

void MasterClicker::OnDisable() {
    // A drag cut off by a menu or the gamepad never hears its end; left standing it would refuse
    // every edit the touch and gamepad paths ask for.
    dragging = false;
    // What the mouse pointed at is no target for anyone else.
    if (hovered && master && master->hoverData()) master->hoverData()->ClearHover();
}

// --- Edits -----------------------------------------------------------------------------------------

Voxel* MasterClicker::AddClick() {
    HoverData* hover = master ? master->hoverData() : nullptr;
    Maker* maker = master ? master->maker() : nullptr;
    // The target must have been picked beforehand: this trusts validAdd as the last pick left it.
    // A null result means that nothing was added.
    if (!hover || !maker || !hover->validAdd || dragging) return nullptr;
    Voxel* voxel = maker->AddClick(*hover, currentVoxelType);
    if (voxel) {
        if (IClickEffect* effect = master->clickEffect()) effect->Click(*hover, true, voxel);
    }
    return voxel;
}

bool MasterClicker::RemoveClick() {
    HoverData* hover = master ? master->hoverData() : nullptr;
    Maker* maker = master ? master->maker() : nullptr;
    if (!hover || !maker || !hover->validRemove || dragging) return false;
    // The burst takes the voxel's colour, so it goes first.
    if (IClickEffect* effect = master->clickEffect()) effect->Click(*hover, false, hover->voxel);
    maker->RemoveClick(*hover);
    return true;
}

// Unlike the two edits this ignores dragging and needs no maker, since it leaves the world
// unchanged. HoldStep uses the result to decide whether the voxel has to be released.
bool MasterClicker::ColorPick() {
    HoverData* hover = master ? master->hoverData() : nullptr;
    if (!hover || !hover->voxel) return false;
    const VoxelType type = hover->voxel->type;
    if (static_cast<int>(type) > 14) return false;  // ground has no palette colour
    if (master->paletteMenu) master->paletteMenu->SelectPicker(static_cast<int>(type));
    if (IClickEffect* effect = master->clickEffect()) effect->ColorPick(*hover);
    return true;
}

void MasterClicker::TouchDown(glm::vec2 position) {
    HoverData* hover = master ? master->hoverData() : nullptr;
    if (hover) {
        const Maker* maker = master->maker();
        // Picks directly instead of through MaybeUpdateHover, whose limit of one pick a frame
        // could leave the target of an earlier position.
        hover->SetHover(position, maker ? maker->actionId : 0);
        if (hover->voxel) {
            if (IVoxelBobEffect* bob = master->voxelBobEffect()) bob->SetPressed(hover->GetSrcPos());
            // Set even when there is no bob effect, because Update needs it to run the hold timer
            // that leads to the colour pick.
            bobbing = true;
        }
    }
    pointerPressUsed = false;
    pointerPressTime = engine::Time::unscaledTime();
}

void MasterClicker::TouchUp(bool couldAct) {
    if (couldAct && !pointerPressUsed) {
        const double held = engine::Time::unscaledTime() - pointerPressTime;
        const HoverData* hover = master ? master->hoverData() : nullptr;
        // A hold of 0.2 s adds and one of exactly 0.25 s still does; 0.3 s removes, provided the
        // target allows it.
        if (held <= removeVoxelThreshold) AddClick();
        else if (hover && hover->validRemove) RemoveClick();
    }
    // The clean-up runs whatever couldAct says, so a touch that turned into something else still
    // lets go of the voxel and the sound.
    if (IVoxelBobEffect* bob = master ? master->voxelBobEffect() : nullptr) bob->StopPressingNoVelocity();
    bobbing = false;
    StopPressSound();
}

void MasterClicker::StopPressSound() {
    // The flag is set where the sound starts, so a release after a short press leaves the source
    // alone.
    if (!aboutToRemove) return;
    aboutToRemove = false;
    if (pressSource) pressSource->Stop();
}

// --- Frames ------------------------------------------------------------------------------------------

void MasterClicker::Update() {
    if (engine::RawInput::mousePresent()) pointerPosition = engine::RawInput::mousePosition();
    if (bobbing) HoldStep(static_cast<float>(engine::Time::unscaledTime() - pointerPressTime));

    // The wheel zooms from the current distance, so asking twice in a frame would not add up.
    const float wheel = engine::RawInput::Axis("Mouse ScrollWheel");
    if (hovered && wheel != 0.0f && master && master->orbitalCamera) master->orbitalCamera->ScrollZoom(wheel);
}

void MasterClicker::HoldStep(float elapsed) {
    IVoxelBobEffect* bob = master ? master->voxelBobEffect() : nullptr;
    // Tested before the bob threshold, as a hold this long passes both. Clearing bobbing stops
    // Update from calling again, so the pick is tried once per press.
    if (elapsed >= colorPickThreshold) {
        const bool picked = ColorPick();
        bobbing = false;
        if (!picked && bob) bob->StopPressing(0.0f);
        // Set even when no colour was taken: a 1.5 s hold on ground must not end in a removal on
        // release.
        pointerPressUsed = true;
        return;
    }
    // Releases between 0.25 and 0.35 s therefore remove without any sinking or sound.
    if (elapsed <= bobbingStartThreshold) return;
    if (!aboutToRemove) {
        aboutToRemove = true;
        if (pressSource) pressSource->Play();
    }
    if (!bob) return;
    // The voxel sinks from -0.2 toward -0.4 as the hold nears the colour pick.
    const float u = (elapsed - 0.32f) / 1.18f;
    const float v = u < 0.0f ? 1.0f : 1.0f - std::min(u, 1.0f);
    const float w = 1.0f - v * v;
    const float target = -0.2f - 0.2f * std::clamp(w, 0.0f, 1.0f);
    // The factor is the share of the gap that remains: with 0.8, a bob at -0.2 and a target of
    // -0.35 give -0.23. Clamping it to 0..1 prevents overshoot.
    bob->bobCurrent = target + Clamp01(WorldMaster::expTFaster) * (bob->bobCurrent - target);
    bob->UpdateShader();
}

void MasterClicker::MaybeUpdateHover(glm::vec2 position) {
    HoverData* hover = master ? master->hoverData() : nullptr;
    if (!hover) return;
    const Maker* maker = master->maker();
    hover->MaybeUpdateHover(position, maker ? maker->actionId : 0, engine::Time::frameCount());
}

bool MasterClicker::FollowWindow(HoverData& hover) {
    const glm::vec2 p = pointerPosition;
    const bool inside = engine::RawInput::HasFocus() && p.x >= 0.0f && p.y >= 0.0f &&
                        p.x < static_cast<float>(engine::Screen::width) &&
                        p.y < static_cast<float>(engine::Screen::height);
    // Clears on the way out only, not on every frame spent outside.
    if (!inside && inWindow) hover.ClearHover();
    inWindow = inside;
    return inside;
}

void MasterClicker::LateUpdate() {
    // Stays set once a mouse event has come, after which the scan is skipped.
    if (!mouseSeen) {
        using T = engine::RawEvent::Type;
        for (const engine::RawEvent& e : engine::RawInput::frameEvents()) {
            if (e.type == T::MouseMove || e.type == T::MouseDown || e.type == T::MouseUp || e.type == T::MouseWheel)
                mouseSeen = true;
        }
    }
    HoverData* hover = master ? master->hoverData() : nullptr;
    if (!hovered || dragging || !mouseSeen || !hover) return;
    if (!FollowWindow(*hover)) return;
    // A finger on the screen owns the target: its press picked where it touched, and a mouse
    // resting over the world must not move the edit there.
    if (engine::RawInput::touchCount() > 0) return;
    const bool held =
        engine::RawInput::MouseButton(0) || engine::RawInput::MouseButton(1) || engine::RawInput::MouseButton(2);
    // A held button keeps the target of its press; a click of this frame has changed the world
    // under the pick.
    if (clickFrame != engine::Time::frameCount() && !held) MaybeUpdateHover(pointerPosition);
    const InputModeManager* modes = master->inputModeManager;
    // Tested after the pick, so this withholds the highlight alone; without a mode manager it is
    // drawn.
    if (modes && !modes->touchAndMouseState.targetBool()) return;
    if (master->worldMaster && master->worldMaster->hoverHightlight) master->worldMaster->hoverHightlight->Draw();
}

// --- Pointer events ------------------------------------------------------------------------------

void MasterClicker::OnPointerEnter(PointerEventData& e) {
    // The left pointer's id stands for the mouse as a whole here; enters and exits under the other
    // button ids are ignored.
    if (e.pointerId == PointerEventData::kMouseLeft && engine::RawInput::mousePresent()) hovered = true;
}

void MasterClicker::OnPointerExit(PointerEventData& e) {
    if (e.pointerId != PointerEventData::kMouseLeft || !engine::RawInput::mousePresent()) return;
    hovered = false;
    if (HoverData* hover = master ? master->hoverData() : nullptr) hover->ClearHover();
}

void MasterClicker::OnPointerDown(PointerEventData& e) {
    if (!IsMouse(e)) return;
    // Must come before the voxel test below, which reads the target this pick leaves.
    MaybeUpdateHover(e.position);
    pointerPressed = true;
    pointerPressUsed = false;
    pointerPressTime = engine::Time::unscaledTime();
    const HoverData* hover = master ? master->hoverData() : nullptr;
    if (hover && hover->voxel) {
        if (IVoxelBobEffect* bob = master->voxelBobEffect()) bob->SetPressed(hover->GetSrcPos());
        bobbing = true;
    }
}

// Leaves pointerPressUsed and pointerPressTime untouched, because OnPointerClick judges the press
// by them.
void MasterClicker::OnPointerUp(PointerEventData& e) {
    if (!IsMouse(e)) return;
    pointerPressed = false;
    bobbing = false;
    StopPressSound();
    if (IVoxelBobEffect* bob = master ? master->voxelBobEffect() : nullptr) bob->StopPressing(0.0f);
}

void MasterClicker::OnPointerClick(PointerEventData& e) {
    if (!IsMouse(e)) return;
    const int64_t frame = engine::Time::frameCount();
    // The release that ends a drag is not a click; nor is a second button let go in the same frame.
    if (dragging || clickFrame == frame) return;
    // Recorded before the test of pointerPressUsed, so the release of a colour-pick hold also
    // blocks a second click and LateUpdate's pick in this frame.
    clickFrame = frame;
    if (pointerPressUsed) return;
    switch (e.pointerId) {
    case PointerEventData::kMouseLeft:
        if (engine::Time::unscaledTime() - pointerPressTime <= removeVoxelThreshold) AddClick();
        else RemoveClick();
        break;
    case PointerEventData::kMouseRight: RemoveClick(); break;
    case PointerEventData::kMouseMiddle: ColorPick(); break;
    default: break;
    }
    e.Use();
}

void MasterClicker::OnBeginDrag(PointerEventData& e) {
    if (!IsMouse(e)) return;
    // Ends any spin left from an earlier fling, so it does not add to the new drag.
    if (master && master->orbitalCamera) master->orbitalCamera->StopRotation();
    if (IVoxelBobEffect* bob = master ? master->voxelBobEffect() : nullptr) bob->StopPressing(0.0f);
    // Stops the hold timer; otherwise a slow drag would take a colour at 1.5 s.
    bobbing = false;
    dragging = true;
    e.Use();
    if (HoverData* hover = master ? master->hoverData() : nullptr) hover->ClearHover();
}

void MasterClicker::OnDrag(PointerEventData& e) {
    if (!IsMouse(e)) return;
    OrbitalCamera* camera = master ? master->orbitalCamera : nullptr;
    if (e.pointerId != PointerEventData::kMouseLeft) {
        // Pans store no samples, so they add nothing to a later fling.
        if (camera) camera->PanCamera(e.position, e.delta);
        e.Use();
        return;
    }
    const float side = static_cast<float>(std::min(engine::Screen::width, engine::Screen::height));
    e.Use();
    if (!(side > 0.0f)) return;  // a window without area has no scale for the turn
    // Both axes divide by the smaller side, so a pixel turns equally far either way. In a 1920 by
    // 1080 window, 108 pixels to the right give 13 degrees of yaw and 108 upward give -13 of
    // pitch.
    const glm::vec2 degrees(e.delta.x / side * dragDegrees, e.delta.y / side * -dragDegrees);
    if (camera) camera->RotateCamera(degrees);
    // The samples form a ring: after index 4 comes 0, overwriting the oldest.
    dragIndex = (dragIndex + 1) % dragCount;
    drags[static_cast<size_t>(dragIndex)] = DragSample{degrees, engine::Time::time()};
}

bool MasterClicker::FlingSpeed(double now, glm::vec2& speed) const {
    glm::vec2 sum(0.0f);
    double oldest = 0.0;
    for (int i = 0; i < dragCount; i++) {
        // Walks back from the newest sample; adding dragCount keeps the index from going negative,
        // as with dragIndex 1 and i 3, which give slot 3.
        const DragSample& sample = drags[static_cast<size_t>((dragIndex - i + dragCount) % dragCount)];
        const double age = now - sample.time;
        // Samples further back are older still, so the first one outside the window ends the walk.
        if (!(age < flingWindow)) break;
        sum += sample.degrees;
        oldest = std::max(oldest, age);
    }
    // Also guards the division. Yaw turns of 2, 3 and 4 degrees aged 0.02, 0.05 and 0.1 s sum to 9
    // and give 90 degrees a second.
    if (!(oldest > 0.0)) return false;
    speed = sum / static_cast<float>(oldest);
    return true;
}

void MasterClicker::OnEndDrag(PointerEventData& e) {
    // OnDisable clears dragging, so a drag that was cut off does not fling if its end arrives
    // later.
    if (!IsMouse(e) || !dragging) return;
    glm::vec2 speed(0.0f);
    // Game time, the clock OnDrag stamps the samples with; press times use unscaled time and must
    // not be mixed in.
    if (FlingSpeed(engine::Time::time(), speed) && master && master->orbitalCamera)
        master->orbitalCamera->SetRotationSpeed(speed);
    // OnPointerClick can reject the release of a drag only while this is still set, so the click
    // has to be handled before the drag's end.
    dragging = false;
}

}  // namespace Kestrow::Ui
