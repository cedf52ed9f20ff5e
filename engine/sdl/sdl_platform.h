#pragma once
// The desktop platform: an SDL2 window with an OpenGL 4 core context (libepoxy loads GL), the event
// pump and the sound device. Headless it uses SDL's offscreen video driver, and if that yields no
// context an EGL surfaceless one drawing into an offscreen framebuffer; without any GL the frames
// still run, undrawn. Without a sound device the program carries on silently.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/raw_input.h"

union SDL_Event;
struct SDL_Window;

namespace engine {
class Runtime;
}

namespace engine::sdl {

class AudioOutput;
class SdlInputSource;
class SurfacelessGl;

struct PlatformOptions {
    std::string title = "Kestrow";
    int width = 1280;
    int height = 720;
    bool headless = false;  // also chosen when no display can be opened
};

enum class GlBackend { None, Window, Surfaceless };

class Platform {
public:
    Platform();
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // False (with the reason logged) only when a windowed run cannot get a window with GL 4.
    bool Open(const PlatformOptions& options);
    void Close();

    // Hooks the runtime's poll and render steps to this platform.
    void Attach(Runtime& runtime);
    // Events: quit requests (a window close, and SIGINT or SIGTERM, which SDL turns into one),
    // focus changes, size changes; the devices' events become the frame's raw input
    // (engine::input::ProcessFrame); every event also goes to onEvent. Also works unopened while
    // SDL's events are up.
    void Poll(Runtime& runtime);
    // Binds the screen's framebuffer, sets the viewport and clears it to clearColor.
    void BeginFrame();
    void Present();

    struct DisplayMode {
        int width = 0;
        int height = 0;
        int refreshRate = 0;
    };
    // The window's display's full-screen modes, as SDL lists them (largest first).
    std::vector<DisplayMode> DisplayModes() const;
    // The mode the window takes when it goes full screen; until one is chosen it covers the
    // desktop at the desktop's own mode.
    void SetFullScreenMode(int width, int height);
    // Makes the window follow Screen::fullScreen and the swap interval follow
    // QualitySettings::vSyncCount; the poll does this every frame. Headless nothing changes.
    void ApplyDisplaySettings();

    bool headless() const { return isHeadless; }
    GlBackend glBackend() const { return backend; }
    int glVersion() const { return glVersionNumber; }  // 45 for 4.5, 0 without GL
    bool audioOpen() const;
    SDL_Window* window() const { return sdlWindow; }

    glm::vec4 clearColor{0.16f, 0.45f, 0.62f, 1.0f};  // the sea
    std::function<void(const SDL_Event&)> onEvent;

private:
    bool OpenVideo(bool wantHeadless);
    bool CreateWindowContext(const PlatformOptions& options);
    void RefreshScreenSize();

    bool videoUp = false;
    bool fullScreenModeChosen = false;
    int appliedSwapInterval = -2;  // none applied yet
    bool isHeadless = false;
    GlBackend backend = GlBackend::None;
    int glVersionNumber = 0;
    SDL_Window* sdlWindow = nullptr;
    void* glContext = nullptr;
    std::unique_ptr<SurfacelessGl> surfaceless;
    std::unique_ptr<AudioOutput> audio;
    std::unique_ptr<SdlInputSource> input;
    std::vector<RawEvent> frameEvents;
};

}  // namespace engine::sdl
