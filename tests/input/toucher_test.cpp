// Touch gestures: taps and long presses edit through the clicker's touch rules, one finger turns
// the camera, two pan and pinch; only fingers that came down on the world view, away from the
// screen's edge, count.
#include <cmath>

#include "pointer_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

using engine::RawEvent;
using State = Toucher::State;

constexpr RawEvent::Type kDown = RawEvent::Type::TouchDown;
constexpr RawEvent::Type kMove = RawEvent::Type::TouchMove;
constexpr RawEvent::Type kUp = RawEvent::Type::TouchUp;

bool Finite(float v) { return std::isfinite(v); }

// A gesture's end takes effect in the frame after the lift, so a test that lifts a finger runs one
// more frame before it looks at the result.
class TouchTest : public PointerTest {
protected:
    // A finger held at p for `frames` frames, then lifted there.
    void Tap(glm::vec2 p, int frames, int64_t finger = 1) {
        // The frame with the touch is the first of the count: Tap(p, 4) runs that one, three held
        // and one with the lift, five frames of 1/64 s, then an empty one to finish the gesture.
        Frame({Touch(kDown, finger, p)});
        Frames(frames - 1);
        Frame({Touch(kUp, finger, p)});
        Frame();
    }
    // Targets are checked along with the current zoom, because a NaN in a target would reach the
    // current value only in later frames. isfinite is false for NaN and for both infinities.
    bool CameraFinite() const {
        return Finite(camera->zoomTarget) && Finite(camera->zoomCurrent) && Finite(camera->rotationX) &&
               Finite(camera->rotationY) && Finite(camera->panHexTargetX) && Finite(camera->panHexTargetY) &&
               Finite(camera->panHeightTarget);
    }
    // On a 320 by 180 screen this is (128, 90), far from the 16 and 9 pixel borders. The longest
    // drag in these tests, 120 pixels to the right, ends at 248, short of the control at 288.
    glm::vec2 Middle() const { return glm::vec2(0.4f * kWidth, 0.5f * kHeight); }
};

// The mouse rests over the open sea meanwhile: the edits go where the finger is.
TEST_F(TouchTest, ATapAddsALongPressRemovesALongerOneTakesTheColour) {
    Frame({MoveTo(Sea())});
    ASSERT_TRUE(clicker->hovered);
    const int voxels = VoxelCount();
    Tap(TopOf(a), 4);  // lifted after 5/64 s
    EXPECT_EQ(VoxelCount(), voxels + 1);
    EXPECT_EQ(Height(a), 4);
    // Held past the long press time, the same spot loses a voxel: the height goes 3, 4, 3, so the
    // edit hit the column under the finger and not merely some voxel.
    Tap(TopOf(a), 20);  // 21/64 s
    EXPECT_EQ(VoxelCount(), voxels);
    EXPECT_EQ(Height(a), 3);
    // 98/64 s is about a second and a half: past removing, the touch takes the colour under it and
    // leaves the voxels alone.
    Tap(TopOf(d), 97);
    EXPECT_EQ(VoxelCount(), voxels);
    EXPECT_EQ(Count("PaletteMenu.SelectPicker 2"), 1);
    // One stop for each of the three touches, whether it added, removed or took a colour.
    EXPECT_EQ(Count("Bob.StopPressingNoVelocity"), 3);
    EXPECT_EQ(toucher->state, State::Idle);
}

// At the screen's edge (16 pixels across, 9 along: 5 % of each side, less than 1.1 inch) or on a
// control, a finger never builds nor moves the camera.
TEST_F(TouchTest, StartsAtTheEdgeOrOnAControlDoNothing) {
    // The first four lie inside the border: 8 < 16, 310 > 304, 176 > 171 and 4 < 9. The last, at x
    // = 288, is clear of it and stands for the control.
    const glm::vec2 starts[] = {
        {8.0f, 90.0f}, {kWidth - 10.0f, 90.0f}, {160.0f, kHeight - 4.0f}, {160.0f, 4.0f}, {0.9f * kWidth, 90.0f}};
    const int voxels = VoxelCount();
    for (const glm::vec2 p : starts) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        // Read anew for each start, so a camera moved by one start does not fail those after it.
        const float yaw = camera->rotationY, x = camera->panHexTargetX, zoom = camera->zoomTarget;
        Tap(p, 3);
        Frame({Touch(kDown, 1, p)});
        // Six steps reach (-48, 36), 60 pixels away and twice the young threshold of 30, so
        // distance cannot be what holds the camera still. From x = 310 the finger ends at 262,
        // well inside the border: where it came down decides.
        for (int i = 1; i <= 6; i++) Frame({Touch(kMove, 1, p + glm::vec2(-8.0f, 6.0f) * static_cast<float>(i))});
        Frame({Touch(kUp, 1, p)});
        Frame();
        EXPECT_EQ(camera->rotationY, yaw);
        EXPECT_EQ(camera->panHexTargetX, x);
        EXPECT_EQ(camera->zoomTarget, zoom);
        EXPECT_EQ(VoxelCount(), voxels);
    }
    // Just inside the border the same finger counts.
    Frame({Touch(kDown, 1, glm::vec2(17.0f, 90.0f))});
    // x = 17 is one pixel past the 16 pixel border.
    EXPECT_EQ(toucher->state, State::Pressing);
}

