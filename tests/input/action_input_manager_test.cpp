/*
 * Feeds scripted key, stick and trigger events to the input poller frame by frame and checks what
 * reaches the camera, the menus and the edit history. Expected camera movement is written as the
 * calls that should cause it, and menu effects are counted by name in a log. Keys and sticks stay
 * as they were last set until a later frame changes them, so the tests release them before the
 * next step. The input mode and the open menus decide which controls are live.
 */
#include <cmath>

#include "input_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

using engine::GamepadAxis;
using engine::GamepadButton;
using engine::KeyCode;

using ActionPoller = InputTest;

TEST_F(ActionPoller, AKeyboardZoomsAtFourTenthsOfATriggersRate) {
    Frame({Key(KeyCode::R)});
    ExpectCameraAfter(*camera, [](OrbitalCamera& c) { c.GamepadZoom(0.4f); });
    EXPECT_EQ(cursor->disappearTime, 0.0) << "zooming hides the gamepad cursor";
    // R goes up in the same frame as F goes down, so the expected zoom is F's alone.
    Frame({Key(KeyCode::R, false), Key(KeyCode::F)});
    ExpectCameraAfter(*camera, [](OrbitalCamera& c) { c.GamepadZoom(-0.4f); });
    Frame({Key(KeyCode::F, false), PlugPad()});
    Frame({Stick(GamepadAxis::RightTrigger, 1.0f)});
    ExpectCameraAfter(*camera, [](OrbitalCamera& c) { c.GamepadZoom(1.0f); });
    Frame({Stick(GamepadAxis::RightTrigger, 0.5f)});
    ExpectCameraAfter(*camera, [](OrbitalCamera& c) { c.GamepadZoom(0.5f); });
}

// Below the mode switch's 0.33 the mode stays touch-and-mouse, yet past the dead zone: a stick
// that would turn the camera in gamepad mode.
TEST_F(ActionPoller, TheRightStickTurnsOnlyInGamepadModeAndMovesAndZoomStillWork) {
    Frame({PlugPad()});
    ASSERT_EQ(modes->mode, InputModeManager::Mode::TouchAndMouse);
    Frame({Stick(GamepadAxis::RightX, 0.3f), Key(KeyCode::W), Key(KeyCode::R)});
    // The list has no RotateCamera call: that is how the test shows the deflected stick was
    // ignored while both keys worked.
    ExpectCameraAfter(*camera, [](OrbitalCamera& c) {
        c.GamepadZoom(0.4f);
        c.WASDCamera(glm::vec3(0, 0, 1));
    });
    // Makes sure W really moved the target, so the match above is not between two cameras at rest.
    EXPECT_NE(camera->boundsTarget, StillCamera("Unmoved").boundsTarget);

    modes->SetState(InputModeManager::Mode::Gamepad);
    // Everything held is let go before the camera is renewed, so the next comparison sees the
    // stick's turn and nothing left over from the keys.
    Frame({Key(KeyCode::W, false), Key(KeyCode::R, false), Stick(GamepadAxis::RightX, 0.0f)});
    FreshCamera();
    Frame({Stick(GamepadAxis::RightX, 1.0f)});
    // Half a turn a second at full deflection.
    ExpectCameraAfter(*camera, [](OrbitalCamera& c) { c.RotateCamera(glm::vec2(180.0f * kDt, 0.0f)); });
    EXPECT_GT(camera->rotationY, 0.0f);

    world.saveSystem.settings.axis.rotationXInverted = true;
    FreshCamera();
    Frame({Stick(GamepadAxis::RightX, 1.0f), Stick(GamepadAxis::RightY, 1.0f)});
    // The full deflection on the diagonal is the stick's length, not each axis.
    const float d = 180.0f * kDt / std::sqrt(2.0f);
    // Only X is inverted, so only its sign flips. Each axis gets 180 / sqrt(2), about 127 degrees
    // a second, which together make 180 along the diagonal.
    ExpectCameraAfter(*camera, [d](OrbitalCamera& c) { c.RotateCamera(glm::vec2(-d, d)); });
}

// Each axis of a stick nudged on the diagonal stays under the 0.1 dead zone of the smoothing, but
// the pair is past it; the poller must still look.
TEST_F(ActionPoller, AGentleDiagonalStickStillTurnsTheCamera) {
    Frame({PlugPad()});
    modes->SetState(InputModeManager::Mode::Gamepad);
    // The stick's length is 0.08 * sqrt(2), about 0.113, so it passes 0.1 although neither axis
    // does.
    Frame({Stick(GamepadAxis::RightX, 0.08f), Stick(GamepadAxis::RightY, 0.08f)});
    EXPECT_GT(camera->rotationY, 0.0f);
}

