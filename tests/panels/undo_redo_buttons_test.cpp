// The undo and redo buttons over a real edit history: a click is one step, a hold past a second
// repeats at the history's pace and its release adds nothing, the counts and "-" with the disabled
// look, and the gamepad's sideways push and submit.
#include <string>

#include "engine/ui/text.h"
#include "panel_fixture.h"
#include "panels/panel_layouts.h"
#include "panels/undo_redo_buttons.h"
#include "ui/buttons.h"
#include "world/orchestrator/maker.h"

namespace Kestrow::Ui::Testing {
namespace {

class UndoRedoTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        buttons = &Panels::MakeUndoRedoButtons(*canvasObject);
        StartPlay();
    }
    // n edits of one voxel each.
    void Edits(int n) {
        Fakes::FakeGraph& graph = world->graph;
        for (int i = 0; i < n; i++) {
            maker().BeginNewAction();
            const glm::ivec2 at(i, 0);
            graph.Place(at, 1, VoxelType::Red);
            maker().AddAction(at, 1, VoxelType::Empty, VoxelType::Red);
            maker().EndAction();
        }
    }
    Maker& maker() { return world->maker; }
    glm::vec2 UndoCentre() const { return CentreOf(*buttons->undoButton->GetComponent<engine::ui::RectTransform>()); }
    glm::vec2 RedoCentre() const { return CentreOf(*buttons->redoButton->GetComponent<engine::ui::RectTransform>()); }

    UndoRedoButtons* buttons = nullptr;
};

TEST_F(UndoRedoTest, CountsShowOnTheButtonsAndNoneDisablesAndShowsADash) {
    EXPECT_EQ(buttons->undoSteps->text(), "-");
    EXPECT_EQ(buttons->redoSteps->text(), "-");
    EXPECT_TRUE(buttons->undoButton->disabled());
    EXPECT_TRUE(buttons->redoButton->disabled());
    Edits(3);
    maker().Undo();
    EXPECT_EQ(buttons->undoSteps->text(), "2");
    EXPECT_EQ(buttons->redoSteps->text(), "1");
    EXPECT_FALSE(buttons->undoButton->disabled());
    EXPECT_FALSE(buttons->redoButton->disabled());
    buttons->OnQueueChange(-1, 0);
    EXPECT_EQ(buttons->undoSteps->text(), "-");
}

TEST_F(UndoRedoTest, AClickUnderASecondTakesOneStepWithAPulse) {
    Edits(3);
    Seconds(0.5f);
    StandardButton& look = *buttons->undoButton->GetComponent<StandardButton>();
    ClickAt(UndoCentre(), 0.6f);
    EXPECT_EQ(maker().actionCount, 2);
    ClickAt(RedoCentre(), 0.2f);
    EXPECT_EQ(maker().actionCount, 3);
    // The pulse: the press's scale taken down a further twentieth, then easing back.
    Seconds(1.0f);
    const float before = look.scaleXY.current();
    buttons->UndoClicked();
    EXPECT_FLOAT_EQ(look.scaleXY.current(), before * 0.95f);
}

TEST_F(UndoRedoTest, AHoldRepeatsFromOneSecondAtTheHistorysPaceAndItsReleaseAddsNoStep) {
    Edits(8);
    pointer.MoveMouse(UndoCentre());
    Frame();
    pointer.Press();
    Frame();
    Seconds(0.9f);
    EXPECT_EQ(maker().actionCount, 8) << "nothing before a second";
    Seconds(0.2f);
    EXPECT_EQ(maker().actionCount, 7) << "the first repeat as soon as the second has passed";
    Seconds(0.7f);
    EXPECT_EQ(maker().actionCount, 6) << "then two a second";
    pointer.Release();
    Frame();
    Seconds(0.5f);
    EXPECT_EQ(maker().actionCount, 6) << "the click that ends a hold takes no step";
    EXPECT_FALSE(buttons->enabled()) << "idle again";
    // The next short click is one step again.
    ClickAt(UndoCentre(), 0.3f);
    EXPECT_EQ(maker().actionCount, 5);
}

TEST_F(UndoRedoTest, WithNothingToUndoAClickTakesNoStepAndNoPulse) {
    Edits(1);
    maker().Undo();
    Seconds(1.0f);
    ASSERT_TRUE(buttons->undoButton->disabled());
    StandardButton& look = *buttons->undoButton->GetComponent<StandardButton>();
    const float before = look.scaleXY.current();
    buttons->UndoClicked();
    EXPECT_EQ(maker().actionCount, 0);
    EXPECT_EQ(maker().actionIndex, 0);
    EXPECT_FLOAT_EQ(look.scaleXY.current(), before);
}

TEST_F(UndoRedoTest, TheGamepadsSidewaysPushRepeatsRedoAndSubmitUndoesOnce) {
    Edits(6);
    for (int i = 0; i < 6; i++) maker().Undo();
    // Held right: a redo at once, then the next after half a second.
    int frames = 0;
    auto hold = [&](int n) {
        for (int i = 0; i < n; i++, frames++) {
            buttons->navigableButton->OnHorizontal(0, 1.0f);
            Frame();
        }
    };
    hold(1);
    EXPECT_EQ(maker().actionCount, 1);
    hold(20);
    EXPECT_EQ(maker().actionCount, 1);
    hold(10);
    EXPECT_EQ(maker().actionCount, 2);
    // Left undoes, and submit undoes once.
    Frames(5);
    buttons->navigableButton->OnHorizontal(0, -1.0f);
    EXPECT_EQ(maker().actionCount, 1);
    buttons->navigableButton->OnSubmit();
    EXPECT_EQ(maker().actionCount, 0);
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
