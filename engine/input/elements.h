#pragma once
// The physical inputs a binding can name: keys, mouse buttons and axes, and the buttons and axes
// of a game controller, with the names bindings are stored and shown under.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/raw_input.h"

namespace engine::input {

enum class ControllerType : uint8_t { Keyboard, Mouse, Joystick };
enum class ElementType : uint8_t { Button, Axis };
// Which part of an axis: the whole of it, or one side read as 0..1.
enum class AxisRange : uint8_t { Full, Positive, Negative };
enum class Pole : uint8_t { Positive, Negative };

enum class MouseAxis : uint8_t { Horizontal, Vertical, Wheel };
constexpr int kMouseAxisCount = 3;

struct ElementRef {
    ControllerType controller = ControllerType::Keyboard;
    ElementType type = ElementType::Button;
    int index = 0;  // a KeyCode, a mouse button, a MouseAxis, a GamepadButton or a GamepadAxis

    bool operator==(const ElementRef&) const = default;
};

ElementRef KeyElement(KeyCode key);
ElementRef MouseButtonElement(int button);
ElementRef MouseAxisElement(MouseAxis axis);
ElementRef PadButtonElement(GamepadButton button);
ElementRef PadAxisElement(GamepadAxis axis);

// "Q", "Left Mouse Button", "Mouse Button 3", "Mouse Wheel", "Left Stick X", "D-Pad Up"...
std::string ElementName(const ElementRef& element);
// The element of that controller with that name (exact text), if there is one.
std::optional<ElementRef> ElementFromName(ControllerType controller, std::string_view name);

std::string_view ControllerTypeName(ControllerType type);  // "Keyboard", "Mouse", "Joystick"
std::optional<ControllerType> ControllerTypeFromName(std::string_view name);
std::string_view AxisRangeName(AxisRange range);  // "Full", "Positive", "Negative"
std::optional<AxisRange> AxisRangeFromName(std::string_view name);

}  // namespace engine::input
