#pragma once
// The save menu: every save slot of the save system as a card with its thumbnail, in a grid that
// fills the width. A tap loads the build; a long press, a right click or the gamepad's secondary
// button opens the focus view of one card (load, duplicate, hold to delete, copy its share code,
// back). Opening it refreshes the slot list in steps of at most 4 ms a frame, so it shows and takes
// input at once while the cards fill in. With a gamepad a cursor frame moves over the grid and two
// markers over the focus view's buttons. A counter of the slots in use shows near the save limit.
//
// Slots are reached only through the save system's interface; cards follow their slot's state and
// position, so the grid shows the slots in the save system's order.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "services/save/save_services.h"
#include "services/ui/ui_services.h"
#include "world/boot/scene_processing.h"
#include "world/hub/rapid_button.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine {
class Transform;
namespace loc {
class LocalizationParamsManager;
class Localize;
}  // namespace loc
namespace ui {
class CanvasGroup;
class Graphic;
class GridLayoutGroup;
class RawImage;
class RectTransform;
}  // namespace ui
}  // namespace engine

namespace Kestrow {
class IMenuMusic;
}

namespace Kestrow::Ui {

class BaseButton;
class BetterScrollRect;
class SaveMenu;
class SimpleMessage;

// One card: the slot's thumbnail on a button that swells on hover and presses in.
class SaveCard : public engine::Component {
public:
    SaveCard() = default;
    SaveCard(const SaveCard& other);

    engine::ui::RawImage* image = nullptr;
    BaseButton* baseButton = nullptr;
    MetaSave* metaSave = nullptr;
    UpdateState scaleZ{1.0f};
    UpdateState scaleXY{1.0f};
    bool hasBeenEnabled = false;
    int index = 0;

    // Once per card: its scale follows the button, its look the menu's focus view, and its
    // visibility and position its slot.
    void Setup(UiMaster* master);

protected:
    void OnCloned(const engine::CloneMap& map) override;

private:
    std::vector<engine::ScopedConnection> connections;
};

// The slots-used label: two localised texts showing the same (a line and its shade).
class MaxSavesCounter : public engine::Component {
public:
    engine::loc::Localize* localizeTop = nullptr;
    engine::loc::LocalizationParamsManager* localizationParamsManagerTop = nullptr;
    engine::loc::Localize* localizeChild = nullptr;
    engine::loc::LocalizationParamsManager* localizationParamsManagerChild = nullptr;

