#pragma once
// Keeps the hover data on what the mouse points at: once in every frame, late, after the camera
// has been placed, while the mouse drives the world (the menu state is MouseAndTouch, alone or
// with the side menu) and is inside the focused window with no button held. Before the first
// mouse event there is no pointer to follow (a headless run has none). When the mouse leaves the
// window the target is cleared, so nothing outside it stays valid.
#include <cstdint>

#include "engine/component.h"
#include "engine/event.h"
#include "world/hub/ui_master.h"

namespace Kestrow {

class PointerHover : public engine::Component, public UiMaster::IUiSetup {
public:
    PointerHover();
    PointerHover(const PointerHover&) = delete;  // it holds a subscription

    UiMaster* master = nullptr;

    void OnStart(UiMaster& hub) override { master = &hub; }
    // Live exactly in the menu states in which the mouse builds.
    void OnSetup(UiMaster& hub) override;
    static bool LiveIn(MenuState state) {
        return state == MenuState::MouseAndTouch || state == (MenuState::MouseAndTouch | MenuState::SideMenu);
    }

protected:
    // After the camera's placement.
    int ExecutionOrder() const override { return 100; }
    void LateUpdate() override;
    void OnDisable() override;

private:
    bool mouseSeen = false;  // a mouse event came: its position means something
    bool inside = false;
    engine::ScopedConnection menuConnection;
};

}  // namespace Kestrow
