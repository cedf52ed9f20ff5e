// The dim's states, the world camera behind a black screen, dialogs by priority and their answers,
// the toast's drift and the hub's messages, the close symbol; the game view's insets, the phone
// auto-hide and the undo and redo flashes.
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/loc/localization.h"
#include "engine/shader.h"
#include "engine/ui/text.h"
#include "input/orbital_camera.h"
#include "ui/buttons.h"
#include "ui/interface_graphics.h"
#include "ui/screen_layout.h"
#include "ui/screen_services.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "widget_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

// Checks the services that menus share on a test canvas: the dim layer, dialogs, the toast, the
// close symbol, the game view's rectangle, the phone panels and the undo icon. The fixtures build
// their widgets, link them to the hub or to each other and only then call SetUpHub. The dim,
// dialog and toast tests then compare a state's target, where it is heading, with its current
// value, where it stands now, and run frames where a fade has to progress. The phone and undo
// tests pass times of their own to Step and AlphaAt instead of waiting.
class DimTest : public WidgetTest {
protected:
    // The orbit and its engine camera are what the layer switches off and on again, so the hub is
    // given the orbit before SetUpHub.
    void SetUp() override {
        WidgetTest::SetUp();
        dim = &Widgets::MakeDim(*canvasObject);
        OrbitalCamera& orbit = engine::GameObject::Create("Orbit").AddComponent<OrbitalCamera>();
        orbit.cam = &engine::GameObject::Create("Camera").AddComponent<engine::Camera>();
        hub->orbitalCamera = &orbit;
        SetUpHub();
    }
    Dim* dim = nullptr;
};

TEST_F(DimTest, ClearFromFullDarkDropsTheBlurAtOnce) {
    dim->SetState(IDim::State::Dim);
    Seconds(1.0f);
    dim->SetState(IDim::State::Dark);
    Seconds(1.0f);
    EXPECT_FLOAT_EQ(dim->blurState.current(), 1.0f);  // Dark leaves the blur alone
    dim->SetState(IDim::State::Clear);
    // No frame has run since SetState, so the blur, the shader vector and the time scale must
    // already have changed when the call returns.
    EXPECT_FLOAT_EQ(dim->blurState.current(), 0.0f);
    EXPECT_FLOAT_EQ(dim->alpha.speed, 8.0f);
    EXPECT_EQ(engine::Shader::GetGlobalVector("_Dim"), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(TimeManager::dimScale(), 1.0f);
    // From a dim (not dark) layer the blur fades.
    dim->SetState(IDim::State::Dim);
    Seconds(1.0f);
    EXPECT_FLOAT_EQ(TimeManager::dimScale(), 0.2f);
    dim->SetState(IDim::State::Clear);
    // Again read without a frame in between: the blur still stands at 1 and has its fade ahead of
    // it, where the clear from dark had already put it at 0.
    EXPECT_FLOAT_EQ(dim->blurState.current(), 1.0f);
}

TEST_F(DimTest, DarkWhileInvisibleSwitchesTheColourAtOnce) {
    dim->SetState(IDim::State::Clear);
    Seconds(2.0f);
    ASSERT_FLOAT_EQ(dim->alpha.current(), 0.0f);
    // dimOrDark goes from 0 for the dim colour to 1 for the dark one. At alpha 0 the colour cannot
    // be seen, so it may jump; one frame later the layer is visible and the change to dark has to
    // take time.
    dim->SetState(IDim::State::Dim);
    EXPECT_FLOAT_EQ(dim->dimOrDark.current(), 0.0f);  // snapped, not blended
    Frame();
    dim->SetState(IDim::State::Dark);  // visible now: the colour blends
    Frame();
    EXPECT_GT(dim->dimOrDark.current(), 0.0f);
    EXPECT_LT(dim->dimOrDark.current(), 1.0f);
    // True while the colour is still on its way to dark; the second that follows is enough to
    // finish the blend.
    EXPECT_TRUE(dim->awaitingDarkDim());
    Seconds(1.0f);
    EXPECT_FALSE(dim->awaitingDarkDim());
    EXPECT_EQ(dim->GetComponent<engine::ui::Image>()->color(), Style::darkColor);
}

TEST_F(DimTest, TheWorldCameraIsOffOnlyBehindAFullyBlackLayer) {
    OrbitalCamera& orbit = *hub->orbitalCamera;
    // It starts opaque and dark.
    EXPECT_FALSE(orbit.enabled());
    EXPECT_FALSE(orbit.cam->enabled());
    dim->SetState(IDim::State::Clear);
    Frame();
    EXPECT_TRUE(orbit.enabled());
    EXPECT_TRUE(orbit.cam->enabled());
    dim->SetState(IDim::State::Dim);
    Seconds(1.0f);
    // A dim layer lets the world show through, so the camera has to keep rendering behind it.
    EXPECT_TRUE(orbit.cam->enabled());
    dim->SetState(IDim::State::Dark);
    Seconds(1.0f);
    EXPECT_FALSE(orbit.cam->enabled());
    // A camera kept off (a headless run's) stays off when the layer clears.
    dim->SetState(IDim::State::Clear);
    Seconds(1.0f);
    // Switched off while the layer is clear, so this is not the layer's doing. Going dark and
    // clear again must bring back the orbit but not this camera.
    orbit.cam->SetEnabled(false);
    dim->SetState(IDim::State::Dark);
    Seconds(1.0f);
    dim->SetState(IDim::State::Clear);
    Seconds(1.0f);
    EXPECT_FALSE(orbit.cam->enabled());
    EXPECT_TRUE(orbit.enabled());
}

class DialogTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        engine::GameObject& dialogs = Widgets::Stretched(*canvasObject, "Dialogs");
        system = &dialogs.AddComponent<DialogSystem>();
        system->dialogsContainer = &dialogs.transform();
        system->srcDialogWindow = &Widgets::MakeDialogTemplate(dialogs);
        system->srcDialogWindow->dialogSystem = system;
        SetUpHub();
    }
    // Opens a dialog in four steps: take a window from the pool, fill it, enter it in the active
    // list, open it. With nullptr for no, the dialog has no negative answer. The window still
    // belongs to the system and can be handed out again after it closes, so the reference is good
    // only for the current dialog.
    DialogWindow& Open(DialogWindow::OrderPriority p, std::function<void()> yes, std::function<void()> no) {
        DialogWindow& d = *system->GetDialogFromPool();
        d.SetDialog(p, "Title", "Text", "Yes", "No", std::move(yes), std::move(no));
        system->AddNewActiveDialog(d);
        d.Open();
        return d;
    }
    DialogSystem* system = nullptr;
};

