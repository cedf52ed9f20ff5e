/*
 * Keeps a game's files as cloud saved games while an authenticated player has cloud saves turned
 * on, and as local files otherwise. The container decides this for each call, then either forwards
 * to its local container or queues a request. Load, save and delete requests share one path: show
 * the selection screen, open the named game with conflict handling, then act in OnSaveGameOpened.
 * Two bulk requests copy local files to the cloud or saved games to local files; they count the
 * client's answers and let OnUpdate collect background file tasks. Client callbacks hold only weak
 * pointers to their request.
 */
#include "platform/android/android_storage.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <set>
#include <system_error>

#include "engine/files.h"
#include "engine/log.h"
#include "platform/android/android_clock.h"
#include "platform/android/detail/answer.h"
#include "platform/standalone_platform_sdk.h"

namespace fs = std::filesystem;

namespace CorvaneStudios::CorvaneSDK::Android {

const char* const kSelectSavedGameTitle = "Select saved game";
const char* const kNoSavedGameServiceMessage =
    "The game-services client is not available: there is no internet connection.";

namespace {

using detail::AnswerTo;
using detail::WeakOf;
using Settings::StandaloneStorageContainerBehaviour;

constexpr int kSelectMaxShown = 5;

// Shared error text: Failed("load file", "X") gives "Android load file failed with error - X".
std::string Failed(const char* what, const char* statusName) {
    return std::string("Android ") + what + " failed with error - " + statusName;
}

// Wall-clock time since the game was last modified; the single save and the upload both pass it on
// as the played time. The cast comes after the subtraction and before the division, so 90500 ms
// gives 90.5 and the fraction is kept.
double PlayedSecondsSince(const SavedGameMeta& game) {
    return static_cast<double>(WallClock::NowUnixMs() - game.lastModifiedUnixMs) / 1000.0;
}

// Replaces null settings with default ones, so the constructors that call this can dereference the
// result without a check.
std::shared_ptr<const Settings::PlatformSettings> OrDefault(std::shared_ptr<const Settings::PlatformSettings> s) {
    return s ? std::move(s) : std::make_shared<const Settings::PlatformSettings>();
}

// Puts the separator before a name once there is text, so {"a", "b"} gives "a, b" and an empty
// list gives an empty string.
std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) {
        if (!text.empty()) {
            text += ", ";
        }
        text += n;
    }
    return text;
}

}  // namespace

// Both ids come from player.id: googleUserId keeps the text as it is, userId is the number derived
// from it.
void AndroidUser::LoadData(const LocalPlayer& player) {
    authenticated = player.authenticated;
    userId = Standalone::StandaloneUser::IdForLoginName(player.id);
    googleUserId = player.id;
    displayName = player.userName;
}

// Empties the user in place instead of replacing it. Storage containers hold the same object
// through a shared pointer, so they see the change without being told.
void AndroidUser::ClearUserData() {
    authenticated = false;
    googleUserId.clear();
    displayName.clear();
    userId = 0;
}

// A function-local static: built on first use, and every caller gets the same instance.
AndroidConflictResolution& AndroidConflictResolution::Instance() {
    static AndroidConflictResolution instance;
    return instance;
}

// Drops the registered handler. Requests that were already constructed keep their own reference to
// it and go on using it.
void AndroidConflictResolution::ResetForTests() { Instance().ConflictCallbackResolution.reset(); }

// Describes a save for the client: played time, a dated description and, when there is an image, a
// PNG cover. A cover that cannot be encoded is logged and left unset, so it never stops the save
// itself.
MetaUpdate CreateSaveGameMetadata(const std::optional<Image>& savedImage, double totalPlaytimeSeconds) {
    MetaUpdate update;
    update.playedSeconds = totalPlaytimeSeconds;
    update.description = "Saved game at " + DateTimeText(WallClock::NowUnixMs());
    if (savedImage) {
        update.coverPng = Png::Encode(*savedImage);
        if (!update.coverPng) {
            engine::Log::Warning("The saved-game cover could not be encoded; saving without it");
        }
    }
    return update;
}

// ---------------------------------------------------------------------------------------------
// Container

AndroidStorageContainer::AndroidStorageContainer(ContainerID id, std::shared_ptr<const Settings::PlatformSettings> s,
                                                 std::shared_ptr<AsyncRequestScheduler> scheduler,
                                                 std::shared_ptr<AndroidUser> user, AndroidServices services)
    : BaseStorageContainer(std::move(id), OrDefault(std::move(s))),
      requestScheduler(std::move(scheduler)),
      user(std::move(user)),
      services(std::move(services)) {
    // Reads the settings member, not the parameter s, which has been moved from by now. OrDefault
    // has made sure that the member is not null.
    const Settings::AndroidPlatformSettings& android = settings->Android();
    rootPath = Settings::FilePathRootExtensions::Path(android.storageRoot, "");
    behaviour = android.storageContainerBehaviour;
    useCloudSaves = android.useCloudSaves;
    RebuildLocal();
}

