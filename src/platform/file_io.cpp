#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace CorvaneStudios::CorvaneSDK::FileIo {

namespace {

constexpr size_t kChunk = 64 * 1024;

std::mutex hookMutex;
std::function<bool(size_t)> writeHook;

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool AskWriteHook(size_t written) {
    std::function<bool(size_t)> hook;
    {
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
    fd = -1;
    if (result != 0) {
        if (error) {
            *error = SystemError("Could not close the file");
        }
        return false;
    }
    return true;
}

std::shared_ptr<OpenFile> OpenForRead(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ENOENT ? "Could not find file \"" + path + "\"" : SystemError("Could not open \"" + path + "\"");
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *error = SystemError("Could not read the length of \"" + path + "\"");
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = "\"" + path + "\" is not a file";
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<OpenFile>(fd, static_cast<uint64_t>(info.st_size));
}

std::shared_ptr<OpenFile> CreateForWrite(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = SystemError("Could not create \"" + path + "\"");
        return nullptr;
    }
    return std::make_shared<OpenFile>(fd, 0);
}

std::future<IoResult> ReadAllAsync(std::shared_ptr<OpenFile> file) {
    return std::async(std::launch::async, [file]() {
        IoResult result;
        const uint64_t size = file->Size();
        if (size > static_cast<uint64_t>(SIZE_MAX / 2)) {
            result.error = "The file is too large to load";
            return result;
        }
        result.data.resize(static_cast<size_t>(size));
        size_t done = 0;
        while (done < result.data.size()) {
            const ssize_t n = ::read(file->Descriptor(), result.data.data() + done,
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
                result.error = "The file ended after " + std::to_string(done) + " of its " + std::to_string(size) + " bytes";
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
        while (done < data.size() || (data.empty() && done == 0)) {
            if (!AskWriteHook(done)) {
                result.error = "The write was interrupted after " + std::to_string(done) + " bytes";
                file->Close(nullptr);
                return result;
            }
            if (data.empty()) {
                break;
            }
            const ssize_t n = ::write(file->Descriptor(), data.data() + done, std::min(kChunk, data.size() - done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                result.error = SystemError("Could not write the file");
                file->Close(nullptr);
                return result;
            }
            done += static_cast<size_t>(n);
        }
        if (::fsync(file->Descriptor()) != 0) {
            result.error = SystemError("Could not flush the file");
            file->Close(nullptr);
            return result;
        }
        if (!file->Close(&result.error)) {
            return result;
        }
        result.ok = true;
        return result;
    });
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* error) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        *error = SystemError("Could not replace \"" + to + "\"");
        return false;
    }
    // Flush the folder too, so that the new name survives a power cut.
    std::string dir = std::filesystem::path(to).parent_path().string();
    if (dir.empty()) {
        dir = ".";
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

void SetWriteHookForTests(std::function<bool(size_t)> hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    writeHook = std::move(hook);
}

void ResetForTests() { SetWriteHookForTests(nullptr); }

}  // namespace CorvaneStudios::CorvaneSDK::FileIo