TEST_F(DialogTest, TheHigherPriorityIsDrawnOnTopInEitherOrder) {
    for (const bool lowFirst : {true, false}) {
        DialogWindow* a = nullptr;
        DialogWindow* b = nullptr;
        if (lowFirst) {
            a = &Open(
                DialogWindow::OrderPriority::GameCoreSignOut, [] {}, nullptr);
            b = &Open(
                DialogWindow::OrderPriority::GameCoreGamepadDisconnected, [] {}, nullptr);
        } else {
            b = &Open(
                DialogWindow::OrderPriority::GameCoreGamepadDisconnected, [] {}, nullptr);
            a = &Open(
                DialogWindow::OrderPriority::GameCoreSignOut, [] {}, nullptr);
        }
        // A later sibling is drawn over an earlier one. The active list follows the same order, so
        // its last entry is the top window, whichever of the two was added first.
        EXPECT_LT(a->transform().GetSiblingIndex(), b->transform().GetSiblingIndex()) << lowFirst;
        EXPECT_EQ(system->activeDialogs, (std::vector<DialogWindow*>{a, b}));
        EXPECT_TRUE(HasAny(hub->menuState, MenuState::DialogWindow));
        // Closing the top one leaves the other open, and the flag with it.
        b->Close(false);
        Frame();
        EXPECT_FLOAT_EQ(a->openState.target(), 1.0f);
        EXPECT_TRUE(HasAny(hub->menuState, MenuState::DialogWindow));
        a->Close(false);
        // Read without a frame in between: the flag goes as soon as the last active dialog does,
        // not when its fade ends.
        EXPECT_FALSE(HasAny(hub->menuState, MenuState::DialogWindow));
    }
    // The two passes opened four dialogs, yet the pool holds two windows: the second pass used
    // those of the first again.
    EXPECT_EQ(system->dialogPool.size(), 2u);  // both came back to the pool
}

