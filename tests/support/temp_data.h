#pragma once
// A fresh data folder for program runs in a test. By default the application's persistent data
// path points into it, so a run's saves, settings and bindings start empty and stay private. As a
// data home it stands for XDG_DATA_HOME instead, and the program finds its folder inside it the
// way it does on a user's machine. Two runs given the same folder see each other's files, as two
// runs of the program do.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "engine/application.h"

namespace kestrow_test {

class TempDataFolder {
public:
    enum class Kind { DataPath, DataHome };

    explicit TempDataFolder(Kind kind = Kind::DataPath) : kind(kind) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrow-data-XXXXXX").string();
        if (mkdtemp(pattern.data())) folder = pattern;
        if (kind == Kind::DataHome) {
            if (const char* old = std::getenv("XDG_DATA_HOME")) previousHome = old;
            setenv("XDG_DATA_HOME", folder.c_str(), 1);
        }
    }
    ~TempDataFolder() {
        if (kind == Kind::DataHome) {
            if (previousHome) setenv("XDG_DATA_HOME", previousHome->c_str(), 1);
            else unsetenv("XDG_DATA_HOME");
        }
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    // Points the running program at it (after the runtime is made, which resets the path); as a
    // data home it leaves the program to find its folder.
    void Use() const {
        if (kind == Kind::DataPath) engine::Application::persistentDataPath = folder.string();
    }
    // The program's data folder, and in it where the container "storage" keeps its files.
    std::filesystem::path Data() const {
        return kind == Kind::DataPath ? folder : folder / "CorvaneStudios" / "Kestrow";
    }
    std::filesystem::path Storage() const { return Data() / "storage"; }

private:
    Kind kind;
    std::filesystem::path folder;
    std::optional<std::string> previousHome;
};

}  // namespace kestrow_test
