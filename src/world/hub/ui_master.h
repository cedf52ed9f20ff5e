#pragma once
// The interface hub: the one component of the interface scene through which interface, input and
// presentation components reach the world. It owns the menu-state flags, runs the interface's two
// set-up passes, announces screen changes, ticks the moving animated values, sets the controllers
// up, switches builds and applies the display settings.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/routines.h"
#include "world/boot/scene_processing.h"
#include "world/hub/menu_state.h"

namespace engine {
class Transform;
namespace ui {
class EventSystem;
class RectTransform;
}  // namespace ui
}  // namespace engine

namespace Kestrow {

class UpdateState;
class WorldMaster;
struct HoverData;
class MetaSave;
class IDim;
class ILoadingUi;
class ISaveMenu;
class ISideMenu;
class IMenuNavigator;
class IPaletteMenu;
class IGridButtons;
class IShadingButtons;
class IMenuMusic;
class IClickEffect;
namespace Ui {
class SettingsMenu;
class OrbitalCamera;
class InputModeManager;
class GameViewRect;
class PinnedUiMobile;
class GamepadXboxDialog;
class BaseButton;
class MasterClicker;
class GamepadScreenCursor;
}  // namespace Ui
class IControlLegend;
class ICommandFeedbacker;
class Maker;
class IGraph;
class IVoxelBobEffect;

}  // namespace Kestrow

namespace engine::input {
class Player;
}  // namespace engine::input

namespace Kestrow {

enum class ScreenOrientation { Portrait, LandscapeLeft };

class UiMaster : public engine::Component, public SceneProcessing::IOnScenePostProcess {
public:
    using MenuState = Kestrow::MenuState;

    class IUiSetup {
    public:
        virtual ~IUiSetup() = default;
        virtual void OnStart(UiMaster& master) = 0;
        virtual void OnSetup(UiMaster& master) = 0;
    };
    // For components that lay themselves out again on a screen change; they subscribe to
    // onDimensionsChange0, the hub does not call this.
    class IUiDimensionsChange {
    public:
        virtual ~IUiDimensionsChange() = default;
        virtual void OnDimensionsChange(UiMaster& master) = 0;
    };

    static inline UiMaster* instance = nullptr;

    WorldMaster* worldMaster = nullptr;
    ISaveMenu* saveMenu = nullptr;
    Ui::SettingsMenu* settingsMenu = nullptr;
    ISideMenu* sideMenu = nullptr;
    IPaletteMenu* paletteMenu = nullptr;
    // The navigators of the side menu and of the settings menu.
    IMenuNavigator* sideMenuNavigator = nullptr;
    IMenuNavigator* settingsMenuNavigator = nullptr;
    IDim* dim = nullptr;
    Ui::GameViewRect* gameViewRect = nullptr;
    ILoadingUi* loadingUi = nullptr;
    engine::ui::EventSystem* eventSystem = nullptr;
    Ui::PinnedUiMobile* pinnedUiMobile = nullptr;
    Ui::OrbitalCamera* orbitalCamera = nullptr;
    Ui::MasterClicker* masterClicker = nullptr;
    Ui::GamepadScreenCursor* gamepadScreenCursor = nullptr;
    Ui::InputModeManager* inputModeManager = nullptr;
    IControlLegend* controlLegend = nullptr;
    ICommandFeedbacker* undoFeedbacker = nullptr;
    ICommandFeedbacker* redoFeedbacker = nullptr;
    Ui::GamepadXboxDialog* gamepadDisconnected = nullptr;
    Ui::GamepadXboxDialog* gamepadConnected = nullptr;
    Ui::GamepadXboxDialog* gamepadSuspended = nullptr;
    IGridButtons* gridButton = nullptr;
    IShadingButtons* shadingButtons = nullptr;
    engine::Transform* dimSibling = nullptr;
    engine::Transform* loadingCanvas = nullptr;
    IMenuMusic* newGameMusic = nullptr;
    IMenuMusic* loadGameMusic = nullptr;
    // The save menu's own music, faded out quickly when a slot is chosen.
    IMenuMusic* saveMenuMusic = nullptr;

    std::vector<IUiSetup*> uiSetups;
    bool hasStarted = false;
    bool hasSetup = false;
    MenuState menuState = MenuState::Nothing;
    engine::Event<MenuState, MenuState> onMenuStateChange;

    // The moving animated values, ticked once per frame.
    static std::vector<UpdateState*> states;
    static inline engine::Event<> onUpdate;
    static inline engine::Event<> onDimensionsChange0;
    static inline engine::Event<> onDimensionsChange1;
    static inline engine::Event<> onScaleChange;

    glm::vec4 lastSafeArea{0.0f};  // x minimum, y minimum, width, height in pixels
    int32_t lastScreenWidth = 0;
    int32_t lastScreenHeight = 0;
    float lastDpi = 0.0f;
    ScreenOrientation lastOrientation = ScreenOrientation::LandscapeLeft;
    float gamepadCursorSensitivity = 0.0f;

