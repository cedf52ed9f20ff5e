#pragma once
// The flag set of open menus and input modes that decides which input components are live.
#include <cstdint>

namespace Kestrow {

enum class MenuState : int32_t {
    Nothing = 0,
    Loading = 1,
    SideMenu = 2,
    SaveMenu = 4,
    FocusCard = 8,
    SunButton = 16,
    MouseAndTouch = 32,
    Gamepad = 64,
    Credits = 128,
    ControlLegend = 256,
    Settings = 512,
    ControlBinding = 1024,
    ControlListening = 2048,
    DialogWindow = 4096,

    // Loading, SaveMenu, FocusCard, Credits, ControlLegend, Settings, ControlBinding, DialogWindow.
    KeyInputBlockingMask = 6029,
    // Every menu flag; the input modes and Loading stay.
    CloseWhenClosingEverything = 8094,
};

constexpr MenuState operator|(MenuState a, MenuState b) {
    return static_cast<MenuState>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
constexpr MenuState operator&(MenuState a, MenuState b) {
    return static_cast<MenuState>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}
constexpr MenuState operator~(MenuState a) { return static_cast<MenuState>(~static_cast<int32_t>(a)); }
constexpr MenuState& operator|=(MenuState& a, MenuState b) { return a = a | b; }
constexpr MenuState& operator&=(MenuState& a, MenuState b) { return a = a & b; }
// True when any flag of `flags` is set in `set`.
constexpr bool HasAny(MenuState set, MenuState flags) { return (set & flags) != MenuState::Nothing; }

}  // namespace Kestrow
