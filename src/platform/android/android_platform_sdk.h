#pragma once
// The Android back end: sign-in and sign-out through the device's game-services client, the
// signed-in player, Android storage containers, achievements, scores and leaderboards. Every
// operation that talks to the client is a request on the back end's one queue, which its storage
// containers share, so their requests wait behind a sign-in that is still running.
//
// The desktop program registers the standalone back end; this one is registered with a client.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/android/android_storage.h"
#include "platform/android/game_services_client.h"
#include "platform/platform_sdk.h"

namespace CorvaneStudios::CorvaneSDK::Android {

struct AndroidAchievement {
    std::string id;
    double percentCompleted = 0.0;  // 0 to 100
};

// The player's achievement progress, keyed by the store's id.
class AndroidAchievementStorage {
public:
    AndroidAchievementStorage() = default;
    explicit AndroidAchievementStorage(const std::vector<AchievementState>& list);
    bool IsCompleted(const std::string& id) const;
    void SetProgress(const std::string& id, double percent);

    std::map<std::string, AndroidAchievement> data;
};

class SignInRequest : public Internal::AsyncRequestT<std::shared_ptr<AndroidUser>> {
public:
    SignInRequest(std::shared_ptr<IGameServicesClient> client, SignInOptions options);
    // TrySilent prompts at most once; otherwise whenever needed. Guests make no difference here.
    static SignInInteractivity InteractivityFor(SignInOptions options);

    const SignInInteractivity options;

protected:
    void OnStarted() override;

private:
    std::shared_ptr<IGameServicesClient> client;
};

class SignOutRequest : public Internal::AsyncRequest {
public:
    SignOutRequest(std::shared_ptr<IGameServicesClient> client, std::shared_ptr<AndroidUser> user);

protected:
    void OnStarted() override;

private:
    std::shared_ptr<IGameServicesClient> client;
    std::shared_ptr<AndroidUser> user;
};

class AndroidAchievementUnlockedCheck : public Internal::AsyncRequestT<bool> {
public:
    AndroidAchievementUnlockedCheck(std::shared_ptr<const AndroidAchievementStorage> achievementStorage,
                                    std::shared_ptr<const Settings::AchievementDatabase> achievementDatabase,
                                    const std::vector<AchievementID>& keys);

protected:
    void OnStarted() override;

private:
    std::shared_ptr<const AndroidAchievementStorage> achievementStorage;
    std::vector<std::string> keys;  // store ids
};

class AndroidSetAchievementProgress : public Internal::AsyncRequestT<bool> {
public:
    AndroidSetAchievementProgress(std::shared_ptr<IGameServicesClient> client,
                                  std::shared_ptr<AndroidAchievementStorage> achievementStorage,
                                  std::shared_ptr<const Settings::AchievementDatabase> achievementDatabase,
                                  const AchievementID& achievement, float progress);
    // A fraction (1 = done) as a whole percentage: halves to even, then clamped to 0 to 100.
    static double PercentFromProgress(float progress);

    const std::string& AchievementId() const { return achievementId; }
    double Progress() const { return progress; }

protected:
    void OnStarted() override;

private:
    std::shared_ptr<IGameServicesClient> client;
    std::shared_ptr<AndroidAchievementStorage> achievementStorage;
    std::string achievementId;
    double progress = 0.0;
};

class AndroidShowAchievementUIRequest : public Internal::AsyncRequest {
public:
    explicit AndroidShowAchievementUIRequest(std::shared_ptr<IGameServicesClient> client) : client(std::move(client)) {}

protected:
    void OnStarted() override;

private:
    std::shared_ptr<IGameServicesClient> client;
};

class GetLeaderboardRequest : public Internal::AsyncRequestT<LeaderboardResult> {
public:
    GetLeaderboardRequest(std::shared_ptr<IGameServicesClient> client, const StatID& leaderboardId,
                          std::shared_ptr<const AndroidUser> user,
                          const std::shared_ptr<const Settings::PlatformSettings>& settings);

protected:
    void OnStarted() override;

private:
    std::shared_ptr<IGameServicesClient> client;
    std::string leaderboardId;  // store id
};

class SetStatRequest : public Internal::AsyncRequest {
public:
    // The value is rounded half to even; a value that is not a number or does not fit a signed
    // 64-bit integer fails the request instead of being converted.
    SetStatRequest(std::shared_ptr<IGameServicesClient> client, std::shared_ptr<const AndroidUser> user,
                   const StatID& leaderboardId, const std::shared_ptr<const Settings::PlatformSettings>& settings,
                   double value);

