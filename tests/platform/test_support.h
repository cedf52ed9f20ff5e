/*
 * Helpers for the platform tests: a folder that removes itself, an environment guard built on it,
 * and small functions to write, read and convert file contents. The guard restores the variable in
 * its destructor body, before its folder member is removed, so the variable never names a deleted
 * folder.
 */
#pragma once
// A private folder per test, and the per-user data folder pointed into it, so no test writes into
// the real home.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/file_io.h"

namespace platform_test {

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable, zero-terminated
        // copy.
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrow-platform-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // On failure path stays empty.
        if (mkdtemp(buffer.data())) {
            path = buffer.data();
        }
    }
    ~TempDir() {
        // The error_code form reports failure without throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    // A copy would remove the same folder a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path path;
};

// Points XDG_DATA_HOME into a temporary folder for as long as it lives.
class DataHome {
public:
    DataHome() {
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            previous = old;
            // Tells a variable that was set but empty from one that was not set.
            hadPrevious = true;
        }
        setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    }
    ~DataHome() {
        if (hadPrevious) {
            setenv("XDG_DATA_HOME", previous.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }
    const std::filesystem::path& Path() const { return dir.path; }

private:
    TempDir dir;
    std::string previous;
    bool hadPrevious = false;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    // A missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline CorvaneStudios::CorvaneSDK::Bytes ToBytes(const std::string& text) {
    return CorvaneStudios::CorvaneSDK::Bytes(text.begin(), text.end());
}

}  // namespace platform_test
