// The side menu and its panels as the game builds them, on a hub with a world that holds only
// the services they reach: a recording sun, a share code that accepts one text, the interface
// sources. Pointer events are fed to the panels' handlers the way the event system hands them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/layer_master.h"
#include "engine/application.h"
#include "engine/camera.h"
#include "engine/clipboard.h"
#include "engine/log.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "input/orbital_camera.h"
#include "panels/folder_browser.h"
#include "panels/loading_credits.h"
#include "panels/screenshot_panel.h"
#include "panels/side_menu.h"
#include "panels/side_panel_layouts.h"
#include "panels/sun_shading.h"
#include "persistence/text_save_system.h"
#include "presentation/audio/clip_bank.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "ui/buttons.h"
#include "ui/screen_layout.h"
#include "ui/screen_services.h"
#include "ui/slider_scroll.h"
#include "util/scene/scene_functions.h"
#include "widget_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

// Takes exactly one code; records every text it was asked to decode.
class OneCode : public ITextSaveSystem {
public:
    // Holds the lengths of the texts, not the texts: empty means a paste was refused before
    // decoding, and 4 means GOOD arrived without the blanks around it.
    std::vector<size_t> asked;
    std::string SaveToString(const std::vector<SaveData::C>&, const std::vector<SaveData::V>&) override {
        // 21 letters, one more than messages show of a code.
        return "ABCDEFGHIJKLMNOPQRSTU";
    }
    // Neither vector is written, even on success, so a build that changes in these tests was
    // changed by the panel and not by the decoder.
    bool LoadFromString(std::string_view text, std::vector<SaveData::C>&, std::vector<SaveData::V>&) override {
        asked.push_back(text.size());
        return text == "GOOD";
    }
};

// Builds the side panels over a real hub and canvas. The world, the camera and its orbit are
// components the panels can reach, but they are disabled and do no work of their own.
class Panels : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // A difference multiplied by this in each frame shrinks by exp(-21), to about a billionth,
        // within a second; that is why waits of one second are enough for tight tolerances.
        WorldMaster::expTFaster = std::exp(-21.0f * kDt);
        LayerMaster::RegisterProjectLayers();
        engine::GameObject& worldObject = engine::GameObject::Create("World");
        world = &worldObject.AddComponent<WorldMaster>();
        world->SetEnabled(false);
        // The world keeps plain pointers to these two members of the fixture, which outlive the
        // test body and TearDown.
        world->shadowBaker = &sun;
        world->textSaveSystem = &codes;
        hub->worldMaster = world;
        engine::GameObject& cameraObject = engine::GameObject::Create("Camera");
        camera = &cameraObject.AddComponent<engine::Camera>();
        camera->SetEnabled(false);
        orbit = &cameraObject.AddComponent<OrbitalCamera>();
        orbit->SetEnabled(false);
        orbit->cam = camera;
        hub->orbitalCamera = orbit;
        engine::GameObject& view = engine::GameObject::Create("GameView", &canvasObject->transform());
        gameView = &view.AddComponent<GameViewRect>();
        gameView->sliding = &view.AddComponent<engine::ui::RectTransform>();
        gameView->sliding->Stretch();
        hub->gameViewRect = gameView;
        engine::GameObject& side = engine::GameObject::Create("SideMenu", &canvasObject->transform());
        engine::GameObject& frame = engine::GameObject::Create("Frame", &canvasObject->transform());
        frame.AddComponent<engine::ui::RectTransform>().Stretch();
        engine::GameObject& overlays = engine::GameObject::Create("Overlays", &canvasObject->transform());
        overlays.AddComponent<engine::ui::RectTransform>().Stretch();
        // The bank is gone once SetUp returns, so nothing built from it may keep a reference to
        // the bank itself.
        Audio::ClipBank clips(KESTROW_ASSET_DIR "/sound");
        panels = PanelLayouts::MakeSidePanels(side, frame, overlays, clips);
        hub->sideMenu = panels.sideMenu;
        // Comes after the hub has been given its world, camera, game view and side menu, so its
        // set-up finds them in place.
        SetUpHub();
        Frame();
    }

    // A pointer event at a fraction of the sun pad.
    engine::ui::PointerEventData AtPad(glm::vec2 fraction) const {
        engine::ui::PointerEventData e;
        e.position = glm::vec2(panels.sun->PadPoint(fraction));
        // Press and position agree, as in a click that has not moved. The drag tests then change
        // position alone.
        e.pressPosition = e.position;
        return e;
    }

    Fakes::FakeShadowBaker sun;
    OneCode codes;
    WorldMaster* world = nullptr;
    engine::Camera* camera = nullptr;
    OrbitalCamera* orbit = nullptr;
    GameViewRect* gameView = nullptr;
    SidePanels panels;
};

