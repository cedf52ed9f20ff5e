#pragma once
// The side menu slides in from the right edge and holds the build-level commands: a new build,
// the save menu, copying the build's share code and loading one from the clipboard, the OBJ export,
// the settings and the control overview, the credits, hold to quit, and the signed-in user's name; the sun pad, the
// shading modes and the screenshot panel sit in it too. While it is open the 3D view narrows so the world stays visible
// beside it, and a tab with an open and close button waits at the edge while it is closed. With a gamepad a navigator
// glides an arrow over its controls.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "services/ui/ui_services.h"
#include "world/hub/rapid_button.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine {
class AudioClip;
namespace ui {
class CanvasGroup;
class Graphic;
class RectTransform;
class Text;
}  // namespace ui
}  // namespace engine

namespace Kestrow {
class WorldMaster;
}

namespace Kestrow::Ui {

class BaseButton;
class DisableableButton;
class BetterScrollRect;
class NavigableButton;
class SideMenuNavigator;
class SimpleMessage;

class SideMenu : public engine::Component, public UiMaster::IUiSetup, public ISideMenu {
public:
    SideMenu() = default;
    SideMenu(const SideMenu&) = delete;

    engine::ui::RectTransform* sideTransform = nullptr;  // the sliding panel, pivot on its right edge
    engine::ui::RectTransform* iconNotch = nullptr;      // the tab's notch
    engine::ui::Graphic* sideButtonOpen = nullptr;       // shown while open
    engine::ui::Graphic* sideButtonClose = nullptr;      // shown while closed
    engine::ui::CanvasGroup* tabCanvasGroup = nullptr;
    engine::ui::CanvasGroup* sideCanvasGroup = nullptr;  // the panel's contents
    // Each plays on the move opposite to its name: closeClip as the menu opens.
    std::shared_ptr<engine::AudioClip> openClip;
    std::shared_ptr<engine::AudioClip> closeClip;
    engine::Transform* trimAndIconContainer = nullptr;
    SimpleMessage* newSaveGameMessage = nullptr;
    SideMenuNavigator* navigator = nullptr;
    // The OBJ export of the world's build, where the program has one: it returns what the
    // player is told afterwards (where the files went, or why none were written). Without it,
    // or without the world's exporter, the export button is greyed and does nothing.
    std::function<std::string(WorldMaster&)> exportObj;
    DisableableButton* exportButton = nullptr;

    UiMaster* master = nullptr;
    UpdateState openState{0.0f};
    UpdateState sideButtonState{0.0f};
    float iconNotchDefaultSize = 0.0f;

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;

    void Open() override { openState.SetTarget(1.0f); }
    void Close() override { openState.SetTarget(0.0f); }
    void Toggle() override { openState.SetTargetBool(!openState.targetBool()); }
    UpdateState& GetOpenState() override { return openState; }
    void Button_SideButton() { openState.targetBool() ? Close() : Open(); }
    void Button_Load();
    void Button_New();  // why a new build cannot start shows on newSaveGameMessage
    void Button_ExportObj();
    void Button_Settings();  // the settings close the menu, and open it again as they close
    void Button_Controls();  // the control overview, likewise
    // The hold-to-quit button's completion: saves everything, then quits.
    void Button_Quit_Full(BaseButton& button);

    // The panel's width: the part of the screen it takes when open.
    float panelWidth() const;
    // Places the panel, the tab's notch and the game view for the open value v.
    void Layout(float v);

private:
    bool canExport() const;
    void OnTarget(float t);
    void SideButtonVisuals(float x);
    std::vector<engine::ScopedConnection> connections;
};

class SideMenuNavigator : public engine::Component, public UiMaster::IUiSetup, public IMenuNavigator {
public:
    SideMenuNavigator();
    SideMenuNavigator(const SideMenuNavigator&) = delete;

    UiMaster* master = nullptr;
    NavigableButton* selectedButton = nullptr;
    engine::Transform* selectorTransform = nullptr;  // the arrow, with a canvas group
    std::vector<NavigableButton*> navigableButtons;
    UpdateState targetArrowY{0.0f};
    UpdateState targetArrowX{0.0f};
    UpdateState openState{0.0f};
    BetterScrollRect* scrollRect = nullptr;
    RapidButton rapidY = RapidButton::uiNavigation;
    RapidButton rapidX = RapidButton::uiNavigation;
    bool isPanning = false;

    // On exactly while the side menu is open in gamepad mode and the sun pad has no focus.
    static bool ShouldBeOpen(MenuState state);

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;
    void ResetNavigation() override;
    void SelectButton(NavigableButton* button);
    void SetTargetsToButton() { SetTargetsToButton(selectedButton); }
    void SetTargetsToButton(NavigableButton* button);
    void Move(int delta);
    int selectedIndex() const;
    void UpdateControls();
    void UpdateScroll();

protected:
    void Update() override;

private:
    float arrowStartX = 0.0f;
    std::vector<engine::ScopedConnection> connections;
};

// Copies the build's share code to the clipboard and loads one from it.
class TextSaveButtons : public engine::Component, public UiMaster::IUiSetup {
public:
    // The part of a code a message shows.
    static constexpr int kShownCharacters = 20;

    UiMaster* master = nullptr;
    std::string lastSaveString;
    SimpleMessage* copyMessage = nullptr;
    SimpleMessage* loadMessage = nullptr;

    void OnStart(UiMaster& master) override { this->master = &master; }
    void OnSetup(UiMaster& master) override { this->master = &master; }
    void Button_CopyToClipboard();
    void Button_LoadFromClipboard(BaseButton& button);

    // The first 20 characters (not bytes) of a text, with "..." when there was more.
    static std::string Shorten(std::string_view text);
};

class Username : public engine::Component, public UiMaster::IUiSetup {
public:
    Username() = default;
    Username(const Username&) = delete;

    UiMaster* master = nullptr;
    engine::ui::Text* userNameText = nullptr;
    SideMenu* sideMenu = nullptr;

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;
    void Refresh();

private:
    engine::ScopedConnection connection;
};

// A store page of the program. This build opens no pages: there is no page to open.
class WebLinkButton : public engine::Component, public UiMaster::IUiSetup {
public:
    enum class Link : int32_t {
        Steam = 0,
        GoG = 1,
        NintendoSwitch = 2,
        AppStore = 3,
        GooglePlay = 4,
        EpicGamesStore = 5,
        XboxStore = 6
    };

    WebLinkButton() = default;
    WebLinkButton(const WebLinkButton&) = delete;

    Link link = Link::Steam;
    static std::string AddressOf(Link link);
    static void OpenUrl(const std::string& url);

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;

private:
    engine::ScopedConnection connection;
};

// The sign-out button of consoles.
class XBoxSignoutButton : public engine::Component, public UiMaster::IUiSetup {
public:
    UiMaster* master = nullptr;
    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override { this->master = &master; }
    void SignOut();
};

}  // namespace Kestrow::Ui
