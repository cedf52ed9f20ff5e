// The rebinding list over the real action table: its rows per group, listening with a refused key,
// a free key, a conflict and a move between the keyboard and the mouse, what is ignored while it
// listens, the menus' maps coming back, a pad that is not the first; and the keyboard picture.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/binding_store.h"
#include "engine/raw_input.h"
#include "engine/ui/text.h"
#include "tests/support/fakes/ui_fakes.h"
#include "ui/buttons.h"
#include "ui/control_binding.h"
#include "ui/controls_pages.h"
#include "ui/slider_scroll.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "widget_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

using engine::KeyCode;
using engine::input::ControllerType;

// Drives the real input layer with made-up raw events. Key and the tests append to pending, and
// the next Frame hands the list over during its poll, so an event has no effect until a frame
// runs.
class RebindingTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // The action table must be in place before the player's default maps are loaded from it
        // below. If it cannot be read, the ASSERT ends the set-up and the test body does not run.
        ASSERT_TRUE(engine::input::LoadConfiguration(KESTROW_SOURCE_DIR "/assets/input/actions.xml"));
        // Stands in for the platform's poll. ProcessFrame is called even with an empty list, so
        // the input layer advances each frame, and the list is cleared so that no event is
        // delivered twice.
        runtime->onPollPlatform = [this] {
            engine::input::ProcessFrame(pending);
            pending.clear();
        };
        // The test's name is part of the folder's name, so tests running side by side do not share
        // a bindings file.
        folder = std::filesystem::temp_directory_path() /
                 ("kestrow_rebind_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an interrupted run may have left, since several tests check that no
        // bindings file exists yet.
        std::filesystem::remove_all(folder);
        engine::input::UserBindings().SetPath((folder / "bindings.xml").string());
        player = &engine::input::GetPlayer(0);
        // The player belongs to the input layer and not to this fixture, so the defaults are
        // loaded afresh; otherwise a key rebound by one test could still be bound in the next.
        player->LoadDefaultMaps(ControllerType::Keyboard);
        player->LoadDefaultMaps(ControllerType::Mouse);
        hub->player = player;
        hub->dim = &dim;
        Frame();
    }
    void TearDown() override {
        // The store outlives the fixture too, so it is taken off this folder before the folder is
        // deleted.
        engine::input::UserBindings().SetPath("");
        std::filesystem::remove_all(folder);
        WidgetTest::TearDown();
    }
    // Builds the page while it is inactive, so that the list has its layout and row maker before
    // it comes alive. The hub is set up next, then the page is shown and opened, and one frame
    // runs before the list is returned.
    ControlBinding& MakeList() {
        engine::GameObject& page = Widgets::Stretched(*canvasObject, "ControlBinding");
        page.AddComponent<engine::ui::CanvasGroup>();
        page.SetActive(false);
        ControlBinding& list = page.AddComponent<ControlBinding>();
        list.rowsLayout = &Widgets::Stretched(page, "Rows");
        // Builds the least a row needs: two texts and a button. The engine objects own the row, so
        // returning a reference to it is fine.
        list.makeRow = [](engine::GameObject& parent) -> BindingRow& {
            engine::GameObject& o = engine::GameObject::Create("Row", &parent.transform());
            o.AddComponent<engine::ui::RectTransform>();
            BindingRow& row = o.AddComponent<BindingRow>();
            row.actionText = &engine::GameObject::Create("Label", &o.transform()).AddComponent<engine::ui::Text>();
            row.buttonText = &engine::GameObject::Create("Key", &o.transform()).AddComponent<engine::ui::Text>();
            row.baseButton = &o.AddComponent<BaseButton>();
            return row;
        };
        SetUpHub();
        page.SetActive(true);
        list.Open();
        Frame();
        return list;
    }
    // The shown rows as "label=key".
    static std::vector<std::string> Shown(const ControlBinding& list) {
        // Hidden rows are skipped, so the result is what a player would see. A row without a key
        // gives a bare label, as in "Add=".
        std::vector<std::string> out;
        for (const BindingRow* row : list.bindingRows) {
            if (row->gameObject().activeSelf()) out.push_back(row->actionText->text() + "=" + row->buttonText->text());
        }
        return out;
    }
    // Looks through hidden rows as well, unlike Shown. When nothing matches it records a failure
    // and returns the first row, so the test goes on to its end; the list must hold at least one
    // row for that.
    BindingRow& RowLabelled(ControlBinding& list, const std::string& label) {
        for (BindingRow* row : list.bindingRows) {
            if (row->actionText->text() == label) return *row;
        }
        ADD_FAILURE() << "no row " << label;
        return *list.bindingRows.front();
    }
    // Press and release take a frame each, so the input layer sees the key held for one frame.
    // Tests that must look while a key is down push the events themselves.
    void Key(KeyCode key) {
        pending.push_back(engine::RawEvent::Key(key, true));
        Frame();
        pending.push_back(engine::RawEvent::Key(key, false));
        Frame();
    }
    // Reads the player's map and not the row's text, so a test can tell a real change of binding
    // from a changed label. The names come in the map's own order, as W before UpArrow for
    // Forward.
    std::vector<std::string> KeysOf(ControllerType type, const char* action, engine::input::Pole side) const {
        std::vector<std::string> out;
        const engine::input::ControllerMap* map = player->GetMap(type, 0, "Default", "Default");
        for (const engine::input::Binding* b :
             map->BindingsOf(engine::input::GetConfiguration().FindAction(action)->id)) {
            // An axis keeps both directions under one action, told apart by the pole: for Zoom the
            // positive side is the Zoom In row and the negative side is Zoom Out.
            if (b->contribution == side) out.push_back(b->ElementName());
        }
        return out;
    }

    std::filesystem::path folder;
    std::vector<engine::RawEvent> pending;
    engine::input::Player* player = nullptr;
    Fakes::FakeDim dim;
};

