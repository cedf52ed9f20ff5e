/*
 * Exercises the listener that waits for the player's next key, button or axis and writes it into a
 * controller map. A test fills a context with the action, map, field and binding to replace, calls
 * Start, and then sends input through Frame(). The fixture's log collects the mapped and stopped
 * events in the order they are raised, so one comparison shows both what was bound and how often
 * listening ended. Conflict handlers, the element filter and the options can each change or refuse
 * the outcome before a binding is written.
 */
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/input/element_listener.h"
#include "engine/runtime.h"
#include "input_fixture.h"

namespace engine::input::testing {
namespace {

class Listener : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // This handler is added before any a test adds, so its entry is logged before a test's own
        // mapped handler can stop the listener.
        listener.mapped.Add(
            [this](const ElementListener::MappedInfo& m) { log.push_back("mapped " + m.element.name); });
        listener.stopped.Add([this] { log.push_back("stopped"); });
    }

    ControllerMap* Keys() const { return player().GetMap(ControllerType::Keyboard, 0, "Default", "Default"); }
    ControllerMap* PadMap() const { return player().GetMap(ControllerType::Joystick, 0, "Default", "Default"); }
    static int Action(const char* name) { return GetConfiguration().FindAction(name)->id; }
    // The binding of the action's side in the map, as element names.
    static std::vector<std::string> Elements(const ControllerMap* map, const char* action, AxisRange field) {
        std::vector<std::string> names;
        for (const Binding* b : map->BindingsOf(Action(action))) {
            if (b->ShowInField(field)) names.push_back(b->ElementName());
        }
        return names;
    }
    // Looks up the id of the binding to replace by its element's name. If the element is not bound
    // to the action, the context keeps its default for that id.
    ElementListener::Context Replacing(const char* action, AxisRange field, const char* element) const {
        ElementListener::Context c;
        c.actionId = Action(action);
        c.map = Keys();
        c.range = field;
        for (const Binding* b : Keys()->BindingsOf(c.actionId)) {
            if (b->ElementName() == element) c.bindingToReplace = b->id;
        }
        return c;
    }

    ElementListener listener;
    std::vector<std::string> log;
};

TEST_F(Listener, TheNextKeyReplacesTheBindingInPlaceAndListeningStopsOnce) {
    const ElementListener::Context c = Replacing("Horizontal", AxisRange::Positive, "D");
    listener.Start(c);
    EXPECT_TRUE(listener.isListening());
    // A frame without input neither maps anything nor ends the listening.
    Frame();
    EXPECT_TRUE(log.empty());
    Frame({Press(KeyCode::L)});
    EXPECT_EQ(log, (std::vector<std::string>{"mapped L", "stopped"}));
    EXPECT_FALSE(listener.isListening());
    EXPECT_EQ(Elements(Keys(), "Horizontal", AxisRange::Positive), (std::vector<std::string>{"L", "RightArrow"}));
    EXPECT_NE(Keys()->GetBinding(c.bindingToReplace), nullptr);  // same id, new element
    // The listener has already stopped by itself, so this call must be harmless.
    listener.Stop();
    EXPECT_EQ(log.size(), 2u);  // stopping again raises nothing
    Frame({Release(KeyCode::L)});
    EXPECT_FLOAT_EQ(player().GetAxis("Horizontal"), 0.0f);
    Frame({Press(KeyCode::L)});
    EXPECT_FLOAT_EQ(player().GetAxis("Horizontal"), 1.0f);
}

// The click or key that opened the listening must not become the binding.
TEST_F(Listener, AnElementHeldWhenListeningStartsCountsOnlyAfterItWasLetGo) {
    Frame({Press(KeyCode::K)});
    listener.Start(Replacing("Zoom", AxisRange::Positive, "R"));
    // The third argument marks a key repeat, which does not count as a press. The release in the
    // next frame does not map the key either, but it makes the following press count.
    Frame({RawEvent::Key(KeyCode::K, true, true)});
    Frame({Release(KeyCode::K)});
    EXPECT_TRUE(log.empty());
    Frame({Press(KeyCode::K)});
    EXPECT_EQ(log, (std::vector<std::string>{"mapped K", "stopped"}));
}

