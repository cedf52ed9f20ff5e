#pragma once
// The overlays that explain the controls: the control legend, a full-screen sheet over the dark dim
// that returns to the side menu or the settings panel it was opened from, and the controls pages,
// modal pages opened from the settings panel, each bound to its own menu-state flag.
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "services/ui/ui_services.h"
#include "ui/navigation.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine::ui {
class Text;
}

namespace Kestrow::Ui {

class ControlLegend : public engine::Component, public UiMaster::IUiSetup, public IControlLegend {
public:
    // Another blocking layer over the legend closes it: Loading, SaveMenu, FocusCard, Credits,
    // Settings, ControlBinding, DialogWindow.
    static constexpr MenuState closingMask = static_cast<MenuState>(5773);

    ControlLegend();
    ControlLegend(const ControlLegend&) = delete;

    UiMaster* master = nullptr;
    UpdateState openState{0.0f};
    bool wasSideMenuOpen = false;
    bool wasSettingsMenuOpen = false;
    bool firstFrame = true;

    void Open() override;
    void Close();

    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster& hub) override;

protected:
    void Update() override;

private:
    std::vector<engine::ScopedConnection> connections;
};

class GenericControlsMenu : public engine::Component,
                            public UiMaster::IUiSetup,
                            public GenericMenuNavigator::INavigableMenu {
public:
    GenericControlsMenu();
    GenericControlsMenu(const GenericControlsMenu&) = delete;

    UiMaster* master = nullptr;
    UpdateState openState;
    MenuState menuState = MenuState::ControlBinding;

    void Open();
    void Close(bool openSettingsMenu) override;
    UpdateState& GetMainUpdateState() override { return openState; }

    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster& hub) override;

protected:
    void Update() override;
};

// A row of the gamepad page; the scene sets its texts and nothing reads them.
class GamepadControlsRow : public engine::Component, public UiMaster::IUiSetup {
public:
    UiMaster* master = nullptr;
    std::string buttonName;
    engine::ui::Text* buttonText = nullptr;

    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster& hub) override { master = &hub; }
};

}  // namespace Kestrow::Ui
