// The panels in the real program, drawn the way it draws a frame: three builds saved with their
// thumbnails and the save menu opened over the dimmed town, a card's focus view, the gamepad's
// cursor on the grid; and the palette with the undo and redo buttons over the town. Kept as golden
// pictures.
#include <string>
#include <vector>

#include "game/default_town.h"
#include "game_fixture.h"
#include "input/input_mode_manager.h"
#include "input/master_clicker.h"
#include "panels/palette_menu.h"
#include "panels/save_menu.h"
#include "persistence/slots/save_system.h"

namespace Kestrow::GameTest {
namespace {

using Ui::SaveMenu;

void Frames(ProgramRun& run, int n) {
    for (int i = 0; i < n; i++) run.Tick();
}

// Three builds, each loaded from its code, saved with its thumbnail and written.
void SaveThreeBuilds(GameRun& run) {
    std::vector<std::string> codes = {Game::kHarbourTownCode};
    {
        Game::TownSketch sketch(GridLibrary());
        codes.push_back(Game::Tower(sketch, 6).ShareCode());
    }
    {
        Game::TownSketch sketch(GridLibrary());
        codes.push_back(Game::RingWithCourtyard(sketch).ShareCode());
    }
    // The default build the boot made is not one of them.
    run.world().anyChange = false;
    SaveSystem& saves = *run.game().saves;
    for (const std::string& code : codes) {
        ASSERT_EQ(run.Shoot(code).status(), Game::ShareCodeShot::Status::Done);
        run.world().SetDirty();
        ASSERT_TRUE(saves.MaybeSaveCurrent());
        for (int i = 0; i < 600 && saves.HasPendingWrites(); i++) run.Tick();
    }
}

TEST(SaveMenuGame, ThreeSavedBuildsInTheMenuItsFocusViewAndTheGamepadCursor) {
    GameRun run(1280, 720);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    SaveThreeBuilds(run);
    UiMaster& hub = run.hub();
    auto* menu = dynamic_cast<SaveMenu*>(hub.saveMenu);
    ASSERT_NE(menu, nullptr);
    ISaveSystem& saves = *run.world().saveSystem;
    ASSERT_EQ(saves.validMetaSaveCount(), 3);

    menu->Open();
    Frames(run, 60);
    ASSERT_TRUE(HasAny(hub.menuState, MenuState::SaveMenu));
    ASSERT_EQ(menu->menuInitState, SaveMenu::MenuInitState::Done);
    int shown = 0;
    for (const Ui::SaveCard* card : menu->saveCards) shown += card->gameObject().activeInHierarchy() ? 1 : 0;
    EXPECT_EQ(shown, 3);
    ExpectMatchesGolden(DrawFrame(run), "save_menu_three_slots", 0.02);

    // A card's focus view: the picture large with its commands.
    menu->OpenFocus(*menu->saveCards.front());
    ASSERT_EQ(menu->focusCardState.target(), 1.0f);
    Frames(run, 40);
    ExpectMatchesGolden(DrawFrame(run), "save_menu_focus", 0.02);

    // Back on the grid with a gamepad: the cursor frames the second card.
    menu->CancelFocusClicked();
    hub.inputModeManager->SetState(Ui::InputModeManager::Mode::Gamepad);
    menu->SetGamepadCard(menu->saveCards[1]);
    menu->AttachGamepadCursor();
    Frames(run, 40);
    EXPECT_EQ(menu->gamepadState.target(), 1.0f);
    ExpectMatchesGolden(DrawFrame(run), "save_menu_gamepad", 0.02);
}

// The strip down the left edge with the chosen colour framed, and the undo and redo buttons with
// their counts, over the harbour town.
TEST(SaveMenuGame, ThePaletteAndTheUndoAndRedoButtonsOverTheTown) {
    GameRun run(1280, 720);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    ASSERT_EQ(run.Shoot(Game::kHarbourTownCode).status(), Game::ShareCodeShot::Status::Done);
    UiMaster& hub = run.hub();
    hub.paletteMenu->SelectPicker(3);
    std::vector<glm::ivec2> columns;
    for (const Graphs::Corner* c : run.graph().corners) {
        if (!c->voxels.empty() && columns.size() < 2) columns.push_back(c->hexPos);
    }
    ASSERT_EQ(columns.size(), 2u);
    for (const glm::ivec2 at : columns) {
        ASSERT_NE(run.maker().AddClick(run.AddOnTop(at), VoxelType::Red), nullptr);
        run.RunUntilSettled();
    }
    ASSERT_TRUE(run.maker().UndoCommand());
    run.RunUntilSettled();
    Frames(run, 40);
    EXPECT_EQ(static_cast<int>(hub.masterClicker->currentVoxelType), 3);
    ExpectMatchesGolden(DrawFrame(run), "palette_and_undo_redo", 0.02);
}

}  // namespace
}  // namespace Kestrow::GameTest
