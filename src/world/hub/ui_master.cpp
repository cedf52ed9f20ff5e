/*
 * Links the interface scene to the engine and the world. MaybeSetup adopts objects from the boot,
 * runs the collected set-up components and hooks the events; after that, Update polls the screen
 * each frame and ticks the animated values. Screen changes are found by comparing live engine
 * values with stored copies, then announced through static events that the safe-area and scaling
 * code listens to. Menu flags and panel targets drive each other through a pair of handlers. The
 * tick list and the screen events are static and outlive a hub, so handlers that capture the hub
 * sit in connections it owns.
 */
#include "world/hub/ui_master.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/render_settings.h"
#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/input/binding_store.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "persistence/settings_data.h"
#include "services/presentation/presentation_services.h"
#include "services/ui/ui_services.h"
#include "world/boot/boot_master.h"
#include "world/hub/update_state.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {

// Holds plain pointers and owns nothing. AddState's handlers insert and remove entries as values
// start and stop, and a value must leave through ForgetState before it is destroyed.
std::vector<UpdateState*> UiMaster::states;

namespace {

// The comparison is strict, so a square screen counts as landscape.
ScreenOrientation CurrentOrientation() {
    return engine::Screen::height > engine::Screen::width ? ScreenOrientation::Portrait
                                                          : ScreenOrientation::LandscapeLeft;
}

}  // namespace

UiMaster::UiMaster() { WantCallbacks(kUpdate); }

// MaybeSetup may already have made a newer hub the instance; the check keeps an old hub's
// destruction from clearing that one.
UiMaster::~UiMaster() {
    if (instance == this) instance = nullptr;
}

void UiMaster::OnScenePostProcess(bool isBuild, SceneProcessing::TargetPlatformFlags platform) {
    gameObject().SetActive(false);
}

// ---- Set-up ----

void UiMaster::Adopt(engine::Component* adopted, engine::Transform* anchor, bool besideAnchor) {
    // The callers pass dynamic_cast results, so a missing boot object, or one that is not a
    // component, arrives as null and is skipped.
    if (!adopted || !anchor) return;
    engine::Transform& t = adopted->transform();
    if (besideAnchor) {
        t.SetParent(anchor->parent(), true);
        // Takes the anchor's own place among its siblings, so the adopted object draws at that
        // depth.
        t.SetSiblingIndex(anchor->GetSiblingIndex());
    } else {
        t.SetParent(anchor, true);
    }
    // Set after the reparenting, so the scale of 1 is relative to the new parent and not to the
    // boot scene's.
    t.SetLocalScale(glm::vec3(1.0f));
    if (engine::ui::RectTransform* rect = adopted->GetComponent<engine::ui::RectTransform>())
        rect->SetSizeDelta(glm::vec2(0.0f));
    adopted->SetEnabled(true);
}

// Two guarded phases: the first adopts the boot's objects and calls OnStart, the second hooks
// events and calls OnSetup. Every OnStart has therefore returned before the first OnSetup, and a
// set-up component can rely on what others prepared in OnStart.
void UiMaster::MaybeSetup() {
    instance = this;
    if (!hasStarted) {
        hasStarted = true;
        if (BootMaster* boot = BootMaster::instance) {
            dim = boot->dim;
            loadingUi = boot->loadingUi;
            Adopt(dynamic_cast<engine::Component*>(dim), dimSibling, true);
            Adopt(dynamic_cast<engine::Component*>(loadingUi), loadingCanvas, false);
        }
        // Collected after the adoption, so set-up components inside the adopted objects are found
        // too when their new parents lie under this hub.
        CollectUiSetups();
        for (IUiSetup* setup : uiSetups) setup->OnStart(*this);
        if (eventSystem) eventSystem->pixelDragThreshold = DragThresholdForDpi(engine::Screen::dpi);
    }
    if (!hasSetup) {
        hasSetup = true;
        // Stores the current screen first; otherwise the next Update would compare against the
        // zero defaults and report a change.
        UpdateLastScreenValues();
        ownedConnections.push_back(onDimensionsChange0.AddScoped([this] {
            gamepadCursorSensitivity = static_cast<float>(std::min(lastScreenWidth, lastScreenHeight)) * 0.0016666f;
        }));
        bool joystickFound = false;
        ControllerSetup(joystickFound);
        if (!controllerEventsHooked) {
            controllerEventsHooked = true;
            ownedConnections.push_back(
                engine::input::ControllerConnected().AddScoped([this](int id) { OnControllerConnected(id); }));
            ownedConnections.push_back(
                engine::input::ControllerDisconnected().AddScoped([this](int id) { OnControllerDisconnect(id); }));
        }
        UpdateAntialiasing();
        if (dim) {
            ownedConnections.push_back(dim->alphaState().onTargetChange.AddScoped([this](float target) {
                // Only a dim that is heading for a visible alpha stops the music; a target of
                // zero, which clears the dim, leaves it playing.
                if (!(target > 0.0f)) return;
                if (loadGameMusic) loadGameMusic->StopPlaying(1.0f);
                if (newGameMusic) newGameMusic->StopPlaying(1.0f);
            }));
        }
        // Queried again so that components created during the OnStart calls also get their
        // OnSetup.
        CollectUiSetups();
        for (IUiSetup* setup : uiSetups) setup->OnSetup(*this);
    }
    // The frame number delays the layout: a scale announced in frame 100 stores 101, and
    // ScreenChanged reports it once the frame count exceeds that, from frame 102.
    ownedConnections.push_back(
        onScaleChange.AddScoped([this] { updateUiAfterScalingFrameCount = engine::Time::frameCount() + 1; }));
}