// The local container receives its root path and behaviour only through its constructor, so a
// change to either needs a new one. Without this call in the setters, local requests would keep
// using the old location.
void AndroidStorageContainer::RebuildLocal() {
    local = std::make_unique<Internal::LocalStorageContainer>(ID(), settings, requestScheduler, rootPath, behaviour);
}

void AndroidStorageContainer::SetRootPath(std::string value) {
    rootPath = std::move(value);
    RebuildLocal();
}

void AndroidStorageContainer::SetStorageContainerBehaviour(StandaloneStorageContainerBehaviour value) {
    behaviour = value;
    RebuildLocal();
}

// Asked again for every operation, so a container that outlives a sign-in or sign-out switches
// between cloud and local with its next call. A null user means local. Nothing here moves files
// from one side to the other.
bool AndroidStorageContainer::ShouldUseCloudSave() const { return user && user->Authenticated() && useCloudSaves; }

// The argument order differs from ResolveInside, which takes root, id and file name first. All
// three are strings, so a swap would still compile and resolve to the wrong path. The bulk
// download uses this method too, to turn cloud names into local paths.
ResolvedPath AndroidStorageContainer::GetFilePath(const std::string& fileName, StandaloneStorageContainerBehaviour b,
                                                  const std::string& root, const std::string& id) {
    return ResolveInside(root, id, fileName, b);
}

ResolvedPath AndroidStorageContainer::GetDirPath(StandaloneStorageContainerBehaviour b, const std::string& root,
                                                 const std::string& id) {
    return ResolveContainerDirectory(root, id, b);
}

std::shared_ptr<IAsyncRequestT<Bytes>> AndroidStorageContainer::LoadBytes(const std::string& filename) {
    if (!ShouldUseCloudSave()) {
        return local->LoadBytes(filename);
    }
    return requestScheduler->Add(std::make_shared<AndroidLoadStorageRequest>(filename, settings, services));
}

// Uses the same request class as LoadBytes; only the result interface that the caller gets
// differs.
std::shared_ptr<IAsyncRequestT<std::string>> AndroidStorageContainer::LoadText(const std::string& filename) {
    if (!ShouldUseCloudSave()) {
        return local->LoadText(filename);
    }
    return requestScheduler->Add(std::make_shared<AndroidLoadStorageRequest>(filename, settings, services));
}

std::shared_ptr<IAsyncRequest> AndroidStorageContainer::SaveBytes(const std::string& filename, Bytes data) {
    if (!ShouldUseCloudSave()) {
        return local->SaveBytes(filename, std::move(data));
    }
    return requestScheduler->Add(
        std::make_shared<AndroidSaveStorageRequest>(filename, std::move(data), settings, services));
}

std::shared_ptr<IAsyncRequest> AndroidStorageContainer::SaveText(const std::string& filename, const std::string& text) {
    if (!ShouldUseCloudSave()) {
        return local->SaveText(filename, text);
    }
    // Text is turned into bytes here, so the cloud save request has a single kind of payload to
    // commit.
    return requestScheduler->Add(std::make_shared<AndroidSaveStorageRequest>(
        filename, Internal::BaseStorageRequest::ConvertTextToBytes(text), settings, services));
}

std::shared_ptr<IAsyncRequest> AndroidStorageContainer::Delete(const std::string& filename) {
    if (!ShouldUseCloudSave()) {
        return local->Delete(filename);
    }
    return requestScheduler->Add(std::make_shared<AndroidDeleteStorageRequest>(filename, settings, services));
}

std::shared_ptr<IAsyncRequestT<bool>> AndroidStorageContainer::FileExists(const std::string& filename) {
    if (!ShouldUseCloudSave()) {
        return local->FileExists(filename);
    }
    return requestScheduler->Add(std::make_shared<AndroidCheckIfFileExists>(filename, services));
}

std::shared_ptr<IAsyncRequestT<std::vector<std::string>>> AndroidStorageContainer::ListFiles() {
    if (!ShouldUseCloudSave()) {
        return local->ListFiles();
    }
    return requestScheduler->Add(std::make_shared<AndroidListFiles>(services));
}

