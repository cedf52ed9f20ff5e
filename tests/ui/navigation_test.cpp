// Gamepad menu navigation over the real action table: the repeat timeline and its pause after a
// wrap, diagonals, sideways input, submit, the two ways to close, scrolling into view and the
// selector's glide, and the lists that have nothing or one entry.
#include <string>
#include <vector>

#include "engine/raw_input.h"
#include "engine/time.h"
#include "input/input_mode_manager.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/slider_scroll.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "widget_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

// Sends raw key events to a menu navigator and checks which entry it selects, when it steps and
// how it closes the menu. A navigation test builds a list with MakeMenu, chooses the input mode,
// then feeds events through Press; the poll callback turns them into actions during that frame,
// and the test reads the selected index afterwards. The menu is a stub that reports itself open
// and records the calls to close it. The stepper's own test skips all this and passes axis values
// and a time step directly.
struct Menu : engine::Component, GenericMenuNavigator::INavigableMenu {
    UpdateState open{1.0f};
    // One entry per call, holding the argument, so a test sees both how often and in which way the
    // menu was closed.
    std::vector<bool> closes;
    void Close(bool openLastMenu) override { closes.push_back(openLastMenu); }
    UpdateState& GetMainUpdateState() override { return open; }
};

class NavigationTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        ASSERT_TRUE(engine::input::LoadConfiguration(KESTROW_SOURCE_DIR "/assets/input/actions.xml"));
        // Takes the place of the platform's polling: the queued events are handed over once and
        // then dropped. A key stays held over later frames because no release follows, not because
        // its press is sent again.
        runtime->onPollPlatform = [this] {
            engine::input::ProcessFrame(pending);
            pending.clear();
        };
        engine::GameObject& input = engine::GameObject::Create("Input", &root->transform());
        modes = &input.AddComponent<InputModeManager>();
        modes->master = hub;
        hub->inputModeManager = modes;
    }
    // A menu of n rows in a scrolled list, its navigator collecting them.
    void MakeMenu(int n) {
        engine::GameObject& menuObject = Widgets::Stretched(*canvasObject, "Menu");
        menuObject.AddComponent<engine::ui::CanvasGroup>();
        menu = &menuObject.AddComponent<Menu>();
        engine::GameObject& viewport = Widgets::Anchored(menuObject, "Viewport", glm::vec2(0.5f), {300, 200});
        // The viewport shows 200 units, so six rows (420) overflow it while a single one (70)
        // leaves nothing to scroll.
        engine::GameObject& content = Widgets::Anchored(viewport, "Content", {0.5f, 1.0f}, {300, 70.0f * n});
        scroll = &content.AddComponent<BetterScrollRect>();
        for (int i = 0; i < n; i++) {
            Widgets::Button b = Widgets::MakeButton(content, "Row", std::to_string(i), Style::paper, {280, 60});
            b.object->GetComponent<engine::ui::RectTransform>()->SetAnchors({0.5f, 1.0f}, {0.5f, 1.0f});
            // Rows lie 70 apart, at 35, 105 and 175 below the content's top for the first three.
            // With a height of 60 that leaves 10 between neighbours.
            b.object->GetComponent<engine::ui::RectTransform>()->SetAnchoredPosition({0.0f, -35.0f - 70.0f * i});
            rows.push_back(b);
        }
        engine::GameObject& selector = Widgets::Anchored(menuObject, "Selector", glm::vec2(0.5f), {300, 66});
        selector.AddComponent<engine::ui::CanvasGroup>();
        nav = &menuObject.AddComponent<GenericMenuNavigator>();
        nav->scrollRect = scroll;
        nav->selectorTransform = &selector.transform();
        SetUpHub();
        Press({});
    }
    void GamepadMode() { modes->SetState(InputModeManager::Mode::Gamepad); }
    // Replaces whatever was queued and runs one frame, in which the poll callback consumes it. An
    // empty list means a frame without changes: keys pressed earlier stay down.
    void Press(std::vector<engine::RawEvent> events) {
        pending = std::move(events);
        Frame();
    }
    static engine::RawEvent Key(engine::KeyCode k, bool down = true) { return engine::RawEvent::Key(k, down); }
    int Selected() const { return nav->selectedIndex(); }

    std::vector<engine::RawEvent> pending;
    InputModeManager* modes = nullptr;
    Menu* menu = nullptr;
    BetterScrollRect* scroll = nullptr;
    GenericMenuNavigator* nav = nullptr;
    std::vector<Widgets::Button> rows;
};

