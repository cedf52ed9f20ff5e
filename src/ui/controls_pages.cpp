/*
 * Runs the legend sheet and the modal controls pages. Setup ties each page's look and menu-state
 * flag to its open state; after that, opening and closing only set that state's target and hand
 * over to the side menu, the settings panel and the shared dim. The legend remembers which of the
 * two panels was open and brings it back, while a controls page is told by its caller whether to
 * return to the settings.
 */
#include "ui/controls_pages.h"

#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "ui/settings_menu.h"

namespace Kestrow::Ui {

namespace {

// closedScale is the size at the closed end: with 1.05 a page shrinks from 105% to full size as it
// opens. The fade is skipped when the page has no CanvasGroup.
void BindPage(UpdateState& open, engine::Component& page, float closedScale) {
    if (engine::ui::CanvasGroup* group = page.GetComponent<engine::ui::CanvasGroup>()) open.Subscribe(*group);
    open.SubscribeScale(page.transform(), UpdateState::Axis::XY, closedScale, 1.0f);
    open.SubscribeToTarget(page);
}

}  // namespace

// ---- ControlLegend ----

ControlLegend::ControlLegend() { WantCallbacks(kUpdate); }

void ControlLegend::OnSetup(UiMaster& hub) {
    master = &hub;
    BindPage(openState, *this, 1.05f);
    // Testing the old state limits this to a legend that was already up, so a blocking layer that
    // appears while it is closed does nothing here.
    hub.SubscribeToMenuState([this](MenuState old, MenuState now) {
        if (HasAny(old, MenuState::ControlLegend) && HasAny(now, closingMask)) Close();
    });
    hub.AddMenuStateState(openState, MenuState::ControlLegend);
    UiMaster::AddState(openState);
    gameObject().SetActive(true);
}

void ControlLegend::Open() {
    // Both flags are read before the side menu is closed below; read afterwards, they would no
    // longer tell Close what to restore.
    wasSideMenuOpen = master && master->sideMenu && master->sideMenu->GetOpenState().targetBool();
    wasSettingsMenuOpen = master && master->settingsMenu && master->settingsMenu->openState.targetBool();
    if (master && master->sideMenu) master->sideMenu->Close();
    openState.SetTargetBool(true);
    if (master && master->dim) master->dim->SetState(IDim::State::Dark);
}

void ControlLegend::Close() {
    if (wasSideMenuOpen && master && master->sideMenu) master->sideMenu->Open();
    if (wasSettingsMenuOpen && master && master->settingsMenu) master->settingsMenu->Open();
    if (master && master->dim) master->dim->SetState(wasSettingsMenuOpen ? IDim::State::Dim : IDim::State::Clear);
    openState.SetTargetBool(false);
}

void ControlLegend::Update() {
    if (!master || !master->player) return;
    const engine::input::Player& player = *master->player;
    if (player.GetAnyButtonDown() && (player.GetButtonDown("UiCancel") || player.GetButtonDown("Toggle Menu") ||
                                      player.GetButtonDown("Toggle Legend"))) {
        Close();
    }
    // Setup activates the object whatever its state; the first update then deactivates it unless
    // the legend has been opened by then.
    if (firstFrame) {
        gameObject().SetActive(openState.targetBool());
        firstFrame = false;
    }
}

// ---- GenericControlsMenu ----

GenericControlsMenu::GenericControlsMenu() { WantCallbacks(kUpdate); }

void GenericControlsMenu::OnSetup(UiMaster& hub) {
    master = &hub;
    BindPage(openState, *this, 1.1f);
    hub.AddMenuStateState(openState, menuState);
    UiMaster::AddState(openState);
}

void GenericControlsMenu::Open() {
    openState.SetTargetBool(true);
    if (master && master->settingsMenu) master->settingsMenu->Close(false);
    if (master && master->dim) master->dim->SetState(IDim::State::Dim);
}

void GenericControlsMenu::Close(bool openSettingsMenu) {
    openState.SetTargetBool(false);
    if (openSettingsMenu) {
        if (master && master->dim) master->dim->SetState(IDim::State::Dim);
        if (master && master->settingsMenu) master->settingsMenu->Open();
    } else if (master && master->dim) {
        master->dim->SetState(IDim::State::Clear);
    }
}

void GenericControlsMenu::Update() {
    if (!openState.targetBool() || !master || !master->player) return;
    const engine::input::Player& player = *master->player;
    // While a key is being listened for, cancel doesn't close the page, but Toggle Menu still
    // does, without returning to the settings.
    if (player.GetButtonDown("UiCancel") && !HasAny(master->menuState, MenuState::ControlListening)) Close(true);
    else if (player.GetButtonDown("Toggle Menu")) Close(false);
}

}  // namespace Kestrow::Ui