    std::vector<Ui::BaseButton*> lockedButtons;
    engine::input::Player* player = nullptr;
    engine::Event<> onSettingsLoaded;
    glm::vec4 messageColorWarning{1.0f, 0.6f, 0.2f, 1.0f};
    glm::vec4 messageColorInfo{1.0f, 1.0f, 1.0f, 1.0f};
    // A toast for the player: a localisation term and one of the two message colours. The toast
    // panel listens.
    engine::Event<std::string, glm::vec4> onMessage;
    // Frame after which an announced scale change counts as a screen change; -1 when none is pending.
    int64_t updateUiAfterScalingFrameCount = -1;

    UiMaster();
    ~UiMaster() override;
    UiMaster(const UiMaster&) = delete;  // one hub; it is never copied

    // Set-up and per-frame.
    void MaybeSetup();
    void OnScenePostProcess(bool isBuild, SceneProcessing::TargetPlatformFlags platform) override;
    void UpdateLastScreenValues();
    void ControllerSetup(bool& joystickFound);
    void OnControllerConnected(int joystickId);
    void OnControllerDisconnect(int joystickId) {}

    // Menu state.
    void AddMenuStateState(UpdateState& updateState, MenuState flag);
    void SubscribeToMenuState(std::function<void(MenuState, MenuState)> handler);
    void CloseEverything();
    bool CanTakeKeyInput() const { return !HasAny(menuState, MenuState::KeyInputBlockingMask); }
    bool GamepadCursorShouldWork() const { return menuState == MenuState::Gamepad; }
    void ResetUsersUIChoises();

    // Animated values and screen.
    static void AddState(UpdateState& state);
    // Drops every entry of the value from the tick list (a value that is being destroyed).
    static void ForgetState(const UpdateState* state);
    // One tick of every moving value, last entry first; entries may leave while the list is walked.
    static void TickStates();
    // The rectangle follows later screen changes while the returned connection lives.
    [[nodiscard]] static engine::ScopedConnection SubscribeToSafeArea(engine::ui::RectTransform& fullRect);
    static void ApplySafeAreaToRt(engine::ui::RectTransform& rt);

    // World access.
    HoverData* hoverData() const;
    IClickEffect* clickEffect() const;
    Maker* maker() const;
    IGraph* graph() const;
    IVoxelBobEffect* voxelBobEffect() const;

    // Build switching: engine routines, one step per frame.
    void LoadMetaSave(MetaSave& metaSave);
    void StartNew();
    bool LoadString(const std::string& saveString);
    void StartFinishLoading(bool playNewSound);

    // Input.
    glm::vec2 GetSmoothAxis2D(std::string_view nameX, std::string_view nameY) const;
    static glm::vec2 ApplyDeadZone(glm::vec2 v);

    // Settings appliers.
    void UpdateVSync();
    void UpdateAntialiasing();
    void UpdateFullScreen();

    // The default folder for a kind of the player's files ("Screenshots", "ObjExports"): that
    // folder under the per-user data folder; empty when there is no data folder.
    static std::string DefaultPath(std::string_view folderName);

    // The drag threshold for a screen density; an unknown density (0) counts as 96 dpi.
    static int DragThresholdForDpi(float dpi);

    // The names of the references that are not set, in field order ("orbitalCamera").
    std::vector<std::string_view> UnsetReferences() const;

    // Clears the statics (instance, tick list, static events).
    static void ResetForTests();

protected:
    void Update() override;

private:
    void CollectUiSetups();
    bool ScreenChanged() const;
    void Adopt(engine::Component* adopted, engine::Transform* anchor, bool besideAnchor);

    engine::Routine LoadMetaSaveRoutine(MetaSave* metaSave);
    engine::Routine StartNewRoutine();
    engine::Routine LoadStringRoutine();
    engine::Routine FinishLoadingRoutine(bool playNewSound);
    void SlotCouldNotBeRead();

    std::vector<engine::ScopedConnection> ownedConnections;  // handlers on static events and on panels
    bool controllerEventsHooked = false;
};

// Sets an interface canvas's scale from the screen density and the interface-size setting.
class UiScaler : public engine::Component {
public:
    bool skipCustomScaling = false;
    static constexpr int kMinSizePercent = 70;
    static constexpr int kMaxSizePercent = 150;

    static float GetScale();
    // The interface size a stored percentage is drawn at. The file may hold any byte, and 0 would
    // collapse the interface: outside the selector's range it is drawn at the nearest end, and
    // the stored value is kept as it is.
    static float AppliedSizeFactor(uint8_t uiSizePercentage);
    static float GetScaleForDpi(float dpi);
    static int32_t GetDefaultAntiAliasing() { return 1; }
    void SetScale();

protected:
    void Awake() override;
    void OnEnable() override { SetScale(); }

private:
    engine::ScopedConnection scaleConnection;
};

// Shrinks one child element to fit 90 % of its own width, never enlarging it.
class UiElementScaler : public engine::Component, public UiMaster::IUiSetup {
public:
    UiMaster* master = nullptr;
    engine::ui::RectTransform* childRectTransform = nullptr;

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;
    void OnDimensionsChange() { SetRect(); }
    void SetRect();

protected:
    void OnEnable() override { SetRect(); }

private:
    engine::ScopedConnection dimensionsConnection;
};

}  // namespace Kestrow