// ---------------------------------------------------------------------------------------------
// Cloud file requests

AndroidStorageRequest::AndroidStorageRequest(std::string filePath, StorageAccessMode access,
                                             const std::shared_ptr<const Settings::PlatformSettings>& s,
                                             AndroidServices services)
    : BaseStorageRequest(std::move(filePath), access), services(std::move(services)) {
    // A name that is empty or only white space fails already at construction: " \t" fails, " a"
    // passes. The loop reads the FilePath member because the parameter was moved into the base
    // class. Its unsigned char matters, since std::isspace is undefined for negative values, which
    // bytes above 127 can be as plain char.
    bool blank = true;
    for (unsigned char c : FilePath) {
        if (!std::isspace(c)) {
            blank = false;
            break;
        }
    }
    if (blank) {
        Fail(ArgumentError(kBlankFilenameMessage, "filename"));
    }
    // The handler is picked up once, at construction. The lambda holds its own shared pointer, so
    // replacing or resetting the registered handler later does not affect this request.
    if (std::shared_ptr<IAndroidConflictCallback> handler =
            AndroidConflictResolution::Instance().ConflictCallbackResolution) {
        conflictCallback = [handler](IConflictResolver& resolver, const SavedGameMeta& original,
                                     const Bytes& originalData, const SavedGameMeta& unmerged,
                                     const Bytes& unmergedData) {
            handler->OnConflictCallback(resolver, original, originalData, unmerged, unmergedData);
        };
    }
    const std::shared_ptr<const Settings::PlatformSettings> settings = OrDefault(s);
    storageSnapshotImage = settings->Android().storageSnapshotImage;
    conflictResolutionStrategy = settings->Android().storageConflictResolution;
}

// First step of every load, save and delete. It returns right after asking for the selection
// screen; the work goes on in OnSaveGameSelected when the client answers.
void AndroidStorageRequest::OnStarted() {
    ISavedGames* games = services.SavedGames();
    if (!games) {
        Fail(kNoSavedGameServiceMessage);
        return;
    }
    // Must run before the screen is requested: the save request takes its cover image in this
    // hook, while the selection screen is not yet up.
    BeforeSelection();
    // The callback holds a weak pointer, so a screen left open does not keep the request alive.
    std::weak_ptr<AndroidStorageRequest> weak = WeakOf(this);
    games->ShowSelectUi(kSelectSavedGameTitle, kSelectMaxShown, true, true,
                        [weak](SelectUiStatus status, const SavedGameMeta&) {
                            AnswerTo(weak, [&](AndroidStorageRequest& r) { r.OnSaveGameSelected(status); });
                        });
}

// Any status other than Selected, a cancelled screen included, fails the request before anything
// is opened or changed.
void AndroidStorageRequest::OnSaveGameSelected(SelectUiStatus status) {
    if (status != SelectUiStatus::Selected) {
        Fail(Failed("save game selection", to_string(status)));
        return;
    }
    // The screen only confirms; the game opened is the one the caller named.
    OpenSavedGame(FilePath);
}

void AndroidStorageRequest::OpenSavedGame(const std::string& name) {
    // Asked for again instead of being kept from OnStarted, because the player may take any length
    // of time on the selection screen and the service can be null by then.
    ISavedGames* games = services.SavedGames();
    if (!games) {
        Fail(kNoSavedGameServiceMessage);
        return;
    }
    std::weak_ptr<AndroidStorageRequest> weak = WeakOf(this);
    OpenCallback opened = [weak](SavedGameStatus status, const SavedGameMeta& game) {
        AnswerTo(weak, [&](AndroidStorageRequest& r) { r.OnSaveGameOpened(status, game); });
    };
    // Every strategy but UseManual is left to the client, which then needs no conflict callback.
    // UseManual goes on below with the registered handler or, without one, with the default that
    // keeps the original.
    if (conflictResolutionStrategy != ConflictStrategy::UseManual) {
        games->OpenAuto(name, DataSource::CacheOrNetwork, conflictResolutionStrategy, std::move(opened));
        return;
    }
    ConflictCallback onConflict = conflictCallback;
    if (!onConflict) {
        // Captures copies of the snapshot setting and the capture object instead of the request,
        // so a conflict can still be resolved after the request is gone.
        onConflict = [snapshot = storageSnapshotImage, capture = services.capture](
                         IConflictResolver& resolver, const SavedGameMeta& original, const Bytes& originalData,
                         const SavedGameMeta&, const Bytes&) {
            OnConflictCallback(snapshot, capture.get(), resolver, original, originalData);
        };
    }
    games->OpenManual(name, DataSource::CacheOrNetwork, true, std::move(onConflict), std::move(opened));
}

