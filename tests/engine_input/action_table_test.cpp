/*
 * Checks the input configuration as data, before any key is pressed. The tests read the loaded
 * table through GetConfiguration() and compare its actions, aliases, categories and default
 * bindings with what callers rely on. Bindings refer to actions and categories by id, so the
 * checks go from a map to its bindings and from there back to the action's name. The last test
 * feeds small broken tables to the parser and expects a refusal with a matching reason.
 */
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "input_fixture.h"

namespace engine::input::testing {
namespace {

using ActionTable = InputTest;

// Every name the game polls, with the kind of action it must be.
TEST_F(ActionTable, DefinesEveryActionTheGamePollsWithItsKind) {
    const Configuration& c = GetConfiguration();
    std::map<std::string, ActionType> wanted = {
        {"Zoom", ActionType::Axis},          {"Right Stick X", ActionType::Axis},
        {"Right Stick Y", ActionType::Axis}, {"Horizontal", ActionType::Axis},
        {"Vertical", ActionType::Axis},      {"Forward", ActionType::Axis},
        {"Change State", ActionType::Axis},  {"Color Selection", ActionType::Axis},
        {"Toggle Menu", ActionType::Button}, {"Toggle Legend", ActionType::Button},
        {"Left Stick X", ActionType::Axis},  {"Left Stick Y", ActionType::Axis},
        {"Panning", ActionType::Button},     {"Add", ActionType::Button},
        {"Remove", ActionType::Button},      {"Focus", ActionType::Button},
        {"Color Pick", ActionType::Button},  {"UiCancel", ActionType::Button},
        {"UiSubmit", ActionType::Button},    {"UiSecondary", ActionType::Button},
        {"UiHorizontal", ActionType::Axis},  {"UiVertical", ActionType::Axis},
    };
    // Adds "Color 0" to "Color 14", fifteen buttons in all.
    for (int i = 0; i <= 14; i++) wanted["Color " + std::to_string(i)] = ActionType::Button;
    for (const auto& [name, type] : wanted) {
        const InputAction* a = c.FindAction(name);
        // A missing action has to end the test here, because the pointer is read on the next
        // lines.
        ASSERT_NE(a, nullptr) << name;
        // Aliases resolve to the action they stand for, so this also proves that each wanted name
        // is the action's own name and not an alias.
        EXPECT_EQ(a->name, name);
        EXPECT_EQ(a->type, type) << name;
        // Axes shown as two key rows need a name for each side.
        if (type == ActionType::Axis && c.CategoryName(a->categoryId) == "Default" &&
            name.find("Stick") == std::string::npos) {
            EXPECT_FALSE(a->positiveName.empty()) << name;
            EXPECT_FALSE(a->negativeName.empty()) << name;
        }
    }
    // Both spellings must give the very same action object, not a copy. The lookup minds upper and
    // lower case, so the all-lowercase name finds nothing.
    EXPECT_EQ(c.FindAction("ToggleMenu"), c.FindAction("Toggle Menu"));
    EXPECT_EQ(c.FindAction("MenuTuggle"), c.FindAction("Toggle Menu"));
    EXPECT_EQ(c.FindAction("toggle menu"), nullptr);

    EXPECT_GE(c.CategoryId("Default"), 0);
    EXPECT_GE(c.CategoryId("Menu"), 0);
    EXPECT_GE(c.CategoryId("UI"), 0);
    EXPECT_GE(c.LayoutId("Default"), 0);
    // The rebinding list walks the "Default" actions in table order.
    const char* rebindable[] = {"Add",        "Remove",  "Color Pick", "Zoom",           "Change State",
                                "Horizontal", "Forward", "Vertical",   "Color Selection"};
    const auto defaults = c.ActionsInCategory("Default");
    // Guards the indexing below. More actions may follow the nine listed, but these must come
    // first and in this order.
    ASSERT_GE(defaults.size(), std::size(rebindable));
    for (size_t i = 0; i < std::size(rebindable); i++) EXPECT_EQ(defaults[i]->name, rebindable[i]);
}

// One element is bound at most once per controller and category, or two actions would fight.
TEST_F(ActionTable, DefaultBindingsHoldNoConflict) {
    const Configuration& c = GetConfiguration();
    // Controller, category, element (kind, index) and half of the element.
    std::map<std::tuple<ControllerType, int, ElementType, int, AxisRange>, std::string> seen;
    for (const DefaultMap& m : c.maps) {
        for (const Binding& b : m.bindings) {
            // An axis's two halves are separate elements; a whole axis covers both.
            std::vector<AxisRange> halves;
            // Keys and buttons have no halves to tell apart, so they claim both, and two bindings
            // of one key in the same category collide. On an axis, a Positive binding and a
            // Negative one can live together, while a Full one collides with either.
            if (b.element.type == ElementType::Axis && b.range != AxisRange::Full) halves = {b.range};
            else halves = {AxisRange::Positive, AxisRange::Negative};
            for (AxisRange half : halves) {
                const auto key = std::make_tuple(m.type, m.categoryId, b.element.type, b.element.index, half);
                const std::string who = c.GetAction(b.actionId)->name + " on " + b.ElementName();
                // emplace leaves an existing entry alone, so on a clash the iterator points at the
                // earlier binding and the message can name both sides.
                const auto [it, fresh] = seen.emplace(key, who);
                EXPECT_TRUE(fresh) << who << " conflicts with " << it->second << " in " << c.CategoryName(m.categoryId);
            }
        }
    }
}

// What a desktop player expects to find where.
TEST_F(ActionTable, DefaultKeysAreTheOnesADesktopPlayerExpects) {
    // The side is the direction in which the key pushes the action: W and S both drive "Forward",
    // one up and one down.
    struct Case {
        const char* key;
        const char* action;
        Pole side;
    };
    const Case cases[] = {
        {"W", "Forward", Pole::Positive},       {"S", "Forward", Pole::Negative},
        {"A", "Horizontal", Pole::Negative},    {"D", "Horizontal", Pole::Positive},
        {"UpArrow", "Forward", Pole::Positive}, {"Z", "Change State", Pole::Positive},
        {"Y", "Change State", Pole::Negative},  {"Alpha1", "Color 0", Pole::Positive},
        {"Alpha0", "Color 9", Pole::Positive},  {"Tab", "Toggle Menu", Pole::Positive},
        {"Escape", "UiCancel", Pole::Positive},
    };
    for (const Case& k : cases) {
        bool found = false;
        for (const DefaultMap& m : GetConfiguration().maps) {
            if (m.type != ControllerType::Keyboard) continue;
            for (const Binding& b : m.bindings) {
                // One match in any keyboard map is enough, whatever its category, so menu keys
                // such as Escape are found as well. All three parts must hold for the same
                // binding: W bound to "Forward" with the Negative side would not count.
                found |= b.ElementName() == k.key && GetConfiguration().GetAction(b.actionId)->name == k.action &&
                         b.contribution == k.side;
            }
        }
        EXPECT_TRUE(found) << k.key << " for " << k.action;
    }
}

TEST_F(ActionTable, ABrokenTableIsRefusedWithTheReason) {
    struct Case {
        const char* xml;
        const char* reason;
    };
    // The first text breaks off inside a tag and fails as XML. The others are well formed and fail
    // on their content: a wrong root element, a repeated action, or a name that nothing defines.
    const Case cases[] = {
        {"<inputConfiguration><category name=\"Default\"/", "not readable XML"},
        {"<other/>", "no <inputConfiguration>"},
        {"<inputConfiguration><category name=\"Default\"/><action name=\"A\"/><action "
         "name=\"A\"/></inputConfiguration>",
         "doubled"},
        {"<inputConfiguration><category name=\"Default\"/><layout name=\"Default\"/><action name=\"A\"/>"
         "<map controller=\"Keyboard\"><binding action=\"A\" element=\"NoSuchKey\"/></map></inputConfiguration>",
         "unknown Keyboard element \"NoSuchKey\""},
        {"<inputConfiguration><category name=\"Default\"/><layout name=\"Default\"/>"
         "<map controller=\"Keyboard\"><binding action=\"B\" element=\"Q\"/></map></inputConfiguration>",
         "unknown action \"B\""},
        {"<inputConfiguration><category name=\"Default\"/><action name=\"A\"/><alias name=\"X\" action=\"Q\"/>"
         "</inputConfiguration>",
         "alias \"X\""},
    };
    for (const Case& k : cases) {
        // A fresh result and message for each case keep one refusal from passing on the strength
        // of the previous one.
        Configuration out;
        std::string error;
        EXPECT_FALSE(ParseConfiguration(k.xml, out, error)) << k.xml;
        // The reason is looked for as a part of the message, so the wording around it is free to
        // change.
        EXPECT_NE(error.find(k.reason), std::string::npos) << error;
    }
    LogCapture log;
    Log::SetEcho(false);
    // Loading from a path reports through the log instead of an error string, so the reason is
    // looked for there.
    EXPECT_FALSE(LoadConfiguration("/no/such/actions.xml"));
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "cannot be read"));
}

}  // namespace
}  // namespace engine::input::testing
