#pragma once
// The devices as the engine sees them, one frame at a time: keyboard, mouse, touches, game
// controllers, typed text and focus. The platform adapter turns its own events into RawEvents
// (positions already in pixels from the bottom left of the drawable, high-dpi scaled), calls
// BeginFrame once per frame and pushes the frame's events; everything else only reads. Tests push
// RawEvents themselves.
//
// Ids: touches and controllers get small ids, the lowest free one first, reused once freed; the
// device's own ids (ever-growing instance ids, 64-bit finger ids) never leave this layer.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace engine {

// Keys by what they type on the current layout (so "Z" is wherever the layout puts z).
// Printable keys carry their ASCII character (letters in lower case); the rest count up from 128.
enum class KeyCode : uint8_t {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Exclaim = '!',
    DoubleQuote = '"',
    Hash = '#',
    Dollar = '$',
    Percent = '%',
    Ampersand = '&',
    Quote = '\'',
    LeftParen = '(',
    RightParen = ')',
    Asterisk = '*',
    Plus = '+',
    Comma = ',',
    Minus = '-',
    Period = '.',
    Slash = '/',
    Alpha0 = '0',
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    Colon = ':',
    Semicolon = ';',
    Less = '<',
    Equals = '=',
    Greater = '>',
    Question = '?',
    At = '@',
    LeftBracket = '[',
    Backslash = '\\',
    RightBracket = ']',
    Caret = '^',
    Underscore = '_',
    BackQuote = '`',
    A = 'a',
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    LeftCurlyBracket = '{',
    Pipe = '|',
    RightCurlyBracket = '}',
    Tilde = '~',
    Delete = 127,
    Keypad0 = 128,
    Keypad1,
    Keypad2,
    Keypad3,
    Keypad4,
    Keypad5,
    Keypad6,
    Keypad7,
    Keypad8,
    Keypad9,
    KeypadPeriod,
    KeypadDivide,
    KeypadMultiply,
    KeypadMinus,
    KeypadPlus,
    KeypadEnter,
    KeypadEquals,
    UpArrow,
    DownArrow,
    RightArrow,
    LeftArrow,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    Numlock,
    CapsLock,
    ScrollLock,
    Clear,
    Print,
    Pause,
    Menu,
    LeftShift,
    RightShift,
    LeftControl,
    RightControl,
    LeftAlt,
    RightAlt,
    LeftCommand,
    RightCommand,
};

// "A", "Alpha1", "LeftShift", "KeypadEnter"...; empty for a code without a name.
std::string_view KeyName(KeyCode key);
// KeyCode::None for a name no key has (exact, case-sensitive).
KeyCode KeyFromName(std::string_view name);
bool IsModifierKey(KeyCode key);

// Mouse buttons: 0 left, 1 right, 2 middle, 3 and 4 the side buttons, 5 and 6 beyond.
constexpr int kMouseButtonCount = 7;

// A game controller in the common layout: sticks read -1..1 with y up, triggers 0..1.
enum class GamepadButton : uint8_t {
    A,
    B,
    X,
    Y,
    Back,
    Guide,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
    Misc,
    Paddle1,
    Paddle2,
    Paddle3,
    Paddle4,
    Touchpad,
};
constexpr int kGamepadButtonCount = 21;
enum class GamepadAxis : uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
constexpr int kGamepadAxisCount = 6;

enum class TouchPhase : uint8_t { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;          // small, reused
    glm::vec2 position{0.0f};  // pixels from the bottom left
    glm::vec2 deltaPosition{0.0f};
    TouchPhase phase = TouchPhase::Began;
};

struct RawEvent {
    enum class Type : uint8_t {
        KeyDown,
        KeyUp,
        MouseDown,
        MouseUp,
        MouseMove,
        MouseWheel,
        TouchDown,
        TouchMove,
        TouchUp,
        PadAdded,
        PadRemoved,
        PadButtonDown,
        PadButtonUp,
        PadAxis,
        Text,
        Focus,
    };
    Type type = Type::KeyDown;
    KeyCode key = KeyCode::None;
    bool repeat = false;       // KeyDown sent again while the key stays down
    int button = 0;            // mouse button, or a GamepadButton
    int axis = 0;              // a GamepadAxis
    float value = 0.0f;        // pad axis value
    glm::vec2 position{0.0f};  // mouse and touch, pixels from the bottom left
    glm::vec2 delta{0.0f};     // wheel: notches, x right and y away from the player
    int64_t device = 0;        // the platform's own pad instance or finger id
    bool focused = false;      // Focus
    std::string text{};        // Text: UTF-8; PadAdded: the controller's name
    std::string guid{};        // PadAdded: the controller's model, as 32 hex digits

    static RawEvent Key(KeyCode key, bool down, bool repeat = false);
    static RawEvent Mouse(int button, bool down, glm::vec2 position);
    static RawEvent MouseMoveTo(glm::vec2 position);
    static RawEvent Wheel(glm::vec2 notches);
    static RawEvent TouchAt(Type type, int64_t finger, glm::vec2 position);
    static RawEvent PadAdd(int64_t device, std::string name, std::string guid);
    static RawEvent PadRemove(int64_t device);
    static RawEvent PadButtonEvent(int64_t device, GamepadButton button, bool down);
    static RawEvent PadAxisEvent(int64_t device, GamepadAxis axis, float value);
    static RawEvent TextInput(std::string text);
    static RawEvent FocusChange(bool focused);
};

struct PadConnection {
    int id = 0;
    bool connected = false;
};

struct Gamepad {
    int id = 0;
    std::string name;
    std::string guid;
    std::array<float, kGamepadAxisCount> axes{};
    uint32_t held = 0;  // bit per GamepadButton
    uint32_t down = 0;  // went down this frame
    uint32_t up = 0;    // went up this frame
};

class RawInput {
public:
    // Frame: clears this frame's edges, deltas and text, retires ended touches and settles moved
    // ones to Stationary. Then Push the frame's events in the order they happened.
    static void BeginFrame();
    static void Push(const RawEvent& e);
    static std::span<const RawEvent> frameEvents();  // this frame's events as pushed

    // Mouse. Touches never move or click it.
    static bool mousePresent() { return true; }  // a desktop program always has one
    static glm::vec2 mousePosition();
    static glm::vec2 mouseDelta();        // pixels moved this frame
    static glm::vec2 mouseScrollDelta();  // wheel notches this frame
    static bool MouseButton(int button);
    static bool MouseButtonDown(int button);
    static bool MouseButtonUp(int button);
    // "Mouse X", "Mouse Y": pixels moved this frame (y up); "Mouse ScrollWheel": 0.1 per notch.
    static float Axis(std::string_view name);

    // Keyboard.
    static bool Key(KeyCode key);
    static bool KeyDown(KeyCode key);  // first press only, not repeats
    static bool KeyUp(KeyCode key);
    static bool anyKey();
    static bool anyKeyDown();
    static const std::string& inputString();  // text typed this frame

    // Touches present this frame, Ended ones included for the frame they ended in.
    static std::span<const Touch> touches();
    static int touchCount();

    // Game controllers.
    static std::span<const PadConnection> padConnections();  // this frame, in order
    static const Gamepad* GetPad(int id);                    // null when none has that id
    static std::vector<int> padIds();                        // connected, ascending

    // Device.
    static bool HasFocus();
    static float dpi();
    static glm::vec3 acceleration() { return glm::vec3(0.0f); }  // no accelerometer on a desktop

    static void ResetForTests();
};

}  // namespace engine
