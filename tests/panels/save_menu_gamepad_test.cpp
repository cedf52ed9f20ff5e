// The save menu with a pad over the real action table: the grid cursor's moves (wrapping only on a
// firm push, the last row's reach), the scroll it asks for, submit, secondary and cancel, a menu
// with nothing to move over, and the focus view: the nearest button by direction, and a held
// submit filling the delete button.
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "panel_fixture.h"
#include "panels/panel_layouts.h"
#include "panels/save_menu.h"
#include "ui/buttons.h"
#include "ui/slider_scroll.h"

namespace Kestrow::Ui::Testing {
namespace {

constexpr int64_t kPad = 7;

class SaveMenuPadTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        engine::GameObject& object = Widgets::Stretched(*canvasObject, "SaveMenu");
        menu = &Panels::MakeSaveMenu(object);
        hub->saveMenu = menu;
        Press({engine::RawEvent::PadAdd(kPad, "pad", "03000000aaaa0000bbbb000001000000")});
        StartPlay();
        modes->SetState(InputModeManager::Mode::Gamepad);
    }
    void Slots(int n) {
        for (int i = 0; i < n; i++) slots.AddSlot("code" + std::to_string(i));
        slots.current = slots.GetMetaSave(0);
    }
    void OpenMenu() {
        menu->Open();
        Seconds(1.0f);
    }
    // The left stick held at (x, y) for a frame, y down as the menus read it (the pad's own y is
    // up); then let go.
    void Push(float x, float y) {
        Press({engine::RawEvent::PadAxisEvent(kPad, engine::GamepadAxis::LeftX, x),
               engine::RawEvent::PadAxisEvent(kPad, engine::GamepadAxis::LeftY, -y)});
        ASSERT_NEAR(hub->player->GetAxis("UiHorizontal"), x, 1e-4f);
        ASSERT_NEAR(hub->player->GetAxis("UiVertical"), y, 1e-4f);
        Press({engine::RawEvent::PadAxisEvent(kPad, engine::GamepadAxis::LeftX, 0.0f),
               engine::RawEvent::PadAxisEvent(kPad, engine::GamepadAxis::LeftY, 0.0f)});
    }
    void Button(engine::GamepadButton b) {
        Press({engine::RawEvent::PadButtonEvent(kPad, b, true)});
        Press({engine::RawEvent::PadButtonEvent(kPad, b, false)});
    }
    SaveCard& CardAt(int i) const {
        return *menu->saveCardContainer->GetChild(i).gameObject().GetComponent<SaveCard>();
    }
    int At() const { return menu->gamepadCard ? menu->gamepadCard->transform().GetSiblingIndex() : -1; }
    void PutAt(int i) {
        menu->SetGamepadCard(&CardAt(i));
        menu->AttachGamepadCursor();
    }

    SaveMenu* menu = nullptr;
};

TEST_F(SaveMenuPadTest, TheCursorWrapsOnlyOnAFirmPushAndTheLastRowIsReachedOnlyWhereItHasCards) {
    // Seven cards in three columns: two full rows and one card below.
    Slots(7);
    OpenMenu();
    ASSERT_EQ(menu->columns, 3);
    ASSERT_EQ(menu->gamepadState.target(), 1.0f);
    const struct {
        const char* what;
        int from;
        float x, y;
        int to;
    } cases[] = {
        {"right along the row", 0, 1.0f, 0.0f, 1},
        {"right at the row's end wraps", 2, 1.0f, 0.0f, 0},
        {"a slanted push right at the end stops there and goes down", 2, 0.6f, 0.8f, 5},
        {"left at the row's start wraps", 3, -1.0f, 0.0f, 5},
        {"the last row holds one card", 6, 1.0f, 0.0f, 6},
        {"down past a column without a last card wraps to the top", 4, 0.0f, 1.0f, 1},
        {"a gentler push down stops above it", 4, 0.72f, 0.69f, 5},
        {"down into the last row where it has a card", 3, 0.0f, 1.0f, 6},
        {"up from the top wraps to the column's lowest card", 0, 0.0f, -1.0f, 6},
        {"up from the top of a shorter column", 1, 0.0f, -1.0f, 4},
        {"a push inside the dead zone does nothing", 4, 0.15f, 0.1f, 4},
    };
    for (const auto& c : cases) {
        PutAt(c.from);
        Push(c.x, c.y);
        EXPECT_EQ(At(), c.to) << c.what;
    }
}

TEST_F(SaveMenuPadTest, TheScrollFollowsTheCursorsRowAndSitsInTheMiddleForOneRow) {
    Slots(7);
    OpenMenu();
    BetterScrollRect& scroll = *menu->cardsListScrollRect;
    const struct {
        int at;
        float target;
    } rows[] = {{0, 1.0f}, {4, 0.5f}, {6, 0.0f}};
    for (const auto& r : rows) {
        PutAt(r.at);
        Frame();
        EXPECT_FLOAT_EQ(scroll.normPosTarget.y, r.target) << r.at;
    }
    for (int i = 6; i >= 2; i--) slots.ChangeState(*slots.GetMetaSave(i), MetaSave::State::Deleted);
    PutAt(1);
    Frame();
    EXPECT_FLOAT_EQ(scroll.normPosTarget.y, 0.5f) << "one row";
}