// The drag threshold T is 10 pixels at 96 dpi; a young touch needs three times that.
TEST_F(TouchTest, TheDragThresholdIsHigherForAYoungTouch) {
    const float T = static_cast<float>(hub->eventSystem->pixelDragThreshold);
    // The cases below are chosen for T = 10; with another threshold their distances would no
    // longer fall on the intended sides of it.
    ASSERT_EQ(T, 10.0f);
    EXPECT_FLOAT_EQ(Toucher::DragThreshold(T, 0.0), 3.0f * T);
    EXPECT_FLOAT_EQ(Toucher::DragThreshold(T, 0.04), 3.0f * T);
    // 0.07 s is halfway between 0.04 and 0.1, so the factor is halfway between 3 and 1.
    EXPECT_FLOAT_EQ(Toucher::DragThreshold(T, 0.07), 2.0f * T);
    EXPECT_FLOAT_EQ(Toucher::DragThreshold(T, 0.1), T);
    EXPECT_FLOAT_EQ(Toucher::DragThreshold(T, 5.0), T);

    struct Case {
        const char* what;
        int restFrames;  // before the move
        float move;      // pixels, in one step, then held
        int holdFrames;  // after it
        bool rotates;
    };
    // With no rest the finger is about 1/64 s old, so 20 pixels stay under the limit of 30. After
    // seven more frames it is past 0.1 s and the limit is 10. A single jump of 11 is smoothed to
    // less than that at first, hence the 12 held frames.
    const Case cases[] = {
        {"2T a frame after touching down", 0, 2.0f * T, 0, false},
        {"2T after 0.1 s", 7, 2.0f * T, 0, true},
        {"just over T after 0.1 s, once the smoothing has caught up", 7, T + 1.0f, 12, true},
        {"just under T, however long", 7, T - 1.0f, 30, false},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const glm::vec2 p = Middle();
        const float yaw = camera->rotationY;
        Frame({Touch(kDown, 1, p)});
        EXPECT_EQ(toucher->state, State::Pressing);
        Frames(t.restFrames);
        Frame({Touch(kMove, 1, p + glm::vec2(t.move, 0.0f))});
        Frames(t.holdFrames);
        // State and camera are compared separately: a turn must move the yaw in the very frame it
        // begins, and a press that has not become a turn must leave it exactly as it was.
        EXPECT_EQ(toucher->state == State::Rotating, t.rotates);
        EXPECT_EQ(camera->rotationY != yaw, t.rotates);
        Frame({Touch(kUp, 1, p + glm::vec2(t.move, 0.0f))});
        Frame();
        // Clears the fling left by the lift; it would go on turning the camera and spoil the next
        // case's yaw.
        camera->StopRotation();
    }
}

TEST_F(TouchTest, ASecondFingerCancelsThePress) {
    const int voxels = VoxelCount();
    Frame({Touch(kDown, 1, TopOf(a))});
    Frames(3);
    ASSERT_EQ(toucher->state, State::Pressing);
    // The second finger ends the press in the frame it lands, and the clicker is told once.
    // Lifting both fingers later must not be taken for a tap, though the first never left its
    // column.
    Frame({Touch(kDown, 2, Middle())});
    EXPECT_EQ(toucher->state, State::Idle);
    EXPECT_EQ(Count("Bob.StopPressingNoVelocity"), 1);
    Frame({Touch(kUp, 1, TopOf(a)), Touch(kUp, 2, Middle())});
    Frames(2);
    EXPECT_EQ(VoxelCount(), voxels);
}

