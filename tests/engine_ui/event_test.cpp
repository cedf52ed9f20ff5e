// Pointer delivery and the ray caster, fed plain frames without SDL.
#include <string>
#include <vector>

#include "engine/clipboard.h"
#include "engine/raw_input.h"
#include "engine/ui/event_system.h"
#include "engine/ui/input_field.h"
#include "engine/ui/raw_input_source.h"
#include "ui_fixture.h"

namespace kestrow_test {
namespace {

using namespace engine::ui;

// Logs every event it gets as "name:Event".
class Recorder : public engine::Component,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler {
public:
    // The log belongs to the caller and must outlive the component. Several recorders share one,
    // so it shows the order of events across objects.
    Recorder(std::vector<std::string>* log) : log(log) {}
    void OnPointerEnter(PointerEventData&) override { Add("Enter"); }
    void OnPointerExit(PointerEventData&) override { Add("Exit"); }
    void OnPointerDown(PointerEventData& e) override {
        // Only presses log the pointer id, and only when it is not -1, the left mouse button: the
        // right button gives Down(-2), a touch with id 0 gives Down(0).
        Add("Down" + Id(e));
        if (useOnDown) e.Use();
    }
    void OnPointerUp(PointerEventData&) override { Add("Up"); }
    // Shows whether a use mark from the press is still set when the click arrives.
    void OnPointerClick(PointerEventData& e) override { Add(e.used() ? "Click(used)" : "Click"); }
    void Add(const std::string& what) { log->push_back(gameObject().name + ":" + what); }
    static std::string Id(const PointerEventData& e) {
        return e.pointerId == -1 ? "" : "(" + std::to_string(e.pointerId) + ")";
    }
    std::vector<std::string>* log;
    bool useOnDown = false;
};

// A plain Recorder takes presses but no drags. With the drag handlers in this subclass, a test can
// put a press target inside a drag target and see which object gets which event.
class DragRecorder : public Recorder,
                     public IInitializePotentialDragHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler,
                     public IDropHandler {
public:
    using Recorder::Recorder;
    void OnInitializePotentialDrag(PointerEventData&) override { Add("InitDrag"); }
    void OnBeginDrag(PointerEventData&) override { Add("BeginDrag"); }
    void OnDrag(PointerEventData&) override { Add("Drag"); }
    void OnEndDrag(PointerEventData&) override { Add("EndDrag"); }
    void OnDrop(PointerEventData&) override { Add("Drop"); }
};

class EventTest : public UiTest {
protected:
    // The base setup comes first, as canvasObject is used right after it. The event system reads
    // from the fixture's ManualInput, so a test scripts the pointer by changing input and calling
    // Step.
    void SetUp() override {
        UiTest::SetUp();
        canvasObject->AddComponent<GraphicRaycaster>();
        engine::GameObject& o = engine::GameObject::Create("EventSystem");
        events = &o.AddComponent<EventSystem>();
        events->source = &input;
        events->pixelDragThreshold = 10;
    }
    // A graphic at a place, optionally with a recorder.
    template <class R = Recorder>
    R* Target(engine::GameObject& parent, const std::string& name, glm::vec2 size, glm::vec2 pos, bool record = true) {
        RectTransform& rt = Box(parent, name, size, glm::vec2(0.5f), pos);
        rt.gameObject().AddComponent<Image>();
        return record ? &rt.gameObject().AddComponent<R>(&log) : nullptr;
    }
    // One simulated frame. Frame runs before Process, so objects added or moved since the last
    // step are brought up to date before rays are cast at them.
    void Step() {
        Frame();
        events->Process();
    }
    // The mouse at a point (from the middle of the screen), one frame.
    void MoveTo(glm::vec2 p) {
        input.MoveMouse(glm::vec2(400, 300) + p);
        Step();
    }
    // Move, press and release each get a step of their own, and the pointer stays at p afterwards.
    void Click(glm::vec2 p, int button = 0) {
        MoveTo(p);
        input.Press(button);
        Step();
        input.Release(button);
        Step();
    }
    // Swapping empties the log, so the next expectation sees only what happened since this call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    ManualInput input;
    EventSystem* events = nullptr;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(EventTest, ClickOrderAndHandlersFoundUpTheHierarchy) {
    Recorder* panel = Target(*canvasObject, "Panel", {200, 200}, {0, 0});
    // A label with no handlers of its own sits on the panel: the panel takes its events.
    Target(panel->gameObject(), "Label", {50, 20}, {0, 0}, false);
    MoveTo({0, 0});
    EXPECT_EQ(Take(), (Log{"Panel:Enter"}));
    input.Press(0);
    Step();
    input.Release(0);
    Step();
    EXPECT_EQ(Take(), (Log{"Panel:Down", "Panel:Up", "Panel:Click"}));
    // Right and middle buttons carry their own ids and never hover.
    Click({0, 0}, 1);
    Click({0, 0}, 2);
    // Buttons 1 and 2 arrive as pointers -2 and -3. No Enter is logged for them, though they press
    // on the panel.
    EXPECT_EQ(Take(), (Log{"Panel:Down(-2)", "Panel:Up", "Panel:Click", "Panel:Down(-3)", "Panel:Up", "Panel:Click"}));
    // Released elsewhere: up, no click.
    MoveTo({0, 0});
    input.Press(0);
    Step();
    // The panel ends at x = 100, so the pointer leaves it with the button held. Up still goes to
    // the pressed object, but a click needs the release to be over it.
    MoveTo({300, 0});
    input.Release(0);
    Step();
    EXPECT_EQ(Take(), (Log{"Panel:Down", "Panel:Exit", "Panel:Up"}));
}

// Who takes the press decides what a drag does to it. When the scroller takes both, its press
// survives the drag and still clicks. When a button inside takes the press, the drag sends it Up
// between BeginDrag and the first Drag, and its click is gone. The threshold of 10 is inclusive: a
// move of 9 clicks, one of 10 drags.
TEST_F(EventTest, DragOrderDependsOnWhoTakesThePressAndTheThreshold) {
    struct Case {
        const char* what;
        glm::vec2 move;  // while held
        bool buttonOnScroller;
        Log expected;
    } cases[] = {
        {"still press on the scroller",
         {5, 0},
         false,
         {"Scroller:Down", "Scroller:InitDrag", "Scroller:Up", "Scroller:Click"}},
        {"drag on the scroller itself",
         {30, 0},
         false,
         {"Scroller:Down", "Scroller:InitDrag", "Scroller:BeginDrag", "Scroller:Drag", "Scroller:Up", "Scroller:Click",
          "Scroller:Drop", "Scroller:EndDrag"}},
        {"a button inside the scroller: below the threshold it clicks",
         {9, 0},
         true,
         {"Button:Down", "Scroller:InitDrag", "Button:Up", "Button:Click"}},
        {"a button inside the scroller: a drag cancels its click",
         {0, 10},
         true,
         {"Button:Down", "Scroller:InitDrag", "Scroller:BeginDrag", "Button:Up", "Scroller:Drag", "Scroller:Drop",
          "Scroller:EndDrag"}},
    };
    for (const Case& c : cases) {
        DragRecorder* scroller = Target<DragRecorder>(*canvasObject, "Scroller", {300, 300}, {0, 0});
        if (c.buttonOnScroller) Target(scroller->gameObject(), "Button", {100, 100}, {0, 0});
        MoveTo({0, 0});
        input.Press(0);
        Step();
        // Every move ends over the object that was pressed, so a missing click comes from the drag
        // and not from leaving the target.
        MoveTo(c.move);
        input.Release(0);
        Step();
        Log got = Take();
        std::erase_if(got, [](const std::string& s) { return s.ends_with("Enter") || s.ends_with("Exit"); });
        EXPECT_EQ(got, c.expected) << c.what;
        scroller->gameObject().DestroyImmediate();
        // The pointer moves off and the log is emptied, so the next case starts without hover
        // state or events from this one.
        MoveTo({1000, 1000});
        Take();
    }
}

// Front and Back cover the same place, so the first hit tells whether Front took the pointer or
// let it through. Alpha does not matter to the ray caster: a group at zero still blocks what is
// behind it.
TEST_F(EventTest, RayCasterHitsTopmostTargetsThatTakePointers) {
    struct Case {
        const char* what;
        void (*setup)(engine::GameObject& front);
        const char* hit;
    } cases[] = {
        {"the later sibling is on top", [](engine::GameObject&) {}, "Front"},
        {"not a raycast target", [](engine::GameObject& f) { f.GetComponent<Image>()->raycastTarget = false; }, "Back"},
        {"under a group that lets pointers through",
         [](engine::GameObject& f) { f.AddComponent<CanvasGroup>().blocksRaycasts = false; }, "Back"},
        {"a transparent group still takes them",
         [](engine::GameObject& f) { f.AddComponent<CanvasGroup>().alpha = 0.0f; }, "Front"},
        {"inactive", [](engine::GameObject& f) { f.SetActive(false); }, "Back"},
        {"graphic disabled", [](engine::GameObject& f) { f.GetComponent<Image>()->SetEnabled(false); }, "Back"},
    };
    for (const Case& c : cases) {
        RectTransform& back = Box("Back", {100, 100});
        back.gameObject().AddComponent<Image>();
        RectTransform& front = Box("Front", {100, 100});
        front.gameObject().AddComponent<Image>();
        c.setup(front.gameObject());
        Frame();
        std::vector<RaycastResult> hits;
        events->RaycastAll({400, 300}, hits);
        ASSERT_FALSE(hits.empty()) << c.what;
        EXPECT_EQ(hits.front().gameObject->name, c.hit) << c.what;
        // Both objects sit where the next case puts its own, and could be hit there if they
        // stayed.
        back.gameObject().DestroyImmediate();
        front.gameObject().DestroyImmediate();
    }
}

TEST_F(EventTest, MasksClipHitsAndLaterCanvasesAreHitFirst) {
    RectTransform& viewport = Box("Viewport", {100, 100});
    viewport.gameObject().AddComponent<RectMask2D>();
    RectTransform& row = Box(viewport.gameObject(), "Row", {100, 40}, glm::vec2(0.5f), {0, 60});
    row.gameObject().AddComponent<Image>();
    engine::GameObject& overlay = engine::GameObject::Create("Overlay");
    overlay.AddComponent<RectTransform>();
    overlay.AddComponent<Canvas>().sortingOrder = 5;
    overlay.AddComponent<GraphicRaycaster>();
    Box(overlay, "Popup", {20, 20}, glm::vec2(0.5f), {0, 45}).gameObject().AddComponent<Image>();
    Frame();
    std::vector<RaycastResult> hits;
    events->RaycastAll({400, 300 + 45}, hits);  // inside the row and the viewport
    // The viewport covers y 250..350, the row 340..380 and the popup 335..355, so 345 is in all
    // three. The viewport has no graphic and is not hit; the popup comes first through its
    // canvas's higher sortingOrder.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].gameObject->name, "Popup");
    EXPECT_EQ(hits[1].gameObject->name, "Row");
    // At 360 the row contains the point but the mask has ended at 350. The empty result also shows
    // that RaycastAll clears hits left from the last call.
    events->RaycastAll({400, 300 + 60}, hits);  // in the row, but outside the mask
    EXPECT_TRUE(hits.empty());
}

TEST_F(EventTest, EnterAndExitFollowTheHierarchyAndUseMarksTheEvent) {
    Recorder* parent = Target(*canvasObject, "Parent", {300, 100}, {0, 0});
    Target(parent->gameObject(), "A", {100, 100}, {-100, 0});
    Target(parent->gameObject(), "B", {100, 100}, {100, 0});
    MoveTo({-100, 0});
    MoveTo({100, 0});
    MoveTo({0, 0});
    MoveTo({500, 0});
    // Both Enter and Exit run from the child up. Going from A to B stays inside Parent, so Parent
    // hears nothing until the pointer leaves it altogether; the gap at 0 only takes B out.
    EXPECT_EQ(Take(), (Log{"A:Enter", "Parent:Enter", "A:Exit", "B:Enter", "B:Exit", "Parent:Exit"}));
    // A handler that uses the press: the mark lives for that frame's event only.
    parent->useOnDown = true;
    MoveTo({0, 0});
    input.Press(0);
    Step();
    EXPECT_TRUE(events->PointerData(-1)->used());
    input.Release(0);
    Step();
    // Click and not Click(used): the mark set by the press is gone by the time of the release.
    EXPECT_EQ(Take(), (Log{"Parent:Enter", "Parent:Down", "Parent:Up", "Parent:Click"}));
}

TEST_F(EventTest, TouchesEnterOnPressAndLeaveOnRelease) {
    Target(*canvasObject, "Pad", {100, 100}, {0, 0});
    Recorder* world = Target(*canvasObject, "World", {20, 20}, {300, 250});
    input.pointer.mousePresent = false;
    input.pointer.touches.push_back({0, {400, 300}, PointerFrame::Phase::Began});
    Step();
    EXPECT_TRUE(events->IsPointerOverUi(0));
    EXPECT_FALSE(events->IsPointerOverUi(1));
    input.pointer.touches[0].phase = PointerFrame::Phase::Ended;
    Step();
    // A touch does not hover: it enters just before its press and exits after its click, though it
    // never moved off the pad.
    EXPECT_EQ(Take(), (Log{"Pad:Enter", "Pad:Down(0)", "Pad:Up", "Pad:Click", "Pad:Exit"}));
    EXPECT_FALSE(events->IsPointerOverUi(0));
    // The world clickers pass their own full-screen target to be left out.
    input.pointer.mousePresent = true;
    MoveTo({300, 250});
    EXPECT_TRUE(events->IsPointerOverUi(-1));
    // Nothing but World lies under the point, so leaving it out gives false.
    EXPECT_FALSE(events->IsPointerOverUi(-1, &world->gameObject()));
}

// The move of 30 passes the threshold, so the object is destroyed in the middle of a drag. The
// event system has to forget it, so that the release is not sent to an object that is gone.
TEST_F(EventTest, ObjectsDestroyedMidPressAreForgotten) {
    DragRecorder* target = Target<DragRecorder>(*canvasObject, "Doomed", {100, 100}, {0, 0});
    MoveTo({0, 0});
    input.Press(0);
    Step();
    MoveTo({30, 0});
    target->gameObject().DestroyImmediate();
    input.Release(0);
    Step();
    Step();
    EXPECT_EQ(events->PointerData(-1)->pointerDrag, nullptr);
    EXPECT_EQ(events->PointerData(-1)->pointerEnter, nullptr);
}

// ---- Input field ----

class InputFieldTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        RectTransform& rt = Box("Field", {200, 30});
        rt.gameObject().AddComponent<Image>();
        field = &rt.gameObject().AddComponent<InputField>();
        engine::GameObject& label = engine::GameObject::Create("Text", &rt.transform());
        label.AddComponent<RectTransform>().Stretch();
        field->textComponent = &label.AddComponent<Text>();
        // Clicks have to land on the field's own Image, so the label in front of it is kept out of
        // ray casts.
        field->textComponent->raycastTarget = false;
        // The connection must not outlive the list it writes to. Members are destroyed in reverse
        // order, so ends disconnects before ended goes away.
        ends = field->onEndEdit.AddScoped([this](const std::string& s) { ended.push_back(s); });
        Box("Elsewhere", {50, 50}, glm::vec2(0.5f), {200, 200}).gameObject().AddComponent<Image>();
    }
    void Type(const std::string& s, std::vector<EditKey> keys = {}) {
        input.text.typed = s;
        input.text.keys = std::move(keys);
        Step();
    }
    InputField* field = nullptr;
    std::vector<std::string> ended;
    engine::ScopedConnection ends;
};

TEST_F(InputFieldTest, TypingEditsAtTheCaretAndSubmitEndsTheEditOnce) {
    Click({0, 0});
    ASSERT_TRUE(field->isFocused());
    EXPECT_TRUE(input.textInputActive);
    Type("hé!");
    // Left puts the caret before the exclamation mark, and Backspace then removes the whole é,
    // which is two bytes in UTF-8.
    Type("", {EditKey::Left, EditKey::Backspace});
    EXPECT_EQ(field->text(), "h!");
    // Typed text goes in before the keys of the same frame act: ey lands at the caret after h, and
    // only then does End move the caret. The other way round would give h!ey.
    Type("ey", {EditKey::End});
    EXPECT_EQ(field->text(), "hey!");
    EXPECT_EQ(field->textComponent->text(), "hey!");
    Type("", {EditKey::Submit});
    EXPECT_FALSE(field->isFocused());
    EXPECT_FALSE(input.textInputActive);
    EXPECT_EQ(ended, (std::vector<std::string>{"hey!"}));
    // Typing after the edit ended goes nowhere.
    Type("x");
    EXPECT_EQ(field->text(), "hey!");
}

TEST_F(InputFieldTest, ClickingElsewhereEndsTheEdit) {
    Click({0, 0});
    Type("42");
    // The target there has an Image but no handlers. A press outside the field is enough to end
    // the edit, and it reports the text once, as a submit does.
    Click({200, 200});
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ended, (std::vector<std::string>{"42"}));
}