void UiMaster::CollectUiSetups() { gameObject().GetComponentsInChildren<IUiSetup>(true, uiSetups); }

// At 96 dpi the product is 10.31 and the threshold 10 pixels; at 160 dpi it is 17.18 and 17. The
// clamp comes before the cast because converting a float beyond int's range is undefined.
int UiMaster::DragThresholdForDpi(float dpi) {
    if (!(dpi > 0.0f) || !std::isfinite(dpi)) dpi = 96.0f;  // desktops often report no density
    const float pixels = dpi * 0.1074f;
    const double clamped = std::clamp(static_cast<double>(pixels), 0.0, 1e6);
    return static_cast<int>(std::nearbyint(clamped));
}

// Must store every value that ScreenChanged compares. One left out would differ for good after its
// first change, and Update would announce a screen change each frame.
void UiMaster::UpdateLastScreenValues() {
    lastSafeArea = engine::Screen::safeArea;
    lastOrientation = CurrentOrientation();
    lastDpi = engine::Screen::dpi;
    lastScreenWidth = engine::Screen::width;
    lastScreenHeight = engine::Screen::height;
}

bool UiMaster::ScreenChanged() const {
    if (engine::Screen::safeArea != lastSafeArea) return true;
    if (CurrentOrientation() != lastOrientation) return true;
    if (engine::Screen::dpi != lastDpi) return true;
    if (engine::Screen::width != lastScreenWidth || engine::Screen::height != lastScreenHeight) return true;
    // The -1 test is needed because -1 is below every real frame count and would otherwise read as
    // a change that is always due.
    return updateUiAfterScalingFrameCount != -1 && updateUiAfterScalingFrameCount < engine::Time::frameCount();
}

void UiMaster::Update() {
    // The pending frame and the stored values are updated before the events fire. Handlers can
    // then read the new size from the last* fields, and a scale change announced by a handler
    // stays pending instead of being wiped afterwards. onDimensionsChange1 suits work that needs
    // the results of onDimensionsChange0's handlers.
    if (hasSetup && ScreenChanged()) {
        updateUiAfterScalingFrameCount = -1;
        UpdateLastScreenValues();
        // The canvases take the new screen first, so the panels lay out on the new rectangles.
        engine::ui::Canvas::FitAllToScreen();
        onDimensionsChange0.Invoke();
        onDimensionsChange1.Invoke();
    }
    TickStates();
    onUpdate.Invoke();
}

// ---- Animated values ----

void UiMaster::AddState(UpdateState& state) {
    UpdateState* s = &state;
    s->inHub = true;
    // A value already moving at registration has fired its onStart before the handler below
    // exists, so it is entered by hand.
    if (s->isUpdating()) states.push_back(s);
    s->onStart.Add([s] { states.push_back(s); });
    s->onStop.Add([s] {
        const auto it = std::find(states.begin(), states.end(), s);
        if (it != states.end()) states.erase(it);
    });
    s->PushValue();
}

// Compares addresses only and never dereferences the pointer, so a destructor can call it. It
// removes duplicates too, where the onStop handler removes just the first match.
void UiMaster::ForgetState(const UpdateState* state) { std::erase(states, state); }

void UiMaster::TickStates() {
    // Walking backwards lets a value that stops in its own Update erase itself without shifting
    // the entries still to come. The inner check covers larger removals: if the tick at index 2 of
    // three entries removes two, index 1 is out of range and skipped, and index 0 still runs.
    for (int i = static_cast<int>(states.size()) - 1; i >= 0; i--) {
        if (i < static_cast<int>(states.size())) states[static_cast<size_t>(i)]->Update();
    }
}