// ---- Side menu ----

TEST_F(Panels, OpeningNarrowsTheGameViewByThePanelAndClosingGivesItBack) {
    EXPECT_EQ(gameView->right(), 0.0f);
    panels.sideMenu->Open();
    // The menu state changes within Open, while the width takes time to slide, hence the second of
    // waiting before the widths are compared.
    EXPECT_TRUE(HasAny(hub->menuState, MenuState::SideMenu));
    Seconds(1.0f);
    EXPECT_NEAR(gameView->right(), panels.sideMenu->panelWidth(), 1e-3f);
    // The panel's right edge is at the screen's.
    EXPECT_NEAR(panels.sideMenu->sideTransform->WorldBounds().xMax(), 960.0f, 1.0f);
    hub->CloseEverything();
    Seconds(1.0f);
    EXPECT_FALSE(HasAny(hub->menuState, MenuState::SideMenu));
    EXPECT_NEAR(gameView->right(), 0.0f, 1e-3f);
    // Closed, the panel's left edge is at or beyond 960, so no part of it is left on the screen.
    EXPECT_GE(panels.sideMenu->sideTransform->WorldBounds().xMin(), 960.0f);
}

TEST_F(Panels, ANotchedScreenWidensTheClosedTabByTheUnsafeMargin) {
    const float tab = panels.sideMenu->iconNotch->width();
    engine::Screen::safeArea = glm::vec4(0.0f, 0.0f, 900.0f, 540.0f);  // 60 pixels cut off on the right
    // Writing safeArea directly tells nobody, so the event is raised by hand to make the menu
    // measure again.
    UiMaster::onDimensionsChange0.Invoke();
    EXPECT_NEAR(panels.sideMenu->iconNotch->width(), tab + 60.0f, 1e-3f);
    // The margin widens the tab only while the menu is closed: 60 pixels more then, and the first
    // width again once it is open.
    panels.sideMenu->Open();
    Seconds(1.0f);
    EXPECT_NEAR(panels.sideMenu->iconNotch->width(), tab, 1e-3f);
}

TEST_F(Panels, TheNavigatorRunsOnlyInGamepadModeWithTheSunPadUnfocused) {
    // 66 is 64 + 2, and neither bit is enough alone. Adding 16 (82) turns the navigator off, while
    // 32 and 4096 make no difference.
    const struct {
        int32_t state;
        bool on;
    } cases[] = {{66, true}, {66 | 32, true}, {2, false}, {64, false}, {82, false}, {66 | 4096, true}};
    for (const auto& c : cases)
        EXPECT_EQ(SideMenuNavigator::ShouldBeOpen(static_cast<MenuState>(c.state)), c.on) << c.state;
}

TEST_F(Panels, MovingUpFromTheFirstButtonWrapsAndDelaysTheNextRepeat) {
    SideMenuNavigator& nav = *panels.navigator;
    // With more than three buttons, wrapping to the last one and stepping to the second give
    // different indices.
    ASSERT_GT(nav.navigableButtons.size(), 3u);
    EXPECT_EQ(nav.selectedIndex(), 0);
    // Starts from a known value, so the effect of each wrap can be read off: the step from first
    // to last takes 1 away, 0.5 to -0.5.
    nav.rapidY.t = 0.5f;
    nav.Move(-1);
    EXPECT_EQ(nav.selectedIndex(), static_cast<int>(nav.navigableButtons.size()) - 1);
    EXPECT_FLOAT_EQ(nav.rapidY.t, -0.5f);
    nav.Move(1);
    EXPECT_EQ(nav.selectedIndex(), 0);
    nav.Move(1);
    EXPECT_EQ(nav.selectedIndex(), 1);
    // The wrap from last to first took another 1, from -0.5 to -1.5; the plain step to the second
    // button took nothing.
    EXPECT_FLOAT_EQ(nav.rapidY.t, -1.5f);
}

