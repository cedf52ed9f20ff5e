/*
 * Replaces files so that the target's name keeps its old content until the new one is complete.
 * PartWriter is opened, written to any number of times and committed: the bytes go into a
 * temporary in the same folder, which is flushed if asked, closed and renamed over the target.
 * Devices and pipes are written directly. A shared state holds the test fault hook, the random
 * generator and the set of temporaries in use, which the stale file cleanup passes over. Failures
 * return false, with a message mostly made from errno.
 */
#include "engine/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

namespace engine::files {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr std::string_view kTempMark = ".tmp";
constexpr int kTempSuffixLength = 6;

// The mutex guards the other three members. It is not recursive, so code holding it must not call
// a helper that locks it too.
struct Shared {
    std::mutex mutex;
    std::function<int(Step, const std::string&)> fault;
    std::set<std::string> live;  // temporaries this program is writing
    std::mt19937_64 random{std::random_device{}()};
};

Shared& State() {
    static Shared shared;
    return shared;
}

// Runs a system call unless a test fails it first; either way errno tells why on failure.
template <class Call>
bool Attempt(Step step, const std::string& path, Call call) {
    // A non-zero result from the hook stands for an errno value; the real call is then skipped and
    // the caller handles it like a true failure.
    if (const int injected = FaultFor(step, path)) {
        errno = injected;
        return false;
    }
    return call();
}

// Reads errno, so call it before anything that may change it. The result is false throughout,
// which lets callers return it directly.
bool Failed(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string FolderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    // A bare name such as "a.txt" has no parent part, and "." lets its folder be opened and synced
    // all the same.
    return folder.empty() ? std::string(".") : folder;
}

std::string RandomSuffix() {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::lock_guard<std::mutex> lock(State().mutex);
    std::string suffix(kTempSuffixLength, 'A');
    // The minus one leaves out the terminating zero of the letters array.
    for (char& c : suffix) c = letters[State().random() % (sizeof(letters) - 1)];
    return suffix;
}

void SetLive(const std::string& path, bool live) {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (live) State().live.insert(path);
    else State().live.erase(path);
}

bool IsLive(const std::string& path) {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().live.count(path) > 0;
}

bool CloseChecked(int fd, const std::string& path, std::string* error) {
    if (const int injected = FaultFor(Step::Close, path)) {
        ::close(fd);
        // Set after the close, which may change errno itself. The descriptor is really closed even
        // for a pretended failure, so tests do not leak it.
        errno = injected;
        return Failed(error, "Could not close " + Quoted(path));
    }
    if (::close(fd) != 0) return Failed(error, "Could not close " + Quoted(path));
    return true;
}

}  // namespace

// Accepts a plain ending, as in "save.tmp", and the mark with six letters or digits after it, as
// in "save.tmpQ7x2Zb". Something must stand before the mark: ".tmp" alone is not a temporary.
bool IsTemporaryName(std::string_view name) {
    if (name.size() > kTempMark.size() && name.ends_with(kTempMark)) return true;
    const size_t tail = kTempMark.size() + kTempSuffixLength;
    if (name.size() <= tail || name.substr(name.size() - tail, kTempMark.size()) != kTempMark) return false;
    const std::string_view suffix = name.substr(name.size() - kTempSuffixLength);
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

bool CreateTemporaryBeside(const std::string& target, Temporary& out, std::string* error) {
    // O_EXCL refuses any existing name, a link included, so nothing planted is ever opened.
    for (int attempt = 0; attempt < 100; attempt++) {
        // Staying in the target's folder normally keeps both names on one file system, which
        // rename needs.
        const std::string path = target + std::string(kTempMark) + RandomSuffix();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Keeps RemoveStaleTemporaries away from the file until CommitName or Discard lifts
            // the mark.
            SetLive(path, true);
            out = Temporary{fd, path};
            return true;
        }
        // Another suffix helps only when the name was taken; a missing folder or a refused
        // permission would fail the same way again.
        if (errno != EEXIST) break;
    }
    return Failed(error, "Could not create a temporary file beside " + Quoted(target));
}

