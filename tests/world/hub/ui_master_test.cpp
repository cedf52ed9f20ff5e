/*
 * Exercises the hub's menu flags, panel bindings, screen watching, controller set-up and UI
 * scaling on a small scene in a ticking runtime. Frame advances the runtime and Feed passes raw
 * input events to the input system, and neither does the other's work. Tests that need screen
 * watching or the set-up passes call MaybeSetup first. From then on a change of size, safe area or
 * density, or a scale change, travels through the hub's frame to the onDimensionsChange events,
 * which panels and scalers follow. Those events are static and shared between tests, so the
 * fixture resets them on both sides of each test.
 */
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/input/binding_store.h"
#include "engine/input/input.h"
#include "engine/runtime.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace Kestrow {
namespace {

using MS = MenuState;

class UiMasterTest : public ::testing::Test {
protected:
    // The static state is reset before the hub exists, so nothing the new hub registers is wiped.
    // The input configuration must load too, because the controller tests look up its maps and
    // actions by name.
    void SetUp() override {
        UiMaster::ResetForTests();
        engine::input::ResetForTests();
        ASSERT_TRUE(engine::input::LoadConfiguration(KESTROW_SOURCE_DIR "/assets/input/actions.xml"));
        hubObject = &engine::GameObject::Create("Hub");
        hub = &hubObject->AddComponent<UiMaster>();
    }
    // Handlers added to the static events often capture locals of the test body, so they must not
    // outlast the test. The runtime and the hub are still alive here, as members are destroyed
    // after TearDown.
    void TearDown() override {
        UiMaster::ResetForTests();
        engine::input::ResetForTests();
    }
    // The events are copied into a vector that stays alive for the whole call. One call is one
    // input frame, so a pad and its axis value can arrive together.
    static void Feed(std::initializer_list<engine::RawEvent> events) {
        const std::vector<engine::RawEvent> list(events);
        engine::input::ProcessFrame(list);
    }
    // Pads share a guid unless one is given, which makes them the same model to the binding store.
    // The device number is the engine's own id; players address pads by their order of plugging
    // in, starting at 0.
    static engine::RawEvent Plug(int64_t device, const char* guid = "03000000aaaa0000bbbb000001000000") {
        return engine::RawEvent::PadAdd(device, "pad", guid);
    }
    void Frame(float dt = 1.0f / 60.0f) { runtime.Tick(dt); }

