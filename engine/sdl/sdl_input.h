#pragma once
// SDL's input events as the engine's plain RawEvents: keys by layout key code, mouse buttons,
// motion and wheel in pixels from the bottom left of the drawable (window points scaled to pixels
// on high-dpi screens), touches (which never click as a mouse), game controllers through SDL's
// game-controller API and its mapping database, typed text and focus.
#include <cstdint>
#include <map>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/raw_input.h"

union SDL_Event;
struct SDL_Window;
struct _SDL_GameController;

namespace engine::sdl {

class SdlInputSource {
public:
    SdlInputSource() = default;
    ~SdlInputSource();
    SdlInputSource(const SdlInputSource&) = delete;
    SdlInputSource& operator=(const SdlInputSource&) = delete;

    // Starts SDL's game-controller subsystem (without it there are no pads, and that is all).
    // Controllers already plugged in arrive as added events on the next polls.
    void Open();
    void Close();

    // The window the pointer positions are measured in; its drawable size sets the scale.
    void SetWindow(SDL_Window* window);
    void RefreshScale();

    // Appends the raw events for one SDL event (none for the events it does not handle).
    void Translate(const SDL_Event& e, std::vector<RawEvent>& out);

    static KeyCode KeyFromSdl(int32_t sdlKeycode);
    // A pointer at a window point (from the top left, in window units) is over the drawable pixel
    // whose centre this gives, from the bottom left.
    static glm::vec2 WindowToPixels(glm::vec2 point, glm::ivec2 windowSize, glm::ivec2 drawableSize);

private:
    SDL_Window* window = nullptr;
    glm::ivec2 windowSize{1280, 720};
    glm::ivec2 drawableSize{1280, 720};
    bool opened = false;
    std::map<int32_t, _SDL_GameController*> controllers;  // by SDL's instance id
};

}  // namespace engine::sdl