TEST_F(Listener, ModifierKeysCanBeSkippedAndTheFilterMayRefuseAndStop) {
    listener.options.ignoreModifierKeys = true;
    listener.Start(Replacing("Zoom", AxisRange::Positive, "R"));
    Frame({Press(KeyCode::LeftShift)});
    EXPECT_TRUE(listener.isListening());

    std::vector<std::string> asked;
    // The options are read while listening, so this change and the new filter apply without
    // another Start.
    listener.options.ignoreModifierKeys = false;
    listener.options.isElementAllowed = [&](const ElementCandidate& c) {
        asked.push_back(c.name);
        if (c.key == KeyCode::F1) {
            listener.Stop();  // what a screen does with a key it cannot map
            return false;
        }
        return c.key != KeyCode::LeftControl;
    };
    // All three keys arrive in one frame. LeftControl is refused and the listening goes on, F1
    // stops it from inside the filter, and G is then not even asked about.
    Frame({Press(KeyCode::LeftControl), Press(KeyCode::F1), Press(KeyCode::G)});
    EXPECT_EQ(asked, (std::vector<std::string>{"LeftControl", "F1"}));
    EXPECT_EQ(log, (std::vector<std::string>{"stopped"}));
    EXPECT_EQ(Elements(Keys(), "Zoom", AxisRange::Positive), (std::vector<std::string>{"R"}));
}

TEST_F(Listener, AConflictIsAnsweredByTheHandlerAndNoAnswerCancels) {
    struct Case {
        const char* name;
        bool answer;
        ConflictResponse response;
        std::vector<std::string> forward;  // Forward + afterwards
        std::vector<std::string> zoomIn;   // the action that had the key
    };
    // R belongs to "Zoom" and is offered to "Forward" in place of W. Replace takes R away from
    // "Zoom", Add leaves it with both actions, and Cancel changes neither.
    const Case cases[] = {
        {"no answer", false, ConflictResponse::Cancel, {"W", "UpArrow"}, {"R"}},
        {"cancel", true, ConflictResponse::Cancel, {"W", "UpArrow"}, {"R"}},
        {"replace", true, ConflictResponse::Replace, {"R", "UpArrow"}, {}},
        {"add", true, ConflictResponse::Add, {"R", "UpArrow"}, {"R"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Undoes the previous round's bindings. The context further down is built after this, so
        // its map and binding id are current.
        player().LoadDefaultMaps(ControllerType::Keyboard);
        log.clear();
        std::vector<int> conflicting;
        // The handler of the last round refers to that round's local vector, which is gone by now,
        // so it has to be removed before the next one is added.
        listener.conflictFound.Clear();
        listener.conflictFound.Add([&](ElementConflict& c) {
            for (const ConflictingBinding& b : c.conflicts) conflicting.push_back(b.actionId);
            if (k.answer) c.Respond(k.response);
        });
        listener.Start(Replacing("Forward", AxisRange::Positive, "W"));
        Frame({Press(KeyCode::R)});
        // Lets R go, so the next round does not start with the key held and ignore it.
        Frame({Release(KeyCode::R)});
        EXPECT_EQ(conflicting, (std::vector<int>{Action("Zoom")}));
        EXPECT_FALSE(listener.isListening());
        EXPECT_EQ(log.back(), "stopped");
        // A cancelled mapping logs "stopped" alone; the other answers log "mapped R" before it.
        EXPECT_EQ(log.size(), k.response == ConflictResponse::Cancel ? 1u : 2u);
        EXPECT_EQ(Elements(Keys(), "Forward", AxisRange::Positive), k.forward);
        EXPECT_EQ(Elements(Keys(), "Zoom", AxisRange::Positive), k.zoomIn);
    }
}

// A binding is no conflict with itself, nor with a menu map: the pad's A adds in play and
// submits in menus.
TEST_F(Listener, ConflictsAreLookedForInTheSameCategoryOfTheSameControllerOnly) {
    Frame({PlugPad()});
    int conflicts = 0;
    listener.conflictFound.Add([&](ElementConflict&) { conflicts++; });
    ElementListener::Context c;
    c.actionId = Action("Add");
    c.map = PadMap();
    c.range = AxisRange::Positive;
    // A is offered as the replacement for A itself, which must go through without a question.
    c.bindingToReplace = PadMap()->BindingsOf(c.actionId)[0]->id;
    listener.Start(c);
    Frame({PadButton(GamepadButton::A, true)});
    EXPECT_EQ(conflicts, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"mapped A", "stopped"}));

    // The keyboard's R is not the pad's: no conflict for a pad binding either.
    log.clear();
    // With -1 no binding is replaced and a new one is added, which is why "Focus" ends up with its
    // old X and the new button.
    c.bindingToReplace = -1;
    c.actionId = Action("Focus");
    listener.Start(c);
    // The listening is for the pad's map, so the keyboard's R is passed over and the stick button
    // in the same frame is taken.
    Frame({PadButton(GamepadButton::A, false), Press(KeyCode::R), PadButton(GamepadButton::RightStick, true)});
    EXPECT_EQ(conflicts, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"mapped Right Stick Button", "stopped"}));
    EXPECT_EQ(Elements(PadMap(), "Focus", AxisRange::Positive), (std::vector<std::string>{"X", "Right Stick Button"}));
}