// What the rebinding screens offer must be keys the input layer knows by those names, or the
// mouse buttons the gamepad page's list ends with.
TEST(RebindingNames, EveryKeyTheScreensOfferNamesAKey) {
    // Joins the lists of both screens as views, which copy no text; the lists are static, so the
    // views stay valid.
    std::vector<std::string_view> names(ControlBinding::possibleBindingCharacters.begin(),
                                        ControlBinding::possibleBindingCharacters.end());
    names.insert(names.end(), KeyboardAndMouseControlRemap::possibleBindingCharacters.begin(),
                 KeyboardAndMouseControlRemap::possibleBindingCharacters.end());
    for (const std::string_view name : names) {
        if (name.find("Mouse") != std::string_view::npos) continue;
        // Goes from name to key and back. The way back matters because a second spelling of a key
        // could be found by name and yet differ from the name the input layer reports.
        const KeyCode key = engine::KeyFromName(name);
        ASSERT_NE(key, KeyCode::None) << name;
        EXPECT_EQ(engine::KeyName(key), name);
    }
}

TEST_F(RebindingTest, RowsFollowTheActionTableAndTheGroup) {
    ControlBinding& list = MakeList();
    ASSERT_EQ(list.bindingRows.size(), 21u);  // three buttons and six axes of three rows
    // Fifteen rows: the three buttons and two directions for each of the six axes, whose
    // whole-axis rows are hidden. Add, Remove and Color Pick have no keyboard key, so theirs is
    // blank.
    EXPECT_EQ(Shown(list),
              (std::vector<std::string>{"Add=", "Remove=", "Color Pick=", "Zoom In=R", "Zoom Out=F", "Undo=Z", "Redo=Y",
                                        "Move Right=D", "Move Left=A", "Move Forward=W", "Move Back=S", "Move Up=E",
                                        "Move Down=Q", "Next Color=C", "Previous Color=X"}));
    EXPECT_EQ(list.status, "Menu/Controls/Status/Idle");
    // Switches the list to the gamepad group. No pad is connected in this test, hence the status
    // that asks for one.
    list.OnControllerSelected(1);
    list.SetRowButtons();
    EXPECT_EQ(list.status, "Menu/Controls/Status/ConnectController");
    // Three buttons and six axes make 9, against 15 for the keyboard, where each axis is split in
    // two.
    EXPECT_EQ(Shown(list).size(), 9u);  // the buttons and each axis whole
    // Without a pad a click does nothing.
    list.bindingRows[0]->baseButton->Click();
    EXPECT_FALSE(list.buttonMapState);
}

