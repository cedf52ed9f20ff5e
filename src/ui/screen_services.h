#pragma once
// The screen services over the rest of the interface: the dim layer that fades, blurs or blacks out
// the world behind menus and loads; the pool of modal dialog windows ordered by priority; the
// gamepad notice panels; the toast (one message at a time, drifting left while it shows); the
// close symbol shown while a closable menu is open; and the spinning saving indicator.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "services/ui/ui_services.h"
#include "ui/navigation.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine {
class Camera;
class GameObject;
namespace ui {
class CanvasGroup;
class Graphic;
class Text;
}  // namespace ui
}  // namespace engine

namespace Kestrow::Ui {

class BaseButton;
class CornerImage;

class Dim : public engine::Component, public UiMaster::IUiSetup, public IDim {
public:
    Dim() = default;
    Dim(const Dim& other);

    UpdateState alpha{1.0f};      // opacity of the layer
    UpdateState dimOrDark{1.0f};  // 0 shows dimColor, 1 darkColor
    UpdateState blurState{0.0f};  // the world's blur and slow-down
    glm::vec4 dimColor{0.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 darkColor{0.0f, 0.0f, 0.0f, 1.0f};
    UiMaster* master = nullptr;

    void SetState(State state) override;
    bool awaitingDarkDim() const override;
    UpdateState& alphaState() override { return alpha; }

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;

private:
    // The world is not drawn behind a black screen. Only what the layer switched off is switched
    // back on, so a camera that was off (a headless run's) stays off.
    void UpdateWorldCamera();
    bool worldHidden = false;
    bool orbitWasOn = false;
    bool cameraWasOn = false;
};

// Lets a panel that lies on the world give way to the dim: the canvas group's object is active
// while the dim is not fully opaque, its opacity is what the dim leaves, and it stops taking the
// pointer as soon as the dim is on its way. The connections keep it going.
[[nodiscard]] std::vector<engine::ScopedConnection> FollowDim(engine::ui::CanvasGroup& group, IDim& dim);

// FollowDim for the canvas group on its own object, from the hub's set-up on.
class DimFollower : public engine::Component, public UiMaster::IUiSetup {
public:
    DimFollower() = default;
    DimFollower(const DimFollower& other) : Component(other) {}

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;

private:
    std::vector<engine::ScopedConnection> connections;
};

class DialogSystem;

class DialogWindow : public engine::Component, public GenericMenuNavigator::INavigableMenu {
public:
    enum class OrderPriority : int32_t {
        Info = 0,
        GameCoreSignOut = 1,
        GameCoreSuspend = 9,
        GameCoreGamepadDisconnected = 10
    };

    DialogWindow() = default;
    DialogWindow(const DialogWindow& other);

    UiMaster* master = nullptr;
    DialogSystem* dialogSystem = nullptr;
    UpdateState openState{0.0f};
    bool hasBeenEnabled = false;
    engine::GameObject* buttonsGO = nullptr;
    engine::ui::Text* titleText = nullptr;
    engine::ui::Text* descriptionText = nullptr;
    engine::ui::Text* affirmativeButtonText = nullptr;
    engine::ui::Text* negativeButtonText = nullptr;
    BaseButton* affirmativeButton = nullptr;
    BaseButton* negativeButton = nullptr;
    BaseButton* cancelClicker = nullptr;
    OrderPriority priority = OrderPriority::Info;

    // Once: the open value drives the window's group and scale; the widgets inside are set up.
    void Setup(UiMaster& master);
    void SetDialog(OrderPriority priority, const std::string& title, const std::string& description,
                   const std::string& affirmativeText, const std::string& negativeText,
                   std::function<void()> affirmativeCallback, std::function<void()> negativeCallback);
    void Open() { openState.SetTarget(1.0f); }
    void Close(bool openSideMenu) override;
    UpdateState& GetMainUpdateState() override { return openState; }
    int CompareTo(const DialogWindow& other) const;

protected:
    void OnCloned(const engine::CloneMap& map) override;
};

class DialogSystem : public engine::Component, public UiMaster::IUiSetup {
public:
    DialogSystem() = default;
    DialogSystem(const DialogSystem&) = delete;

