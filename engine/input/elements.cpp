/*
 * Translates between the inputs of a keyboard, mouse or pad and the text names they are known by.
 * Fixed name tables sit at the centre: an entry's position equals the enum value or button number
 * it names, so At goes from number to name and IndexOf from name to number with a plain cast.
 * ElementName and ElementFromName choose the table by controller, and keys go through KeyName and
 * KeyFromName instead. No state is kept, and bad input gives an empty name or nullopt.
 */
#include "engine/input/elements.h"

#include <array>

namespace engine::input {

namespace {

// The order must follow GamepadButton, since a position is cast straight to the enum and back.
// Moving an entry would show a wrong name and also make a stored name load as another button. A
// list shorter than the count still compiles and leaves empty names at its end.
constexpr std::array<std::string_view, kGamepadButtonCount> kPadButtonNames = {
    "A",
    "B",
    "X",
    "Y",
    "Back",
    "Guide",
    "Start",
    "Left Stick Button",
    "Right Stick Button",
    "Left Shoulder",
    "Right Shoulder",
    "D-Pad Up",
    "D-Pad Down",
    "D-Pad Left",
    "D-Pad Right",
    "Misc",
    "Paddle 1",
    "Paddle 2",
    "Paddle 3",
    "Paddle 4",
    "Touchpad",
};
constexpr std::array<std::string_view, kGamepadAxisCount> kPadAxisNames = {
    "Left Stick X", "Left Stick Y", "Right Stick X", "Right Stick Y", "Left Trigger", "Right Trigger",
};
constexpr std::array<std::string_view, kMouseButtonCount> kMouseButtonNames = {
    "Left Mouse Button", "Right Mouse Button", "Mouse Button 3", "Mouse Button 4",
    "Mouse Button 5",    "Mouse Button 6",     "Mouse Button 7",
};
constexpr std::array<std::string_view, kMouseAxisCount> kMouseAxisNames = {"Mouse Horizontal", "Mouse Vertical",
                                                                           "Mouse Wheel"};
// Indexed by the value of ControllerType, so Keyboard is 0, Mouse 1 and Joystick 2; a new enum
// value needs its name at the same position.
constexpr std::array<std::string_view, 3> kControllerTypeNames = {"Keyboard", "Mouse", "Joystick"};
constexpr std::array<std::string_view, 3> kAxisRangeNames = {"Full", "Positive", "Negative"};

// Compares the exact text, case included, and gives the first match.
template <size_t N>
std::optional<int> IndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
    for (size_t i = 0; i < N; i++) {
        if (names[i] == name) return static_cast<int>(i);
    }
    return std::nullopt;
}

template <size_t N>
std::string_view At(const std::array<std::string_view, N>& names, int index) {
    // An index outside the table gives an empty view instead of a read past the end: with three
    // mouse axes, index 3 and index -1 both come back empty.
    return index >= 0 && static_cast<size_t>(index) < N ? names[static_cast<size_t>(index)] : std::string_view();
}

}  // namespace

ElementRef KeyElement(KeyCode key) { return {ControllerType::Keyboard, ElementType::Button, static_cast<int>(key)}; }
ElementRef MouseButtonElement(int button) { return {ControllerType::Mouse, ElementType::Button, button}; }
ElementRef MouseAxisElement(MouseAxis axis) {
    return {ControllerType::Mouse, ElementType::Axis, static_cast<int>(axis)};
}
ElementRef PadButtonElement(GamepadButton button) {
    return {ControllerType::Joystick, ElementType::Button, static_cast<int>(button)};
}
ElementRef PadAxisElement(GamepadAxis axis) {
    return {ControllerType::Joystick, ElementType::Axis, static_cast<int>(axis)};
}

std::string ElementName(const ElementRef& e) {
    switch (e.controller) {
    case ControllerType::Keyboard:
        // A keyboard has buttons only, and the index is checked before the cast to KeyCode, so a
        // damaged reference yields an empty name.
        if (e.type != ElementType::Button || e.index < 0 || e.index > 255) return {};
        return std::string(KeyName(static_cast<KeyCode>(e.index)));
    case ControllerType::Mouse:
        return std::string(e.type == ElementType::Button ? At(kMouseButtonNames, e.index)
                                                         : At(kMouseAxisNames, e.index));
    case ControllerType::Joystick:
        return std::string(e.type == ElementType::Button ? At(kPadButtonNames, e.index) : At(kPadAxisNames, e.index));
    }
    return {};
}

std::optional<ElementRef> ElementFromName(ControllerType controller, std::string_view name) {
    switch (controller) {
    case ControllerType::Keyboard: {
        const KeyCode key = KeyFromName(name);
        if (key == KeyCode::None) return std::nullopt;
        return KeyElement(key);
    }
    case ControllerType::Mouse:
        // Buttons are tried first, then axes. "Mouse Wheel" is missing from the button table and
        // stands at position 2 of the axis table, so it becomes MouseAxis::Wheel. The two tables
        // share no name, so the order of the tries does not change the result.
        if (auto i = IndexOf(kMouseButtonNames, name)) return MouseButtonElement(*i);
        if (auto i = IndexOf(kMouseAxisNames, name)) return MouseAxisElement(static_cast<MouseAxis>(*i));
        return std::nullopt;
    case ControllerType::Joystick:
        if (auto i = IndexOf(kPadButtonNames, name)) return PadButtonElement(static_cast<GamepadButton>(*i));
        if (auto i = IndexOf(kPadAxisNames, name)) return PadAxisElement(static_cast<GamepadAxis>(*i));
        return std::nullopt;
    }
    return std::nullopt;
}

std::string_view ControllerTypeName(ControllerType type) { return At(kControllerTypeNames, static_cast<int>(type)); }

std::optional<ControllerType> ControllerTypeFromName(std::string_view name) {
    if (auto i = IndexOf(kControllerTypeNames, name)) return static_cast<ControllerType>(*i);
    return std::nullopt;
}

std::string_view AxisRangeName(AxisRange range) { return At(kAxisRangeNames, static_cast<int>(range)); }

std::optional<AxisRange> AxisRangeFromName(std::string_view name) {
    if (auto i = IndexOf(kAxisRangeNames, name)) return static_cast<AxisRange>(*i);
    return std::nullopt;
}

}  // namespace engine::input
