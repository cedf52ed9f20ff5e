/*
 * Polls the raw devices on every update and turns what moves into one current mode. OnSetup starts
 * in touch and mouse and hands two update states to the hub; after that Update runs the detectors,
 * and SetState carries a change over to the targets of those states. Until OnSetup has stored the
 * hub, Update does nothing.
 */
#include "input/input_mode_manager.h"

#include <cmath>

#include "engine/application.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/raw_input.h"

namespace Kestrow::Ui {

InputModeManager::InputModeManager() { WantCallbacks(kUpdate); }

void InputModeManager::OnSetup(UiMaster& hub) {
    master = &hub;
    // The mode starts as None, so this call gets past SetState's equality check and the targets
    // are set before the hub receives the states.
    SetState(Mode::TouchAndMouse);
    hub.AddMenuStateState(gamepadState, MenuState::Gamepad);
    hub.AddMenuStateState(touchAndMouseState, MenuState::MouseAndTouch);
    UiMaster::AddState(gamepadState);
    UiMaster::AddState(touchAndMouseState);
}

void InputModeManager::SetState(Mode newMode) {
    if (newMode == mode) return;
    mode = newMode;
    if (engine::input::InputLogging())
        engine::Log::Info(newMode == Mode::Gamepad ? "Input: gamepad mode" : "Input: touch and mouse mode");
    gamepadState.SetTargetBool(newMode == Mode::Gamepad);
    touchAndMouseState.SetTargetBool(newMode == Mode::TouchAndMouse);
}

bool InputModeManager::GamepadActivity(const UiMaster& hub) {
    if (!hub.player) return false;
    for (const engine::input::Joystick* j : hub.player->Joysticks()) {
        if (!j->isGamepad) continue;
        for (const float a : j->axes()) {
            if (std::fabs(a) > kStickActivity) return true;
        }
        if (j->AnyButtonDown()) return true;
    }
    return false;
}

bool InputModeManager::TouchOrMouseActivity() {
    using engine::RawInput;
    if (!RawInput::HasFocus()) return false;
    if (RawInput::touchCount() > 0) return true;
    const glm::vec2 p = RawInput::mousePosition();
    const bool inside = p.x >= 0.0f && p.x <= static_cast<float>(engine::Screen::width) && p.y >= 0.0f &&
                        p.y <= static_cast<float>(engine::Screen::height);
    if (!inside) return false;
    // A resting pointer must not count, or the mode would fall back right after a pad press; hence
    // movement and releases, not mere position.
    return RawInput::Axis("Mouse X") != 0.0f || RawInput::Axis("Mouse Y") != 0.0f || RawInput::MouseButtonUp(0) ||
           RawInput::MouseButtonUp(1) || RawInput::MouseButtonUp(2);
}

void InputModeManager::Update() {
    if (!engine::input::IsReady() || !master) return;
    if (mode != Mode::Gamepad && GamepadActivity(*master)) {
        SetState(Mode::Gamepad);
        // Leaving here keeps mouse movement in the same update from undoing the switch.
        return;
    }
    if (mode == Mode::TouchAndMouse) return;
    if (TouchOrMouseActivity()) SetState(Mode::TouchAndMouse);
}

}  // namespace Kestrow::Ui