// ---- Menu state ----

void UiMaster::AddMenuStateState(UpdateState& updateState, MenuState flag) {
    // Binds a panel and a flag both ways: a target of 1 or more sets the flag and a lower one
    // clears it, while a flag cleared elsewhere closes the panel.
    UpdateState* panel = &updateState;
    auto onTarget = [this, flag](float target) {
        const MenuState old = menuState;
        const MenuState next = target >= 1.0f ? (old | flag) : (old & ~flag);
        // Ends the round trip: the event may change the panel's target, which calls this handler
        // again, and an unchanged state then stops the recursion.
        if (next != old) {
            menuState = next;
            onMenuStateChange.Invoke(old, next);
        }
    };
    // Run once by hand so that the flag matches the panel's present target before any change is
    // announced.
    onTarget(panel->target());
    // Each side drops its handler on the other when it goes first.
    ownedConnections.push_back(panel->onTargetChange.AddScoped(onTarget));
    // The && makes this direction close-only: setting the flag elsewhere does not open a closed
    // panel.
    panel->subscriptions.push_back(onMenuStateChange.AddScoped(
        [panel, flag](MenuState, MenuState next) { panel->SetTargetBool(panel->targetBool() && HasAny(next, flag)); }));
}

void UiMaster::SubscribeToMenuState(std::function<void(MenuState, MenuState)> handler) {
    // Called at once with equal old and new states, so a subscriber starts in step. It must
    // precede the move, which leaves the local handler unspecified.
    handler(menuState, menuState);
    onMenuStateChange.Add(std::move(handler));
}

void UiMaster::CloseEverything() {
    const MenuState old = menuState;
    // With SideMenu and Gamepad set (66), next is 64: the menu goes and the input mode stays.
    const MenuState next = old & ~MenuState::CloseWhenClosingEverything;
    // Handlers still read the old state while the event runs.
    onMenuStateChange.Invoke(old, next);
    // Closing panels may already have cleared their own flags during the event; this settles the
    // field on the value that was announced.
    menuState = next;
}

// ---- Screen ----

void UiMaster::ApplySafeAreaToRt(engine::ui::RectTransform& rt) {
    // The offsets are the insets at the lower-left and upper-right corners, the latter negative.
    // On a 1000 by 2000 screen with safe area (0, 100, 1000, 1800), lower is (0, 100) and upper
    // (0, -100); a canvas scale of 2 halves them, and the 0.3 below leaves 15 and -15.
    const glm::vec4 safe = engine::Screen::safeArea;
    const glm::vec2 screen(static_cast<float>(engine::Screen::width), static_cast<float>(engine::Screen::height));
    glm::vec2 lower(safe.x, safe.y);
    glm::vec2 upper(safe.x + safe.z - screen.x, safe.y + safe.w - screen.y);

    // Pixels into the root canvas's units.
    engine::Transform& root = rt.transform().root();
    if (const engine::ui::Canvas* canvas = root.gameObject().GetComponent<engine::ui::Canvas>()) {
        // A scale of zero would make the offsets infinite or NaN, so it is treated as 1.
        const float f = canvas->scaleFactor != 0.0f ? canvas->scaleFactor : 1.0f;
        lower /= f;
        upper /= f;
    } else {
        lower = glm::vec2(root.InverseTransformVector(glm::vec3(lower, 0.0f)));
        upper = glm::vec2(root.InverseTransformVector(glm::vec3(upper, 0.0f)));
    }
    rt.SetOffsetMin(0.3f * lower);
    rt.SetOffsetMax(0.3f * upper);
}

// Applies the area immediately, then on each screen change. The handler keeps a bare pointer, so
// the caller must drop the connection before the rectangle is destroyed.
engine::ScopedConnection UiMaster::SubscribeToSafeArea(engine::ui::RectTransform& fullRect) {
    ApplySafeAreaToRt(fullRect);
    engine::ui::RectTransform* rt = &fullRect;
    return onDimensionsChange0.AddScoped([rt] { ApplySafeAreaToRt(*rt); });
}

// ---- Controllers and input ----

void UiMaster::ControllerSetup(bool& joystickFound) {
    joystickFound = false;
    using engine::input::ControllerType;
    player = &engine::input::GetPlayer(0);
    player->LoadDefaultMaps(ControllerType::Joystick);
    // The defaults just replaced what the player bound on each pad: give it back.
    for (const engine::input::Joystick* j : player->Joysticks())
        engine::input::UserBindings().LoadJoystick(*player, *j);
    joystickFound = player->joystickCount() > 0;
    // Enabled last, so that it acts on the maps the loading above has put in place.
    player->SetMapsEnabled(true, ControllerType::Joystick, "Default");
    player->SetMapsEnabled(true, ControllerType::Joystick, "Menu");
}

