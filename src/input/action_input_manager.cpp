/*
 * Update asks the hub's player each frame whether anything is held or freshly pressed, and passes
 * on to HeldActions, which repeats while a button is down, or PressedActions, which reacts once
 * per press. Both send their commands through the hub's pointers and check them for null, so a
 * scene without one of these parts loses only the commands to it. OnSetup has to hand over the hub
 * first; from then on the menu state switches the component on and off.
 */
#include "input/action_input_manager.h"

#include "engine/input/input.h"
#include "engine/time.h"
#include "input/gamepad_screen_cursor.h"
#include "input/input_mode_manager.h"
#include "input/orbital_camera.h"
#include "services/input/input_services.h"
#include "services/save/save_services.h"
#include "services/ui/ui_services.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

ActionInputManager::ActionInputManager() {
    WantCallbacks(kUpdate);
    // The names run from "Color 0" to "Color 14" and are built once, so the per-frame lookup in
    // PressedActions builds no strings.
    for (size_t i = 0; i < colorActions.size(); i++) colorActions[i] = "Color " + std::to_string(i);
}

void ActionInputManager::OnSetup(UiMaster& hub) {
    master = &hub;
    // The event reports only later changes, so the state that already holds is applied by hand.
    OnMenuStateChange(hub.menuState, hub.menuState);
    menuStateConnection =
        hub.onMenuStateChange.AddScoped([this](MenuState o, MenuState n) { OnMenuStateChange(o, n); });
}

void ActionInputManager::OnMenuStateChange(MenuState, MenuState newState) {
    SetEnabled(!HasAny(newState, MenuState::KeyInputBlockingMask));
}

void ActionInputManager::Update() {
    if (!master || !master->player || !engine::input::IsReady()) return;
    const engine::input::Player& player = *master->player;
    // Both signs are asked, since redo and stepping back through the palette sit on the negative
    // side of their actions.
    if (player.GetAnyButton() || player.GetAnyNegativeButton()) HeldActions();
    if (player.GetAnyButtonDown() || player.GetAnyNegativeButtonDown()) PressedActions();
}

void ActionInputManager::HeldActions() {
    const engine::input::Player& player = *master->player;
    OrbitalCamera* camera = master->orbitalCamera;
    const InputModeManager* modes = master->inputModeManager;

    float zoom = player.GetAxis("Zoom");
    if (zoom != 0.0f) {
        if (master->gamepadScreenCursor) master->gamepadScreenCursor->OnCameraRotate();
        if (player.LastActiveControllerType() == engine::input::ControllerType::Keyboard) zoom *= kKeyboardZoom;
        if (camera) camera->GamepadZoom(zoom);
    }

    if (modes && modes->mode == InputModeManager::Mode::Gamepad) {
        const glm::vec2 stick = master->GetSmoothAxis2D("Right Stick X", "Right Stick Y");
        if (stick != glm::vec2(0.0f)) {
            if (master->gamepadScreenCursor) master->gamepadScreenCursor->OnCameraRotate();
            // Unscaled time keeps the turn rate when game time is slowed: full deflection over a
            // 0.02 s frame turns 3.6 degrees.
            const float step = engine::Time::unscaledDeltaTime() * kStickTurnRate;
            glm::vec2 turn = stick * step;
            if (ISaveSystem* saves = master->worldMaster ? master->worldMaster->saveSystem : nullptr) {
                const SettingsData& settings = saves->settingsData();
                if (settings.axis.rotationXInverted) turn.x = -turn.x;
                if (settings.axis.rotationYInverted) turn.y = -turn.y;
            }
            if (camera) camera->RotateCamera(turn);
        }
    }

    const glm::vec3 move(player.GetAxis("Horizontal"), player.GetAxis("Vertical"), player.GetAxis("Forward"));
    if (move != glm::vec3(0.0f) && camera) camera->WASDCamera(move);

    if (Maker* maker = master->maker()) {
        if (player.GetButton("Change State")) {
            // This is called on every frame of the hold; the feedback plays only on those where
            // HoldUndo reports true.
            if (maker->HoldUndo() && master->undoFeedbacker) master->undoFeedbacker->Feedback();
        } else if (player.GetNegativeButton("Change State")) {
            if (maker->HoldRedo() && master->redoFeedbacker) master->redoFeedbacker->Feedback();
        }
    }

    // In a gamepad's side menu the same buttons move through the menu.
    const bool gamepadInSideMenu =
        modes && modes->gamepadState.targetBool() && HasAny(master->menuState, MenuState::SideMenu);
    if (!gamepadInSideMenu && master->paletteMenu) {
        if (player.GetButton("Color Selection")) master->paletteMenu->HoldSelectNextPicker(1);
        else if (player.GetNegativeButton("Color Selection")) master->paletteMenu->HoldSelectNextPicker(-1);
    }
}

void ActionInputManager::PressedActions() {
    const engine::input::Player& player = *master->player;
    if (player.GetButtonDown("Toggle Menu")) {
        if (master->sideMenu) master->sideMenu->Toggle();
        return;
    }
    if (player.GetButtonDown("Toggle Legend") && master->controlLegend) {
        master->controlLegend->Open();
        return;
    }
    // The lowest index wins when two colour keys go down in the same frame.
    for (size_t i = 0; i < colorActions.size(); i++) {
        if (!player.GetButtonDown(colorActions[i])) continue;
        if (master->paletteMenu) master->paletteMenu->SelectPicker(static_cast<int>(i));
        return;
    }
}

}  // namespace Kestrow::Ui