    UiMaster* master = nullptr;
    DialogWindow* srcDialogWindow = nullptr;
    engine::Transform* dialogsContainer = nullptr;
    engine::GameObject* dialogDim = nullptr;  // authored; the code does not drive it
    std::vector<DialogWindow*> dialogPool;
    std::vector<DialogWindow*> activeDialogs;
    // Target 1 while any window is open: the one value bound to the menu-state flag DialogWindow,
    // so closing one window leaves the others open, and closing everything closes them all.
    UpdateState anyOpen{0.0f};

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;

    DialogWindow* GetDialogFromPool();
    DialogWindow* CreateNewDialog();
    void AddNewActiveDialog(DialogWindow& dialog);
    void DisableActiveDialog(DialogWindow& dialog);

    void ShowGameCoreDialog();
    void ShowGamepadDisconnectedDialog();
    void CloseGamepadDisconnectedDialog();
    void GameSuspendedDialog(std::function<void()> callback);
    void UserLoggedOutDialog();

private:
    DialogWindow* Show(DialogWindow::OrderPriority priority, const char* title, const char* description,
                       const char* affirmative, const char* negative, std::function<void()> yes,
                       std::function<void()> no);
    bool closingAll = false;
};

// A notice panel opened by setting its open target; a closable one closes on any button.
class GamepadXboxDialog : public engine::Component, public UiMaster::IUiSetup {
public:
    GamepadXboxDialog();
    GamepadXboxDialog(const GamepadXboxDialog& other)
        : Component(other), openState(other.openState), isCloseable(other.isCloseable) {}

    UiMaster* master = nullptr;
    UpdateState openState{0.0f};
    bool isCloseable = false;

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;

protected:
    void Update() override;
};

// A toast: one message at a time; a new one replaces it and restarts the timer.
class SimpleMessage : public engine::Component, public UiMaster::IUiSetup {
public:
    SimpleMessage();
    SimpleMessage(const SimpleMessage& other);

    engine::ui::Text* text = nullptr;
    UpdateState openState{0.0f};
    float timer = 0.0f;
    glm::vec3 startPos{0.0f};
    glm::vec4 defaultColor{1.0f};
    std::vector<CornerImage*> backgrounds;

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;

    void ShowMessage(const std::string& message, float time);
    void ShowTerm(const std::string& term, float time);
    void ShowTerm(const std::string& term, const glm::vec4& color, float time);
    // Fills a parameter of the next term shown (call before ShowTerm).
    void SetParam(const std::string& param, const std::string& value);
    void SetBackgroundColor(const glm::vec4& color);
    // One frame of udt unscaled seconds.
    void Step(float udt);

protected:
    void Update() override;
    void OnCloned(const engine::CloneMap& map) override;

private:
    void Show(float time, const glm::vec4& color);
};

// Shows the hub's messages (localisation terms in one of its message colours) on a toast.
class HubMessages : public engine::Component, public UiMaster::IUiSetup {
public:
    static constexpr float kSeconds = 2.0f;

    HubMessages() = default;
    HubMessages(const HubMessages& other) : Component(other), message(other.message) {}

    SimpleMessage* message = nullptr;

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;

private:
    engine::ScopedConnection connection;
};

class CloseSymbol : public engine::Component, public UiMaster::IUiSetup {
public:
    // SaveMenu, FocusCard, ControlLegend, Settings and ControlBinding.
    static constexpr int32_t kClosableMenus = 1804;

    CloseSymbol() = default;
    CloseSymbol(const CloseSymbol& other) : Component(other) {}

    UiMaster* master = nullptr;

    static bool ShowsFor(MenuState state);
    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;

private:
    std::vector<engine::ScopedConnection> connections;
};

class SavingIndicator : public engine::Component, public UiMaster::IUiSetup {
public:
    SavingIndicator() { WantCallbacks(kUpdate); }
    SavingIndicator(const SavingIndicator& other)
        : Component(other), anchor(other.anchor), graphic(other.graphic), on(other.on) {}

    float alpha = -1.0f;
    engine::Transform* anchor = nullptr;
    engine::ui::Graphic* graphic = nullptr;
    bool on = false;

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override {}
    void Step(double unscaledTime, float udt);

protected:
    void Update() override;
};

}  // namespace Kestrow::Ui