TEST_F(NavigationTest, AHeldStickRepeatsSlowThenFastAndPausesAfterTheWrap) {
    MakeMenu(5);
    GamepadMode();
    ASSERT_EQ(Selected(), 0);
    // The times (from the press) at which each new entry is selected over 2 s of holding down.
    std::vector<std::pair<int, float>> steps;
    // Read before the frame that carries the press, so the measured times include that frame; the
    // comparison below adds one kDt for it.
    const double start = engine::Time::unscaledTime();
    int last = Selected();
    Press({Key(engine::KeyCode::DownArrow)});
    for (int frame = 0; frame < 100; frame++) {
        if (Selected() != last) {
            last = Selected();
            steps.emplace_back(last, static_cast<float>(engine::Time::unscaledTime() - start));
        }
        Press({});
    }
    // At once, then two a second, from the third repeat on six a second; the step over the end
    // comes on time, the one after it a sixth of a second late.
    const std::vector<std::pair<int, float>> expected = {{1, 0.0f},    {2, 0.5f},    {3, 1.0f},   {4, 1.1667f},
                                                         {0, 1.3333f}, {1, 1.6667f}, {2, 1.8333f}};
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); i++) {
        EXPECT_EQ(steps[i].first, expected[i].first) << i;
        // A due time such as 1.1667 need not fall on a frame, so a step can show slightly late;
        // one and a half frames of tolerance allow for that.
        EXPECT_NEAR(steps[i].second, expected[i].second + kDt, 1.5f * kDt) << i;
    }
}

TEST_F(NavigationTest, DiagonalsDoNothingAndSidewaysGoesToTheSelection) {
    MakeMenu(5);
    GamepadMode();
    std::vector<std::pair<int, float>> sideways;
    rows[0].navigable->onHorizontal.Add([&](int step, float axis) { sideways.emplace_back(step, axis); });
    Press({Key(engine::KeyCode::DownArrow), Key(engine::KeyCode::RightArrow)});
    Press({});
    EXPECT_EQ(Selected(), 0);
    EXPECT_TRUE(sideways.empty());
    // Only Down is released. Right is still held, so the diagonal turns into a sideways input
    // without a new press.
    Press({Key(engine::KeyCode::DownArrow, false)});
    Press({});
    // Held sideways: a step at once, then the axis every frame between repeats.
    ASSERT_GE(sideways.size(), 2u);
    EXPECT_EQ(sideways[0], std::make_pair(1, 1.0f));
    EXPECT_EQ(sideways[1], std::make_pair(0, 1.0f));
    EXPECT_EQ(Selected(), 0);
}

TEST_F(NavigationTest, SubmitClicksTheSelectionAndCancelAndTheMenuKeyClose) {
    MakeMenu(3);
    GamepadMode();
    int clicks = 0, submits = 0;
    rows[1].base->onClick.Add([&] { clicks++; });
    rows[1].navigable->onSubmit.Add([&] { submits++; });
    Press({Key(engine::KeyCode::DownArrow)});
    Press({Key(engine::KeyCode::DownArrow, false)});
    Press({Key(engine::KeyCode::Return)});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(submits, 1);
    Press({Key(engine::KeyCode::Return, false), Key(engine::KeyCode::Escape)});
    Press({Key(engine::KeyCode::Escape, false), Key(engine::KeyCode::Tab)});
    EXPECT_EQ(menu->closes, (std::vector<bool>{true, false}));
}