TEST_F(DialogTest, AnswersRunTheirCallbackThenClose) {
    std::vector<std::string> seen;
    DialogWindow& d = Open(
        DialogWindow::OrderPriority::Info, [&] { seen.push_back("yes"); }, [&] { seen.push_back("no"); });
    // Added after SetDialog, and expected to run after the dialog's own answer.
    d.affirmativeButton->onClick.Add([&] { seen.push_back("after"); });
    d.affirmativeButton->Click();
    EXPECT_EQ(seen, (std::vector<std::string>{"yes", "after"}));
    EXPECT_FLOAT_EQ(d.openState.target(), 0.0f);
    EXPECT_TRUE(system->activeDialogs.empty());

    // The cancel area answers no.
    seen.clear();
    DialogWindow& e = Open(
        DialogWindow::OrderPriority::Info, [&] { seen.push_back("yes"); }, [&] { seen.push_back("no"); });
    e.cancelClicker->Click();
    EXPECT_EQ(seen, (std::vector<std::string>{"no"}));

    // With only the affirmative answer, cancelling closes without any callback.
    seen.clear();
    DialogWindow& f = Open(
        DialogWindow::OrderPriority::Info, [&] { seen.push_back("yes"); }, nullptr);
    // Without a callback for no, the negative button is hidden, but the cancel area must still
    // close the window.
    EXPECT_FALSE(f.negativeButton->gameObject().activeSelf());
    f.cancelClicker->Click();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(system->activeDialogs.empty());

    // Closing one that is not open is reported and changes nothing.
    engine::LogCapture log;
    // The click above already took f out of the active list. The capture starts just before this
    // call, so the error can only come from here.
    f.Close(false);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "Dialog not found in activeDialogs list"));
}

TEST_F(DialogTest, CannedDialogsTranslateTheirTermsAndCloseEverythingClosesThem) {
    system->ShowGameCoreDialog();
    system->ShowGamepadDisconnectedDialog();
    system->UserLoggedOutDialog();
    ASSERT_EQ(system->activeDialogs.size(), 3u);
    EXPECT_EQ(system->dialogPool.size(), 3u);  // the pool grew
    // The list runs from low to high priority, so the gamepad dialog is last although it was shown
    // second of the three.
    DialogWindow& top = *system->activeDialogs.back();
    EXPECT_EQ(top.priority, DialogWindow::OrderPriority::GameCoreGamepadDisconnected);
    EXPECT_EQ(top.titleText->text(), "Controller disconnected");
    EXPECT_FALSE(top.buttonsGO->activeSelf());  // only code closes it
    EXPECT_EQ(system->activeDialogs.front()->affirmativeButtonText->text(), "Yes");
    system->CloseGamepadDisconnectedDialog();
    EXPECT_EQ(system->activeDialogs.size(), 2u);
    // Two dialogs are still open at this point; the hub's call has to reach them and clear the
    // flag as well.
    hub->CloseEverything();
    EXPECT_TRUE(system->activeDialogs.empty());
    EXPECT_FALSE(HasAny(hub->menuState, MenuState::DialogWindow));
}

class ToastTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        toast = &Widgets::MakeToast(*canvasObject, "Toast", {0, 60});
        // HubMessages sits on the toast's own object and points at that toast, so what the hub's
        // onMessage sends ends up here.
        toast->gameObject().AddComponent<HubMessages>().message = toast;
        SetUpHub();
    }
    SimpleMessage* toast = nullptr;
};

TEST_F(ToastTest, ATwoSecondToastDriftsSixUnitsThenFades) {
    const float x0 = toast->transform().localPosition().x;
    // Six units over two seconds make three a second, towards smaller x. The two waits add up to
    // 2.04 s, just past the message's time, so it has begun to close; from then on x must not
    // change.
    toast->ShowMessage("Copied", 2.0f);
    EXPECT_EQ(toast->text->text(), "Copied");
    Seconds(1.0f);
    EXPECT_FLOAT_EQ(toast->openState.target(), 1.0f);
    Seconds(1.04f);
    EXPECT_FLOAT_EQ(toast->openState.target(), 0.0f);
    EXPECT_NEAR(toast->transform().localPosition().x, x0 - 6.0f, 0.1f);
    Seconds(1.0f);
    EXPECT_NEAR(toast->transform().localPosition().x, x0 - 6.0f, 0.1f);  // it fades where it is
    EXPECT_FALSE(toast->gameObject().activeSelf());
    // A new one starts again from its place, and replaces the old one at once.
    toast->ShowMessage("First", 2.0f);
    Seconds(1.0f);
    // Set before the term is shown, so that ABC can take the place of the STRING parameter in the
    // translated text.
    toast->SetParam("STRING", "ABC");
    toast->ShowTerm("Menu/Clipboard/DoesNotWork", Style::messageWarning, 2.0f);
    Frame();
    EXPECT_EQ(toast->text->text(), "ABC is not a town code");
    EXPECT_EQ(toast->backgrounds[0]->color(), Style::messageWarning);
    Seconds(1.5f);
    EXPECT_FLOAT_EQ(toast->openState.target(), 1.0f);
}

