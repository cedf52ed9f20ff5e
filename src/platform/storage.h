#pragma once
// Storage containers: named file spaces of the back end. Every operation returns a request that
// the container has already scheduled; the caller waits for it and reads its result.
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async_request.h"
#include "platform/file_io.h"
#include "platform/keys.h"
#include "platform/platform_settings.h"

namespace CorvaneStudios::CorvaneSDK {

class IStorageContainer {
public:
    virtual ~IStorageContainer() = default;
    virtual const ContainerID& ID() const = 0;
    virtual std::shared_ptr<IAsyncRequestT<Bytes>> LoadBytes(const std::string& filename) = 0;
    virtual std::shared_ptr<IAsyncRequestT<std::string>> LoadText(const std::string& filename) = 0;
    virtual std::shared_ptr<IAsyncRequest> SaveBytes(const std::string& filename, Bytes data) = 0;
    virtual std::shared_ptr<IAsyncRequest> SaveText(const std::string& filename, const std::string& text) = 0;
    virtual std::shared_ptr<IAsyncRequest> Delete(const std::string& filename) = 0;
    virtual std::shared_ptr<IAsyncRequestT<bool>> FileExists(const std::string& filename) = 0;
    // Names relative to the container; files in subfolders keep their inner separators ("sub/name").
    virtual std::shared_ptr<IAsyncRequestT<std::vector<std::string>>> ListFiles() = 0;
};

enum class StorageAccessMode : int32_t { None = 0, Read = 1, Write = 2, ReadWrite = 3 };

// What became of reading a file, for callers that fall back to defaults when it fails. A file that
// is not there, or whose bytes do not decode, may be replaced by the defaults; one that exists but
// could not be read (no access, a disk error, larger than any file the game keeps, no storage)
// must be kept, or a passing fault would cost the player what it holds.
enum class ReadOutcome { Read, Missing, Undecodable, Unreadable };
// From a completed load request; a caller that decodes the bytes itself turns a decoding failure
// into Undecodable.
ReadOutcome OutcomeOfRead(const IAsyncRequest& request);
inline bool MayReplaceAfter(ReadOutcome outcome) { return outcome != ReadOutcome::Unreadable; }

extern const char* const kBlankFilenameMessage;  // "filename is a zero-length string or contains only white space."
extern const char* const kNoopStorageMessage;    // "Noop storage is not available"

// Where a container's files live. The one gate every file name passes before it touches the disk:
// it refuses names that could leave the container's folder.
struct ResolvedPath {
    std::string path;
    std::optional<RequestError> error;
    explicit operator bool() const { return !error.has_value(); }
};

ResolvedPath ResolveInside(const std::string& root, const std::string& containerId, const std::string& filename,
                           Settings::StandaloneStorageContainerBehaviour behaviour);
// The folder ListFiles walks for a container.
ResolvedPath ResolveContainerDirectory(const std::string& root, const std::string& containerId,
                                       Settings::StandaloneStorageContainerBehaviour behaviour);

namespace Internal {

class BaseStorageContainer : public IStorageContainer {
public:
    BaseStorageContainer(ContainerID id, std::shared_ptr<const Settings::PlatformSettings> settings)
        : id(std::move(id)), settings(std::move(settings)) {}
    const ContainerID& ID() const override { return id; }
    void SetID(ContainerID value) { id = std::move(value); }

protected:
    ContainerID id;
    std::shared_ptr<const Settings::PlatformSettings> settings;
};

// A request on one file, whose result is the file's bytes or the same bytes read as UTF-8 text.
class BaseStorageRequest : public AsyncRequest, public IAsyncRequestT<Bytes>, public IAsyncRequestT<std::string> {
public:
    BaseStorageRequest(std::string filePath, StorageAccessMode access)
        : FilePath(std::move(filePath)), Access(access) {}

    virtual Bytes BytesResult() const { return bytes; }
    // The bytes themselves, leaving the request without them: a large file is never copied.
    Bytes TakeBytes() { return std::move(bytes); }
    virtual std::string TextResult() const { return ConvertBytesToText(bytes); }
    void SetBytes(Bytes value) { bytes = std::move(value); }
    void SetText(const std::string& text) { bytes = ConvertTextToBytes(text); }

    static std::string ConvertBytesToText(const Bytes& value);
    static Bytes ConvertTextToBytes(const std::string& text);

    const std::string FilePath;
    const StorageAccessMode Access;

protected:
    Bytes ResultFor(ResultTag<Bytes>) const override { return BytesResult(); }
    Bytes TakeResultFor(ResultTag<Bytes>) override { return TakeBytes(); }
    std::string ResultFor(ResultTag<std::string>) const override { return TextResult(); }
    Bytes bytes;
};

// A local file request whose bytes move on a background task that each step polls. A request
// that completes early (aborted, timed out) still waits for its task and cleans up after it.
class LocalStorageRequest : public BaseStorageRequest {
public:
    LocalStorageRequest(std::string filePath, StorageAccessMode access);
    ~LocalStorageRequest() override;

protected:
    void OnUpdate() override;
    void OnCompleted() override;
    virtual void OnTaskFinish(FileIo::IoResult& result) {}
    virtual void OnTaskFailed() {}
    // Waits for the background task, if any, and closes the file.
    void JoinTask();