TEST_F(Panels, QuitIsRefusedWhileAButtonIsLocked) {
    engine::LogCapture log;
    BaseButton other;
    hub->lockedButtons.push_back(&other);
    BaseButton quit;
    panels.sideMenu->Button_Quit_Full(quit);
    EXPECT_TRUE(log.Contains("Buttons locked"));
    EXPECT_FALSE(engine::Application::quitRequested);
    // The refused button does not add itself to the locked ones: the list still holds just the
    // other.
    EXPECT_EQ(hub->lockedButtons.size(), 1u);
}

// ---- Share codes ----

TEST_F(Panels, MessagesShowTwentyCharactersOfACode) {
    // The limit is inclusive: 20 characters stay whole and get no dots, while a 21st is replaced
    // by three. In the last case each character takes two bytes, so a cut after 20 bytes would
    // keep only ten of them.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"ABCDEFGHIJKLMNOPQRSTU", "ABCDEFGHIJKLMNOPQRST..."},
        {"", ""},
        // Characters, not bytes: no character is cut in two.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3"
         "\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3"
         "\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9..."},
    };
    for (const auto& c : cases) EXPECT_EQ(TextSaveButtons::Shorten(c.text), c.shown) << c.text;
}

TEST_F(Panels, AFailedPasteKeepsTheBuildAndQuotesWhatWasPasted) {
    // A single corner serves as the build; it must still be there, with x = 3, after the failed
    // paste.
    world->saveData.corners = {SaveData::C{3, 4, 1}};
    BaseButton button;
    engine::Clipboard::SetText("");
    panels.textSave->Button_LoadFromClipboard(button);
    Frame();
    EXPECT_EQ(panels.textSave->loadMessage->text->text(), "The clipboard holds no text");

    engine::Clipboard::SetText("not a code at all, certainly");
    panels.textSave->Button_LoadFromClipboard(button);
    Frame();
    // The quotation stops after 20 characters, counting spaces and the comma: the c of the last
    // word is the twentieth.
    EXPECT_EQ(panels.textSave->loadMessage->text->text(), "\"not a code at all, c...\" is not a town code");
    ASSERT_EQ(world->saveData.corners.size(), 1u);
    EXPECT_EQ(world->saveData.corners[0].x, 3);

    // Longer than any code: refused before decoding.
    codes.asked.clear();
    // One character over the limit. The record of decoded texts was emptied just before, so its
    // staying empty shows that the decoder was not called.
    engine::Clipboard::SetText(std::string(TextSaveSystem::maxCharacters + 1, 'A'));
    panels.textSave->Button_LoadFromClipboard(button);
    EXPECT_TRUE(codes.asked.empty());
    // A line break around a good code does not spoil it.
    engine::Clipboard::SetText("  GOOD\r\n");
    panels.textSave->Button_LoadFromClipboard(button);
    ASSERT_EQ(codes.asked.size(), 1u);
    // The text had 8 characters; the two spaces in front and the line break behind were dropped
    // before decoding.
    EXPECT_EQ(codes.asked[0], 4u);
}

// ---- Sun ----

TEST_F(Panels, TheShownAzimuthWrapsWithAFloorModulo) {
    // Subtracting the floor keeps the result from 0 up to but not including 1: -150.25 + 151 =
    // 0.75, where a remainder with the sign of the input would give -0.25. Whole turns of either
    // sign give 0.
    const struct {
        float azimuth, shown;
    } cases[] = {{0.25f, 0.25f}, {1.25f, 0.25f}, {-0.25f, 0.75f}, {-150.25f, 0.75f}, {-1.0f, 0.0f}, {3.0f, 0.0f}};
    for (const auto& c : cases) EXPECT_NEAR(SunButton::WrapAzimuth(c.azimuth), c.shown, 1e-4f) << c.azimuth;
}

