/*
 * Drives the debug menu through its tree, selection, keys and drawing, then checks the text form
 * of the build info and the show and hide conditions. Entries are added by slash-separated path,
 * and a path creates the navigation entries it passes through. The arrow calls and Submit move one
 * selection through that tree, while Draw turns the expanded levels into columns of GUI calls that
 * RecordingImGui keeps as text. Where a test expects log output, a LogCapture reads it while echo
 * is switched off.
 */
#include "platform/debug/debug_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "debug/recording_immediate_gui.h"
#include "engine/log.h"
#include "platform/debug/build_info.h"
#include "platform/debug/example_debug_menu.h"
#include "platform/debug/show_if.h"

namespace {

using namespace CorvaneStudios::CorvaneSDK::Utils;
using CorvaneStudios::BuildSystem::BuildInfo;
using CorvaneStudios::BuildSystem::DateTime;
using debug_test::RecordingImGui;

// Direct children only, in stored order, so comparing the result also checks the order in which
// entries were added.
std::vector<std::string> Names(const DebugMenu::MenuNavigationEntry& entry) {
    std::vector<std::string> names;
    for (const auto& child : entry.ChildEntries) names.push_back(child->Name);
    return names;
}

DebugMenu::MenuNavigationEntry& Nav(DebugMenu::MenuNavigationEntry& parent, const std::string& name) {
    for (const auto& child : parent.ChildEntries) {
        if (child->Name == name) {
            // An entry of the right name but another type is passed over, and the search goes on.
            auto* nav = dynamic_cast<DebugMenu::MenuNavigationEntry*>(child.get());
            if (nav) return *nav;
        }
    }
    // ADD_FAILURE does not stop the test. Returning the parent keeps the reference valid, so the
    // remaining checks can still run.
    ADD_FAILURE() << "no navigation entry " << name;
    return parent;
}

// The names of selected entries, depth first.
void CollectSelected(const DebugMenu::MenuNavigationEntry& entry, std::vector<std::string>* out) {
    for (const auto& child : entry.ChildEntries) {
        if (child->IsSelected) out->push_back(child->Name);
        // Descends into collapsed entries as well, so a selection left behind in a closed branch
        // would show up and break the comparisons with a single name.
        if (auto* nav = dynamic_cast<const DebugMenu::MenuNavigationEntry*>(child.get())) CollectSelected(*nav, out);
    }
}
std::vector<std::string> Selected(const DebugMenu& menu) {
    std::vector<std::string> out;
    CollectSelected(menu.Root(), &out);
    return out;
}

TEST(DebugMenu, PathThroughANonNavigationEntryIsLoggedAndAddsNothing) {
    DebugMenu menu("test");
    ASSERT_NE(menu.AddLabel("a/b"), nullptr);
    engine::LogCapture log;
    engine::Log::SetEcho(false);
    EXPECT_EQ(menu.AddLabel("a/b/c"), nullptr);
    // The walk stops at b, the label, just as for a/b/c. The deeper path therefore logs the same
    // message once and creates neither c nor d.
    EXPECT_EQ(menu.AddButton([] {}, "a/b/c/d"), nullptr);
    engine::Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error,
                             "Unable to add new entry at path b because it's not an navigation menu entry!"));
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 2);
    EXPECT_EQ(Names(menu.Root()), std::vector<std::string>{"a"});
    DebugMenu::MenuNavigationEntry& a = Nav(menu.Root(), "a");
    ASSERT_EQ(a.ChildEntries.size(), 1u);
    EXPECT_NE(dynamic_cast<DebugMenu::LabelEntry*>(a.ChildEntries[0].get()), nullptr);
}

