// The mouse over the world view: press durations and buttons decide between adding, removing and
// taking a colour; drags turn and pan the camera, the wheel zooms.
#include <cmath>

#include "engine/audio.h"
#include "pointer_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

using MouseClicks = PointerTest;

enum class Outcome { Add, Remove, Pick, Nothing };

// What one press did to the world, from the effects it asked for.
struct Observed {
    int voxelDelta;
    int adds, removes, picks;
};

TEST_F(MouseClicks, DurationAndButtonChooseTheEdit) {
    struct Case {
        const char* what;
        int button;
        int frames;   // of 1/64 s
        bool onBlue;  // d's blue voxel, else the top of a's column
        Outcome outcome;
        int columnAfter;  // voxels in a's column
    };
    const Case cases[] = {
        {"left released at 0.25 s adds", 0, 16, false, Outcome::Add, 4},
        {"left released at 0.27 s removes", 0, 17, false, Outcome::Remove, 3},
        {"right removes at once", 1, 2, false, Outcome::Remove, 2},
        {"right removes after a long hold", 1, 60, false, Outcome::Remove, 1},
        {"middle takes the colour", 2, 2, true, Outcome::Pick, 1},
        {"a left hold of 1.5 s takes the colour and its release does nothing", 0, 97, true, Outcome::Pick, 1},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const int before = VoxelCount();
        log.Clear();
        ClickAt(t.onBlue ? TopOf(d) : TopOf(a), t.frames, t.button);
        const Observed seen{VoxelCount() - before, Count("ClickEffect.Click(hover, add)"),
                            Count("ClickEffect.Click(hover, remove)"), Count("PaletteMenu.SelectPicker 2")};
        EXPECT_EQ(seen.voxelDelta, t.outcome == Outcome::Add ? 1 : t.outcome == Outcome::Remove ? -1 : 0);
        EXPECT_EQ(seen.adds, t.outcome == Outcome::Add ? 1 : 0);
        EXPECT_EQ(seen.removes, t.outcome == Outcome::Remove ? 1 : 0);
        EXPECT_EQ(seen.picks, t.outcome == Outcome::Pick ? 1 : 0);
        EXPECT_EQ(Count("ClickEffect.ColorPick"), t.outcome == Outcome::Pick ? 1 : 0);
        EXPECT_EQ(Height(a), t.columnAfter);
        if (t.outcome == Outcome::Add) {
            EXPECT_EQ(GraphTest::CornerAt(rig.graph, a.hexPos)->voxels.back()->type, clicker->currentVoxelType);
        }
    }
}

TEST_F(MouseClicks, AHeldPressSinksTheVoxelWithItsSoundThenTakesTheColour) {
    const glm::vec2 p = TopOf(d);
    Frame({MoveTo(p)});
    Frame({Down(p)});
    EXPECT_EQ(Count("Bob.SetPressed"), 1);
    EXPECT_EQ(bob.pressedAt, glm::vec3(d.planePos.x, 1.5f, d.planePos.y)) << "the centre of the pressed cell";
    Frames(20);  // 0.33 s: still only pressed
    EXPECT_FALSE(clicker->pressSource->isPlaying());
    EXPECT_EQ(bob.shaderUpdates, 0);
    Frames(4);  // 0.39 s
    EXPECT_TRUE(clicker->pressSource->isPlaying());
    const float early = bob.bobCurrent;
    EXPECT_LE(early, -0.2f);
    EXPECT_GT(early, -0.25f);
    Frames(50);  // 1.17 s
    EXPECT_LT(bob.bobCurrent, early);
    EXPECT_GE(bob.bobCurrent, -0.4f);
    EXPECT_EQ(Count("PaletteMenu.SelectPicker 2"), 0);
    Frames(22);  // 1.52 s, still held
    EXPECT_EQ(Count("PaletteMenu.SelectPicker 2"), 1);
    EXPECT_EQ(Count("ClickEffect.ColorPick"), 1);
    EXPECT_FALSE(clicker->bobbing);
    EXPECT_EQ(Count("Bob.StopPressing"), 0) << "a pick lets the bob go with its own spring";
    const int voxels = VoxelCount();
    Frame({Up(p)});
    EXPECT_EQ(VoxelCount(), voxels);
    EXPECT_FALSE(clicker->pressSource->isPlaying());
    EXPECT_EQ(Count("PaletteMenu.SelectPicker 2"), 1);
}