    void UpdateCountText(const std::string& current, const std::string& max);
};

// Holds the focused card's picture.
class FocusedSaveCard : public engine::Component {
public:
    engine::ui::RawImage* image = nullptr;
    engine::ui::CanvasGroup* canvasGroup = nullptr;
};

class SaveMenu : public engine::Component,
                 public UiMaster::IUiSetup,
                 public ISaveMenu,
                 public SceneProcessing::IOnScenePostProcess {
public:
    enum class StatusUIState : int32_t { Closed = 0, Open = 1, Focus = 2 };
    enum class MenuInitState : int32_t { Begin = 0, RefreshFiles = 1, SaveCards = 2, Done = 3 };

    // Seconds a press on a card must last to open its focus view instead of loading it.
    static constexpr double focusedCardHeldTime = 0.8;
    // The opening work's share of a frame.
    static constexpr double initBudgetMs = 4.0;
    // Interface units the tall focus layout loses on platforms without a clipboard.
    static constexpr float noClipboardShrink = 54.0f;

    SaveMenu();
    SaveMenu(const SaveMenu&) = delete;

    // --- Scene references ---
    BetterScrollRect* cardsListScrollRect = nullptr;
    engine::Transform* scaleAnim = nullptr;
    engine::ui::RectTransform* gridSizeScaling = nullptr;
    engine::ui::CanvasGroup* canvasGroup = nullptr;
    engine::ui::CanvasGroup* focusCanvasGroup = nullptr;
    engine::Transform* focusScaleAnim = nullptr;
    engine::ui::RawImage* tallFocusedImage = nullptr;
    engine::ui::RawImage* wideFocusedImage = nullptr;
    engine::ui::RectTransform* tallFocusFrame = nullptr;
    engine::ui::RectTransform* wideFocusFrame = nullptr;
    engine::ui::RectTransform* tallFocusButtonContainer = nullptr;
    engine::ui::RectTransform* wideFocusButtonContainer = nullptr;
    engine::ui::RectTransform* focusButtonContainer = nullptr;
    engine::ui::RectTransform* focusFrame = nullptr;
    engine::GameObject* focusCopy = nullptr;
    engine::Transform* saveCardContainer = nullptr;
    engine::ui::GridLayoutGroup* grid = nullptr;
    SaveCard* srcSaveCard = nullptr;
    engine::ui::CanvasGroup* gamepadCursor = nullptr;
    engine::ui::Graphic* focusGamepadCursor0 = nullptr;
    engine::ui::Graphic* focusGamepadCursor1 = nullptr;
    IMenuMusic* menuMusic = nullptr;
    SimpleMessage* focusedCardDuplicateMessage = nullptr;
    // Where the menu's own new-build button shows why it cannot start one.
    SimpleMessage* newBuildMessage = nullptr;
    MaxSavesCounter* maxSavesCounter = nullptr;
    // The save limit as the platform sets it; the largest value means none.
    int32_t maxSaveGameCount = ISaveSystem::maxSaveGameCount;

    // --- State ---
    UiMaster* master = nullptr;
    SaveCard* focusedCard = nullptr;
    SaveCard* gamepadCard = nullptr;
    BaseButton* selectedFocusButton = nullptr;
    std::vector<BaseButton*> focusButtons;
    std::vector<SaveCard*> saveCards;
    UpdateState visibleState{0.0f};
    UpdateState openState{0.0f};
    UpdateState focusCardState{0.0f};
    UpdateState menuScaleState{1.2f};
    UpdateState gamepadState{0.0f};
    UpdateState focusGamepadState{0.0f};
    RapidButton rapidGamepadButton = RapidButton::uiNavigation;
    bool snapFocusGamepad = true;
    bool gridSizeDirty = true;
    MenuInitState menuInitState = MenuInitState::Begin;
    int columns = 1;
    // Milliseconds on a steady clock; tests give their own.
    std::function<double()> clockMs;
    engine::Event<int> onTotalSaveGameCountUpdate;

    // --- What the boot, the hub and the side menu call ---
    void Open() override;
    void Close() override;
    void Toggle() override;
    void OpenWithoutRefresh() override;
    void SnapScrolls() override;
    void ResetNavigation();
    void ResetSaveCardOrder() override;
    void SetGridRectSizeDirty() { gridSizeDirty = true; }
    void SortAllCards() {}
    void NewButton(SimpleMessage* message) override;

    // --- What the controls call ---
    void Clicked(SaveCard& card);
    void CancelFocusClicked();
    void Button_SideCancel(BaseButton& button);
    void Button_Focus_Load();
    void Button_Focus_CopyToClipboard();
    void Button_Focus_Duplicate();
    void Button_Focus_Delete_Down() {}
    void Button_Focus_Delete_Full();

    // --- The panel ---
    void SetUIState(StatusUIState state);
    void OpenFocus(SaveCard& card);
    // Runs the action unless the save limit (or unfinished work) says no; then the reason shows
    // on the message element for 2 s.
    void ExecuteIfSaveSystemAllows(const std::function<void()>& methodToExecute, SimpleMessage* infoMessageElement);
    void OnTotalSaveGameCount(int count);
    // One step of the opening work; true while more remains.
    bool MenuInit(const std::function<bool()>& keepGoing);
    // The opening work and the gamepad, one frame.
    void FrameUpdate();
    void FrameLateUpdate();

    // --- Layout ---
    void OnDimensionsChange();
    void SetGridRect();
    void SetFocusFrameScale();
    void MaybeUpdateGridRectSize();

    // --- Gamepad ---
    void GamepadUpdate();
    void FocusGamepadUpdate();
    void GamepadCursorMotion();
    void FocusGamepadCursorMotion();
    void SetGamepadCard(SaveCard* card);
    // The cursor on the card at its centre.
    void AttachGamepadCursor();
    // The cursor's look for its shown value v.
    void ApplyGamepadCursor(float v);
    void GridGamepadCheck();
    void FocusGamepadCheck();
    // Of the other focus buttons, the nearest in direction d (screen x right, y up), vertical
    // distances counting double; nullptr when none lies that way.
    BaseButton* NearestFocusButton(glm::vec2 d) const;

    ISaveSystem* saves() const;
    // Slots counted against the limit: the files, and the build on screen when it has none yet.
    int TotalSaveCount() const;

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;
    void OnScenePostProcess(bool isBuild, SceneProcessing::TargetPlatformFlags platform) override;

protected:
    void Update() override { FrameUpdate(); }
    void LateUpdate() override { FrameLateUpdate(); }

private:
    void MakeCard(MetaSave& metaSave);
    bool ShowNextThumbnail();
    // Closed, the dim cleared and the side menu opened: leaving the menu the way it came.
    void BackToSideMenu();
    const UpdateState* inputGamepadState() const;
    std::vector<engine::ScopedConnection> connections;
};

}  // namespace Kestrow::Ui