// Default answer to a conflict: the original wins with its own data, and the unmerged version is
// not used. The update carries over the original's played time, so resolving a conflict does not
// alter it, and gets a new cover if an image can be had.
void AndroidStorageRequest::OnConflictCallback(const std::string& snapshot, IScreenCapture* capture,
                                               IConflictResolver& resolver, const SavedGameMeta& original,
                                               const Bytes& originalData) {
    MetaUpdate update;
    update.playedSeconds = original.playedSeconds;
    if (std::optional<Image> cover = GetScreenshot(snapshot, capture)) {
        update.coverPng = Png::Encode(*cover);
    }
    resolver.Choose(original, update, originalData);
}

AndroidLoadStorageRequest::AndroidLoadStorageRequest(std::string filePath,
                                                     const std::shared_ptr<const Settings::PlatformSettings>& settings,
                                                     AndroidServices services)
    : AndroidStorageRequest(std::move(filePath), StorageAccessMode::Read, settings, std::move(services)) {}

void AndroidLoadStorageRequest::OnSaveGameOpened(SavedGameStatus status, const SavedGameMeta& game) {
    ISavedGames* games = services.SavedGames();
    if (status != SavedGameStatus::Success || !games) {
        // Reached in two cases: the open failed, or it succeeded but the service is gone. The
        // second is reported as Failed, since the text would otherwise name Success as the error.
        Fail(Failed("load file", to_string(status != SavedGameStatus::Success ? status : SavedGameStatus::Failed)));
        return;
    }
    std::weak_ptr<AndroidLoadStorageRequest> weak = WeakOf(this);
    games->Read(game, [weak](SavedGameStatus readStatus, const Bytes& data) {
        AnswerTo(weak, [&](AndroidLoadStorageRequest& r) {
            if (readStatus != SavedGameStatus::Success) {
                r.Fail(Failed("load file", to_string(readStatus)));
                return;
            }
            // The bytes are stored before Success, so they are in place when the request counts as
            // completed.
            r.SetBytes(data);
            r.Success();
        });
    });
}

AndroidSaveStorageRequest::AndroidSaveStorageRequest(std::string filePath, Bytes data,
                                                     const std::shared_ptr<const Settings::PlatformSettings>& settings,
                                                     AndroidServices services)
    : AndroidStorageRequest(std::move(filePath), StorageAccessMode::Write, settings, std::move(services)) {
    // The payload waits in the request until the game is open; OnSaveGameOpened then commits it.
    SetBytes(std::move(data));
}

void AndroidSaveStorageRequest::BeforeSelection() {
    savedImage = GetScreenshot(storageSnapshotImage, services.capture.get());
}

// Commits the payload over the opened game. The request succeeds only when the client confirms the
// write, not when the commit is issued.
void AndroidSaveStorageRequest::OnSaveGameOpened(SavedGameStatus status, const SavedGameMeta& game) {
    ISavedGames* games = services.SavedGames();
    if (status != SavedGameStatus::Success || !games) {
        Fail(Failed("save file", to_string(status != SavedGameStatus::Success ? status : SavedGameStatus::Failed)));
        return;
    }
    std::weak_ptr<AndroidSaveStorageRequest> weak = WeakOf(this);
    games->Commit(game, CreateSaveGameMetadata(savedImage, PlayedSecondsSince(game)), bytes,
                  [weak](SavedGameStatus writeStatus, const SavedGameMeta&) {
                      AnswerTo(weak, [&](AndroidSaveStorageRequest& r) {
                          if (writeStatus != SavedGameStatus::Success) {
                              r.Fail(Failed("save file", to_string(writeStatus)));
                              return;
                          }
                          r.Success();
                      });
                  });
}

AndroidDeleteStorageRequest::AndroidDeleteStorageRequest(
    std::string filePath, const std::shared_ptr<const Settings::PlatformSettings>& settings, AndroidServices services)
    : AndroidStorageRequest(std::move(filePath), StorageAccessMode::Write, settings, std::move(services)) {}

void AndroidDeleteStorageRequest::OnSaveGameOpened(SavedGameStatus status, const SavedGameMeta& game) {
    ISavedGames* games = services.SavedGames();
    if (status != SavedGameStatus::Success || !games) {
        Fail(Failed("delete file", to_string(status != SavedGameStatus::Success ? status : SavedGameStatus::Failed)));
        return;
    }
    // No answer is awaited from the delete. Success therefore means that the game could be opened
    // and the delete was issued.
    games->Delete(game);
    Success();
}