TEST_F(NavigationTest, OutsideGamepadModeOnlyTheClosingActionsWork) {
    MakeMenu(3);
    // The same keys as in the gamepad tests, in another mode: Down and Return must have no effect,
    // yet Escape still reaches Close(true).
    modes->SetState(InputModeManager::Mode::TouchAndMouse);
    int clicks = 0;
    rows[0].base->onClick.Add([&] { clicks++; });
    Press({Key(engine::KeyCode::DownArrow)});
    Press({Key(engine::KeyCode::DownArrow, false), Key(engine::KeyCode::Return)});
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(clicks, 0);
    Press({Key(engine::KeyCode::Return, false), Key(engine::KeyCode::Escape)});
    EXPECT_EQ(menu->closes, (std::vector<bool>{true}));
}

TEST_F(NavigationTest, TheSelectionIsScrolledIntoViewAndTheSelectorGlidesOntoIt) {
    MakeMenu(6);
    GamepadMode();
    for (int i = 0; i < 3; i++) {
        // Releasing the key in the next frame makes these three separate steps, so the repeat
        // timing plays no part.
        Press({Key(engine::KeyCode::DownArrow)});
        Press({Key(engine::KeyCode::DownArrow, false)});
    }
    ASSERT_EQ(Selected(), 3);
    // 1 is the top of the list and 0 its bottom, with the rows spread evenly between. Row 3 of six
    // lies 3/5 of the way down, which gives 0.4.
    EXPECT_FLOAT_EQ(scroll->normPosTarget.y, 1.0f - 3.0f / 5.0f);
    Seconds(1.0f);
    const glm::vec2 selector =
        nav->selectorTransform->gameObject().GetComponent<engine::ui::RectTransform>()->WorldBounds().center();
    const glm::vec2 row = rows[3]
                              .object->transform()
                              .GetChild(0)
                              .gameObject()
                              .GetComponent<engine::ui::RectTransform>()
                              ->WorldBounds()
                              .center();
    EXPECT_NEAR(selector.x, row.x, 0.5f);
    EXPECT_NEAR(selector.y, row.y, 0.5f);
    // Only the selection's ring shows.
    EXPECT_FLOAT_EQ(rows[3].navigable->selectedState.current(), 1.0f);
    EXPECT_FLOAT_EQ(rows[0].navigable->selectedState.current(), 0.0f);
}

TEST_F(NavigationTest, ListsOfOneEntryOrNoneDoNotBreak) {
    MakeMenu(1);
    GamepadMode();
    Press({Key(engine::KeyCode::DownArrow)});
    Press({Key(engine::KeyCode::DownArrow, false)});
    EXPECT_EQ(Selected(), 0);
    EXPECT_FLOAT_EQ(scroll->normPosTarget.y, 1.0f);  // no span to scroll: the top
    // List and selection are emptied together, and the index is then expected to be -1. The calls
    // and key presses that follow must cope with having no entry to move to or click.
    nav->navigableButtons.clear();
    nav->selectedButton = nullptr;
    nav->Move(1);
    nav->ResetNavigation();
    Press({Key(engine::KeyCode::Return)});
    Press({Key(engine::KeyCode::Return, false), Key(engine::KeyCode::UpArrow)});
    EXPECT_EQ(Selected(), -1);
}

TEST(GamepadStepper, StepsAlongTheAxisItStartedOn) {
    // A bare runtime is enough here, because time reaches the stepper as an argument.
    engine::ManualClock clock;
    engine::Runtime runtime(clock);
    GamepadStepper& stepper = engine::GameObject::Create("Stepper").AddComponent<GamepadStepper>();
    engine::LogCapture log;
    stepper.Step(0.9f, 0.1f, 0.02f);  // mostly sideways: a step right at once
    EXPECT_TRUE(stepper.stepRight);
    EXPECT_TRUE(log.Contains("stepRight"));
    int steps = 0;
    // 50 calls of 0.02 make one second of holding, enough for two repeats at the slow rate of two
    // a second.
    for (int i = 0; i < 50; i++) {
        stepper.Step(0.9f, 0.5f, 0.02f);  // the vertical part is left out
        steps += stepper.stepRight ? 1 : 0;
        EXPECT_FALSE(stepper.stepDown || stepper.stepUp);
    }
    EXPECT_GE(steps, 2);
    stepper.Step(0.0f, 0.0f, 0.02f);
    EXPECT_EQ(stepper.mode, GamepadStepper::Mode::none);
    EXPECT_EQ(stepper.steps, 0);
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