// Repeats the whole controller set-up, so a pad plugged in later gets the default maps and its
// stored bindings as well.
void UiMaster::OnControllerConnected(int joystickId) {
    bool joystickFound = false;
    ControllerSetup(joystickFound);
}

// Works on the length, so the direction is kept. Lengths up to 0.1 give zero and those past 1 are
// capped; between them the response is squared for finer control near the centre: (0.55, 0) gives
// d = 0.5 and a result of (0.25, 0). The early return avoids dividing by a zero length.
glm::vec2 UiMaster::ApplyDeadZone(glm::vec2 v) {
    const float sq = v.x * v.x + v.y * v.y;
    if (sq < 1e-10f) return glm::vec2(0.0f);
    const float len = std::sqrt(sq);
    const float d = std::clamp((len - 0.1f) / 0.9f, 0.0f, 1.0f);
    return v / len * (d * d);
}

glm::vec2 UiMaster::GetSmoothAxis2D(std::string_view nameX, std::string_view nameY) const {
    // The player is assigned in ControllerSetup; until then the axes read as centred.
    if (!player) return glm::vec2(0.0f);
    return ApplyDeadZone(glm::vec2(player->GetAxis(nameX), player->GetAxis(nameY)));
}

void UiMaster::ResetUsersUIChoises() {
    if (sideMenuNavigator) sideMenuNavigator->ResetNavigation();
    if (settingsMenuNavigator) settingsMenuNavigator->ResetNavigation();
    if (gridButton) gridButton->DisableGrid();
    if (shadingButtons) shadingButtons->Button_Lit();
    if (paletteMenu) paletteMenu->ResetPickers();
}

// ---- World access ----

HoverData* UiMaster::hoverData() const { return worldMaster ? &worldMaster->hoverData : nullptr; }
// Null means either no world or a world without this object, so callers have to check the result.
IClickEffect* UiMaster::clickEffect() const { return worldMaster ? worldMaster->clickEffect : nullptr; }
Maker* UiMaster::maker() const { return worldMaster ? worldMaster->maker : nullptr; }
IGraph* UiMaster::graph() const { return worldMaster ? worldMaster->graph : nullptr; }
IVoxelBobEffect* UiMaster::voxelBobEffect() const { return worldMaster ? worldMaster->voxelBobEffect : nullptr; }

// ---- Settings appliers ----

void UiMaster::UpdateVSync() {
    const SettingsData* settings = worldMaster ? worldMaster->settingsData() : nullptr;
    if (!settings) return;
    // On waits for every vertical blank and off for none; a count of 2 would halve the frame rate
    // while "off" still waited, which is not what either word promises. The stored flag keeps its
    // meaning (true = vertical sync on).
    engine::QualitySettings::vSyncCount = settings->vSync ? 1 : 0;
}

void UiMaster::UpdateAntialiasing() {
    const SettingsData* settings = worldMaster ? worldMaster->settingsData() : nullptr;
    // Missing settings count as antialiasing on, whereas UpdateVSync leaves the engine's value
    // alone in that case.
    RenderSettings::msaaCount = (!settings || settings->antiAliasing) ? UiScaler::GetDefaultAntiAliasing() : 1;
}

void UiMaster::UpdateFullScreen() {
    const SettingsData* settings = worldMaster ? worldMaster->settingsData() : nullptr;
    if (!settings) return;
    if (settings->fullscreen) BootMaster::DoFullscreen();
    else engine::Screen::fullScreen = false;
}

std::string UiMaster::DefaultPath(std::string_view folderName) {
    const std::string& data = engine::Application::persistentDataPath;
    // An empty folder name is refused too, so a caller never gets the bare data folder with a
    // trailing slash.
    if (data.empty() || folderName.empty()) return std::string();
    return data + "/" + std::string(folderName);
}

// ---- Statics ----

