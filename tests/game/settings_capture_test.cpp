// The settings panel over the real town in English and in Russian, the rebinding list while it
// listens, and every text of the settings pages fitting its box in every shipped language.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/image/image.h"
#include "engine/loc/localization.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/interface_pass.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "game/default_town.h"
#include "game_fixture.h"
#include "ui/buttons.h"
#include "ui/control_binding.h"
#include "ui/controls_pages.h"
#include "ui/settings_menu.h"

namespace Kestrow::GameTest {
namespace {

using namespace Ui;

// The picture beside the test's binary, to be looked at.
void WritePicture(const engine::Image& image, const std::string& name) {
    std::vector<uint8_t> png;
    ASSERT_TRUE(engine::EncodePng(image, png));
    std::filesystem::create_directories("pictures");
    std::ofstream out("pictures/" + name + ".png", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

TEST(SettingsCaptures, TheSettingsPanelInEnglishAndRussianAndTheRebindingListListening) {
    GameRun run(1280, 720);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    ASSERT_EQ(run.Shoot(Game::kHarbourTownCode).status(), Game::ShareCodeShot::Status::Done);
    UiMaster& hub = run.hub();
    ASSERT_NE(hub.settingsMenu, nullptr);
    engine::GameObject& pages = hub.settingsMenu->transform().parent()->gameObject();
    ControlBinding* list = pages.GetComponentInChildren<ControlBinding>(true);
    ASSERT_NE(list, nullptr);
    using engine::loc::LocalizationManager;

    hub.settingsMenu->Open();
    for (int i = 0; i < 40; i++) run.Tick();
    for (const std::string& language : LocalizationManager::GetAllLanguages()) {
        LocalizationManager::SetCurrentLanguage(language);
        run.Tick();
        engine::ui::Canvas::UpdateAll();
        EXPECT_EQ(OverflowingTexts(pages), std::vector<std::string>{}) << "settings in " << language;
    }
    LocalizationManager::SetCurrentLanguage("English");
    run.Tick();
    WritePicture(DrawFrame(run), "settings_en");
    LocalizationManager::SetCurrentLanguage("Russian");
    run.Tick();
    WritePicture(DrawFrame(run), "settings_ru");

    // The rebinding list, listening for the undo key.
    LocalizationManager::SetCurrentLanguage("English");
    list->Open();
    for (int i = 0; i < 40; i++) run.Tick();
    EXPECT_FALSE(hub.settingsMenu->openState.targetBool());
    for (const std::string& language : LocalizationManager::GetAllLanguages()) {
        LocalizationManager::SetCurrentLanguage(language);
        run.Tick();
        engine::ui::Canvas::UpdateAll();
        EXPECT_EQ(OverflowingTexts(pages), std::vector<std::string>{}) << "rebinding in " << language;
    }
    LocalizationManager::SetCurrentLanguage("English");
    BindingRow* undo = nullptr;
    for (BindingRow* row : list->bindingRows) {
        if (row->action && row->action->name == "Change State" &&
            row->actionRange == engine::input::AxisRange::Positive)
            undo = row;
    }
    ASSERT_NE(undo, nullptr);
    undo->baseButton->Click();
    for (int i = 0; i < 10; i++) run.Tick();
    EXPECT_TRUE(list->buttonMapState);
    WritePicture(DrawFrame(run), "rebinding_listening");
    list->Close(false);

    // The legend and the keyboard page fit too.
    for (int i = 0; i < 40; i++) run.Tick();
    hub.controlLegend->Open();
    for (int i = 0; i < 40; i++) run.Tick();
    for (const std::string& language : LocalizationManager::GetAllLanguages()) {
        LocalizationManager::SetCurrentLanguage(language);
        run.Tick();
        engine::ui::Canvas::UpdateAll();
        EXPECT_EQ(OverflowingTexts(pages), std::vector<std::string>{}) << "legend in " << language;
    }
    LocalizationManager::SetCurrentLanguage("English");
    run.Tick();
    WritePicture(DrawFrame(run), "control_legend");
}

// The grid overlay of the settings: the cells' lines over the ground and the sea around the harbour
// town while it is on, and gone again once it has faded out.
TEST(SettingsCaptures, TheGridOverlayDrawsTheCellsWhileItIsOn) {
    GameRun run(640, 360);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    ASSERT_EQ(run.Shoot(Game::kHarbourTownCode).status(), Game::ShareCodeShot::Status::Done);
    UiMaster& hub = run.hub();
    GridButtons* grid = dynamic_cast<GridButtons*>(hub.gridButton);
    ASSERT_NE(grid, nullptr);
    for (int i = 0; i < 30; i++) run.Tick();
    const engine::Image off = DrawFrame(run);
    grid->Button_Toggle0();
    for (int i = 0; i < 40; i++) run.Tick();
    const engine::Image on = DrawFrame(run);
    WritePicture(off, "grid_off");
    WritePicture(on, "grid_on");
    grid->Button_Toggle0();
    for (int i = 0; i < 40; i++) run.Tick();
    const engine::Image offAgain = DrawFrame(run);

    // Lines are drawn over much of the picture: a few per cent of its pixels at the least.
    auto changed = [](const engine::Image& a, const engine::Image& b) {
        size_t n = 0;
        for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
            int d = 0;
            for (int c = 0; c < 3; c++) d += std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c]));
            if (d > 24) n++;
        }
        return n;
    };
    const size_t pixels = static_cast<size_t>(on.width) * static_cast<size_t>(on.height);
    // The sea and the birds move meanwhile: a picture from later differs in a few pixels too.
    EXPECT_GT(changed(off, on), pixels / 50);
    EXPECT_GT(changed(offAgain, on), pixels / 50);
    EXPECT_LT(changed(off, offAgain), pixels / 100);
}

}  // namespace
}  // namespace Kestrow::GameTest
