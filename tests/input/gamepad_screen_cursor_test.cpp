// The gamepad cursor: the left stick moves it within its field and pans the camera at the edge;
// "Add" and "Remove" edit at it and repeat while held; it fades two seconds after the stick rests.
#include "pointer_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

using engine::GamepadButton;
using engine::ui::Rect;

class CursorTest : public PointerTest {
protected:
    void SetUp() override {
        PointerTest::SetUp();
        ToGamepad();
        log.Clear();
    }
    // Holds a pad button for `frames` frames with the stick at s, noting in which of those frames
    // (counted from the press, 0) the voxel count changed.
    std::vector<int> Hold(GamepadButton button, int frames, glm::vec2 s = glm::vec2(0.0f)) {
        std::vector<int> edits;
        std::vector<engine::RawEvent> first = PadStick(s);
        first.push_back(PadButton(button, true));
        int count = VoxelCount();
        for (int i = 0; i < frames; i++) {
            Frame(i == 0 ? first : std::vector<engine::RawEvent>{});
            if (VoxelCount() != count) edits.push_back(i);
            count = VoxelCount();
        }
        std::vector<engine::RawEvent> last = PadStick(glm::vec2(0.0f));
        last.push_back(PadButton(button, false));
        Frame(last);
        return edits;
    }
    void Press(GamepadButton button) {
        Frame({PadButton(button, true)});
        Frame({PadButton(button, false)});
    }
    static std::vector<int> Gaps(const std::vector<int>& frames) {
        std::vector<int> gaps;
        for (size_t i = 1; i < frames.size(); i++) gaps.push_back(frames[i] - frames[i - 1]);
        return gaps;
    }
    static constexpr Rect kField{0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)};
};

// The field's margin is 0.2 of its smaller side: 36 pixels here.
TEST_F(CursorTest, SoftClampIntoTheField) {
    struct Case {
        const char* what;
        glm::vec2 point, expected;
    };
    const float arc = 36.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {"inside", {160, 90}, {160, 90}},
        {"in the margin", {300, 90}, {300, 90}},
        {"beyond the right edge", {400, 90}, {320, 90}},
        {"below the bottom", {100, -50}, {100, 0}},
        {"beyond a corner: onto its arc", {384, 244}, {284 + arc, 144 + arc}},
        {"the field's own corner lies outside the arc", {320, 180}, {284 + arc, 144 + arc}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const glm::vec2 q = GamepadScreenCursor::SoftClamp(t.point, kField);
        EXPECT_NEAR(q.x, t.expected.x, 1e-3f);
        EXPECT_NEAR(q.y, t.expected.y, 1e-3f);
    }
}

