#pragma once
// Whole-file reads and writes on a background thread. Files are opened on the caller's thread, so
// a missing file or a folder without access is reported at once; only the moving of the bytes
// runs in the background.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace CorvaneStudios::CorvaneSDK {

using Bytes = std::vector<uint8_t>;

namespace FileIo {

struct IoResult {
    bool ok = false;
    std::string error;
    Bytes data;  // what a read brought in
};

// The largest file a container is asked to read: an XML save slot with the largest thumbnail
// (16 MiB, base64 encoded) stays below 30 MiB, and settings and preferences are far smaller.
// Anything larger is refused before memory is set aside for it.
inline constexpr uint64_t kLargestFile = uint64_t(64) << 20;

// An open file descriptor, closed when the last holder lets go.
class OpenFile {
public:
    OpenFile(int fd, uint64_t size, std::string path) : fd(fd), size(size), path(std::move(path)) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Descriptor() const { return fd; }
    uint64_t Size() const { return size; }
    const std::string& Path() const { return path; }
    // Closes now; false (with the reason) when the system reports a failure on close.
    bool Close(std::string* error);
    // Flushes the bytes to the disk, then closes; false (with the reason) when either fails.
    bool SyncAndClose(std::string* error);

private:
    int fd;
    uint64_t size;
    std::string path;
};

// Opens an existing regular file of at most kLargestFile bytes and takes its length. nullptr with
// the reason on failure; missing (when given) tells a file that is not there from one that could
// not be opened or is too large.
std::shared_ptr<OpenFile> OpenForRead(const std::string& path, std::string* error, bool* missing = nullptr);
// A new temporary file beside target, to be renamed over it with ReplaceFile once written
// (engine/files.h). Its path is the file's Path(). nullptr with the reason on failure.
std::shared_ptr<OpenFile> CreateTemporaryFor(const std::string& target, std::string* error);

// Reads exactly the length taken when the file was opened; a file that ends sooner is a failure.
std::future<IoResult> ReadAllAsync(std::shared_ptr<OpenFile> file);
// Writes every byte, flushes them to the disk and closes the file.
std::future<IoResult> WriteAllAsync(std::shared_ptr<OpenFile> file, Bytes data);

// Renames a written temporary over `to` in one step and makes the rename durable; a failure to
// sync the folder is reported although the new file is in place.
bool ReplaceFile(const std::string& from, const std::string& to, std::string* error);

// Tests break writes midway: the hook is asked before every chunk with the bytes written so far,
// and the write fails there when it answers false. It may also block to hold a write open.
void SetWriteHookForTests(std::function<bool(size_t written)> hook);
void ResetForTests();

}  // namespace FileIo

}  // namespace CorvaneStudios::CorvaneSDK