// Ground has no palette colour: a long hold on it picks nothing, and the release, the press being
// spent, removes nothing. On the open sea nothing is pressed at all.
TEST_F(MouseClicks, HoldingOnGroundOrOnTheSea) {
    const int voxels = VoxelCount();
    const glm::vec2 ground = TopOf(c);
    Frame({MoveTo(ground)});
    Frame({Down(ground)});
    EXPECT_EQ(Count("Bob.SetPressed"), 1);
    Frames(96);
    EXPECT_EQ(Count("Bob.StopPressing"), 1) << "the failed pick releases the bob";
    EXPECT_EQ(Count("ClickEffect.ColorPick"), 0);
    EXPECT_TRUE(clicker->pointerPressUsed);
    Frame({Up(ground)});
    EXPECT_EQ(VoxelCount(), voxels);

    log.Clear();
    const glm::vec2 sea = Sea();
    Frame({MoveTo(sea)});
    Frame({Down(sea)});
    Frames(32);
    EXPECT_EQ(Count("Bob.SetPressed"), 0);
    EXPECT_FALSE(clicker->pressSource->isPlaying());
    Frame({Up(sea)});
    EXPECT_EQ(VoxelCount(), voxels) << "the late release tries a remove, with nothing to remove";
    EXPECT_EQ(Count("ClickEffect.Click(hover, remove)"), 0);
}

TEST_F(MouseClicks, TwoButtonsLetGoInOneFrameActOnce) {
    const glm::vec2 p = TopOf(a);
    const int voxels = VoxelCount();
    Frame({MoveTo(p)});
    Frame({Down(p, 0), Down(p, 1)});
    Frame({Up(p, 0), Up(p, 1)});
    EXPECT_EQ(VoxelCount(), voxels + 1) << "the left click came first and added";
    EXPECT_EQ(Count("ClickEffect.Click(hover, remove)"), 0);
}

// The pick follows the mouse once a frame, late, and the highlight is drawn in every such frame;
// a held button keeps the target of its press.
TEST_F(MouseClicks, OnePickAFrameAndTheHighlightWhileOverTheWorld) {
    Frame({MoveTo(TopOf(a))});
    picks.picks = 0;
    log.Clear();
    Frames(3);
    EXPECT_EQ(picks.picks, 3);
    EXPECT_EQ(Count("HoverHightlight.Draw"), 3);

    const glm::vec2 p = TopOf(a);
    Frame({Down(p)});
    EXPECT_EQ(picks.picks, 4) << "the press picks, and the late refresh of its frame does not";
    Frames(2);
    EXPECT_EQ(picks.picks, 4);

    // Over a panel the world view is left: no target, no highlight.
    Frame({Up(p), MoveTo(glm::vec2(0.9f * kWidth, 0.5f * kHeight))});
    log.Clear();
    Frame();
    EXPECT_FALSE(clicker->hovered);
    EXPECT_FALSE(world.hoverData.validAdd);
    EXPECT_EQ(Count("HoverHightlight.Draw"), 0);
}

// A headless run has no mouse, though the world view lies under where one would be: nothing is
// picked until a mouse event says where it is. Leaving the window, its focus or the mouse modes
// gives the target up.
TEST_F(MouseClicks, NoPickWithoutAMouseOrOutsideTheWindow) {
    Frames(3);
    EXPECT_EQ(picks.picks, 0);
    EXPECT_EQ(Count("HoverHightlight.Draw"), 0);
    const glm::vec2 p = TopOf(a);
    Frame({MoveTo(p)});
    EXPECT_EQ(picks.picks, 1);
    ASSERT_TRUE(world.hoverData.validAdd);

    Frame({MoveTo(glm::vec2(static_cast<float>(kWidth), 50.0f))});
    EXPECT_FALSE(world.hoverData.validAdd);
    Frame({MoveTo(p)});
    ASSERT_TRUE(world.hoverData.validAdd);
    Frame({engine::RawEvent::FocusChange(false)});
    EXPECT_FALSE(world.hoverData.validAdd);
    const int unfocused = picks.picks;
    Frame();
    EXPECT_EQ(picks.picks, unfocused);
    Frame({engine::RawEvent::FocusChange(true)});
    ASSERT_TRUE(world.hoverData.validAdd);

    for (const MenuState other : {MenuState::Gamepad, MenuState::MouseAndTouch | MenuState::SaveMenu}) {
        SCOPED_TRACE(static_cast<int>(other));
        SetMenuState(other);
        EXPECT_FALSE(world.hoverData.validAdd);
        SetMenuState(MenuState::MouseAndTouch);
        Frame();
        ASSERT_TRUE(world.hoverData.validAdd);
    }
}

