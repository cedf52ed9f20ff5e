/*
 * Turns SDL events into the engine's raw input events, one at a time. Translate picks the case by
 * event type and leans on the helpers for key codes, button and axis numbers, and positions.
 * Pointer and touch positions depend on the cached window and drawable sizes, which SetWindow,
 * RefreshScale and window size events keep current. Controllers are opened and closed as their
 * added and removed events pass through, and the map owns the open handles until Close.
 */
#include "engine/sdl/sdl_input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <iterator>
#include <string>

#include <glm/common.hpp>

#include "engine/log.h"

namespace engine::sdl {

namespace {

// Indexed directly by SDL's button number, so the order has to follow SDL_GameControllerButton.
// The assertion below catches a changed count but not two swapped entries; the axis table works
// the same way.
constexpr GamepadButton kButtons[] = {
    GamepadButton::A,
    GamepadButton::B,
    GamepadButton::X,
    GamepadButton::Y,
    GamepadButton::Back,
    GamepadButton::Guide,
    GamepadButton::Start,
    GamepadButton::LeftStick,
    GamepadButton::RightStick,
    GamepadButton::LeftShoulder,
    GamepadButton::RightShoulder,
    GamepadButton::DPadUp,
    GamepadButton::DPadDown,
    GamepadButton::DPadLeft,
    GamepadButton::DPadRight,
    GamepadButton::Misc,
    GamepadButton::Paddle1,
    GamepadButton::Paddle2,
    GamepadButton::Paddle3,
    GamepadButton::Paddle4,
    GamepadButton::Touchpad,
};
static_assert(std::size(kButtons) == SDL_CONTROLLER_BUTTON_MAX);

constexpr GamepadAxis kAxes[] = {
    GamepadAxis::LeftX,  GamepadAxis::LeftY,       GamepadAxis::RightX,
    GamepadAxis::RightY, GamepadAxis::LeftTrigger, GamepadAxis::RightTrigger,
};
static_assert(std::size(kAxes) == SDL_CONTROLLER_AXIS_MAX);

// SDL numbers the middle button 2 and the right one 3; the engine has right 1 and middle 2.
int MouseButtonFromSdl(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    // Extra buttons 4 to 7 become 3 to 6; the -1 for others makes Translate drop the event.
    default: return button >= 4 && button <= 7 ? button - 1 : -1;
    }
}

float AxisFromSdl(GamepadAxis axis, int16_t raw) {
    // The raw range is lopsided: -32768 / 32767 falls just below -1, so the clamp brings it back
    // to exactly -1.
    const float v = std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f);
    // SDL's sticks grow downwards; the engine's point up.
    if (axis == GamepadAxis::LeftY || axis == GamepadAxis::RightY) return -v;
    return v;
}

// Folds device and finger ids into one key, so the same finger number on two touch devices gives
// different keys: finger 2 on device 5 gives 2000011, on device 6 2000012. The arithmetic is
// unsigned, so large ids wrap rather than overflow.
int64_t FingerKey(SDL_TouchID touch, SDL_FingerID finger) {
    return static_cast<int64_t>(static_cast<uint64_t>(finger) * 1000003u + static_cast<uint64_t>(touch));
}

}  // namespace

SdlInputSource::~SdlInputSource() { Close(); }

void SdlInputSource::Open() {
    // SDL counts subsystem starts, so a second Open must not add one that Close would not give
    // back.
    if (opened) return;
    // Touches are touches: SDL must not also turn them into mouse clicks.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        Log::Warning(std::string("No game controllers: ") + SDL_GetError());
        return;
    }
    opened = true;
}

void SdlInputSource::Close() {
    // The handles belong to the controller subsystem, so they are closed before it is quit.
    for (auto& [id, controller] : controllers) SDL_GameControllerClose(controller);
    controllers.clear();
    if (opened) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    opened = false;
}

void SdlInputSource::SetWindow(SDL_Window* w) {
    window = w;
    RefreshScale();
}

// Keeps the last good sizes when there is no window or it reports an empty one. A missing drawable
// size falls back to the window's, which makes the scale 1.
void SdlInputSource::RefreshScale() {
    if (!window) return;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    if (ww <= 0 || wh <= 0) return;
    windowSize = glm::ivec2(ww, wh);
    drawableSize = dw > 0 && dh > 0 ? glm::ivec2(dw, dh) : windowSize;
}