bool WriteAll(int fd, std::span<const uint8_t> bytes, const std::string& path, std::string* error) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = -1;
        // A write may also take fewer bytes than offered, so progress goes by n. When all are
        // taken, 150000 bytes go out as 65536, 65536 and 18928.
        const size_t chunk = std::min(kChunk, bytes.size() - done);
        if (!Attempt(Step::Write, path, [&] { return (n = ::write(fd, bytes.data() + done, chunk)) >= 0; })) {
            // A signal came before anything was written, so the same bytes are offered again.
            if (errno == EINTR) continue;
            return Failed(error, "Could not write " + Quoted(path));
        }
        // No progress and no error would loop forever, so it is turned into an I/O error.
        if (n == 0) {
            errno = EIO;
            return Failed(error, "Could not write " + Quoted(path));
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SyncAndClose(int fd, const std::string& path, std::string* error) {
    // The content has to reach the disk before the rename, or a power cut could leave the new name
    // on an incomplete file.
    if (!Attempt(Step::SyncFile, path, [&] { return ::fsync(fd) == 0; })) {
        // The message is made before the close, which could overwrite errno.
        Failed(error, "Could not flush " + Quoted(path) + " to the disk");
        ::close(fd);
        return false;
    }
    return CloseChecked(fd, path, error);
}

namespace {

// The rename that makes a written temporary the target; with syncFolder, the name is on the disk too.
bool CommitName(const std::string& temporary, const std::string& target, std::string* error, bool syncFolder) {
    if (!Attempt(Step::Rename, target, [&] { return ::rename(temporary.c_str(), target.c_str()) == 0; })) {
        return Failed(error, "Could not replace " + Quoted(target));
    }
    // From here the temporary's name is gone and the target is the new file. A failed folder sync
    // below still returns false, so false does not prove that the old content is in place.
    SetLive(temporary, false);
    if (!syncFolder) return true;
    std::string why;
    if (!SyncFolder(FolderOf(target), &why)) {
        if (error) *error = Quoted(target) + " was written but may not survive a power cut: " + why;
        return false;
    }
    return true;
}

}  // namespace

bool Commit(const std::string& temporary, const std::string& target, std::string* error) {
    return CommitName(temporary, target, error, true);
}

// The result of unlink is ignored, as the name may be gone already, for instance after a rename
// whose folder sync failed.
void Discard(const std::string& temporary) {
    ::unlink(temporary.c_str());
    SetLive(temporary, false);
}

bool SyncFolder(const std::string& folder, std::string* error) {
    int fd = -1;
    if (!Attempt(Step::OpenFolder, folder,
                 [&] { return (fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; })) {
        return Failed(error, "Could not open the folder " + Quoted(folder) + " to sync it");
    }
    const bool synced = Attempt(Step::SyncFolder, folder, [&] { return ::fsync(fd) == 0; });
    // Saved because the close that follows may change errno.
    const int why = errno;
    ::close(fd);
    if (!synced) {
        errno = why;
        return Failed(error, "Could not sync the folder " + Quoted(folder));
    }
    return true;
}

bool CreateFolders(const std::string& folder, std::string* error) {
    if (folder.empty()) return true;
    std::vector<fs::path> missing;
    std::error_code ec;
    // Climbs until something exists: for "a/b/c" with only "a" present it collects "a/b/c" and
    // then "a/b", and the loop after it creates them in reverse, parents first. The break stops at
    // a root, which is its own parent.
    for (fs::path p = fs::path(folder); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const std::string path = it->string();
        // Another program may have made the folder since the check, so EEXIST passes here; the
        // test after it catches a plain file of that name.
        if (!Attempt(Step::CreateFolder, path, [&] { return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; })) {
            return Failed(error, "Could not create the folder " + Quoted(path));
        }
        if (!fs::is_directory(*it, ec)) {
            errno = ENOTDIR;
            return Failed(error, "Could not create the folder " + Quoted(path));
        }
        // A folder made but not synced into its parent can vanish with everything put in it.
        if (!SyncFolder(FolderOf(path), error)) return false;
    }
    return true;
}

bool RemoveFile(const std::string& path, std::string* error) {
    if (!Attempt(Step::Remove, path, [&] { return ::unlink(path.c_str()) == 0; })) {
        // A file that is already missing counts as deleted.
        if (errno == ENOENT) return true;
        return Failed(error, "Could not delete " + Quoted(path));
    }
    std::string why;
    if (!SyncFolder(FolderOf(path), &why)) {
        if (error) *error = Quoted(path) + " was deleted but may come back after a power cut: " + why;
        return false;
    }
    return true;
}

int RemoveStaleTemporaries(const std::string& folder, const std::function<bool(std::string_view)>& belongs) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    std::vector<fs::path> stale;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        const fs::path& path = it->path();
        if (!IsTemporaryName(path.filename().string())) continue;
        // The callback gets the path relative to the folder with forward slashes, such as
        // "saves/a.txt.tmpQ7x2Zb", and decides whether the file is the caller's to delete.
        if (!belongs(path.lexically_relative(folder).generic_string()) || IsLive(path.string())) continue;
        // Collected first and deleted after the walk, so the iterator never runs over a folder
        // being changed by this loop.
        stale.push_back(path);
    }
    int removed = 0;
    for (const fs::path& path : stale) {
        std::error_code removeError;
        if (fs::remove(path, removeError)) removed++;
    }
    return removed;
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
    PartWriter writer;
    // The first failure ends the chain, and the writer's destructor cleans up whatever is still
    // open.
    return writer.Open(path, error) && writer.Write(bytes, error) && writer.Commit(error);
}

