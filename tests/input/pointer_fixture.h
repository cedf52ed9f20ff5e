#pragma once
// The pointer components on a small built world: the real graph and grid with the voxel columns
// as colliders, the edit history, the hover pick through the main camera, the orbit camera placing
// that camera every frame, the input modes, and an interface canvas whose full-screen world view
// carries the mouse clicker. Mouse, touch and pad input go in as plain device events, a frame at a
// time, through the same event system the program uses. The click effect, the highlight and the
// bob are recording stand-ins.
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/layer_master.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/raw_input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/raw_input_source.h"
#include "engine/ui/rect_transform.h"
#include "input/gamepad_screen_cursor.h"
#include "input/hover_targeting.h"
#include "input/input_mode_manager.h"
#include "input/master_clicker.h"
#include "input/orbital_camera.h"
#include "input/toucher.h"
#include "tests/support/fakes/call_log.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "tests/support/fakes/ui_fakes.h"
#include "tests/world/graph/graph_rig.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui::Testing {

// The real pick, counted.
class CountingTargeting : public IHoverTargeting {
public:
    IHoverTargeting* real = nullptr;
    int picks = 0;
    void SetHover(HoverData& hover, glm::vec2 screenPos, int32_t actionId) override {
        picks++;
        real->SetHover(hover, screenPos, actionId);
    }
    void GamepadAddMove(HoverData& hover, glm::vec2 screenPos, glm::vec2 stick, float actionT) override {
        real->GamepadAddMove(hover, screenPos, stick, actionT);
    }
    void JumpForwardOnAdd(HoverData& hover) override { real->JumpForwardOnAdd(hover); }
    Quads::Vert TryGetVert(glm::vec2 planePos) override { return real->TryGetVert(planePos); }
    bool IsOccupied(glm::ivec2 hexPos, int32_t level) const override { return real->IsOccupied(hexPos, level); }
};

class PointerTest : public ::testing::Test {
protected:
    // A binary fraction, so press durations add up exactly (16 frames are 0.25 s).
    static constexpr float kDt = 1.0f / 64.0f;
    static constexpr int kWidth = 320, kHeight = 180;
    static constexpr int64_t kPad = 77;