TEST_F(Panels, TheGhostShowsWithinAnEighthOfATenthOfTheEdge) {
    // The ghost shrinks evenly with the distance to the nearer edge and is gone at 0.08. Both 0.04
    // and 0.96 are halfway there, so the scale is 0.5.
    const struct {
        float shown, scale;
    } cases[] = {{0.0f, 1.0f}, {0.04f, 0.5f}, {0.08f, 0.0f}, {0.5f, 0.0f}, {0.96f, 0.5f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(SunButton::GhostScale(SunButton::GhostAzimuth(c.shown)), c.scale, 1e-4f) << c.shown;
    }
}

TEST_F(Panels, AClickOnAStripChangesOneAxisAndTheElevationStaysOnThePad) {
    SunButton& pad = *panels.sun;
    // Each click below differs from the sun in both coordinates, so an axis that should have been
    // left alone would show it: the first takes 0.1 as elevation and ignores 0.8, the second does
    // the reverse.
    sun.SetAngle({0.3f, 0.6f});
    pad.OnClick(AtPad({0.8f, 0.1f}), *pad.sliderY);
    EXPECT_FLOAT_EQ(sun.sunR, 0.3f);
    EXPECT_NEAR(sun.sunH, 0.1f, 1e-3f);
    pad.OnClick(AtPad({0.8f, 0.9f}), *pad.sliderX);
    EXPECT_NEAR(sun.sunR, 0.8f, 1e-3f);
    EXPECT_NEAR(sun.sunH, 0.1f, 1e-3f);

    // Dragging below the pad: evening, exactly, so the lamps come on.
    Frame();
    engine::ui::PointerEventData drag = AtPad({0.5f, 0.5f});
    pad.OnBeginDrag(drag, *pad.sliderY);
    // Two pad heights below the bottom. The result is compared exactly, since an elevation
    // slightly above zero would not count as evening.
    drag.position = glm::vec2(pad.PadPoint({0.5f, -2.0f}));
    pad.OnDrag(drag, *pad.sliderY);
    EXPECT_EQ(sun.sunH, 0.0f);
    pad.OnDrag(drag, *pad.sliderBoth);
    EXPECT_EQ(sun.sunH, 0.0f);
    // The azimuth drag is not clamped: it goes on past the edge.
    pad.OnBeginDrag(drag, *pad.sliderX);
    drag.position = glm::vec2(pad.PadPoint({2.3f, 0.5f}));
    pad.OnDrag(drag, *pad.sliderX);
    // The drag begins at 0.5 across and goes to 2.3, a move of 1.8. The stored azimuth keeps the
    // whole turns; WrapAzimuth brings it back into one turn for display.
    EXPECT_GT(sun.sunR, 1.5f);
}

TEST_F(Panels, TheGamepadFocusTurnsTheSunAndEndsWithTheSideMenu) {
    SunButtonGamepad& focus = *panels.sun->GetComponent<SunButtonGamepad>();
    panels.sideMenu->Open();
    const MenuState old = hub->menuState;
    // The gamepad bit is set straight on the hub, so the event has to be raised by hand with the
    // old and the new state for listeners to notice.
    hub->menuState = old | MenuState::Gamepad;
    hub->onMenuStateChange.Invoke(old, hub->menuState);
    // Setting the target is enough: the menu state, the component and the pad's slider for both
    // axes follow without a frame in between.
    focus.focusedState.SetTarget(1.0f);
    EXPECT_TRUE(HasAny(hub->menuState, MenuState::SunButton));
    EXPECT_TRUE(focus.enabled());
    EXPECT_EQ(panels.sun->currentSlider, panels.sun->sliderBoth);
    // Closing the menu has to undo all of it; a focus left on would keep the pad's slider chosen
    // with no menu around it.
    panels.sideMenu->Close();
    EXPECT_FALSE(focus.focusedState.targetBool());
    EXPECT_FALSE(focus.enabled());
    EXPECT_EQ(panels.sun->currentSlider, nullptr);
}

// ---- Shading ----

TEST_F(Panels, TheStackLayerComesAtOnceAndGoesOnlyOnceTheFadeIsDone) {
    ShadingButtons& shading = *panels.shading;
    Seconds(0.5f);
    const uint32_t stack = 1u << LayerMaster::aoStackLayer;
    EXPECT_EQ(camera->cullingMask & stack, 0u);  // the lit mode hides the stack
    shading.Button_Stack();
    // The layer must be drawn from the start of the fade in, or the stack would have nothing to
    // show while its share rises.
    EXPECT_EQ(camera->cullingMask & stack, stack);
    Seconds(1.0f);
    EXPECT_EQ(engine::Shader::GetGlobalVector(IShadingButtons::shadingGlobal), glm::vec4(0, 1, 1, 0));
    shading.Button_Lit();
    // The share of the stack, z, is still above zero after the switch. Dropping the layer now
    // would make the stack vanish in mid-fade, so the bit is cleared once z has come down to zero.
    EXPECT_EQ(camera->cullingMask & stack, stack) << "removed while the stack still shows";
    Frame();
    EXPECT_GT(shading.shadingCurrent.z, 0.0f);
    EXPECT_EQ(camera->cullingMask & stack, stack) << "removed while the stack still shows";
    Seconds(1.0f);
    EXPECT_EQ(camera->cullingMask & stack, 0u);
    EXPECT_EQ(engine::Shader::GetGlobalVector(IShadingButtons::shadingGlobal), glm::vec4(1, 1, 0, 0));
}

TEST_F(Panels, TheGamepadCyclesThreeModesAndCannotReachStack) {
    ShadingButtons& shading = *panels.shading;
    using M = ShadingButtons::Mode;
    // Steps of +1 go Texture, Lit, Light and round again, -1 goes the other way, and 0 stays.
    // Stack is outside the ring: no step leads to it, and a step taken from it changes nothing.
    const struct {
        M from;
        int step;
        M to;
    } cases[] = {{M::Texture, 1, M::Lit},    {M::Lit, 1, M::Light},   {M::Light, 1, M::Texture},
                 {M::Texture, -1, M::Light}, {M::Light, -1, M::Lit},  {M::Lit, -1, M::Texture},
                 {M::Lit, 0, M::Lit},        {M::Stack, 1, M::Stack}, {M::Stack, -1, M::Stack}};
    for (const auto& c : cases) {
        shading.Choose(c.from);
        shading.Step(c.step);
        EXPECT_EQ(shading.chosen(), c.to) << static_cast<int>(c.from) << " " << c.step;
    }
}

// ---- Screenshot panel ----

TEST_F(Panels, SizesAreClampedAndStoredSizesImportedClamped) {
    // The limits 16 and 4096 are themselves allowed; corrected is set only when the value had to
    // change.
    const struct {
        int in, out;
        bool corrected;
    } cases[] = {{8, 16, true},       {16, 16, false},     {5000, 4096, true},
                 {4096, 4096, false}, {1920, 1920, false}, {-3, 16, true}};
    for (const auto& c : cases) {
        bool corrected = false;
        EXPECT_EQ(ScreenshotButtons::ClampSize(c.in, &corrected), c.out);
        EXPECT_EQ(corrected, c.corrected);
    }
    ScreenshotButtons& shots = *panels.screenshots;
    shots.widthInput->SetText("8");
    shots.heightInput->SetText("5000");
    // Both fields are read and the clamped sizes written back into them, so the user sees what
    // will be used. The error mark starts at full strength.
    shots.Button_InputUpdated();
    EXPECT_EQ(shots.widthInput->text(), "16");
    EXPECT_EQ(shots.heightInput->text(), "4096");
    EXPECT_EQ(shots.errorWidth.current(), 1.0f);
    // Not a whole number: nothing changes.
    shots.widthInput->SetText("");
    shots.Button_InputUpdated();
    // An empty field does not count as zero, which would have been clamped; the width keeps the 16
    // from the update before.
    EXPECT_EQ(shots.width, 16);
}

TEST_F(Panels, TheFrameKeepsClearOfTheSideMenu) {
    // The menu takes 400 of 1920 and the left margin 50, leaving 50 to 1520. At 0.8 the frame is
    // 1176 wide and 661.5 high; filling the height instead would need a width of 1536.
    const ScreenshotFrame::Layout l = ScreenshotFrame::Compute(1920.0f, 1080.0f, 400.0f, 1920, 1080);
    EXPECT_FLOAT_EQ(l.scale, 0.8f);
    // 1470 x 1080 free at 0.8: the width decides.
    EXPECT_NEAR(l.xMax - l.xMin, 1470.0f * 0.8f, 1e-3f);
    EXPECT_NEAR(l.yMax - l.yMin, 1470.0f * 0.8f * 1080.0f / 1920.0f, 1e-3f);
    // Centred in the free part, at 785, not in the whole screen.
    EXPECT_NEAR((l.xMin + l.xMax) * 0.5f, (50.0f + 1520.0f) * 0.5f, 1e-3f);
    // The free part is 0 to 200, with its centre at 100. A square 300 wide around it runs from -50
    // to 250, so at this scale the frame reaches past the screen's left edge.
    const ScreenshotFrame::Layout narrow = ScreenshotFrame::Compute(300.0f, 600.0f, 100.0f, 100, 100);
    EXPECT_FLOAT_EQ(narrow.scale, 1.5f);
    EXPECT_NEAR(narrow.xMin, 0.0f - 50.0f, 1e-3f);  // taller than wide: no left margin; 300 wide at 1.5
}

TEST_F(Panels, FileNamesCarryTheTimeAndNeverWriteOverAnother) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so a 2 here is written as 03; single digits are
    // padded to two.
    t.tm_year = 2026 - 1900, t.tm_mon = 2, t.tm_mday = 7, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 3;
    std::vector<std::string> taken;
    // The test for a taken name is passed in, so the search for a free one runs without touching
    // the disk.
    auto exists = [&](const std::string& p) { return std::find(taken.begin(), taken.end(), p) != taken.end(); };
    EXPECT_EQ(ScreenshotButtons::FilePath("/f", t, exists), "/f/Vorlenby 2026-03-07 09-05-03.png");
    taken.push_back("/f/Vorlenby 2026-03-07 09-05-03.png");
    // The plain name counts as the first, so the suffixes begin at 2 and go up until a name is
    // free.
    EXPECT_EQ(ScreenshotButtons::FilePath("/f", t, exists), "/f/Vorlenby 2026-03-07 09-05-03 (2).png");
    taken.push_back("/f/Vorlenby 2026-03-07 09-05-03 (2).png");
    EXPECT_EQ(ScreenshotButtons::FilePath("/f", t, exists), "/f/Vorlenby 2026-03-07 09-05-03 (3).png");
}