// Characters that do not fit are dropped and the rest is kept. A minus counts only at the front,
// so 4-2 becomes 42 and --7 becomes -7. Control characters go too.
TEST_F(InputFieldTest, IntegerModeLetsOnlyDigitsAndALeadingMinusIn) {
    field->contentType = InputField::ContentType::IntegerNumber;
    struct Case {
        const char* typed;
        const char* result;
    } cases[] = {{"12a3", "123"}, {"-5", "-5"}, {"4-2", "42"}, {"--7", "-7"}, {"1.5e3", "153"}, {"\x01\n9", "9"}};
    for (const Case& c : cases) {
        field->SetTextWithoutNotify("");
        Click({0, 0});
        Type(c.typed);
        EXPECT_EQ(field->text(), c.result) << c.typed;
        // Ends the edit, so the next case starts with an unfocused field.
        Type("", {EditKey::Submit});
    }
    // SetText filters as typing does. The x is dropped, so the minus behind it counts as leading.
    field->SetText("x-1-2y");
    EXPECT_EQ(field->text(), "-12");
    field->characterLimit = 3;
    field->SetText("123456");
    EXPECT_EQ(field->text(), "123");
}

}  // namespace
}  // namespace kestrow_test

namespace kestrow_test {
namespace {

TEST_F(EventTest, RawDeviceStateDrivesTheEventSystem) {
    RawInputSource raw;
    events->source = &raw;
    Target(*canvasObject, "Button", {100, 100}, {0, 0});
    // RawInput keeps static state, so it is reset before the test feeds it and again at the end.
    engine::RawInput::ResetForTests();
    engine::RawInput::BeginFrame();
    engine::RawInput::Push(engine::RawEvent::MouseMoveTo({400, 300}));
    engine::RawInput::Push(engine::RawEvent::Mouse(0, true, {400, 300}));
    engine::RawInput::Push(engine::RawEvent::TextInput("ab"));
    engine::RawInput::Push(engine::RawEvent::Key(engine::KeyCode::Backspace, true));
    engine::RawInput::Push(engine::RawEvent::Key(engine::KeyCode::Backspace, true, true));
    // The last argument marks the repeat of a held key. Repeats count for Backspace but not for
    // Return, or one long press would submit several times.
    engine::RawInput::Push(engine::RawEvent::Key(engine::KeyCode::Return, true, true));
    Step();
    EXPECT_EQ(events->textThisFrame().typed, "ab");
    EXPECT_EQ(events->textThisFrame().keys, (std::vector<EditKey>{EditKey::Backspace, EditKey::Backspace}))
        << "held backspace repeats; a held enter does not submit again";
    engine::RawInput::BeginFrame();
    engine::RawInput::Push(engine::RawEvent::Mouse(0, false, {400, 300}));
    Step();
    // The press of a frame is handled before its move, so a pointer that arrives pressed enters after.
    EXPECT_EQ(Take(), (Log{"Button:Down", "Button:Enter", "Button:Up", "Button:Click"}));
    engine::RawInput::ResetForTests();
}

TEST(ClipboardTest, HeadlessCopyAndPasteMeetInMemory) {
    engine::Clipboard::ResetForTests();
    EXPECT_FALSE(engine::Clipboard::usesSystemClipboard());
    EXPECT_EQ(engine::Clipboard::GetText(), "");
    engine::Clipboard::SetText("KESTROW-CODE-1");
    EXPECT_EQ(engine::Clipboard::GetText(), "KESTROW-CODE-1");
    std::string system;
    // The backend adds a prefix on writing, so the value read back proves that the text went
    // through it and not through the in-memory copy.
    engine::Clipboard::SetBackend([&] { return system; }, [&](const std::string& s) { system = "sys:" + s; });
    engine::Clipboard::SetText("x");
    EXPECT_EQ(engine::Clipboard::GetText(), "sys:x");
    // The backend's lambdas refer to the local string, so they are removed before it goes out of
    // scope.
    engine::Clipboard::ResetForTests();
}

}  // namespace
}  // namespace kestrow_test
