#pragma once
// The platform facade: one back end, one system messenger, one localisation service and one
// preference store for the whole program.
//
// Start-up, in this order:
//   1. main(), before the first scene: NoopPlatformSDK::RegisterSelf(),
//      StandalonePlatformSDK::RegisterSelf(), PlatformPreferences::RegisterSelf()
//      (or RegisterPlatformServices(), which does all of that for the game).
//   2. The boot scene's PlatformManager calls Platform::Init(settings) once and signs in.
//   3. Every frame the host object "PlatformSDK" steps the back end (preferences first, then the
//      back end's request queue) and, late in the frame, the messenger. Without a running engine
//      the owner calls Platform::Update() and Platform::LateUpdate(dt) itself.
#include <functional>
#include <memory>
#include <string>

#include "platform/keys.h"
#include "platform/platform_sdk.h"
#include "platform/platform_settings.h"
#include "platform/preferences.h"

namespace CorvaneStudios::CorvaneSDK {

class ILocalisationService {
public:
    virtual ~ILocalisationService() = default;
    virtual Language DefaultLanguage() const = 0;
    virtual bool IsLanguageSupported(Language language) const = 0;
    virtual std::string Translate(const TextID& text) const = 0;
    virtual std::string Translate(const TextID& text, Language language) const = 0;
};

class ISystemMessenger {
public:
    virtual ~ISystemMessenger() = default;
    virtual void ShowOverlay(const std::string& message, float duration) = 0;
    virtual void ShowConfirm(const std::string& message, const std::string& confirmButtonText,
                             std::function<void()> callback) = 0;
    virtual void ShowPrompt(const std::string& message, const std::string& positiveButtonText,
                            const std::string& negativeButtonText, std::function<void(bool)> callback) = 0;
    virtual void Discard(const std::string& message) = 0;
};

class Platform {
public:
    using SDKFactory = std::function<std::unique_ptr<Internal::BasePlatformSDK>()>;
    using PreferencesFactory = std::function<std::unique_ptr<IPlatformPreferences>()>;
    using LocalisationFactory = std::function<std::unique_ptr<ILocalisationService>()>;
    using MessengerFactory = std::function<std::unique_ptr<ISystemMessenger>()>;

    static constexpr const char* kHostObjectName = "PlatformSDK";

    // Empty until Init.
    static IPlatformSDK* SDK();
    static Internal::BasePlatformSDK* Backend();
    static ILocalisationService* Localisation();
    static ISystemMessenger* Messenger();
    static IPlatformPreferences* Preferences();
    static const std::string& BackendName();

    static void RegisterPlatformSDK(SDKFactory factory, std::string name);
    static void RegisterFallbackPlatformSDK(SDKFactory factory, std::string name);
    static void RegisterPreferencesType(PreferencesFactory factory, std::string name);
    // The settings' shared block names the localisation service and the messenger by these names.
    static void RegisterLocalisationServiceType(std::string name, LocalisationFactory factory);
    static void RegisterSystemMessengerTemplate(std::string name, MessengerFactory factory);

    static void Init(std::shared_ptr<const Settings::PlatformSettings> settings, bool reload = false);

    // The back end's per-frame step and the messenger's late-frame step.
    static void Update();
    static void LateUpdate(float unscaledDeltaTime);
    // The host is going away: the back end finishes the request it is running, starts nothing more.
    static void Shutdown();

    static void ResetForTests();
};

}  // namespace CorvaneStudios::CorvaneSDK
