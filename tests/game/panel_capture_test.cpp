// The side menu's panels over the harbour town, drawn as the program draws a frame and kept as
// golden pictures: the closed tab, the menu open with the screenshot frame beside it, the sun
// turned down to the evening with the windows lit, the credits and the folder browser over the
// dimmed town, and the loading logo in the middle of a load.
#include <filesystem>
#include <string>

#include "engine/loc/localization.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "game/default_town.h"
#include "game_fixture.h"
#include "panels/folder_browser.h"
#include "panels/loading_credits.h"
#include "panels/screenshot_panel.h"
#include "panels/side_menu.h"
#include "ui/buttons.h"
#include "ui/controls_pages.h"
#include "ui/screen_services.h"
#include "ui/settings_menu.h"

namespace Kestrow::GameTest {
namespace {

void Frames(ProgramRun& run, int n) {
    for (int i = 0; i < n; i++) run.Tick();
}

TEST(PanelCaptures, TheSideMenuTheEveningSunTheCreditsTheFolderBrowserAndTheLogo) {
    GameRun run(1280, 720);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    ASSERT_EQ(run.Shoot(Game::kHarbourTownCode).status(), Game::ShareCodeShot::Status::Done);
    // The orbit follows the new build's bounds over a second or so; how many frames the build took
    // depends on the machine's load, so the pictures wait until the camera has come to rest.
    Frames(run, 180);
    UiMaster& hub = run.hub();
    auto* menu = dynamic_cast<Ui::SideMenu*>(hub.sideMenu);
    ASSERT_NE(menu, nullptr);
    // The signed-in name is the machine's user: the pictures show a fixed one.
    Ui::Username* user = hub.gameObject().GetComponentInChildren<Ui::Username>(true);
    ASSERT_NE(user, nullptr);
    user->userNameText->SetText("Player");
    user->userNameText = nullptr;
    // The folder field shows the test's temporary folder: the pictures show a fixed one.
    Ui::ScreenshotButtons* shots = hub.gameObject().GetComponentInChildren<Ui::ScreenshotButtons>(true);
    ASSERT_NE(shots, nullptr);
    shots->pathInput->SetTextWithoutNotify("/home/player/Pictures");
    ExpectMatchesGolden(DrawFrame(run), "panels_closed", 0.01);

    // Open, the whole menu fits the window; the frame shows the picture's square beside it.
    menu->Open();
    Frames(run, 40);
    ExpectMatchesGolden(DrawFrame(run), "panels_side_menu", 0.01);
    using engine::loc::LocalizationManager;
    const auto fitsInEveryLanguage = [&](engine::GameObject& root, const char* what) {
        for (const std::string& language : LocalizationManager::GetAllLanguages()) {
            LocalizationManager::SetCurrentLanguage(language);
            run.Tick();
            engine::ui::Canvas::UpdateAll();
            EXPECT_EQ(OverflowingTexts(root), std::vector<std::string>{}) << what << " in " << language;
            if (language == "German" || language == "Russian")
                WriteImage(DrawFrame(run), ActualOutputPath(std::string(what) + "_" + language + ".png"));
        }
        LocalizationManager::SetCurrentLanguage("English");
        run.Tick();
    };
    fitsInEveryLanguage(menu->gameObject(), "side_menu");

    // At the bottom of the pad it is evening and the windows light up.
    run.world().shadowBaker->SetAngle(glm::vec2(0.3f, 0.0f));
    Frames(run, 200);
    ExpectMatchesGolden(DrawFrame(run), "panels_evening", 0.01);

    Ui::CreditsMenu* credits = hub.gameObject().GetComponentInChildren<Ui::CreditsMenu>(true);
    ASSERT_NE(credits, nullptr);
    credits->Open();
    Frames(run, 40);
    ExpectMatchesGolden(DrawFrame(run), "panels_credits", 0.01);
    fitsInEveryLanguage(credits->gameObject(), "credits");
    credits->Close();
    Frames(run, 40);

    Ui::FolderBrowser* folders = hub.gameObject().GetComponentInChildren<Ui::FolderBrowser>(true);
    ASSERT_NE(folders, nullptr);
    const std::string data = engine::Application::persistentDataPath;
    for (const char* name : {"Harbour pictures", "Old towns"}) std::filesystem::create_directories(data + "/" + name);
    folders->Open("Screenshot folder location", data, [](bool, const std::string&) {});
    Frames(run, 40);
    ExpectMatchesGolden(DrawFrame(run), "panels_folders", 0.01);
    fitsInEveryLanguage(folders->gameObject(), "folders");
    folders->Button_Cancel();
    Frames(run, 40);

    // A load as the hub starts one: the dark, then the logo's tiles lighting up one by one.
    auto* logo = dynamic_cast<Ui::LoadingUi*>(hub.loadingUi);
    ASSERT_NE(logo, nullptr);
    logo->animate = true;
    hub.dim->SetState(IDim::State::Dark);
    // The tiles' colours walk at random: the same walk whatever ran before.
    engine::Runtime::Current().random().InitState(7);
    logo->StartLoading();
    Frames(run, 50);
    ExpectMatchesGolden(DrawFrame(run), "panels_loading", 0.01);
}

// The side menu's buttons reach the settings and the control overview, each of which closes the
// menu and opens it again as it closes; without an exporter the export button is greyed and a
// click on it changes nothing.
TEST(SideMenuGame, ItsButtonsOpenTheSettingsAndTheControlsAndTheExport) {
    ProgramRun run(1280, 720, false);
    ASSERT_TRUE(run.Boot());
    UiMaster& hub = run.hub();
    auto* menu = dynamic_cast<Ui::SideMenu*>(hub.sideMenu);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(hub.settingsMenu, nullptr);
    auto* legend = dynamic_cast<Ui::ControlLegend*>(hub.controlLegend);
    ASSERT_NE(legend, nullptr);
    const auto button = [&](const char* name) -> Ui::BaseButton& {
        std::vector<Ui::BaseButton*> buttons;
        menu->gameObject().GetComponentsInChildren<Ui::BaseButton>(true, buttons);
        for (Ui::BaseButton* b : buttons) {
            if (b->gameObject().name == name) return *b;
        }
        ADD_FAILURE() << "no button " << name;
        return *buttons.front();
    };
    const auto open = [&] {
        menu->Open();
        Frames(run, 40);
        ASSERT_TRUE(menu->GetOpenState().targetBool());
    };

    open();
    button("Settings").Click();
    Frames(run, 40);
    EXPECT_TRUE(hub.settingsMenu->openState.targetBool());
    EXPECT_FALSE(menu->GetOpenState().targetBool());
    hub.settingsMenu->Close(true);
    Frames(run, 40);
    EXPECT_TRUE(menu->GetOpenState().targetBool()) << "back to the side menu";

    button("Controls").Click();
    Frames(run, 40);
    EXPECT_TRUE(legend->openState.targetBool());
    EXPECT_FALSE(menu->GetOpenState().targetBool());
    legend->Close();
    Frames(run, 40);

    open();
    ASSERT_NE(menu->exportButton, nullptr);
    ASSERT_NE(menu->exportObj, nullptr);
    EXPECT_EQ(menu->exportButton->disabledState.target(), 0.0f) << "the world has its exporter";
    int exports = 0;
    menu->exportObj = [&exports](WorldMaster&) {
        exports++;
        return std::string("written");
    };
    const int voxels = static_cast<int>(run.graph().totalVoxelCount);
    button("ExportObj").Click();
    Frames(run, 10);
    EXPECT_EQ(exports, 1);
    EXPECT_TRUE(menu->GetOpenState().targetBool());
    EXPECT_EQ(static_cast<int>(run.graph().totalVoxelCount), voxels);
}

}  // namespace
}  // namespace Kestrow::GameTest