TEST_F(Panels, APickedPresetTakesEffectOnlyOnceItsButtonsHaveSettled) {
    ScreenshotSwitch& presets = *panels.screenshots->GetComponent<ScreenshotSwitch>();
    ScreenshotButtons& shots = *panels.screenshots;
    Seconds(1.0f);
    shots.ApplySize(1920, 1080);
    presets.Button_Three();
    Frame();
    // One frame after the press the old size still holds; applying the preset at once would fail
    // here.
    EXPECT_EQ(shots.width, 1920);
    Seconds(1.0f);
    EXPECT_EQ(shots.width, 1080);
    EXPECT_EQ(shots.height, 1920);
    EXPECT_EQ(shots.frame->width, 1080);
}

// ---- Folders ----

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock's count in the name keeps runs apart, so one does not find or delete another's
        // folders.
        root = std::filesystem::temp_directory_path() /
               ("kestrow-folders-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        // Made before a, so the expected order can only come from sorting and not from the order
        // of creation.
        std::filesystem::create_directories(root / "b");
        std::filesystem::create_directories(root / "a");
        std::filesystem::create_directories(root / ".hidden");
        std::ofstream(root / "file.txt") << "x";
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

TEST_F(FolderTest, ListsFoldersOnlyInOrderAndGoesUp) {
    const auto listed = Folders::List(root.string());
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Folders::Parent((root / "a").string()), root.string());
    // The root is its own parent, so going up repeatedly ends there.
    EXPECT_EQ(Folders::Parent("/"), "/");
    // A missing folder gives no list at all, which differs from the empty list of a folder without
    // subfolders.
    EXPECT_FALSE(Folders::List((root / "missing").string()));
}

