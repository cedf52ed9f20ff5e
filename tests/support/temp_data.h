#pragma once
// A fresh data folder for one program run in a test: the application's persistent data path points
// into it while it lives, so the run's saves, settings and bindings start empty and stay private.
// Two runs given the same folder see each other's files, as two runs of the program do.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/application.h"

namespace kestrow_test {

class TempDataFolder {
public:
    TempDataFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrow-data-XXXXXX").string();
        if (mkdtemp(pattern.data())) folder = pattern;
    }
    ~TempDataFolder() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    // Points the running program at it (after the runtime is made, which resets the path).
    void Use() const { engine::Application::persistentDataPath = folder.string(); }
    // Where the container "storage" keeps its files.
    std::filesystem::path Storage() const { return folder / "storage"; }

private:
    std::filesystem::path folder;
};

}  // namespace kestrow_test
