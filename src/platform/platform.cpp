/*
 * Keeps the program's platform services in one static FacadeState. The Register methods store
 * factories and names, Init picks and runs them, and the accessors lend out raw pointers that the
 * state still owns. Afterwards Update steps the back end and LateUpdate the messenger, until
 * Shutdown ends the back end's steps. Registrations must come before Init, which reads them as
 * they stand at that moment.
 */
#include "platform/platform.h"

#include <map>

#include "engine/log.h"
#include "platform/detail/platform_host.h"
#include "platform/messenger.h"

namespace CorvaneStudios::CorvaneSDK {

namespace {

struct Registration {
    Platform::SDKFactory factory;
    std::string name;
};

struct FacadeState {
    Registration platformSDK;
    Registration fallbackSDK;
    Platform::PreferencesFactory preferencesFactory;
    std::string preferencesName;
    std::map<std::string, Platform::LocalisationFactory> localisationTypes;
    std::map<std::string, Platform::MessengerFactory> messengerTypes;

    std::unique_ptr<Internal::BasePlatformSDK> sdk;
    std::string sdkName;
    std::unique_ptr<ILocalisationService> localisation;
    std::unique_ptr<ISystemMessenger> messenger;
    std::unique_ptr<IPlatformPreferences> preferences;
    bool shutDown = false;
};

// The state is built on the first call, so a registration made during static initialisation finds
// it ready.
FacadeState& State() {
    static FacadeState state;
    return state;
}

}  // namespace

IPlatformSDK* Platform::SDK() { return State().sdk.get(); }
Internal::BasePlatformSDK* Platform::Backend() { return State().sdk.get(); }
ILocalisationService* Platform::Localisation() { return State().localisation.get(); }
ISystemMessenger* Platform::Messenger() { return State().messenger.get(); }
IPlatformPreferences* Platform::Preferences() { return State().preferences.get(); }
const std::string& Platform::BackendName() { return State().sdkName; }

void Platform::RegisterPlatformSDK(SDKFactory factory, std::string name) {
    engine::Log::Info("Registered PlatformSDK: " + name);
    State().platformSDK = Registration{std::move(factory), std::move(name)};
}

void Platform::RegisterFallbackPlatformSDK(SDKFactory factory, std::string name) {
    engine::Log::Info("Registered fallback PlatformSDK: " + name);
    State().fallbackSDK = Registration{std::move(factory), std::move(name)};
}

void Platform::RegisterPreferencesType(PreferencesFactory factory, std::string name) {
    engine::Log::Info("Registered PlatformPreferences: " + name);
    State().preferencesFactory = std::move(factory);
    State().preferencesName = std::move(name);
}

void Platform::RegisterLocalisationServiceType(std::string name, LocalisationFactory factory) {
    State().localisationTypes[std::move(name)] = std::move(factory);
}

void Platform::RegisterSystemMessengerTemplate(std::string name, MessengerFactory factory) {
    State().messengerTypes[std::move(name)] = std::move(factory);
}

void Platform::Init(std::shared_ptr<const Settings::PlatformSettings> settings, bool reload) {
    FacadeState& s = State();
    // A second call needs reload. Even then existing services are kept: the checks below build
    // only what is still empty, and an existing back end is not given the new settings.
    if (s.sdk && !reload) {
        engine::Log::Error("Platform is already initialized!");
        return;
    }
    if (!settings) {
        engine::Log::Warning("Platform.Init() was given no settings; using the defaults");
        settings = std::make_shared<const Settings::PlatformSettings>();
    }

    Registration chosen = s.platformSDK;
    if (!chosen.factory) {
        // Returning here leaves the state untouched, so Init can be called again once a back end
        // is registered.
        if (!s.fallbackSDK.factory) {
            engine::Log::Error("No PlatformSDK was provided!");
            return;
        }
        engine::Log::Warning("No PlatformSDK was registered before Platform.Init(), defaulting to fallback (" +
                             s.fallbackSDK.name + ")!");
        chosen = s.fallbackSDK;
    }

    detail::EnsureHostObject(reload);

    const Settings::SharedPlatformSettings& shared = settings->Shared();
    // An empty name asks for no messenger. An unknown name or an empty factory costs only the
    // messenger: a warning is logged and start-up goes on. The localisation service follows the
    // same rule.
    if (!s.messenger && !shared.systemMessengerTemplate.empty()) {
        auto it = s.messengerTypes.find(shared.systemMessengerTemplate);
        if (it != s.messengerTypes.end() && it->second) {
            s.messenger = it->second();
        } else {
            engine::Log::Warning("No system messenger is registered as \"" + shared.systemMessengerTemplate + "\"");
        }
    }
    if (!s.localisation && !shared.localisationServiceType.empty()) {
        auto it = s.localisationTypes.find(shared.localisationServiceType);
        if (it != s.localisationTypes.end() && it->second) {
            s.localisation = it->second();
        } else {
            engine::Log::Warning("No localisation service is registered as \"" + shared.localisationServiceType + "\"");
        }
    }
    // Built before the back end, so Platform::Preferences() can already answer while the back
    // end's Init runs.
    if (!s.preferences && s.preferencesFactory) {
        s.preferences = s.preferencesFactory();
    }
    if (!s.sdk) {
        std::unique_ptr<Internal::BasePlatformSDK> sdk = chosen.factory();
        if (!sdk) {
            engine::Log::Error("No PlatformSDK was provided!");
            return;
        }
        // The back end is stored only after its Init returns. Until then Platform::SDK() is null,
        // so code run from that Init cannot reach the back end through the facade.
        sdk->Init(settings);
        s.sdk = std::move(sdk);
        s.sdkName = chosen.name;
        s.shutDown = false;
    }
    engine::Log::Info("Platform '" + s.sdkName + "' is initialized");
}

void Platform::Update() {
    if (Internal::BasePlatformSDK* sdk = State().sdk.get(); sdk && !State().shutDown) {
        sdk->Update();
    }
}

void Platform::LateUpdate(float unscaledDeltaTime) {
    // ISystemMessenger has no frame step, so only messengers built on PlatformSystemMessengerBase
    // get one. With no messenger the cast gives null and the step is skipped as well.
    if (auto* messenger = dynamic_cast<Utils::PlatformSystemMessengerBase*>(State().messenger.get())) {
        messenger->LateStep(unscaledDeltaTime);
    }
}

void Platform::Shutdown() {
    FacadeState& s = State();
    if (s.sdk && !s.shutDown) {
        // The flag is set first, so a nested Shutdown or Update call from the back end does
        // nothing. The object itself stays, and SDK() still returns it.
        s.shutDown = true;
        s.sdk->Shutdown();
    }
}

void Platform::ResetForTests() {
    // The back end shuts down while the other services still exist; the assignment below then
    // destroys them all and forgets the registrations.
    Shutdown();
    detail::ForgetHostObject();
    FacadeState& s = State();
    s = FacadeState{};
}

}  // namespace CorvaneStudios::CorvaneSDK
