// The save menu over a list of slots that behaves as the save system's: cards follow their slots,
// taps, holds and the other mouse buttons, the focus view's commands, the save limit and the
// counter, the grid's columns and height, the opening work in steps, and the ways it closes.
#include <limits>
#include <string>
#include <vector>

#include "engine/clipboard.h"
#include "engine/loc/localization.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout.h"
#include "engine/ui/text.h"
#include "panel_fixture.h"
#include "panels/panel_layouts.h"
#include "panels/save_menu.h"
#include "ui/buttons.h"
#include "ui/interface_graphics.h"
#include "ui/slider_scroll.h"

namespace Kestrow::Ui::Testing {
namespace {

class SaveMenuTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        engine::GameObject& object = Widgets::Stretched(*canvasObject, "SaveMenu");
        menu = &Panels::MakeSaveMenu(object);
        hub->saveMenu = menu;
        engine::Clipboard::ResetForTests();
        StartPlay();
    }
    // n slots on disk, the first of them the build on screen.
    void Slots(int n) {
        for (int i = 0; i < n; i++) slots.AddSlot("code" + std::to_string(i));
        slots.current = slots.GetMetaSave(0);
    }
    SaveCard& CardAt(int i) const {
        return *menu->saveCardContainer->GetChild(i).gameObject().GetComponent<SaveCard>();
    }
    SaveCard* CardOf(const MetaSave* slot) const {
        for (SaveCard* c : menu->saveCards) {
            if (c->metaSave == slot) return c;
        }
        return nullptr;
    }
    glm::vec2 CentreOfCard(const SaveCard& card) const {
        return CentreOf(*card.GetComponent<engine::ui::RectTransform>());
    }
    void OpenMenu() {
        menu->Open();
        Seconds(1.0f);
    }
    std::string MessageText(const SimpleMessage& m) const { return m.text->text(); }

    SaveMenu* menu = nullptr;
};

TEST_F(SaveMenuTest, CardsFollowTheirSlotsStateAndPlace) {
    Slots(3);
    OpenMenu();
    ASSERT_EQ(menu->saveCards.size(), 3u);
    for (int i = 0; i < 3; i++) EXPECT_EQ(CardAt(i).metaSave, slots.GetMetaSave(i)) << i;
    EXPECT_EQ(CardAt(0).image->texture(), slots.GetMetaSave(0)->texture);
    // A slot moved by the save system takes its card along.
    MetaSave& last = *slots.GetMetaSave(2);
    slots.SetSiblingIndex(last, 0);
    EXPECT_EQ(CardAt(0).metaSave, &last);
    // A slot that could not be read hides its card; a pooled one sends it to the end.
    MetaSave& middle = *slots.GetMetaSave(1);
    slots.ChangeState(middle, MetaSave::State::FailedToLoad);
    EXPECT_FALSE(CardOf(&middle)->gameObject().activeSelf());
    slots.ChangeState(middle, MetaSave::State::Deleted);
    EXPECT_EQ(menu->saveCardContainer->GetChild(2).gameObject().GetComponent<SaveCard>()->metaSave, &middle);
}

TEST_F(SaveMenuTest, ATapLoadsAHoldOrARightClickOpensTheFocusViewAMiddleClickDoesNothing) {
    Slots(3);
    const struct {
        const char* what;
        int button;
        float held;
        bool loads;
        bool focuses;
    } cases[] = {
        {"tap", 0, 0.2f, true, false},
        {"hold of 0.9 s", 0, 0.9f, false, true},
        {"right click", 1, 0.1f, false, true},
        {"middle click", 2, 0.1f, false, false},
    };
    for (const auto& c : cases) {
        OpenMenu();
        world->log.Clear();
        SaveCard& card = CardAt(1);
        ClickAt(CentreOfCard(card), c.held, c.button);
        Frames(2);
        EXPECT_EQ(world->log.Contains("SaveSystem.LoadSave"), c.loads) << c.what;
        EXPECT_EQ(menu->focusCardState.target() == 1.0f, c.focuses) << c.what;
        if (c.focuses) {
            EXPECT_EQ(menu->focusedCard, &card) << c.what;
            EXPECT_EQ(menu->wideFocusedImage->texture(), card.metaSave->texture) << c.what;
        }
        if (c.loads) {
            EXPECT_EQ(menu->visibleState.target(), 0.0f) << c.what << ": a load closes the menu";
        }
        menu->CancelFocusClicked();
        slots.current = slots.GetMetaSave(0);
    }
}