// Adding half a unit aims at the middle of the point, and y is then measured up from the bottom.
// With a 1280x720 window on a 2560x1440 drawable, point (0, 0) gives (1, 1439) and (1279, 719)
// gives (2559, 1). The lower bound of 1 keeps an empty window size from dividing by zero.
glm::vec2 SdlInputSource::WindowToPixels(glm::vec2 point, glm::ivec2 windowUnits, glm::ivec2 drawable) {
    const glm::vec2 scale = glm::vec2(drawable) / glm::max(glm::vec2(windowUnits), glm::vec2(1.0f));
    return glm::vec2((point.x + 0.5f) * scale.x, static_cast<float>(drawable.y) - (point.y + 0.5f) * scale.y);
}

KeyCode SdlInputSource::KeyFromSdl(int32_t k) {
    // Either case of a letter ends as the same lower-case code. Printable characters and the five
    // control keys below are cast straight across, so KeyCode has to keep the same numbers for
    // them.
    if (k >= 'A' && k <= 'Z') k += 'a' - 'A';
    if ((k >= 32 && k <= 126 && !(k >= 'A' && k <= 'Z')) || k == SDLK_BACKSPACE || k == SDLK_TAB || k == SDLK_RETURN ||
        k == SDLK_ESCAPE || k == SDLK_DELETE)
        return static_cast<KeyCode>(k);
    // The runs are mapped by offset, which needs consecutive values on both sides: SDLK_KP_5
    // becomes Keypad1 + 4. SDL numbers F13 apart from F12 and keypad 0 after 9, hence the separate
    // handling.
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
    if (k >= SDLK_F13 && k <= SDLK_F15) return static_cast<KeyCode>(static_cast<int>(KeyCode::F13) + (k - SDLK_F13));
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9)
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Keypad1) + (k - SDLK_KP_1));
    switch (k) {
    case SDLK_KP_0: return KeyCode::Keypad0;
    case SDLK_KP_PERIOD: return KeyCode::KeypadPeriod;
    case SDLK_KP_DIVIDE: return KeyCode::KeypadDivide;
    case SDLK_KP_MULTIPLY: return KeyCode::KeypadMultiply;
    case SDLK_KP_MINUS: return KeyCode::KeypadMinus;
    case SDLK_KP_PLUS: return KeyCode::KeypadPlus;
    case SDLK_KP_ENTER: return KeyCode::KeypadEnter;
    case SDLK_KP_EQUALS: return KeyCode::KeypadEquals;
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    case SDLK_INSERT: return KeyCode::Insert;
    case SDLK_HOME: return KeyCode::Home;
    case SDLK_END: return KeyCode::End;
    case SDLK_PAGEUP: return KeyCode::PageUp;
    case SDLK_PAGEDOWN: return KeyCode::PageDown;
    case SDLK_NUMLOCKCLEAR: return KeyCode::Numlock;
    case SDLK_CAPSLOCK: return KeyCode::CapsLock;
    case SDLK_SCROLLLOCK: return KeyCode::ScrollLock;
    case SDLK_CLEAR: return KeyCode::Clear;
    case SDLK_PRINTSCREEN: return KeyCode::Print;
    case SDLK_PAUSE: return KeyCode::Pause;
    case SDLK_MENU:
    case SDLK_APPLICATION: return KeyCode::Menu;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    case SDLK_RSHIFT: return KeyCode::RightShift;
    case SDLK_LCTRL: return KeyCode::LeftControl;
    case SDLK_RCTRL: return KeyCode::RightControl;
    case SDLK_LALT: return KeyCode::LeftAlt;
    case SDLK_RALT: return KeyCode::RightAlt;
    case SDLK_LGUI: return KeyCode::LeftCommand;
    case SDLK_RGUI: return KeyCode::RightCommand;
    default: return KeyCode::None;
    }
}