    engine::ManualClock clock;
    // Holds a reference to the clock, so the clock must be declared before it and is destroyed
    // after it.
    engine::Runtime runtime{clock};
    engine::GameObject* hubObject = nullptr;
    UiMaster* hub = nullptr;
};

// The two masks differ on purpose: the side menu, the sun button and control listening close with
// everything but leave the keys working, while loading blocks the keys and is not closed. A new
// flag needs a decision for both.
TEST(MenuStateTest, MasksHoldTheirFlags) {
    EXPECT_EQ(MS::KeyInputBlockingMask, MS::Loading | MS::SaveMenu | MS::FocusCard | MS::Credits | MS::ControlLegend |
                                            MS::Settings | MS::ControlBinding | MS::DialogWindow);
    EXPECT_EQ(MS::CloseWhenClosingEverything, MS::SideMenu | MS::SaveMenu | MS::FocusCard | MS::SunButton |
                                                  MS::Credits | MS::ControlLegend | MS::Settings | MS::ControlBinding |
                                                  MS::ControlListening | MS::DialogWindow);
}

// The cursor needs the Gamepad flag and none of the menus in the table. The side menu, the sun
// button and control listening take the cursor away but still let keys through.
TEST_F(UiMasterTest, KeyInputAndGamepadCursorFollowTheFlags) {
    struct Case {
        MS state;
        bool keys, cursor;
    } cases[] = {
        {MS::Nothing, true, false},
        {MS::Gamepad, true, true},
        {MS::SideMenu | MS::Gamepad, true, false},
        {MS::MouseAndTouch, true, false},
        {MS::SunButton | MS::Gamepad, true, false},
        {MS::ControlListening | MS::Gamepad, true, false},
        {MS::Loading | MS::Gamepad, false, false},
        {MS::SaveMenu | MS::MouseAndTouch, false, false},
        {MS::DialogWindow, false, false},
        {MS::Settings | MS::Gamepad, false, false},
    };
    for (const Case& c : cases) {
        // Writing the field raises no event; both queries work from the flags alone.
        hub->menuState = c.state;
        EXPECT_EQ(hub->CanTakeKeyInput(), c.keys) << static_cast<int>(c.state);
        EXPECT_EQ(hub->GamepadCursorShouldWork(), c.cursor) << static_cast<int>(c.state);
    }
}

TEST_F(UiMasterTest, CloseEverythingKeepsModesAndLoadingAndAnnouncesFirst) {
    hub->menuState = MS::Loading | MS::Gamepad | MS::SaveMenu;
    std::vector<std::pair<MS, MS>> seen;
    MS duringEvent = MS::Nothing;
    hub->SubscribeToMenuState([&](MS old, MS next) {
        seen.push_back({old, next});
        // The event goes out before the field changes, so a handler that reads menuState still
        // sees the old flags and must use its second argument for the new ones.
        duringEvent = hub->menuState;
    });
    // Subscribing calls at once with the state on both sides.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, seen[0].second);

    hub->CloseEverything();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].first, MS::Loading | MS::Gamepad | MS::SaveMenu);
    // SaveMenu is the one flag here that is in the closing mask, so Loading and Gamepad survive.
    EXPECT_EQ(seen[1].second, MS::Loading | MS::Gamepad);
    EXPECT_EQ(duringEvent, MS::Loading | MS::Gamepad | MS::SaveMenu);
    EXPECT_EQ(hub->menuState, MS::Loading | MS::Gamepad);

    hub->CloseEverything();  // raised even when nothing changes
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(UiMasterTest, BoundPanelSetsItsFlagAndOnlyClosesFromOutside) {
    UpdateState settings, credits;
    // Binding a closed panel leaves the flags as they are; the flag follows the panel's target
    // from then on.
    hub->AddMenuStateState(settings, MS::Settings);
    hub->AddMenuStateState(credits, MS::Credits);
    EXPECT_EQ(hub->menuState, MS::Nothing);

    settings.SetTargetBool(true);
    EXPECT_EQ(hub->menuState, MS::Settings);
    credits.SetTargetBool(true);
    EXPECT_EQ(hub->menuState, MS::Settings | MS::Credits);
    credits.SetTarget(0.5f);  // below 1 counts as closed
    EXPECT_EQ(hub->menuState, MS::Settings);

    // Closing works through the event: the bound panel sees its flag gone and sets its target to
    // closed. Gamepad is a mode rather than a panel and must remain.
    hub->menuState = MS::Settings | MS::Gamepad;
    hub->CloseEverything();
    EXPECT_FALSE(settings.targetBool());
    EXPECT_EQ(hub->menuState, MS::Gamepad);

    // A flag set from outside never opens a panel.
    const MS old = hub->menuState;
    // The field is written and the event raised by hand, because a plain write tells no one. The
    // binding passes on closing but not opening, so the flag is set while the panel stays shut.
    hub->menuState = old | MS::Credits;
    hub->onMenuStateChange.Invoke(old, hub->menuState);
    EXPECT_FALSE(credits.targetBool());
}

TEST_F(UiMasterTest, PanelDestroyedBeforeTheHubIsForgotten) {
    auto panel = std::make_unique<UpdateState>();
    hub->AddMenuStateState(*panel, MS::Settings);
    // The panel is open when it is destroyed, so closing everything has a Settings flag to clear
    // and would try to close that panel.
    panel->SetTargetBool(true);
    panel.reset();
    hub->CloseEverything();  // would reach the freed panel
    EXPECT_EQ(hub->menuState, MS::Nothing);
}

