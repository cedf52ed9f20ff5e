/*
 * Builds the interface services that lie around the panels and hands them to the hub.
 * WireScreenServices runs one helper per service; a helper creates objects under the canvas or the
 * overlays, adds components, and where other code needs the result stores a pointer in the
 * UiMaster. Nothing here runs per frame: later behaviour comes from the components and from
 * callbacks that capture pointers to the hub or to a component, so those objects must outlive the
 * callbacks. The orbital camera has to be in the hub beforehand, as the game view is connected to
 * it during the wiring. MakeBootDim stands apart and serves the boot scene.
 */
#include "game/interface_services.h"

#include "engine/game_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "input/orbital_camera.h"
#include "platform/platform_manager.h"
#include "presentation/audio/clip_bank.h"
#include "presentation/audio/clip_names.h"
#include "ui/buttons.h"
#include "ui/interface_graphics.h"
#include "ui/screen_layout.h"
#include "ui/screen_services.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "world/boot/boot_master.h"
#include "world/hub/ui_master.h"

namespace Kestrow::Game {

namespace {

using namespace Ui;

// The platform's resume opens the gamepad-suspended notice.
class ResumeNotice : public engine::Component, public UiMaster::IUiSetup {
public:
    ResumeNotice() = default;
    ResumeNotice(const ResumeNotice&) = delete;

    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster& hub) override {
        BootMaster* boot = BootMaster::instance;
        // Without a boot master or platform manager nothing is subscribed, and a resume opens no
        // notice.
        if (!boot || !boot->platformManager) return;
        UiMaster* master = &hub;
        // The handler looks up gamepadSuspended when the resume arrives, not now, so a notice set
        // or replaced after set-up is still found. Holding the connection in the member ties the
        // subscription to this component's lifetime.
        connection = boot->platformManager->onResumed.AddScoped([master] {
            if (master->gamepadSuspended) master->gamepadSuspended->openState.SetTarget(1.0f);
        });
    }

private:
    engine::ScopedConnection connection;
};

// The sounds every button of the interface makes, unless one of its own says otherwise; a small
// pitch spread keeps repeated clicks from sounding mechanical.
void WireButtonSounds(engine::GameObject& canvas, const std::string& assetDir) {
    // The bank ends with this function, so the clips given to the components below have to outlive
    // it.
    Audio::ClipBank bank(assetDir + "/sound");
    const struct {
        ButtonAudio::SoundType type;
        Clips::Name clip;
    } sounds[] = {
        {ButtonAudio::SoundType::click, Clips::uiClick[0]},
        {ButtonAudio::SoundType::buttonDown, Clips::uiButtonDown},
        {ButtonAudio::SoundType::disabled, Clips::uiDisabled},
        {ButtonAudio::SoundType::gamepadSelected, Clips::uiSelect},
    };
    for (const auto& s : sounds) {
        // One component per sound type, all on the canvas object itself rather than on the
        // buttons.
        ButtonAudio_Clip& clip = canvas.AddComponent<ButtonAudio_Clip>();
        clip.soundType = s.type;
        clip.clip = bank.Get(s.clip);
    }
    ButtonAudio_Pitch& pitch = canvas.AddComponent<ButtonAudio_Pitch>();
    pitch.min = -0.05f;
    pitch.max = 0.05f;
}

// The part of the screen left to the world: the whole screen until side panels take their part.
void WireGameView(UiMaster& hub, engine::GameObject& canvas) {
    engine::GameObject& view = Widgets::Stretched(canvas, "GameView");
    // First among the canvas's children, so it lies beneath the panels. BuildFlatscreenUiScene
    // calls WirePointer earlier, so this also ends up before WorldView.
    view.transform().SetAsFirstSibling();
    GameViewRect& rect = view.AddComponent<GameViewRect>();
    rect.uiMaster = &hub;
    rect.sliding = view.GetComponent<engine::ui::RectTransform>();
    // The camera reads the rectangle as screen fractions from its lower-left corner.
    rect.sliding->SetPivot(glm::vec2(0.0f));
    rect.sliding->Stretch();
    hub.gameViewRect = &rect;
    // If the camera is created after this point, it never receives the rectangle.
    if (hub.orbitalCamera) {
        // The callback keeps a pointer and asks for the rectangle at every call, so the camera
        // follows the view as panels take or return space.
        const GameViewRect* r = &rect;
        hub.orbitalCamera->gameViewFraction = [r] { return r->GetRelativeRect(); };
    }
}

void WireDialogs(UiMaster& hub, engine::GameObject& overlays) {
    engine::GameObject& dialogs = Widgets::Stretched(overlays, "Dialogs");
    DialogSystem& system = dialogs.AddComponent<DialogSystem>();
    system.dialogsContainer = &dialogs.transform();
    system.srcDialogWindow = &Widgets::MakeDialogTemplate(dialogs);
    // The link goes both ways: the system knows its source window, and the window knows the system
    // it belongs to.
    system.srcDialogWindow->dialogSystem = &system;

    engine::GameObject& notices = Widgets::Stretched(overlays, "Notices");
    hub.gamepadDisconnected =
        &Widgets::MakeNotice(notices, "GamepadDisconnected", Icon::Gamepad, "Menu/Dialogs/GamepadDisconnectedTitle",
                             "Menu/Dialogs/GamepadDisconnectedDescription", false);
    hub.gamepadConnected =
        &Widgets::MakeNotice(notices, "GamepadConnected", Icon::Gamepad, "Menu/Dialogs/GamepadConnectedTitle",
                             "Menu/Dialogs/GamepadConnectedDescription", true);
    hub.gamepadSuspended = &Widgets::MakeNotice(notices, "GamepadSuspended", Icon::Gamepad,
                                                "Menu/Dialogs/SuspendedTitle", "Menu/Dialogs/Suspended", true);
    // It needs no reference to the notice made above, since it reaches it through the hub.
    notices.AddComponent<ResumeNotice>();
}

void WireMessages(UiMaster& hub, engine::GameObject& overlays) {
    SimpleMessage& toast = Widgets::MakeToast(overlays, "Messages", glm::vec2(0.0f, Style::margin));
    // HubMessages sits on the toast's own object and is pointed back at that toast.
    toast.gameObject().AddComponent<HubMessages>().message = &toast;
    hub.messageColorInfo = Style::messageInfo;
    hub.messageColorWarning = Style::messageWarning;
}

// The close symbol in the top right corner while a closable menu is open; it closes them all.
void WireCloseSymbol(UiMaster& hub, engine::GameObject& overlays) {
    engine::GameObject& safe = Widgets::Stretched(overlays, "CloseSymbol");
    safe.AddComponent<CloseSymbol>();
    const float size = Style::buttonHeight;
    // Anchored to the top right corner, so both offsets are negative to move the button inwards by
    // the margin.
    engine::GameObject& button =
        Widgets::Anchored(safe, "Button", {1.0f, 1.0f}, glm::vec2(size), {-Style::margin, -Style::margin});
    // A radius of half the side turns the square into a disc.
    Widgets::Rounded(button, Style::paper, size * 0.5f, Style::shadow);
    Widgets::IconImage(button, "Icon", Icon::Close, Style::iconSize * 0.75f, Style::ink);
    BaseButton& base = button.AddComponent<BaseButton>();
    button.AddComponent<StandardButton>();
    UiMaster* master = &hub;
    base.onClick.Add([master] { master->CloseEverything(); });
}

void WireSavingIndicator(engine::GameObject& overlays) {
    engine::GameObject& anchor = Widgets::Anchored(overlays, "SavingAnchor", {1.0f, 0.0f}, glm::vec2(Style::iconSize),
                                                   {-Style::margin, Style::margin});
    // Anchor and indicator start on the same rectangle in the bottom right corner. The anchor
    // carries no graphic; it only gives SavingIndicator a transform to refer to.
    engine::GameObject& indicator = Widgets::Anchored(overlays, "SavingIndicator", {1.0f, 0.0f},
                                                      glm::vec2(Style::iconSize), {-Style::margin, Style::margin});
    SavingIndicator& saving = indicator.AddComponent<SavingIndicator>();
    saving.anchor = &anchor.transform();
    saving.graphic = &Widgets::IconImage(indicator, "Icon", Icon::Spinner, Style::iconSize, Style::inkOnDark);
}

// The undo and redo flashes of the gamepad's command, side by side above the bottom edge.
void WireUndoRedoFeedback(UiMaster& hub, engine::GameObject& canvas) {
    engine::GameObject& area = Widgets::Stretched(canvas, "UndoRedoFeedback");
    area.AddComponent<UndoRedoFeedback>();
    const float size = 72.0f;
    auto make = [&](const char* name, Icon icon, float x) -> CommandFeedbacker& {
        engine::GameObject& o = Widgets::Anchored(area, name, {0.5f, 0.0f}, glm::vec2(size), {x, 4.0f * Style::margin});
        // The mark lies over the world, so it must let clicks and touches through.
        o.AddComponent<engine::ui::CanvasGroup>().blocksRaycasts = false;
        engine::GameObject& pulse = Widgets::Stretched(o, "Pulse");
        Widgets::Rounded(pulse, Style::paper, size * 0.5f, Style::shadow).raycastTarget = false;
        Widgets::IconImage(pulse, "Icon", icon, size * 0.55f, Style::seaDeep);
        CommandFeedbacker& feedbacker = o.AddComponent<CommandFeedbacker>();
        // The scaler is the inner object, which leaves the placement of the outer one untouched by
        // the pulse.
        feedbacker.scaler = &pulse.transform();
        // Hidden only once it is fully wired; it stays inactive until something activates it.
        o.SetActive(false);
        return feedbacker;
    };
    // With a size of 72 the centres lie at -54 and +54, which leaves a gap of 36 between the two
    // discs.
    hub.undoFeedbacker = &make("Undo", Icon::Undo, -size * 0.75f);
    hub.redoFeedbacker = &make("Redo", Icon::Redo, size * 0.75f);
}

void WirePinnedUiMobile(UiMaster& hub, const InterfaceObjects& objects) {
    engine::GameObject& o = engine::GameObject::Create("PinnedUiMobile", &objects.canvas->transform());
    PinnedUiMobile& pins = o.AddComponent<PinnedUiMobile>();
    pins.palettePinTarget = objects.palette;
    pins.sideMenu = objects.sideMenu;
    // BuildFlatscreenUiScene reads this pointer back after the wiring to connect the side menu's
    // open state.
    hub.pinnedUiMobile = &pins;
}

}  // namespace

// The canvas and overlays must not be null, as they are dereferenced here. The overlay helpers run
// in stacking order, so dialogs are created first and the close symbol and saving indicator after
// them.
void WireScreenServices(UiMaster& hub, const InterfaceObjects& objects, const std::string& assetDir) {
    WireButtonSounds(*objects.canvas, assetDir);
    WireGameView(hub, *objects.canvas);
    WireUndoRedoFeedback(hub, *objects.canvas);
    WirePinnedUiMobile(hub, objects);
    WireDialogs(hub, *objects.overlays);
    WireMessages(hub, *objects.overlays);
    WireCloseSymbol(hub, *objects.overlays);
    WireSavingIndicator(*objects.overlays);
}

// BuildBootScene calls this before it creates the loading indicator, so the indicator comes later
// among the canvas's children and is drawn over the dim.
Ui::Dim& MakeBootDim(engine::GameObject& canvas) { return Widgets::MakeDim(canvas); }

}  // namespace Kestrow::Game
