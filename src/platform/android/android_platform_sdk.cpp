/*
 * Android back end on top of a game-services client that answers through callbacks. Operations are
 * request objects: constructors look up ids and fail early on bad input, OnStarted calls the
 * client, and the callback ends the request if it still exists. AndroidPlatformSDK puts them on
 * requestQueue, which Update drives, and keeps the state they share, the user and the achievement
 * storage. SignIn fills both and SignOut empties both. Requests work with what was there when they
 * were made, so achievement requests need a sign-in, and its achievement list, first.
 */
#include "platform/android/android_platform_sdk.h"

#include <cmath>

#include "engine/log.h"
#include "platform/android/android_clock.h"
#include "platform/android/detail/answer.h"
#include "platform/platform.h"

namespace CorvaneStudios::CorvaneSDK::Android {

namespace {

using detail::AnswerTo;
using detail::WeakOf;
using Internal::NoopAsyncRequest;
using Internal::NoopAsyncRequestT;

constexpr float kAchievementTimeoutSeconds = 10.0f;
constexpr const char* kNoClientMessage = "The game-services client is not available.";

// Both leaderboard requests fail at creation the same way; the first failure is the one kept.
std::string LookUpLeaderboard(Internal::AsyncRequest& request, const std::shared_ptr<const AndroidUser>& user,
                              const StatID& key, const std::shared_ptr<const Settings::PlatformSettings>& settings) {
    // No return here: the lookup goes on and may even yield an id for a request that has already
    // failed.
    if (!user) {
        request.Fail("User not logged in.");
    }
    std::optional<std::string> androidId;
    if (settings && settings->Shared().Leaderboards()) {
        androidId = settings->Shared().Leaderboards()->GetAndroidID(key);
    }
    if (!androidId) {
        request.Fail("Leaderboard " + key.ToString() + " not found in leaderboards database");
        return std::string();
    }
    return *androidId;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Requests

AndroidAchievementStorage::AndroidAchievementStorage(const std::vector<AchievementState>& list) {
    for (const AchievementState& a : list) {
        data[a.id] = AndroidAchievement{a.id, a.percentCompleted};
    }
}

bool AndroidAchievementStorage::IsCompleted(const std::string& id) const {
    auto it = data.find(id);
    return it != data.end() && it->second.percentCompleted >= 100.0;
}

void AndroidAchievementStorage::SetProgress(const std::string& id, double percent) {
    // Adds the id when it is new. The latest report replaces the old value even when it is lower.
    AndroidAchievement& entry = data[id];
    entry.id = id;
    entry.percentCompleted = percent;
}

SignInRequest::SignInRequest(std::shared_ptr<IGameServicesClient> client, SignInOptions signInOptions)
    : options(InteractivityFor(signInOptions)), client(std::move(client)) {}

SignInInteractivity SignInRequest::InteractivityFor(SignInOptions signInOptions) {
    return HasFlag(signInOptions, SignInOptions::TrySilent) ? SignInInteractivity::PromptAtMostOnce
                                                            : SignInInteractivity::PromptWhenNeeded;
}

void SignInRequest::OnStarted() {
    if (!client) {
        Fail(kNoClientMessage);
        return;
    }
    std::weak_ptr<SignInRequest> weak = WeakOf(this);
    std::shared_ptr<IGameServicesClient> c = client;
    // The callback holds the request weakly, so a late answer does not keep it alive. The client
    // is held strongly, because the success case reads the signed-in player from it.
    client->Authenticate(options, [weak, c](SignInStatus status) {
        AnswerTo(weak, [&](SignInRequest& r) {
            switch (status) {
            case SignInStatus::Success: r.Success(std::make_shared<AndroidUser>(c->GetLocalPlayer())); break;
            case SignInStatus::ConfigurationError: r.Fail("Authentication failed - developer error."); break;
            case SignInStatus::Cancelled: r.Fail("Authentication canceled."); break;
            default: r.Fail("Authentication failed."); break;
            }
        });
    });
}

SignOutRequest::SignOutRequest(std::shared_ptr<IGameServicesClient> client, std::shared_ptr<AndroidUser> user)
    : client(std::move(client)), user(std::move(user)) {}

void SignOutRequest::OnStarted() {
    // The client is asked only when it reports a signed-in player; the steps below run either way,
    // so the request succeeds even without a client.
    if (client && client->GetLocalPlayer().authenticated) {
        client->SignOut();
    }
    // Cleared whatever the client thought, so no container goes on using the cloud for a player
    // who has signed out.
    if (user) {
        user->ClearUserData();
    }
    Success();
}

AndroidAchievementUnlockedCheck::AndroidAchievementUnlockedCheck(
    std::shared_ptr<const AndroidAchievementStorage> storage,
    std::shared_ptr<const Settings::AchievementDatabase> database, const std::vector<AchievementID>& asked)
    : achievementStorage(std::move(storage)) {
    if (!achievementStorage) {
        Fail("Achievement storage missing.");
        return;
    }
    if (!database) {
        Fail("Achievement database missing.");
        return;
    }
    // Achievements with an unknown or empty Android id are dropped, and the request fails only
    // when none is left. Asked for A and B with only A known, the answer depends on A alone.
    for (const AchievementID& key : asked) {
        std::optional<std::string> id = database->GetAndroidAchivementID(key);
        if (id && !id->empty()) {
            keys.push_back(*id);
        }
    }
    if (keys.empty()) {
        Fail("Requested achievements not found in achievement database.");
        return;
    }
    Timeout = kAchievementTimeoutSeconds;
}

void AndroidAchievementUnlockedCheck::OnStarted() {
    // Completion is read when the request starts, from the storage that
    // AndroidSetAchievementProgress updates, so progress reported since the request was made
    // counts. The first id below 100 percent settles the answer.
    for (const std::string& id : keys) {
        if (!achievementStorage->IsCompleted(id)) {
            Success(false);
            return;
        }
    }
    Success(true);
}

double AndroidSetAchievementProgress::PercentFromProgress(float fraction) {
    // Gives whole percents. In the default rounding mode a half goes to the even neighbour, so
    // 0.125 gives 12, and 0.996 already gives 100, which IsCompleted takes as done. NaN passes
    // both tests below and comes out as NaN.
    const double percent = std::nearbyint(static_cast<double>(fraction) * 100.0);
    if (percent < 0.0) {
        return 0.0;
    }
    if (percent > 100.0) {
        return 100.0;
    }
    return percent;
}

AndroidSetAchievementProgress::AndroidSetAchievementProgress(
    std::shared_ptr<IGameServicesClient> client, std::shared_ptr<AndroidAchievementStorage> storage,
    std::shared_ptr<const Settings::AchievementDatabase> database, const AchievementID& achievement, float fraction)
    : client(std::move(client)), achievementStorage(std::move(storage)) {
    progress = PercentFromProgress(fraction);
    if (!achievementStorage) {
        Fail("Achievement storage missing.");
        return;
    }
    if (!database) {
        Fail("Achievement Database missing.");
        return;
    }
    std::optional<std::string> id = database->GetAndroidAchivementID(achievement);
    if (!id || id->empty()) {
        Fail("Achievement key invalid (" + achievement.ToString() + ").");
        return;
    }
    // PercentFromProgress lets NaN through, so it is stopped here. The test follows the lookup, so
    // an unknown achievement is the reason given when both are wrong.
    if (std::isnan(fraction)) {
        Fail(ArgumentError("Achievement progress is not a number.", "progress"));
        return;
    }
    achievementId = *id;
    Timeout = kAchievementTimeoutSeconds;
}

void AndroidSetAchievementProgress::OnStarted() {
    if (!client) {
        Fail(kNoClientMessage);
        return;
    }
    std::weak_ptr<AndroidSetAchievementProgress> weak = WeakOf(this);
    // The storage is held apart from the request: a success that arrives after the request has
    // timed out is still the player's progress.
    std::shared_ptr<AndroidAchievementStorage> storage = achievementStorage;
    const std::string id = achievementId;
    const double percent = progress;
    client->ReportProgress(id, percent, [weak, storage, id, percent](bool ok) {
        if (ok && storage) {
            // This is the storage the request was made with; if another sign-in has replaced it in
            // the SDK, the new one is left alone. It is updated before the request ends, so
            // whoever is told of the success finds the new percentage in it.
            storage->SetProgress(id, percent);
        }
        AnswerTo(weak, [&](AndroidSetAchievementProgress& r) {
            if (!ok) {
                r.Fail("Failed to report achievement (" + id + ").");
                return;
            }
            r.Success(true);
        });
    });
}

// Succeeds as soon as the call has been made, as ShowAchievementsUi gives no answer to wait for.
void AndroidShowAchievementUIRequest::OnStarted() {
    if (client) {
        client->ShowAchievementsUi();
    }
    Success();
}

GetLeaderboardRequest::GetLeaderboardRequest(std::shared_ptr<IGameServicesClient> client, const StatID& key,
                                             std::shared_ptr<const AndroidUser> user,
                                             const std::shared_ptr<const Settings::PlatformSettings>& settings)
    : client(std::move(client)) {
    leaderboardId = LookUpLeaderboard(*this, user, key, settings);
}

void GetLeaderboardRequest::OnStarted() {
    if (!client) {
        Fail(kNoClientMessage);
        return;
    }
    std::weak_ptr<GetLeaderboardRequest> weak = WeakOf(this);
    const std::string id = leaderboardId;
    client->LoadScores(id, [weak, id](bool ok, const std::vector<Score>& scores) {
        AnswerTo(weak, [&](GetLeaderboardRequest& r) {
            if (!ok) {
                r.Fail("Could not get leaderboard with ID: " + id);
                return;
            }
            // Row values are matched to columns by position, so each row below must give the score
            // first and the date second.
            std::vector<Internal::LeaderboardColumn> columns{
                {"Score", Internal::LeaderboardColumnType::Integer},
                {"Date", Internal::LeaderboardColumnType::DateTime},
            };
            std::vector<Internal::LeaderboardRow> rows;
            rows.reserve(scores.size());
            for (const Score& s : scores) {
                // A row's rank is unsigned: a negative rank becomes 0 instead of wrapping to a
                // huge number.
                const uint32_t rank = s.rank > 0 ? static_cast<uint32_t>(s.rank) : 0u;
                rows.emplace_back(s.userId, rank,
                                  std::vector<std::string>{std::to_string(s.value), DateTimeText(s.dateUnixMs)});
            }
            // The result carries the Android leaderboard id as its StatID, not the key the caller
            // asked with. Rows keep the order the client gave.
            r.Success(std::make_shared<Internal::Leaderboard>(StatID(id), std::move(columns), std::move(rows)));
        });
    });
}

SetStatRequest::SetStatRequest(std::shared_ptr<IGameServicesClient> client, std::shared_ptr<const AndroidUser> user,
                               const StatID& key, const std::shared_ptr<const Settings::PlatformSettings>& settings,
                               double raw)
    : client(std::move(client)) {
    // Runs before the range check, so a missing user or leaderboard stays the reported reason when
    // the value is bad as well.
    leaderboardId = LookUpLeaderboard(*this, user, key, settings);
    // Halves go to the even neighbour in the default rounding mode: 2.5 becomes 2 and 3.5 becomes
    // 4.
    const double rounded = std::nearbyint(raw);
    // 2^63 is exactly representable; everything from it up (and NaN) has no int64 value.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
        Fail(ArgumentError("The stat value is not a number or lies outside the range of a 64-bit integer.", "value"));
        return;
    }
    value = static_cast<int64_t>(rounded);
}

void SetStatRequest::OnStarted() {
    if (!client) {
        Fail(kNoClientMessage);
        return;
    }
    std::weak_ptr<SetStatRequest> weak = WeakOf(this);
    const std::string id = leaderboardId;
    client->ReportScore(value, id, [weak, id](bool ok) {
        AnswerTo(weak, [&](SetStatRequest& r) {
            if (!ok) {
                r.Fail("Failed to update leaderboard with id " + id + ".");
                return;
            }
            r.Success();
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Back end

void AndroidPlatformSDK::RegisterSelf(std::shared_ptr<IGameServicesClient> client,
                                      std::shared_ptr<IScreenCapture> capture) {
    // No back end is created yet. The registered function holds both services, so the back ends it
    // makes share one client and one capture.
    Platform::RegisterPlatformSDK([client, capture]() { return std::make_unique<AndroidPlatformSDK>(client, capture); },
                                  kClassName);
}

AndroidPlatformSDK::AndroidPlatformSDK(std::shared_ptr<IGameServicesClient> client,
                                       std::shared_ptr<IScreenCapture> capture) {
    services.client = std::move(client);
    services.capture = std::move(capture);
}

// Ends the requests while the members their continuations use still exist.
AndroidPlatformSDK::~AndroidPlatformSDK() { requestQueue->AbortAll(); }

void AndroidPlatformSDK::Init(std::shared_ptr<const Settings::PlatformSettings> value) {
    BasePlatformSDK::Init(std::move(value));
    if (services.client) {
        services.client->Configure(true);
        services.client->ActivateAsSocial();
    } else {
        engine::Log::Error("The Android back end has no game-services client; sign-in and cloud saves will fail");
    }
    // Set even without a client; the requests that depend on one then fail one by one with
    // kNoClientMessage.
    SetIsInitialized(true);
}

void AndroidPlatformSDK::Update() {
    BasePlatformSDK::Update();
    requestQueue->Update();
}

void AndroidPlatformSDK::Shutdown() { requestQueue->AbortAll(); }

std::shared_ptr<const Settings::AchievementDatabase> AndroidPlatformSDK::Achievements() const {
    return settings ? settings->Shared().achievements : nullptr;
}

std::shared_ptr<IAsyncRequest> AndroidPlatformSDK::SignIn(SignInOptions options) {
    isUserSigningIn = true;
    // Numbers this sign-in so that a late achievement list can be told from a current one. If this
    // is 1 and a sign-out raises the counter to 2, the list asked for under 1 is dropped.
    const uint64_t generation = ++signInGeneration;
    std::weak_ptr<bool> token = alive;
    auto signIn = std::make_shared<SignInRequest>(services.client, options);
    std::shared_ptr<Internal::AsyncRequest> chain =
        signIn->ContinueWithResult([this, token, generation](IAsyncRequestT<std::shared_ptr<AndroidUser>>& r) {
            if (token.expired()) {
                return;
            }
            isUserSigningIn = false;
            // A failed sign-in also drops the user of an earlier one.
            user = r.State() == AsyncRequestState::Success ? r.Result() : nullptr;
            if (!user || !services.client) {
                return;
            }
            // The list comes by its own callback, so signing in can finish before it is there.
            // After a first sign-in achievementStorage stays null until then, and achievement
            // requests made in that time fail for lack of storage.
            services.client->LoadAchievements([this, token, generation](const std::vector<AchievementState>& list) {
                // Three cases are turned away: the SDK is gone, a newer sign-in or a sign-out has
                // moved the counter, or no user is left.
                if (token.expired() || generation != signInGeneration || !user) {
                    return;
                }
                achievementStorage = std::make_shared<AndroidAchievementStorage>(list);
            });
        });
    // Attached behind the continuation above and before scheduling, so the sync comes after user
    // has been set.
    if (settings && settings->Android().syncCloudAndLocalData) {
        chain->Continue(std::make_shared<AndroidCacheFilesCloud>(settings, services));
    }
    requestQueue->Schedule(chain);
    return chain;
}

std::shared_ptr<IAsyncRequest> AndroidPlatformSDK::SignOut() {
    // The request gets the same AndroidUser object that CreateContainer hands on, so clearing it
    // also reaches whatever still shares that object.
    auto signOut = std::make_shared<SignOutRequest>(services.client, user);
    std::shared_ptr<Internal::AsyncRequest> head = signOut;
    if (settings && settings->Android().syncCloudAndLocalData) {
        // Download first; the sign-out runs only when every saved game is safely on the device.
        head = std::make_shared<AndroidCacheFilesLocal>(settings, services)->Continue(signOut);
    }
    std::weak_ptr<bool> token = alive;
    // signOut is captured to tell whether it ever ran: with the download in front, this
    // continuation can be reached while signOut is still Idle.
    std::shared_ptr<Internal::AsyncRequest> chain = head->ContinueWith([this, token, signOut](IAsyncRequest&) {
        if (token.expired() || signOut->State() == AsyncRequestState::Idle) {
            return;  // the download failed: the player stays signed in, the containers stay
        }
        ClearContainers();
        user.reset();
        achievementStorage.reset();
        // Makes achievement lists still on their way stale, so they cannot bring back the storage
        // just dropped.
        signInGeneration++;
    });
    requestQueue->Schedule(chain);
    return chain;
}

std::shared_ptr<IAsyncRequestT<bool>> AndroidPlatformSDK::AreAchievementsUnlocked(
    const std::vector<AchievementID>& keys) {
    // Storage and database are taken now, not when the request's turn comes. A request made before
    // the achievement list has arrived fails at once, even if the list comes a moment later.
    return requestQueue->Add(
        std::make_shared<AndroidAchievementUnlockedCheck>(achievementStorage, Achievements(), keys));
}

std::shared_ptr<IAsyncRequest> AndroidPlatformSDK::SetAchievementProgress(const AchievementID& achievement,
                                                                          float progress) {
    return requestQueue->Add(std::make_shared<AndroidSetAchievementProgress>(services.client, achievementStorage,
                                                                             Achievements(), achievement, progress));
}

std::shared_ptr<IAsyncRequest> AndroidPlatformSDK::LockAchievement(const AchievementID&) {
    // Answered with a no-op request that names the feature and does not go through the queue, as
    // are the wishlist and rich presence below.
    return std::make_shared<NoopAsyncRequest>(PlatformFeature::LockAchievements);
}

std::shared_ptr<IAsyncRequest> AndroidPlatformSDK::ShowAchievementsUI() {
    return requestQueue->Add(std::make_shared<AndroidShowAchievementUIRequest>(services.client));
}

std::shared_ptr<IAsyncRequest> AndroidPlatformSDK::ShowWishlistUI() {
    return std::make_shared<NoopAsyncRequest>(PlatformFeature::Wishlist);
}

std::shared_ptr<IAsyncRequest> AndroidPlatformSDK::SetRichPresence(const RichPresenceID&,
                                                                   const std::vector<std::string>&) {
    return std::make_shared<NoopAsyncRequestT<bool>>(PlatformFeature::RichPresence);
}

std::shared_ptr<IAsyncRequest> AndroidPlatformSDK::SetStat(const StatID& stat, float value,
                                                           const std::vector<int32_t>&) {
    // A float holds every whole number only up to 2^24, so 16777217 arrives here as 16777216. The
    // last parameter is not used.
    return requestQueue->Add(
        std::make_shared<SetStatRequest>(services.client, user, stat, settings, static_cast<double>(value)));
}

std::shared_ptr<IAsyncRequestT<LeaderboardResult>> AndroidPlatformSDK::GetLeaderboard(const StatID& stat) {
    return requestQueue->Add(std::make_shared<GetLeaderboardRequest>(services.client, stat, user, settings));
}

std::shared_ptr<Internal::BaseStorageContainer> AndroidPlatformSDK::CreateContainer(const ContainerID& container) {
    // The container works with the SDK's own queue and the current user, which is null when nobody
    // is signed in. SignOut calls ClearContainers after the user's data has been cleared.
    return std::make_shared<AndroidStorageContainer>(container, settings, requestQueue, user, services);
}

}  // namespace CorvaneStudios::CorvaneSDK::Android