TEST_F(TouchTest, OneFingerTurnsTheCameraAndFlingsItWhenLifted) {
    const int voxels = VoxelCount();
    const glm::vec2 p = Middle();
    const float pitch = camera->rotationX;
    Frame({Touch(kDown, 1, p)});
    for (int i = 1; i <= 8; i++) Frame({Touch(kMove, 1, p + glm::vec2(12.0f * static_cast<float>(i), 0.0f))});
    EXPECT_EQ(toucher->state, State::Rotating);
    EXPECT_EQ(toucher->lastRotator, 0);
    EXPECT_FLOAT_EQ(camera->rotationX, pitch) << "a sideways move only turns";
    // Lifted at the last point it moved to, so the lift adds no movement of its own and the fling
    // comes from the earlier samples.
    Frame({Touch(kUp, 1, p + glm::vec2(96.0f, 0.0f))});
    Frame();
    EXPECT_EQ(toucher->state, State::Idle);
    EXPECT_GT(camera->rotationSpeedY, 0.0f);
    EXPECT_EQ(VoxelCount(), voxels);

    // Moved and lifted in one frame: two samples, no fling.
    camera->StopRotation();
    Frame({Touch(kDown, 1, p)});
    Frame({Touch(kMove, 1, p + glm::vec2(60.0f, 0.0f)), Touch(kUp, 1, p + glm::vec2(60.0f, 0.0f))});
    // 60 pixels pass even the young limit of 30, so the turn begins; the lift that came with the
    // move is handled a frame later, which leaves the state at Rotating here.
    EXPECT_EQ(toucher->state, State::Rotating);
    Frame();
    EXPECT_EQ(camera->rotationSpeedY, 0.0f);
    EXPECT_EQ(camera->rotationSpeedX, 0.0f);
}