TEST_F(SaveMenuTest, TheSaveLimitLetsTheActionRunOrSaysWhyNot) {
    Slots(1);
    const int noLimit = std::numeric_limits<int32_t>::max();
    const struct {
        const char* what;
        int max;
        ISaveSystem::State refresh;
        int requests;
        int total;
        bool current;
        bool runs;
        const char* says;
    } cases[] = {
        {"no limit, even while busy", noLimit, ISaveSystem::State::ListFiles, 2, 1000, true, true, ""},
        {"still refreshing", 5, ISaveSystem::State::ListFiles, 0, 1, true, false,
         "Still loading, try again in a moment"},
        {"a write under way", 5, ISaveSystem::State::Done, 1, 1, true, false, "Still loading, try again in a moment"},
        {"below the limit", 5, ISaveSystem::State::Done, 0, 4, true, true, ""},
        {"the unsaved build on screen fills it", 5, ISaveSystem::State::Done, 0, 4, false, false,
         "All 5 save slots are in use"},
        {"at the limit", 5, ISaveSystem::State::Done, 0, 5, true, false, "All 5 save slots are in use"},
    };
    SimpleMessage& message = *menu->newBuildMessage;
    for (const auto& c : cases) {
        menu->maxSaveGameCount = c.max;
        slots.refresh = c.refresh;
        slots.requests = c.requests;
        slots.total = c.total;
        slots.current = c.current ? slots.GetMetaSave(0) : nullptr;
        message.text->SetText("");
        bool ran = false;
        menu->ExecuteIfSaveSystemAllows([&] { ran = true; }, &message);
        EXPECT_EQ(ran, c.runs) << c.what;
        EXPECT_EQ(MessageText(message), c.says) << c.what;
        if (!c.runs) {
            EXPECT_EQ(message.backgrounds.front()->color(), hub->messageColorWarning) << c.what;
        }
    }
}

TEST_F(SaveMenuTest, TheCounterShowsFromFourFifthsOfTheLimitAndNeverWithout) {
    MaxSavesCounter& counter = *menu->maxSavesCounter;
    const struct {
        int max;
        int count;
        bool shown;
    } cases[] = {{10, 7, false},
                 {10, 8, true},
                 {10, 10, true},
                 {5, 4, true},
                 {std::numeric_limits<int32_t>::max(), 100000, false}};
    for (const auto& c : cases) {
        menu->maxSaveGameCount = c.max;
        menu->OnTotalSaveGameCount(c.count);
        EXPECT_EQ(counter.gameObject().activeSelf(), c.shown) << c.count << " of " << c.max;
    }
    menu->maxSaveGameCount = 10;
    menu->OnTotalSaveGameCount(8);
    EXPECT_EQ(counter.localizeTop->GetComponent<engine::ui::Text>()->text(), "Slots used: 8/10");
    EXPECT_EQ(counter.localizeChild->GetComponent<engine::ui::Text>()->text(), "Slots used: 8/10");
    // Opening publishes the count, with the unsaved build on screen as one more.
    Slots(7);
    slots.current = nullptr;
    OpenMenu();
    EXPECT_EQ(counter.localizeTop->GetComponent<engine::ui::Text>()->text(), "Slots used: 8/10");
    // And so does the save system when the files change.
    slots.onTotalSaveGameCountUpdate().Invoke(9);
    EXPECT_EQ(counter.localizeTop->GetComponent<engine::ui::Text>()->text(), "Slots used: 9/10");
}

