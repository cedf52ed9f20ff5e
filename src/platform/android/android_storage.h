#pragma once
// Android storage containers: local files under the Android storage root, or cloud saved games of
// the game-services client while a signed-in user is present and cloud saves are on. Also the two
// bulk copies the back end runs around sign-in and sign-out when cloud and local data are kept in
// step.
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/android/cover_image.h"
#include "platform/android/game_services_client.h"
#include "platform/platform_sdk.h"
#include "platform/storage.h"

namespace CorvaneStudios::CorvaneSDK::Android {

// The signed-in player. Sign-out clears this object in place, so every container that holds it
// falls back to local files from then on.
class AndroidUser : public IUser {
public:
    AndroidUser() = default;
    // Read from the client's local player.
    explicit AndroidUser(const LocalPlayer& player) { LoadData(player); }

    int64_t UserID() const override { return userId; }
    std::string DisplayName() const override { return displayName; }
    bool Authenticated() const override { return authenticated; }
    const std::string& GoogleUserID() const { return googleUserId; }

    void LoadData(const LocalPlayer& player);
    void ClearUserData();

private:
    std::string googleUserId;
    int64_t userId = 0;
    std::string displayName;
    bool authenticated = false;
};

// What the back end's requests reach beyond the settings: the client, and the screen for covers.
struct AndroidServices {
    std::shared_ptr<IGameServicesClient> client;
    std::shared_ptr<IScreenCapture> capture;  // may be absent: games are then saved without a cover

    ISavedGames* SavedGames() const { return client ? client->SavedGames() : nullptr; }
};

extern const char* const kSelectSavedGameTitle;       // "Select saved game"
extern const char* const kNoSavedGameServiceMessage;  // the client has no saved-game service (offline)

// An app-wide handler for conflicts under the manual policy; without one each request keeps the
// original version.
class IAndroidConflictCallback {
public:
    virtual ~IAndroidConflictCallback() = default;
    virtual void OnConflictCallback(IConflictResolver& resolver, const SavedGameMeta& original,
                                    const Bytes& originalData, const SavedGameMeta& unmerged,
                                    const Bytes& unmergedData) = 0;
};

class AndroidConflictResolution {
public:
    static AndroidConflictResolution& Instance();
    static void ResetForTests();
    std::shared_ptr<IAndroidConflictCallback> ConflictCallbackResolution;
};

// The metadata of a commit: played time, "Saved game at " and the local date-time, and the cover
// as PNG when there is one.
MetaUpdate CreateSaveGameMetadata(const std::optional<Image>& savedImage, double totalPlaytimeSeconds);

class AndroidStorageContainer : public Internal::BaseStorageContainer {
public:
    AndroidStorageContainer(ContainerID id, std::shared_ptr<const Settings::PlatformSettings> settings,
                            std::shared_ptr<AsyncRequestScheduler> scheduler, std::shared_ptr<AndroidUser> user,
                            AndroidServices services);

    std::shared_ptr<IAsyncRequestT<Bytes>> LoadBytes(const std::string& filename) override;
    std::shared_ptr<IAsyncRequestT<std::string>> LoadText(const std::string& filename) override;
    std::shared_ptr<IAsyncRequest> SaveBytes(const std::string& filename, Bytes data) override;
    std::shared_ptr<IAsyncRequest> SaveText(const std::string& filename, const std::string& text) override;
    std::shared_ptr<IAsyncRequest> Delete(const std::string& filename) override;
    std::shared_ptr<IAsyncRequestT<bool>> FileExists(const std::string& filename) override;
    std::shared_ptr<IAsyncRequestT<std::vector<std::string>>> ListFiles() override;

    // Tested anew at every operation.
    bool ShouldUseCloudSave() const;

    const std::string& RootPath() const { return rootPath; }
    void SetRootPath(std::string value);
    bool UseCloudSaves() const { return useCloudSaves; }
    void SetUseCloudSaves(bool value) { useCloudSaves = value; }
    Settings::StandaloneStorageContainerBehaviour StorageContainerBehaviour() const { return behaviour; }
    void SetStorageContainerBehaviour(Settings::StandaloneStorageContainerBehaviour value);

    // The local path of a file, through the storage layer's guard; the bulk download uses it too.
    static ResolvedPath GetFilePath(const std::string& fileName,
                                    Settings::StandaloneStorageContainerBehaviour behaviour,
                                    const std::string& rootPath, const std::string& id);
    static ResolvedPath GetDirPath(Settings::StandaloneStorageContainerBehaviour behaviour, const std::string& rootPath,
                                   const std::string& id);

private:
    void RebuildLocal();

    std::shared_ptr<AsyncRequestScheduler> requestScheduler;
    std::string rootPath;
    Settings::StandaloneStorageContainerBehaviour behaviour;
    bool useCloudSaves;
    std::shared_ptr<AndroidUser> user;
    AndroidServices services;
    // Local mode is the storage layer's own local container over the same queue and root.
    std::unique_ptr<Internal::LocalStorageContainer> local;
};

// One cloud file operation: the selection screen, then the saved game opened by the caller's name,
// then the operation's own step.
class AndroidStorageRequest : public Internal::BaseStorageRequest {
public:
    AndroidStorageRequest(std::string filePath, StorageAccessMode access,
                          const std::shared_ptr<const Settings::PlatformSettings>& settings, AndroidServices services);

protected:
    void OnStarted() override;
    virtual void BeforeSelection() {}
    virtual void OnSaveGameOpened(SavedGameStatus status, const SavedGameMeta& game) {}

