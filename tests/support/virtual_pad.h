#pragma once
// A virtual game controller with every axis and button, as SDL's own pads are seen by the game.
#include <SDL.h>

namespace kestrow_test {

// Attaches the pad and returns its device index (negative when SDL refuses).
inline int AttachVirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1u;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1u;
    desc.name = "Test Pad";
    return SDL_JoystickAttachVirtualEx(&desc);
}

}  // namespace kestrow_test