TEST_F(TouchTest, TwoFingersPanTogetherAndPinchApart) {
    Frames(60);  // the zoom settled
    const glm::vec2 m = Middle();
    struct Case {
        const char* what;
        glm::vec2 startA, startB;
        glm::vec2 stepA, stepB;
        bool zooms;
    };
    // Each finger travels 72 pixels in eight steps, beyond the young limit of 30. In the second
    // case the distance grows from 40 to 184 pixels.
    const Case cases[] = {
        {"parallel fingers pan without zooming", m - glm::vec2(30, 0), m + glm::vec2(30, 0), {0, 9}, {0, 9}, false},
        {"fingers moving apart zoom in", m - glm::vec2(20, 0), m + glm::vec2(20, 0), {-9, 0}, {9, 0}, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const float zoom = camera->zoomTarget;
        const float x = camera->panHexTargetX, y = camera->panHexTargetY, h = camera->panHeightTarget;
        Frame({Touch(kDown, 1, t.startA), Touch(kDown, 2, t.startB)});
        for (int i = 1; i <= 8; i++) {
            const float k = static_cast<float>(i);
            Frame({Touch(kMove, 1, t.startA + t.stepA * k), Touch(kMove, 2, t.startB + t.stepB * k)});
        }
        EXPECT_EQ(toucher->state, State::ZoomingAndPanning);
        if (t.zooms) {
            // The pinch multiplier is the old distance over the new one, so spreading fingers give
            // less than 1 and zooming in lowers zoomTarget.
            EXPECT_LT(camera->zoomTarget, zoom - 0.05f);
        } else {
            EXPECT_NEAR(camera->zoomTarget, zoom, 1e-4f);
            // Which of the three values takes up the move is left open; one that changed is
            // enough.
            EXPECT_TRUE(camera->panHexTargetX != x || camera->panHexTargetY != y || camera->panHeightTarget != h);
        }
        Frame({Touch(kUp, 1, t.startA + t.stepA * 8.0f), Touch(kUp, 2, t.startB + t.stepB * 8.0f)});
        // Gives the camera about half a second to come to rest before the next case reads its
        // starting values.
        Frames(30);
    }
}

// Two fingers on one spot have no distance to compare: the camera must stay a number.
TEST_F(TouchTest, FingersOnOneSpotKeepTheCameraFinite) {
    const glm::vec2 p = Middle();
    Frame({Touch(kDown, 1, p), Touch(kDown, 2, p)});
    // Both fingers get the same point each time, so the old and the new distance stay zero and a
    // plain ratio would be 0 / 0.
    for (int i = 1; i <= 6; i++) {
        const glm::vec2 q = p + glm::vec2(0.0f, 9.0f * static_cast<float>(i));
        Frame({Touch(kMove, 1, q), Touch(kMove, 2, q)});
    }
    EXPECT_EQ(toucher->state, State::ZoomingAndPanning);
    Frame({Touch(kUp, 1, p), Touch(kUp, 2, p)});
    Frames(3);
    EXPECT_TRUE(CameraFinite());
    ASSERT_FALSE(Toucher::PinchMultiplier(p, glm::vec2(1, 0), p, glm::vec2(1, 0)));
    // A distance of 1e-4 pixels gives no multiplier either: the guard covers nearly equal points
    // as well as equal ones.
    ASSERT_FALSE(Toucher::PinchMultiplier(p, glm::vec2(0.0f), p + glm::vec2(1e-4f, 0.0f), glm::vec2(0.0f)));
}

TEST_F(TouchTest, PinchWeightAndRatio) {
    struct Case {
        const char* what;
        glm::vec2 a, da, b, db;
        float multiplier;
    };
    // a and b are the positions now, da and db the last moves, so the old points are a - da and b
    // - db. For the second case these are 10 and 90: 80 apart before, 100 now, hence 0.8.
    const Case cases[] = {
        {"parallel: w = 0", {0, 0}, {5, 0}, {100, 0}, {5, 0}, 1.0f},
        {"apart from 80 to 100: full weight", {0, 0}, {-10, 0}, {100, 0}, {10, 0}, 0.8f},
        {"together from 120 to 100", {0, 0}, {10, 0}, {100, 0}, {-10, 0}, 1.2f},
        {"one finger still: its direction is zero, w = 1", {0, 0}, {0, 0}, {100, 0}, {20, 0}, 80.0f / 100.0f},
        {"neither moves", {0, 0}, {0, 0}, {100, 0}, {0, 0}, 1.0f},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const std::optional<float> m = Toucher::PinchMultiplier(t.a, t.da, t.b, t.db);
        ASSERT_TRUE(m);
        EXPECT_NEAR(*m, t.multiplier, 1e-5f);
    }
}

TEST_F(TouchTest, TheSmoothedPointNeverTrailsFarAndKeepsUpWhenFast) {
    const glm::vec2 s(100.0f, 100.0f);
    struct Case {
        float distance;
        float followed;  // share of the way the smoothed point goes
    };
    // The share is 0.3 up to 4 pixels and 1 from 30 on; 17 is midway between them and gets 0.65.
    // There the point advances 11.05 pixels and trails by 5.95, within the limit of 16.
    const Case cases[] = {{0.0f, 0.0f}, {2.0f, 0.3f}, {4.0f, 0.3f}, {17.0f, 0.65f}, {30.0f, 1.0f}, {200.0f, 1.0f}};
    for (const Case& t : cases) {
        SCOPED_TRACE(t.distance);
        const glm::vec2 n = Toucher::Smooth(s, s + glm::vec2(t.distance, 0.0f));
        EXPECT_NEAR(n.x - s.x, t.distance * t.followed, 1e-4f);
        EXPECT_LE(t.distance - (n.x - s.x), 16.0f + 1e-4f);
    }
}

// A blocking menu opened mid-turn ends the turn as a lift would, with its fling, and the gestures
// stop until the menu closes.
TEST_F(TouchTest, ABlockingMenuEndsARotationWithItsFling) {
    const glm::vec2 p = Middle();
    Frame({Touch(kDown, 1, p)});
    for (int i = 1; i <= 6; i++) Frame({Touch(kMove, 1, p + glm::vec2(12.0f * static_cast<float>(i), 0.0f))});
    ASSERT_EQ(toucher->state, State::Rotating);
    // The test runs no frame between this and the checks: the change of menu state itself must end
    // the turn and start the fling.
    SetMenuState(MenuState::MouseAndTouch | MenuState::Settings);
    EXPECT_FALSE(toucher->enabled());
    EXPECT_EQ(toucher->state, State::Idle);
    EXPECT_GT(camera->rotationSpeedY, 0.0f);
    // Without this the fling would go on changing the yaw, and the check after the moves could not
    // tell whether the finger, which is still down, had any effect.
    camera->StopRotation();
    const float yaw = camera->rotationY;
    for (int i = 7; i <= 10; i++) Frame({Touch(kMove, 1, p + glm::vec2(12.0f * static_cast<float>(i), 0.0f))});
    EXPECT_EQ(camera->rotationY, yaw);
    SetMenuState(MenuState::MouseAndTouch | MenuState::SideMenu);
    EXPECT_TRUE(toucher->enabled()) << "the side menu leaves touch on";
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
