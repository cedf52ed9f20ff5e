// kestrow: opens the window (or runs headless), boots the game and runs its frame loop. With a share
// code it loads that build, writes a picture of it and exits.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/application.h"
#include "engine/clock.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/sdl/sdl_platform.h"
#include "game/game_program.h"
#include "game/share_code_shot.h"
#include "options.h"
#include "platform/platform_manager.h"
#include "world/boot/boot_master.h"

namespace {

// A picture run's own data folder: it neither reads the user's last build nor saves into the
// user's slots, settings or bindings. Removed when the run ends.
class PrivateDataFolder {
public:
    PrivateDataFolder() {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "kestrow-picture-XXXXXX").string();
        if (!error && mkdtemp(pattern.data())) folder = pattern;
    }
    ~PrivateDataFolder() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    PrivateDataFolder(const PrivateDataFolder&) = delete;
    PrivateDataFolder& operator=(const PrivateDataFolder&) = delete;
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

}  // namespace

int main(int argc, char** argv) {
    app::Options options;
    std::string error;
    if (!app::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kestrow: %s\n%s", error.c_str(), app::kUsage);
        return 2;
    }
    if (options.help) {
        std::fputs(app::kUsage, stdout);
        return 0;
    }

    // The platform outlives the runtime, so objects torn down with the runtime still have their GL
    // context; the renderer goes between the two.
    std::unique_ptr<PrivateDataFolder> pictureData;
    if (options.hasCode) {
        pictureData = std::make_unique<PrivateDataFolder>();
        if (pictureData->path().empty()) {
            std::fprintf(stderr, "kestrow: no temporary folder for the picture run's data\n");
            return 1;
        }
    }
    engine::sdl::Platform platform;
    engine::SteadyClock clock;
    Kestrow::Game::GameRenderer renderer;
    engine::Runtime runtime(clock);
    if (pictureData) engine::Application::persistentDataPath = pictureData->path();
    engine::sdl::PlatformOptions platformOptions;
    platformOptions.headless = options.headless;
    platformOptions.width = options.width;
    platformOptions.height = options.height;
    if (!platform.Open(platformOptions)) return 1;
    platform.Attach(runtime);
    engine::input::SetInputLogging(options.logInput);
    // Full screen takes the display's largest mode; the window follows the screen's flags.
    Kestrow::BootMaster::displayModes = [&platform] {
        std::vector<Kestrow::BootMaster::Resolution> modes;
        for (const auto& mode : platform.DisplayModes()) modes.push_back({mode.width, mode.height});
        return modes;
    };
    Kestrow::BootMaster::setFullScreenResolution = [&platform](Kestrow::BootMaster::Resolution r) {
        platform.SetFullScreenMode(r.width, r.height);
    };

    Kestrow::Game::GameConfig config;
    config.assetDir = Kestrow::Game::FindAssetDir(KESTROW_BUILD_ASSET_DIR);
    config.drawScreen = !platform.headless();
    config.userBindings = !platform.headless() && !options.hasCode;
    if (platform.glBackend() != engine::sdl::GlBackend::None) renderer.Start(config.assetDir);
    if (options.hasCode && !renderer.ready()) {
        std::fprintf(stderr, "kestrow: no picture can be taken without OpenGL 4\n");
        return 1;
    }
    // Headless the main camera stays off: the frames then only run the bakers' cameras.
    runtime.onRender = [&platform, &renderer] {
        platform.BeginFrame();
        renderer.RenderFrame();
        platform.Present();
    };

    // Platform back ends register before the first scene; the boot scene then starts everything.
    CorvaneStudios::CorvaneSDK::RegisterPlatformServices();
    Kestrow::Game::StartProgram(config);

    std::unique_ptr<Kestrow::Game::ShareCodeShot> shot;
    if (options.hasCode) {
        Kestrow::Game::ShareCodeShot::Options shotOptions;
        shotOptions.code = options.code;
        shotOptions.path = options.screenshot;
        shotOptions.dropShownBuild = true;  // the picture's data folder goes when it is taken
        shotOptions.compression = engine::PngCompression::Fast;
        shot = std::make_unique<Kestrow::Game::ShareCodeShot>(shotOptions);
    }

    // Frames are paced only where nothing else paces them: vertical sync does in a window, and a
    // counted headless run or a picture should finish as fast as it can.
    const bool pace = !shot && options.frames < 0 && (platform.headless() || engine::QualitySettings::vSyncCount <= 0);
    int64_t frames = 0;
    int result = 0;
    while (!engine::Application::quitRequested && (options.frames < 0 || frames < options.frames)) {
        const auto frameStart = std::chrono::steady_clock::now();
        // Nobody watches a picture run: its game time moves a fixed frame at a time, so the
        // timed things before the picture (the dim, props growing in) take frames rather than
        // wall-clock time, and its frames are the tests' frames.
        if (shot) runtime.Tick(1.0f / 60.0f);
        else runtime.TickFromClock();
        frames++;
        if (shot) {
            const auto status = shot->Step();
            if (status == Kestrow::Game::ShareCodeShot::Status::Done) break;
            if (status == Kestrow::Game::ShareCodeShot::Status::Failed) {
                std::fprintf(stderr, "kestrow: %s\n", shot->error().c_str());
                result = 1;
                break;
            }
        }
        if (pace) {
            const int rate = engine::Application::targetFrameRate > 0 ? engine::Application::targetFrameRate : 60;
            std::this_thread::sleep_until(frameStart + std::chrono::microseconds(1000000 / rate));
        }
    }
    if (shot && result == 0 && shot->status() == Kestrow::Game::ShareCodeShot::Status::Running) {
        std::fprintf(stderr, "kestrow: stopped after %lld frames before the picture was taken\n",
                     static_cast<long long>(frames));
        result = 1;
    }
    runtime.SendApplicationQuit();
    engine::Log::Info("kestrow: " + std::to_string(frames) + " frames");
    if (shot && shot->status() == Kestrow::Game::ShareCodeShot::Status::Done) {
        std::printf("kestrow: the picture of the build is in %s\n", options.screenshot.c_str());
    }
    return result;
}
