/*
 * Moves a menu's selection with the gamepad and shows where it is. GenericMenuNavigator reads the
 * player's input, changes the selected button, and then steers the scroll position and a marker
 * towards it; the buttons' selectedState carries the change on to SelectionHighlight, which fades
 * its graphic. OnSetup must run before input has any effect, because it supplies the hub through
 * which the player is reached. GamepadStepper separately turns a held stick into single steps that
 * repeat faster the longer it is held.
 */
#include "ui/navigation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "input/input_mode_manager.h"
#include "ui/buttons.h"
#include "ui/slider_scroll.h"
#include "util/scene/scene_functions.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

// ---- NavigableButton ----

void NavigableButton::OnSubmit() {
    // A BaseButton on the same object is clicked first, then the onSubmit listeners run; they run
    // without such a button too.
    if (BaseButton* button = GetComponent<BaseButton>()) button->Click();
    onSubmit.Invoke();
}

void NavigableButton::OnCloned(const engine::CloneMap& map) { baseButton = map.Remap(baseButton); }

// ---- SelectionHighlight ----

void SelectionHighlight::OnSetup(UiMaster& hub) {
    // Keeps a pointer into the manager's state, so the manager has to outlive this highlight.
    if (hub.inputModeManager) gamepadMode = &hub.inputModeManager->gamepadState;
    // Both states feed the same product, so a change in either redraws it. The passed value is
    // ignored because Show reads both afresh.
    if (button) button->selectedState.Subscribe([this](float) { Show(); });
    if (hub.inputModeManager) hub.inputModeManager->gamepadState.Subscribe([this](float) { Show(); });
}

// Alpha is selection times gamepad mode: halfway through both fades it is 0.5 * 0.5 = 0.25.
// Without a manager the second factor is 1. At 0 the graphic's object is switched off altogether.
void SelectionHighlight::Show() {
    if (!graphic || !button) return;
    const float a = button->selectedState.current() * (gamepadMode ? gamepadMode->current() : 1.0f);
    graphic->SetAlpha(a);
    graphic->gameObject().SetActive(a > 0.0f);
}

// Both pointers go through the map, so that the clone drives its own graphic from its own button.
void SelectionHighlight::OnCloned(const engine::CloneMap& map) {
    button = map.Remap(button);
    graphic = map.Remap(graphic);
}

// ---- GenericMenuNavigator ----

GenericMenuNavigator::GenericMenuNavigator() { WantCallbacks(kUpdate); }

// Copies only the configuration. The selection, the hub, the menu and the repeat timers belong to
// the running original; OnSetup finds the first three anew. The copied pointers still name the
// source's objects until OnCloned remaps them.
GenericMenuNavigator::GenericMenuNavigator(const GenericMenuNavigator& other)
    : Component(other),
      scrollRect(other.scrollRect),
      navigableButtons(other.navigableButtons),
      selectorTransform(other.selectorTransform),
      mode(other.mode) {}

// Returns -1 when nothing is selected or the selected button is not in the list; callers have to
// allow for it.
int GenericMenuNavigator::selectedIndex() const {
    const auto it = std::find(navigableButtons.begin(), navigableButtons.end(), selectedButton);
    return it == navigableButtons.end() ? -1 : static_cast<int>(it - navigableButtons.begin());
}

void GenericMenuNavigator::ResetNavigation() {
    if (scrollRect) scrollRect->normPosTarget.y = 0.0f;
    if (!navigableButtons.empty()) SelectButton(navigableButtons.front());
}

// The old button is released before the new one is set, so selecting the same button again still
// ends with its target at 1. Null clears the selection without a sound.
void GenericMenuNavigator::SelectButton(NavigableButton* button) {
    if (selectedButton) selectedButton->selectedState.SetTarget(0.0f);
    selectedButton = button;
    if (!button) return;
    button->selectedState.SetTarget(1.0f);
    ButtonAudio::Play(button->transform(), ButtonAudio::SoundType::gamepadSelected);
}

void GenericMenuNavigator::Move(int delta) {
    const int n = static_cast<int>(navigableButtons.size());
    if (n == 0) return;  // nothing to move through
    const int index = selectedIndex();
    int next = index + delta;
    // The extra unit delays the repeat after a wrap: a held stick pauses at the far end.
    if (next < 0) {
        // With five entries, index 4 and a delta of 1 give 5, which wraps to 0; index 0 and a
        // delta of -1 wrap to 4.
        next += n;
        rapidY.t -= 1.0f;
    } else if (next >= n) {
        next -= n;
        rapidY.t -= 1.0f;
    }
    // One wrap may not be enough: with a single entry and no selection, -1 - 1 = -2 wraps to -1,
    // and the clamp makes it 0.
    next = std::clamp(next, 0, n - 1);  // a selection outside the list lands on an end
    // In a list of one the wrap returns to the same entry, which is not selected again and so
    // makes no sound.
    if (next != index) SelectButton(navigableButtons[static_cast<size_t>(next)]);
}