TEST_F(RebindingTest, ARefusedKeyEndsListeningAndAFreeKeyMaps) {
    ControlBinding& list = MakeList();
    RowLabelled(list, "Undo").baseButton->Click();
    EXPECT_TRUE(list.buttonMapState);
    EXPECT_EQ(list.status, "Menu/Controls/Status/Listening");
    // A key that may not be bound ends the listening; the list does not wait for a better one.
    Key(KeyCode::F1);
    EXPECT_FALSE(list.buttonMapState);
    EXPECT_EQ(list.status, "Menu/Controls/Status/CannotMap");
    // The Undo row stands for the positive side of the action named Change State, so that is the
    // side to look up. It still holds Z after the refusal.
    EXPECT_EQ(KeysOf(ControllerType::Keyboard, "Change State", engine::input::Pole::Positive),
              (std::vector<std::string>{"Z"}));

    // A second click is needed because the refused key has ended the first round of listening.
    RowLabelled(list, "Undo").baseButton->Click();
    Key(KeyCode::U);
    EXPECT_FALSE(list.buttonMapState);
    EXPECT_EQ(KeysOf(ControllerType::Keyboard, "Change State", engine::input::Pole::Positive),
              (std::vector<std::string>{"U"}));
    EXPECT_EQ(RowLabelled(list, "Undo").buttonText->text(), "U");
    // U now undoes; Z does nothing.
    pending.push_back(engine::RawEvent::Key(KeyCode::U, true));
    // The key is still down after this frame, which is what GetButtonDown needs; Key would already
    // have released it.
    Frame();
    EXPECT_TRUE(player->GetButtonDown("Change State"));
    pending.push_back(engine::RawEvent::Key(KeyCode::U, false));
    // Sent in the same frame as the release of U, so the check after it shows two things: U has
    // let go, and Z no longer triggers the action.
    pending.push_back(engine::RawEvent::Key(KeyCode::Z, true));
    Frame();
    EXPECT_FALSE(player->GetButton("Change State"));
    pending.push_back(engine::RawEvent::Key(KeyCode::Z, false));
    Frame();

    // Nothing is kept until confirmed; then a new start reads it back.
    EXPECT_FALSE(std::filesystem::exists(folder / "bindings.xml"));
    list.Confirm();
    // Puts Z back in the map in memory, so the U found after Load can have come from nowhere but
    // the file.
    player->LoadDefaultMaps(ControllerType::Keyboard);
    ASSERT_TRUE(engine::input::UserBindings().Load(*player));
    EXPECT_EQ(KeysOf(ControllerType::Keyboard, "Change State", engine::input::Pole::Positive),
              (std::vector<std::string>{"U"}));
}

TEST_F(RebindingTest, AConflictChangesNothingAndTheMenusHearAgainAfterListening) {
    ControlBinding& list = MakeList();
    RowLabelled(list, "Undo").baseButton->Click();
    // The menus' map is off while the list listens, so the key being chosen does not also work the
    // menu.
    EXPECT_FALSE(player->GetMap(ControllerType::Keyboard, 0, "UI", "Default")->enabled);
    // While listening, clicks on rows, confirm and reset are ignored.
    RowLabelled(list, "Redo").baseButton->Click();
    list.Confirm();
    list.LoadDefaultControls();
    // Confirm would have written the file, so its absence shows that the call was ignored.
    EXPECT_FALSE(std::filesystem::exists(folder / "bindings.xml"));
    // W belongs to Forward. The conflict leaves both sides as they were: Undo keeps Z, and W is
    // not taken from Forward.
    Key(KeyCode::W);  // moves forward already
    EXPECT_EQ(list.status, "Menu/Controls/Status/Conflict");
    EXPECT_FALSE(list.buttonMapState);
    EXPECT_EQ(KeysOf(ControllerType::Keyboard, "Change State", engine::input::Pole::Positive),
              (std::vector<std::string>{"Z"}));
    EXPECT_EQ(KeysOf(ControllerType::Keyboard, "Forward", engine::input::Pole::Positive),
              (std::vector<std::string>{"W", "UpArrow"}));
    // The menus' maps are on again: Escape cancels.
    EXPECT_TRUE(player->GetMap(ControllerType::Keyboard, 0, "UI", "Default")->enabled);
    pending.push_back(engine::RawEvent::Key(KeyCode::Escape, true));
    Frame();
    EXPECT_TRUE(player->GetButtonDown("UiCancel"));
}