TEST(DebugMenu, PathsSplitAtEverySlashAndShareTheirNavigationEntries) {
    EXPECT_EQ(DebugMenu::SplitPath("a/b/c"), (std::vector<std::string>{"a", "b", "c"}));
    // An empty segment is kept as a name of its own rather than dropped. The text field test below
    // relies on this for a path that ends in a slash.
    EXPECT_EQ(DebugMenu::SplitPath("a//c"), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(DebugMenu::SplitPath("solo"), std::vector<std::string>{"solo"});

    ExampleDebugMenu example;
    example.BuildMenu();
    DebugMenu& menu = *example.Menu();
    EXPECT_EQ(menu.Root().Name, "CS test app");
    EXPECT_EQ(Names(menu.Root()), (std::vector<std::string>{"some", "other"}));
    DebugMenu::MenuNavigationEntry& other = Nav(menu.Root(), "other");
    EXPECT_EQ(Names(other), (std::vector<std::string>{"path1", "path2", "text input"}));
    EXPECT_EQ(Names(Nav(other, "path2")), (std::vector<std::string>{"label1", "label2"}));
    EXPECT_EQ(Names(Nav(Nav(menu.Root(), "some"), "path")), (std::vector<std::string>{"label", "button"}));
    // The parent link must point at the very entry held in the tree, so addresses are compared
    // rather than names.
    EXPECT_EQ(Nav(other, "path2").Parent, &other);
    EXPECT_FALSE(menu.Active());
}

TEST(DebugMenu, ReturnOnAButtonClosesTheMenuThenCallsBack) {
    DebugMenu menu("test");
    // Starts as true so that only a callback that really ran, with the menu already closed, can
    // make the check below pass.
    bool activeDuringCallback = true;
    int calls = 0;
    menu.AddLabel("a/info");
    menu.AddButton(
        [&] {
            activeDuringCallback = menu.Active();
            calls++;
        },
        "a/go");
    menu.AddLabel("b/info");
    menu.SetActive(true);
    // With nothing selected the column counts as standing at its first entry, so Down lands on the
    // second. Selecting a therefore takes a Down and then an Up.
    menu.Down();  // from the top: b
    menu.Up();    // a, which expands
    EXPECT_TRUE(Nav(menu.Root(), "a").IsExpanded);
    // The label info comes first in a but cannot be selected, so the selection goes to go.
    menu.Right();  // into a: the first selectable entry
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"go"});
    menu.Submit();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(activeDuringCallback);
    EXPECT_FALSE(menu.Active());
}

TEST(DebugMenu, UpAndDownWrapAndSkipEntriesThatCannotBeSelected) {
    DebugMenu menu("test");
    menu.AddButton([] {}, "first");
    menu.AddLabel("note");
    menu.AddButton([] {}, "middle");
    menu.AddLabel("note2");
    menu.AddButton([] {}, "last");
    // The five entries have indices 0 to 4, with labels at 1 and 3. Down from the unselected
    // column starts at 0, skips 1 and reaches 2; the next steps give 4 and then, wrapping, 0.
    menu.Down();  // from the top of the column
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"middle"});
    menu.Down();
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"last"});
    menu.Down();  // wraps
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"first"});
    menu.Up();  // wraps back
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"last"});
    // The index counts labels too: last is the third button but the fifth entry.
    EXPECT_EQ(menu.GetCurrentSelection().index, 4);
    EXPECT_EQ(menu.GetCurrentSelection().column, &menu.Root());

    // A column with nothing to select must neither loop forever looking for an entry nor fail on
    // any key.
    DebugMenu empty("empty");
    empty.Up();
    empty.Down();
    empty.Left();
    empty.Right();
    empty.Submit();
    EXPECT_TRUE(Selected(empty).empty());
}

TEST(DebugMenu, LeftReturnsToTheColumnAndSelectingANavigationEntryClosesItsSiblings) {
    ExampleDebugMenu example;
    example.BuildMenu();
    DebugMenu& menu = *example.Menu();
    menu.Down();  // other
    DebugMenu::MenuNavigationEntry& other = Nav(menu.Root(), "other");
    EXPECT_TRUE(other.IsExpanded);
    menu.Right();  // path1
    menu.Right();  // into path1: its only entry is a label, so nothing moves
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"path1"});
    menu.Down();  // path2 takes over from path1
    // Selecting a navigation entry with the arrows expands it at once, without Submit, and only
    // one entry of a column stays open.
    EXPECT_TRUE(Nav(other, "path2").IsExpanded);
    EXPECT_FALSE(Nav(other, "path1").IsExpanded);
    menu.Left();
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"other"});
    EXPECT_FALSE(Nav(other, "path2").IsExpanded);  // selecting other closed its children
    menu.Up();
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"some"});
    EXPECT_FALSE(other.IsExpanded);
    EXPECT_TRUE(Nav(menu.Root(), "some").IsExpanded);
}

