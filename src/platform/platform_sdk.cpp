/*
 * Supplies the common part of a back end: its settings, a cache of storage containers, the
 * suspended and constrained states with their events, and default answers for features. A missing
 * feature is answered with a request object made from its PlatformFeature, so callers get a
 * request and not null. NoopPlatformSDK builds on this and adds its fallback registration, sign-in
 * answers and container type.
 */
#include "platform/platform_sdk.h"

#include "engine/log.h"
#include "platform/platform.h"

namespace CorvaneStudios::CorvaneSDK {

namespace Internal {

void BasePlatformSDK::Init(std::shared_ptr<const Settings::PlatformSettings> value) {
    // Null becomes default settings, so settings is not null once Init has run.
    settings = value ? std::move(value) : std::make_shared<const Settings::PlatformSettings>();
    // Cached containers belong to the previous settings. Callers that still hold one keep it alive
    // through their shared_ptr, while the next Storage call makes a new one.
    storageContainers.clear();
}

void BasePlatformSDK::Update() {
    if (IPlatformPreferences* preferences = Platform::Preferences()) {
        preferences->Update();
    }
}

Language BasePlatformSDK::GetSystemLanguage() const {
    const std::vector<std::string> locales = Os::PreferredLocales();
    // The first locale decides alone: a list of "hu" and "en_GB" is judged by "hu".
    return locales.empty() ? Language::Unknown : LanguageFromLocale(locales.front());
}

bool BasePlatformSDK::AreFeaturesSupported(PlatformFeature features) const {
    // All the requested bits must be supported. Asking for two features when one is supported
    // leaves one bit after the mask, which differs from the request, so the answer is false. An
    // empty request gives true.
    return (features & supportedFeatures()) == features;
}

ScreenRect BasePlatformSDK::SafeArea() const { return Os::SafeArea(); }

std::shared_ptr<IStorageContainer> BasePlatformSDK::Storage(const ContainerID& container) {
    // One container per id: a repeated call returns the same object, so its users share its state.
    // The cache keeps it alive until the next Init.
    auto it = storageContainers.find(container);
    if (it != storageContainers.end()) {
        return it->second;
    }
    std::shared_ptr<BaseStorageContainer> created = CreateContainer(container);
    storageContainers[container] = created;
    return created;
}

std::shared_ptr<IAsyncRequestT<bool>> BasePlatformSDK::IsAchievementUnlocked(const AchievementID& achievement) {
    // Asks the list method with a single id, so both questions are answered in one place.
    return AreAchievementsUnlocked({achievement});
}

std::shared_ptr<IAsyncRequest> BasePlatformSDK::OpenURL(const std::string& url) {
    // The feature test comes first, so a back end without OpenURL does not reach the browser. A
    // link that fails to open is reported differently, with an ArgumentError instead of the
    // feature.
    if (!AreFeaturesSupported(PlatformFeature::OpenURL)) {
        return std::make_shared<NoopAsyncRequest>(PlatformFeature::OpenURL);
    }
    if (!Os::OpenUrl(url)) {
        return std::make_shared<NoopAsyncRequest>(
            ArgumentError("The link could not be opened; only web addresses are opened.", "url"));
    }
    return std::make_shared<CompletedAsyncRequest>();
}

std::shared_ptr<IAsyncRequest> BasePlatformSDK::SetAchievementProgress(const AchievementID&, float) {
    return std::make_shared<NoopAsyncRequest>(PlatformFeature::Achievements);
}

std::shared_ptr<IAsyncRequest> BasePlatformSDK::LockAchievement(const AchievementID&) {
    return std::make_shared<NoopAsyncRequest>(PlatformFeature::LockAchievements);
}

std::shared_ptr<IAsyncRequestT<bool>> BasePlatformSDK::AreAchievementsUnlocked(const std::vector<AchievementID>&) {
    return std::make_shared<NoopAsyncRequestT<bool>>(PlatformFeature::Achievements);
}

std::shared_ptr<IAsyncRequest> BasePlatformSDK::ShowAchievementsUI() {
    return std::make_shared<NoopAsyncRequest>(PlatformFeature::ShowAchievementsUI);
}

std::shared_ptr<IAsyncRequest> BasePlatformSDK::ShowWishlistUI() {
    return std::make_shared<NoopAsyncRequest>(PlatformFeature::Wishlist);
}

std::shared_ptr<IAsyncRequest> BasePlatformSDK::SetRichPresence(const RichPresenceID&,
                                                                const std::vector<std::string>&) {
    return std::make_shared<NoopAsyncRequest>(PlatformFeature::RichPresence);
}

std::shared_ptr<IAsyncRequest> BasePlatformSDK::SetStat(const StatID&, float, const std::vector<int32_t>&) {
    return std::make_shared<NoopAsyncRequest>(PlatformFeature::Leaderboards);
}

std::shared_ptr<IAsyncRequestT<LeaderboardResult>> BasePlatformSDK::GetLeaderboard(const StatID&) {
    return std::make_shared<NoopAsyncRequestT<LeaderboardResult>>(PlatformFeature::Leaderboards);
}

void BasePlatformSDK::SetIsSuspended(bool value) {
    if (value == isSuspended) {
        return;
    }
    // The flag changes before the event is raised, so a listener that sets the same value again
    // returns at the test above and raises no second event.
    isSuspended = value;
    if (value) {
        onSuspended.Invoke("Suspended");
    } else {
        onResumed.Invoke("Resumed");
    }
}

// Works like SetIsSuspended but on its own flag. Neither changes the other, so both states can
// hold at once.
void BasePlatformSDK::SetIsConstrained(bool value) {
    if (value == isConstrained) {
        return;
    }
    isConstrained = value;
    if (value) {
        onConstrained.Invoke("Constrained");
    } else {
        onUnconstrained.Invoke("Unconstrained");
    }
}

}  // namespace Internal

namespace Noop {

using Internal::NoopAsyncRequest;
using Internal::NoopAsyncRequestT;

void NoopPlatformSDK::RegisterSelf() {
    // The factory is only stored here; Platform::Init runs it when no other back end was
    // registered.
    Platform::RegisterFallbackPlatformSDK([]() { return std::make_unique<NoopPlatformSDK>(); }, kClassName);
}

std::shared_ptr<IAsyncRequest> NoopPlatformSDK::SignIn(SignInOptions) {
    return std::make_shared<NoopAsyncRequest>(PlatformFeature::ChangeUsers);
}

std::shared_ptr<IAsyncRequest> NoopPlatformSDK::SignOut() {
    return std::make_shared<NoopAsyncRequest>(PlatformFeature::ChangeUsers);
}

std::shared_ptr<Internal::BaseStorageContainer> NoopPlatformSDK::CreateContainer(const ContainerID& container) {
    return std::make_shared<NoopStorageContainer>(container, settings);
}

}  // namespace Noop

}  // namespace CorvaneStudios::CorvaneSDK
