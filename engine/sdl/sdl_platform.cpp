/*
 * Brings up SDL video, an OpenGL context, input and sound, and connects them to a runtime. Open
 * falls back step by step: a window with a context, then, only when headless, a surfaceless
 * context, then no drawing at all; backend records which one the frame calls are to use. Attach
 * installs the runtime's hooks, through which Poll drains SDL's queue into the input system and
 * each render clears and presents a frame. Close releases everything and also runs at the start of
 * Open, so reopening is allowed.
 */
#include "engine/sdl/sdl_platform.h"

#include <epoxy/gl.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/application.h"
#include "engine/clipboard.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/sdl/audio_output.h"
#include "engine/sdl/sdl_input.h"
#include "engine/sdl/surfaceless_gl.h"

namespace engine::sdl {

Platform::Platform() = default;
Platform::~Platform() { Close(); }

// Without a display an ordinary run gets a second try on the offscreen driver, and Open learns of
// the switch from the driver's name. A run that asked to be headless gets no second try.
bool Platform::OpenVideo(bool wantHeadless) {
    // The environment's choice of driver wins; --headless only fills in the offscreen one.
    if (wantHeadless && !std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return true;
    if (wantHeadless) {
        Log::Error(std::string("Cannot start SDL video: ") + SDL_GetError());
        return false;
    }
    Log::Info(std::string("No display (") + SDL_GetError() + "): running headless");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) return true;
    Log::Error(std::string("Cannot start SDL video: ") + SDL_GetError());
    return false;
}

bool Platform::CreateWindowContext(const PlatformOptions& options) {
    uint32_t flags = SDL_WINDOW_OPENGL;
    if (!isHeadless) flags |= SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // SDL reads these attributes when it creates the window and context, so each version gets a
    // fresh window. The tries go 4.5, 4.3, 4.1, 4.0 and stop at the first context; a window that
    // cannot be made ends them at once.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    for (int minor : {5, 3, 1, 0}) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
        sdlWindow = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     options.width, options.height, flags);
        if (!sdlWindow) {
            Log::Warning(std::string("No window: ") + SDL_GetError());
            return false;
        }
        glContext = SDL_GL_CreateContext(sdlWindow);
        if (glContext) return true;
        SDL_DestroyWindow(sdlWindow);
        sdlWindow = nullptr;
    }
    Log::Warning(std::string("No OpenGL 4 core context: ") + SDL_GetError());
    return false;
}

bool Platform::Open(const PlatformOptions& options) {
    Close();
    if (!OpenVideo(options.headless)) return false;
    videoUp = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    Log::Info(std::string("Video driver: ") + (driver ? driver : "none"));
    // Also true when nobody asked for it: OpenVideo may have switched to the offscreen driver, or
    // the environment may name one.
    isHeadless =
        options.headless || (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0));
    // Stands until a window reports its drawable size; a surfaceless run keeps it.
    Screen::SetSize(options.width, options.height);

    if (CreateWindowContext(options)) {
        backend = GlBackend::Window;
        if (isHeadless) SDL_GL_SetSwapInterval(0);
        else ApplyDisplaySettings();
    } else if (isHeadless) {
        // Only a headless run may go on without a window. If this context fails too, backend stays
        // None, and Open still returns true with BeginFrame and Present doing nothing.
        surfaceless = std::make_unique<SurfacelessGl>();
        if (surfaceless->Create(options.width, options.height)) {
            backend = GlBackend::Surfaceless;
        } else {
            surfaceless.reset();
            Log::Warning("Running without OpenGL: frames are not drawn");
        }
    } else {
        Log::Error("The game needs an OpenGL 4 core context and none could be made");
        Close();
        return false;
    }
    if (backend != GlBackend::None) {
        // Asked only with a context current, as epoxy and glGetString need one; the number is ten
        // times major plus minor, so 4.5 gives 45.
        glVersionNumber = epoxy_gl_version();
        Log::Info(std::string("OpenGL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " on " +
                  reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    }
    RefreshScreenSize();
    // A real display has a system clipboard; the offscreen driver keeps none, so headless runs
    // keep the engine's own.
    if (!isHeadless) {
        Clipboard::SetBackend(
            [] {
                char* text = SDL_GetClipboardText();
                std::string out = text ? text : "";
                SDL_free(text);
                return out;
            },
            [](const std::string& text) {
                if (SDL_SetClipboardText(text.c_str()) != 0) Log::Warning(std::string("Clipboard: ") + SDL_GetError());
            });
    }

    input = std::make_unique<SdlInputSource>();
    input->Open();
    // This is null on a surfaceless run; the input source then keeps its starting sizes.
    input->SetWindow(sdlWindow);

    // Headless nobody listens: the dummy driver, unless the environment names another, keeps a
    // picture run off the speakers and out of the sound server.
    if (isHeadless && !std::getenv("SDL_AUDIODRIVER")) SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    audio = std::make_unique<AudioOutput>();
    if (!audio->Open()) audio.reset();
    return true;
}

// The clipboard functions call SDL, so they are dropped while video is still up; the context is
// deleted before its window, and video quits last. Pointers and flags are cleared on the way, so a
// second call releases nothing twice.
void Platform::Close() {
    if (videoUp) Clipboard::SetBackend(nullptr, nullptr);
    audio.reset();
    input.reset();
    surfaceless.reset();
    if (glContext) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext));
    glContext = nullptr;
    if (sdlWindow) SDL_DestroyWindow(sdlWindow);
    sdlWindow = nullptr;
    if (videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    videoUp = false;
    backend = GlBackend::None;
    glVersionNumber = 0;
}

