#pragma once
// The start-up sequence. The boot scene's BootMaster loads the world scene and the interface scene
// beside it, links their two hubs, sets the interface up, starts the world in fixed steps, boots the
// save system, applies the stored settings and chooses the first build. Afterwards it stays loaded
// for the sign-out routine and full-screen switching. BootGameCore is the sign-in prompt.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/routines.h"
#include "world/hub/update_state.h"

namespace engine {
class AudioListener;
namespace input {
class Player;
}
namespace ui {
class CanvasGroup;
}
}  // namespace engine

namespace CorvaneStudios::CorvaneSDK {
class IAsyncRequest;
class PlatformManager;
namespace Settings {
class PlatformSettings;
}
}  // namespace CorvaneStudios::CorvaneSDK

namespace Kestrow {

class IDim;
class ILoadingUi;
class UiMaster;
class WorldMaster;
class BootGameCore;
struct SettingsData;

class BootMaster : public engine::Component {
public:
    struct Resolution {
        int width = 0;
        int height = 0;
    };

    static inline BootMaster* instance = nullptr;

    IDim* dim = nullptr;
    ILoadingUi* loadingUi = nullptr;
    engine::AudioListener* audioListener = nullptr;
    WorldMaster* worldMaster = nullptr;
    UiMaster* uiMaster = nullptr;
    CorvaneStudios::CorvaneSDK::PlatformManager* platformManager = nullptr;
    BootGameCore* bootGameCore = nullptr;

    static constexpr const char* mainSceneName = "Kestrow";
    static constexpr const char* flatscreenUiSceneName = "FlatscreenUi";
    static constexpr int kBudgetMilliseconds = 6;

    BootMaster() = default;
    BootMaster(const BootMaster&) = delete;
    ~BootMaster() override;

    // Starts the sign-out routine.
    void OnSignedOut();
    // Full screen at the largest mode the display offers; with no modes known only full screen on.
    static void DoFullscreen();

    // The display's full-screen modes, in whatever order the display layer lists them, and the way
    // to switch to one; set by the platform adapter. Headless there are none.
    static inline std::function<std::vector<Resolution>()> displayModes;
    static inline std::function<void(Resolution)> setFullScreenResolution;

    // The settings record of the linked world, or nullptr before the boot has linked it.
    static const SettingsData* LinkedSettings();

    static void ResetForTests();

    // The boot routines (steps yield true to go on in the same frame, false to wait a frame).
    engine::Routine FirstBootWrapper();
    engine::Routine GameBootRoutine();
    engine::Routine UserBootRoutine();
    engine::Routine SignedOutBootWrapper();

protected:
    void OnEnable() override;
    void Start() override;
};

// Every reference of the orchestrator and the hub that is not set, as "WorldMaster.clickEffect"
// and "UiMaster.orbitalCamera", in field order. The boot logs them once the two are linked.
std::vector<std::string> UnsetReferences(const WorldMaster& world, const UiMaster& hub);

class BootGameCore : public engine::Component {
public:
    enum class State : int32_t { None = 0, WaitingForSignIn = 1, SignedIn = 2, SignedOut = 3 };

    std::shared_ptr<const CorvaneStudios::CorvaneSDK::Settings::PlatformSettings> settings;
    bool _userPrompted = false;
    bool _signInFailedOnce = false;
    engine::input::Player* _selectedPlayer = nullptr;
    std::shared_ptr<CorvaneStudios::CorvaneSDK::IAsyncRequest> _signInReq;
    // Only the first sign-in request of the process asks for a silent sign-in.
    static inline bool firstSignIn = true;
    BootMaster* bootMaster = nullptr;
    UpdateState promptState{1.0f};
    engine::ui::CanvasGroup* promptCanvasGroup = nullptr;
    State state = State::None;

    // The system's language name, as the platform adapter reports it, and where a language found in
    // the interface's table is made current. Both empty until the localisation package exists.
    static inline std::string systemLanguage;
    static inline std::function<void(const std::string&)> setCurrentLanguage;

    BootGameCore();
    BootGameCore(const BootGameCore&) = delete;

    void StartNewSignIn();
    void BootGameCore_OnComplete();

    static void ResetForTests() {
        firstSignIn = true;
        systemLanguage.clear();
        setCurrentLanguage = nullptr;
    }

protected:
    void OnEnable() override;
    void Update() override;
    void OnDestroy() override;

private:
    bool promptBound = false;
    uint64_t completeHandler = 0;
};

}  // namespace Kestrow