// A frame that took long (a large screenshot is drawn and written in one) leaves its message to
// be seen: it counts as the engine's longest step, not as its whole length.
TEST_F(ToastTest, ALongFrameDoesNotUseUpTheMessage) {
    toast->ShowMessage("Vorlenby.png", 2.0f);
    // This single frame is longer than the whole 2 s message and would end it if counted in full.
    // Cut to maximumDeltaTime, it leaves room for another full second, and the last wait then goes
    // past the end.
    runtime->Tick(2.5f);
    EXPECT_FLOAT_EQ(toast->openState.target(), 1.0f);
    Seconds(1.0f);
    EXPECT_FLOAT_EQ(toast->openState.target(), 1.0f);
    Seconds(1.0f + engine::Time::maximumDeltaTime());
    EXPECT_FLOAT_EQ(toast->openState.target(), 0.0f);
}

TEST_F(ToastTest, TheHubsMessagesAreShownAsTerms) {
    // Sent through the hub's event rather than to the toast, so the link made by HubMessages is
    // tested too; the colour travels with the term.
    hub->onMessage.Invoke("Menu/Messages/SaveNotReadable", hub->messageColorWarning);
    Frame();
    EXPECT_EQ(toast->text->text(), "This save could not be read");
    EXPECT_EQ(toast->backgrounds[0]->color(), hub->messageColorWarning);
    EXPECT_FLOAT_EQ(toast->openState.target(), 1.0f);
}

TEST_F(WidgetTest, TheCloseSymbolShowsForClosableMenusButNeverWhileLoading) {
    struct Case {
        MenuState state;
        bool shown;
    };
    const Case cases[] = {
        {MenuState::Nothing, false}, {MenuState::SaveMenu, true},  {MenuState::Settings | MenuState::Gamepad, true},
        {MenuState::Credits, true},  {MenuState::SideMenu, false}, {MenuState::SaveMenu | MenuState::Loading, false},
    };
    engine::GameObject& o = Widgets::Stretched(*canvasObject, "Close");
    o.AddComponent<CloseSymbol>();
    SetUpHub();
    // The order of the cases matters: the first hides the very object that carries the component,
    // and the second wants it back, so the symbol must react while its object is inactive. Of the
    // added flags, Gamepad changes nothing, while Loading hides the symbol even over a save menu.
    for (const Case& c : cases) {
        hub->menuState = c.state;
        Frame();
        EXPECT_EQ(o.activeSelf(), c.shown) << static_cast<int>(c.state);
    }
}