PartWriter::~PartWriter() {
    // A negative fd means nothing is pending. Otherwise the write was abandoned, and dropping the
    // temporary leaves the target as it was.
    if (fd < 0) return;
    ::close(fd);
    if (!inPlace) Discard(temporary);
}

bool PartWriter::Open(const std::string& path, std::string* error, Flush flush) {
    if (fd >= 0) {
        errno = EBUSY;
        return Failed(error, "Could not write " + Quoted(path) + " while " + Quoted(target) + " is being written");
    }
    std::error_code ec;
    target = path;
    toDisk = flush == Flush::ToDisk;
    if (fs::is_symlink(path, ec)) {
        // The file behind the link becomes the target, since renaming onto the link would replace
        // the link and leave that file unchanged.
        target = fs::weakly_canonical(path, ec).string();
        if (ec) {
            if (error) *error = "Could not follow the link " + Quoted(path) + ": " + ec.message();
            return false;
        }
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return Failed(error, "Could not write " + Quoted(path));
    }
    // Devices and pipes take their bytes where they are: a rename would replace the device itself.
    inPlace = exists && !S_ISREG(existing.st_mode);
    if (inPlace) {
        fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return Failed(error, "Could not open " + Quoted(target));
        return true;
    }
    Temporary temp;
    if (!CreateTemporaryBeside(target, temp, error)) return false;
    // The mask keeps the permission bits and drops the file type. Unlike the mode given to open,
    // fchmod is not cut down by the umask.
    if (exists) ::fchmod(temp.fd, existing.st_mode & 07777);  // the new file keeps the old one's rights
    // Taken over once the temporary exists, so a failed Open leaves fd negative and the destructor
    // with nothing to do.
    fd = temp.fd;
    temporary = temp.path;
    written = 0;
    return true;
}

bool PartWriter::Write(std::span<const uint8_t> bytes, std::string* error) {
    if (fd < 0) {
        errno = EBADF;
        return Failed(error, "Could not write " + Quoted(target));
    }
    if (!WriteAll(fd, bytes, target, error)) {
        ::close(fd);
        // Ends the whole write: a later Write or Commit fails with EBADF, so a file missing a part
        // is never renamed over the target.
        fd = -1;
        if (!inPlace) Discard(temporary);
        return false;
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // Start the disk on this part now; the flush at the end then waits only for what is left.
    if (toDisk && !inPlace && !bytes.empty())
        ::sync_file_range(fd, written, static_cast<off_t>(bytes.size()), SYNC_FILE_RANGE_WRITE);
#endif
    written += static_cast<off_t>(bytes.size());
    return true;
}

bool PartWriter::Commit(std::string* error) {
    if (fd < 0) {
        errno = EBADF;
        return Failed(error, "Could not write " + Quoted(target));
    }
    const int file = fd;
    // Given up before the outcome is known, so the destructor cannot close the descriptor a second
    // time.
    fd = -1;
    if (inPlace) return CloseChecked(file, target, error);
    // The close is checked even without a flush, since some file systems report a failed write
    // only there.
    const bool closed = toDisk ? SyncAndClose(file, target, error) : CloseChecked(file, target, error);
    if (!closed || !CommitName(temporary, target, error, toDisk)) {
        Discard(temporary);
        return false;
    }
    return true;
}

int FaultFor(Step step, const std::string& path) {
    std::function<int(Step, const std::string&)> fault;
    {
        std::lock_guard<std::mutex> lock(State().mutex);
        // Copied under the lock and called after its release, so a hook may itself use functions
        // that take this mutex.
        fault = State().fault;
    }
    return fault ? fault(step, path) : 0;
}

void SetFaultForTests(std::function<int(Step, const std::string&)> fault) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().fault = std::move(fault);
}

}  // namespace engine::files