TEST_F(UiMasterTest, ScaleChangeIsAnnouncedTwoFramesLater) {
    hub->MaybeSetup();
    int stage0 = 0, stage1 = 0;
    std::vector<int> order;
    UiMaster::onDimensionsChange0.Add([&] {
        stage0++;
        order.push_back(0);
    });
    UiMaster::onDimensionsChange1.Add([&] {
        stage1++;
        order.push_back(1);
    });
    // Two frames without a change raise nothing, which shows that set-up itself leaves no
    // announcement pending.
    Frame();
    Frame();
    EXPECT_EQ(stage0, 0);

    const int64_t f = engine::Time::frameCount();
    UiMaster::onScaleChange.Invoke();
    // The field holds the frame that must pass first, not the one that announces. With the change
    // in frame F it stores F + 1, and the events follow in F + 2, after a whole frame at the new
    // scale.
    EXPECT_EQ(hub->updateUiAfterScalingFrameCount, f + 1);
    Frame();  // F + 1
    EXPECT_EQ(stage0, 0);
    Frame();  // F + 2
    EXPECT_EQ(stage0, 1);
    EXPECT_EQ(stage1, 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    // -1 means nothing is pending, so the further frame below does not announce again.
    EXPECT_EQ(hub->updateUiAfterScalingFrameCount, -1);
    Frame();
    EXPECT_EQ(stage0, 1);
}

TEST_F(UiMasterTest, ScreenChangesRefreshTheStoredValues) {
    hub->MaybeSetup();
    int changes = 0;
    UiMaster::onDimensionsChange0.Add([&] { changes++; });
    Frame();
    EXPECT_EQ(changes, 0);

    engine::Screen::SetSize(800, 1000);
    Frame();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(hub->lastScreenWidth, 800);
    // 800 by 1000 is taller than wide, hence portrait. The cursor sensitivity follows the width:
    // 800 times 0.0016666 is about 1.33.
    EXPECT_EQ(hub->lastOrientation, ScreenOrientation::Portrait);
    EXPECT_FLOAT_EQ(hub->gamepadCursorSensitivity, 800 * 0.0016666f);

    // Set after the resize, because SetSize puts the safe area back to the whole screen.
    engine::Screen::safeArea = glm::vec4(0.0f, 20.0f, 800.0f, 960.0f);
    Frame();
    engine::Screen::dpi = 200.0f;
    Frame();
    Frame();
    // Size, safe area and density give one change each. The spare last frame would reveal a change
    // announced twice because its stored value was not refreshed.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(hub->lastDpi, 200.0f);
}

TEST_F(UiMasterTest, PanelsLayingOutOnAScreenChangeSeeTheNewCanvas) {
    hub->MaybeSetup();
    engine::GameObject& canvasObject = engine::GameObject::Create("Canvas");
    canvasObject.AddComponent<engine::ui::RectTransform>();
    canvasObject.AddComponent<engine::ui::Canvas>();
    engine::GameObject& panel = engine::GameObject::Create("Panel", &canvasObject.transform());
    engine::ui::RectTransform& rect = panel.AddComponent<engine::ui::RectTransform>();
    // The panel fills its canvas, so its size tells which canvas size was in force when the
    // handler ran.
    rect.Stretch();
    Frame();
    glm::vec2 seen(0.0f);
    // The size is read inside the handler on purpose: the canvas must have taken the new screen
    // size before the event goes out, or panels would lay out for the old one.
    UiMaster::onDimensionsChange0.Add([&] { seen = rect.size(); });
    engine::Screen::SetSize(640, 960);
    Frame();
    EXPECT_EQ(seen, glm::vec2(640.0f, 960.0f));
}

TEST_F(UiMasterTest, NoScreenEventsBeforeSetup) {
    int changes = 0;
    UiMaster::onDimensionsChange0.Add([&] { changes++; });
    // The hub starts comparing screen values once it is set up, so this resize passes unannounced
    // although the hub's object is active.
    engine::Screen::SetSize(640, 480);
    Frame();
    EXPECT_EQ(changes, 0);
}

// Records the order of the two set-up passes over several components.
struct SetupLog {
    std::vector<std::string> calls;
};
class RecordingSetup : public engine::Component, public UiMaster::IUiSetup {
public:
    // Must be set before MaybeSetup, since both hooks write through it without a check.
    SetupLog* log = nullptr;
    std::string tag;
    void OnStart(UiMaster&) override { log->calls.push_back("start " + tag); }
    void OnSetup(UiMaster&) override { log->calls.push_back("setup " + tag); }
};

TEST_F(UiMasterTest, StartsEveryComponentBeforeSettingAnyUp) {
    SetupLog log;
    engine::GameObject& a = engine::GameObject::Create("A", &hubObject->transform());
    engine::GameObject& a1 = engine::GameObject::Create("A1", &a.transform());
    engine::GameObject& b = engine::GameObject::Create("B", &hubObject->transform());
    b.SetActive(false);  // inactive ones take part too
    for (auto [object, tag] : {std::pair{&a, "a"}, std::pair{&a1, "a1"}, std::pair{&b, "b"}}) {
        RecordingSetup& s = object->AddComponent<RecordingSetup>();
        s.log = &log;
        s.tag = tag;
    }
    hub->MaybeSetup();
    // Within a pass the order is depth first, parent before child. With two passes, a component's
    // OnSetup can rely on OnStart having run on the others, including those later in the tree and
    // inactive ones.
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"start a", "start a1", "start b", "setup a", "setup a1", "setup b"}));
    EXPECT_EQ(UiMaster::instance, hub);
    hub->MaybeSetup();  // the passes run once
    EXPECT_EQ(log.calls.size(), 6u);
}