TEST_F(SaveMenuTest, TheColumnsFillTheWidthAndTheGridIsAsHighAsItsRows) {
    OpenMenu();
    const auto& area = *menu->cardsListScrollRect->GetComponent<engine::ui::RectTransform>();
    const float w = area.width(), cell = Panels::kCardCell.x;
    const int columns = static_cast<int>(w / cell);
    ASSERT_GE(columns, 2);
    EXPECT_EQ(menu->columns, columns);
    const float scale = w / (cell * static_cast<float>(columns));
    EXPECT_FLOAT_EQ(menu->gridSizeScaling->transform().localScale().x, scale);
    EXPECT_FLOAT_EQ(menu->gridSizeScaling->transform().localScale().y, scale);
    EXPECT_FLOAT_EQ(area.height(), 0.0f) << "no slot, no rows";
    const struct {
        int slots;
        int rows;
    } cases[] = {{1, 1}, {columns, 1}, {columns + 1, 2}, {2 * columns + 1, 3}};
    int made = 0;
    for (const auto& c : cases) {
        while (made < c.slots) slots.AddSlot("code" + std::to_string(made++));
        Frames(2);
        EXPECT_FLOAT_EQ(area.height(), Panels::kCardCell.y * static_cast<float>(c.rows) * scale) << c.slots;
    }
    // A narrow screen: one column, as wide as the sheet.
    engine::Screen::SetSize(300, 540);
    Frames(3);
    EXPECT_EQ(menu->columns, 1);
    EXPECT_FLOAT_EQ(area.height(),
                    Panels::kCardCell.y * static_cast<float>(made) * menu->gridSizeScaling->transform().localScale().y);
}

TEST_F(SaveMenuTest, OpeningShowsTheMenuAtOnceAndRefreshesInStepsOfFourMilliseconds) {
    Slots(2);
    double now = 0.0;
    menu->clockMs = [&now] { return now += 1.0; };  // every look at the clock a millisecond later
    slots.refresh = ISaveSystem::State::ListFiles;
    slots.refreshSteps.more = 20;
    menu->Open();
    EXPECT_EQ(menu->visibleState.target(), 1.0f);
    EXPECT_TRUE(menu->canvasGroup->blocksRaycasts) << "takes the pointer from the first frame";
    EXPECT_TRUE(menu->canvasGroup->gameObject().activeSelf());
    EXPECT_TRUE(HasAny(hub->menuState, MenuState::SaveMenu));
    EXPECT_TRUE(world->log.Contains("SaveSystem.OnSaveMenuOpen"));
    world->log.Clear();
    Frame();
    const int firstFrame = world->log.Count("SaveSystem.IterateRefresh");
    EXPECT_GE(firstFrame, 1);
    EXPECT_LE(firstFrame, 4);
    EXPECT_EQ(menu->menuInitState, SaveMenu::MenuInitState::RefreshFiles);
    Frames(10);
    EXPECT_EQ(menu->menuInitState, SaveMenu::MenuInitState::Done);
    EXPECT_EQ(world->log.Count("SaveSystem.IterateRefresh"), 21);
    EXPECT_EQ(menu->focusButtons.size(), 5u) << "load, duplicate, delete, copy and back";
    // A refresh that only waits for the disk gets one step a frame, not the whole budget.
    menu->Close();
    Seconds(1.0f);
    slots.refresh = ISaveSystem::State::ListFiles;
    slots.refreshSteps = Fakes::Repeat{20};
    slots.waiting = true;
    menu->Open();
    world->log.Clear();
    Frames(3);
    EXPECT_EQ(world->log.Count("SaveSystem.IterateRefresh"), 3);
    slots.waiting = false;
    Frames(10);
    EXPECT_EQ(menu->menuInitState, SaveMenu::MenuInitState::Done);
    // Open again while open: the work is not redone.
    world->log.Clear();
    menu->Open();
    Frames(3);
    EXPECT_EQ(world->log.Count("SaveSystem.IterateRefresh"), 0);
}

// Each picture is handed over in a budgeted step of its own, first cards first, so that a menu of
// many builds fills in over frames rather than uploading every picture in its first.
TEST_F(SaveMenuTest, TheCardsPicturesFillInWithinTheOpeningBudget) {
    Slots(12);
    double now = 0.0;
    menu->clockMs = [&now] { return now += 1.0; };
    const auto shown = [this] {
        int n = 0;
        for (int i = 0; i < menu->saveCardContainer->childCount(); i++) n += CardAt(i).image->texture() ? 1 : 0;
        return n;
    };
    EXPECT_EQ(shown(), 0) << "cards made before the menu first opens wait for it";
    menu->Open();
    Frame();
    const int first = shown();
    EXPECT_GE(first, 1);
    EXPECT_LT(first, 12);
    EXPECT_NE(CardAt(0).image->texture(), nullptr);
    EXPECT_EQ(CardAt(11).image->texture(), nullptr);
    Frames(12);
    EXPECT_EQ(shown(), 12);
    EXPECT_EQ(menu->menuInitState, SaveMenu::MenuInitState::Done);
    // A card made once the menu is open has its picture at once.
    slots.AddSlot("later");
    EXPECT_EQ(menu->saveCards.back()->image->texture(), slots.GetMetaSave(12)->texture);
}