// Appends at most one raw event per SDL event and leaves what out already holds. Unmapped keys and
// buttons, and events for which there is no case, add nothing.
void SdlInputSource::Translate(const SDL_Event& e, std::vector<RawEvent>& out) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const KeyCode key = KeyFromSdl(e.key.keysym.sym);
        if (key == KeyCode::None) return;
        out.push_back(RawEvent::Key(key, e.type == SDL_KEYDOWN, e.key.repeat != 0));
        return;
    }
    case SDL_TEXTINPUT: out.push_back(RawEvent::TextInput(e.text.text)); return;
    case SDL_MOUSEMOTION:
        // A second guard besides the hints set in Open: mouse events that SDL makes from touches
        // carry this id, and letting them through would report one finger twice.
        if (e.motion.which == SDL_TOUCH_MOUSEID) return;
        out.push_back(
            RawEvent::MouseMoveTo(WindowToPixels(glm::vec2(e.motion.x, e.motion.y), windowSize, drawableSize)));
        return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID) return;
        const int button = MouseButtonFromSdl(e.button.button);
        if (button < 0) return;
        out.push_back(RawEvent::Mouse(button, e.type == SDL_MOUSEBUTTONDOWN,
                                      WindowToPixels(glm::vec2(e.button.x, e.button.y), windowSize, drawableSize)));
        return;
    }
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
        const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        out.push_back(RawEvent::Wheel(glm::vec2(e.wheel.preciseX, e.wheel.preciseY) * flip));
        return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        const RawEvent::Type type = e.type == SDL_FINGERDOWN ? RawEvent::Type::TouchDown
                                    : e.type == SDL_FINGERUP ? RawEvent::Type::TouchUp
                                                             : RawEvent::Type::TouchMove;
        // Fingers come normalised over the window, from the top left.
        const glm::vec2 position(e.tfinger.x * static_cast<float>(drawableSize.x),
                                 (1.0f - e.tfinger.y) * static_cast<float>(drawableSize.y));
        // With y turned over to count from the bottom, a finger at (0.25, 0.25) on a 2560x1440
        // drawable is reported at (640, 1080).
        out.push_back(RawEvent::TouchAt(type, FingerKey(e.tfinger.touchId, e.tfinger.fingerId), position));
        return;
    }
    case SDL_CONTROLLERDEVICEADDED: {
        // For an added event this is a device index; the removed, button and axis events carry the
        // instance id instead. The map is keyed by instance id for that reason, as an index can
        // shift when devices come and go.
        SDL_GameController* controller = SDL_GameControllerOpen(e.cdevice.which);
        if (!controller) {
            Log::Warning(std::string("A game controller could not be opened: ") + SDL_GetError());
            return;
        }
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        if (controllers.contains(id)) {
            // SDL counts opens of the same controller, so this gives back only the extra one and
            // the stored handle stays valid.
            SDL_GameControllerClose(controller);  // opened twice: once at start-up, once by its event
            return;
        }
        controllers[id] = controller;
        char guid[33] = {};
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof(guid));
        const char* name = SDL_GameControllerName(controller);
        out.push_back(RawEvent::PadAdd(id, name ? name : "Game controller", guid));
        Log::Info(std::string("Game controller connected: ") + (name ? name : "unnamed"));
        return;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
        const auto it = controllers.find(e.cdevice.which);
        if (it == controllers.end()) return;
        SDL_GameControllerClose(it->second);
        controllers.erase(it);
        out.push_back(RawEvent::PadRemove(e.cdevice.which));
        return;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (e.cbutton.button >= std::size(kButtons)) return;
        out.push_back(
            RawEvent::PadButtonEvent(e.cbutton.which, kButtons[e.cbutton.button], e.type == SDL_CONTROLLERBUTTONDOWN));
        return;
    case SDL_CONTROLLERAXISMOTION: {
        if (e.caxis.axis >= std::size(kAxes)) return;
        const GamepadAxis axis = kAxes[e.caxis.axis];
        out.push_back(RawEvent::PadAxisEvent(e.caxis.which, axis, AxisFromSdl(axis, e.caxis.value)));
        return;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) out.push_back(RawEvent::FocusChange(true));
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) out.push_back(RawEvent::FocusChange(false));
        else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED)
            RefreshScale();
        return;
    default: return;
    }
}

}  // namespace engine::sdl