bool Platform::audioOpen() const { return audio && audio->isOpen(); }

void Platform::RefreshScreenSize() {
    if (!sdlWindow) return;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdlWindow, &w, &h);
    // Without a drawable size, window units stand in, and if those are empty too Screen keeps its
    // old size.
    if (w <= 0 || h <= 0) SDL_GetWindowSize(sdlWindow, &w, &h);
    if (w > 0 && h > 0) Screen::SetSize(w, h);
    int displayIndex = SDL_GetWindowDisplayIndex(sdlWindow);
    float dpi = 0.0f;
    if (displayIndex >= 0 && SDL_GetDisplayDPI(displayIndex, &dpi, nullptr, nullptr) == 0 && dpi > 0.0f)
        Screen::dpi = dpi;
    Screen::fullScreen = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN) != 0;
}

std::vector<Platform::DisplayMode> Platform::DisplayModes() const {
    std::vector<DisplayMode> modes;
    if (!sdlWindow) return modes;
    // A failed lookup returns a negative index, and the first display is used instead. A failed
    // count is negative too, so the loop does not run.
    const int display = std::max(SDL_GetWindowDisplayIndex(sdlWindow), 0);
    const int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) == 0) modes.push_back({mode.w, mode.h, mode.refresh_rate});
    }
    return modes;
}

void Platform::SetFullScreenMode(int width, int height) {
    if (!sdlWindow || isHeadless) return;
    SDL_DisplayMode wanted{};
    wanted.w = width;
    wanted.h = height;
    SDL_DisplayMode closest;
    const int display = std::max(SDL_GetWindowDisplayIndex(sdlWindow), 0);
    if (!SDL_GetClosestDisplayMode(display, &wanted, &closest)) {
        Log::Warning(std::string("No display mode near ") + std::to_string(width) + "x" + std::to_string(height) +
                     ": " + SDL_GetError());
        return;
    }
    if (SDL_SetWindowDisplayMode(sdlWindow, &closest) != 0) {
        Log::Warning(std::string("Display mode: ") + SDL_GetError());
        return;
    }
    // From here on ApplyDisplaySettings asks for real full screen at the chosen mode instead of
    // the borderless desktop size.
    fullScreenModeChosen = true;
    // A window already full screen takes the new mode only when it enters full screen again.
    if (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(sdlWindow, 0);
}

void Platform::ApplyDisplaySettings() {
    if (!sdlWindow || isHeadless) return;
    const bool isFull = (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN) != 0;
    // Acts only when the wish in Screen differs from the window's state, since this runs on every
    // poll.
    if (Screen::fullScreen != isFull) {
        const uint32_t full = fullScreenModeChosen ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
        const uint32_t flag = Screen::fullScreen ? full : 0u;
        if (SDL_SetWindowFullscreen(sdlWindow, flag) != 0) {
            Log::Warning(std::string("Full screen: ") + SDL_GetError());
            Screen::fullScreen = isFull;  // stays as the window is, rather than asking every frame
        }
        RefreshScreenSize();
    }
    // A count of n waits for n vertical blanks; drivers that cannot skip blanks get every one.
    const int wanted = std::max(QualitySettings::vSyncCount, 0);
    if (wanted != appliedSwapInterval && backend == GlBackend::Window) {
        // Noted before trying, so a refusal is not repeated every frame. With a count of 2,
        // interval 2 is tried, then 1, and the warning comes only when both are refused.
        appliedSwapInterval = wanted;
        if (SDL_GL_SetSwapInterval(wanted) != 0 && wanted > 1 && SDL_GL_SetSwapInterval(1) != 0) {
            Log::Warning(std::string("Vertical sync: ") + SDL_GetError());
        }
    }
}

// The hooks capture this object, and the poll hook the runtime too, so the platform has to stay
// alive for as long as the runtime may call them.
void Platform::Attach(Runtime& runtime) {
    runtime.onPollPlatform = [this, &runtime] { Poll(runtime); };
    if (audio) audio->Attach(runtime);
    runtime.onRender = [this] {
        BeginFrame();
        Present();
    };
}

void Platform::Poll(Runtime& runtime) {
    // Without a window of its own it still answers SDL's events when something else started them
    // (a quit request from a signal, for one).
    if (!videoUp && SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    frameEvents.clear();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            Application::Quit();
        } else if (e.type == SDL_WINDOWEVENT) {
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: runtime.SendApplicationFocus(true); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: runtime.SendApplicationFocus(false); break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED: RefreshScreenSize(); break;
            default: break;
            }
        }
        // Events handled above go on to both: the input source needs focus and size changes for
        // itself, as it keeps its own scale.
        if (input) input->Translate(e, frameEvents);
        if (onEvent) onEvent(e);
    }
    engine::input::ProcessFrame(frameEvents);
    frameEvents.clear();
    ApplyDisplaySettings();
}

void Platform::BeginFrame() {
    if (backend == GlBackend::None) return;
    // Framebuffer 0 is the window's own; a surfaceless context has none, so its frames go to the
    // one SurfacelessGl provides.
    glBindFramebuffer(GL_FRAMEBUFFER, backend == GlBackend::Surfaceless ? surfaceless->framebuffer() : 0);
    glViewport(0, 0, Screen::width, Screen::height);
    glClearColor(clearColor.r, clearColor.g, clearColor.b, clearColor.a);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Platform::Present() {
    // A surfaceless run has no buffers to swap; the flush submits its commands instead.
    if (backend == GlBackend::Window) SDL_GL_SwapWindow(sdlWindow);
    else if (backend == GlBackend::Surfaceless) glFlush();
}

}  // namespace engine::sdl