TEST_F(FolderTest, NewFolderNamesAreCheckedAndMade) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"Pictures", true}, {"  Town 2 ", true}, {"", false},     {"   ", false},      {".", false},
                 {"..", false},      {"a/b", false},      {"a\\b", false}, {"tab\there", false}};
    // Blanks at the ends are dropped before judging, so a name of nothing but blanks is refused
    // like an empty one. Both kinds of slash, the two dot names and a control character are
    // refused too.
    for (const auto& c : cases) EXPECT_EQ(Folders::ValidName(c.name).has_value(), c.ok) << c.name;
    EXPECT_FALSE(Folders::ValidName(std::string(Folders::kMaxNameBytes + 1, 'x')));
    const auto made = Folders::Create(root.string(), "  Town 2 ");
    ASSERT_TRUE(made);
    // Create returns the path it really made, with the trimmed name; callers should go on with
    // that and not with what was typed.
    EXPECT_EQ(*made, (root / "Town 2").string());
    EXPECT_TRUE(Folders::IsWritable(*made));
    EXPECT_FALSE(Folders::Create(root.string(), "../escape"));
    // An existing file is refused as well: the question is whether something can be saved inside
    // the path.
    EXPECT_FALSE(Folders::IsWritable((root / "file.txt").string()));
    EXPECT_FALSE(Folders::IsWritable((root / "missing").string()));
}