TEST_F(ActionPoller, TheMenuToggleWinsOverAColourPressedInTheSameFrame) {
    Frame({Key(KeyCode::Tab), Key(KeyCode::Alpha4)});
    EXPECT_EQ(Count("SideMenu.Toggle"), 1);
    EXPECT_EQ(Count("PaletteMenu.SelectPicker 3"), 0);
    // Both keys are released so that the next Alpha4 counts as a new press. Pickers are numbered
    // from 0, so Alpha4 selects picker 3.
    Frame({Key(KeyCode::Tab, false), Key(KeyCode::Alpha4, false)});
    Frame({Key(KeyCode::Alpha4)});
    EXPECT_EQ(Count("PaletteMenu.SelectPicker 3"), 1);
    Frame();  // held, not pressed again
    EXPECT_EQ(Count("PaletteMenu.SelectPicker 3"), 1);
    Frame({Key(KeyCode::F1)});
    EXPECT_EQ(legend.opened, 1);
}

TEST_F(ActionPoller, InAGamepadSideMenuColourSelectionRestsButTheColourKeysStillSelect) {
    Frame({Key(KeyCode::C)});
    EXPECT_EQ(Count("PaletteMenu.HoldSelectNextPicker 1"), 1);
    Frame({Key(KeyCode::C, false), Key(KeyCode::X)});
    EXPECT_EQ(Count("PaletteMenu.HoldSelectNextPicker -1"), 1);
    Frame({Key(KeyCode::X, false)});

    modes->SetState(InputModeManager::Mode::Gamepad);
    UpdateState sideMenuOpen;
    hub->AddMenuStateState(sideMenuOpen, MenuState::SideMenu);
    sideMenuOpen.SetTargetBool(true);
    Frame({Key(KeyCode::C), Key(KeyCode::Alpha1)});
    // Still the one call from before the menu opened: C added nothing, while Alpha1 in the same
    // frame did select.
    EXPECT_EQ(Count("PaletteMenu.HoldSelectNextPicker 1"), 1);
    EXPECT_EQ(Count("PaletteMenu.SelectPicker 0"), 1);
}

TEST_F(ActionPoller, HeldUndoAndRedoRepeatAndShowTheirFeedback) {
    for (int i = 0; i < 3; i++) {
        // Each edit is closed as an action of its own, so one undo takes back one edit and the
        // count goes from 3 to 2.
        world.maker.BeginNewAction();
        world.maker.AddAction(glm::ivec2(i, 0), 1, VoxelType::Empty, VoxelType::Red);
        world.maker.EndAction();
    }
    Frame({Key(KeyCode::Z)});
    EXPECT_EQ(world.maker.actionCount, 2);
    EXPECT_EQ(undo.shown, 1);
    for (int i = 0; i < 25; i++) Frame();  // half a second at two repeats a second
    EXPECT_EQ(world.maker.actionCount, 1);
    EXPECT_EQ(undo.shown, 2);
    // Z is released before Y is pressed, so undo no longer repeats while redo is tested.
    Frame({Key(KeyCode::Z, false)});
    Frame({Key(KeyCode::Y)});
    EXPECT_EQ(world.maker.actionCount, 2);
    EXPECT_EQ(redo.shown, 1);
}

TEST_F(ActionPoller, ABlockingMenuSwitchesThePollerOffAndTheSideMenuDoesNot) {
    struct Case {
        MenuState flag;
        bool live;
    };
    const Case cases[] = {{MenuState::Settings, false},
                          {MenuState::DialogWindow, false},
                          {MenuState::Loading, false},
                          {MenuState::SideMenu, true},
                          {MenuState::SunButton, true}};
    for (const Case& c : cases) {
        UpdateState open;
        hub->AddMenuStateState(open, c.flag);
        open.SetTargetBool(true);
        // A new camera for each case, so any movement found below was made by this case's W.
        FreshCamera();
        Frame({Key(KeyCode::W)});
        EXPECT_EQ(poller->enabled(), c.live) << static_cast<int>(c.flag);
        EXPECT_EQ(camera->boundsTarget != StillCamera("Unmoved").boundsTarget, c.live) << static_cast<int>(c.flag);
        // The menu is closed before the next case; left open, a blocking one would keep the poller
        // off there too. The last check shows that closing it switches the poller on again.
        open.SetTargetBool(false);
        Frame({Key(KeyCode::W, false)});
        EXPECT_TRUE(poller->enabled());
    }
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
