#pragma once
// Decides which input family is in charge: a stick pushed or a pad button pressed switches to the
// gamepad; a touch, or the mouse moving or letting go of a button over the focused window,
// switches back. The mode shows in the menu state as the Gamepad and MouseAndTouch flags, which
// switch the mouse clicker, the gamepad cursor and the panels' gamepad navigation on and off.
#include <cstdint>

#include "engine/component.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace Kestrow::Ui {

class InputModeManager : public engine::Component, public UiMaster::IUiSetup {
public:
    enum class Mode : int32_t { None = 0, Gamepad = 1, TouchAndMouse = 2 };

    // A stick counts as used past this much deflection.
    static constexpr float kStickActivity = 0.33f;

    UiMaster* master = nullptr;
    UpdateState gamepadState;        // target on while the mode is Gamepad
    UpdateState touchAndMouseState;  // target on while the mode is TouchAndMouse
    Mode mode = Mode::None;

    InputModeManager();
    InputModeManager(const InputModeManager&) = delete;

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;
    // Gamepad's target first: switching to the gamepad passes through a menu state holding both
    // flags, so the gamepad cursor learns it came from the mouse.
    void SetState(Mode newMode);

    static bool GamepadActivity(const UiMaster& master);
    static bool TouchOrMouseActivity();

protected:
    void Update() override;
};

}  // namespace Kestrow::Ui
