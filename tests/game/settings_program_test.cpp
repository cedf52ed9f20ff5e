// The program's interface language at start: the device's, or a shipped variant of it, and a
// language the player chose over both in the next run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "engine/loc/localization.h"
#include "engine/sdl/sdl_input.h"
#include "engine/ui/text.h"
#include "input/gamepad_screen_cursor.h"
#include "persistence/settings_data.h"
#include "program_run.h"
#include "services/save/save_services.h"
#include "tests/support/virtual_pad.h"
#include "ui/buttons.h"
#include "ui/control_binding.h"
#include "ui/settings_menu.h"

namespace Kestrow::GameTest {
namespace {

// The device's language for one scope; the test main's English comes back after it.
class DeviceLanguage {
public:
    explicit DeviceLanguage(const char* locale) { setenv("LANGUAGE", locale, 1); }
    ~DeviceLanguage() { setenv("LANGUAGE", "en_GB", 1); }
    DeviceLanguage(const DeviceLanguage&) = delete;
    DeviceLanguage& operator=(const DeviceLanguage&) = delete;
};

TEST(SettingsProgram, TheDevicesLanguageOrAShippedVariantOfItIsCurrentFromTheStart) {
    struct Case {
        const char* locale;
        const char* language;
    };
    const std::vector<Case> cases = {
        {"pt_PT", "Portuguese (Brazil)"},  // Portugal's is not shipped
        {"de_AT", "German"},
        {"ru_RU", "Russian"},
        {"it_IT", "English"},  // nothing Italian ships: the table's first stays
    };
    for (const Case& c : cases) {
        const DeviceLanguage device(c.locale);
        ProgramRun run(160, 90, false);
        ASSERT_TRUE(run.Boot()) << c.locale;
        EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), c.language) << c.locale;
        EXPECT_EQ(run.world().saveSystem->settingsData().language, "") << c.locale;
    }
}

TEST(SettingsProgram, ALanguageChosenOverTheDevicesIsKeptForTheNextRun) {
    const DeviceLanguage device("de_DE");
    kestrow_test::TempDataFolder home;
    {
        ProgramRun run(160, 90, false, &home);
        ASSERT_TRUE(run.Boot());
        ASSERT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), "German");
        ASSERT_NE(run.hub().settingsMenu, nullptr);
        Ui::LanguageButtons* row =
            run.hub().settingsMenu->gameObject().GetComponentInChildren<Ui::LanguageButtons>(true);
        ASSERT_NE(row, nullptr);
        row->SetLanguage("French");
        EXPECT_EQ(run.world().saveSystem->settingsData().language, "French");
        engine::Application::Quit();  // the settings are written on the way out
        ASSERT_TRUE(run.RunUntilQuit(60));
    }
    ProgramRun again(160, 90, false, &home);
    ASSERT_TRUE(again.Boot());
    EXPECT_EQ(again.world().saveSystem->settingsData().language, "French");
    EXPECT_EQ(engine::loc::LocalizationManager::CurrentLanguage(), "French");
}

// Where the middle of the top of a column shows, in pixels from the bottom left.
glm::vec2 TopOfColumn(const ProgramRun& run, glm::ivec2 hexPos) {
    const Graphs::Corner* corner = run.graph().cornerDict.at(hexPos);
    const float top = static_cast<float>(corner->voxels.size()) - 1.0f + 0.79f;
    const glm::vec3 p(corner->position.x, top, corner->position.z);
    return glm::vec2(run.game().mainCamera->WorldToScreenPoint(p));
}

// SDL's virtual pad, plugged into the program through SDL's own controller events.
class VirtualPad {
public:
    VirtualPad() {
        // Nothing here has focus, and SDL holds pad events back from unfocused programs.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        source.Open();
        device = kestrow_test::AttachVirtualPad();
        if (device >= 0) joystick = SDL_JoystickOpen(device);
    }
    ~VirtualPad() {
        if (joystick) SDL_JoystickClose(joystick);
        if (device >= 0) SDL_JoystickDetachVirtual(device);
        source.Close();
    }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool ready() const { return joystick != nullptr; }
    // One frame of the program with what SDL has for it.
    void Frame(ProgramRun& run) {
        std::vector<engine::RawEvent> events;
        SDL_Event e;
        while (SDL_PollEvent(&e)) source.Translate(e, events);
        run.Input(events);
        run.Tick();
    }
    // A press and a release, a frame each.
    void Press(ProgramRun& run, SDL_GameControllerButton button) {
        SDL_JoystickSetVirtualButton(joystick, button, SDL_PRESSED);
        Frame(run);
        SDL_JoystickSetVirtualButton(joystick, button, SDL_RELEASED);
        Frame(run);
    }

private:
    engine::sdl::SdlInputSource source;
    int device = -1;
    SDL_Joystick* joystick = nullptr;
};

TEST(SettingsProgram, ThePadsAddReboundOnAVirtualPadBuildsWithTheNewButton) {
    ProgramRun run(640, 360, false);
    ASSERT_TRUE(run.Boot());
    VirtualPad pad;
    ASSERT_TRUE(pad.ready()) << SDL_GetError();
    for (int i = 0; i < 3; i++) pad.Frame(run);
    engine::input::Player& player = engine::input::GetPlayer(0);
    ASSERT_EQ(player.joystickCount(), 1);
    ASSERT_GT(run.RunUntilSettled(), 0);
    UiMaster& hub = run.hub();
    ASSERT_NE(hub.settingsMenu, nullptr);
    Ui::ControlBinding* list =
        hub.settingsMenu->transform().parent()->gameObject().GetComponentInChildren<Ui::ControlBinding>(true);
    ASSERT_NE(list, nullptr);

    // The rebinding list, the controller's group, the "Add" row; then the pad's right stick click.
    list->Open();
    for (int i = 0; i < 30; i++) pad.Frame(run);
    list->OnControllerSelected(1);
    list->SetRowButtons();
    Ui::BindingRow* add = nullptr;
    for (Ui::BindingRow* row : list->bindingRows) {
        if (row->action && row->action->name == "Add") add = row;
    }
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->buttonText->text(), "A");
    add->baseButton->Click();
    pad.Frame(run);
    ASSERT_TRUE(list->buttonMapState);
    pad.Press(run, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    EXPECT_FALSE(list->buttonMapState);
    EXPECT_NE(add->buttonText->text(), "A");
    list->Confirm();
    list->Close(false);
    for (int i = 0; i < 30; i++) pad.Frame(run);

    // At the gamepad's cursor over the ground cell A builds nothing now, the stick's click builds.
    const glm::ivec2 cell(0, 0);
    const size_t start = run.graph().totalVoxelCount;
    ASSERT_TRUE(hub.gamepadScreenCursor->enabled()) << "the pad's presses made it the input";
    hub.gamepadScreenCursor->SetScreenPosition(TopOfColumn(run, cell));
    pad.Press(run, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(run.graph().totalVoxelCount, start);
    pad.Press(run, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
    EXPECT_EQ(run.graph().totalVoxelCount, start + 1);
}

}  // namespace
}  // namespace Kestrow::GameTest