void GenericMenuNavigator::OnCloned(const engine::CloneMap& map) {
    scrollRect = map.Remap(scrollRect);
    selectorTransform = map.Remap(selectorTransform);
    for (NavigableButton*& b : navigableButtons) b = map.Remap(b);
}

bool GenericMenuNavigator::GamepadMode() const { return master && HasAny(master->menuState, MenuState::Gamepad); }

void GenericMenuNavigator::UpdateControls() {
    if (!master || !master->player) return;
    const engine::input::Player& player = *master->player;
    // Cancel and toggle come before the gamepad check, so they work in every input mode. Either
    // one ends the handling for this frame.
    if (player.GetButtonDown("UiCancel")) {
        if (navigableMenu) navigableMenu->Close(true);
        return;
    }
    if (player.GetButtonDown("Toggle Menu")) {
        if (navigableMenu) navigableMenu->Close(false);
        return;
    }
    if (!GamepadMode()) return;
    const float h = player.GetAxis("UiHorizontal");
    const float v = player.GetAxis("UiVertical");
    const float primary = mode == Mode::Vertical ? v : h;
    const float secondary = mode == Mode::Vertical ? h : v;
    // The axis must pass the 0.2 dead zone and be strictly the larger one. An exact tie moves
    // nothing and falls through to the submit check, which is reached only when neither axis wins.
    if (std::abs(primary) > 0.2f && std::abs(primary) > std::abs(secondary)) {
        if (rapidY.Press(1.0f)) Move(primary >= 0.0f ? 1 : -1);
    } else if (std::abs(secondary) > 0.2f && std::abs(secondary) > std::abs(primary)) {
        // OnHorizontal is called on each frame the stick is held, with step 0 between repeats, so
        // a button can use either the steps or the raw axis value. In the other mode that value is
        // the vertical axis.
        const int step = rapidX.Press(1.0f) ? (secondary >= 0.0f ? 1 : -1) : 0;
        if (selectedButton) selectedButton->OnHorizontal(step, secondary);
    } else if (player.GetButtonDown("UiSubmit")) {
        if (selectedButton) selectedButton->OnSubmit();
    }
}

void GenericMenuNavigator::UpdateScroll() {
    const int n = static_cast<int>(navigableButtons.size());
    const int index = selectedIndex();
    if (scrollRect && selectedButton && index >= 0) {
        float t = 0.0f;
        if (mode == Mode::Vertical) {
            // One entry has no span to scroll along; it shows the top.
            t = n > 1 ? static_cast<float>(index) / static_cast<float>(n - 1) : 0.0f;
        } else {
            // Outside vertical mode the position comes from the layout, not the index. With a
            // height of 400, y = 200 gives t = 0 and y = -200 gives t = 1; a height of 0 gives 0
            // instead of dividing by it.
            const engine::Transform* parent = selectedButton->transform().parent();
            const engine::Transform* rows = parent ? parent->parent() : nullptr;
            const engine::ui::RectTransform* rt =
                rows ? rows->gameObject().GetComponent<engine::ui::RectTransform>() : nullptr;
            const float H = rt ? rt->height() : 0.0f;
            const float y = selectedButton->transform().localPosition().y;
            t = H != 0.0f ? (0.5f * H - y) / H : 0.0f;
        }
        // The scroll target counts the other way from t: entry 0 gives 1, the last gives 0, and
        // entry 1 of 5 gives 1 - 0.25 = 0.75.
        scrollRect->normPosTarget.y = 1.0f - t;
    }
    if (!selectedButton || !selectorTransform) return;
    engine::Transform& target = selectedButton->transform().childCount() > 0 ? selectedButton->transform().GetChild(0)
                                                                             : selectedButton->transform();
    const engine::ui::RectTransform* rt = target.gameObject().GetComponent<engine::ui::RectTransform>();
    // Goes through world space because the marker and the button may have different parents, so
    // their local positions can't be compared directly.
    const glm::vec3 centreWorld = target.TransformPoint(glm::vec3(rt ? rt->rect().center() : glm::vec2(0.0f), 0.0f));
    const engine::Transform* markerParent = selectorTransform->parent();
    const glm::vec3 goal = markerParent ? markerParent->InverseTransformPoint(centreWorld) : centreWorld;
    // k is the share of the distance that remains after this frame: at 0.25 a marker 40 units away
    // ends 10 away. The clamp keeps it from overshooting or drifting off.
    const float k = std::clamp(WorldMaster::expTFast, 0.0f, 1.0f);
    selectorTransform->SetLocalPosition(goal + (selectorTransform->localPosition() - goal) * k);
}

