/*
 * Feeds raw device events through the platform poll and checks which input mode the manager ends
 * in, and which menu flags the hub shows. Each call to Frame queues its events and ticks the
 * runtime once, so a test reads the mode after a whole frame has run. Mode, focus and held buttons
 * persist between the cases of a loop, so the loops put them back themselves.
 */
#include <utility>

#include "engine/application.h"
#include "input_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

using engine::GamepadAxis;
using engine::GamepadButton;
using engine::RawEvent;
using Mode = InputModeManager::Mode;

class InputModes : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        Frame({PlugPad()});
    }
    // Press and release take a frame each, so A is not left held and the next call is a fresh
    // press. A failed assert here returns only from this helper; the calling test goes on.
    void ToGamepad() {
        Frame({Button(GamepadButton::A)});
        Frame({Button(GamepadButton::A, false)});
        ASSERT_EQ(modes->mode, Mode::Gamepad);
    }
};

// The pad is already plugged in by now, so a connected pad alone does not switch the mode.
TEST_F(InputModes, ItStartsInTouchAndMouseModeWithThatFlagSet) {
    EXPECT_EQ(modes->mode, Mode::TouchAndMouse);
    EXPECT_EQ(hub->menuState, MenuState::MouseAndTouch);
}

TEST_F(InputModes, AStickSwitchesToTheGamepadPastAThirdOfItsTravel) {
    // The sign does not matter, only the size: -0.33 stays with the mouse, while 0.34 and -0.5
    // switch.
    const std::pair<float, Mode> cases[] = {
        {0.3f, Mode::TouchAndMouse}, {-0.33f, Mode::TouchAndMouse}, {0.34f, Mode::Gamepad}, {-0.5f, Mode::Gamepad}};
    for (const auto& [deflection, mode] : cases) {
        // The 0.34 case ends in gamepad mode; without this reset the -0.5 case would pass without
        // switching anything.
        modes->SetState(Mode::TouchAndMouse);
        Frame({Stick(GamepadAxis::LeftY, deflection)});
        EXPECT_EQ(modes->mode, mode) << deflection;
        Frame({Stick(GamepadAxis::LeftY, 0.0f)});
    }
    modes->SetState(Mode::TouchAndMouse);
    Frame({Button(GamepadButton::Start)});
    EXPECT_EQ(modes->mode, Mode::Gamepad);
}

// The gamepad cursor starts where the mouse was when it sees the mouse flag in the old state.
TEST_F(InputModes, SwitchingToTheGamepadPassesThroughBothFlags) {
    std::vector<std::pair<MenuState, MenuState>> changes;
    hub->onMenuStateChange.Add([&](MenuState o, MenuState n) { changes.emplace_back(o, n); });
    ToGamepad();
    // The whole list is compared, so an extra change, such as one on the release of A, would fail
    // too.
    const std::vector<std::pair<MenuState, MenuState>> expected = {
        {MenuState::MouseAndTouch, MenuState::MouseAndTouch | MenuState::Gamepad},
        {MenuState::MouseAndTouch | MenuState::Gamepad, MenuState::Gamepad}};
    EXPECT_EQ(changes, expected);
    EXPECT_TRUE(modes->gamepadState.targetBool());
    EXPECT_FALSE(modes->touchAndMouseState.targetBool());
}

TEST_F(InputModes, OnlyTheMouseOverTheFocusedWindowOrATouchSwitchesBack) {
    struct Case {
        const char* what;
        bool focused;
        std::vector<RawEvent> events;
        Mode then;
    };
    const float w = static_cast<float>(engine::Screen::width), h = static_cast<float>(engine::Screen::height);
    const Case cases[] = {
        {"mouse moved outside", true, {RawEvent::MouseMoveTo({w + 5, 100})}, Mode::Gamepad},
        {"mouse moved, unfocused", false, {RawEvent::MouseMoveTo({300, 300})}, Mode::Gamepad},
        {"mouse pressed where it rests", true, {RawEvent::Mouse(0, true, {300, 300})}, Mode::Gamepad},
        {"mouse moved inside", true, {RawEvent::MouseMoveTo({w, h})}, Mode::TouchAndMouse},
        {"right button released", true, {RawEvent::Mouse(1, false, {300, 300})}, Mode::TouchAndMouse},
        {"a touch", true, {RawEvent::TouchAt(RawEvent::Type::TouchDown, 9, {50, 50})}, Mode::TouchAndMouse},
        {"a touch, unfocused", false, {RawEvent::TouchAt(RawEvent::Type::TouchDown, 9, {50, 50})}, Mode::Gamepad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame({RawEvent::MouseMoveTo({300, 300}), RawEvent::TouchAt(RawEvent::Type::TouchUp, 9, {50, 50})});
        // An idle frame lets the mouse settle at 300, 300, so a later press there carries no
        // movement.
        Frame();
        ToGamepad();
        Frame({RawEvent::FocusChange(c.focused)});
        // Frame takes only an initializer list, so the case's vector is queued directly.
        pending = c.events;
        runtime.Tick(kDt);
        EXPECT_EQ(modes->mode, c.then);
        // Undoes what a case may leave behind: lost focus, or the left button still down.
        Frame({RawEvent::FocusChange(true), RawEvent::Mouse(0, false, {300, 300})});
    }
}

// Before set-up decides, a pad and the mouse in the same frame: the pad wins.
TEST_F(InputModes, FromNoModeTheGamepadWinsOverTheMouseInOneFrame) {
    modes->mode = Mode::None;
    // The mouse event is queued first, so the pad does not win by arriving earlier.
    Frame({RawEvent::MouseMoveTo({200, 200}), Button(GamepadButton::B)});
    EXPECT_EQ(modes->mode, Mode::Gamepad);
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