TEST_F(Listener, AWholeAxisFieldTakesOnlyAxesAndASideFieldTakesHalfAnAxis) {
    Frame({PlugPad()});
    listener.options.checkForConflicts = false;  // every axis of the pad is bound already
    ElementListener::Context c;
    c.actionId = Action("Right Stick X");
    c.map = PadMap();
    c.range = AxisRange::Full;
    c.bindingToReplace = PadMap()->BindingsOf(c.actionId)[0]->id;
    listener.Start(c);
    // Neither input fits: a button cannot fill a whole-axis field, and a push of 0.3 is too weak
    // to be taken as a choice.
    Frame({PadButton(GamepadButton::B, true), PadAxis(GamepadAxis::LeftX, 0.3f)});
    EXPECT_TRUE(log.empty());
    // The push goes to the negative side, yet the whole axis is bound, because the field asks for
    // the full range.
    Frame({PadAxis(GamepadAxis::LeftX, -0.8f)});
    EXPECT_EQ(log, (std::vector<std::string>{"mapped Left Stick X", "stopped"}));
    EXPECT_EQ(Elements(PadMap(), "Right Stick X", AxisRange::Full), (std::vector<std::string>{"Left Stick X"}));

    log.clear();
    c.actionId = Action("Vertical");
    c.range = AxisRange::Negative;
    c.bindingToReplace = -1;
    listener.Start(c);
    Frame({PadAxis(GamepadAxis::LeftTrigger, 0.9f)});
    ASSERT_EQ(log.size(), 2u);
    const Binding* trigger = PadMap()->BindingsOf(Action("Vertical"))[0];
    // Two different sides meet here: the range says which half of the trigger is read, and the
    // contribution says which way it pushes the action. The trigger's positive half drives
    // "Vertical" downwards, so 0.9 becomes -0.9.
    EXPECT_EQ(trigger->range, AxisRange::Positive);
    EXPECT_EQ(trigger->contribution, Pole::Negative);
    // The trigger has not moved since, and one more frame lets its value reach the action through
    // the new binding.
    Frame();
    EXPECT_FLOAT_EQ(player().GetAxis("Vertical"), -0.9f);
}

TEST_F(Listener, StoppingFromAHandlerRaisesStoppedOnceAndAHandlerMayStartAgain) {
    // Stop is called while the listener is still reporting the mapping, and its own ending
    // afterwards must not raise stopped a second time.
    listener.mapped.Add([this](const ElementListener::MappedInfo&) { listener.Stop(); });
    listener.Start(Replacing("Zoom", AxisRange::Positive, "R"));
    Frame({Press(KeyCode::T)});
    EXPECT_EQ(log, (std::vector<std::string>{"mapped T", "stopped"}));

    // Listening again from inside stopped: the new listening is not stopped under it.
    ElementListener again;
    int restarts = 0;
    again.stopped.Add([&] {
        // Starts again on the first stop only; on the second the counter is already 1 and the
        // listening stays ended.
        if (restarts++ == 0) again.Start(Replacing("Zoom", AxisRange::Negative, "F"));
    });
    // T was bound to "Zoom" by the first half of the test, so it is the element to replace here. U
    // ends this listening, and V then answers the one started from inside stopped.
    again.Start(Replacing("Zoom", AxisRange::Positive, "T"));
    Frame({Press(KeyCode::U)});
    EXPECT_TRUE(again.isListening());
    Frame({Press(KeyCode::V)});
    EXPECT_FALSE(again.isListening());
    EXPECT_EQ(Elements(Keys(), "Zoom", AxisRange::Negative), (std::vector<std::string>{"V"}));
    EXPECT_EQ(restarts, 2);
}

TEST_F(Listener, ListeningEndsAfterItsTimeOutOrWhenItsControllerGoes) {
    ManualClock clock;
    Runtime runtime(clock);
    // Each tick runs an input frame through this hook, so engine time and input advance together.
    runtime.onPollPlatform = [] { Frame(); };
    listener.options.timeout = 0.5f;
    listener.Start(Replacing("Zoom", AxisRange::Positive, "R"));
    // Twenty ticks of 0.02 make 0.4 seconds, short of the 0.5 allowed. The next twenty reach 0.8
    // and pass it.
    for (int i = 0; i < 20; i++) runtime.Tick(0.02f);
    EXPECT_TRUE(listener.isListening());
    for (int i = 0; i < 20; i++) runtime.Tick(0.02f);
    EXPECT_EQ(log, (std::vector<std::string>{"stopped"}));

    log.clear();
    Frame({PlugPad()});
    ElementListener::Context c;
    c.actionId = Action("Add");
    c.map = PadMap();
    listener.options.timeout = 0.0f;
    listener.Start(c);
    // The context points at a map of the pad, so the listening cannot outlast it. The lone
    // "stopped" shows that nothing was mapped.
    Frame({RawEvent::PadRemove(kPad)});
    EXPECT_EQ(log, (std::vector<std::string>{"stopped"}));
}

}  // namespace
}  // namespace engine::input::testing