TEST(DebugMenu, SubmittingANavigationEntryTogglesItAndMovesTheSelectionIn) {
    DebugMenu menu("test");
    menu.AddButton([] {}, "a/x");
    menu.AddButton([] {}, "b/y");
    DebugMenu::MenuNavigationEntry& a = Nav(menu.Root(), "a");
    // Set by hand, because selecting a with the arrows would also expand it, and Submit would then
    // collapse it instead.
    a.IsSelected = true;
    menu.Submit();  // a was collapsed: expands and hands the selection to x
    EXPECT_TRUE(a.IsExpanded);
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"x"});
    // Called on the entry itself, since the selection has moved to x and menu.Submit() would press
    // that button.
    a.Submit();  // expanded: collapses and stops
    EXPECT_FALSE(a.IsExpanded);
}

TEST(DebugMenu, DrawsOneColumnPerExpandedLevel) {
    ExampleDebugMenu example;
    example.BuildMenu();
    DebugMenu& menu = *example.Menu();
    RecordingImGui gui;
    menu.Draw(gui);
    EXPECT_TRUE(gui.ops.empty());  // closed

    menu.Toggle();
    menu.Down();   // other
    menu.Right();  // path1
    menu.Down();   // path2
    menu.Down();   // text input
    gui.ops.clear();
    menu.Draw(gui);
    // Three levels are open: the root, other and text input. Each column opens with a label naming
    // its entry, and the arrow marks only the selected button, not the expanded ones above it.
    const std::vector<std::string> expected = {
        "BeginArea",
        "BeginColumn 400x900",
        "Label CS test app",
        "Button some",
        "Button other",
        "EndColumn",
        "BeginColumn 400x900",
        "Label other",
        "Button path1",
        "Button path2",
        "Button text input <-",
        "EndColumn",
        "BeginColumn 400x900",
        "Label text input",
        "TextField field=default value",
        "WrappedButton button",
        "EndColumn",
        "EndArea",
    };
    EXPECT_EQ(gui.ops, expected);
    // The recorder adds 10 for each column it begins. The first Draw happened while the menu was
    // closed and began none, so exactly one step has accumulated.
    EXPECT_FLOAT_EQ(menu.Root().Scroll.y, 10.0f);  // the scroll position is kept per column

    // An edit goes to the field; a click on the button closes the menu and runs its callback.
    gui.edits["field"] = "hello";
    gui.clicks.insert("button");
    engine::LogCapture log;
    engine::Log::SetEcho(false);
    menu.Draw(gui);
    engine::Log::SetEcho(true);
    EXPECT_TRUE(log.Contains("text: hello"));
    EXPECT_FALSE(menu.Active());
}

TEST(DebugMenu, LabelsAreWrappedAndClickingANavigationButtonExpandsIt) {
    DebugMenu menu("test");
    menu.AddLabel("a/hello");
    // The path splits into "a" and an empty name, which gives the field an empty label.
    menu.AddTextField("v", "a/");  // no name: the field alone
    menu.SetActive(true);
    RecordingImGui gui;
    gui.clicks.insert("a");
    menu.Draw(gui);
    EXPECT_TRUE(Nav(menu.Root(), "a").IsExpanded);
    // The recorder uses up a click, so the second Draw does not toggle a again and shows its
    // column open.
    gui.ops.clear();
    menu.Draw(gui);
    EXPECT_NE(std::find(gui.ops.begin(), gui.ops.end(), "WrappedLabel hello"), gui.ops.end());
    EXPECT_NE(std::find(gui.ops.begin(), gui.ops.end(), "TextField =v"), gui.ops.end());
}

TEST(ExampleDebugMenu, KeysActInTheirOrderOnePerFrame) {
    ExampleDebugMenu example;
    example.BuildMenu();
    DebugMenu& menu = *example.Menu();
    using K = DebugMenuKey;
    // Each call builds a fresh key array and passes it on as one frame, so no key stays held
    // between presses.
    auto press = [&](std::initializer_list<K> keys) {
        std::array<bool, kDebugMenuKeyCount> down{};
        for (K k : keys) down[static_cast<size_t>(k)] = true;
        example.HandleKeys(down);
    };
    press({K::Escape});
    EXPECT_TRUE(menu.Active());
    // If Escape acted as well, the menu would close, so it must still be active with the selection
    // moved.
    press({K::Escape, K::Down});  // only Down acts
    EXPECT_TRUE(menu.Active());
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"other"});
    press({K::Up});
    // The first Right enters some and selects path. The second enters path, skips its label and
    // selects button.
    press({K::Right});
    press({K::Right});
    EXPECT_EQ(Selected(menu), std::vector<std::string>{"button"});
    engine::LogCapture log;
    engine::Log::SetEcho(false);
    press({K::Return});
    engine::Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Info, "button #1"));
    EXPECT_FALSE(menu.Active());
}

