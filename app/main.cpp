// kestrow: opens the window (or runs headless), runs the frame loop and clears the screen to the sea.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/application.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/sdl/sdl_platform.h"
#include "options.h"
#include "platform/platform_manager.h"
#include "world/scenes.h"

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

    // The platform outlives the runtime, so objects torn down with the runtime still have their GL context.
    engine::sdl::Platform platform;
    engine::SteadyClock clock;
    engine::Runtime runtime(clock);
    engine::sdl::PlatformOptions platformOptions;
    platformOptions.headless = options.headless;
    if (!platform.Open(platformOptions)) return 1;
    platform.Attach(runtime);

    // Platform back ends register before the first scene; the boot scene then starts everything.
    CorvaneStudios::CorvaneSDK::RegisterPlatformServices();
    Kestrow::Scenes::StartProgram();

    // Frames are paced only where nothing else paces them: vertical sync does in a window, and a
    // counted headless run should finish as fast as it can.
    const bool pace = options.frames < 0 && (platform.headless() || engine::QualitySettings::vSyncCount <= 0);
    int64_t frames = 0;
    while (!engine::Application::quitRequested && (options.frames < 0 || frames < options.frames)) {
        const auto frameStart = std::chrono::steady_clock::now();
        runtime.TickFromClock();
        frames++;
        if (pace) {
            const int rate = engine::Application::targetFrameRate > 0 ? engine::Application::targetFrameRate : 60;
            std::this_thread::sleep_until(frameStart + std::chrono::microseconds(1000000 / rate));
        }
    }
    runtime.SendApplicationQuit();
    engine::Log::Info("kestrow: " + std::to_string(frames) + " frames");
    return 0;
}