    void SetUp() override {
        UiMaster::ResetForTests();
        engine::input::ResetForTests();
        engine::RawInput::ResetForTests();
        engine::Screen::SetSize(kWidth, kHeight);
        engine::Screen::dpi = 96.0f;
        ASSERT_TRUE(engine::input::LoadConfiguration(KESTROW_SOURCE_DIR "/assets/input/actions.xml"));
        runtime.onPollPlatform = [this] {
            engine::input::ProcessFrame(pending);
            pending.clear();
        };
        for (Fakes::Recorder* r : std::initializer_list<Fakes::Recorder*>{&click, &highlight, &bob, &palette})
            r->log = &log;

        // A column of ground and two reds at a, a ground voxel at its neighbour c and a blue one on
        // a ground voxel at d, two cells off.
        a = rig.VertNear(glm::vec2(0.0f));
        Quads::Quad quad = a.GetQuad(0);
        while (quad.v0 != a.hexPos) quad.Rotate();
        c = rig.grid.GetVertOrIterate(quad.v3, [] { return true; });
        d = rig.VertNear(a.planePos + 2.0f * glm::normalize(c.planePos - a.planePos));
        for (uint8_t h = 0; h < 3; h++) rig.graph.AddVoxel(a.hexPos, h, h ? VoxelType::Red : VoxelType::Ground, true);
        rig.graph.AddVoxel(c.hexPos, 0, VoxelType::Ground, true);
        rig.graph.AddVoxel(d.hexPos, 0, VoxelType::Ground, true);
        rig.graph.AddVoxel(d.hexPos, 1, VoxelType::Blue, true);
        rig.Settle();

        mainCamera = &engine::GameObject::Create("Main Camera").AddComponent<engine::Camera>();
        mainCamera->nearClipPlane = 0.05f;
        targeting.graph = &rig.graph;
        targeting.grid = &rig.grid;
        targeting.physics = &rig.physics;
        targeting.camera = mainCamera;
        targeting.clickMask = LayerMaster::clickMask;
        picks.real = &targeting;
        world.hoverData.targeting = &picks;
        world.graph = &rig.graph;
        world.grid = &rig.grid;
        world.maker = &maker;
        world.clickEffect = &click;
        world.voxelBobEffect = &bob;
        world.hoverHightlight = &highlight;
        world.state = WorldMaster::State::Done;
        maker.master = &world;

        engine::GameObject& root = engine::GameObject::Create("Ui");
        hub = &root.AddComponent<UiMaster>();
        hub->worldMaster = &world;
        hub->paletteMenu = &palette;
        engine::GameObject& events = engine::GameObject::Create("EventSystem", &root.transform());
        hub->eventSystem = &events.AddComponent<engine::ui::EventSystem>();
        hub->eventSystem->source = &deviceInput;

        engine::GameObject& canvasObject = engine::GameObject::Create("Canvas", &root.transform());
        canvasObject.AddComponent<engine::ui::RectTransform>();
        canvasObject.AddComponent<engine::ui::Canvas>();
        raycaster = &canvasObject.AddComponent<engine::ui::GraphicRaycaster>();
        engine::GameObject& view = engine::GameObject::Create("WorldView", &canvasObject.transform());
        view.AddComponent<engine::ui::RectTransform>().Stretch();
        view.AddComponent<engine::ui::Graphic>().SetColor(glm::vec4(0.0f));
        clicker = &view.AddComponent<MasterClicker>();
        clicker->pressSource = &view.AddComponent<engine::AudioSource>();
        clicker->pressSource->clip =
            std::make_shared<engine::AudioClip>("press", 8000, 1, std::vector<float>(8000, 0.0f));
        hub->masterClicker = clicker;
        // A panel over the right quarter of the screen.
        engine::GameObject& panel = engine::GameObject::Create("Panel", &canvasObject.transform());
        engine::ui::RectTransform& panelRect = panel.AddComponent<engine::ui::RectTransform>();
        panelRect.SetAnchors(glm::vec2(0.75f, 0.0f), glm::vec2(1.0f, 1.0f));
        panelRect.SetSizeDelta(glm::vec2(0.0f));
        panel.AddComponent<engine::ui::Graphic>();

        engine::GameObject& cursorField = engine::GameObject::Create("CursorField", &canvasObject.transform());
        cursorField.AddComponent<engine::ui::RectTransform>().Stretch();
        engine::GameObject& mark = engine::GameObject::Create("Cursor", &cursorField.transform());
        mark.AddComponent<engine::ui::RectTransform>().SetSizeDelta(glm::vec2(16.0f));
        mark.AddComponent<engine::ui::CanvasGroup>();
        engine::GameObject& arrowObject = engine::GameObject::Create("Arrow", &cursorField.transform());
        arrowObject.AddComponent<engine::ui::RectTransform>();
        arrowObject.AddComponent<engine::ui::CanvasGroup>();
        engine::GameObject& arrowPart = engine::GameObject::Create("ArrowScale", &arrowObject.transform());
        cursor = &cursorField.AddComponent<GamepadScreenCursor>();
        cursor->field = cursorField.GetComponent<engine::ui::RectTransform>();
        cursor->cursor = mark.GetComponent<engine::ui::RectTransform>();
        cursor->arrow = arrowObject.GetComponent<engine::ui::RectTransform>();
        cursor->arrowScale = &arrowPart.AddComponent<engine::ui::RectTransform>();
        hub->gamepadScreenCursor = cursor;

        engine::GameObject& input = engine::GameObject::Create("Input", &root.transform());
        camera = &input.AddComponent<OrbitalCamera>();
        camera->cam = mainCamera;
        hub->orbitalCamera = camera;
        modes = &input.AddComponent<InputModeManager>();
        hub->inputModeManager = modes;
        toucher = &input.AddComponent<Toucher>();
        toucher->graphicRaycaster = raycaster;

        hub->MaybeSetup();
        Frame();
        Frame();
        log.Clear();
    }
    void TearDown() override {
        UiMaster::ResetForTests();
        engine::input::ResetForTests();
        engine::RawInput::ResetForTests();
        engine::Screen::ResetForTests();
    }

    // One frame with these device events; the graph then takes in what the frame changed, as the
    // world's pipeline would before the next one.
    void Frame(std::initializer_list<engine::RawEvent> events = {}) { Frame(std::vector<engine::RawEvent>(events)); }
    void Frame(std::vector<engine::RawEvent> events) {
        pending = std::move(events);
        runtime.Tick(kDt);
        rig.Settle();
    }
    void Frames(int n) {
        for (int i = 0; i < n; i++) Frame();
    }

