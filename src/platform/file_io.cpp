/*
 * Opens files on the calling thread and moves their bytes in std::async tasks, returning system
 * failures as text. A load goes from OpenForRead to ReadAllAsync; a save goes from
 * CreateTemporaryFor to WriteAllAsync and, once that result is ok, to ReplaceFile. The tasks share
 * ownership of the OpenFile, so the descriptor outlives the caller's own pointer.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "engine/files.h"

namespace CorvaneStudios::CorvaneSDK::FileIo {

namespace {

constexpr size_t kChunk = 64 * 1024;

std::mutex hookMutex;
std::function<bool(size_t)> writeHook;

// Reads errno, so it has to run before ::close or another call can overwrite the failing call's
// value.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool AskWriteHook(size_t written) {
    std::function<bool(size_t)> hook;
    {
        // The hook is copied under the lock but called outside it: it may block for long, and
        // SetWriteHookForTests must still get the mutex meanwhile.
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = writeHook;
    }
    return !hook || hook(written);
}

}  // namespace

OpenFile::~OpenFile() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool OpenFile::Close(std::string* error) {
    if (fd < 0) {
        return true;
    }
    const int result = ::close(fd);
    // Cleared even when close failed, so that neither a second call nor the destructor closes a
    // number the system may have reused for another file.
    fd = -1;
    if (result != 0) {
        if (error) {
            *error = SystemError("Could not close the file");
        }
        return false;
    }
    return true;
}

bool OpenFile::SyncAndClose(std::string* error) {
    if (fd < 0) {
        return true;
    }
    const int descriptor = fd;
    // Let go before the call, so the destructor leaves the descriptor alone whatever the outcome.
    fd = -1;
    return engine::files::SyncAndClose(descriptor, path, error);
}

std::shared_ptr<OpenFile> OpenForRead(const std::string& path, std::string* error, bool* missing) {
    if (missing) {
        *missing = false;
    }
    // An injected fault replaces the system call: its code goes into errno and fd becomes -1, so
    // it takes the same error path as a real failure.
    const int injected = engine::files::FaultFor(engine::files::Step::Open, path);
    if (injected) {
        errno = injected;
    }
    const int fd = injected ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing folder along the path gives ENOENT too, and so also counts as missing.
        if (errno == ENOENT) {
            if (missing) {
                *missing = true;
            }
            *error = "Could not find file \"" + path + "\"";
        } else {
            *error = SystemError("Could not open \"" + path + "\"");
        }
        return nullptr;
    }
    struct stat info {};
    // Asks the descriptor, not the path, so type and length belong to the file that will be read
    // even if the path is renamed over meanwhile.
    if (::fstat(fd, &info) != 0) {
        *error = SystemError("Could not read the length of \"" + path + "\"");
        ::close(fd);
        return nullptr;
    }
    // Opening a folder read-only succeeds, so the type needs its own check.
    if (!S_ISREG(info.st_mode)) {
        *error = "\"" + path + "\" is not a file";
        ::close(fd);
        return nullptr;
    }
    if (static_cast<uint64_t>(info.st_size) > kLargestFile) {
        *error = "\"" + path + "\" is " + std::to_string(info.st_size) +
                 " bytes, larger than any file the game keeps (" + std::to_string(kLargestFile) + ")";
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<OpenFile>(fd, static_cast<uint64_t>(info.st_size), path);
}

std::shared_ptr<OpenFile> CreateTemporaryFor(const std::string& target, std::string* error) {
    engine::files::Temporary temp;
    if (!engine::files::CreateTemporaryBeside(target, temp, error)) {
        return nullptr;
    }
    return std::make_shared<OpenFile>(temp.fd, 0, temp.path);
}

std::future<IoResult> ReadAllAsync(std::shared_ptr<OpenFile> file) {
    // A future from std::async waits in its destructor, so a caller that drops it blocks until the
    // task ends.
    return std::async(std::launch::async, [file]() {
        IoResult result;
        const uint64_t size = file->Size();
        result.data.resize(static_cast<size_t>(size));
        size_t done = 0;
        // 150,000 bytes are asked for as 65,536, 65,536 and 18,928; a short read just advances
        // done and the loop asks for the rest. An empty file skips the loop and succeeds.
        while (done < result.data.size()) {
            const int injected = engine::files::FaultFor(engine::files::Step::Read, file->Path());
            if (injected) {
                errno = injected;
            }
            const ssize_t n = injected ? -1
                                       : ::read(file->Descriptor(), result.data.data() + done,
                                                std::min(kChunk, result.data.size() - done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                result.error = SystemError("Could not read the file");
                result.data.clear();
                return result;
            }
            if (n == 0) {
                result.error =
                    "The file ended after " + std::to_string(done) + " of its " + std::to_string(size) + " bytes";
                result.data.clear();
                return result;
            }
            done += static_cast<size_t>(n);
        }
        result.ok = true;
        return result;
    });
}

std::future<IoResult> WriteAllAsync(std::shared_ptr<OpenFile> file, Bytes data) {
    return std::async(std::launch::async, [file, data = std::move(data)]() {
        IoResult result;
        size_t done = 0;
        // The body runs at least once, so the hook is asked even for empty data. For 150,000 bytes
        // it is asked at 0, 65,536 and 131,072.
        do {
            if (!AskWriteHook(done)) {
                result.error = "The write was interrupted after " + std::to_string(done) + " bytes";
                file->Close(nullptr);
                return result;
            }
            const size_t chunk = std::min(kChunk, data.size() - done);
            if (!engine::files::WriteAll(file->Descriptor(), std::span<const uint8_t>(data.data() + done, chunk),
                                         file->Path(), &result.error)) {
                file->Close(nullptr);
                return result;
            }
            done += chunk;
        } while (done < data.size());
        // ok is set only after the flush, so a caller that waits for it renames bytes that have
        // already been synced.
        if (!file->SyncAndClose(&result.error)) {
            return result;
        }
        result.ok = true;
        return result;
    });
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* error) {
    return engine::files::Commit(from, to, error);
}

void SetWriteHookForTests(std::function<bool(size_t)> hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    writeHook = std::move(hook);
}

void ResetForTests() {
    SetWriteHookForTests(nullptr);
    engine::files::SetFaultForTests(nullptr);
}

}  // namespace CorvaneStudios::CorvaneSDK::FileIo
