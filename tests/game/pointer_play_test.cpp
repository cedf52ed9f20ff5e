// The whole program played with synthetic devices: mouse clicks, a tap and the gamepad cursor
// edit the default world, drags and the wheel move the camera; and an added voxel is in the very
// picture of the frame that took the click.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/mesh.h"
#include "engine/raw_input.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "engine/ui/event_system.h"
#include "engine/ui/interface_pass.h"
#include "game/default_town.h"
#include "game_fixture.h"
#include "input/gamepad_screen_cursor.h"
#include "input/master_clicker.h"
#include "input/orbital_camera.h"
#include "panels/loading_credits.h"
#include "presentation/screenshot_camera.h"
#include "services/save/save_services.h"
#include "services/ui/ui_services.h"

namespace Kestrow::GameTest {
namespace {

using engine::RawEvent;

// Where the middle of the top of a column shows, in pixels from the bottom left.
glm::vec2 TopOfColumn(const ProgramRun& run, glm::ivec2 hexPos) {
    const Graphs::Corner* corner = run.graph().cornerDict.at(hexPos);
    const float top = static_cast<float>(corner->voxels.size()) - 1.0f + 0.79f;
    const glm::vec3 p(corner->position.x, top, corner->position.z);
    return glm::vec2(run.game().mainCamera->WorldToScreenPoint(p));
}

int Voxels(const ProgramRun& run) { return static_cast<int>(run.graph().totalVoxelCount); }

// Frames until the build is settled again, failing the test when it never is.
void Settle(ProgramRun& run) { ASSERT_GT(run.RunUntilSettled(), 0); }

void Frames(ProgramRun& run, int n) {
    for (int i = 0; i < n; i++) run.Tick();
}

TEST(PointerPlay, MouseTouchAndPadEditTheWorldAndMoveTheCamera) {
    // Large enough that the centre of the view is clear of the panels at its edges.
    ProgramRun run(640, 360, false);
    ASSERT_TRUE(run.Boot());
    Settle(run);
    UiMaster& hub = run.hub();
    ASSERT_NE(hub.masterClicker, nullptr);
    ASSERT_NE(hub.gamepadScreenCursor, nullptr);
    Ui::OrbitalCamera& camera = *hub.orbitalCamera;
    const glm::ivec2 cell(0, 0);
    const int start = Voxels(run);

    // A left click on the ground cell raises a voxel on it, a right click takes it away.
    glm::vec2 top = TopOfColumn(run, cell);
    run.Input({RawEvent::MouseMoveTo(top)});
    Frames(run, 2);
    run.Input({RawEvent::Mouse(0, true, top)});
    run.Tick();
    run.Input({RawEvent::Mouse(0, false, top)});
    run.Tick();
    EXPECT_EQ(Voxels(run), start + 1);
    Settle(run);
    top = TopOfColumn(run, cell);
    run.Input({RawEvent::MouseMoveTo(top)});
    Frames(run, 2);
    run.Input({RawEvent::Mouse(1, true, top)});
    run.Tick();
    run.Input({RawEvent::Mouse(1, false, top)});
    run.Tick();
    EXPECT_EQ(Voxels(run), start);
    Settle(run);

    // A left drag turns the camera; the wheel zooms it.
    const float yaw = camera.rotationY, zoom = camera.zoomTarget;
    const glm::vec2 from(100.0f, 90.0f);
    run.Input({RawEvent::MouseMoveTo(from)});
    run.Tick();
    run.Input({RawEvent::Mouse(0, true, from)});
    run.Tick();
    for (int i = 1; i <= 5; i++) {
        run.Input({RawEvent::MouseMoveTo(from + glm::vec2(12.0f * static_cast<float>(i), 0.0f))});
        run.Tick();
    }
    run.Input({RawEvent::Mouse(0, false, from + glm::vec2(60.0f, 0.0f))});
    run.Tick();
    EXPECT_NE(camera.rotationY, yaw);
    EXPECT_EQ(Voxels(run), start) << "a drag is no click";
    run.Input({RawEvent::Wheel(glm::vec2(0.0f, 2.0f))});
    run.Tick();
    EXPECT_LT(camera.zoomTarget, zoom);
    Frames(run, 90);  // the spin and the zoom come to rest

    // A tap adds too.
    top = TopOfColumn(run, cell);
    run.Input({RawEvent::TouchAt(RawEvent::Type::TouchDown, 7, top)});
    Frames(run, 3);
    run.Input({RawEvent::TouchAt(RawEvent::Type::TouchUp, 7, top)});
    Frames(run, 2);
    EXPECT_EQ(Voxels(run), start + 1);
    Settle(run);

    // The gamepad: a button press switches the mode, and "Add" builds at the cursor. The stick's
    // click is bound to nothing, so the press does nothing else (Start opens the menu).
    constexpr int64_t pad = 3;
    run.Input({RawEvent::PadAdd(pad, "pad", "03000000aaaa0000bbbb000001000000")});
    run.Tick();
    run.Input({RawEvent::PadButtonEvent(pad, engine::GamepadButton::LeftStick, true)});
    run.Tick();
    run.Input({RawEvent::PadButtonEvent(pad, engine::GamepadButton::LeftStick, false)});
    run.Tick();
    ASSERT_EQ(hub.menuState, MenuState::Gamepad);
    EXPECT_TRUE(hub.gamepadScreenCursor->enabled());
    EXPECT_FALSE(hub.masterClicker->enabled());
    hub.gamepadScreenCursor->SetScreenPosition(TopOfColumn(run, cell));
    run.Input({RawEvent::PadButtonEvent(pad, engine::GamepadButton::A, true)});
    run.Tick();
    run.Input({RawEvent::PadButtonEvent(pad, engine::GamepadButton::A, false)});
    run.Tick();
    EXPECT_EQ(Voxels(run), start + 2);
    EXPECT_EQ(run.graph().cornerDict.at(cell)->voxels.size(), 3u) << "stacked on the column";
}

// The colour keys and a middle click on a wall choose the colour of the next voxel, which the
// settings keep; what is no palette colour (ground, the special codes, nothing) changes nothing.
TEST(PointerPlay, ThePickedColourIsTheNextVoxelsAndIsKept) {
    ProgramRun run(640, 360, false);  // the middle of the view clear of the panels
    ASSERT_TRUE(run.Boot());
    Settle(run);
    UiMaster& hub = run.hub();
    const glm::ivec2 cell(0, 0);
    const auto click = [&](int button) {
        const glm::vec2 top = TopOfColumn(run, cell);
        run.Input({RawEvent::MouseMoveTo(top)});
        Frames(run, 2);
        run.Input({RawEvent::Mouse(button, true, top)});
        run.Tick();
        run.Input({RawEvent::Mouse(button, false, top)});
        run.Tick();
        Settle(run);
    };
    const auto key = [&](engine::KeyCode k) {
        run.Input({RawEvent::Key(k, true)});
        run.Tick();
        run.Input({RawEvent::Key(k, false)});
        run.Tick();
    };
    key(engine::KeyCode::Alpha8);  // "Color 7"
    click(0);
    const Graphs::Corner& column = *run.graph().cornerDict.at(cell);
    ASSERT_EQ(column.voxels.size(), 2u);
    EXPECT_EQ(column.voxels.back()->type, static_cast<VoxelType>(7));

    key(engine::KeyCode::Alpha2);  // "Color 1"
    EXPECT_EQ(hub.masterClicker->currentVoxelType, static_cast<VoxelType>(1));
    click(2);  // the middle button takes the colour of the voxel under it
    EXPECT_EQ(hub.masterClicker->currentVoxelType, static_cast<VoxelType>(7));
    EXPECT_EQ(run.world().saveSystem->settingsData().currentColor, 7);
    for (const int notAColour : {15, 17, 18, -1, 255}) hub.paletteMenu->SelectPicker(notAColour);
    EXPECT_EQ(hub.masterClicker->currentVoxelType, static_cast<VoxelType>(7));
    click(0);
    ASSERT_EQ(column.voxels.size(), 3u);
    EXPECT_EQ(column.voxels.back()->type, static_cast<VoxelType>(7));
}

// In a window the first load plays the whole loading logo, long enough for the dim to go black
// and park the world camera; the first frame of play still has the camera in place, and a left
// click there builds.
TEST(PointerPlay, ALeftClickBuildsAfterTheWholeLoadingLogo) {
    ProgramRun run(320, 180, false);
    run.Tick();
    auto* logo = dynamic_cast<Ui::LoadingUi*>(BootMaster::instance->loadingUi);
    ASSERT_NE(logo, nullptr);
    logo->animate = true;
    ASSERT_TRUE(run.Boot());
    EXPECT_GT(run.frames, 200) << "the logo's two passes and its pause";
    const int start = Voxels(run);
    const glm::vec2 top = TopOfColumn(run, glm::ivec2(0, 0));
    ASSERT_TRUE(top.x >= 0.0f && top.y >= 0.0f && top.x < 320.0f && top.y < 180.0f) << top.x << " " << top.y;
    run.Input({RawEvent::MouseMoveTo(top)});
    run.Tick();
    run.Input({RawEvent::Mouse(0, true, top)});
    run.Tick();
    run.Input({RawEvent::Mouse(0, false, top)});
    run.Tick();
    EXPECT_EQ(Voxels(run), start + 1);
}

// The frame that takes a click draws its voxel: the release goes in, one frame is run, and the
// picture of that frame (particles and highlight aside) shows the new house.
TEST(PointerPlay, AnAddedVoxelIsInThePictureOfTheFrameThatTookTheClick) {
    GameRun run(640, 360);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    Settle(run);
    GameWorld& game = run.game();
    const glm::ivec2 cell(0, 0);
    const glm::vec2 top = TopOfColumn(run, cell);
    run.Input({RawEvent::MouseMoveTo(top)});
    Frames(run, 3);

    // What the world alone looks like, without the effects that also answer a click.
    std::vector<engine::MeshRenderer*> effects;
    game.clickEffect->gameObject().GetComponentsInChildren<engine::MeshRenderer>(false, effects);
    game.hoverHightlight->gameObject().GetComponentsInChildren<engine::MeshRenderer>(false, effects);
    const auto worldPicture = [&] {
        for (engine::MeshRenderer* r : effects) r->SetEnabled(false);
        const int w = engine::Screen::width, h = engine::Screen::height;
        engine::Image image = game.screenshots->Capture(ScreenRect{0, 0, static_cast<float>(w), static_cast<float>(h)},
                                                        w, h, w, h, *game.mainCamera);
        for (engine::MeshRenderer* r : effects) r->SetEnabled(true);
        return image;
    };
    const auto changed = [](const engine::Image& a, const engine::Image& b) {
        int n = 0;
        for (int y = 0; y < a.height; y++) {
            for (int x = 0; x < a.width; x++) {
                const glm::ivec4 d = glm::abs(glm::ivec4(a.GetPixel(x, y)) - glm::ivec4(b.GetPixel(x, y)));
                n += std::max({d.r, d.g, d.b}) > 30;
            }
        }
        return n;
    };

    run.Input({RawEvent::Mouse(0, true, top)});
    run.Tick();
    const engine::Image before = worldPicture();
    const int voxels = Voxels(run);
    run.Input({RawEvent::Mouse(0, false, top)});
    int frames = 0;
    for (; frames < 10; frames++) {
        run.Tick();
        if (Voxels(run) == voxels) continue;
        if (changed(before, worldPicture()) > 400) break;
    }
    WriteImage(worldPicture(), "golden_actual/pointer_add_next_frame.png");
    EXPECT_EQ(frames, 0) << "frames after the one that took the click before its house showed";
    EXPECT_EQ(Voxels(run), voxels + 1);
}

// Near-white pixels within a radius of a point (pixels from the bottom left): the cursor's ring and
// the arrow are drawn white on a dark rim.
int WhiteNear(const engine::Image& image, glm::vec2 centre, float radius) {
    int n = 0;
    for (int y = 0; y < image.height; y++) {
        for (int x = 0; x < image.width; x++) {
            if (glm::distance(glm::vec2(x, y), centre) > radius) continue;
            const glm::ivec4 p(image.GetPixel(x, y));
            n += std::min({p.r, p.g, p.b}) > 225;
        }
    }
    return n;
}

// Pushed against the right edge of the screen over the harbour town, the cursor's ring stays in
// its field and the arrow beside it shows the way the view goes.
TEST(PointerPlay, TheGamepadCursorAndItsArrowAtTheEdge) {
    GameRun run(960, 540);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    ASSERT_EQ(run.Shoot(Game::kHarbourTownCode).status(), Game::ShareCodeShot::Status::Done);
    UiMaster& hub = run.hub();
    constexpr int64_t pad = 4;
    run.Input({RawEvent::PadAdd(pad, "pad", "03000000aaaa0000bbbb000001000000"),
               RawEvent::PadButtonEvent(pad, engine::GamepadButton::LeftStick, true)});
    run.Tick();
    run.Input({RawEvent::PadButtonEvent(pad, engine::GamepadButton::LeftStick, false)});
    run.Tick();
    ASSERT_EQ(hub.menuState, MenuState::Gamepad);
    Ui::GamepadScreenCursor& cursor = *hub.gamepadScreenCursor;
    cursor.SetScreenPosition(glm::vec2(700.0f, 270.0f));
    const engine::Image before = DrawFrame(run);
    EXPECT_LT(WhiteNear(before, glm::vec2(700.0f, 270.0f), 24.0f), 20) << "hidden until the stick moves";

    run.Input({RawEvent::PadAxisEvent(pad, engine::GamepadAxis::LeftX, 1.0f)});
    for (int i = 0; i < 60; i++) run.Tick();
    const glm::vec2 at = cursor.ScreenPosition();
    const engine::ui::Rect field = cursor.FieldRect();
    EXPECT_GT(at.x, field.xMax() - 2.0f) << "at the outer edge of the margin";
    EXPECT_LE(at.x, field.xMax() + 1e-3f);
    EXPECT_LT(field.xMax() + 60.0f, 960.0f) << "the ring and the arrow ahead of it on the screen";
    EXPECT_TRUE(cursor.arrowState.targetBool());
    const engine::Image edge = DrawFrame(run);
    WriteImage(edge, "golden_actual/gamepad_cursor_edge.png");
    EXPECT_GT(WhiteNear(edge, at, 24.0f), 100) << "the ring";
    EXPECT_GT(WhiteNear(edge, at + glm::vec2(40.0f, 0.0f), 16.0f), 60) << "the arrow, pointing on to the right";
    run.Input({RawEvent::PadAxisEvent(pad, engine::GamepadAxis::LeftX, 0.0f)});
    run.Tick();
}

}  // namespace
}  // namespace Kestrow::GameTest
