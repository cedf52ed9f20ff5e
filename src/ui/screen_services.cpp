/*
 * Runs the layers that lie over the world: the dimming sheet, dialog windows, brief messages, the
 * close symbol and the saving indicator. Several hold an UpdateState whose target is set by events
 * and whose moving value drives opacity, scale or colour through subscriptions made at set-up. The
 * dimming sheet also parks the world camera once it is black, and other groups can fade against
 * it. Dialogs come from a pool: one is filled, sorted by priority among the open ones and opened,
 * and closing it takes it off the active list, which also decides the shared open flag.
 */
#include "ui/screen_services.h"

#include <algorithm>
#include <cmath>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/loc/localization.h"
#include "engine/log.h"
#include "engine/shader.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "input/orbital_camera.h"
#include "platform/platform.h"
#include "ui/buttons.h"
#include "ui/interface_graphics.h"
#include "world/orchestrator/time_manager.h"

namespace Kestrow::Ui {

namespace {
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

engine::ui::CanvasGroup* GroupOf(engine::Component& c) { return c.GetComponent<engine::ui::CanvasGroup>(); }

// The canvas group drives the object; the value scales it from 1.1 (closed) to 1 (open).
void DriveGroupAndScale(UpdateState& state, engine::Component& c) {
    if (engine::ui::CanvasGroup* group = GroupOf(c)) state.Subscribe(*group);
    state.SubscribeScale(c.transform(), UpdateState::Axis::XY, 1.1f, 1.0f);
}
}  // namespace

// ---- Dim ----

Dim::Dim(const Dim& other)
    : Component(other),
      alpha(other.alpha),
      dimOrDark(other.dimOrDark),
      blurState(other.blurState),
      dimColor(other.dimColor),
      darkColor(other.darkColor) {}

// Darkening runs at speed 16 and clearing at 8. Dark leaves the blur target as it was; Dim is the
// one state that asks for blur. The black test in Clear looks at current values, so it holds only
// once both have fully arrived at 1.
void Dim::SetState(State state) {
    switch (state) {
    case State::Dark:
        alpha.speed = 16.0f;
        alpha.SetTarget(1.0f);
        dimOrDark.SetTarget(1.0f);
        break;
    case State::Dim:
        alpha.speed = 16.0f;
        alpha.SetTarget(1.0f);
        dimOrDark.SetTarget(0.0f);
        blurState.SetTarget(1.0f);
        break;
    case State::Clear: {
        // From full black the world was not drawn, so there is no blur to fade out of.
        const bool black = alpha.current() == 1.0f && dimOrDark.current() == 1.0f;
        alpha.speed = 8.0f;
        alpha.SetTarget(0.0f);
        blurState.SetTarget(0.0f);
        if (black) blurState.Snap();
        break;
    }
    }
    // An invisible layer changes colour without a visible blend.
    if (alpha.current() == 0.0f) dimOrDark.Snap();
}

bool Dim::awaitingDarkDim() const {
    return alpha.target() == 1.0f && alpha.current() < 0.9f && dimOrDark.target() == 1.0f && dimOrDark.current() < 0.9f;
}

void Dim::OnSetup(UiMaster& hub) {
    master = &hub;
    if (engine::ui::CanvasGroup* group = GroupOf(*this)) alpha.Subscribe(*group);
    blurState.Subscribe([](float b) {
        engine::Shader::SetGlobalVector("_Dim", glm::vec4(b, 1.0f - b, 0.0f, 0.0f));
        // At full blur the dim scale is 0.2, at half blur 0.6 and without blur 1.
        TimeManager::SetDimScale(1.0f - 0.8f * Clamp01(b));
    });
    engine::ui::Graphic* graphic = gameObject().GetComponentInChildren<engine::ui::Graphic>(true);
    dimOrDark.Subscribe([this, graphic](float d) {
        if (graphic) graphic->SetColor(dimColor + (darkColor - dimColor) * Clamp01(d));
        UpdateWorldCamera();
    });
    alpha.Subscribe([this](float) { UpdateWorldCamera(); });
    UiMaster::AddState(alpha);
    UiMaster::AddState(dimOrDark);
    UiMaster::AddState(blurState);
}

void Dim::UpdateWorldCamera() {
    if (!master || !master->orbitalCamera) return;
    OrbitalCamera& orbit = *master->orbitalCamera;
    engine::Camera* cam = orbit.cam;
    const bool black = dimOrDark.current() > 0.95f && alpha.current() > 0.95f;
    // The flags remember what was on before the black, so a camera or orbit that something else
    // had switched off stays off afterwards. They are written only on the change to hidden;
    // writing them on each call would record the state this method itself caused.
    if (black && !worldHidden) {
        worldHidden = true;
        orbitWasOn = orbit.enabled();
        cameraWasOn = cam && cam->enabled();
        orbit.SetEnabled(false);
        if (cam) cam->SetEnabled(false);
    } else if (!black && worldHidden) {
        worldHidden = false;
        if (orbitWasOn) orbit.SetEnabled(true);
        if (cam && cameraWasOn) cam->SetEnabled(true);
        // Placed before it draws or is picked through again: its own late update comes a frame
        // later, and a load while it was parked left it where the last build had it.
        if (orbitWasOn) orbit.Place(0.0f);
    }
}

// ---- FollowDim ----

std::vector<engine::ScopedConnection> FollowDim(engine::ui::CanvasGroup& group, IDim& dim) {
    // Opacity follows the current value and click blocking follows the target, so the group stops
    // taking clicks as soon as the dim begins while it still fades: at a value of 0.25 its alpha
    // is 0.75. At 1 its object goes inactive. Both handlers run once by hand, since the events
    // report only later changes. They hold a bare pointer to the group, so the returned
    // connections must be dropped before the group goes.
    UpdateState& alpha = dim.alphaState();
    engine::ui::CanvasGroup* g = &group;
    auto follow = [g](float x) {
        g->alpha = 1.0f - x;
        g->gameObject().SetActive(x < 1.0f);
    };
    auto block = [g](float target) { g->blocksRaycasts = target < 1.0f; };
    follow(alpha.current());
    block(alpha.target());
    std::vector<engine::ScopedConnection> connections;
    connections.push_back(alpha.onValueChanged.AddScoped(follow));
    connections.push_back(alpha.onTargetChange.AddScoped(block));
    return connections;
}

void DimFollower::OnSetup(UiMaster& hub) {
    if (engine::ui::CanvasGroup* group = GroupOf(*this); group && hub.dim) connections = FollowDim(*group, *hub.dim);
}

// ---- DialogWindow ----

DialogWindow::DialogWindow(const DialogWindow& o)
    : Component(o),
      dialogSystem(o.dialogSystem),
      openState(o.openState),
      buttonsGO(o.buttonsGO),
      titleText(o.titleText),
      descriptionText(o.descriptionText),
      affirmativeButtonText(o.affirmativeButtonText),
      negativeButtonText(o.negativeButtonText),
      affirmativeButton(o.affirmativeButton),
      negativeButton(o.negativeButton),
      cancelClicker(o.cancelClicker),
      priority(o.priority) {}

// The copy constructor copies pointers to the template's own widgets. Remapping points them at the
// clone's counterparts; without it a new window would write its texts and callbacks into the
// template. dialogSystem is not remapped, as CreateNewDialog sets it.
void DialogWindow::OnCloned(const engine::CloneMap& map) {
    buttonsGO = map.Remap(buttonsGO);
    titleText = map.Remap(titleText);
    descriptionText = map.Remap(descriptionText);
    affirmativeButtonText = map.Remap(affirmativeButtonText);
    negativeButtonText = map.Remap(negativeButtonText);
    affirmativeButton = map.Remap(affirmativeButton);
    negativeButton = map.Remap(negativeButton);
    cancelClicker = map.Remap(cancelClicker);
}

void DialogWindow::Setup(UiMaster& hub) {
    // Set-up happens once per window, as a second pass would subscribe everything twice. The copy
    // constructor does not carry this flag over, so a copy of a window that was already set up
    // still gets its own set-up.
    if (hasBeenEnabled) return;
    hasBeenEnabled = true;
    master = &hub;
    DriveGroupAndScale(openState, *this);
    UiMaster::AddState(openState);
    // A copy made after the hub's set-up passes sets its own widgets up.
    std::vector<UiMaster::IUiSetup*> setups;
    gameObject().GetComponentsInChildren<UiMaster::IUiSetup>(true, setups);
    // All starts finish before the first set-up, so a widget's OnSetup can rely on what its
    // neighbours did in OnStart.
    for (UiMaster::IUiSetup* s : setups) s->OnStart(hub);
    for (UiMaster::IUiSetup* s : setups) s->OnSetup(hub);
}

int DialogWindow::CompareTo(const DialogWindow& other) const {
    return static_cast<int>(priority) - static_cast<int>(other.priority);
}

namespace {
void ShowText(engine::ui::Text* label, const std::string& text) {
    if (!label) return;
    label->gameObject().SetActive(!text.empty());
    if (!text.empty()) label->SetText(text);
}
void ClearButton(BaseButton* b) {
    if (!b) return;
    b->onClickAction.Clear();
    b->onClick.Clear();
}
}  // namespace

void DialogWindow::SetDialog(OrderPriority p, const std::string& title, const std::string& description,
                             const std::string& affirmativeText, const std::string& negativeText,
                             std::function<void()> affirmativeCallback, std::function<void()> negativeCallback) {
    priority = p;
    if (buttonsGO) buttonsGO->SetActive(true);
    if (titleText) titleText->SetText(std::string());
    if (descriptionText) descriptionText->SetText(std::string());
    // Windows are reused, so handlers from the previous dialog have to go first or they would run
    // again along with the new ones.
    ClearButton(affirmativeButton);
    ClearButton(negativeButton);
    ClearButton(cancelClicker);
    ShowText(titleText, title);
    ShowText(descriptionText, description);

    // Click actions run before listeners, so each callback runs before its button closes the window.
    if (affirmativeButtonText) affirmativeButtonText->SetText(affirmativeText);
    if (affirmativeButton) {
        // The button shows exactly when it has a callback, so a caller that wants one that just
        // closes the window passes an empty lambda, not null.
        affirmativeButton->gameObject().SetActive(static_cast<bool>(affirmativeCallback));
        if (affirmativeCallback) {
            affirmativeButton->onClickAction.Add(affirmativeCallback);
            affirmativeButton->onClick.Add([this] { Close(false); });
        }
    }
    if (negativeButtonText) negativeButtonText->SetText(negativeText);
    if (negativeButton) {
        negativeButton->gameObject().SetActive(static_cast<bool>(negativeCallback));
        if (negativeCallback) {
            negativeButton->onClickAction.Add(negativeCallback);
            negativeButton->onClick.Add([this] { Close(false); });
            // Cancelling counts as the negative answer. With an affirmative callback alone,
            // cancelling only closes the window and that callback does not run.
            if (cancelClicker) cancelClicker->onClickAction.Add(negativeCallback);
        }
    }
    if (!affirmativeCallback && !negativeCallback) {
        // Only code closes this one.
        if (buttonsGO) buttonsGO->SetActive(false);
        return;
    }
    if (cancelClicker) cancelClicker->onClick.Add([this] { Close(false); });
}

void DialogWindow::Close(bool) {
    openState.SetTarget(0.0f);
    if (dialogSystem) dialogSystem->DisableActiveDialog(*this);
}

// ---- DialogSystem ----

void DialogSystem::OnSetup(UiMaster& hub) {
    master = &hub;
    dialogPool.clear();
    activeDialogs.clear();
    hub.AddMenuStateState(anyOpen, MenuState::DialogWindow);
    // Closing every menu closes every window, each through its own Close.
    anyOpen.onTargetChange.Add([this](float target) {
        // The listener also fires when DisableActiveDialog lowers the flag after the last window
        // has closed; closingAll turns that call away. In the loop below the same flag keeps
        // DisableActiveDialog from setting anyOpen again, and the loop walks a copy because each
        // Close erases its window from activeDialogs.
        if (target >= 1.0f || closingAll) return;
        closingAll = true;
        const std::vector<DialogWindow*> open = activeDialogs;
        for (DialogWindow* d : open) d->Close(false);
        closingAll = false;
    });
    if (!srcDialogWindow) return;
    CreateNewDialog();
    CreateNewDialog();
    srcDialogWindow->gameObject().SetActive(false);
}

DialogWindow* DialogSystem::GetDialogFromPool() {
    // A window is free when it is not in the active list, even if it is still fading out. If all
    // are taken a new one joins the pool, so the pool grows with the largest number open at once.
    for (DialogWindow* d : dialogPool) {
        if (std::find(activeDialogs.begin(), activeDialogs.end(), d) == activeDialogs.end()) return d;
    }
    return CreateNewDialog();
}

DialogWindow* DialogSystem::CreateNewDialog() {
    if (!srcDialogWindow || !master) return nullptr;
    const bool wasActive = srcDialogWindow->gameObject().activeSelf();
    // The copy is made active so its components wake; the template itself stays as it was.
    srcDialogWindow->gameObject().SetActive(true);
    engine::GameObject& copy = engine::Instantiate(srcDialogWindow->gameObject(), dialogsContainer);
    srcDialogWindow->gameObject().SetActive(wasActive);
    DialogWindow* dialog = copy.GetComponent<DialogWindow>();
    if (!dialog) return nullptr;
    dialog->dialogSystem = this;
    dialog->Setup(*master);
    copy.SetActive(false);
    dialogPool.push_back(dialog);
    return dialog;
}

void DialogSystem::AddNewActiveDialog(DialogWindow& dialog) {
    // New windows go in at the back and the sort is stable, so among equals the newest ends up on
    // top: adding a second window of priority 1 to priorities 1 and 3 gives old 1, new 1, 3.
    activeDialogs.push_back(&dialog);
    std::stable_sort(activeDialogs.begin(), activeDialogs.end(),
                     [](const DialogWindow* a, const DialogWindow* b) { return a->CompareTo(*b) < 0; });
    // Later siblings draw over earlier ones: the highest priority on top.
    for (size_t i = 0; i < activeDialogs.size(); i++)
        activeDialogs[i]->transform().SetSiblingIndex(static_cast<int>(i));
    anyOpen.SetTarget(1.0f);
}

void DialogSystem::DisableActiveDialog(DialogWindow& dialog) {
    const auto it = std::find(activeDialogs.begin(), activeDialogs.end(), &dialog);
    // Closing a window twice ends here, since the first Close already took it off the list.
    if (it == activeDialogs.end()) {
        engine::Log::Error("Dialog not found in activeDialogs list");
        return;
    }
    activeDialogs.erase(it);
    if (activeDialogs.empty() && !closingAll) {
        closingAll = true;  // the window is already closing; the flag only follows
        anyOpen.SetTarget(0.0f);
        closingAll = false;
    }
}

DialogWindow* DialogSystem::Show(DialogWindow::OrderPriority priority, const char* title, const char* description,
                                 const char* affirmative, const char* negative, std::function<void()> yes,
                                 std::function<void()> no) {
    DialogWindow* dialog = GetDialogFromPool();
    if (!dialog) return nullptr;
    using engine::loc::LocalizationManager;
    // A null term gives an empty string; for the title or description that hides the label.
    auto tr = [](const char* term) { return term ? LocalizationManager::GetTranslation(term) : std::string(); };
    dialog->SetDialog(priority, tr(title), tr(description), tr(affirmative), tr(negative), std::move(yes),
                      std::move(no));
    // The sort inside reads the priority that SetDialog wrote, so the window must be filled before
    // it joins the list.
    AddNewActiveDialog(*dialog);
    dialog->Open();
    return dialog;
}

void DialogSystem::ShowGameCoreDialog() {
    // The refusal does nothing but is not null, so its button shows and cancelling works like
    // pressing it.
    Show(
        DialogWindow::OrderPriority::GameCoreSignOut, "Menu/Dialogs/GameCoreSignOutTitle",
        "Menu/Dialogs/GameCoreSignOutDescription", "Menu/Dialogs/AffirmativeButton", "Menu/Dialogs/NegativeButton",
        [] {
            if (auto* sdk = CorvaneStudios::CorvaneSDK::Platform::SDK()) sdk->SignOut();
        },
        [] {});
}

void DialogSystem::ShowGamepadDisconnectedDialog() {
    // Without callbacks the window has no buttons and no cancel; it stays until
    // CloseGamepadDisconnectedDialog or the closing of every menu takes it away.
    Show(DialogWindow::OrderPriority::GameCoreGamepadDisconnected, "Menu/Dialogs/GamepadDisconnectedTitle",
         "Menu/Dialogs/GamepadDisconnectedDescription", "Menu/Dialogs/AffirmativeButton", "Menu/Dialogs/NegativeButton",
         nullptr, nullptr);
}

void DialogSystem::CloseGamepadDisconnectedDialog() {
    // Close erases from activeDialogs, so this walks a copy. The priority serves as the dialog's
    // identity: every open window that has it is closed.
    const std::vector<DialogWindow*> open = activeDialogs;
    for (DialogWindow* d : open) {
        if (d->priority == DialogWindow::OrderPriority::GameCoreGamepadDisconnected) d->Close(false);
    }
}

void DialogSystem::GameSuspendedDialog(std::function<void()> callback) {
    Show(DialogWindow::OrderPriority::GameCoreSuspend, "Menu/Dialogs/SuspendedTitle", "Menu/Dialogs/Suspended",
         "Menu/Dialogs/AffirmativeButtonAlternative", nullptr, std::move(callback), nullptr);
}

void DialogSystem::UserLoggedOutDialog() {
    Show(
        DialogWindow::OrderPriority::GameCoreSignOut, "Menu/Dialogs/UserSignedOutTitle", "Menu/Dialogs/UserSignedOut",
        "Menu/Dialogs/AffirmativeButtonAlternative", nullptr, [] {}, nullptr);
}

// ---- GamepadXboxDialog ----

GamepadXboxDialog::GamepadXboxDialog() { WantCallbacks(kUpdate); }

void GamepadXboxDialog::OnSetup(UiMaster& hub) {
    master = &hub;
    DriveGroupAndScale(openState, *this);
    UiMaster::AddState(openState);
}

void GamepadXboxDialog::Update() {
    if (!isCloseable || !master || !master->player) return;
    if (master->player->GetAnyButtonDown() || master->player->GetAnyNegativeButtonDown()) openState.SetTarget(0.0f);
}

// ---- SimpleMessage ----

SimpleMessage::SimpleMessage() { WantCallbacks(kUpdate); }

SimpleMessage::SimpleMessage(const SimpleMessage& other)
    : Component(other),
      text(other.text),
      openState(other.openState),
      startPos(other.startPos),
      defaultColor(other.defaultColor),
      backgrounds(other.backgrounds) {}

void SimpleMessage::OnCloned(const engine::CloneMap& map) {
    text = map.Remap(text);
    for (CornerImage*& b : backgrounds) b = map.Remap(b);
}

void SimpleMessage::OnStart(UiMaster& master) {
    // Show puts the message back here each time, undoing the sideways drift that Step adds.
    startPos = transform().localPosition();
    if (!backgrounds.empty() && backgrounds.front()) defaultColor = backgrounds.front()->color();
}

void SimpleMessage::OnSetup(UiMaster& master) {
    if (engine::ui::CanvasGroup* group = GroupOf(*this)) openState.Subscribe(*group);
    UiMaster::AddState(openState);
    // Disabled means no countdown and no drift; Show enables it again.
    SetEnabled(false);
}

void SimpleMessage::Show(float time, const glm::vec4& color) {
    openState.SetTarget(1.0f);
    SetEnabled(true);
    timer = time;
    SetBackgroundColor(color);
    // A new text may be longer: the label and what sizes itself by it lay out again.
    if (text) engine::ui::LayoutRebuilder::MarkLayoutForRebuild(text->gameObject());
    transform().SetLocalPosition(startPos);
}

void SimpleMessage::ShowMessage(const std::string& message, float time) {
    if (text) {
        // A localizer left on could replace the literal message with its term's translation;
        // ShowTerm turns it back on.
        if (auto* localize = text->GetComponent<engine::loc::Localize>()) localize->SetEnabled(false);
        text->SetText(message);
    }
    Show(time, defaultColor);
}

void SimpleMessage::ShowTerm(const std::string& term, float time) { ShowTerm(term, defaultColor, time); }

void SimpleMessage::ShowTerm(const std::string& term, const glm::vec4& color, float time) {
    if (text) {
        engine::loc::Localize* localize = text->GetComponent<engine::loc::Localize>();
        if (!localize) localize = &text->gameObject().AddComponent<engine::loc::Localize>();
        localize->SetEnabled(true);
        localize->SetTerm(term);
    }
    Show(time, color);
}

void SimpleMessage::SetParam(const std::string& param, const std::string& value) {
    if (!text) return;
    auto* params = text->GetComponent<engine::loc::LocalizationParamsManager>();
    if (!params) params = &text->gameObject().AddComponent<engine::loc::LocalizationParamsManager>();
    params->SetParameterValue(param, value);
}

void SimpleMessage::SetBackgroundColor(const glm::vec4& color) {
    for (CornerImage* b : backgrounds) {
        if (b) b->SetColor(color);
    }
}

void SimpleMessage::Step(float udt) {
    timer -= udt;
    glm::vec3 p = transform().localPosition();
    // The message drifts left by 3 units a second, so one shown for 2 s moves about 6 units before
    // the countdown disables this component and stops it.
    p.x -= 3.0f * udt;
    transform().SetLocalPosition(p);
    if (timer < 0.0f) {
        SetEnabled(false);
        openState.SetTarget(0.0f);  // it fades out where it is
    }
}

// A long frame (a large screenshot is drawn and written within one) counts no more than the
// engine's longest step, so the message it shows is still seen.
void SimpleMessage::Update() { Step(std::min(engine::Time::unscaledDeltaTime(), engine::Time::maximumDeltaTime())); }

void HubMessages::OnSetup(UiMaster& hub) {
    connection = hub.onMessage.AddScoped([this](const std::string& term, const glm::vec4& color) {
        if (message) message->ShowTerm(term, color, kSeconds);
    });
}

// ---- CloseSymbol ----

bool CloseSymbol::ShowsFor(MenuState state) {
    // Loading wins over every other flag: a closable menu combined with Loading shows no symbol.
    if (HasAny(state, MenuState::Loading)) return false;
    return HasAny(state, static_cast<MenuState>(kClosableMenus) | MenuState::Credits);
}

void CloseSymbol::OnSetup(UiMaster& hub) {
    master = &hub;
    if (auto* rt = GetComponent<engine::ui::RectTransform>()) connections.push_back(UiMaster::SubscribeToSafeArea(*rt));
    // The check hangs on the hub's update event because it switches its own object off; an update
    // callback of the inactive object would not run to switch it on again.
    connections.push_back(UiMaster::onUpdate.AddScoped([this] {
        if (master) gameObject().SetActive(ShowsFor(master->menuState));
    }));
    gameObject().SetActive(false);
}

// ---- SavingIndicator ----

void SavingIndicator::OnStart(UiMaster& master) {
    if (graphic) graphic->SetEnabled(false);
}

void SavingIndicator::Step(double unscaledTime, float udt) {
    // Half a turn a second: at 2.5 s this is fmod(-450, 360) = -90 degrees. The remainder is taken
    // in double, so the angle stays smooth after a long session when it narrows to float.
    const float turn = static_cast<float>(std::fmod(-180.0 * unscaledTime, 360.0));
    transform().SetLocalRotation(engine::Euler(0.0f, 0.0f, turn));
    // alpha runs past the visible 0 to 1 range to delay both ends. Rising at 3 a second from -2 it
    // stays hidden for about 0.67 s, so a 0.5 s save reaches -0.5 and never shows. Falling from 3
    // it stays full for about 0.67 s and is gone after 1 s.
    const float goal = on ? 3.0f : -2.0f;
    const float step = 3.0f * udt;
    alpha = alpha < goal ? std::min(alpha + step, goal) : std::max(alpha - step, goal);
    if (graphic) {
        graphic->SetEnabled(alpha > 0.0f);
        const float t = Clamp01(alpha);
        graphic->SetAlpha(t * t * (3.0f - 2.0f * t));
    }
    if (anchor) transform().SetPosition(anchor->position());
    // std::max lands exactly on -2, so the comparison is dependable. By then the graphic is off,
    // and updates stop until something enables the component again.
    if (!on && alpha == -2.0f) SetEnabled(false);
}

void SavingIndicator::Update() { Step(engine::Time::unscaledTime(), engine::Time::unscaledDeltaTime()); }

}  // namespace Kestrow::Ui
