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

// An open file descriptor, closed when the last holder lets go.
class OpenFile {
public:
    explicit OpenFile(int fd, uint64_t size) : fd(fd), size(size) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Descriptor() const { return fd; }
    uint64_t Size() const { return size; }
    // Closes now; false (with the reason) when the system reports a failure on close.
    bool Close(std::string* error);

private:
    int fd;
    uint64_t size;
};

// Opens an existing regular file and takes its length. nullptr with the reason on failure.
std::shared_ptr<OpenFile> OpenForRead(const std::string& path, std::string* error);
// Creates or empties a file for writing. nullptr with the reason on failure.
std::shared_ptr<OpenFile> CreateForWrite(const std::string& path, std::string* error);

// Reads exactly the length taken when the file was opened; a file that ends sooner is a failure.
std::future<IoResult> ReadAllAsync(std::shared_ptr<OpenFile> file);
// Writes every byte, flushes them to the disk and closes the file.
std::future<IoResult> WriteAllAsync(std::shared_ptr<OpenFile> file, Bytes data);

// Renames `from` over `to` in one step and makes the rename durable.
bool ReplaceFile(const std::string& from, const std::string& to, std::string* error);

// Tests break writes midway: the hook is asked before every chunk with the bytes written so far,
// and the write fails there when it answers false. It may also block to hold a write open.
void SetWriteHookForTests(std::function<bool(size_t written)> hook);
void ResetForTests();

}  // namespace FileIo

}  // namespace CorvaneStudios::CorvaneSDK