TEST_F(Panels, TheBrowserRefusesAFolderThatCannotBeWrittenAndStaysOpen) {
    FolderBrowser& browser = *panels.folders;
    bool done = false;
    browser.Open("Screenshot folder location", "/no/such/place/at/all",
                 [&](bool chosen, const std::string&) { done = chosen; });
    EXPECT_TRUE(browser.isOpen());
    EXPECT_EQ(browser.folder, "/");  // the nearest folder that is there
    // Put in directly, because Open would have climbed to a folder that exists; this way the check
    // made on choosing is reached.
    browser.folder = "/no/such/place";
    browser.Button_Choose();
    EXPECT_TRUE(browser.isOpen());
    EXPECT_FALSE(done);
    Frame();
    EXPECT_EQ(browser.message->text->text(), "You cannot save into this folder");
}

// ---- Loading indicator ----

class Loading : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        engine::GameObject& o = engine::GameObject::Create("Loading", &canvasObject->transform());
        o.AddComponent<engine::ui::RectTransform>().Stretch();
        Audio::ClipBank clips(KESTROW_ASSET_DIR "/sound");
        loading = &PanelLayouts::MakeLoadingUi(o, clips, true);
        // Called by hand because these objects are built in code; it runs before the hub's set-up.
        loading->OnScenePostProcess(true, SceneProcessing::kCurrentPlatform);
        SetUpHub();
    }
    LoadingUi* loading = nullptr;
};

TEST_F(Loading, TheFirstLoadShowsTwoPassesAndPausesTwoSeconds) {
    const int n = static_cast<int>(loading->Tiles().size());
    ASSERT_EQ(n, 7);
    loading->openState.SnapTo(0.0f);
    loading->StartLoading();
    // Asking to stop at once leaves the length of the run to the indicator's own minimum of two
    // passes.
    loading->StopLoading();  // the world is ready at once
    int steps = 0;
    // The limit of 100 steps turns an indicator that never finishes into a failed check instead of
    // an endless loop.
    while (loading->state != LoadingUi::State::Done && steps < 100) {
        loading->StepOnce();
        steps++;
    }
    // Two whole passes; the check comes before the step's count, so one more step runs.
    EXPECT_EQ(steps, 2 * n + 1);
    const float before = loading->timer;
    loading->StepOnce();  // Done: the grey logo
    EXPECT_EQ(loading->state, LoadingUi::State::Gone);
    EXPECT_FLOAT_EQ(loading->timer, before - 12.0f);  // two seconds at six steps a second
    loading->StepOnce();
    EXPECT_FALSE(loading->isLoading());
    // StopLoading after that changes nothing; a later load may end after one step and pause a second.
    loading->StopLoading();
    EXPECT_EQ(loading->state, LoadingUi::State::ReallyGone);
    // From here on it is a repeated load: without the two passes, the first step already reaches
    // Done, and the pause is 6 steps, one second.
    loading->openState.SnapTo(0.0f);
    loading->StartLoading();
    loading->StopLoading();
    loading->StepOnce();
    EXPECT_EQ(loading->state, LoadingUi::State::Done);
    const float t = loading->timer;
    loading->StepOnce();
    EXPECT_FLOAT_EQ(loading->timer, t - 6.0f);
}