TEST_F(WidgetTest, TheGameViewsInsetsReadBackAndAMinimisedScreenDividesByNothing) {
    engine::GameObject& o = Widgets::Stretched(*canvasObject, "GameView");
    GameViewRect& view = o.AddComponent<GameViewRect>();
    view.sliding = o.GetComponent<engine::ui::RectTransform>();
    view.sliding->SetPivot(glm::vec2(0.0f));
    view.SetRight(200.0f);
    // The layout has to be brought up to date before the insets and bounds are read back.
    engine::ui::Canvas::UpdateAll();
    EXPECT_FLOAT_EQ(view.right(), 200.0f);
    EXPECT_FLOAT_EQ(view.sliding->WorldBounds().xMax(), 960.0f - 200.0f);
    EXPECT_FLOAT_EQ(view.left(), 0.0f);
    // Given as fractions: of the 960 units of width, 760 remain beside the inset of 200, about
    // 0.79, over the full height.
    EXPECT_EQ(view.GetRelativeRect(), glm::vec4(0.0f, 0.0f, 760.0f / 960.0f, 1.0f));
    EXPECT_EQ(view.ScreenPixels(), glm::vec4(0.0f, 0.0f, 760.0f, 540.0f));
    engine::Screen::SetSize(0, 0);
    // A screen of size zero gives nothing to divide by, so the full rectangle of 1 by 1 is
    // reported.
    EXPECT_EQ(view.GetRelativeRect(), glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
}

TEST_F(WidgetTest, PhonesHideThePanelsThreeSecondsAfterTheLastInput) {
    engine::GameObject& palette = Widgets::Stretched(*canvasObject, "Palette");
    palette.AddComponent<engine::ui::CanvasGroup>();
    engine::GameObject& side = Widgets::Stretched(*canvasObject, "Side");
    side.AddComponent<engine::ui::CanvasGroup>();
    engine::GameObject& undoRedo = Widgets::Stretched(*canvasObject, "UndoRedo");
    engine::GameObject& o = engine::GameObject::Create("Pins", &canvasObject->transform());
    PinnedUiMobile& pins = o.AddComponent<PinnedUiMobile>();
    UpdateState sideOpen{0.0f};
    pins.palettePinTarget = &palette;
    pins.sideMenu = &side;
    pins.sideMenuOpen = &sideOpen;
    pins.undoRedoPinTarget = &undoRedo;
    SetUpHub();
    EXPECT_FALSE(o.activeSelf());  // until the settings switch turns it on
    // Step takes the time in seconds and whether there was input; called by hand, it works
    // although the object is inactive. Idle time counts from 10.02: at 13.0 it is 2.98 s and the
    // pin holds, at 13.02 it is 3 s and the pin lets go.
    pins.Step(10.0, true);
    pins.Step(10.02, false);  // the first frame without input starts the count
    pins.Step(13.0, false);
    EXPECT_TRUE(pins.palettePin->pinned);
    pins.Step(13.02, false);
    EXPECT_FALSE(pins.palettePin->pinned);
    EXPECT_FALSE(undoRedo.activeSelf());
    // Hovering the hidden palette shows it again.
    engine::ui::PointerEventData e;
    pins.palettePin->OnPointerEnter(e);
    EXPECT_FLOAT_EQ(pins.palettePin->state.target(), 1.0f);
    pins.palettePin->OnPointerExit(e);
    EXPECT_FLOAT_EQ(pins.palettePin->state.target(), 0.0f);
    // Input pins everything at once; an open side menu keeps everything shown.
    pins.Step(14.0, true);
    EXPECT_TRUE(pins.sidePin->pinned);
    EXPECT_TRUE(undoRedo.activeSelf());
    sideOpen.SetTarget(1.0f);
    // The ten seconds without input between these two calls are far over the limit of three, so
    // only the open side menu can be what keeps the palette pinned.
    pins.Step(30.0, false);
    pins.Step(40.0, false);
    EXPECT_TRUE(pins.palettePin->pinned);
}

TEST_F(WidgetTest, TwoFeedbacksApartKeepTheIconUntilAfterTheSecond) {
    engine::GameObject& o = Widgets::Anchored(*canvasObject, "Undo", glm::vec2(0.5f), glm::vec2(60.0f));
    o.AddComponent<engine::ui::CanvasGroup>();
    CommandFeedbacker& f = o.AddComponent<CommandFeedbacker>();
    f.scaler = &o.transform();
    SetUpHub();
    // Starting hidden shows that Feedback itself switches the object on.
    o.SetActive(false);
    f.Feedback();
    EXPECT_TRUE(o.activeSelf());
    const double first = f.lastFeedbackTime;
    // Written directly, so the test need not wait. The times below count from this second
    // feedback: full at 0.4 s, partly faded at 0.75 s, gone at 1.1 s.
    f.lastFeedbackTime = first + 0.3;  // a second feedback 0.3 s later
    EXPECT_FLOAT_EQ(f.AlphaAt(first + 0.3 + 0.4), 1.0f);
    EXPECT_GT(f.AlphaAt(first + 0.3 + 0.75), 0.0f);
    EXPECT_LT(f.AlphaAt(first + 0.3 + 0.75), 1.0f);
    EXPECT_FLOAT_EQ(f.AlphaAt(first + 0.3 + 1.1), 0.0f);
    // AlphaAt only calculates; it is Step that switches the object off once the alpha has reached
    // 0.
    f.Step(first + 0.3 + 1.1);
    EXPECT_FALSE(o.activeSelf());
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