// What the cursor cannot go, the camera goes: the two add up to the whole move.
TEST_F(CursorTest, HeldBackMovesPanTheCamera) {
    struct Case {
        const char* what;
        glm::vec2 from, wanted;
        bool panning;
        glm::vec2 position, heldBack;
        bool pans;
    };
    const Case cases[] = {
        {"inside", {160, 90}, {170, 95}, false, {170, 95}, {0, 0}, false},
        {"into the margin", {300, 90}, {310, 90}, false, {310, 90}, {0, 0}, false},
        {"past the edge", {315, 90}, {330, 90}, false, {320, 90}, {-10, 0}, true},
        {"panning held", {160, 90}, {170, 95}, true, {160, 90}, {-10, -5}, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const GamepadScreenCursor::Step step = GamepadScreenCursor::MoveToward(t.from, t.wanted, kField, t.panning);
        EXPECT_EQ(step.pans, t.pans);
        EXPECT_NEAR(glm::distance(step.position, t.position), 0.0f, 1e-4f);
        EXPECT_NEAR(glm::distance(step.heldBack, t.heldBack), 0.0f, 1e-4f);
        EXPECT_NEAR(glm::distance(step.position - step.heldBack, t.wanted), 0.0f, 1e-4f);
    }
}

TEST_F(CursorTest, TakesOverWhereTheMouseWasClampedIntoTheField) {
    modes->SetState(InputModeManager::Mode::TouchAndMouse);
    const glm::vec2 mouse(318.0f, 4.0f);
    Frame({MoveTo(mouse)});
    ToGamepad();
    EXPECT_TRUE(cursor->enabled());
    const glm::vec2 expected = GamepadScreenCursor::SoftClamp(mouse, kField);
    EXPECT_NE(expected, mouse);
    EXPECT_NEAR(glm::distance(cursor->ScreenPosition(), expected), 0.0f, 1e-3f);
    EXPECT_FALSE(cursor->visibleState.targetBool()) << "shown once the stick moves";
}

TEST_F(CursorTest, PushedAgainstTheEdgeItPansWithTheArrowShown) {
    cursor->SetScreenPosition(glm::vec2(310.0f, 90.0f));
    const float x = camera->panHexTargetX, y = camera->panHexTargetY;
    Frame(PadStick(glm::vec2(1.0f, 0.0f)));
    Frames(10);
    EXPECT_LE(cursor->ScreenPosition().x, static_cast<float>(kWidth));
    EXPECT_NEAR(cursor->ScreenPosition().y, 90.0f, 1e-3f);
    EXPECT_TRUE(cursor->arrowState.targetBool());
    EXPECT_TRUE(cursor->visibleState.targetBool());
    EXPECT_TRUE(camera->panHexTargetX != x || camera->panHexTargetY != y);
    Frame(PadStick(glm::vec2(0.0f)));
    EXPECT_FALSE(cursor->arrowState.targetBool());

    // "Panning" holds the cursor where it is and pans with the whole move.
    cursor->SetScreenPosition(glm::vec2(160.0f, 90.0f));
    std::vector<engine::RawEvent> pan = PadStick(glm::vec2(0.0f, 1.0f));
    pan.push_back(PadButton(GamepadButton::LeftShoulder, true));
    const float x1 = camera->panHexTargetX, y1 = camera->panHexTargetY, h1 = camera->panHeightTarget;
    Frame(pan);
    Frames(5);
    EXPECT_EQ(cursor->ScreenPosition(), glm::vec2(160.0f, 90.0f));
    EXPECT_TRUE(cursor->arrowState.targetBool());
    EXPECT_TRUE(camera->panHexTargetX != x1 || camera->panHexTargetY != y1 || camera->panHeightTarget != h1);
}

TEST_F(CursorTest, FadesTwoSecondsAfterTheStickRests) {
    Frame(PadStick(glm::vec2(0.5f, 0.0f)));
    Frame(PadStick(glm::vec2(0.0f)));
    EXPECT_TRUE(cursor->visibleState.targetBool());
    Frames(124);  // 1.95 s
    EXPECT_TRUE(cursor->visibleState.targetBool());
    Frames(6);
    EXPECT_FALSE(cursor->visibleState.targetBool());

    // Turning the camera with the sticks hides it at once; "Color Pick" shows it again.
    Frame(PadStick(glm::vec2(0.5f, 0.0f)));
    Frame(PadStick(glm::vec2(0.0f)));
    cursor->OnCameraRotate();
    Frame();
    EXPECT_FALSE(cursor->visibleState.targetBool());
    Press(GamepadButton::Y);
    EXPECT_TRUE(cursor->visibleState.targetBool());
    Frames(120);
    EXPECT_TRUE(cursor->visibleState.targetBool()) << "for two seconds, as after a stick move";
    Frames(10);
    EXPECT_FALSE(cursor->visibleState.targetBool());
}

TEST_F(CursorTest, AHeldAddRepeatsAfterAThirdOfASecondThenFast) {
    cursor->SetScreenPosition(Sea());
    const int voxels = VoxelCount();
    const std::vector<int> adds = Hold(GamepadButton::A, 64, glm::vec2(1.0f, 0.0f));
    ASSERT_GE(adds.size(), 4u) << "the press and at least three repeats along the stick";
    EXPECT_EQ(adds[0], 0) << "the press adds at once";
    const std::vector<int> gaps = Gaps(adds);
    // 3 per second for the first repeat: 22 frames of 1/64 s; then 17.6 per second: 4 frames.
    EXPECT_GE(gaps[0], 22);
    for (size_t i = 1; i < gaps.size(); i++) EXPECT_GE(gaps[i], 4);
    EXPECT_LE(*std::min_element(gaps.begin() + 1, gaps.end()), 5);
    EXPECT_EQ(VoxelCount(), voxels + static_cast<int>(adds.size()));
    EXPECT_FALSE(cursor->isAdding) << "the hold has ended";
}

TEST_F(CursorTest, AtRestTheAddRepeatsNoFasterThanEveryFiveEighthsOfASecond) {
    cursor->SetScreenPosition(Sea());
    const std::vector<int> adds = Hold(GamepadButton::A, 160);
    ASSERT_FALSE(adds.empty());
    for (const int gap : Gaps(adds)) EXPECT_GE(gap, 40);
}

TEST_F(CursorTest, WhileAHeldAddRepeatsTheCursorIsAdding) {
    cursor->SetScreenPosition(Sea());
    std::vector<engine::RawEvent> press = PadStick(glm::vec2(1.0f, 0.0f));
    press.push_back(PadButton(GamepadButton::A, true));
    Frame(press);
    EXPECT_FALSE(cursor->isAdding) << "not in the frame of the press";
    Frame();
    EXPECT_TRUE(cursor->isAdding);
    Frame({PadButton(GamepadButton::A, false)});
    EXPECT_FALSE(cursor->isAdding);
    EXPECT_EQ(cursor->actionCount, -1);
}

TEST_F(CursorTest, AFailedFirstAddLeavesTheHoldIdle) {
    cursor->SetScreenPosition(Sea());
    const int voxels = VoxelCount();
    world.state = WorldMaster::State::StartLoad;  // the edit history refuses while loading
    Frame({PadButton(GamepadButton::A, true)});
    EXPECT_EQ(cursor->actionCount, 0);
    world.state = WorldMaster::State::Done;
    Frames(80);
    EXPECT_EQ(VoxelCount(), voxels);
    EXPECT_FALSE(cursor->isAdding);
    Frame({PadButton(GamepadButton::A, false)});
    Hold(GamepadButton::A, 1);
    EXPECT_EQ(VoxelCount(), voxels + 1) << "a new press adds again";
}

// Held on top of a column one short of the highest level the world-size budget allows, the add
// takes that last level and then, however long it is held, goes no higher.
TEST_F(CursorTest, AHeldAddStaysInsideTheBudget) {
    int top = Height(a) - 1;
    while (rig.graph.IsCoordinateAllowed(a.hexPos, top + 2)) {
        top++;
        rig.graph.AddVoxel(a.hexPos, static_cast<uint8_t>(top), VoxelType::Red, true);
        rig.Settle();
    }
    ASSERT_FALSE(rig.graph.IsCoordinateAllowed(a.hexPos, top + 2));
    camera->rotationX = 1.0f;  // straight down: the cursor stacks
    Frames(90);
    cursor->SetScreenPosition(TopOf(a));
    Hold(GamepadButton::A, 200);
    EXPECT_EQ(Height(a), top + 2) << "the last allowed level, and nothing above it";
    for (const Graphs::Corner* corner : rig.graph.corners) {
        for (const Voxel* voxel : corner->voxels) EXPECT_LT(voxel->height, top + 2 + 1);
    }
    EXPECT_TRUE(GraphTest::CheckInvariants(rig.graph));
}

// A held remove goes on every half second while the stick rests, every eighth while it steers.
TEST_F(CursorTest, AHeldRemoveRepeats) {
    struct Case {
        const char* what;
        glm::vec2 stick;
        int gap;  // frames of 1/64 s
    };
    const Case cases[] = {{"resting", glm::vec2(0.0f), 33}, {"steering", glm::vec2(0.0f, 0.2f), 9}};
    // Looking straight down, the column's lower voxels stay under the cursor as it shrinks.
    camera->rotationX = 1.0f;
    Frame();
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        for (uint8_t h = static_cast<uint8_t>(Height(a)); h < 3; h++)
            rig.graph.AddVoxel(a.hexPos, h, VoxelType::Red, true);
        rig.Settle();
        Frames(60);  // the camera has framed the column again
        cursor->SetScreenPosition(TopOf(a));
        const std::vector<int> removes = Hold(GamepadButton::B, 2 * t.gap + 4, t.stick);
        ASSERT_EQ(removes.size(), 3u) << "the whole column, one voxel at a time";
        EXPECT_EQ(removes[0], 0);
        EXPECT_EQ(Gaps(removes), (std::vector<int>{t.gap, t.gap}));
    }
}

