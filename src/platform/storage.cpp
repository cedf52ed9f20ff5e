/*
 * Maps a container and a filename to a path under a root folder and carries out file work there as
 * scheduled requests. A container call resolves the name first; a refused name yields a request
 * that has already failed. Reads and writes start a background task in OnStarted, and OnUpdate
 * polls its future and completes the request from the polling thread. A save writes to a temporary
 * file and replaces the target only after the whole write has succeeded, so a failed write leaves
 * the old contents in place. The Noop container answers each call with a request built from one
 * fixed message.
 */
#include "platform/storage.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/files.h"
#include "engine/log.h"

namespace fs = std::filesystem;

namespace CorvaneStudios::CorvaneSDK {

const char* const kBlankFilenameMessage = "filename is a zero-length string or contains only white space.";
const char* const kNoopStorageMessage = "Noop storage is not available";

namespace {

using Settings::StandaloneStorageContainerBehaviour;

// An empty text counts as blank. The characters are read as unsigned because std::isspace is
// undefined for negative char values.
bool IsBlank(const std::string& text) {
    for (unsigned char c : text) {
        if (!std::isspace(c)) {
            return false;
        }
    }
    return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Splits on both separators, because names come from every platform and from user-edited files.
std::vector<std::string> Components(const std::string& name) {
    // Empty parts are kept so that CheckFilename can refuse them: "a//b" gives "a", "" and "b",
    // and "a/" gives "a" and "".
    std::vector<std::string> parts;
    std::string current;
    for (char c : name) {
        if (IsSeparator(c)) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// The ID becomes a single path component or the start of one, so "Save" passes while "a/b" and
// ".." are refused.
std::optional<RequestError> CheckContainerId(const std::string& id) {
    if (IsBlank(id) || id == "." || id == ".." || id.find('\0') != std::string::npos ||
        id.find('/') != std::string::npos || id.find('\\') != std::string::npos) {
        return ArgumentError("container ID \"" + id + "\" cannot name a folder or a file prefix.", "container");
    }
    return std::nullopt;
}

// Returns nothing when the name is acceptable. The blank check has to come first, because
// name.front() further down needs at least one character.
std::optional<RequestError> CheckFilename(const std::string& name) {
    if (IsBlank(name)) {
        return ArgumentError(kBlankFilenameMessage, "filename");
    }
    if (name.find('\0') != std::string::npos) {
        return ArgumentError("filename contains a NUL character.", "filename");
    }
    // Joining an absolute path onto an fs::path replaces the left side, so such a name would drop
    // the root. Leading slashes of both kinds and drive prefixes such as "C:" are refused on every
    // system, which keeps the accepted names the same everywhere.
    if (IsSeparator(name.front()) ||
        (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))) {
        return ArgumentError("filename must be relative to its container, not an absolute path.", "filename");
    }
    for (const std::string& part : Components(name)) {
        if (part.empty()) {
            return ArgumentError("filename contains an empty folder name.", "filename");
        }
        // Compares whole components, so "a..b" is a valid name while "a/../b" is not.
        if (part == "." || part == "..") {
            return ArgumentError("filename must not contain \".\" or \"..\" folder names.", "filename");
        }
    }
    return std::nullopt;
}

// Rejoins with forward slashes, so "a\b" and "a/b" name the same file on every system. It expects
// a name that CheckFilename has accepted, where no component is empty.
std::string JoinComponents(const std::string& name) {
    std::string joined;
    for (const std::string& part : Components(name)) {
        if (!joined.empty()) {
            joined += '/';
        }
        joined += part;
    }
    return joined;
}

// The candidate has to begin with every element of the root. Comparing elements instead of
// characters matters: "/data/save2/x" starts with the text "/data/save" but is not inside that
// folder. The test works on the path text alone, so the file need not exist yet.
bool StaysInside(const fs::path& root, const fs::path& candidate) {
    const fs::path normalRoot = root.lexically_normal();
    const fs::path normalCandidate = candidate.lexically_normal();
    auto r = normalRoot.begin();
    auto c = normalCandidate.begin();
    for (; r != normalRoot.end(); ++r, ++c) {
        if (r->empty()) {
            continue;  // the empty tail element of a root that ends in a separator
        }
        if (c == normalCandidate.end() || *r != *c) {
            return false;
        }
    }
    return true;
}

// Fills in the error and leaves the path at its default, so callers have to test the result before
// they use the path.
ResolvedPath Refused(RequestError error) {
    ResolvedPath result;
    result.error = std::move(error);
    return result;
}

}  // namespace

// Meant for a completed read, because any state other than Success is treated as a failure. Only
// NotFound and Decode have outcomes of their own; every other failure, even one without an error
// object, becomes Unreadable, so an unknown cause is never mistaken for a missing file.
ReadOutcome OutcomeOfRead(const IAsyncRequest& request) {
    if (request.State() == AsyncRequestState::Success) {
        return ReadOutcome::Read;
    }
    const RequestError* error = request.Error();
    if (error && error->kind == RequestErrorKind::NotFound) {
        return ReadOutcome::Missing;
    }
    if (error && error->kind == RequestErrorKind::Decode) {
        return ReadOutcome::Undecodable;
    }
    return ReadOutcome::Unreadable;
}

// Checks the filename, then the container ID unless the behaviour ignores it, then the root, and
// only then builds a path. With root "/r", ID "c" and filename "a\b", Ignore gives "/r/a/b",
// PrefixFilename gives "/r/c_a/b" and CreateSubdirectory gives "/r/c/a/b" on a POSIX system.
ResolvedPath ResolveInside(const std::string& root, const std::string& containerId, const std::string& filename,
                           StandaloneStorageContainerBehaviour behaviour) {
    if (auto e = CheckFilename(filename)) {
        return Refused(*e);
    }
    if (behaviour != StandaloneStorageContainerBehaviour::Ignore) {
        if (auto e = CheckContainerId(containerId)) {
            return Refused(*e);
        }
    }
    if (IsBlank(root)) {
        return Refused(MakeError("The storage folder is not known.", RequestErrorKind::InvalidOperation));
    }
    const std::string relative = JoinComponents(filename);
    fs::path path(root);
    switch (behaviour) {
    case StandaloneStorageContainerBehaviour::Ignore: path /= relative; break;
    case StandaloneStorageContainerBehaviour::PrefixFilename: path /= containerId + "_" + relative; break;
    case StandaloneStorageContainerBehaviour::CreateSubdirectory:
    default:
        path /= containerId;
        path /= relative;
        break;
    }
    // Tests the finished path once more, independently of the checks on its pieces, so a joining
    // rule they do not foresee still cannot lead out of the root.
    if (!StaysInside(fs::path(root), path)) {
        return Refused(ArgumentError("filename leads outside its container.", "filename"));
    }
    ResolvedPath result;
    result.path = path.string();
    return result;
}

// Only CreateSubdirectory gives a container a folder of its own; otherwise the shared root itself
// is returned. The ID is checked just where it becomes part of the path.
ResolvedPath ResolveContainerDirectory(const std::string& root, const std::string& containerId,
                                       StandaloneStorageContainerBehaviour behaviour) {
    if (IsBlank(root)) {
        return Refused(MakeError("The storage folder is not known.", RequestErrorKind::InvalidOperation));
    }
    ResolvedPath result;
    if (behaviour == StandaloneStorageContainerBehaviour::CreateSubdirectory) {
        if (auto e = CheckContainerId(containerId)) {
            return Refused(*e);
        }
        result.path = (fs::path(root) / containerId).string();
    } else {
        result.path = root;
    }
    return result;
}

namespace Internal {

// Copies byte for byte with no check of the encoding, so zero bytes survive and ConvertTextToBytes
// restores the same data.
std::string BaseStorageRequest::ConvertBytesToText(const Bytes& value) {
    return std::string(value.begin(), value.end());
}

Bytes BaseStorageRequest::ConvertTextToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

LocalStorageRequest::LocalStorageRequest(std::string filePath, StorageAccessMode access)
    : BaseStorageRequest(std::move(filePath), access) {
    // Tests the member, because the parameter has already been moved from.
    if (IsBlank(FilePath)) {
        Fail(ArgumentError(kBlankFilenameMessage, "filename"));
    }
}

LocalStorageRequest::~LocalStorageRequest() { JoinTask(); }

// Waits for the task before closing the stream, since closing first would take the file away from
// a read still running. Repeated calls are fine: a finished task returns from wait at once, and
// the stream pointer is reset.
void LocalStorageRequest::JoinTask() {
    if (task.valid()) {
        task.wait();
    }
    if (stream) {
        stream->Close(nullptr);
        stream.reset();
    }
}

void LocalStorageRequest::OnUpdate() {
    // Waiting for zero seconds turns the future into a poll, so this thread does not block on file
    // work. get() below invalidates the future, and later calls then return here.
    if (!task.valid() || task.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return;
    }
    FileIo::IoResult result = task.get();
    if (stream) {
        stream->Close(nullptr);
        stream.reset();
    }
    if (!result.ok) {
        // Runs before Fail so that a save has already dropped its temporary file when the failure
        // is reported.
        OnTaskFailed();
        Fail(MakeError(result.error, RequestErrorKind::FileSystem));
        return;
    }
    OnTaskFinish(result);
}

// Covers a request that completes while its task is still running: completion waits for the task
// and then releases the file.
void LocalStorageRequest::OnCompleted() { JoinTask(); }

LocalLoadStorageRequest::LocalLoadStorageRequest(std::string filePath)
    : LocalStorageRequest(std::move(filePath), StorageAccessMode::Read) {}

void LocalLoadStorageRequest::OnStarted() {
    std::string error;
    bool missing = false;
    stream = FileIo::OpenForRead(FilePath, &error, &missing);
    if (!stream) {
        // A missing file gets its own kind because OutcomeOfRead separates it from a file that
        // exists but cannot be opened.
        Fail(MakeError(error, missing ? RequestErrorKind::NotFound : RequestErrorKind::FileSystem));
        return;
    }
    task = FileIo::ReadAllAsync(stream);
}

void LocalLoadStorageRequest::OnTaskFinish(FileIo::IoResult& result) {
    // The bytes are stored before Success, so they are there for whoever reacts to the completion.
    SetBytes(std::move(result.data));
    Success();
}

LocalSaveStorageRequest::LocalSaveStorageRequest(std::string filePath, const std::string& text)
    : LocalStorageRequest(std::move(filePath), StorageAccessMode::Write) {
    SetText(text);
}

LocalSaveStorageRequest::LocalSaveStorageRequest(std::string filePath, Bytes data)
    : LocalStorageRequest(std::move(filePath), StorageAccessMode::Write) {
    SetBytes(std::move(data));
}

// Joins here because the base destructor runs only after this body, too late: the task could still
// be writing to the temporary file while it is being removed.
LocalSaveStorageRequest::~LocalSaveStorageRequest() {
    JoinTask();
    DiscardTemp();
}

// Creates the parent folders on demand, so "a/b" can be saved into a container with no folders
// yet. The data goes to a temporary file, and the target is not touched before OnTaskFinish.
void LocalSaveStorageRequest::OnStarted() {
    const fs::path dir = fs::path(FilePath).parent_path();
    std::string error;
    if (!IsBlank(dir.string()) && !engine::files::CreateFolders(dir.string(), &error)) {
        Fail(MakeError(error, RequestErrorKind::FileSystem));
        return;
    }
    std::shared_ptr<FileIo::OpenFile> file = FileIo::CreateTemporaryFor(FilePath, &error);
    if (!file) {
        Fail(MakeError(error, RequestErrorKind::FileSystem));
        return;
    }
    // Noted before the file is moved into the task, because replacing or discarding the temporary
    // later needs its path.
    tempPath = file->Path();
    // The task owns the file from here: it flushes and closes it before reporting.
    task = FileIo::WriteAllAsync(std::move(file), bytes);
}

// Called once the write has succeeded; the replacement is the step that makes the new contents
// visible under the real name. If it fails, tempPath stays set so that OnCompleted or the
// destructor can still remove the temporary.
void LocalSaveStorageRequest::OnTaskFinish(FileIo::IoResult&) {
    std::string error;
    if (!FileIo::ReplaceFile(tempPath, FilePath, &error)) {
        Fail(MakeError(error, RequestErrorKind::FileSystem));
        return;
    }
    committed = true;
    tempPath.clear();
    Success();
}

void LocalSaveStorageRequest::OnTaskFailed() { DiscardTemp(); }

// The base call joins the task first, so the temporary has no writer left when it is discarded.
void LocalSaveStorageRequest::OnCompleted() {
    LocalStorageRequest::OnCompleted();
    if (!committed) {
        DiscardTemp();
    }
}

// Reached from the failure hook, from completion and from the destructor; clearing tempPath makes
// every call after the first do nothing.
void LocalSaveStorageRequest::DiscardTemp() {
    if (tempPath.empty()) {
        return;
    }
    engine::files::Discard(tempPath);
    tempPath.clear();
}

LocalDeleteStorageRequest::LocalDeleteStorageRequest(std::string filePath)
    : LocalStorageRequest(std::move(filePath), StorageAccessMode::Write) {}

// Works directly in the start step without a background task, so the request is complete when this
// returns.
void LocalDeleteStorageRequest::OnStarted() {
    std::string error;
    if (!engine::files::RemoveFile(FilePath, &error)) {
        Fail(MakeError(error, RequestErrorKind::FileSystem));
        return;
    }
    Success();
}

LocalCheckIfFileExists::LocalCheckIfFileExists(std::string path) : filePath(std::move(path)) {}

void LocalCheckIfFileExists::OnStarted() {
    std::error_code ec;
    // The overload with an error code does not throw on file errors: a missing file, a folder and
    // a path that cannot be examined all answer false.
    Success(fs::is_regular_file(filePath, ec));
}

void LocalListFiles::OnStarted() {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that does not exist yet counts as an empty container, not as a failure.
    if (!fs::is_directory(rootPath, ec)) {
        Success(std::move(names));
        return;
    }
    fs::recursive_directory_iterator it(rootPath, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    // The loop stops both at the end and on an error, so ec has to be tested afterwards to tell a
    // full list from a broken one.
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec so that one entry whose type cannot be read is skipped without ending
        // the listing.
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        std::string path = it->path().string();
        // Cuts the root off, then any separators left in front, so the root may end in one or not:
        // "/r/c/a/b" under "/r/c" becomes "a/b".
        std::string name = path.size() > rootPath.size() ? path.substr(rootPath.size()) : std::string();
        size_t skip = 0;
        while (skip < name.size() && IsSeparator(name[skip])) {
            skip++;
        }
        names.push_back(name.substr(skip));
    }
    if (ec) {
        Fail(MakeError("Could not list \"" + rootPath + "\": " + ec.message(), RequestErrorKind::FileSystem));
        return;
    }
    Success(std::move(names));
}

LocalStorageContainer::LocalStorageContainer(ContainerID id, std::shared_ptr<const Settings::PlatformSettings> settings,
                                             std::shared_ptr<AsyncRequestScheduler> scheduler, std::string rootPath,
                                             StandaloneStorageContainerBehaviour behaviour)
    : BaseStorageContainer(std::move(id), std::move(settings)),
      scheduler(std::move(scheduler)),
      rootPath(std::move(rootPath)),
      behaviour(behaviour) {
    // Reads the root path and the behaviour, so it has to follow the member initializers. Creating
    // a container therefore already touches the disk.
    RemoveStaleTemporaries();
}

void LocalStorageContainer::RemoveStaleTemporaries() const {
    const ResolvedPath dir = ResolveContainerDirectory(rootPath, ID().id, behaviour);
    if (!dir) {
        return;
    }
    // Under a shared root only this container's own names are its to clear.
    const std::string prefix = behaviour == StandaloneStorageContainerBehaviour::PrefixFilename ? ID().id + "_" : "";
    // Every name starts with an empty prefix, so outside the PrefixFilename mode the filter holds
    // nothing back.
    const int removed = engine::files::RemoveStaleTemporaries(
        dir.path, [&prefix](std::string_view name) { return name.starts_with(prefix); });
    if (removed > 0) {
        engine::Log::Info("Storage " + ID().id + ": removed " + std::to_string(removed) +
                          " temporary files left by an unfinished save");
    }
}

ResolvedPath LocalStorageContainer::GetFilePath(const std::string& filename) const {
    return ResolveInside(rootPath, ID().id, filename, behaviour);
}

namespace {

// A request for a refused name is still handed out and scheduled, already failed, so callers
// handle it like any other failure.
template <class R, class... Args>
std::shared_ptr<R> MakeLocal(const ResolvedPath& where, const std::string& filename, Args&&... args) {
    // A refused result has no path to offer, so the filename as given fills the constructor's
    // parameter.
    auto request = std::make_shared<R>(where ? where.path : filename, std::forward<Args>(args)...);
    if (!where) {
        request->Fail(*where.error);
    }
    return request;
}

}  // namespace

// The name is judged at the call, while the file is opened only when the request starts. The other
// file calls below work the same way.
std::shared_ptr<IAsyncRequestT<Bytes>> LocalStorageContainer::LoadBytes(const std::string& filename) {
    return scheduler->Add(MakeLocal<LocalLoadStorageRequest>(GetFilePath(filename), filename));
}

// Uses the same request type as LoadBytes; only the result interface handed to the caller differs.
std::shared_ptr<IAsyncRequestT<std::string>> LocalStorageContainer::LoadText(const std::string& filename) {
    return scheduler->Add(MakeLocal<LocalLoadStorageRequest>(GetFilePath(filename), filename));
}

std::shared_ptr<IAsyncRequest> LocalStorageContainer::SaveBytes(const std::string& filename, Bytes data) {
    // The move and the forwarding in MakeLocal pass the buffer on without copying it, and its type
    // selects the constructor that takes bytes.
    return scheduler->Add(MakeLocal<LocalSaveStorageRequest>(GetFilePath(filename), filename, std::move(data)));
}

std::shared_ptr<IAsyncRequest> LocalStorageContainer::SaveText(const std::string& filename, const std::string& text) {
    return scheduler->Add(MakeLocal<LocalSaveStorageRequest>(GetFilePath(filename), filename, text));
}

std::shared_ptr<IAsyncRequest> LocalStorageContainer::Delete(const std::string& filename) {
    return scheduler->Add(MakeLocal<LocalDeleteStorageRequest>(GetFilePath(filename), filename));
}

std::shared_ptr<IAsyncRequestT<bool>> LocalStorageContainer::FileExists(const std::string& filename) {
    return scheduler->Add(MakeLocal<LocalCheckIfFileExists>(GetFilePath(filename), filename));
}

// If the folder cannot be resolved, the request is built with an empty path, marked as failed and
// still scheduled, like a refused filename.
std::shared_ptr<IAsyncRequestT<std::vector<std::string>>> LocalStorageContainer::ListFiles() {
    const ResolvedPath dir = ResolveContainerDirectory(rootPath, ID().id, behaviour);
    auto request = std::make_shared<LocalListFiles>(dir ? dir.path : std::string());
    if (!dir) {
        request->Fail(*dir.error);
    }
    return scheduler->Add(request);
}

}  // namespace Internal

namespace Noop {

// Ignores its argument and involves no scheduler: the request is handed straight to the caller.
// The other calls of this container do the same with their own result types.
std::shared_ptr<IAsyncRequestT<Bytes>> NoopStorageContainer::LoadBytes(const std::string&) {
    return std::make_shared<Internal::NoopAsyncRequestT<Bytes>>(kNoopStorageMessage);
}
std::shared_ptr<IAsyncRequestT<std::string>> NoopStorageContainer::LoadText(const std::string&) {
    return std::make_shared<Internal::NoopAsyncRequestT<std::string>>(kNoopStorageMessage);
}
std::shared_ptr<IAsyncRequest> NoopStorageContainer::SaveBytes(const std::string&, Bytes) {
    return std::make_shared<Internal::NoopAsyncRequest>(kNoopStorageMessage);
}
std::shared_ptr<IAsyncRequest> NoopStorageContainer::SaveText(const std::string&, const std::string&) {
    return std::make_shared<Internal::NoopAsyncRequest>(kNoopStorageMessage);
}
std::shared_ptr<IAsyncRequest> NoopStorageContainer::Delete(const std::string&) {
    return std::make_shared<Internal::NoopAsyncRequest>(kNoopStorageMessage);
}
std::shared_ptr<IAsyncRequestT<bool>> NoopStorageContainer::FileExists(const std::string&) {
    return std::make_shared<Internal::NoopAsyncRequestT<bool>>(kNoopStorageMessage);
}
std::shared_ptr<IAsyncRequestT<std::vector<std::string>>> NoopStorageContainer::ListFiles() {
    return std::make_shared<Internal::NoopAsyncRequestT<std::vector<std::string>>>(kNoopStorageMessage);
}

}  // namespace Noop

}  // namespace CorvaneStudios::CorvaneSDK