TEST_F(MouseClicks, AClickOnAPanelIsNotAnEdit) {
    const int voxels = VoxelCount();
    ClickAt(glm::vec2(0.9f * kWidth, 0.5f * kHeight), 2);
    ClickAt(glm::vec2(0.9f * kWidth, 0.5f * kHeight), 2, 1);
    EXPECT_EQ(VoxelCount(), voxels);
}

TEST_F(MouseClicks, ALeftDragTurnsTheCameraAndAQuickReleaseFlings) {
    const int voxels = VoxelCount();
    const glm::vec2 p(0.4f * kWidth, 0.5f * kHeight);
    const float yaw0 = camera->rotationY, pitch0 = camera->rotationX;
    Frames(16);  // the ring's unwritten samples are as old as the game
    Frame({MoveTo(p)});
    Frame({Down(p)});
    for (int i = 1; i <= 4; i++) Frame({MoveTo(p + glm::vec2(16.0f * static_cast<float>(i), 0.0f))});
    EXPECT_TRUE(clicker->dragging);
    // 64 pixels across the 180 of the smaller side: 130 x 64 / 180 degrees.
    EXPECT_NEAR(camera->rotationY - yaw0, 130.0f * 64.0f / 180.0f / 360.0f, 1e-5f);
    EXPECT_FLOAT_EQ(camera->rotationX, pitch0);
    glm::vec2 fling(0.0f);
    ASSERT_TRUE(clicker->FlingSpeed(engine::Time::time() + kDt, fling));
    // Four samples, the oldest 4/64 s old at the release.
    EXPECT_NEAR(fling.x, 130.0f * 64.0f / 180.0f / (4.0f / 64.0f), 1e-2f);
    Frame({Up(p + glm::vec2(64.0f, 0.0f))});
    EXPECT_FALSE(clicker->dragging);
    EXPECT_GT(camera->rotationSpeedY, 0.0f);
    EXPECT_EQ(VoxelCount(), voxels) << "the release that ends a drag is no click";

    // A drag that rests before its release leaves no spin.
    camera->StopRotation();
    Frame({Down(p)});
    for (int i = 1; i <= 4; i++) Frame({MoveTo(p - glm::vec2(16.0f * static_cast<float>(i), 0.0f))});
    Frames(14);  // 0.22 s without a move
    Frame({Up(p - glm::vec2(64.0f, 0.0f))});
    EXPECT_EQ(camera->rotationSpeedX, 0.0f);
    EXPECT_EQ(camera->rotationSpeedY, 0.0f);
    EXPECT_EQ(VoxelCount(), voxels);
}

TEST_F(MouseClicks, RightAndMiddleDragsPan) {
    const int voxels = VoxelCount();
    for (const int button : {1, 2}) {
        SCOPED_TRACE(button);
        const float x0 = camera->panHexTargetX, y0 = camera->panHexTargetY, yaw0 = camera->rotationY;
        DragBy(glm::vec2(0.4f * kWidth, 0.5f * kHeight), glm::vec2(button == 1 ? 40.0f : -40.0f, 20.0f), 4, button);
        EXPECT_TRUE(camera->panHexTargetX != x0 || camera->panHexTargetY != y0);
        EXPECT_EQ(camera->rotationY, yaw0);
    }
    EXPECT_EQ(VoxelCount(), voxels) << "no remove, no colour pick";
    EXPECT_EQ(Count("ClickEffect.ColorPick"), 0);
}

// The wheel sets the zoom target as the camera's own scroll zoom does, and only over the world.
TEST_F(MouseClicks, TheWheelZoomsOverTheWorld) {
    Frame({MoveTo(glm::vec2(0.4f * kWidth, 0.5f * kHeight))});
    const float before = camera->zoomTarget;
    camera->ScrollZoom(0.1f);
    const float expected = camera->zoomTarget;
    camera->zoomTarget = before;
    Frame({engine::RawEvent::Wheel(glm::vec2(0.0f, 1.0f))});
    EXPECT_FLOAT_EQ(camera->zoomTarget, expected);
    EXPECT_LT(camera->zoomTarget, before) << "a notch away from the player zooms in";

    Frame({MoveTo(glm::vec2(0.9f * kWidth, 0.5f * kHeight))});
    const float over = camera->zoomTarget;
    Frame({engine::RawEvent::Wheel(glm::vec2(0.0f, 1.0f))});
    EXPECT_EQ(camera->zoomTarget, over);
}

