#pragma once
// Gamepad menu navigation. GenericMenuNavigator moves a highlight through one menu's ordered
// NavigableButtons with the stick or pad (key repeat, wrap-around with an extra pause), forwards
// sideways input and submit to the selected control, closes the menu on cancel, keeps the
// selection scrolled into view and glides a selector marker onto it. ButtonNavigator is an empty
// marker; GamepadStepper turns the stick into steps and only logs them.
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "services/ui/ui_services.h"
#include "world/hub/rapid_button.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine::ui {
class Graphic;
}

namespace Kestrow::Ui {

class BaseButton;
class BetterScrollRect;

class NavigableButton : public engine::Component, public UiMaster::IUiSetup {
public:
    NavigableButton() = default;
    NavigableButton(const NavigableButton& other)
        : Component(other), baseButton(other.baseButton), selectedState(other.selectedState) {}

    BaseButton* baseButton = nullptr;  // authored; the sibling is what is clicked
    UpdateState selectedState{0.0f};   // target 1 while selected; highlights bind to it
    engine::Event<> onSubmit;
    engine::Event<> onSelectedUpdate;
    engine::Event<int, float> onHorizontal;  // (step, axis value)

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override { UiMaster::AddState(selectedState); }
    void OnSubmit();
    void OnHorizontal(int step, float axis) { onHorizontal.Invoke(step, axis); }
    void OnSelectedUpdate() { onSelectedUpdate.Invoke(); }

protected:
    void OnCloned(const engine::CloneMap& map) override;
};

// Shows the gamepad's selection on a control: the graphic follows the button's selected value, and
// only in gamepad mode.
class SelectionHighlight : public engine::Component, public UiMaster::IUiSetup {
public:
    SelectionHighlight() = default;
    SelectionHighlight(const SelectionHighlight& other)
        : Component(other), button(other.button), graphic(other.graphic) {}

    NavigableButton* button = nullptr;
    engine::ui::Graphic* graphic = nullptr;

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;
    void Show();

protected:
    void OnCloned(const engine::CloneMap& map) override;

private:
    const UpdateState* gamepadMode = nullptr;
};

class GenericMenuNavigator : public engine::Component, public UiMaster::IUiSetup, public IMenuNavigator {
public:
    enum class Mode : int32_t { Vertical = 0, Horizontal = 1 };

    class INavigableMenu {
    public:
        virtual ~INavigableMenu() = default;
        // openLastMenu asks the menu to return to the one it was opened from.
        virtual void Close(bool openLastMenu) = 0;
        virtual UpdateState& GetMainUpdateState() = 0;
    };

    GenericMenuNavigator();
    GenericMenuNavigator(const GenericMenuNavigator& other);

    UiMaster* master = nullptr;
    INavigableMenu* navigableMenu = nullptr;
    BetterScrollRect* scrollRect = nullptr;
    std::vector<NavigableButton*> navigableButtons;
    NavigableButton* selectedButton = nullptr;
    RapidButton rapidX = RapidButton::uiNavigation;
    RapidButton rapidY = RapidButton::uiNavigation;
    engine::Transform* selectorTransform = nullptr;  // must carry a canvas group
    Mode mode = Mode::Vertical;

    void ResetNavigation() override;
    void SelectButton(NavigableButton* button);
    void Move(int delta);
    void UpdateControls();
    void UpdateScroll();
    int selectedIndex() const;

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;

protected:
    void Update() override;

protected:
    void OnCloned(const engine::CloneMap& map) override;

private:
    bool GamepadMode() const;
    std::vector<engine::ScopedConnection> connections;
};

class ButtonNavigator : public engine::Component {};

class GamepadStepper : public engine::Component {
public:
    enum class Mode : int32_t {
        none = 0,
        left = 1,
        right = 2,
        up = 4,
        down = 8,
        horizontal = 3,
        vertical = 12,
        free = 15
    };

    GamepadStepper() { WantCallbacks(kUpdate); }
    GamepadStepper(const GamepadStepper& other) : Component(other), uiMaster(other.uiMaster) {}

    UiMaster* uiMaster = nullptr;
    Mode mode = Mode::none;
    int steps = 0;
    glm::vec2 stepper{0.0f};
    bool stepLeft = false, stepRight = false, stepUp = false, stepDown = false;
    glm::vec2 stepVector{0.0f};
    glm::vec2 axis{0.0f};

    void StartMoving() {}
    void StopMoving();
    // One frame of the stick (h, v) over udt seconds.
    void Step(float h, float v, float udt);

protected:
    void Update() override;
    void OnDisable() override { StopMoving(); }
};

}  // namespace Kestrow::Ui