TEST_F(RebindingTest, MovingASideFromAKeyToAMouseButtonLeavesOneBinding) {
    ControlBinding& list = MakeList();
    RowLabelled(list, "Zoom In").baseButton->Click();
    // Mouse button 1 is the right one, as the name checked below shows. It is pressed and released
    // in separate frames, like a key in Key.
    pending.push_back(engine::RawEvent::Mouse(1, true, {10, 10}));
    Frame();
    pending.push_back(engine::RawEvent::Mouse(1, false, {10, 10}));
    Frame();
    EXPECT_EQ(KeysOf(ControllerType::Mouse, "Zoom", engine::input::Pole::Positive),
              (std::vector<std::string>{"Right Mouse Button"}));
    // Keyboard and mouse have separate maps, so the new mouse binding does not replace R by
    // itself. Were R left in the keyboard map, Zoom In would answer to both.
    EXPECT_TRUE(KeysOf(ControllerType::Keyboard, "Zoom", engine::input::Pole::Positive).empty());
    EXPECT_EQ(RowLabelled(list, "Zoom In").buttonText->text(), "Right Mouse Button");
}

TEST_F(RebindingTest, ClosingWhileListeningStopsAndGivesTheMenusBack) {
    ControlBinding& list = MakeList();
    RowLabelled(list, "Undo").baseButton->Click();
    list.Close(false);
    EXPECT_FALSE(list.buttonMapState);
    EXPECT_TRUE(player->GetMap(ControllerType::Keyboard, 0, "UI", "Default")->enabled);
    // Pressed after the page has closed: a list still listening would take U for Undo, so finding
    // Z below shows that it has stopped.
    Key(KeyCode::U);
    EXPECT_EQ(KeysOf(ControllerType::Keyboard, "Change State", engine::input::Pole::Positive),
              (std::vector<std::string>{"Z"}));
}

TEST_F(RebindingTest, ThePadOfferedIsTheOneListenedOnNotPadZero) {
    // Pads 0 and 1 come; 0 goes: the group offers pad 1, and its rows can be rebound.
    pending.push_back(engine::RawEvent{.type = engine::RawEvent::Type::PadAdded, .device = 10, .text = "Pad A"});
    pending.push_back(engine::RawEvent{.type = engine::RawEvent::Type::PadAdded, .device = 11, .text = "Pad B"});
    // A frame between arrival and removal lets the input layer number both pads, so the second is
    // not simply given the first one's number.
    Frame();
    pending.push_back(engine::RawEvent{.type = engine::RawEvent::Type::PadRemoved, .device = 10});
    Frame();
    ASSERT_EQ(player->joystickCount(), 1);
    // The input layer's own number for the pad, which is not the platform's device number 11. It
    // must differ from 0, or the test could not tell the right pad from a fixed pad 0.
    const int padId = player->Joysticks().front()->id;
    ASSERT_NE(padId, 0);
    ControlBinding& list = MakeList();
    list.OnControllerSelected(1);
    list.SetRowButtons();
    // The group follows the pad that is present. The click below therefore starts listening, where
    // without a pad it does nothing.
    EXPECT_EQ(list.selectedControllerGroupId, padId);
    EXPECT_EQ(RowLabelled(list, "Add").buttonText->text(), "A");
    RowLabelled(list, "Add").baseButton->Click();
    ASSERT_TRUE(list.buttonMapState);
    // Sent from device 11, the pad that stayed. A list listening on pad 0 would not hear it and
    // would still be listening after the frame.
    pending.push_back(engine::RawEvent{.type = engine::RawEvent::Type::PadButtonDown,
                                       .button = static_cast<int>(engine::GamepadButton::RightStick),
                                       .device = 11});
    Frame();
    EXPECT_FALSE(list.buttonMapState);
    EXPECT_EQ(RowLabelled(list, "Add").buttonText->text(), "Right Stick Button");
}

// ---- The keyboard picture ----