TEST_F(SaveMenuTest, ClosingEverythingTakesTheMenuAwayAndClearsTheDim) {
    Slots(1);
    OpenMenu();
    ASSERT_EQ(dim->alpha.target(), 1.0f);
    hub->CloseEverything();
    EXPECT_EQ(menu->visibleState.target(), 0.0f);
    EXPECT_EQ(dim->alpha.target(), 0.0f);
    Seconds(1.0f);
    EXPECT_FALSE(menu->gameObject().activeSelf());
    // Going back to the side menu (the area around the sheet) clears the dim too.
    OpenMenu();
    ClickAt(glm::vec2(4.0f, 4.0f));
    EXPECT_EQ(menu->visibleState.target(), 0.0f);
    EXPECT_EQ(dim->alpha.target(), 0.0f);
}

TEST_F(SaveMenuTest, DuplicateCopiesTheSlotAndCopyPutsItsShareCodeOnTheClipboard) {
    Slots(3);
    OpenMenu();
    menu->OpenFocus(CardAt(1));
    menu->Button_Focus_CopyToClipboard();
    EXPECT_EQ(engine::Clipboard::GetText(), "code1");
    menu->Button_Focus_Duplicate();
    EXPECT_TRUE(world->log.Contains("SaveSystem.DuplicateSave"));
    EXPECT_EQ(menu->focusCardState.target(), 0.0f) << "back to the grid";
    Frames(2);
    ASSERT_EQ(slots.validMetaSaveCount(), 4);
    EXPECT_EQ(CardAt(2).metaSave->saveData.saveString, "code1") << "the copy just after the slot";
    // A record without its code still gives its build's code.
    MetaSave& old = *slots.GetMetaSave(0);
    old.saveData.saveString.reset();
    old.saveData.corners = {SaveData::C{1, 2, 1}};
    old.saveData.voxels = {SaveData::V{15, 0}};
    menu->OpenFocus(*CardOf(&old));
    menu->Button_Focus_CopyToClipboard();
    EXPECT_EQ(engine::Clipboard::GetText(), "C 1 2 1 V 15 0 ");
}

TEST_F(SaveMenuTest, DeletingTheCurrentBuildDarkensTheDimAndTheCursorGoesToThePlaceAfter) {
    const struct {
        int at;    // the deleted card's place
        int next;  // the gamepad card's place after it
    } cases[] = {{0, 1}, {1, 2}, {3, 1}};
    for (const auto& c : cases) {
        for (int i = slots.GetMetaSaveCount() - 1; i >= 0; i--)
            slots.ChangeState(*slots.GetMetaSave(i), MetaSave::State::Deleted);
        Slots(4);
        OpenMenu();
        // Cards of earlier rounds wait at the end; the four shown come first.
        SaveCard& card = CardAt(c.at);
        ASSERT_TRUE(card.gameObject().activeSelf());
        menu->SetGamepadCard(&card);
        menu->OpenFocus(card);
        dim->SetState(IDim::State::Dim);
        const bool current = card.metaSave == slots.current;
        menu->Button_Focus_Delete_Full();
        EXPECT_EQ(dim->dimOrDark.target(), current ? 1.0f : 0.0f) << c.at;
        EXPECT_EQ(menu->focusCardState.target(), 0.0f) << c.at;
        ASSERT_NE(menu->gamepadCard, nullptr);
        EXPECT_EQ(menu->gamepadCard->transform().GetSiblingIndex(), c.next) << c.at;
        EXPECT_EQ(menu->gamepadCursor->transform().parent(), &menu->gamepadCard->transform()) << c.at;
        menu->Close();
        Seconds(1.0f);
    }
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