TEST_F(SaveMenuPadTest, SubmitLoadsSecondaryOpensTheFocusViewCancelGoesBackToTheSideMenu) {
    Slots(3);
    OpenMenu();
    PutAt(2);
    Button(engine::GamepadButton::X);
    EXPECT_EQ(menu->focusCardState.target(), 1.0f);
    EXPECT_EQ(menu->focusedCard, &CardAt(2));
    Seconds(0.5f);
    EXPECT_EQ(menu->focusGamepadState.target(), 1.0f);
    EXPECT_EQ(menu->gamepadState.target(), 0.0f) << "the grid's cursor gives way to the focus markers";
    Button(engine::GamepadButton::B);
    EXPECT_EQ(menu->focusCardState.target(), 0.0f);
    Seconds(0.5f);
    EXPECT_EQ(menu->gamepadState.target(), 1.0f);
    world->log.Clear();
    PutAt(1);
    Button(engine::GamepadButton::A);
    Frames(2);
    EXPECT_TRUE(world->log.Contains("SaveSystem.LoadSave"));
    EXPECT_EQ(menu->visibleState.target(), 0.0f);
    OpenMenu();
    Button(engine::GamepadButton::B);
    EXPECT_EQ(menu->visibleState.target(), 0.0f);
    EXPECT_EQ(dim->alpha.target(), 0.0f);
}

TEST_F(SaveMenuPadTest, WithNothingToMoveOverTheStickAndSubmitDoNothing) {
    OpenMenu();
    ASSERT_EQ(slots.validMetaSaveCount(), 0);
    menu->gamepadCard = nullptr;
    Push(1.0f, 0.0f);
    Button(engine::GamepadButton::A);
    EXPECT_EQ(menu->gamepadCard, nullptr);
    EXPECT_EQ(menu->visibleState.target(), 1.0f);
    // A card left over from a slot that went away is no card to move over either.
    Slots(1);
    PutAt(0);
    slots.ChangeState(*slots.GetMetaSave(0), MetaSave::State::Deleted);
    Push(0.0f, 1.0f);
    Button(engine::GamepadButton::A);
    EXPECT_FALSE(world->log.Contains("SaveSystem.LoadSave"));
}

// Buttons at given places around a selected one at the origin.
class FocusScore : public SaveMenuPadTest {
protected:
    BaseButton& At(glm::vec2 p) {
        engine::GameObject& o = engine::GameObject::Create("Button", &canvasObject->transform());
        o.transform().SetPosition(glm::vec3(p, 0.0f));
        BaseButton& b = o.AddComponent<BaseButton>();
        menu->focusButtons.push_back(&b);
        return b;
    }
};

TEST_F(FocusScore, TheNearestInThePushedDirectionWinsWithVerticalDistancesDoubled) {
    menu->focusButtons.clear();
    menu->selectedFocusButton = &At({0.0f, 0.0f});
    BaseButton& right = At({10.0f, 0.0f});         // score 10
    BaseButton& rightBelow = At({10.0f, -10.0f});  // v = (10, -20): score 50
    At({-5.0f, 0.0f});                             // behind a push to the right
    EXPECT_EQ(menu->NearestFocusButton({1.0f, 0.0f}), &right);
    EXPECT_EQ(menu->NearestFocusButton({0.0f, -1.0f}), &rightBelow);
    EXPECT_EQ(menu->NearestFocusButton({0.0f, 1.0f}), nullptr) << "nothing above";
    // Equal scores: the one met first, walking from the end of the list, stays.
    BaseButton& twin = At({10.0f, 0.0f});
    EXPECT_EQ(menu->NearestFocusButton({1.0f, 0.0f}), &twin);
}

TEST_F(SaveMenuPadTest, InTheFocusViewTheStickMovesDownTheButtonsAndAHeldSubmitDeletesOnce) {
    Slots(3);
    OpenMenu();
    PutAt(1);
    Button(engine::GamepadButton::X);
    Seconds(0.5f);
    ASSERT_EQ(menu->focusButtons.size(), 5u);
    Frame();
    EXPECT_EQ(menu->selectedFocusButton, menu->focusButtons[0]) << "the first button to start with";
    Push(0.0f, 1.0f);
    EXPECT_EQ(menu->selectedFocusButton, menu->focusButtons[1]);
    Push(0.0f, 1.0f);
    BaseButton* remove = menu->selectedFocusButton;
    ASSERT_EQ(remove, menu->focusButtons[2]);
    ASSERT_NE(remove->GetComponent<ProgressBarButton>(), nullptr);
    // The markers sit at the selected button's two ends.
    Seconds(0.5f);
    const engine::ui::Rect r = remove->GetComponent<engine::ui::RectTransform>()->WorldBounds();
    EXPECT_NEAR(menu->focusGamepadCursor0->transform().position().x, r.xMin(), 1.0f);
    EXPECT_NEAR(menu->focusGamepadCursor1->transform().position().x, r.xMax(), 1.0f);
    // A press is not enough; held past the button's time, it deletes the card's slot once.
    world->log.Clear();
    Press({engine::RawEvent::PadButtonEvent(kPad, engine::GamepadButton::A, true)});
    Seconds(0.5f);
    EXPECT_FALSE(world->log.Contains("SaveSystem.DeleteMetaSaveFromDisk"));
    Seconds(Panels::kDeleteHold + 0.5f);
    EXPECT_EQ(world->log.Count("SaveSystem.DeleteMetaSaveFromDisk"), 1);
    Press({engine::RawEvent::PadButtonEvent(kPad, engine::GamepadButton::A, false)});
    EXPECT_EQ(slots.validMetaSaveCount(), 2);
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
