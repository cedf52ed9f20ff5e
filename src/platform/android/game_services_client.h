#pragma once
// What the Android back end needs of the device's game-services client: sign-in and the local
// player, saved games with their selection screen and conflict resolution, achievements and
// scores. The device's own client library is wrapped behind this; every answer arrives later,
// on the main thread, through the handler passed with the call.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/platform_settings.h"

namespace CorvaneStudios::CorvaneSDK::Android {

enum class SignInInteractivity { PromptAtMostOnce, PromptWhenNeeded };

enum class SignInStatus { Success, ConfigurationError, Cancelled, Failed };
enum class SavedGameStatus { Success, TimedOut, Failed, NotAuthenticated, InvalidInput };
enum class SelectUiStatus { Selected, Closed, Failed, TimedOut, NotAuthenticated };

// Where an open or a listing may take its data from.
enum class DataSource { CacheOrNetwork, NetworkOnly };

// The client's conflict strategies carry the same names and numbers as the settings' values.
using ConflictStrategy = Settings::StorageConflictResolution;

// The status names that failure messages quote.
const char* to_string(SignInStatus status);
const char* to_string(SavedGameStatus status);
const char* to_string(SelectUiStatus status);

struct LocalPlayer {
    bool authenticated = false;
    std::string id;
    std::string userName;
};

struct AchievementState {
    std::string id;
    double percentCompleted = 0.0;  // 0 to 100
};

struct Score {
    int64_t value = 0;
    int64_t dateUnixMs = 0;
    std::string userId;
    int32_t rank = 0;
};

struct SavedGameMeta {
    std::string filename;
    int64_t lastModifiedUnixMs = 0;
    double playedSeconds = 0.0;
    std::string description;
};

// What a commit changes besides the data; absent fields stay as they were.
struct MetaUpdate {
    std::optional<double> playedSeconds;
    std::optional<std::string> description;
    std::optional<Bytes> coverPng;
};

// Handed to a manual conflict handler; the open completes with the version chosen here.
class IConflictResolver {
public:
    virtual ~IConflictResolver() = default;
    virtual void Choose(const SavedGameMeta& chosen, const MetaUpdate& update, const Bytes& data) = 0;
};

using ConflictCallback =
    std::function<void(IConflictResolver& resolver, const SavedGameMeta& original, const Bytes& originalData,
                       const SavedGameMeta& unmerged, const Bytes& unmergedData)>;
using SelectCallback = std::function<void(SelectUiStatus, const SavedGameMeta&)>;
using OpenCallback = std::function<void(SavedGameStatus, const SavedGameMeta&)>;
using ReadCallback = std::function<void(SavedGameStatus, const Bytes&)>;
using CommitCallback = std::function<void(SavedGameStatus, const SavedGameMeta&)>;
using FetchCallback = std::function<void(SavedGameStatus, const std::vector<SavedGameMeta>&)>;

class ISavedGames {
public:
    virtual ~ISavedGames() = default;
    virtual void ShowSelectUi(const std::string& title, int maxShown, bool allowCreate, bool allowDelete,
                              SelectCallback callback) = 0;
    virtual void OpenAuto(const std::string& name, DataSource source, ConflictStrategy strategy,
                          OpenCallback callback) = 0;
    // With prefetch both versions' data are fetched before the conflict handler is called.
    virtual void OpenManual(const std::string& name, DataSource source, bool prefetch, ConflictCallback onConflict,
                            OpenCallback callback) = 0;
    virtual void Read(const SavedGameMeta& game, ReadCallback callback) = 0;
    virtual void Commit(const SavedGameMeta& game, const MetaUpdate& update, const Bytes& data,
                        CommitCallback callback) = 0;
    // Nothing is awaited.
    virtual void Delete(const SavedGameMeta& game) = 0;
    virtual void FetchAll(DataSource source, FetchCallback callback) = 0;
};

class IGameServicesClient {
public:
    virtual ~IGameServicesClient() = default;
    virtual void Configure(bool enableSavedGames) = 0;
    // Initialises the client and makes it the engine's social platform, through which the
    // achievement and score calls below go.
    virtual void ActivateAsSocial() = 0;
    virtual void Authenticate(SignInInteractivity interactivity, std::function<void(SignInStatus)> callback) = 0;
    virtual LocalPlayer GetLocalPlayer() const = 0;
    // Takes effect at once.
    virtual void SignOut() = 0;
    // nullptr while the saved-game service is unavailable (no connection).
    virtual ISavedGames* SavedGames() = 0;

    virtual void LoadAchievements(std::function<void(const std::vector<AchievementState>&)> callback) = 0;
    virtual void ReportProgress(const std::string& id, double percent, std::function<void(bool)> callback) = 0;
    virtual void ShowAchievementsUi() = 0;
    virtual void ReportScore(int64_t value, const std::string& leaderboardId, std::function<void(bool)> callback) = 0;
    virtual void LoadScores(const std::string& leaderboardId,
                            std::function<void(bool, const std::vector<Score>&)> callback) = 0;
};

}  // namespace CorvaneStudios::CorvaneSDK::Android