// The cursor has not moved since the mode changed, so it is hidden and has picked nothing yet:
// the pick is made where it stands.
TEST_F(CursorTest, ColorPickAndFocusAtTheCursor) {
    cursor->SetScreenPosition(TopOf(d));
    ASSERT_FALSE(cursor->visibleState.targetBool());
    Press(GamepadButton::Y);
    EXPECT_EQ(Count("PaletteMenu.SelectPicker 2"), 1);
    EXPECT_EQ(Count("ClickEffect.ColorPick"), 1);

    const float x = camera->panHexTargetX, y = camera->panHexTargetY;
    Press(GamepadButton::X);
    EXPECT_TRUE(camera->panHexTargetX != x || camera->panHexTargetY != y) << "the pivot heads for d";
    Frames(120);
    const glm::vec3 pivot = camera->Pivot();
    EXPECT_LT(glm::distance(glm::vec2(pivot.x, pivot.z), d.planePos), 0.5f);
}

TEST_F(CursorTest, LiveOnlyInGamepadModeWithNoMenu) {
    struct Case {
        MenuState state;
        bool live;
    };
    const Case cases[] = {
        {MenuState::Gamepad, true},
        {MenuState::Gamepad | MenuState::SideMenu, false},
        {MenuState::Gamepad | MenuState::MouseAndTouch, false},
        {MenuState::Gamepad | MenuState::SaveMenu, false},
        {MenuState::MouseAndTouch, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(static_cast<int>(t.state));
        SetMenuState(MenuState::Gamepad);
        Frame(PadStick(glm::vec2(0.5f, 0.0f)));
        SetMenuState(t.state);
        EXPECT_EQ(cursor->enabled(), t.live);
        EXPECT_EQ(cursor->visibleState.targetBool(), t.live);
        EXPECT_EQ(cursor->openState.targetBool(), t.live);
        Frame(PadStick(glm::vec2(0.0f)));
        const int voxels = VoxelCount();
        cursor->SetScreenPosition(Sea());
        Hold(GamepadButton::A, 2);
        EXPECT_EQ(VoxelCount(), voxels + (t.live ? 1 : 0));
    }
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
