#pragma once
// The rebinding screens. ControlBinding lists the rebindable gameplay actions, one row per action
// and direction, for the keyboard and mouse or for the first pad, and listens for the element that
// replaces a row's binding. KeyboardAndMouseControlRemap is a picture of a keyboard whose keys are
// the bindings: a click highlights a key and listens for the key that takes its place. Both work on
// the input player's maps, load the player's stored bindings when they open and save them there.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/input/element_listener.h"
#include "engine/input/input.h"
#include "ui/navigation.h"
#include "ui/slider_scroll.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine::loc {
class Localize;
}
namespace engine::ui {
class CanvasGroup;
class RectTransform;
class Text;
}  // namespace engine::ui

namespace Kestrow::Ui {

class BaseButton;
class GenericControlsMenu;

// The category the screens offer, the menus' own category (switched off while listening) and the
// map layout used.
inline constexpr std::string_view kBindingCategory = "Default";
inline constexpr std::string_view kUiCategory = "UI";
inline constexpr std::string_view kBindingLayout = "Default";

class BindingRow : public engine::Component {
public:
    BindingRow() = default;
    BindingRow(const BindingRow&) = delete;

    static constexpr std::string_view kTermPrefix = "Input/";

    engine::ui::Text* actionText = nullptr;
    // With it the label is the term "Input/" + label, so it follows the language.
    engine::loc::Localize* actionTerm = nullptr;
    engine::ui::Text* buttonText = nullptr;
    BaseButton* baseButton = nullptr;
    const engine::input::InputAction* action = nullptr;
    engine::input::AxisRange actionRange = engine::input::AxisRange::Positive;
    int visibility = 2;  // a ControlBinding::RowVisibilityCategory

    void SetAction(const engine::input::InputAction* action, engine::input::AxisRange range, const std::string& label,
                   int visibility);
    void SetButton(const std::string& name, std::function<void(int, int, bool)> callback, int index, int mapId,
                   bool isAltField);

private:
    engine::ScopedConnection click;
};

class ControlBinding : public engine::Component,
                       public UiMaster::IUiSetup,
                       public GenericMenuNavigator::INavigableMenu {
public:
    enum class ControllerTypeGroup : int32_t { KeyboardAndMouse = 0, Joystick = 1 };
    enum RowVisibilityCategory : int32_t { KeyboardAndMouse = 0, Joystick = 1, All = 2 };
    struct TargetMapping {
        engine::input::ControllerMap* controllerMap = nullptr;
        int actionElementMapId = -1;
    };

    static const std::array<std::string_view, 9> bindingActions;
    static const std::array<std::string_view, 72> possibleBindingCharacters;

    ControlBinding() = default;
    ControlBinding(const ControlBinding&) = delete;

    UiMaster* master = nullptr;
    // Makes a row under the given parent; the scene supplies it in place of a template to copy.
    std::function<BindingRow&(engine::GameObject& parent)> makeRow;
    engine::GameObject* rowsLayout = nullptr;
    // The rows' scroll view: each opening starts at the first row.
    BetterScrollRect* rowsScroll = nullptr;
    engine::ui::Text* statusText = nullptr;
    std::vector<BindingRow*> bindingRows;
    std::vector<BindingRow*> bindingRowsPool;
    UpdateState openState{0.0f};
    bool buttonMapState = false;
    engine::input::ElementListener inputMapperJoystickKeyboard;
    engine::input::ElementListener inputMapperMouse;
    ControllerTypeGroup selectedControllerGroupType = ControllerTypeGroup::KeyboardAndMouse;
    int selectedControllerGroupId = 0;
    TargetMapping replaceTargetMapping;
    // The status texts are terms; "..." until a status is set.
    std::string status;

    void Open();
    void Close(bool openSettings) override;
    UpdateState& GetMainUpdateState() override { return openState; }
    void Confirm();
    void LoadDefaultControls();
    void OnControllerSelected(int controllerType);
    void SetStatusText(const std::string& term);
    bool AreAllActionsMapped() const { return true; }

    void SetupMenu();
    void SetRow(const engine::input::InputAction* action, engine::input::AxisRange range, const std::string& label,
                int visibility, int index);
    void SetRowButtons();
    void SetSelectedController(ControllerTypeGroup group);
    static bool CanKeyBeMapped(std::string_view characterName);
    void OnInputFieldClicked(int index, int actionElementMapToReplaceId, bool isAltField);

    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster& hub) override;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void StartListeningDelayedMouseAndKeyboard(int index, engine::input::ControllerMap* keyboardMap,
                                               engine::input::ControllerMap* mouseMap, int actionElementMapToReplaceId);
    void StartListeningDelayedJoystick(int index, int actionElementMapToReplaceId);
    void OnInputMapped(const engine::input::ElementListener::MappedInfo& info);
    void OnConflictFound(engine::input::ElementConflict& conflict);
    void OnStopped();
    bool OnIsElementAllowed(const engine::input::ElementCandidate& candidate);
    void StopListening();
    void FillRow(BindingRow& row, int index, std::initializer_list<engine::input::ControllerMap*> maps,
                 bool joystickGroup);
    engine::input::Player* Player() const;
    std::vector<engine::ScopedConnection> listenerConnections;
};

// A key of the keyboard picture, named by the action it drives: a button action's name, or the
// descriptive name of one side of an axis action.
class ControlBindingKey : public engine::Component {
public:
    ControlBindingKey() = default;
    ControlBindingKey(const ControlBindingKey&) = delete;

    std::string actionName;
    const engine::input::InputAction* inputAction = nullptr;
    engine::input::AxisRange axisRange = engine::input::AxisRange::Positive;
    int actionElementMapId = -1;
    engine::ui::Text* buttonText = nullptr;
    BaseButton* baseButton = nullptr;

    void SetOnClickListener(int actionElementMapId, std::function<void(ControlBindingKey&)> callback);

private:
    engine::ScopedConnection click;
};

class KeyboardAndMouseControlRemap : public engine::Component, public UiMaster::IUiSetup {
public:
    static const std::array<std::string_view, 98> possibleBindingCharacters;

    KeyboardAndMouseControlRemap();
    KeyboardAndMouseControlRemap(const KeyboardAndMouseControlRemap&) = delete;

    UiMaster* master = nullptr;
    GenericControlsMenu* genericControlsMenu = nullptr;
    GenericControlsMenu* controlsMenu = nullptr;
    engine::GameObject* keyParent = nullptr;
    engine::ui::CanvasGroup* darkener = nullptr;
    UpdateState darkenState{0.0f};
    engine::input::ElementListener inputMapper;
    bool buttonMapState = false;
    ControlBindingKey* currentKey = nullptr;
    std::vector<ControlBindingKey*> controlBindingKeys;
    bool hasSetup = false;

    void OnInputFieldClicked(ControlBindingKey& key);
    void DarkenerClicked();
    void LeaveControlRemapButton();
    void ResetControlsButton();
    void Setup();
    void RefreshControls();
    static bool CanKeyBeMapped(std::string_view characterName);

    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster& hub) override;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    void OnInputMapped(const engine::input::ElementListener::MappedInfo& info);
    void OnStopped();
    bool OnIsElementAllowed(const engine::input::ElementCandidate& candidate);
    engine::input::ControllerMap* KeyboardMap() const;
    // The binding a key shows: the first of its action (for an axis, of its side).
    const engine::input::Binding* QualifyingBinding(const ControlBindingKey& key) const;
    std::vector<engine::ScopedConnection> listenerConnections;
};

}  // namespace Kestrow::Ui