AndroidCheckIfFileExists::AndroidCheckIfFileExists(std::string path, AndroidServices services)
    : filePath(std::move(path)), services(std::move(services)) {}

// Looks the name up in the full list of saved games, without the selection screen and without
// opening anything. A list that cannot be fetched fails the request instead of answering false, so
// "not there" and "not known" stay apart.
void AndroidCheckIfFileExists::OnStarted() {
    ISavedGames* games = services.SavedGames();
    if (!games) {
        Fail(kNoSavedGameServiceMessage);
        return;
    }
    std::weak_ptr<AndroidCheckIfFileExists> weak = WeakOf(this);
    games->FetchAll(DataSource::CacheOrNetwork, [weak](SavedGameStatus status, const std::vector<SavedGameMeta>& all) {
        AnswerTo(weak, [&](AndroidCheckIfFileExists& r) {
            if (status != SavedGameStatus::Success) {
                r.Fail(Failed("file check", to_string(status)));
                return;
            }
            bool found = false;
            for (const SavedGameMeta& game : all) {
                // An exact, case-sensitive comparison: "Slot1" does not match "slot1".
                if (game.filename == r.filePath) {
                    found = true;
                    break;
                }
            }
            r.Success(found);
        });
    });
}

AndroidListFiles::AndroidListFiles(AndroidServices services) : services(std::move(services)) {}

