#pragma once
// The game's start-up glue for the platform layer: the boot scene's PlatformManager, the game's
// messenger and localisation service, and the registration main() runs before the first scene.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/component.h"
#include "engine/event.h"
#include "platform/messenger.h"
#include "platform/platform.h"

namespace CorvaneStudios::CorvaneSDK {

// Registers the back ends (the desktop one, with the no-op one as fallback), the preference
// store, and the game's messenger and localisation service. Call once in main().
void RegisterPlatformServices();

// Initialises the platform once when created and signs the user in (silently, guests allowed);
// signs in again whenever it is enabled while no user is known.
class PlatformManager : public engine::Component {
public:
    PlatformManager() = default;
    explicit PlatformManager(std::shared_ptr<const Settings::PlatformSettings> settings)
        : settings(std::move(settings)) {}
    PlatformManager(const PlatformManager&) = default;

    std::shared_ptr<const Settings::PlatformSettings> settings;
    bool pausingWhileConstrained = false;
    // The user id of the last successful sign-in of the boot flow, which writes and compares it.
    static inline std::optional<int64_t> LastSignedInUserID;

    void SignIn();
    // Raised by SDK_OnResumed; the interface opens its gamepad-suspended dialog on it.
    engine::Event<> onResumed;
    void SDK_OnResumed() { onResumed.Invoke(); }

    static void ResetForTests() { LastSignedInUserID.reset(); }

protected:
    void Awake() override;
    void OnEnable() override;
};

// The game's messenger: never ready, and it shows nothing.
class CorvaneSystemMessenger : public Utils::PlatformSystemMessengerBase {
public:
    static constexpr const char* kClassName = "CorvaneStudios::CorvaneSDK::CorvaneSystemMessenger";
    bool IsShowingMessage() const override { return false; }
    bool IsReadyToShowMessage() const override { return false; }

protected:
    void OnShowOverlay(const std::string&) override {}
    void OnDiscardOverlay() override {}
    void OnShowConfirm(const std::string&, const std::string&, std::function<void()>) override {}
    void OnShowPrompt(const std::string&, const std::string&, const std::string&, std::function<void()>,
                      std::function<void()>) override {}
    void OnDiscardMessage(const std::string&) override {}
};

// The interface translates through its own localisation package; this service answers nothing.
class LocalizationService : public ILocalisationService {
public:
    static constexpr const char* kClassName = "CorvaneStudios::CorvaneSDK::LocalizationService";
    Language DefaultLanguage() const override { return defaultLanguage; }
    bool IsLanguageSupported(Language) const override { return true; }
    std::string Translate(const TextID&) const override { return std::string(); }
    std::string Translate(const TextID&, Language) const override { return std::string(); }

private:
    Language defaultLanguage = Language::Afrikaans;
};

}  // namespace CorvaneStudios::CorvaneSDK