class KeyboardPictureTest : public RebindingTest {
protected:
    // Builds a page with four picture keys, each connected before the hub is set up, then opens
    // the page and runs two frames so that the keys can fill in their text.
    void SetUp() override {
        RebindingTest::SetUp();
        engine::GameObject& pageObject = Widgets::Stretched(*canvasObject, "Page");
        pageObject.AddComponent<engine::ui::CanvasGroup>();
        page = &pageObject.AddComponent<GenericControlsMenu>();
        remap = &pageObject.AddComponent<KeyboardAndMouseControlRemap>();
        remap->controlsMenu = page;
        remap->keyParent = &Widgets::Stretched(pageObject, "Keys");
        engine::GameObject& dark = Widgets::Stretched(*remap->keyParent, "Darkener");
        remap->darkener = &dark.AddComponent<engine::ui::CanvasGroup>();
        // Three names match rows of the action table and the last matches none. The tests refer to
        // them by position: 0 Undo, 1 Redo, 2 Add, 3 the unknown name.
        for (const char* name : {"Undo", "Redo", "Add", "Nothing Like This"}) {
            engine::GameObject& k = Widgets::Anchored(*remap->keyParent, name, glm::vec2(0.5f), glm::vec2(64.0f));
            ControlBindingKey& key = k.AddComponent<ControlBindingKey>();
            key.actionName = name;
            key.buttonText = &k.AddComponent<engine::ui::Text>();
            // A marker that no binding would produce, so a key whose text was left alone can be
            // recognised.
            key.buttonText->SetText("?");
            key.baseButton = &k.AddComponent<BaseButton>();
            keys.push_back(&key);
        }
        SetUpHub();
        page->Open();
        Frames(2);
    }
    GenericControlsMenu* page = nullptr;
    KeyboardAndMouseControlRemap* remap = nullptr;
    std::vector<ControlBindingKey*> keys;
};

TEST_F(KeyboardPictureTest, KeysShowTheirBindingAndRefuseModifiersAndFunctionKeys) {
    EXPECT_EQ(keys[0]->buttonText->text(), "Z");
    EXPECT_EQ(keys[1]->buttonText->text(), "Y");
    EXPECT_EQ(keys[2]->buttonText->text(), "?");  // no keyboard binding: its text stays
    // A name with no action leaves the pointer null and does not stop the other keys from being
    // set up.
    EXPECT_EQ(keys[3]->inputAction, nullptr);
    // Each refused key needs its own click, since a refusal ends the listening. The hub's
    // ControlListening flag is set by the click and has to be cleared again by the refusal.
    for (KeyCode refused : {KeyCode::LeftShift, KeyCode::F1}) {
        keys[0]->baseButton->Click();
        EXPECT_TRUE(HasAny(hub->menuState, MenuState::ControlListening));
        Key(refused);
        EXPECT_FALSE(remap->buttonMapState);
        EXPECT_FALSE(HasAny(hub->menuState, MenuState::ControlListening));
    }
    keys[0]->baseButton->Click();
    keys[1]->baseButton->Click();  // ignored while listening
    Key(KeyCode::U);
    // If the click on Redo had moved the listening there, U would show on that key and Undo would
    // still read Z.
    EXPECT_EQ(keys[0]->buttonText->text(), "U");
    EXPECT_EQ(keys[1]->buttonText->text(), "Y");
    EXPECT_TRUE(player->GetMap(ControllerType::Keyboard, 0, "UI", "Default")->enabled);
}

TEST_F(KeyboardPictureTest, ClosingThePageWhileListeningDropsTheHighlightAndSaves) {
    keys[0]->baseButton->Click();
    // Gives the darkener time to appear, so that its being hidden later is a real change.
    Seconds(0.3f);
    EXPECT_TRUE(remap->darkener->gameObject().activeSelf());
    page->Close(false);
    // The state turns off when the page closes, but the darkener's object is switched off after
    // its fade, so the test waits before it checks both.
    Seconds(1.0f);
    EXPECT_FALSE(remap->darkenState.targetBool());
    EXPECT_EQ(remap->currentKey, nullptr);
    EXPECT_FALSE(remap->darkener->gameObject().activeSelf());
    // Closing the page is enough to save here, whereas the rebinding list writes its file on
    // Confirm.
    EXPECT_TRUE(std::filesystem::exists(folder / "bindings.xml"));
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