std::vector<std::string_view> UiMaster::UnsetReferences() const {
    // Converting to const void* lets one table hold pointers to unrelated types. A new reference
    // field has to be added here by hand to be reported. The names are literals, so the returned
    // views stay valid after the table is gone.
    const std::pair<const void*, std::string_view> references[] = {
        {worldMaster, "worldMaster"},
        {saveMenu, "saveMenu"},
        {settingsMenu, "settingsMenu"},
        {sideMenu, "sideMenu"},
        {paletteMenu, "paletteMenu"},
        {sideMenuNavigator, "sideMenuNavigator"},
        {settingsMenuNavigator, "settingsMenuNavigator"},
        {dim, "dim"},
        {gameViewRect, "gameViewRect"},
        {loadingUi, "loadingUi"},
        {eventSystem, "eventSystem"},
        {pinnedUiMobile, "pinnedUiMobile"},
        {orbitalCamera, "orbitalCamera"},
        {masterClicker, "masterClicker"},
        {gamepadScreenCursor, "gamepadScreenCursor"},
        {inputModeManager, "inputModeManager"},
        {controlLegend, "controlLegend"},
        {undoFeedbacker, "undoFeedbacker"},
        {redoFeedbacker, "redoFeedbacker"},
        {gamepadDisconnected, "gamepadDisconnected"},
        {gamepadConnected, "gamepadConnected"},
        {gamepadSuspended, "gamepadSuspended"},
        {gridButton, "gridButton"},
        {shadingButtons, "shadingButtons"},
        {dimSibling, "dimSibling"},
        {loadingCanvas, "loadingCanvas"},
        {newGameMusic, "newGameMusic"},
        {loadGameMusic, "loadGameMusic"},
        {saveMenuMusic, "saveMenuMusic"},
        {player, "player"},
    };
    std::vector<std::string_view> unset;
    for (const auto& [reference, name] : references) {
        if (!reference) unset.push_back(name);
    }
    return unset;
}

void UiMaster::ResetForTests() {
    instance = nullptr;
    // The flags are reset before the list is cleared, since the list is the only way to reach the
    // values from here.
    for (UpdateState* s : states) s->inHub = false;
    states.clear();
    onUpdate.Clear();
    onDimensionsChange0.Clear();
    onDimensionsChange1.Clear();
    onScaleChange.Clear();
}

// ---- UiScaler and UiElementScaler ----

float UiScaler::GetScaleForDpi(float dpi) {
    // Written negated so that NaN also gives 1. The curve meets that floor without a jump: 120 dpi
    // gives 0.8 + 0.2 = 1, 240 gives 1.8, and the cap of 3 is reached at 420.
    if (!(dpi >= 120.0f)) return 1.0f;
    return std::min(dpi / 120.0f * 0.8f + 0.2f, 3.0f);
}

float UiScaler::GetScale() { return GetScaleForDpi(engine::Screen::dpi); }

float UiScaler::AppliedSizeFactor(uint8_t uiSizePercentage) {
    return static_cast<float>(std::clamp<int>(uiSizePercentage, kMinSizePercent, kMaxSizePercent)) / 100.0f;
}

void UiScaler::SetScale() {
    engine::ui::Canvas* canvas = GetComponent<engine::ui::Canvas>();
    if (!canvas) return;
    // Such a canvas follows the density alone and so needs no settings, even before the boot has
    // linked them.
    if (skipCustomScaling) {
        canvas->scaleFactor = GetScale();
        return;
    }
    const SettingsData* settings = BootMaster::LinkedSettings();
    if (!settings) return;  // the boot has not linked the world yet
    // At 240 dpi a stored 150 gives 1.5 * 1.8 = 2.7.
    canvas->scaleFactor = AppliedSizeFactor(settings->uiSizePercentage) * GetScale();
}

void UiScaler::Awake() {
    scaleConnection = UiMaster::onScaleChange.AddScoped([this] { SetScale(); });
}

void UiElementScaler::OnSetup(UiMaster& hub) {
    master = &hub;
    dimensionsConnection = UiMaster::onDimensionsChange0.AddScoped([this] { OnDimensionsChange(); });
    // Fits the child now, as the handler above waits for the next screen change.
    SetRect();
}

void UiElementScaler::SetRect() {
    const engine::ui::RectTransform* own = GetComponent<engine::ui::RectTransform>();
    if (!own || !childRectTransform) return;
    // An own width of 200 and a child of 240 give 180 / 240 = 0.75; a child of 100 would give 1.8
    // and is held at 1. The quotient must stay the first argument: std::min returns its first
    // argument when a comparison with NaN fails, which lets the check below see it.
    float s = std::min(own->width() * 0.9f / childRectTransform->width(), 1.0f);
    // Both widths zero: nothing to fit, leave the child at full size.
    if (std::isnan(s)) s = 1.0f;
    childRectTransform->transform().SetLocalScale(glm::vec3(s, s, 1.0f));
}

}  // namespace Kestrow