void GenericMenuNavigator::OnSetup(UiMaster& hub) {
    navigableMenu = GetComponent<INavigableMenu>();
    // A list that was filled beforehand keeps its own order; otherwise the order of the hierarchy
    // walk becomes the order of navigation.
    if (navigableButtons.empty()) {
        for (engine::Transform& t : Veln::Utils::SceneFunctions::EnumerateHirearchy(transform(), true)) {
            if (NavigableButton* b = t.gameObject().GetComponent<NavigableButton>()) navigableButtons.push_back(b);
        }
    }
    if (!selectedButton) ResetNavigation();
    master = &hub;
    if (navigableMenu) {
        UpdateState& open = navigableMenu->GetMainUpdateState();
        if (engine::ui::CanvasGroup* group = GetComponent<engine::ui::CanvasGroup>()) open.Subscribe(*group);
        open.SubscribeScale(transform(), UpdateState::Axis::XY, 1.1f, 1.0f);
        open.SubscribeToTarget(*this);
    }
    if (selectorTransform && hub.inputModeManager) {
        if (engine::ui::CanvasGroup* group = selectorTransform->gameObject().GetComponent<engine::ui::CanvasGroup>()) {
            hub.inputModeManager->gamepadState.Subscribe(*group);
        }
    }
}

void GenericMenuNavigator::Update() {
    // Input comes first, so the scroll target and marker follow a move within the same frame.
    UpdateControls();
    if (master && master->inputModeManager && master->inputModeManager->gamepadState.targetBool()) UpdateScroll();
}

// ---- GamepadStepper ----

void GamepadStepper::StopMoving() {
    // mode is left as it is, so a stick that is still held goes on repeating and does not make a
    // new first step.
    steps = 0;
    stepLeft = stepRight = stepUp = stepDown = false;
    stepper = glm::vec2(0.0f);
}

void GamepadStepper::Step(float h, float v, float udt) {
    axis = glm::vec2(h, -v);
    stepVector = glm::vec2(0.0f);
    const float ah = std::abs(h), av = std::abs(v);
    bool idle = false;
    // From rest the first tilt steps at once, along the larger axis; a tie goes to vertical. The
    // signs follow (h, -v), as axis does.
    if (mode == Mode::none) {
        if (ah > av && ah > 0.2f) {
            stepVector.x = h >= 0.0f ? 1.0f : -1.0f;
            mode = Mode::horizontal;
            steps++;
        } else if (av >= ah && av > 0.2f) {
            stepVector.y = v <= 0.0f ? 1.0f : -1.0f;
            mode = Mode::vertical;
            steps++;
        } else {
            steps = 0;
            stepper = glm::vec2(0.0f);
            idle = true;
        }
    }
    if (!idle) {
        // A lock to one axis opens once the other is strong as well: at h = 0.8 and v = 0.7, 0.7
        // exceeds both 0.64 and 0.6. Only letting both axes fall below 0.2 ends free mode.
        if (mode == Mode::horizontal && av > 0.8f * ah && av > 0.6f) mode = Mode::free;
        if (mode == Mode::vertical && ah > 0.8f * av && ah > 0.6f) mode = Mode::free;
        if (ah < 0.2f && av < 0.2f) {
            mode = Mode::none;
            steps = 0;
            stepper = glm::vec2(0.0f);
        } else {
            // At full tilt the first repeat comes after 1/2 second, the next two after 1/3 each,
            // and later ones after 1/6.
            const float speed = steps < 2 ? 2.0f : steps < 4 ? 3.0f : 6.0f;
            glm::vec2 move(h, -v);
            if (mode == Mode::vertical) move.x = 0.0f;
            if (mode == Mode::horizontal) move.y = 0.0f;
            stepper += move * udt * speed;
            for (int a = 0; a < 2; a++) {
                if (stepper[a] > 1.0f || stepper[a] < -1.0f) {
                    const float sign = stepper[a] > 0.0f ? 1.0f : -1.0f;
                    // Taking off one unit keeps the remainder: 1.1 makes a step and leaves 0.1
                    // towards the next. An axis makes at most one repeat per call, however long
                    // the frame.
                    stepper[a] -= sign;
                    stepVector[a] = sign;
                    steps++;
                }
            }
        }
    }
    // Worked out afresh on each call, so a flag stays set only until the next Step.
    stepLeft = stepVector.x < 0.0f;
    stepRight = stepVector.x > 0.0f;
    stepUp = stepVector.y > 0.0f;
    stepDown = stepVector.y < 0.0f;
    if (stepLeft) engine::Log::Info("stepLeft");
    if (stepRight) engine::Log::Info("stepRight");
    if (stepUp) engine::Log::Info("stepUp");
    if (stepDown) engine::Log::Info("stepDown");
    if (stepVector != glm::vec2(0.0f)) {
        engine::Log::Info("(" + std::to_string(stepVector.x) + ", " + std::to_string(stepVector.y) + ")");
    }
    // Shows the progress towards the next step: at 0.5 the object sits 10 units off, and it drops
    // back by 20 when a repeat fires.
    transform().SetLocalPosition(glm::vec3(stepper * 20.0f, 0.0f));
}

void GamepadStepper::Update() {
    if (!uiMaster || !uiMaster->player) return;
    Step(uiMaster->player->GetAxis("UiHorizontal"), uiMaster->player->GetAxis("UiVertical"),
         engine::Time::unscaledDeltaTime());
}

}  // namespace Kestrow::Ui