// Returns the names in the order the client lists them. An empty list is a success with no names,
// while a failed fetch is an error.
void AndroidListFiles::OnStarted() {
    ISavedGames* games = services.SavedGames();
    if (!games) {
        Fail(kNoSavedGameServiceMessage);
        return;
    }
    std::weak_ptr<AndroidListFiles> weak = WeakOf(this);
    games->FetchAll(DataSource::CacheOrNetwork, [weak](SavedGameStatus status, const std::vector<SavedGameMeta>& all) {
        AnswerTo(weak, [&](AndroidListFiles& r) {
            if (status != SavedGameStatus::Success) {
                r.Fail(Failed("list files", to_string(status)));
                return;
            }
            std::vector<std::string> names;
            names.reserve(all.size());
            for (const SavedGameMeta& game : all) {
                names.push_back(game.filename);
            }
            r.Success(std::move(names));
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Bulk copies

AndroidCacheFiles::AndroidCacheFiles(std::shared_ptr<const Settings::PlatformSettings> s, AndroidServices services)
    : localSettings(OrDefault(std::move(s))), services(std::move(services)) {
    // Settings are copied into members once, here, so both bulk requests work from the same values
    // for their whole run.
    rootPath = Settings::FilePathRootExtensions::Path(localSettings->Standalone().StorageRoot(), "");
    const Settings::AndroidPlatformSettings& android = localSettings->Android();
    conflictResolutionStrategy = android.storageConflictResolution;
    storageContainerBehaviour = android.storageContainerBehaviour;
    storageNameExtension = android.storageNameExtension;
    storageSnapshotImage = android.storageSnapshotImage;
}

AndroidCacheFilesCloud::~AndroidCacheFilesCloud() { JoinReads(); }

// Reduces a path to its last part for use as the cloud name. The substring starts at the slash
// itself, and the loop then strips it: "saves/slot1.sav" becomes "/slot1.sav", then "slot1.sav". A
// path without '/' loses only leading slashes or backslashes.
std::string AndroidCacheFilesCloud::TrimFilename(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash);
    size_t skip = 0;
    while (skip < name.size() && (name[skip] == '/' || name[skip] == '\\')) {
        skip++;
    }
    return name.substr(skip);
}

// Takes the cover, lists the regular files below the root and starts reading them. An empty root
// path, or one that is not a directory, gives an empty list, and the request then succeeds with
// nothing uploaded.
void AndroidCacheFilesCloud::OnStarted() {
    savedGameClient = services.SavedGames();
    if (!savedGameClient) {
        Fail(kNoSavedGameServiceMessage);
        return;
    }
    savedImage = GetScreenshot(storageSnapshotImage, services.capture.get());
    std::vector<std::string> paths;
    std::error_code ec;
    if (!rootPath.empty() && fs::is_directory(rootPath, ec)) {
        fs::recursive_directory_iterator it(rootPath, fs::directory_options::skip_permission_denied, ec);
        const fs::recursive_directory_iterator end;
        // Uses the error_code form of increment, so a directory that breaks off the walk ends the
        // loop instead of throwing. The plain ++ would throw here.
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError)) {
                paths.push_back(it->path().string());
            }
        }
        if (ec) {
            // What was found before the listing broke off is still uploaded; the rest is reported.
            unreadFiles.push_back(rootPath + " (" + ec.message() + ")");
        }
    }
    LoadLocalSavesFromList(paths);
}

// Opens each file on the calling thread and leaves the reading to a background task. A file that
// cannot be opened is still added, with an empty task; OnUpdate takes that as the sign that the
// file is unread.
void AndroidCacheFilesCloud::LoadLocalSavesFromList(const std::vector<std::string>& paths) {
    cachedSaves.clear();
    tasks.clear();
    isLoading = true;
    for (const std::string& path : paths) {
        PendingRead read;
        read.name = TrimFilename(path);
        read.path = path;
        std::string error;
        std::shared_ptr<FileIo::OpenFile> file = FileIo::OpenForRead(path, &error);
        if (file) {
            read.task = FileIo::ReadAllAsync(std::move(file));
        } else {
            engine::Log::Error("Could not read \"" + path + "\" for upload: " + error);
        }
        tasks.push_back(std::move(read));
    }
}

// Waits without fetching results, so that no background read outlasts the request. Entries without
// a task are skipped, because waiting on an invalid future is undefined.
void AndroidCacheFilesCloud::JoinReads() {
    for (PendingRead& read : tasks) {
        if (read.task.valid()) {
            read.task.wait();
        }
    }
}

// Collects the reads on the first update after they were started; get() blocks until each one is
// done. Files that failed are noted and left out, and the others are still uploaded. FinishIfDone
// fails the request for them at the end.
void AndroidCacheFilesCloud::OnUpdate() {
    if (!isLoading) {
        return;  // waiting for the client's answers
    }
    for (PendingRead& read : tasks) {
        if (!read.task.valid()) {
            cachedSaves.erase(read.name);
            unreadFiles.push_back(read.path);
            continue;
        }
        FileIo::IoResult result = read.task.get();
        if (!result.ok) {
            engine::Log::Error("Could not read \"" + read.path + "\" for upload: " + result.error);
            cachedSaves.erase(read.name);
            unreadFiles.push_back(read.path);
            continue;
        }
        cachedSaves[read.name] = std::move(result.data);
    }
    tasks.clear();
    // Cleared before the upload starts, so later updates return at the top and cannot start it a
    // second time.
    isLoading = false;
    SaveCachedGames();
}

void AndroidCacheFilesCloud::SaveCachedGames() {
    // The full count is set before the first open. A client that answers at once would otherwise
    // bring the counter to zero after the first file and finish early. With no files no answer
    // will ever come, so the request has to end right here.
    counter = static_cast<int>(cachedSaves.size());
    if (counter == 0) {
        FinishIfDone();
        return;
    }
    std::weak_ptr<AndroidCacheFilesCloud> weak = WeakOf(this);
    // The names are copied out first, so the loop does not walk cachedSaves while client callbacks
    // may run.
    std::vector<std::string> names;
    for (const auto& entry : cachedSaves) {
        names.push_back(entry.first);
    }
    for (const std::string& name : names) {
        ISavedGames* games = services.SavedGames();
        if (!games) {
            Fail(kNoSavedGameServiceMessage);
            return;
        }
        games->OpenAuto(name, DataSource::CacheOrNetwork, ConflictStrategy::UseLongestPlaytime,
                        [weak, name](SavedGameStatus status, const SavedGameMeta& game) {
                            AnswerTo(weak, [&](AndroidCacheFilesCloud& r) { r.OnSaveOpened(name, status, game); });
                        });
        if (IsCompleted()) {
            return;  // a client that answers at once has already failed the upload
        }
    }
}

// One open that fails ends the whole upload, unlike the download, where a single game may fail and
// the rest go on.
void AndroidCacheFilesCloud::OnSaveOpened(const std::string& name, SavedGameStatus status, const SavedGameMeta& game) {
    ISavedGames* games = services.SavedGames();
    if (status != SavedGameStatus::Success || !games) {
        Fail(Failed("save file", to_string(status != SavedGameStatus::Success ? status : SavedGameStatus::Failed)));
        return;
    }
    // Matched by the name this open was made for, so every answer finds its own file's bytes.
    auto it = cachedSaves.find(name);
    const Bytes data = it != cachedSaves.end() ? it->second : Bytes();
    std::weak_ptr<AndroidCacheFilesCloud> weak = WeakOf(this);
    games->Commit(game, CreateSaveGameMetadata(savedImage, PlayedSecondsSince(game)), data,
                  [weak](SavedGameStatus writeStatus, const SavedGameMeta&) {
                      AnswerTo(weak, [&](AndroidCacheFilesCloud& r) { r.OnSavedGameWritten(writeStatus); });
                  });
}

// Counts confirmed writes. With three files the counter goes 3, 2, 1, 0, and only the last answer
// finishes the request.
void AndroidCacheFilesCloud::OnSavedGameWritten(SavedGameStatus status) {
    if (status != SavedGameStatus::Success) {
        Fail(Failed("save file", to_string(status)));
        return;
    }
    counter--;
    if (counter <= 0) {
        FinishIfDone();
    }
}

// Called once no more answers are expected. Files that could not be read make the request fail
// even though the others have been uploaded by then; the error names each of them.
void AndroidCacheFilesCloud::FinishIfDone() {
    if (!unreadFiles.empty()) {
        Fail(MakeError("Local files could not be read for upload: " + JoinNames(unreadFiles),
                       RequestErrorKind::FileSystem));
        return;
    }
    Success();
}

// Covers a request that completes while reads are still running, before OnUpdate has collected
// them.
void AndroidCacheFilesCloud::OnCompleted() { JoinReads(); }

// Null means give up: writes still pending are waited for and their temporary files discarded.
AndroidCacheFilesLocal::~AndroidCacheFilesLocal() { JoinWrites(nullptr); }

void AndroidCacheFilesLocal::OnStarted() {
    cachedSaves.clear();
    savedGameClient = services.SavedGames();
    if (!savedGameClient) {
        Fail(kNoSavedGameServiceMessage);
        return;
    }
    std::weak_ptr<AndroidCacheFilesLocal> weak = WeakOf(this);
    savedGameClient->FetchAll(DataSource::CacheOrNetwork,
                              [weak](SavedGameStatus status, const std::vector<SavedGameMeta>& games) {
                                  AnswerTo(weak, [&](AndroidCacheFilesLocal& r) { r.ListSavedGames(status, games); });
                              });
}

// Opens every listed game. A failed listing is treated like an empty one, so the request then ends
// as a success with no files written.
void AndroidCacheFilesLocal::ListSavedGames(SavedGameStatus status, const std::vector<SavedGameMeta>& games) {
    isLoading = true;
    std::vector<SavedGameMeta> list;
    if (status == SavedGameStatus::Success) {
        // Copied, because the loop below makes client calls that may answer at once, and the
        // reference belongs to the client.
        list = games;
    } else {
        engine::Log::Warning(std::string("Listing the saved games for download failed (") + to_string(status) +
                             "); nothing is downloaded");
    }
    // Set in full before the first open, so that answers given at once cannot reach zero too
    // early. With nothing to open, the saving step is run directly, since no answer would trigger
    // it.
    counter = static_cast<int>(list.size());
    if (counter == 0) {
        isLoading = false;
        SaveCachedGames();
        return;
    }
    std::weak_ptr<AndroidCacheFilesLocal> weak = WeakOf(this);
    for (const SavedGameMeta& game : list) {
        ISavedGames* client = services.SavedGames();
        if (!client) {
            Fail(kNoSavedGameServiceMessage);
            return;
        }
        client->OpenAuto(game.filename, DataSource::CacheOrNetwork, ConflictStrategy::UseLongestPlaytime,
                         [weak](SavedGameStatus openStatus, const SavedGameMeta& opened) {
                             AnswerTo(weak, [&](AndroidCacheFilesLocal& r) { r.OnSaveOpened(openStatus, opened); });
                         });
        if (IsCompleted()) {
            return;
        }
    }
}

// A game that cannot be opened is logged and skipped, but it still has to be counted. Without
// GameAnswered here the counter would never reach zero and the request would never finish.
void AndroidCacheFilesLocal::OnSaveOpened(SavedGameStatus status, const SavedGameMeta& game) {
    ISavedGames* client = services.SavedGames();
    if (status != SavedGameStatus::Success || !client) {
        engine::Log::Warning("Saved game \"" + game.filename + "\" could not be opened for download (" +
                             to_string(status) + ")");
        GameAnswered();
        return;
    }
    std::weak_ptr<AndroidCacheFilesLocal> weak = WeakOf(this);
    // Copied for the callback, since the reference may no longer be valid when the read is
    // answered.
    const std::string name = game.filename;
    client->Read(game, [weak, name](SavedGameStatus readStatus, const Bytes& data) {
        AnswerTo(weak, [&](AndroidCacheFilesLocal& r) { r.OnSavedGameDataRead(name, readStatus, data); });
    });
}

void AndroidCacheFilesLocal::OnSavedGameDataRead(const std::string& name, SavedGameStatus status, const Bytes& data) {
    if (status == SavedGameStatus::Success) {
        cachedSaves[name] = data;
    } else {
        engine::Log::Warning("Saved game \"" + name + "\" could not be read for download (" + to_string(status) + ")");
    }
    GameAnswered();
}

// Runs once for each listed game, whether it was read, failed to read or failed to open. For three
// games with one failure the counter still goes 3, 2, 1, 0, and the two that were read are saved.
void AndroidCacheFilesLocal::GameAnswered() {
    counter--;
    if (counter == 0) {
        isLoading = false;
        SaveCachedGames();
    }
}

// Starts one background write for each downloaded game, into a temporary file; the target is not
// touched before JoinWrites. Names that the path guard refuses are only logged, while folder or
// file errors go to writeFailures and fail the request later. In either case the remaining games
// are still written.
void AndroidCacheFilesLocal::SaveCachedGames() {
    isSaving = true;
    hasTasks = true;
    std::set<std::string> targets;
    for (const auto& [name, data] : cachedSaves) {
        // The names come from the cloud: they pass the same guard as every other file name.
        const ResolvedPath where =
            AndroidStorageContainer::GetFilePath(name, storageContainerBehaviour, rootPath, storageNameExtension);
        if (!where) {
            engine::Log::Warning("Saved game \"" + name + "\" was not downloaded: " + where.error->message);
            continue;
        }
        // Different saved games can resolve to the same path. The first one keeps it and later
        // ones are skipped, so two writes never compete for one target.
        if (!targets.insert(where.path).second) {
            engine::Log::Warning("Saved game \"" + name + "\" names a file that another saved game already fills");
            continue;
        }
        std::string error;
        if (!engine::files::CreateFolders(fs::path(where.path).parent_path().string(), &error)) {
            writeFailures.push_back(where.path + " (" + error + ")");
            continue;
        }
        PendingWrite write;
        write.path = where.path;
        std::shared_ptr<FileIo::OpenFile> file = FileIo::CreateTemporaryFor(where.path, &error);
        if (!file) {
            writeFailures.push_back(where.path + " (" + error + ")");
            continue;
        }
        // The path must be read before the next line, which moves the file handle into the write
        // task.
        write.tempPath = file->Path();
        write.task = FileIo::WriteAllAsync(std::move(file), data);
        tasks.push_back(std::move(write));
    }
    isSaving = false;
}

// Waits for each write and settles it. With a failure list, a complete temporary file replaces its
// target; with null, nothing is committed and every temporary file is discarded. Files already
// replaced stay replaced when a later one fails.
void AndroidCacheFilesLocal::JoinWrites(std::vector<std::string>* failures) {
    for (PendingWrite& write : tasks) {
        if (!write.task.valid()) {
            continue;
        }
        FileIo::IoResult result = write.task.get();
        // Starts with the write's error; ReplaceFile receives the same string, so the text can
        // come from either step. The order of the condition matters: with a null list, ReplaceFile
        // is never called.
        std::string error = result.error;
        if (result.ok && failures && FileIo::ReplaceFile(write.tempPath, write.path, &error)) {
            continue;
        }
        // Not committed (failed, or the download was broken off): the previous file stays.
        engine::files::Discard(write.tempPath);
        if (failures) {
            failures->push_back(write.path + " (" + error + ")");
        }
    }
    // Emptied so that a later call, from OnCompleted or the destructor, finds nothing left to
    // discard.
    tasks.clear();
}

// Acts only after SaveCachedGames has run: hasTasks is set there, and isLoading stays set while
// games are unanswered. It then blocks until every write is done, commits them and completes the
// request.
void AndroidCacheFilesLocal::OnUpdate() {
    if (isLoading || isSaving || !hasTasks) {
        return;  // still waiting for the client's answers
    }
    // Begins with the failures found while the writes were being set up, so one error lists both
    // kinds.
    std::vector<std::string> failures = writeFailures;
    JoinWrites(&failures);
    if (!failures.empty()) {
        Fail(MakeError("Saved games could not be written to local files: " + JoinNames(failures),
                       RequestErrorKind::FileSystem));
        return;
    }
    Success();
}

// After a normal finish the tasks are already gone and this does nothing. If the request completes
// earlier, the unfinished download is dropped and the existing local files stay as they were.
void AndroidCacheFilesLocal::OnCompleted() { JoinWrites(nullptr); }

}  // namespace CorvaneStudios::CorvaneSDK::Android