TEST_F(MouseClicks, LiveOnlyWithTheMouseAloneOrBesideTheSideMenu) {
    struct Case {
        MenuState state;
        bool live;
    };
    const Case cases[] = {
        {MenuState::MouseAndTouch, true},
        {MenuState::MouseAndTouch | MenuState::SideMenu, true},
        {MenuState::MouseAndTouch | MenuState::SaveMenu, false},
        {MenuState::MouseAndTouch | MenuState::Settings, false},
        {MenuState::MouseAndTouch | MenuState::DialogWindow, false},
        {MenuState::MouseAndTouch | MenuState::SunButton, false},
        {MenuState::MouseAndTouch | MenuState::Gamepad, false},
        {MenuState::Gamepad, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(static_cast<int>(t.state));
        SetMenuState(t.state);
        EXPECT_EQ(clicker->enabled(), t.live);
        const int voxels = VoxelCount();
        ClickAt(TopOf(a), 2);
        EXPECT_EQ(VoxelCount(), voxels + (t.live ? 1 : 0));
    }
}

// Back from the gamepad, the mouse that came onto the world meanwhile is over it, though the
// clicker was off when it entered: the wheel zooms and the target is drawn at once.
TEST_F(MouseClicks, AMouseThatEnteredWhileTheGamepadRuledIsOverTheWorld) {
    Frame({MoveTo(glm::vec2(0.9f * kWidth, 0.5f * kHeight))});
    ASSERT_FALSE(clicker->hovered);
    modes->SetState(InputModeManager::Mode::Gamepad);
    ASSERT_FALSE(clicker->enabled());
    // The mouse moving onto the world hands the world back to it, in the same frame.
    Frame({MoveTo(TopOf(a))});
    ASSERT_EQ(hub->menuState, MenuState::MouseAndTouch);
    EXPECT_TRUE(clicker->hovered);
    log.Clear();
    const float zoom = camera->zoomTarget;
    Frame({engine::RawEvent::Wheel(glm::vec2(0.0f, 1.0f))});
    EXPECT_LT(camera->zoomTarget, zoom);
    EXPECT_EQ(Count("HoverHightlight.Draw"), 1);
}

// A drag cut off by the gamepad never hears its end; the gamepad's adds must not be refused as
// if it were still under way.
TEST_F(MouseClicks, ADragCutOffByTheGamepadLeavesNoDragBehind) {
    const glm::vec2 p(0.4f * kWidth, 0.5f * kHeight);
    Frame({MoveTo(p)});
    Frame({Down(p)});
    Frame({MoveTo(p + glm::vec2(30.0f, 0.0f))});
    ASSERT_TRUE(clicker->dragging);
    modes->SetState(InputModeManager::Mode::Gamepad);
    ASSERT_FALSE(clicker->enabled());
    EXPECT_FALSE(clicker->dragging);
    world.hoverData.SetHover(TopOf(a), maker.actionId);
    ASSERT_TRUE(world.hoverData.validAdd);
    EXPECT_NE(clicker->AddClick(), nullptr);
}

// A window without area (minimised) has no scale for a drag's turn, no touch that may drive the
// world and no field for the cursor; a fling asked for before any finger turned the camera has
// nothing to measure. None of it may put a non-number into the camera.
TEST_F(MouseClicks, AWindowWithoutAreaAndAFlingBeforeAnyTurnLeaveTheCameraAsItWas) {
    const float yaw = camera->rotationY, pitch = camera->rotationX;
    toucher->EndRotation();
    EXPECT_EQ(camera->rotationSpeedX, 0.0f);
    EXPECT_EQ(camera->rotationSpeedY, 0.0f);

    engine::Screen::SetSize(0, 0);
    engine::ui::PointerEventData drag;
    drag.pointerId = engine::ui::PointerEventData::kMouseLeft;
    drag.delta = glm::vec2(30.0f, -12.0f);
    clicker->OnBeginDrag(drag);
    clicker->OnDrag(drag);
    clicker->OnEndDrag(drag);
    Frame({Touch(engine::RawEvent::Type::TouchDown, 1, glm::vec2(0.0f))});
    Frame({Touch(engine::RawEvent::Type::TouchMove, 1, glm::vec2(40.0f, 0.0f))});
    Frame({Touch(engine::RawEvent::Type::TouchUp, 1, glm::vec2(40.0f, 0.0f))});
    Frame();
    EXPECT_EQ(camera->rotationY, yaw);
    EXPECT_EQ(camera->rotationX, pitch);
    EXPECT_EQ(camera->rotationSpeedY, 0.0f);
    EXPECT_EQ(toucher->state, Toucher::State::Idle);
    const glm::vec2 clamped = GamepadScreenCursor::SoftClamp(glm::vec2(50.0f, -20.0f), engine::ui::Rect{});
    EXPECT_EQ(clamped, glm::vec2(0.0f));
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
