/*
 * Drives a menu of save cards through a few animated states: SetUIState gives them targets for
 * closed, open and focus, and the subscribers made in OnSetup turn the moving values into scale,
 * visibility and cursors. OnStart and OnSetup must come first, as they store the hub through which
 * the save system, dimmer and input are reached. The save system announces a slot, MakeCard clones
 * the template for it, and a click loads the slot or opens the focus view on it. After an opening,
 * FrameUpdate takes MenuInit from Begin to Done in slices of a time budget, while FrameLateUpdate
 * settles the grid's height and moves the cursor.
 */
#include "panels/save_menu.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/clipboard.h"
#include "engine/game_object.h"
#include "engine/loc/localization.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "input/input_mode_manager.h"
#include "services/presentation/presentation_services.h"
#include "ui/buttons.h"
#include "ui/interface_graphics.h"
#include "ui/navigation.h"
#include "ui/screen_services.h"
#include "ui/slider_scroll.h"
#include "util/number_strings.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

namespace {
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The steady clock does not jump when the system time is changed, so a difference of two readings
// is a true span for the frame budget.
double SteadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// ---- SaveCard ----

SaveCard::SaveCard(const SaveCard& other)
    : Component(other),
      image(other.image),
      baseButton(other.baseButton),
      scaleZ(other.scaleZ),
      scaleXY(other.scaleXY) {}

// The copy constructor takes over pointers to the template's own parts; remapping turns them to
// the matching parts of the clone. Without it a new card would listen to the template's button and
// put its picture on the template's image.
void SaveCard::OnCloned(const engine::CloneMap& map) {
    image = map.Remap(image);
    baseButton = map.Remap(baseButton);
}

// Runs once per card, and metaSave must be set before it: a card without a slot gets its
// animations but returns before the slot's events are bound, and a later call does not make up for
// it. A null master is looked up among the parents.
void SaveCard::Setup(UiMaster* master) {
    // MakeCard sets up its card at once and OnSetup later goes over the whole list, so a card can
    // come here twice; the flag keeps the second pass from subscribing everything again.
    if (hasBeenEnabled) return;
    hasBeenEnabled = true;
    if (!master) master = gameObject().GetComponentInParent<UiMaster>(true);
    SaveMenu* menu = gameObject().GetComponentInParent<SaveMenu>(true);

    engine::Transform& t = transform();
    // Between the end points 0 and 1 the state's value is the scale itself. Snapping to the scale
    // the object has now lets the first hover or press animate from there.
    scaleZ.SubscribeScale(t, UpdateState::Axis::Z, 0.0f, 1.0f).SnapTo(t.localScale().z);
    scaleXY.SubscribeScale(t, UpdateState::Axis::XY, 0.0f, 1.0f).SnapTo(t.localScale().x);

    // Every card fades back while the focus view is open.
    DistanceFieldSettings* settings0 = gameObject().GetComponentInChildren<DistanceFieldSettings>(true);
    DistanceFieldSettings* settings1 = image ? image->GetComponent<DistanceFieldSettings>() : nullptr;
    if (menu) {
        // At value 0.5 the outline is 0.65 and the fill 0.75; fully open they reach 0.3 and 0.5.
        // The clamp holds them in those ranges if the value leaves 0 to 1.
        menu->focusCardState.Subscribe([settings0, settings1](float value) {
            const float v = Clamp01(value);
            if (settings0) settings0->SetOutline(1.0f - 0.7f * v);
            if (settings1) settings1->SetFill(1.0f - 0.5f * v);
        });
    }

    UiMaster::AddState(scaleZ);
    UiMaster::AddState(scaleXY);
    if (baseButton) {
        connections.push_back(baseButton->Subscribe([this](BaseButton::State state) {
            switch (state) {
            case BaseButton::State::None:
                scaleXY.SetTarget(1.0f);
                scaleZ.SetTarget(1.0f);
                break;
            case BaseButton::State::Hover:
                scaleXY.SetTarget(1.02f);
                scaleZ.SetTarget(1.2f);
                break;
            case BaseButton::State::Pressed:
                scaleXY.SetTarget(0.98f);
                scaleZ.SetTarget(0.95f);
                break;
            // The targets of the previous state stay in force, so disabling a button does not by
            // itself move the card.
            case BaseButton::State::Disabled: break;
            }
        }));
    }

    if (!metaSave) return;
    // A slot already known to be broken starts hidden; later changes go by shouldBeVisible
    // instead.
    gameObject().SetActive(!metaSave->isBroken());
    connections.push_back(metaSave->onStateChange.AddScoped([this, menu] {
        // Read before SetActive, as the comparison below needs the old value: the grid's height
        // depends on the number of cards, so only a real change of visibility asks for a new one.
        const bool was = gameObject().activeSelf();
        const bool visible = metaSave->shouldBeVisible();
        gameObject().SetActive(visible);
        if (metaSave->shouldBeInPool()) transform().SetAsLastSibling();
        if (visible != was && menu) menu->SetGridRectSizeDirty();
    }));
    connections.push_back(metaSave->onIndexChange.AddScoped([this](int i) { transform().SetSiblingIndex(i); }));
    // Takes the slot's present place among its siblings; onIndexChange reports only later moves,
    // so without this a new card would stay where it was inserted.
    transform().SetSiblingIndex(metaSave->transform().GetSiblingIndex());
}

// ---- MaxSavesCounter ----

void MaxSavesCounter::UpdateCountText(const std::string& current, const std::string& max) {
    // Makes text such as 8/10. The parameter goes in before the term is set, so the term finds the
    // new value when it is applied.
    const std::string value = current + "/" + max;
    if (localizationParamsManagerTop) localizationParamsManagerTop->SetParameterValue("STRING", value, false);
    if (localizationParamsManagerChild) localizationParamsManagerChild->SetParameterValue("STRING", value, false);
    if (localizeTop) localizeTop->SetTerm("Menu/SaveMenuSlotsUsed");
    if (localizeChild) localizeChild->SetTerm("Menu/SaveMenuSlotsUsed");
}

// ---- SaveMenu: set-up ----

SaveMenu::SaveMenu() {
    WantCallbacks(kUpdate | kLateUpdate);
    // FrameUpdate reads time only through this member, so the budget can be measured with another
    // clock.
    clockMs = SteadyMs;
}

// Null until OnStart or OnSetup has stored the hub, and also when the hub has no world master, so
// callers test the result before use.
ISaveSystem* SaveMenu::saves() const {
    return master && master->worldMaster ? master->worldMaster->saveSystem : nullptr;
}

const UpdateState* SaveMenu::inputGamepadState() const {
    return master && master->inputModeManager ? &master->inputModeManager->gamepadState : nullptr;
}

// The template itself must not show up as a card. Its clones start switched off as well, which is
// why MakeCard switches each one on.
void SaveMenu::OnStart(UiMaster& hub) {
    master = &hub;
    if (srcSaveCard) srcSaveCard->gameObject().SetActive(false);
}

void SaveMenu::OnSetup(UiMaster& hub) {
    master = &hub;
    // One value serves twice: as the menu's local z position and as the x and y scale of the
    // animated part, whose own z scale is kept for focusCardState to drive.
    menuScaleState.Subscribe([this](float v) {
        glm::vec3 p = transform().localPosition();
        transform().SetLocalPosition({p.x, p.y, v});
        if (scaleAnim) {
            const glm::vec3 s = scaleAnim->localScale();
            scaleAnim->SetLocalScale({v, v, s.z});
        }
    });
    UiMaster::AddState(menuScaleState);

    openState.SubscribeToTarget(*this).PushValue();
    UiMaster::AddState(openState);

    visibleState.onTargetChange.Add([this](float target) {
        // SetUIState moves visibleState before openState, so this handler, called as the target
        // changes, still sees the old target of openState: opening from closed gives 24, closing
        // gives 12. Swapping those two calls would swap the speeds.
        visibleState.speed = openState.target() == 1.0f ? 12.0f : 24.0f;
        if (target == 1.0f && visibleState.current() == 0.0f && canvasGroup) canvasGroup->gameObject().SetActive(true);
    });
    if (canvasGroup) {
        visibleState.Subscribe(*canvasGroup);
        // The group's binding puts the object away while the value is 0, even as it starts to
        // rise: an opening menu stays on, so its work and its input start in this very frame.
        visibleState.onValueChanged.Add([this](float) {
            if (visibleState.target() == 1.0f) canvasGroup->gameObject().SetActive(true);
        });
    }
    UiMaster::AddState(visibleState);

    // Ties the hub's SaveMenu flag to openState. The handler at the end of this method watches the
    // same flag for changes made from outside.
    hub.AddMenuStateState(openState, MenuState::SaveMenu);

    if (focusCanvasGroup) focusCardState.Subscribe(*focusCanvasGroup);
    // Opening the focus view pushes the menu back while the view settles from 1.2 to its natural
    // size: halfway, at 0.5, the depth scale is 0.8 and the view's scale 1.1.
    if (scaleAnim) focusCardState.SubscribeScale(*scaleAnim, UpdateState::Axis::Z, 1.0f, 0.6f);
    if (focusScaleAnim) focusCardState.SubscribeScale(*focusScaleAnim, UpdateState::Axis::XY, 1.2f, 1.0f);
    // Sends the starting value through the bindings just made, so it has to follow them; otherwise
    // the view would keep its authored look until the first change.
    focusCardState.PushValue();
    UiMaster::AddState(focusCardState);

    connections.push_back(UiMaster::onDimensionsChange0.AddScoped([this] { OnDimensionsChange(); }));
    // The event reports only later changes, so the first layout is done by hand.
    OnDimensionsChange();

    if (ISaveSystem* s = saves()) {
        connections.push_back(s->onNewMetaSave().AddScoped([this](MetaSave& slot) { MakeCard(slot); }));
        connections.push_back(
            s->onTotalSaveGameCountUpdate().AddScoped([this](int count) { onTotalSaveGameCountUpdate.Invoke(count); }));
    }
    // Covers cards that were in the list before this point; Setup returns at once for those
    // MakeCard has already dealt with.
    for (auto it = saveCards.rbegin(); it != saveCards.rend(); ++it) (*it)->Setup(&hub);

    // The grid cursor: shown while the menu is up in gamepad mode and the focus view is not.
    gamepadState.onTargetChange.Add([this](float target) {
        if (target == 1.0f && gamepadState.current() == 0.0f && gamepadCard) AttachGamepadCursor();
    });
    gamepadState.Subscribe([this](float v) { ApplyGamepadCursor(v); });
    // Whether the grid cursor shows depends on the menu, the focus cursor and the input mode, so a
    // change in any of the three runs the check again.
    visibleState.onValueChanged.Add([this](float) { GridGamepadCheck(); });
    focusGamepadState.onValueChanged.Add([this](float) { GridGamepadCheck(); });
    if (hub.inputModeManager) {
        connections.push_back(hub.inputModeManager->gamepadState.onValueChanged.AddScoped([this](float) {
            GridGamepadCheck();
            FocusGamepadCheck();
        }));
    }
    UiMaster::AddState(gamepadState);
    for (engine::ui::Graphic* cursor : {focusGamepadCursor0, focusGamepadCursor1}) {
        if (cursor) focusGamepadState.Subscribe(*cursor);
    }
    focusCardState.onValueChanged.Add([this](float) { FocusGamepadCheck(); });
    UiMaster::AddState(focusGamepadState);

    // Counts arrive here from two sides: the save system's updates passed on above, and SetUIState
    // when the menu opens from fully closed.
    connections.push_back(onTotalSaveGameCountUpdate.AddScoped([this](int count) { OnTotalSaveGameCount(count); }));
    if (auto* rt = GetComponent<engine::ui::RectTransform>()) connections.push_back(UiMaster::SubscribeToSafeArea(*rt));

    // Something else took the menu's flag away (the close symbol closes every menu): the menu goes
    // with it rather than staying on screen without its per-frame work.
    hub.SubscribeToMenuState([this](MenuState before, MenuState after) {
        // When Close drops the flag, visibleState is already heading for 0 and this does nothing.
        // A target still at 1 means the flag was taken from elsewhere. The dimmer is left alone if
        // loading has begun.
        if (HasAny(before, MenuState::SaveMenu) && !HasAny(after, MenuState::SaveMenu) &&
            visibleState.target() == 1.0f) {
            if (menuMusic) menuMusic->StopPlaying(1.0f);
            SetUIState(StatusUIState::Closed);
            if (master && master->dim && !HasAny(after, MenuState::Loading)) master->dim->SetState(IDim::State::Clear);
        }
    });
}

// On platforms outside this list the copy button goes, and the tall frame and its button area lose
// the same height so that no gap remains. A button switched off here is also left out of
// focusButtons, which MenuInit fills with shown buttons only.
void SaveMenu::OnScenePostProcess(bool, SceneProcessing::TargetPlatformFlags platform) {
    using SceneProcessing::TargetPlatformFlags;
    const TargetPlatformFlags withClipboard = TargetPlatformFlags::Windows | TargetPlatformFlags::Mac |
                                              TargetPlatformFlags::Linux | TargetPlatformFlags::Android |
                                              TargetPlatformFlags::IOS;
    if (SceneProcessing::SharesFlag(platform, withClipboard)) return;
    for (engine::ui::RectTransform* rt : {tallFocusFrame, tallFocusButtonContainer}) {
        if (rt) rt->SetSizeDelta(rt->sizeDelta() - glm::vec2(0.0f, noClipboardShrink));
    }
    if (focusCopy) focusCopy->SetActive(false);
}

// The order matters: the slot is assigned before Setup, which binds to it, and the card joins
// saveCards last. Nothing is made if the template or the container is not wired.
void SaveMenu::MakeCard(MetaSave& metaSave) {
    if (!srcSaveCard || !saveCardContainer) return;
    SaveCard* card = engine::Instantiate(*srcSaveCard, saveCardContainer);
    if (!card) return;
    card->gameObject().SetActive(true);
    card->metaSave = &metaSave;
    // While the menu opens, the opening work gives the card its picture (ShowNextThumbnail).
    if (card->image && menuInitState == MenuInitState::Done) card->image->SetTexture(metaSave.texture);
    card->Setup(master);
    if (card->baseButton) {
        SaveCard* target = card;
        card->baseButton->onClick.Add([this, target] { Clicked(*target); });
    }
    saveCards.push_back(card);
    gridSizeDirty = true;
}

// ---- SaveMenu: opening and closing ----

void SaveMenu::Open() {
    // The save system hears of the opening before the state changes, so it comes ahead of the
    // refresh steps that MenuInit runs in later frames.
    if (ISaveSystem* s = saves()) s->OnSaveMenuOpen();
    if (menuMusic) menuMusic->StartPlaying();
    SetUIState(StatusUIState::Open);
}

void SaveMenu::Close() {
    if (menuMusic) menuMusic->StopPlaying(1.0f);
    SetUIState(StatusUIState::Closed);
}

void SaveMenu::Toggle() {
    // Goes by the target, not the moving value, so a toggle during the closing animation opens the
    // menu again.
    if (openState.target() == 1.0f) Close();
    else Open();
}

// Leaves out the save system's notice and the music. MenuInit still starts over if openState had
// come to rest at 0.
void SaveMenu::OpenWithoutRefresh() { SetUIState(StatusUIState::Open); }

void SaveMenu::SnapScrolls() {
    if (!cardsListScrollRect) return;
    // Target and current value are set together, so the list jumps to the position instead of
    // gliding there.
    cardsListScrollRect->normPosTarget.y = 1.0f;
    cardsListScrollRect->normPosCurrent.y = 1.0f;
}

void SaveMenu::ResetNavigation() {
    if (cardsListScrollRect) cardsListScrollRect->normPosTarget.y = 0.0f;
    if (saveCardContainer && saveCardContainer->childCount() > 0) {
        SetGamepadCard(saveCardContainer->GetChild(0).gameObject().GetComponent<SaveCard>());
        AttachGamepadCursor();
    }
}

void SaveMenu::ResetSaveCardOrder() {
    if (saveCardContainer) {
        // Going from the end keeps the indexes still to be visited unchanged when a child moves
        // last; going forward would skip the one that slides into its place. With b and d
        // inactive, A b C d becomes A C d b: shown cards keep their order, and hidden ones end up
        // reversed behind them.
        for (int i = saveCardContainer->childCount() - 1; i >= 0; i--) {
            engine::Transform& child = saveCardContainer->GetChild(i);
            if (!child.gameObject().activeSelf()) child.SetAsLastSibling();
        }
    }
    // Comes after the sorting so that child 0, which it selects, is a shown card if there is one.
    ResetNavigation();
}

// Counts the build in hand too if it has no slot or was never saved: 9 saves and an unsaved build
// give 10. Without a save system the count is 0.
int SaveMenu::TotalSaveCount() const {
    ISaveSystem* s = saves();
    if (!s) return 0;
    const MetaSave* current = s->currentMetaSave();
    return s->totalSaveGameCount() + (!current || current->state == MetaSave::State::NotYetSaved ? 1 : 0);
}

// The one place where the states get their targets together. Focus leaves visibleState and
// openState alone, so it expects a menu that is already open; Open also serves as the way back
// from Focus.
void SaveMenu::SetUIState(StatusUIState state) {
    switch (state) {
    case StatusUIState::Closed:
        visibleState.SetTarget(0.0f);
        openState.SetTarget(0.0f);
        focusCardState.SetTarget(0.0f);
        menuScaleState.SetTarget(1.2f);
        break;
    case StatusUIState::Open:
        visibleState.SetTarget(1.0f);
        // Only an opening from fully closed restarts the loading work. Coming back from the focus
        // view, or reopening before the closing animation ends, finds a value above 0 and keeps
        // what is there.
        if (openState.current() == 0.0f) {
            menuInitState = MenuInitState::Begin;
            onTotalSaveGameCountUpdate.Invoke(TotalSaveCount());
            OnDimensionsChange();
        }
        if (master && master->dim) master->dim->SetState(IDim::State::Dim);
        openState.SetTarget(1.0f);
        focusCardState.SetTarget(0.0f);
        menuScaleState.SetTarget(1.0f);
        break;
    case StatusUIState::Focus:
        focusCardState.SetTarget(1.0f);
        menuScaleState.SetTarget(0.9f);
        break;
    }
}

void SaveMenu::OpenFocus(SaveCard& card) {
    focusedCard = &card;
    SetUIState(StatusUIState::Focus);
    const std::shared_ptr<engine::Texture> texture = card.metaSave ? card.metaSave->texture : nullptr;
    // Both pictures are set although one frame shows at a time, since a change of screen size can
    // switch to the other while the view is open.
    for (engine::ui::RawImage* image : {tallFocusedImage, wideFocusedImage}) {
        if (image) image->SetTexture(texture);
    }
}

void SaveMenu::BackToSideMenu() {
    Close();
    if (!master) return;
    // Close leaves the dimmer as it is, so it is cleared here. The side menu is toggled only when
    // its flag is off, because toggling an open one would close it.
    if (master->dim) master->dim->SetState(IDim::State::Clear);
    if (master->sideMenu && !HasAny(master->menuState, MenuState::SideMenu)) master->sideMenu->Toggle();
}

// ---- SaveMenu: controls ----

void SaveMenu::Clicked(SaveCard& card) {
    if (!card.baseButton) return;
    const engine::ui::PointerEventData& e = card.baseButton->eventData;
    if (e.pointerId == engine::ui::PointerEventData::kMouseMiddle) return;
    if (e.pointerId == engine::ui::PointerEventData::kMouseRight) {
        OpenFocus(card);
        return;
    }
    const double held = engine::Time::unscaledTime() - card.baseButton->holdTime;
    if (held > focusedCardHeldTime) OpenFocus(card);
    else if (master && card.metaSave) master->LoadMetaSave(*card.metaSave);
}

void SaveMenu::CancelFocusClicked() {
    SetUIState(StatusUIState::Open);
    focusCardState.SetTarget(0.0f);
}

void SaveMenu::Button_SideCancel(BaseButton& button) {
    // A drag that ends over this area is a scroll gesture and must not close the menu.
    if (button.eventData.dragging) return;
    BackToSideMenu();
}

void SaveMenu::NewButton(SimpleMessage* message) {
    UiMaster* hub = master;
    // A new build takes up a slot, so it goes through the same limit check as duplicating. The
    // caller's message element is used if given, else the menu's own.
    ExecuteIfSaveSystemAllows(
        [hub] {
            if (hub) hub->StartNew();
        },
        message ? message : newBuildMessage);
}

void SaveMenu::Button_Focus_Load() {
    if (master && focusedCard && focusedCard->metaSave) master->LoadMetaSave(*focusedCard->metaSave);
}

void SaveMenu::Button_Focus_CopyToClipboard() {
    if (!focusedCard || !focusedCard->metaSave) return;
    const SaveData& record = focusedCard->metaSave->saveData;
    std::string code = record.saveString.value_or(std::string());
    // A record without its code (an older file) still holds the build the code is made from.
    if (code.empty() && !record.corners.empty() && master && master->worldMaster &&
        master->worldMaster->textSaveSystem) {
        code = master->worldMaster->textSaveSystem->SaveToString(record.corners, record.voxels);
    }
    engine::Clipboard::SetText(code);
}

void SaveMenu::Button_Focus_Duplicate() {
    ISaveSystem* s = saves();
    if (!s || !focusedCard || !focusedCard->metaSave) return;
    MetaSave* slot = focusedCard->metaSave;
    // The slot is held by the action itself rather than read from focusedCard again when it runs.
    // The menu returns to the grid only if the copy was allowed; otherwise the focus view stays
    // open with the message.
    ExecuteIfSaveSystemAllows(
        [this, s, slot] {
            s->DuplicateSave(*slot);
            SetUIState(StatusUIState::Open);
        },
        focusedCardDuplicateMessage);
}

void SaveMenu::Button_Focus_Delete_Full() {
    ISaveSystem* s = saves();
    if (!s || !focusedCard || !focusedCard->metaSave) return;
    // This and the position are read before the card is moved and its slot deleted, since both
    // steps change what they would say.
    const bool wasGamepadCard = focusedCard == gamepadCard;
    const int p = focusedCard->transform().GetSiblingIndex();
    // With the card at the end, the remaining ones close up and the first places belong to them.
    focusedCard->transform().SetAsLastSibling();
    bool wasCurrent = false;
    s->DeleteMetaSaveFromDisk(*focusedCard->metaSave, wasCurrent);
    SetUIState(StatusUIState::Open);
    // Has to follow SetUIState, which sets the dimmer to Dim on opening and would overwrite Dark.
    if (wasCurrent && master && master->dim) master->dim->SetState(IDim::State::Dark);
    const int n = s->validMetaSaveCount();
    // With four cards and p = 1, n is 3 after the deletion and at becomes (1 + 3 + 1) % 3 = 2. The
    // remainder keeps the position among the n valid cards, and n of at least 1 keeps the division
    // defined.
    if (wasGamepadCard && n >= 1 && saveCardContainer) {
        // The position after p in the new order, not the card that followed the deleted one.
        const int at = (p + n + 1) % n;
        if (at < saveCardContainer->childCount()) {
            SetGamepadCard(saveCardContainer->GetChild(at).gameObject().GetComponent<SaveCard>());
            AttachGamepadCursor();
        }
    }
    gridSizeDirty = true;
}

// Runs the method at once or not at all; a refused call is not kept for later. Without a save
// system it does nothing, not even show a message.
void SaveMenu::ExecuteIfSaveSystemAllows(const std::function<void()>& methodToExecute,
                                         SimpleMessage* infoMessageElement) {
    ISaveSystem* s = saves();
    if (!s) return;
    // Includes a build not yet saved: with a limit of 10, 9 saves and such a build already make
    // 10, and the method is refused.
    const int total = TotalSaveCount();
    const int max = maxSaveGameCount;
    // The largest integer means no limit, so the count does not matter and there is no wait for a
    // running refresh.
    if (max == std::numeric_limits<int32_t>::max()) {
        methodToExecute();
        return;
    }
    const glm::vec4 warning = master ? master->messageColorWarning : glm::vec4(1.0f);
    // While files are still being read or requests are open the count may change, so comparing it
    // with the limit must wait.
    if (s->refreshState() != ISaveSystem::State::Done || s->activeRequestsCounter() != 0) {
        if (infoMessageElement) infoMessageElement->ShowTerm("Menu/LoadingInProcess", warning, 2.0f);
    } else if (total < max) {
        methodToExecute();
    } else if (infoMessageElement) {
        infoMessageElement->SetParam("STRING", Veln::Utils::NumberStrings::Get(max));
        infoMessageElement->ShowTerm("Menu/SaveCountReached", warning, 2.0f);
    }
}

void SaveMenu::OnTotalSaveGameCount(int count) {
    if (!maxSavesCounter) return;
    const int max = maxSaveGameCount;
    // With a limit of 10 the counter appears at 8 and is hidden at 7. A limit of 0 is caught
    // before the division, and the no-limit value gives a ratio near 0, which keeps the counter
    // hidden.
    const bool nearLimit = max > 0 && static_cast<double>(count) / static_cast<double>(max) >= 0.8;
    maxSavesCounter->gameObject().SetActive(nearLimit);
    maxSavesCounter->UpdateCountText(Veln::Utils::NumberStrings::Get(count), Veln::Utils::NumberStrings::Get(max));
}

// ---- SaveMenu: per frame ----

bool SaveMenu::MenuInit(const std::function<bool()>& keepGoing) {
    // Does one step per call and returns true while the caller should call again, so the budget
    // can be checked between steps. The order matters: the refresh comes before the cards'
    // pictures, as it can change which slots there are.
    switch (menuInitState) {
    case MenuInitState::Begin: {
        focusButtons.clear();
        if (focusCanvasGroup) {
            std::vector<BaseButton*> found;
            focusCanvasGroup->gameObject().GetComponentsInChildren<BaseButton>(true, found);
            // The buttons shown: those whose own objects are on, up to the focus view.
            for (BaseButton* b : found) {
                // The walk stops below the focus view and leaves out its own active flag, since
                // the view is put away while it is closed, as it is when the menu opens.
                bool shown = true;
                for (const engine::Transform* t = &b->transform(); t && t != &focusCanvasGroup->transform();
                     t = t->parent()) {
                    shown = shown && t->gameObject().activeSelf();
                }
                // The area around the view cancels; it is no button to move to.
                if (shown && b->GetComponent<NavigableButton>()) focusButtons.push_back(b);
            }
        }
        // A selected card that is still shown keeps the cursor; otherwise the first child takes
        // it.
        if ((!gamepadCard || !gamepadCard->gameObject().activeSelf()) && saveCardContainer &&
            saveCardContainer->childCount() > 0) {
            SetGamepadCard(saveCardContainer->GetChild(0).gameObject().GetComponent<SaveCard>());
            AttachGamepadCursor();
        }
        menuInitState = MenuInitState::RefreshFiles;
        return true;
    }
    case MenuInitState::RefreshFiles: {
        ISaveSystem* s = saves();
        // The refresh gets keepGoing so that it can stop inside a step when the budget runs out.
        // The stage moves on when it reports nothing left, or when there is no save system.
        if (!s || !s->IterateRefresh(keepGoing)) menuInitState = MenuInitState::SaveCards;
        return true;
    }
    case MenuInitState::SaveCards:
        if (!ShowNextThumbnail()) menuInitState = MenuInitState::Done;
        return true;
    case MenuInitState::Done: return false;
    }
    return false;
}

// Each picture goes to the graphics card in a step of its own, first rows first, so that a menu of
// many builds fills in over frames within the opening budget instead of uploading every picture
// when it is first drawn.
bool SaveMenu::ShowNextThumbnail() {
    if (!saveCardContainer) return false;
    for (int i = 0; i < saveCardContainer->childCount(); i++) {
        SaveCard* card = saveCardContainer->GetChild(i).gameObject().GetComponent<SaveCard>();
        // A picture that already matches its slot's marks the card as done, so no separate
        // progress is kept and a slot whose texture changes is picked up again. A slot without a
        // picture matches an empty image and takes no step.
        if (!card || !card->image || !card->metaSave || card->image->texture() == card->metaSave->texture) continue;
        if (card->metaSave->texture) card->metaSave->texture->PrepareForSampling();
        card->image->SetTexture(card->metaSave->texture);
        return true;
    }
    return false;
}

void SaveMenu::FrameUpdate() {
    const double start = clockMs();
    const auto keepGoing = [this, start] { return clockMs() - start < initBudgetMs; };
    // A refresh step that leaves the refresh waiting for the disk ends the frame's work: more
    // steps before the next frame would get nothing done, and the rest of the budget is the frame's.
    while (true) {
        // Noted before the step, because MenuInit may move to the next stage; only a refresh that
        // was running and still is can be waiting for the disk.
        const bool refreshing = menuInitState == MenuInitState::RefreshFiles;
        // The step runs before the budget is tested, so each frame gets at least one done even
        // with a tiny budget and the opening work cannot stall.
        if (!MenuInit(keepGoing) || !keepGoing()) break;
        const ISaveSystem* s = saves();
        if (refreshing && menuInitState == MenuInitState::RefreshFiles && s && s->refreshWaiting()) break;
    }
    // Placed after the loading work, which therefore goes on while the menu is closing; only the
    // cursor input needs a menu that is up.
    if (visibleState.target() != 1.0f) return;
    if (focusGamepadState.target() == 1.0f) FocusGamepadUpdate();
    else if (gamepadState.target() == 1.0f) GamepadUpdate();
}

void SaveMenu::FrameLateUpdate() {
    if (visibleState.target() != 1.0f) return;
    // Several changes in a frame merely set the flag, and this makes one resize of them. It comes
    // before the cursor motion so that the motion starts from the new size.
    MaybeUpdateGridRectSize();
    if (focusGamepadState.target() == 1.0f) FocusGamepadCursorMotion();
    else if (gamepadState.target() == 1.0f) GamepadCursorMotion();
}

// ---- SaveMenu: layout ----

void SaveMenu::OnDimensionsChange() {
    if (cardsListScrollRect) cardsListScrollRect->SetEnabled(true);
    SetGridRect();
    SetFocusFrameScale();
}

void SaveMenu::SetGridRect() {
    if (!grid || !gridSizeScaling) return;
    const engine::Transform* parent = grid->transform().parent();
    const engine::Transform* grand = parent ? parent->parent() : nullptr;
    const auto* area = grand ? grand->gameObject().GetComponent<engine::ui::RectTransform>() : nullptr;
    if (!area) return;
    const float w = area->width();
    const float cell = grid->cellSize.x;
    // Takes as many whole cells as fit, at least one, and scales the grid to fill the rest. With
    // cells of 240 and a width of 1000 there are 4 columns, 960 wide, scaled by about 1.042; a
    // width of 200 gives one column scaled by about 0.833.
    columns = cell > 0.0f ? std::max(1, static_cast<int>(std::floor(w / cell))) : 1;
    grid->constraint = engine::ui::GridLayoutGroup::Constraint::FixedColumnCount;
    grid->constraintCount = columns;
    gridSizeScaling->SetSizeWithCurrentAnchors(engine::ui::RectTransform::Axis::Horizontal,
                                               cell * static_cast<float>(columns));
    const float scale = cell > 0.0f ? w / (cell * static_cast<float>(columns)) : 1.0f;
    gridSizeScaling->transform().SetLocalScale({scale, scale, grid->transform().localScale().z});
    engine::ui::LayoutRebuilder::MarkLayoutForRebuild(grid->gameObject());
    // A new column count or scale changes the height the rows need, so the late update has to work
    // it out again.
    gridSizeDirty = true;
}

void SaveMenu::SetFocusFrameScale() {
    if (!focusFrame || !tallFocusFrame || !wideFocusFrame) return;
    const glm::vec2 room = focusFrame->size();
    // The scale at which a layout fits both ways, never above 1, so a frame is shrunk but not
    // enlarged. In a room of 800 by 600, a frame of 448 by 784 gets about 0.765 and one of 848 by
    // 448 about 0.943, so the wide one is shown. A tie goes to the tall one.
    const auto fit = [room](const engine::ui::RectTransform& layout) {
        const glm::vec2 natural = layout.sizeDelta();
        const float sx = natural.x > 0.0f ? Clamp01(room.x / natural.x) : 1.0f;
        const float sy = natural.y > 0.0f ? Clamp01(room.y / natural.y) : 1.0f;
        return std::min(sx, sy);
    };
    const float tall = fit(*tallFocusFrame), wide = fit(*wideFocusFrame);
    for (auto [rt, s] : {std::pair{tallFocusFrame, tall}, std::pair{wideFocusFrame, wide}}) {
        const glm::vec3 old = rt->transform().localScale();
        rt->transform().SetLocalScale({s, s, old.z});
    }
    const bool useTall = tall >= wide;
    tallFocusFrame->gameObject().SetActive(useTall);
    wideFocusFrame->gameObject().SetActive(!useTall);
    engine::ui::RectTransform* home = useTall ? tallFocusButtonContainer : wideFocusButtonContainer;
    if (focusButtonContainer && home) {
        // Both frames share one set of buttons, which moves into the one shown. The new parent
        // comes first because stretching is relative to it; the zero size delta then makes the
        // container fill it exactly.
        focusButtonContainer->transform().SetParent(&home->transform(), false);
        focusButtonContainer->Stretch();
        focusButtonContainer->SetSizeDelta(glm::vec2(0.0f));
    }
}

void SaveMenu::MaybeUpdateGridRectSize() {
    if (!gridSizeDirty) return;
    gridSizeDirty = false;
    ISaveSystem* s = saves();
    if (!grid || !gridSizeScaling || !s) return;
    const engine::Transform* parent = grid->transform().parent();
    const engine::Transform* grand = parent ? parent->parent() : nullptr;
    auto* area = grand ? grand->gameObject().GetComponent<engine::ui::RectTransform>() : nullptr;
    if (!area) return;
    const int n = s->validMetaSaveCount();
    // Rounds up: with 4 columns, 9 saves give 12 / 4 = 3 rows, 8 give 11 / 4 = 2, and none give 0.
    const int rows = (n + columns - 1) / std::max(columns, 1);
    // The cells are drawn at the scale SetGridRect chose, while the area around them is not scaled
    // by it, so its height must include that factor: 3 rows of 240 at 1.042 need about 750.
    const float height = grid->cellSize.y * static_cast<float>(rows) * gridSizeScaling->transform().localScale().y;
    area->SetSizeWithCurrentAnchors(engine::ui::RectTransform::Axis::Vertical, height);
}

}  // namespace Kestrow::Ui