    void OnSaveGameSelected(SelectUiStatus status);
    void OpenSavedGame(const std::string& name);
    // The request's own conflict handler: keeps the original version, with a fresh cover and the
    // original's played time; the unmerged version is dropped. It resolves even when the request
    // has gone meanwhile, so the client's open is never left hanging.
    static void OnConflictCallback(const std::string& storageSnapshotImage, IScreenCapture* capture,
                                   IConflictResolver& resolver, const SavedGameMeta& original,
                                   const Bytes& originalData);

    ConflictCallback conflictCallback;
    std::string storageSnapshotImage;
    ConflictStrategy conflictResolutionStrategy = ConflictStrategy::UseLongestPlaytime;
    AndroidServices services;
};

class AndroidLoadStorageRequest : public AndroidStorageRequest {
public:
    AndroidLoadStorageRequest(std::string filePath, const std::shared_ptr<const Settings::PlatformSettings>& settings,
                              AndroidServices services);

protected:
    void OnSaveGameOpened(SavedGameStatus status, const SavedGameMeta& game) override;
};

class AndroidSaveStorageRequest : public AndroidStorageRequest {
public:
    AndroidSaveStorageRequest(std::string filePath, Bytes data,
                              const std::shared_ptr<const Settings::PlatformSettings>& settings,
                              AndroidServices services);

protected:
    void BeforeSelection() override;
    void OnSaveGameOpened(SavedGameStatus status, const SavedGameMeta& game) override;

private:
    std::optional<Image> savedImage;
};

class AndroidDeleteStorageRequest : public AndroidStorageRequest {
public:
    AndroidDeleteStorageRequest(std::string filePath, const std::shared_ptr<const Settings::PlatformSettings>& settings,
                                AndroidServices services);

protected:
    void OnSaveGameOpened(SavedGameStatus status, const SavedGameMeta& game) override;
};

// A failed fetch fails the request: "absent" must never be read into a lookup that did not happen,
// or a caller would write over the cloud copy it could not see.
class AndroidCheckIfFileExists : public Internal::AsyncRequestT<bool> {
public:
    AndroidCheckIfFileExists(std::string filePath, AndroidServices services);

protected:
    void OnStarted() override;

private:
    std::string filePath;
    AndroidServices services;
};

class AndroidListFiles : public Internal::AsyncRequestT<std::vector<std::string>> {
public:
    explicit AndroidListFiles(AndroidServices services);

protected:
    void OnStarted() override;

private:
    AndroidServices services;
};

// Base of the two bulk copies. Local files live under the standalone block's root; downloads are
// placed by the Android block's path rule with storageNameExtension standing for the container id.
class AndroidCacheFiles : public Internal::AsyncRequest {
public:
    AndroidCacheFiles(std::shared_ptr<const Settings::PlatformSettings> settings, AndroidServices services);

    const std::string& RootPath() const { return rootPath; }

protected:
    std::shared_ptr<const Settings::PlatformSettings> localSettings;
    std::string rootPath;
    ConflictStrategy conflictResolutionStrategy;
    Settings::StandaloneStorageContainerBehaviour storageContainerBehaviour;
    std::string storageNameExtension;
    std::string storageSnapshotImage;
    AndroidServices services;
    ISavedGames* savedGameClient = nullptr;
};

// Uploads every local file as a saved game after sign-in. A file that cannot be read is never
// sent (its buffer would be zeros); the others are uploaded and the request then fails naming it.
class AndroidCacheFilesCloud : public AndroidCacheFiles {
public:
    using AndroidCacheFiles::AndroidCacheFiles;
    ~AndroidCacheFilesCloud() override;

    // The bare name a local file is uploaded under: the text after its last separator.
    static std::string TrimFilename(const std::string& path);

protected:
    void OnStarted() override;
    void OnUpdate() override;
    void OnCompleted() override;

private:
    struct PendingRead {
        std::string name;
        std::string path;
        std::future<FileIo::IoResult> task;
    };
    void LoadLocalSavesFromList(const std::vector<std::string>& paths);
    void SaveCachedGames();
    void OnSaveOpened(const std::string& name, SavedGameStatus status, const SavedGameMeta& game);
    void OnSavedGameWritten(SavedGameStatus status);
    void FinishIfDone();
    void JoinReads();

    std::optional<Image> savedImage;
    std::map<std::string, Bytes> cachedSaves;
    std::vector<PendingRead> tasks;
    std::vector<std::string> unreadFiles;
    bool isLoading = false;
    int counter = 0;
};

// Downloads every saved game into local files before sign-out. Each file is written beside its
// target and renamed over it once complete; the request fails when any write failed, so the
// sign-out that waits for it does not go ahead with local copies missing. Cloud names that the
// storage guard refuses are skipped.
class AndroidCacheFilesLocal : public AndroidCacheFiles {
public:
    using AndroidCacheFiles::AndroidCacheFiles;
    ~AndroidCacheFilesLocal() override;

protected:
    void OnStarted() override;
    void OnUpdate() override;
    void OnCompleted() override;

private:
    struct PendingWrite {
        std::string path;      // the target
        std::string tempPath;  // written first, renamed over the target when complete
        std::future<FileIo::IoResult> task;
    };
    void ListSavedGames(SavedGameStatus status, const std::vector<SavedGameMeta>& games);
    void OnSaveOpened(SavedGameStatus status, const SavedGameMeta& game);
    void OnSavedGameDataRead(const std::string& name, SavedGameStatus status, const Bytes& data);
    void GameAnswered();
    void SaveCachedGames();
    void JoinWrites(std::vector<std::string>* failures);

    std::map<std::string, Bytes> cachedSaves;
    std::vector<PendingWrite> tasks;
    std::vector<std::string> writeFailures;
    bool isLoading = false;
    bool isSaving = false;
    bool hasTasks = false;
    int counter = 0;
};

}  // namespace CorvaneStudios::CorvaneSDK::Android