TEST_F(UiMasterTest, DragThresholdFromDensity) {
    struct Case {
        float dpi;
        int threshold;
    } cases[] = {{160.0f, 17}, {96.0f, 10}, {0.0f, 10}, {-1.0f, 10}, {326.0f, 35}, {480.0f, 52}};
    for (const Case& c : cases) EXPECT_EQ(UiMaster::DragThresholdForDpi(c.dpi), c.threshold) << c.dpi;

    engine::ui::EventSystem& events = hubObject->AddComponent<engine::ui::EventSystem>();
    // Linked before set-up, because set-up is what writes the threshold into the event system.
    hub->eventSystem = &events;
    engine::Screen::dpi = 160.0f;
    hub->MaybeSetup();
    EXPECT_EQ(events.pixelDragThreshold, 17);
}

TEST(UiMasterStatics, DeadZone) {
    struct Case {
        // Lengths up to 0.1 give zero. The rest is stretched to 0..1 and squared: (0.55 - 0.1) /
        // 0.9 is 0.5, and its square is 0.25. Longer input is cut to length 1, so -2 becomes -1.
        glm::vec2 in, out;
    } cases[] = {
        {{0.0f, 0.0f}, {0.0f, 0.0f}},   {{0.05f, 0.0f}, {0.0f, 0.0f}}, {{0.1f, 0.0f}, {0.0f, 0.0f}},
        {{0.55f, 0.0f}, {0.25f, 0.0f}}, {{1.0f, 0.0f}, {1.0f, 0.0f}},  {{0.0f, -2.0f}, {0.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        const glm::vec2 r = UiMaster::ApplyDeadZone(c.in);
        EXPECT_NEAR(r.x, c.out.x, 1e-6f) << c.in.x << "," << c.in.y;
        EXPECT_NEAR(r.y, c.out.y, 1e-6f) << c.in.x << "," << c.in.y;
    }
    // The response is radial: a diagonal keeps its direction.
    const glm::vec2 d = UiMaster::ApplyDeadZone(glm::vec2(0.5f, 0.5f));
    EXPECT_FLOAT_EQ(d.x, d.y);
}

TEST_F(UiMasterTest, SmoothAxisReadsPlayerZero) {
    // Starts out true to prove that the call writes the result; with no pad plugged in it must
    // come back false.
    bool joystick = true;
    hub->ControllerSetup(joystick);
    EXPECT_FALSE(joystick);
    Feed({Plug(41), engine::RawEvent::PadAxisEvent(41, engine::GamepadAxis::RightX, 0.55f)});
    const glm::vec2 v = hub->GetSmoothAxis2D("Right Stick X", "Right Stick Y");
    // The axis passes through the dead zone, so the raw 0.55 reads as 0.25. The engine's device 41
    // is the first pad and belongs to player 0.
    EXPECT_NEAR(v.x, 0.25f, 1e-6f);
    EXPECT_EQ(v.y, 0.0f);
}

TEST_F(UiMasterTest, ControllerSetupLoadsAndEnablesMaps) {
    using engine::input::ControllerType;
    engine::input::Player& p = engine::input::GetPlayer(0);
    Feed({Plug(31), Plug(52)});
    // The Menu maps are switched off first, so finding them enabled afterwards is the work of
    // ControllerSetup.
    p.SetMapsEnabled(false, "Menu");
    bool joystick = false;
    hub->ControllerSetup(joystick);
    EXPECT_TRUE(joystick);
    EXPECT_EQ(hub->player, &p);
    // The pads are looked up as 0 and 1, in plugging order, not by the device numbers 31 and 52.
    for (int id : {0, 1}) {
        const engine::input::ControllerMap* def = p.GetMap(ControllerType::Joystick, id, "Default", "Default");
        const engine::input::ControllerMap* menu = p.GetMap(ControllerType::Joystick, id, "Menu", "Default");
        ASSERT_TRUE(def && menu) << id;
        EXPECT_TRUE(def->enabled);
        EXPECT_TRUE(menu->enabled);
    }

    // A controller plugged in later gets its maps too.
    hub->MaybeSetup();
    Feed({Plug(83)});
    const engine::input::ControllerMap* late = p.GetMap(ControllerType::Joystick, 2, "Menu", "Default");
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(late->enabled);
}

// Setting the controllers up loads their default maps; what the player bound on a pad and saved
// must come back on top, or every pad plugged in would forget it.
TEST_F(UiMasterTest, ControllerSetupKeepsWhatThePlayerBoundOnAPad) {
    using engine::input::ControllerType;
    std::string dir = (std::filesystem::temp_directory_path() / "kestrow-hub-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer; afterwards dir holds the real name.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    // The path is set before anything is saved or set up, so saving and the hub's later reload
    // both use the temporary file.
    engine::input::UserBindings().SetPath(dir + "/bindings.xml");
    engine::input::Player& p = engine::input::GetPlayer(0);
    const int add = engine::input::GetConfiguration().FindAction("Add")->id;
    auto addElement = [&](int pad) {
        return p.GetMap(ControllerType::Joystick, pad, "Default", "Default")->BindingsOf(add)[0]->ElementName();
    };
    Feed({Plug(31)});
    engine::input::ControllerMap* map = p.GetMap(ControllerType::Joystick, 0, "Default", "Default");
    // Changes the player's live map in place. Without the save below, the next loading of default
    // maps would replace it.
    map->GetBinding(map->BindingsOf(add)[0]->id)->element =
        engine::input::PadButtonElement(engine::GamepadButton::RightShoulder);
    ASSERT_TRUE(engine::input::UserBindings().Save(p));

    hub->MaybeSetup();
    EXPECT_EQ(addElement(0), "Right Shoulder");
    Feed({Plug(32)});  // the same model again: the hub sets every pad up once more
    EXPECT_EQ(addElement(0), "Right Shoulder");
    // The binding was saved from the first pad, but it applies to the second as well because both
    // have the same guid.
    EXPECT_EQ(addElement(1), "Right Shoulder");
    std::filesystem::remove_all(dir);
}

TEST(UiScalerTest, ScaleFromDensity) {
    struct Case {
        float dpi, scale;
    } cases[] = {{0.0f, 1.0f}, {96.0f, 1.0f}, {119.9f, 1.0f}, {120.0f, 1.0f}, {240.0f, 1.8f}, {480.0f, 3.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(UiScaler::GetScaleForDpi(c.dpi), c.scale) << c.dpi;
}

TEST_F(UiMasterTest, ScalerWithoutWorldLinkOnlyHonoursSkip) {
    engine::Screen::dpi = 240.0f;
    engine::GameObject& canvasObject = engine::GameObject::Create("Canvas");
    engine::ui::Canvas& canvas = canvasObject.AddComponent<engine::ui::Canvas>();
    // 0.5 is a scale the density table does not produce, so any write by the scaler would show.
    canvas.scaleFactor = 0.5f;
    UiScaler& scaler = canvasObject.AddComponent<UiScaler>();
    scaler.SetScale();
    EXPECT_EQ(canvas.scaleFactor, 0.5f);  // no world linked yet: unchanged
    // With skip set the scaler uses the density alone and needs no user setting, so it works
    // without a world: 240 dpi gives 1.8.
    scaler.skipCustomScaling = true;
    UiMaster::onScaleChange.Invoke();
    EXPECT_FLOAT_EQ(canvas.scaleFactor, 1.8f);
}

TEST_F(UiMasterTest, ElementScalerFitsNinetyPercentNeverEnlarges) {
    engine::GameObject& box = engine::GameObject::Create("Box");
    engine::ui::RectTransform& boxRect = box.AddComponent<engine::ui::RectTransform>();
    engine::GameObject& child = engine::GameObject::Create("Child", &box.transform());
    engine::ui::RectTransform& childRect = child.AddComponent<engine::ui::RectTransform>();
    UiElementScaler& scaler = box.AddComponent<UiElementScaler>();
    scaler.childRectTransform = &childRect;

    struct Case {
        float box, child, scale;
    } cases[] = {
        {200.0f, 300.0f, 0.6f}, {200.0f, 100.0f, 1.0f}, {200.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 50.0f, 0.0f}};
    for (const Case& c : cases) {
        boxRect.SetSizeDelta(glm::vec2(c.box, 10.0f));
        childRect.SetSizeDelta(glm::vec2(c.child, 10.0f));
        scaler.SetRect();
        EXPECT_FLOAT_EQ(child.transform().localScale().x, c.scale) << c.box << " " << c.child;
        EXPECT_FLOAT_EQ(child.transform().localScale().y, c.scale);
        EXPECT_EQ(child.transform().localScale().z, 1.0f);
    }

    // After set-up it follows screen changes.
    scaler.OnSetup(*hub);
    EXPECT_EQ(scaler.master, hub);
    boxRect.SetSizeDelta(glm::vec2(90.0f, 10.0f));
    childRect.SetSizeDelta(glm::vec2(162.0f, 10.0f));
    UiMaster::onDimensionsChange0.Invoke();
    EXPECT_FLOAT_EQ(child.transform().localScale().x, 0.5f);
}

TEST_F(UiMasterTest, SafeAreaInsetsThirtyPercentOfTheMargins) {
    engine::Screen::SetSize(1000, 500);
    engine::Screen::safeArea = glm::vec4(40.0f, 10.0f, 900.0f, 480.0f);  // margins 40/60 x, 10/10 y
    engine::GameObject& canvasObject = engine::GameObject::Create("Canvas");
    canvasObject.AddComponent<engine::ui::Canvas>().scaleFactor = 2.0f;
    engine::GameObject& full = engine::GameObject::Create("Full", &canvasObject.transform());
    engine::ui::RectTransform& rect = full.AddComponent<engine::ui::RectTransform>();

    // The insets are applied at once on subscribing. The returned connection has to be kept,
    // because the rectangle is followed for as long as it lives.
    engine::ScopedConnection following = UiMaster::SubscribeToSafeArea(rect);
    // Margins are in screen pixels, so they are divided by the canvas scale of 2. The left one
    // gives 0.3 * 40 / 2 = 6, and the right one 0.3 * -60 / 2 = -9, negative because offsetMax
    // moves inwards.
    EXPECT_FLOAT_EQ(rect.offsetMin().x, 0.3f * 40.0f / 2.0f);
    EXPECT_FLOAT_EQ(rect.offsetMin().y, 0.3f * 10.0f / 2.0f);
    EXPECT_FLOAT_EQ(rect.offsetMax().x, 0.3f * -60.0f / 2.0f);
    EXPECT_FLOAT_EQ(rect.offsetMax().y, 0.3f * -10.0f / 2.0f);

    engine::Screen::SetSize(1000, 500);  // safe area back to the whole screen
    UiMaster::onDimensionsChange0.Invoke();
    EXPECT_EQ(rect.offsetMin(), glm::vec2(0.0f));
    EXPECT_EQ(rect.offsetMax(), glm::vec2(0.0f));

    following.Disconnect();  // a rectangle that goes drops its handler
    engine::Screen::safeArea = glm::vec4(40.0f, 10.0f, 900.0f, 480.0f);
    UiMaster::onDimensionsChange0.Invoke();
    // The safe area has margins again, so offsets still at zero show that the handler no longer
    // runs.
    EXPECT_EQ(rect.offsetMin(), glm::vec2(0.0f));
}

TEST_F(UiMasterTest, HubTicksMovingValuesThenRaisesItsUpdate) {
    hub->MaybeSetup();
    UpdateState s;
    UiMaster::AddState(s);
    s.SetTarget(1.0f);
    float seenInUpdate = -1.0f;
    UiMaster::onUpdate.Add([&] { seenInUpdate = s.current(); });
    Frame();
    EXPECT_GT(s.current(), 0.0f);
    // The handler sees the value already moved in this frame. If the update were raised first, it
    // would read the value from before the tick.
    EXPECT_EQ(seenInUpdate, s.current());
}

TEST_F(UiMasterTest, StoredInactiveWhenItsSceneIsPrepared) {
    // The object is active when created, so the inactive flag checked below comes from this call.
    hub->OnScenePostProcess(true, SceneProcessing::TargetPlatformFlags::Linux);
    EXPECT_FALSE(hubObject->activeSelf());
}

}  // namespace
}  // namespace Kestrow
