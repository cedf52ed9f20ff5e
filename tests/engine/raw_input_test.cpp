/*
 * Drives RawInput with hand-made events, one frame at a time, and checks the state it then reports
 * for keys, mouse, touches, pads and text. The state is static, so the fixture resets it around
 * each test. A test passes a frame's events to Frame and reads the results before the next call,
 * because edges, deltas, wheel motion and typed text belong to a single frame. Held keys, touches
 * and pads carry over, which is why many tests run a further frame, often an empty one.
 */
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/raw_input.h"

namespace engine {
namespace {

using T = RawEvent::Type;

class RawInputTest : public ::testing::Test {
protected:
    // Application is reset as well as RawInput, so both start each test from the same state
    // whatever ran before.
    void SetUp() override {
        RawInput::ResetForTests();
        Application::ResetForTests();
    }
    void TearDown() override { RawInput::ResetForTests(); }

    // BeginFrame has to come before the pushes: it ends the previous frame's edges and sums, and
    // the events then build up the new ones in list order. An empty list is a frame in which
    // nothing happened.
    static void Frame(std::initializer_list<RawEvent> events) {
        RawInput::BeginFrame();
        for (const RawEvent& e : events) RawInput::Push(e);
    }
    // Ids come back in the order touches() holds them, so comparing with a list checks the order
    // too.
    static std::vector<int> FingerIds() {
        std::vector<int> ids;
        for (const Touch& t : RawInput::touches()) ids.push_back(t.fingerId);
        return ids;
    }
    // The pointer goes into what touches() returns, so use it before the next Frame. It is null
    // when no touch has that id, and the callers below dereference it unchecked.
    static const Touch* FingerWithId(int id) {
        for (const Touch& t : RawInput::touches()) {
            if (t.fingerId == id) return &t;
        }
        return nullptr;
    }
};

// Every key's name reads back as that key (the rebinding screens store keys by name).
TEST_F(RawInputTest, EveryKeyNameReadsBackAsItsKey) {
    int named = 0;
    for (int code = 1; code < 256; code++) {
        const KeyCode key = static_cast<KeyCode>(code);
        const std::string_view name = KeyName(key);
        // Codes without a name are skipped, so gaps in the numbering are allowed.
        if (name.empty()) continue;
        named++;
        EXPECT_EQ(KeyFromName(name), key) << name;
    }
    // Without this count the loop would pass having checked nothing if KeyName returned an empty
    // name for every code.
    EXPECT_GT(named, 90);
    EXPECT_EQ(KeyFromName("a"), KeyCode::None);  // names are exact
    EXPECT_EQ(KeyFromName("Left Mouse Button"), KeyCode::None);
    EXPECT_TRUE(IsModifierKey(KeyCode::LeftShift));
    EXPECT_TRUE(IsModifierKey(KeyCode::RightCommand));
    EXPECT_FALSE(IsModifierKey(KeyCode::Tab));
}

TEST_F(RawInputTest, KeysHaveOneDownAndOneUpEdgeAndRepeatsAreNotPresses) {
    Frame({RawEvent::Key(KeyCode::W, true)});
    EXPECT_TRUE(RawInput::Key(KeyCode::W));
    EXPECT_TRUE(RawInput::KeyDown(KeyCode::W));
    EXPECT_TRUE(RawInput::anyKeyDown());

    // The third argument marks a repeat: the key stays held, but neither KeyDown nor anyKeyDown
    // fires again.
    Frame({RawEvent::Key(KeyCode::W, true, true)});
    EXPECT_TRUE(RawInput::Key(KeyCode::W));
    EXPECT_FALSE(RawInput::KeyDown(KeyCode::W));
    EXPECT_FALSE(RawInput::anyKeyDown());
    EXPECT_EQ(RawInput::frameEvents().size(), 1u);  // the repeat is still there for text fields

    Frame({RawEvent::Key(KeyCode::W, false)});
    EXPECT_FALSE(RawInput::Key(KeyCode::W));
    EXPECT_TRUE(RawInput::KeyUp(KeyCode::W));
    // The up edge lasts one frame, so an empty frame is enough to end it.
    Frame({});
    EXPECT_FALSE(RawInput::KeyUp(KeyCode::W));
    EXPECT_FALSE(RawInput::anyKey());
}

// Alt-tabbing away with a key down: the key-up goes to another window, so losing focus lets go.
TEST_F(RawInputTest, LosingFocusLetsGoOfEverythingHeld) {
    Frame({RawEvent::Key(KeyCode::LeftAlt, true), RawEvent::Mouse(1, true, {5, 5})});
    Frame({RawEvent::FocusChange(false)});
    EXPECT_FALSE(RawInput::HasFocus());
    EXPECT_FALSE(RawInput::Key(KeyCode::LeftAlt));
    // The release made by losing focus also gives an up edge, so code waiting for KeyUp or
    // MouseButtonUp still gets it.
    EXPECT_TRUE(RawInput::KeyUp(KeyCode::LeftAlt));
    EXPECT_FALSE(RawInput::MouseButton(1));
    EXPECT_TRUE(RawInput::MouseButtonUp(1));
    Frame({RawEvent::FocusChange(true)});
    EXPECT_TRUE(RawInput::HasFocus());
}

TEST_F(RawInputTest, MouseMotionAndWheelAddUpOverTheFrame) {
    // Sets the starting point the next frame's delta is measured from.
    Frame({RawEvent::MouseMoveTo({100, 50})});
    Frame({RawEvent::MouseMoveTo({104, 51}), RawEvent::MouseMoveTo({110, 49}), RawEvent::Wheel({0, 1}),
           RawEvent::Wheel({0, 2})});
    EXPECT_EQ(RawInput::mousePosition(), glm::vec2(110, 49));
    // The delta runs from the last frame's end to this frame's end: (110, 49) minus (100, 50) is
    // (10, -1), the sum of the steps (4, 1) and (6, -2).
    EXPECT_EQ(RawInput::mouseDelta(), glm::vec2(10, -1));
    EXPECT_FLOAT_EQ(RawInput::Axis("Mouse X"), 10.0f);
    EXPECT_FLOAT_EQ(RawInput::Axis("Mouse Y"), -1.0f);
    // The two wheel events add up to 1 + 2 = 3 notches, which read as 0.3.
    EXPECT_NEAR(RawInput::Axis("Mouse ScrollWheel"), 0.3f, 1e-6f);  // a notch is 0.1
    Frame({});
    EXPECT_EQ(RawInput::Axis("Mouse X"), 0.0f);
    EXPECT_EQ(RawInput::Axis("Mouse ScrollWheel"), 0.0f);
    // An axis name that is not known reads as zero.
    EXPECT_EQ(RawInput::Axis("Mouse Z"), 0.0f);
}

TEST_F(RawInputTest, AClickWithinOneFrameShowsBothEdges) {
    Frame({RawEvent::Mouse(0, true, {3, 4}), RawEvent::Mouse(0, false, {3, 4})});
    EXPECT_TRUE(RawInput::MouseButtonDown(0));
    EXPECT_TRUE(RawInput::MouseButtonUp(0));
    EXPECT_FALSE(RawInput::MouseButton(0));
    EXPECT_EQ(RawInput::mousePosition(), glm::vec2(3, 4));
    EXPECT_FALSE(RawInput::MouseButtonDown(7));  // out of range reads as nothing
}

// Finger ids from the device grow without end; the engine's stay small and are reused.
TEST_F(RawInputTest, TouchesGetTheLowestFreeIdAndPassThroughTheirPhases) {
    // These ids need more than 32 bits, so they cannot be passed on as an int fingerId.
    const int64_t f1 = 0x7000000000001, f2 = 0x7000000000002, f3 = 0x7000000000003;
    Frame({RawEvent::TouchAt(T::TouchDown, f1, {10, 10}), RawEvent::TouchAt(T::TouchDown, f2, {20, 20})});
    EXPECT_EQ(FingerIds(), (std::vector<int>{0, 1}));
    EXPECT_EQ(FingerWithId(0)->phase, TouchPhase::Began);

    Frame({RawEvent::TouchAt(T::TouchMove, f1, {13, 14})});
    EXPECT_EQ(FingerWithId(0)->phase, TouchPhase::Moved);
    EXPECT_EQ(FingerWithId(0)->deltaPosition, glm::vec2(3, 4));
    // The second finger sent no event this frame, yet it stays listed, as Stationary.
    EXPECT_EQ(FingerWithId(1)->phase, TouchPhase::Stationary);

    Frame({RawEvent::TouchAt(T::TouchUp, f1, {13, 14})});
    EXPECT_EQ(FingerWithId(0)->phase, TouchPhase::Ended);  // reported in the frame it ended
    // The ended touch leaves the list when this frame begins, before the new finger is pushed, so
    // id 0 can be given out again.
    Frame({RawEvent::TouchAt(T::TouchDown, f3, {30, 30})});
    EXPECT_EQ(FingerIds(), (std::vector<int>{0, 1}));  // 0 was free again
    EXPECT_EQ(FingerWithId(0)->position, glm::vec2(30, 30));
    EXPECT_EQ(FingerWithId(0)->phase, TouchPhase::Began);
}

TEST_F(RawInputTest, ATapWithinOneFrameBeginsThenEndsAFrameLater) {
    // One touch has one phase per frame, so the up is held back: Began shows now, Ended in the
    // next frame, and the touch is gone in the one after.
    Frame({RawEvent::TouchAt(T::TouchDown, 42, {1, 2}), RawEvent::TouchAt(T::TouchUp, 42, {1, 2})});
    ASSERT_EQ(RawInput::touchCount(), 1);
    EXPECT_EQ(RawInput::touches()[0].phase, TouchPhase::Began);
    Frame({});
    ASSERT_EQ(RawInput::touchCount(), 1);
    EXPECT_EQ(RawInput::touches()[0].phase, TouchPhase::Ended);
    Frame({});
    EXPECT_EQ(RawInput::touchCount(), 0);
}

TEST_F(RawInputTest, PadsGetSmallIdsThatAreReusedAndReportTheirConnections) {
    Frame({RawEvent::PadAdd(1001, "Pad one", "03000000aaaa"), RawEvent::PadAdd(1002, "Pad two", "03000000bbbb")});
    EXPECT_EQ(RawInput::padIds(), (std::vector<int>{0, 1}));
    ASSERT_EQ(RawInput::padConnections().size(), 2u);
    EXPECT_TRUE(RawInput::padConnections()[1].connected);
    EXPECT_EQ(RawInput::GetPad(1)->guid, "03000000bbbb");

    // Events carry the device's id 1002, while GetPad takes the small id 1 it was given.
    Frame({RawEvent::PadButtonEvent(1002, GamepadButton::A, true),
           RawEvent::PadAxisEvent(1002, GamepadAxis::LeftY, 0.5f)});
    EXPECT_TRUE(RawInput::GetPad(1)->down & 1u);
    EXPECT_FLOAT_EQ(RawInput::GetPad(1)->axes[1], 0.5f);
    EXPECT_EQ(RawInput::GetPad(0)->down, 0u);

    // Events apply in order: the removal frees id 0 before the third pad asks for one. Both
    // changes are reported, the removal first and still under id 0.
    Frame({RawEvent::PadRemove(1001), RawEvent::PadAdd(1003, "Pad three", "03000000cccc")});
    EXPECT_EQ(RawInput::padIds(), (std::vector<int>{0, 1}));
    EXPECT_EQ(RawInput::GetPad(0)->name, "Pad three");
    EXPECT_EQ(RawInput::GetPad(0)->held, 0u);
    ASSERT_EQ(RawInput::padConnections().size(), 2u);
    EXPECT_FALSE(RawInput::padConnections()[0].connected);
    EXPECT_EQ(RawInput::padConnections()[0].id, 0);
    EXPECT_EQ(RawInput::GetPad(5), nullptr);
}

TEST_F(RawInputTest, TypedTextCollectsOverTheFrameAndTheDesktopHasNoAccelerometer) {
    // The second event is one character of two UTF-8 bytes, and the pieces are joined in order.
    Frame({RawEvent::TextInput("h"), RawEvent::TextInput("\xC3\xA9")});
    EXPECT_EQ(RawInput::inputString(), "h\xC3\xA9");
    Frame({});
    EXPECT_EQ(RawInput::inputString(), "");
    EXPECT_EQ(RawInput::acceleration(), glm::vec3(0.0f));
    Screen::dpi = 144.0f;
    EXPECT_EQ(RawInput::dpi(), 144.0f);
    // Screen::dpi is static and the fixture's hooks do not call Screen's reset, so the test does
    // it here.
    Screen::ResetForTests();
}

}  // namespace
}  // namespace engine
