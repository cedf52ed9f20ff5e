// Key repeat of held buttons.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "world/hub/rapid_button.h"

namespace Kestrow {
namespace {

// Returns the indexes, counted from 0, of the frames that fired. The button is taken by value so
// that a preset passed in keeps its state, and frame numbers run without a gap because a gap would
// count as a new press.
std::vector<int> FiringFrames(RapidButton button, int frames, int64_t firstFrame = 1, float dt = 1.0f / 60.0f) {
    std::vector<int> fired;
    for (int i = 0; i < frames; i++) {
        if (button.Press(1.0f, firstFrame + i, dt)) fired.push_back(i);
    }
    return fired;
}

TEST(RapidButton, HeldUndoAtSixtyFramesFiresAtOnceThenSlowThenFast) {
    // The slow speed of 2 a second gives 30 frames between repeats and the fast speed of 10 gives
    // 6. The tolerance of one frame absorbs rounding in the summed time.
    const std::vector<int> fired = FiringFrames(RapidButton::undoRedo, 100);
    ASSERT_GE(fired.size(), 6u);
    EXPECT_EQ(fired[0], 0);
    EXPECT_NEAR(fired[1], 31, 1) << "about half a second later";
    EXPECT_NEAR(fired[2], 61, 1) << "and again";
    for (size_t i = 3; i < fired.size(); i++) EXPECT_NEAR(fired[i] - fired[i - 1], 6, 1) << "then ten a second";
}

TEST(RapidButton, PresetsTable) {
    struct Case {
        const RapidButton& preset;
        int threshold;
        float slow, fast;
    };
    for (const Case& c : {Case{RapidButton::undoRedo, 2, 2, 10}, Case{RapidButton::palette, 2, 3, 6},
                          Case{RapidButton::uiNavigation, 2, 2, 6}}) {
        EXPECT_EQ(c.preset.countThreshold, c.threshold);
        EXPECT_EQ(c.preset.slowSpeed, c.slow);
        EXPECT_EQ(c.preset.fastSpeed, c.fast);
    }
}

TEST(RapidButton, VeryFirstPressOfTheProgramFires) {
    // Frames count from 1 in the engine; a press in the first frame must not look held.
    for (int64_t frame : {int64_t(0), int64_t(1)}) {
        RapidButton button = RapidButton::undoRedo;
        EXPECT_TRUE(button.Press(1.0f, frame, 0.016f)) << frame;
    }
}

TEST(RapidButton, OncePerFrameAndRestartedAfterASkippedFrame) {
    RapidButton button = RapidButton::uiNavigation;
    EXPECT_TRUE(button.Press(1.0f, 10, 0.1f));
    EXPECT_FALSE(button.Press(1.0f, 10, 0.1f));
    // At 0.1 seconds a frame and 2 repeats a second, five frames make a repeat, so these 29 frames
    // are ample to pass the threshold of 2.
    for (int64_t f = 11; f < 40; f++) button.Press(1.0f, f, 0.1f);
    EXPECT_GE(button.count, 2) << "in the fast phase";
    // Not held in frame 40: frame 41 is a new press.
    EXPECT_TRUE(button.Press(1.0f, 41, 0.1f));
    EXPECT_EQ(button.count, 0);
    EXPECT_EQ(button.t, 0.0f);
}

TEST(RapidButton, MissedRepeatsCollapseAndBadIntensityNeverHangs) {
    RapidButton button = RapidButton::undoRedo;
    button.Press(1.0f, 1, 0.0f);
    // 1.25 seconds at 2 a second is 2.5 repeats. It fires once, counts one, and keeps the fraction
    // 0.5 towards the next.
    EXPECT_TRUE(button.Press(1.0f, 2, 1.25f));  // 2.5 repeats' worth in one frame
    EXPECT_EQ(button.count, 1);
    EXPECT_FLOAT_EQ(button.t, 0.5f);

    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e30f}) {
        RapidButton b = RapidButton::undoRedo;
        b.Press(1.0f, 1, 0.0f);
        b.Press(bad, 2, 0.016f);  // returns, whatever it answers
        // NaN fails both comparisons, so this range check catches it as well as values that are
        // too large.
        EXPECT_TRUE(b.t >= 0.0f && b.t <= 1.0f) << bad;
        EXPECT_FALSE(b.Press(1.0f, 3, 0.016f)) << "and goes on from a sane state";
    }
    RapidButton stick = RapidButton::palette;
    stick.Press(0.0f, 1, 0.016f);
    for (int64_t f = 2; f < 200; f++) EXPECT_FALSE(stick.Press(0.0f, f, 0.016f)) << "no deflection, no repeat";
}

}  // namespace
}  // namespace Kestrow
