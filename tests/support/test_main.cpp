// Every test binary runs without a display or a sound device, whatever the shell it was started
// from, so a test never opens a real window or plays through the speakers; and its per-user data
// and configuration folders are a private temporary folder, removed at the end, so no test reads
// or writes the user's own saves, settings or bindings.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class PrivateHome {
public:
    PrivateHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrow-tests-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        root = pattern;
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    ~PrivateHome() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    std::filesystem::path root;
};

}  // namespace

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The program starts in the device's language: every test's device speaks English, whatever
    // the machine running them does. A test of another device sets its own.
    setenv("LANGUAGE", "en_GB", 1);
#ifdef KESTROW_ASSET_DIR
    setenv("KESTROW_ASSET_DIR", KESTROW_ASSET_DIR, 0);
#endif
    const PrivateHome home;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
