// The widget kit over the real town, drawn the way the program draws a frame (the world camera,
// then the interface) into a target of the window's size: a dialog over the dimmed town with a
// toast, and a list navigated by the gamepad with its focus highlight, at two interface scales.
// Kept as golden pictures.
#include <memory>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/interface_pass.h"
#include "game/default_town.h"
#include "game_fixture.h"
#include "input/input_mode_manager.h"
#include "ui/navigation.h"
#include "ui/screen_services.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace Kestrow::GameTest {
namespace {

using namespace Ui;

// A menu that only says whether it is open.
struct ListMenu : engine::Component, GenericMenuNavigator::INavigableMenu {
    UpdateState open{1.0f};
    void Close(bool) override { open.SetTarget(0.0f); }
    UpdateState& GetMainUpdateState() override { return open; }
};

TEST(InterfaceCaptures, ADialogOverTheDimmedTownAToastAndANavigatedList) {
    GameRun run(960, 540);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    ASSERT_EQ(run.Shoot(Game::kHarbourTownCode).status(), Game::ShareCodeShot::Status::Done);
    UiMaster& hub = run.hub();
    engine::ui::Canvas* canvas = hub.gameObject().GetComponentInChildren<engine::ui::Canvas>();
    ASSERT_NE(canvas, nullptr);
    DialogSystem* found = hub.gameObject().GetComponentInChildren<DialogSystem>(true);
    ASSERT_NE(found, nullptr);
    DialogSystem& dialogs = *found;
    // The dialogs' parent is the layer drawn over the dim.
    engine::GameObject& overlays = dialogs.transform().parent()->gameObject();

    // A list of settings-like rows on the left, navigated with the gamepad.
    engine::GameObject& panel = Widgets::Anchored(overlays, "List", {0.0f, 0.5f}, {360, 340}, {Style::margin, 0});
    panel.AddComponent<engine::ui::CanvasGroup>();
    Widgets::Rounded(panel, Style::paper, Style::radiusLarge, Style::shadow);
    ListMenu& menu = panel.AddComponent<ListMenu>();
    const char* labels[4] = {"Music", "Sounds", "Interface size", "Controls"};
    for (int i = 0; i < 4; i++) {
        Widgets::Button row = Widgets::MakeButton(panel, "Row", labels[i], i == 1 ? Style::mint : Style::paperShade,
                                                  {360 - 2 * Style::padding, Style::rowHeight});
        row.object->GetComponent<engine::ui::RectTransform>()->SetAnchoredPosition(
            {0.0f, 1.5f * (Style::rowHeight + Style::gap) - static_cast<float>(i) * (Style::rowHeight + Style::gap)});
    }
    GenericMenuNavigator& nav = panel.AddComponent<GenericMenuNavigator>();
    std::vector<UiMaster::IUiSetup*> setups;
    panel.GetComponentsInChildren<UiMaster::IUiSetup>(true, setups);
    for (UiMaster::IUiSetup* s : setups) s->OnStart(hub);
    for (UiMaster::IUiSetup* s : setups) s->OnSetup(hub);
    UiMaster::AddState(menu.open);
    hub.inputModeManager->SetState(InputModeManager::Mode::Gamepad);
    nav.Move(1);
    nav.Move(1);
    panel.SetActive(false);

    for (const float scale : {1.0f, 1.5f}) {
        canvas->scaleFactor = scale;
        const std::string suffix = scale == 1.0f ? "100" : "150";
        // The dialog over the dimmed town, with a toast.
        hub.dim->SetState(IDim::State::Dim);
        dialogs.ShowGameCoreDialog();
        hub.onMessage.Invoke("Menu/Clipboard/NotAString", hub.messageColorInfo);
        for (int i = 0; i < 40; i++) run.Tick();
        ASSERT_TRUE(HasAny(hub.menuState, MenuState::DialogWindow));
        ExpectMatchesGolden(DrawFrame(run), "interface_dialog_" + suffix, 0.01);

        // The list with the gamepad's focus on its third row, over the clear town.
        dialogs.activeDialogs.front()->Close(false);
        hub.dim->SetState(IDim::State::Clear);
        panel.SetActive(true);
        for (int i = 0; i < 150; i++) run.Tick();  // the toast has faded by then
        EXPECT_EQ(nav.selectedIndex(), 2);
        ExpectMatchesGolden(DrawFrame(run), "interface_list_" + suffix, 0.01);
        panel.SetActive(false);
    }
}

}  // namespace
}  // namespace Kestrow::GameTest
