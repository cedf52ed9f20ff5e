/*
 * Starts each input test from cleared static state with the shipped action table loaded, and
 * clears that state again afterwards. A test builds RawEvent values with the static helpers, hands
 * one list per simulated frame to Frame, and then reads the outcome through player().
 */
#pragma once
// The game's action table loaded fresh, and frames fed as plain events.
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/raw_input.h"

namespace engine::input::testing {

// KESTROW_SOURCE_DIR has to be a string literal, because it is joined to the path by literal
// concatenation.
inline std::string ActionTablePath() { return KESTROW_SOURCE_DIR "/assets/input/actions.xml"; }

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        RawInput::ResetForTests();
        Application::ResetForTests();
        ResetForTests();
        // A failed load is fatal, so gtest skips the test body but still runs TearDown.
        ASSERT_TRUE(LoadConfiguration(ActionTablePath()));
    }
    void TearDown() override {
        ResetForTests();
        RawInput::ResetForTests();
    }

    static void Frame(std::initializer_list<RawEvent> events = {}) {
        // An empty list still processes a frame, so Frame() lets one pass without new events.
        const std::vector<RawEvent> list(events);
        ProcessFrame(list);
    }
    static RawEvent Press(KeyCode k) { return RawEvent::Key(k, true); }
    static RawEvent Release(KeyCode k) { return RawEvent::Key(k, false); }
    static RawEvent PadButton(GamepadButton b, bool down, int64_t device = kPad) {
        return RawEvent::PadButtonEvent(device, b, down);
    }
    static RawEvent PadAxis(GamepadAxis a, float v, int64_t device = kPad) {
        return RawEvent::PadAxisEvent(device, a, v);
    }
    static RawEvent PlugPad(int64_t device = kPad, const char* guid = kPadGuid) {
        return RawEvent::PadAdd(device, "Test Pad", guid);
    }

    static constexpr int64_t kPad = 7001;
    static constexpr const char* kPadGuid = "030000005e0400008e02000014010000";

    Player& player() const { return GetPlayer(0); }
};

}  // namespace engine::input::testing