    int64_t Value() const { return value; }

protected:
    void OnStarted() override;

private:
    std::shared_ptr<IGameServicesClient> client;
    std::string leaderboardId;
    int64_t value = 0;
};

class AndroidPlatformSDK : public Internal::BasePlatformSDK {
public:
    static constexpr const char* kClassName = "CorvaneStudios::CorvaneSDK::Android::AndroidPlatformSDK";
    // Registers this back end, over the given client, as the one Platform::Init creates.
    static void RegisterSelf(std::shared_ptr<IGameServicesClient> client,
                             std::shared_ptr<IScreenCapture> capture = nullptr);

    explicit AndroidPlatformSDK(std::shared_ptr<IGameServicesClient> client,
                                std::shared_ptr<IScreenCapture> capture = nullptr);
    ~AndroidPlatformSDK() override;

    SystemIdentifier systemId() const override { return SystemIdentifier::Mobile | SystemIdentifier::Android; }
    PlatformIdentifier platformId() const override { return PlatformIdentifier::Android; }
    PlatformFeature supportedFeatures() const override {
        return PlatformFeature::UserManagment | PlatformFeature::Achievements |
               PlatformFeature::AchievementsWithProgress | PlatformFeature::Leaderboards | PlatformFeature::SafeArea |
               PlatformFeature::ChangeUsers | PlatformFeature::ShowAchievementsUI | PlatformFeature::OpenURL;
    }

    void Init(std::shared_ptr<const Settings::PlatformSettings> settings) override;
    void Update() override;
    // Everything still queued is aborted; a local save under way discards its temporary file.
    void Shutdown() override;

    std::shared_ptr<const IUser> User() const override { return user; }
    bool IsUserSigningIn() const override { return isUserSigningIn; }
    std::shared_ptr<IAsyncRequest> SignIn(SignInOptions options) override;
    std::shared_ptr<IAsyncRequest> SignOut() override;

    std::shared_ptr<IAsyncRequestT<bool>> AreAchievementsUnlocked(
        const std::vector<AchievementID>& achievements) override;
    std::shared_ptr<IAsyncRequest> SetAchievementProgress(const AchievementID& achievement, float progress) override;
    std::shared_ptr<IAsyncRequest> LockAchievement(const AchievementID& achievement) override;
    std::shared_ptr<IAsyncRequest> ShowAchievementsUI() override;
    std::shared_ptr<IAsyncRequest> ShowWishlistUI() override;
    std::shared_ptr<IAsyncRequest> SetRichPresence(const RichPresenceID& richPresence,
                                                   const std::vector<std::string>& tokens) override;
    std::shared_ptr<IAsyncRequest> SetStat(const StatID& stat, float value,
                                           const std::vector<int32_t>& metadata) override;
    std::shared_ptr<IAsyncRequestT<LeaderboardResult>> GetLeaderboard(const StatID& stat) override;

    AsyncRequestScheduler& Scheduler() { return *requestQueue; }
    std::shared_ptr<const AndroidAchievementStorage> AchievementStorage() const { return achievementStorage; }

protected:
    std::shared_ptr<Internal::BaseStorageContainer> CreateContainer(const ContainerID& container) override;

private:
    std::shared_ptr<const Settings::AchievementDatabase> Achievements() const;

    AndroidServices services;
    std::shared_ptr<AsyncRequestScheduler> requestQueue = std::make_shared<AsyncRequestScheduler>();
    std::shared_ptr<AndroidUser> user;
    bool isUserSigningIn = false;
    std::shared_ptr<AndroidAchievementStorage> achievementStorage;
    // An achievement list that arrives after its player signed out (or signed in again) is dropped.
    uint64_t signInGeneration = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace CorvaneStudios::CorvaneSDK::Android
