/*
 * Fills the facade's registrations and starts it: RegisterPlatformServices must run before a
 * PlatformManager wakes, because Awake calls Platform::Init, which builds from what is registered
 * by then.
 */
#include "platform/platform_manager.h"

#include "platform/preferences.h"
#include "platform/standalone_platform_sdk.h"

namespace CorvaneStudios::CorvaneSDK {

void RegisterPlatformServices() {
    Noop::NoopPlatformSDK::RegisterSelf();
    Standalone::StandalonePlatformSDK::RegisterSelf();
    Internal::PlatformPreferences::RegisterSelf();
    Platform::RegisterSystemMessengerTemplate(CorvaneSystemMessenger::kClassName,
                                              []() { return std::make_unique<CorvaneSystemMessenger>(); });
    Platform::RegisterLocalisationServiceType(LocalizationService::kClassName,
                                              []() { return std::make_unique<LocalizationService>(); });
}

void PlatformManager::Awake() {
    Platform::Init(settings);
    SignIn();
}

void PlatformManager::OnEnable() {
    IPlatformSDK* sdk = Platform::SDK();
    // SDK() is null when Init found no back end, and there is then nothing to sign in to. A
    // sign-in that left no user is tried again here.
    if (sdk && !sdk->User()) {
        SignIn();
    }
}

void PlatformManager::SignIn() {
    if (IPlatformSDK* sdk = Platform::SDK()) {
        sdk->SignIn(SignInOptions::TrySilent | SignInOptions::AllowGuests);
    }
}

}  // namespace CorvaneStudios::CorvaneSDK