TEST_F(Loading, TilesPanLeftToRightAndASingleTileSitsInTheMiddle) {
    // The pan is 2i / (n - 1) - 1, so tile 3 of 7 lands on 0. With a single tile that would divide
    // by zero, so it gets the middle.
    EXPECT_EQ(LoadingUi::PanOfTile(0, 1), 0.0f);
    EXPECT_EQ(LoadingUi::PanOfTile(0, 7), -1.0f);
    EXPECT_EQ(LoadingUi::PanOfTile(6, 7), 1.0f);
    EXPECT_EQ(LoadingUi::PanOfTile(3, 7), 0.0f);
}

TEST_F(Loading, TheLogoScalesDownOnANarrowScreenButNeverUp) {
    auto& row = *loading->logoContainer;
    engine::Screen::SetSize(400, 300);
    // The canvas has to take on the new screen size first, since FitRow measures the row against
    // it.
    engine::ui::Canvas::FitAllToScreen();
    loading->FitRow();
    EXPECT_NEAR(row.localScale().x, 400.0f / loading->minWidth, 1e-3f);
    engine::Screen::SetSize(1920, 1080);
    engine::ui::Canvas::FitAllToScreen();
    loading->FitRow();
    // 1920 pixels would allow a larger scale; it is capped at 1.
    EXPECT_EQ(row.localScale().x, 1.0f);
}

// ---- Credits ----

TEST_F(Panels, CreditsNameTheProgramTheLibrariesAndTheFontWithLicences) {
    for (const auto* list : {&CreditsData::firstNames(), &CreditsData::corvane(), &CreditsData::specialThanks()}) {
        ASSERT_FALSE(list->empty());
        for (const CreditsData::Entry& e : *list) EXPECT_FALSE(e.licence.empty()) << e.name;
    }
    // Blanks around the name are dropped before it is joined to the licence.
    EXPECT_EQ(CreditsMenu::LineOf({"  SDL 2 ", "zlib licence"}), "SDL 2  \xC2\xB7  zlib licence");
}

TEST_F(Panels, CreditsScrollByThemselvesWithPausesAndTheWheelWaitsTenSeconds) {
    CreditsMenu& credits = *panels.credits;
    credits.Open();
    CreditsMenu::AutoScroll& a = credits.autoScroll;
    a.speed = 0.05f;
    a.speedIsSet = true;
    BetterScrollRect& scroll = *credits.scrollRect;
    // autoScroll.time is when the next move may begin, two seconds after opening, so t0 is the
    // moment of opening.
    const double t0 = a.time - 2.0;
    credits.StepOpen(t0 + 1.9, 0.1f);
    EXPECT_EQ(scroll.normPosTarget.y, 1.0f);  // two seconds before anything moves
    double t = t0 + 2.0;
    while (scroll.normPosTarget.y > 0.0f && t < t0 + 100.0) credits.StepOpen(t += 0.1, 0.1f);
    // The whole way is 1, so 0.05 a second takes 20 seconds after the first 2. The tolerance
    // allows for three steps of 0.1.
    EXPECT_NEAR(t - t0, 2.0 + 20.0, 0.3);  // down at 0.05 a second
    credits.StepOpen(t += 0.1, 0.1f);      // at the end: turn, wait five seconds
    EXPECT_EQ(a.targetPosition, 1.0f);
    // Still within the five seconds at the end, so the target must not have left 0; 0.2 seconds
    // later it has.
    credits.StepOpen(t + 4.9, 0.1f);
    EXPECT_EQ(scroll.normPosTarget.y, 0.0f);
    credits.StepOpen(t + 5.1, 0.1f);
    EXPECT_GT(scroll.normPosTarget.y, 0.0f);
    // The wheel pushes the next move ten seconds away.
    scroll.onScroll.Invoke();
    // The wait is counted from the engine's clock, not from the times handed to StepOpen, and
    // replaces whatever wait was running.
    EXPECT_NEAR(a.time, engine::Time::unscaledTime() + 10.0, 1e-6);
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
