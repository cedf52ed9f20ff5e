#pragma once
// The hub with the action poller and the input modes on a child, the world's recording fakes
// behind it, the orbit camera (held still: it is never placed, so only the poller moves it),
// recording stand-ins for the cursor and the panels, and frames fed as plain events through the
// platform's poll.
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/raw_input.h"
#include "engine/runtime.h"
#include "input/action_input_manager.h"
#include "input/gamepad_screen_cursor.h"
#include "input/input_mode_manager.h"
#include "input/orbital_camera.h"
#include "services/input/input_services.h"
#include "tests/support/fakes/fake_world.h"
#include "tests/support/fakes/ui_fakes.h"
#include "world/hub/ui_master.h"

namespace Kestrow::Ui::Testing {

class InputTest : public ::testing::Test {
protected:
    static constexpr float kDt = 1.0f / 50.0f;
    static constexpr int64_t kPad = 501;
    static constexpr double kShown = 1e6;  // the cursor's fade time while nothing hid it

    void SetUp() override {
        UiMaster::ResetForTests();
        engine::input::ResetForTests();
        ASSERT_TRUE(engine::input::LoadConfiguration(KESTROW_SOURCE_DIR "/assets/input/actions.xml"));
        runtime.onPollPlatform = [this] {
            engine::input::ProcessFrame(pending);
            pending.clear();
        };
        world.master.saveSystem = &world.saveSystem;
        side.log = &world.log;
        palette.log = &world.log;

        engine::GameObject& root = engine::GameObject::Create("Ui");
        hub = &root.AddComponent<UiMaster>();
        hub->worldMaster = &world.master;
        camera = &StillCamera("Orbit");
        hub->orbitalCamera = camera;
        // Off the hub's tree, so never set up: only what the poller asks of it shows.
        cursor = &engine::GameObject::Create("Cursor").AddComponent<GamepadScreenCursor>();
        cursor->SetEnabled(false);
        cursor->disappearTime = kShown;
        hub->gamepadScreenCursor = cursor;
        hub->sideMenu = &side;
        hub->paletteMenu = &palette;
        hub->controlLegend = &legend;
        hub->undoFeedbacker = &undo;
        hub->redoFeedbacker = &redo;
        engine::GameObject& input = engine::GameObject::Create("Input", &root.transform());
        poller = &input.AddComponent<ActionInputManager>();
        modes = &input.AddComponent<InputModeManager>();
        hub->inputModeManager = modes;
        hub->MaybeSetup();
        Frame();
    }
    void TearDown() override {
        UiMaster::ResetForTests();
        engine::input::ResetForTests();
    }

    void Frame(std::initializer_list<engine::RawEvent> events = {}) {
        pending.assign(events.begin(), events.end());
        runtime.Tick(kDt);
    }
    // A camera that is never placed, with a zoom range to move in: what one call to it does is then
    // the same on every camera made here.
    static OrbitalCamera& StillCamera(const char* name) {
        OrbitalCamera& c = engine::GameObject::Create(name).AddComponent<OrbitalCamera>();
        c.SetEnabled(false);
        c.distMin = 2.0f;
        c.distMax = 12.0f;
        c.nonDollyDist = 7.0f;
        c.currentDist = 10.0f;
        return c;
    }
    // A camera in its first state again.
    void FreshCamera() {
        camera = &StillCamera("Orbit");
        hub->orbitalCamera = camera;
    }
    // The camera after exactly these calls, made in this frame.
    template <class Calls>
    static void ExpectCameraAfter(const OrbitalCamera& actual, Calls calls) {
        OrbitalCamera& expected = StillCamera("Expected");
        calls(expected);
        EXPECT_FLOAT_EQ(actual.zoomTarget, expected.zoomTarget);
        EXPECT_FLOAT_EQ(actual.rotationX, expected.rotationX);
        EXPECT_FLOAT_EQ(actual.rotationY, expected.rotationY);
        EXPECT_EQ(actual.boundsTarget, expected.boundsTarget);
    }

    static engine::RawEvent Key(engine::KeyCode k, bool down = true) { return engine::RawEvent::Key(k, down); }
    static engine::RawEvent Stick(engine::GamepadAxis a, float v) { return engine::RawEvent::PadAxisEvent(kPad, a, v); }
    static engine::RawEvent Button(engine::GamepadButton b, bool down = true) {
        return engine::RawEvent::PadButtonEvent(kPad, b, down);
    }
    static engine::RawEvent PlugPad() {
        return engine::RawEvent::PadAdd(kPad, "pad", "03000000aaaa0000bbbb000001000000");
    }
    int Count(const std::string& call) const { return world.log.Count(call); }

    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    Fakes::FakeWorld world;
    OrbitalCamera* camera = nullptr;
    GamepadScreenCursor* cursor = nullptr;
    Fakes::FakeSideMenu side;
    Fakes::FakePaletteMenu palette;
    Fakes::FakeControlLegend legend;
    Fakes::FakeCommandFeedbacker undo, redo;
    UiMaster* hub = nullptr;
    ActionInputManager* poller = nullptr;
    InputModeManager* modes = nullptr;
    std::vector<engine::RawEvent> pending;
};

}  // namespace Kestrow::Ui::Testing