TEST(ExampleDebugMenu, SkinIsPutInPlaceForTheDrawAndRestored) {
    ExampleDebugMenu example;
    example.BuildMenu();
    // A closed menu draws nothing, so BeginArea would never be called and no skin would be
    // recorded.
    example.Menu()->SetActive(true);
    RecordingImGui gui;
    GuiSkin current{"current"};
    gui.skin = &current;
    // Without a skin of its own the example leaves the current one in place. The second call below
    // must put the same pointer back, not merely an equal skin.
    example.OnGui(gui);
    example.skin = std::make_shared<GuiSkin>(GuiSkin{"debug"});
    example.OnGui(gui);
    EXPECT_EQ(gui.skinsWhileDrawing, (std::vector<std::string>{"current", "debug"}));
    EXPECT_EQ(gui.skin, &current);
}

TEST(BuildInfo, TextForm) {
    // A zero DateTime prints as the first day of year 1, and a bundle code of 0 is still shown in
    // brackets.
    BuildInfo fresh;
    EXPECT_EQ(
        fresh.ToString(),
        "Build Info\n\tRevision : \n\tBranch   : \n\tCommit   @ 01/01/0001 00:00:00\n\tbuilt    @ 01/01/0001 00:00:00"
        "\n\tVersion  :  (0)");

    BuildInfo full;
    full.buildRevision = "a1b2c3";
    full.buildBranch = "main";
    full.revisionCommitTime = DateTime{638506873890000000};
    // One hour is 36,000,000,000 units, so a unit is 100 nanoseconds and a second is 10,000,000 of
    // them. The dates print month first.
    full.buildTime = DateTime{638506873890000000 + 36000000000};  // an hour later
    full.softwareVersion = "1.4";
    // A code of -1 drops the bracketed number altogether.
    full.bundleVersionCode = -1;
    full.buildJobName = "nightly";
    full.buildJobVersion = "77";
    EXPECT_EQ(full.ToString(),
              "Build Info\n\tRevision : a1b2c3\n\tBranch   : main\n\tCommit   @ 05/07/2024 14:03:09"
              "\n\tbuilt    @ 05/07/2024 15:03:09\n\tVersion  : 1.4\n\tJob      : nightly\n\tJob ver. : 77");
    full.buildJobName.clear();
    full.bundleVersionCode = 12;
    const std::string text = full.ToString();
    // The expected tail is 20 characters long, counting the newline and the tab. The bundle code
    // closes the whole text, so it follows the job version here rather than the version line.
    EXPECT_EQ(text.substr(text.size() - 20), "\n\tJob ver. : 77 (12)");
    // The six spaces matter: they tell the job name line from the "Job ver. :" line, which is
    // still present.
    EXPECT_EQ(full.ToString().find("Job      :"), std::string::npos);
}

TEST(ShowIfAttribute, FalseAsSoonAsOneNamedBoolIsFalse) {
    struct Object : IInspectable {
        std::optional<Member> Field(std::string_view name) const override {
            if (name == "on") return Member{true, true};
            if (name == "off") return Member{true, false};
            // The first value of a Member says whether it is a bool, the second holds its value.
            // This one is false but not a bool, so it must not hide anything.
            if (name == "count") return Member{false, false};
            if (name == "shadowed") return Member{false, false};  // not a bool: the property decides
            return std::nullopt;
        }
        std::optional<Member> Property(std::string_view name) const override {
            if (name == "propOff") return Member{true, false};
            if (name == "shadowed") return Member{true, false};
            return std::nullopt;
        }
    } o;
    struct Case {
        std::vector<std::string> names;
        bool shown;
    } cases[] = {
        {{}, true},
        {{"on"}, true},
        {{"off"}, false},
        {{"on", "off"}, false},
        {{"count", "missing"}, true},
        {{"propOff"}, false},
        {{"shadowed"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShowIfAttribute::Validate(o, c.names), c.shown);
        // Hide is the exact opposite of show for every case, so an empty list of names or one with
        // no known bool gives show true and hide false.
        EXPECT_EQ(HideIfAttribute::Validate(o, c.names), !c.shown);
    }
}

}  // namespace
