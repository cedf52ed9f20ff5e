/*
 * Feeds raw device events into input frames and checks what the player object reports for named
 * actions. Frame() takes the events of one frame; afterwards the player answers from the state
 * they left, and keys, buttons and sticks keep that state until a later event changes it. "Down"
 * queries compare a frame with the one before, so the number of Frame() calls between checks
 * matters. The later tests cover pads coming and going and the descriptions that bindings give of
 * themselves.
 */
#include <set>
#include <string>
#include <vector>

#include "input_fixture.h"

namespace engine::input::testing {
namespace {

using Actions = InputTest;

TEST_F(Actions, KeysDriveTheSidesOfAnAxisAndCancelWhenBothAreHeld) {
    Frame({Press(KeyCode::D)});
    EXPECT_FLOAT_EQ(player().GetAxis("Horizontal"), 1.0f);
    EXPECT_TRUE(player().GetButton("Horizontal"));
    EXPECT_FALSE(player().GetNegativeButton("Horizontal"));
    // D is still held, so the two keys add up to 1 - 1 = 0. At 0 neither side counts as held, even
    // though two keys are physically down.
    Frame({Press(KeyCode::A)});
    EXPECT_FLOAT_EQ(player().GetAxis("Horizontal"), 0.0f);
    EXPECT_FALSE(player().GetAnyButton());
    // Letting go of D leaves A alone and the axis drops from 0 to -1. That counts as a new press
    // of the negative side, although no key went down in this frame.
    Frame({Release(KeyCode::D)});
    EXPECT_FLOAT_EQ(player().GetAxis("Horizontal"), -1.0f);
    EXPECT_TRUE(player().GetNegativeButton("Horizontal"));
    EXPECT_TRUE(player().GetNegativeButtonDown("Horizontal"));
    EXPECT_TRUE(player().GetAnyNegativeButtonDown());
    Frame();
    EXPECT_FALSE(player().GetNegativeButtonDown("Horizontal"));
    EXPECT_TRUE(player().GetAnyNegativeButton());
}

TEST_F(Actions, APressIsDownOnItsFirstFrameOnlyEvenWhenItEndsWithinTheFrame) {
    Frame({Press(KeyCode::Tab)});
    EXPECT_TRUE(player().GetButtonDown("Toggle Menu"));
    EXPECT_TRUE(player().GetAnyButtonDown());
    Frame();
    EXPECT_TRUE(player().GetButton("Toggle Menu"));
    EXPECT_FALSE(player().GetButtonDown("Toggle Menu"));
    EXPECT_FALSE(player().GetAnyButtonDown());
    Frame({Release(KeyCode::Tab)});
    EXPECT_FALSE(player().GetButton("Toggle Menu"));

    // A tap shorter than a frame still counts once.
    Frame({Press(KeyCode::Alpha4), Release(KeyCode::Alpha4)});
    // The digit row is one ahead of the colors: Alpha1 is "Color 0", so Alpha4 is "Color 3".
    EXPECT_TRUE(player().GetButtonDown("Color 3"));
    // The key was already up again by the end of the tap's frame, so nothing is left to hold in
    // the next one.
    Frame();
    EXPECT_FALSE(player().GetButton("Color 3"));
    EXPECT_FALSE(player().GetButtonDown("Color 3"));
}

TEST_F(Actions, TheMenuToggleAnswersToItsOtherSpellings) {
    Frame({Press(KeyCode::Tab)});
    EXPECT_TRUE(player().GetButtonDown("ToggleMenu"));
    EXPECT_TRUE(player().GetButtonDown("MenuTuggle"));
}

TEST_F(Actions, AnUnknownNameReadsAtRestAndIsLoggedOnce) {
    LogCapture log;
    Log::SetEcho(false);
    Frame({Press(KeyCode::Tab)});
    // Three reads through two button queries and an axis query share a single warning, so polling
    // a wrong name every frame does not flood the log.
    EXPECT_FALSE(player().GetButtonDown("Toggle Menus"));
    EXPECT_FALSE(player().GetButton("Toggle Menus"));
    EXPECT_EQ(player().GetAxis("Toggle Menus"), 0.0f);
    Log::SetEcho(true);
    EXPECT_EQ(log.Count(LogLevel::Warning), 1);
    EXPECT_TRUE(log.Contains("\"Toggle Menus\""));
}

TEST_F(Actions, ABoundKeyDoesNothingWhileItsMapIsOff) {
    player().SetMapsEnabled(false, "UI");
    Frame({Press(KeyCode::Escape)});
    EXPECT_FALSE(player().GetButton("UiCancel"));
    player().SetMapsEnabled(true, "UI");
    // Escape was pressed a frame earlier and is still held. Down follows the action and not the
    // key, so the action starts in the first frame its map is on.
    Frame();
    EXPECT_TRUE(player().GetButtonDown("UiCancel"));
}

// Stick values reach actions past a round dead zone of 0.1; anything past 0.05 holds the action,
// so a stick pushed gently on the diagonal still opens the poller's gate.
TEST_F(Actions, SticksAndTriggersPassTheirDeadZones) {
    Frame({PlugPad()});
    struct Case {
        float x, y;
        float readX;
        bool held;
    };
    // The dead zone is measured on the stick's distance from the centre, and a value that gets
    // through is not rescaled. For the third case, the root of 0.04² + 0.095² is about 0.103, just
    // past 0.1, so x reads its plain 0.04 while y at 0.095 is what holds an action.
    const Case sticks[] = {
        {0.08f, 0.0f, 0.0f, false},    // inside the dead zone
        {0.08f, 0.08f, 0.08f, true},   // 0.113 from the centre: out, and each axis counts as held
        {0.04f, 0.095f, 0.04f, true},  // out on the diagonal; x alone is below the held mark
        {-0.5f, 0.0f, -0.5f, true},   {1.0f, 0.0f, 1.0f, true},
    };
    for (const Case& c : sticks) {
        // Both axes are sent every time, since a value left from the previous case would change
        // the distance.
        Frame({PadAxis(GamepadAxis::RightX, c.x), PadAxis(GamepadAxis::RightY, c.y)});
        EXPECT_FLOAT_EQ(player().GetAxis("Right Stick X"), c.readX) << c.x << "," << c.y;
        EXPECT_EQ(player().GetAnyButton() || player().GetAnyNegativeButton(), c.held) << c.x << "," << c.y;
    }
    // Centres the stick before the triggers are tried. A trigger at 0.09 still reads as rest.
    Frame({PadAxis(GamepadAxis::RightX, 0.0f), PadAxis(GamepadAxis::RightY, 0.0f),
           PadAxis(GamepadAxis::RightTrigger, 0.09f)});
    EXPECT_FLOAT_EQ(player().GetAxis("Zoom"), 0.0f);
    Frame({PadAxis(GamepadAxis::RightTrigger, 0.6f)});
    EXPECT_FLOAT_EQ(player().GetAxis("Zoom"), 0.6f);
    // The right trigger is still at 0.6, so the left one cancels it: 0.6 - 0.6 = 0.
    Frame({PadAxis(GamepadAxis::LeftTrigger, 0.6f)});
    EXPECT_FLOAT_EQ(player().GetAxis("Zoom"), 0.0f);
    // A key and a trigger together: the sum stops at 1.
    Frame({PadAxis(GamepadAxis::LeftTrigger, 0.0f), Press(KeyCode::R)});
    // R gives 1 and the right trigger still gives 0.6; the sum of 1.6 is cut to 1.
    EXPECT_FLOAT_EQ(player().GetAxis("Zoom"), 1.0f);
    // Menus read "UiVertical" above 0 as down: the stick pushed down.
    Frame({PadAxis(GamepadAxis::LeftY, -0.7f)});
    // The raw stick value is -0.7 and the action reads 0.7, so the sign is turned over on the way.
    EXPECT_FLOAT_EQ(player().GetAxis("UiVertical"), 0.7f);
}

TEST_F(Actions, TheLastActiveControllerIsTheLastOnePressedAndPointerMotionDoesNotCount) {
    Frame({PlugPad()});
    struct Step {
        RawEvent event;
        ControllerType then;
    };
    // The steps build on each other: each expected controller is either the one that just acted or
    // the one left over from the step before.
    const Step steps[] = {
        {Press(KeyCode::R), ControllerType::Keyboard},
        {RawEvent::MouseMoveTo({300, 200}), ControllerType::Keyboard},
        {PadAxis(GamepadAxis::LeftX, 0.05f), ControllerType::Keyboard},  // resting stick noise
        {PadButton(GamepadButton::A, true), ControllerType::Joystick},
        {RawEvent::Mouse(0, true, {300, 200}), ControllerType::Mouse},
        {PadAxis(GamepadAxis::RightX, 0.4f), ControllerType::Joystick},
        {RawEvent::Key(KeyCode::R, true, true), ControllerType::Joystick},  // a repeat is no new press
        {RawEvent::Wheel({0, 1}), ControllerType::Mouse},
    };
    for (const Step& s : steps) {
        Frame({s.event});
        EXPECT_EQ(player().LastActiveControllerType(), s.then) << static_cast<int>(s.event.type);
    }
}

TEST_F(Actions, APluggedInPadGetsItsMapsBeforeItsConnectionIsAnnounced) {
    int seen = -1;
    int maps = 0;
    ControllerConnected().Add([&](int id) {
        seen = id;
        // The maps are looked up inside the handler, so the count shows what existed at the moment
        // of the announcement: one for "Default" and one for "Menu".
        maps = player().GetMap(ControllerType::Joystick, id, "Default", "Default") != nullptr;
        maps += player().GetMap(ControllerType::Joystick, id, "Menu", "Default") != nullptr;
    });
    int gone = -1;
    ControllerDisconnected().Add([&](int id) { gone = id; });
    // The pad arrives and its button goes down within one frame, and the press must already reach
    // "Toggle Menu" through the new maps.
    Frame({PlugPad(), PadButton(GamepadButton::Start, true)});
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(maps, 2);
    ASSERT_EQ(player().joystickCount(), 1);
    EXPECT_EQ(player().Joysticks()[0]->guid, kPadGuid);
    EXPECT_TRUE(player().Joysticks()[0]->AnyButtonDown());
    EXPECT_TRUE(player().GetButtonDown("Toggle Menu"));

    // Start was never released, so it is the removal itself that must let go of the action.
    Frame({RawEvent::PadRemove(kPad)});
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(player().joystickCount(), 0);
    EXPECT_EQ(player().GetMap(ControllerType::Joystick, 0, "Default", "Default"), nullptr);
    EXPECT_FALSE(player().GetButton("Toggle Menu"));
}

TEST_F(Actions, BindingsNameTheirElementAndTheSideOfTheActionTheyDrive) {
    const ControllerMap* keys = player().GetMap(ControllerType::Keyboard, 0, "Default", "Default");
    ASSERT_NE(keys, nullptr);
    const InputAction* zoom = GetConfiguration().FindAction("Zoom");
    std::vector<std::string> labels;
    for (const Binding* b : keys->BindingsOf(zoom->id)) {
        labels.push_back(b->ElementName() + ":" + b->ActionLabel());
        EXPECT_FALSE(b->ShowInField(AxisRange::Full));
        // Each key belongs to exactly one of the two side fields: R to the positive one and F to
        // the negative one.
        EXPECT_NE(b->ShowInField(AxisRange::Positive), b->ShowInField(AxisRange::Negative));
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"R:Zoom In", "F:Zoom Out"}));

    Frame({PlugPad()});
    const ControllerMap* pad = player().GetMap(ControllerType::Joystick, 0, "Default", "Default");
    const Binding* stick = pad->BindingsOf(GetConfiguration().FindAction("Right Stick X")->id)[0];
    // A binding of the whole axis shows in the full field only and carries the action's overall
    // label, not that of a side.
    EXPECT_TRUE(stick->ShowInField(AxisRange::Full));
    EXPECT_FALSE(stick->ShowInField(AxisRange::Positive));
    EXPECT_EQ(stick->ActionLabel(), "Turn");
    // Ids are unique across every map, so an id alone says which map holds a binding.
    std::set<int> ids;
    size_t count = 0;
    for (const auto& m : player().maps()) {
        for (const Binding& b : m->bindings) {
            ids.insert(b.id);
            count++;
        }
    }
    // The set drops repeated ids, so the sizes agree only if no two bindings share one. The pad is
    // plugged in here, which brings its maps into the count.
    EXPECT_EQ(ids.size(), count);
}

}  // namespace
}  // namespace engine::input::testing
