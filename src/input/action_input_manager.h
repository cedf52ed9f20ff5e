#pragma once
// Turns the gameplay actions that are not tied to a screen point into commands, every frame while
// no blocking menu is open: camera zoom, turning (gamepad mode only) and movement, held undo and
// redo, stepping through the palette, and then the first of the menu toggle, the control legend
// and the fifteen colour keys pressed this frame.
#include <array>
#include <string>

#include "engine/component.h"
#include "engine/event.h"
#include "world/hub/ui_master.h"

namespace Kestrow::Ui {

class ActionInputManager : public engine::Component, public UiMaster::IUiSetup {
public:
    // A keyboard holds zoom fully on or off: it zooms at this share of a trigger's full rate.
    static constexpr float kKeyboardZoom = 0.4f;
    // Full stick deflection turns the camera this many degrees per second.
    static constexpr float kStickTurnRate = 180.0f;

    UiMaster* master = nullptr;

    ActionInputManager();
    ActionInputManager(const ActionInputManager&) = delete;

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;
    // Live exactly while the menu state has no flag of KeyInputBlockingMask.
    void OnMenuStateChange(MenuState oldState, MenuState newState);

protected:
    void Update() override;

private:
    void HeldActions();
    void PressedActions();

    engine::ScopedConnection menuStateConnection;
    std::array<std::string, 15> colorActions;
};

}  // namespace Kestrow::Ui