    // Where a world point shows on the screen (pixels from the bottom left).
    glm::vec2 ScreenOf(glm::vec3 world) const { return glm::vec2(mainCamera->WorldToScreenPoint(world)); }
    // The middle of the top face of the highest voxel at a vertex.
    glm::vec2 TopOf(const Quads::Vert& v) const {
        return ScreenOf(glm::vec3(v.planePos.x, static_cast<float>(Height(v)) - 1.0f + 0.79f, v.planePos.y));
    }
    // A point of open sea, beyond d as seen from a.
    glm::vec2 Sea() const {
        const glm::vec2 p = d.planePos + 2.5f * glm::normalize(d.planePos - a.planePos);
        return ScreenOf(glm::vec3(p.x, 0.0f, p.y));
    }
    int Height(const Quads::Vert& v) const {
        const Graphs::Corner* corner = GraphTest::CornerAt(rig.graph, v.hexPos);
        return corner ? static_cast<int>(corner->voxels.size()) : 0;
    }
    int VoxelCount() const {
        int n = 0;
        for (const Graphs::Corner* corner : rig.graph.corners) n += static_cast<int>(corner->voxels.size());
        return n;
    }

    static engine::RawEvent MoveTo(glm::vec2 p) { return engine::RawEvent::MouseMoveTo(p); }
    static engine::RawEvent Down(glm::vec2 p, int button = 0) { return engine::RawEvent::Mouse(button, true, p); }
    static engine::RawEvent Up(glm::vec2 p, int button = 0) { return engine::RawEvent::Mouse(button, false, p); }
    // Presses a mouse button at p, holds it for `frames` frames and lets go there.
    void ClickAt(glm::vec2 p, int frames = 4, int button = 0) {
        Frame({MoveTo(p)});
        Frame({Down(p, button)});
        Frames(frames - 1);
        Frame({Up(p, button)});
    }
    // A left drag from p by `by` over `steps` frames.
    void DragBy(glm::vec2 p, glm::vec2 by, int steps, int button = 0) {
        Frame({MoveTo(p)});
        Frame({Down(p, button)});
        for (int i = 1; i <= steps; i++) Frame({MoveTo(p + by * (static_cast<float>(i) / static_cast<float>(steps)))});
        Frame({Up(p + by, button)});
    }
    static engine::RawEvent Touch(engine::RawEvent::Type type, int64_t finger, glm::vec2 p) {
        return engine::RawEvent::TouchAt(type, finger, p);
    }
    static engine::RawEvent PadButton(engine::GamepadButton b, bool down) {
        return engine::RawEvent::PadButtonEvent(kPad, b, down);
    }
    // The left stick, y up.
    static std::vector<engine::RawEvent> PadStick(glm::vec2 s) {
        return {engine::RawEvent::PadAxisEvent(kPad, engine::GamepadAxis::LeftX, s.x),
                engine::RawEvent::PadAxisEvent(kPad, engine::GamepadAxis::LeftY, s.y)};
    }
    void ToGamepad() {
        Frame({engine::RawEvent::PadAdd(kPad, "pad", "03000000aaaa0000bbbb000001000000")});
        Frame({PadButton(engine::GamepadButton::Start, true)});
        Frame({PadButton(engine::GamepadButton::Start, false)});
        ASSERT_EQ(hub->menuState, MenuState::Gamepad);
    }
    void SetMenuState(MenuState state) {
        const MenuState old = hub->menuState;
        hub->menuState = state;
        hub->onMenuStateChange.Invoke(old, state);
    }
    int Count(const std::string& call) const { return log.Count(call); }

    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    GraphTest::Rig rig;
    Fakes::CallLog log;
    Fakes::FakeClickEffect click;
    Fakes::FakeHoverHightlight highlight;
    Fakes::FakePaletteMenu palette;
    Fakes::FakeVoxelBobEffect bob;
    HoverTargeting targeting;
    CountingTargeting picks;
    WorldMaster world;
    Maker maker;
    engine::ui::RawInputSource deviceInput;
    engine::Camera* mainCamera = nullptr;
    UiMaster* hub = nullptr;
    engine::ui::GraphicRaycaster* raycaster = nullptr;
    MasterClicker* clicker = nullptr;
    GamepadScreenCursor* cursor = nullptr;
    OrbitalCamera* camera = nullptr;
    InputModeManager* modes = nullptr;
    Toucher* toucher = nullptr;
    Quads::Vert a, c, d;
    std::vector<engine::RawEvent> pending;
};

}  // namespace Kestrow::Ui::Testing