    std::shared_ptr<FileIo::OpenFile> stream;
    std::future<FileIo::IoResult> task;
};

class LocalLoadStorageRequest : public LocalStorageRequest {
public:
    explicit LocalLoadStorageRequest(std::string filePath);

protected:
    void OnStarted() override;
    void OnTaskFinish(FileIo::IoResult& result) override;
};

// Writes a new temporary file beside the target (engine/files.h) and renames it over the target
// only once every byte is on the disk, so a failed or interrupted save leaves the previous file as
// it was. Folders it makes and the rename itself are synced; a failure of either fails the save.
class LocalSaveStorageRequest : public LocalStorageRequest {
public:
    LocalSaveStorageRequest(std::string filePath, const std::string& text);
    LocalSaveStorageRequest(std::string filePath, Bytes data);
    ~LocalSaveStorageRequest() override;

protected:
    void OnStarted() override;
    void OnTaskFinish(FileIo::IoResult& result) override;
    void OnTaskFailed() override;
    void OnCompleted() override;

private:
    void DiscardTemp();
    std::string tempPath;  // while a temporary exists
    bool committed = false;
};

class LocalDeleteStorageRequest : public LocalStorageRequest {
public:
    explicit LocalDeleteStorageRequest(std::string filePath);

protected:
    void OnStarted() override;
};

class LocalCheckIfFileExists : public AsyncRequestT<bool> {
public:
    explicit LocalCheckIfFileExists(std::string filePath);

protected:
    void OnStarted() override;

private:
    std::string filePath;
};

class LocalListFiles : public AsyncRequestT<std::vector<std::string>> {
public:
    explicit LocalListFiles(std::string rootPath) : rootPath(std::move(rootPath)) {}
    static constexpr char directorySeparators[] = {'\\', '/'};

protected:
    void OnStarted() override;

private:
    std::string rootPath;
};

// A container of local files under a root folder, laid out by the settings' path rule. Its
// requests run on the back end's scheduler. When it is made it removes the temporaries of its
// files that a save broken off by a crash left behind.
class LocalStorageContainer : public BaseStorageContainer {
public:
    LocalStorageContainer(ContainerID id, std::shared_ptr<const Settings::PlatformSettings> settings,
                          std::shared_ptr<AsyncRequestScheduler> scheduler, std::string rootPath,
                          Settings::StandaloneStorageContainerBehaviour behaviour);

    std::shared_ptr<IAsyncRequestT<Bytes>> LoadBytes(const std::string& filename) override;
    std::shared_ptr<IAsyncRequestT<std::string>> LoadText(const std::string& filename) override;
    std::shared_ptr<IAsyncRequest> SaveBytes(const std::string& filename, Bytes data) override;
    std::shared_ptr<IAsyncRequest> SaveText(const std::string& filename, const std::string& text) override;
    std::shared_ptr<IAsyncRequest> Delete(const std::string& filename) override;
    std::shared_ptr<IAsyncRequestT<bool>> FileExists(const std::string& filename) override;
    std::shared_ptr<IAsyncRequestT<std::vector<std::string>>> ListFiles() override;

    const std::string& RootPath() const { return rootPath; }
    Settings::StandaloneStorageContainerBehaviour Behaviour() const { return behaviour; }
    // The path of a file of this container, or the reason it may not be used.
    ResolvedPath GetFilePath(const std::string& filename) const;

private:
    void RemoveStaleTemporaries() const;

    std::shared_ptr<AsyncRequestScheduler> scheduler;
    std::string rootPath;
    Settings::StandaloneStorageContainerBehaviour behaviour;
};

}  // namespace Internal

namespace Noop {

// Every operation fails with "Noop storage is not available".
class NoopStorageContainer : public Internal::BaseStorageContainer {
public:
    using BaseStorageContainer::BaseStorageContainer;
    std::shared_ptr<IAsyncRequestT<Bytes>> LoadBytes(const std::string& filename) override;
    std::shared_ptr<IAsyncRequestT<std::string>> LoadText(const std::string& filename) override;
    std::shared_ptr<IAsyncRequest> SaveBytes(const std::string& filename, Bytes data) override;
    std::shared_ptr<IAsyncRequest> SaveText(const std::string& filename, const std::string& text) override;
    std::shared_ptr<IAsyncRequest> Delete(const std::string& filename) override;
    std::shared_ptr<IAsyncRequestT<bool>> FileExists(const std::string& filename) override;
    std::shared_ptr<IAsyncRequestT<std::vector<std::string>>> ListFiles() override;
};

}  // namespace Noop

}  // namespace CorvaneStudios::CorvaneSDK
