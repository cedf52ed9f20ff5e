#pragma once
// What the frame step calls in the listener and the store.
namespace engine::input {
class Player;
class Joystick;
}  // namespace engine::input

namespace engine::input::detail {

// Every listener that is listening takes this frame's input.
void RunListeners();
// Listeners stop listening without raising anything (a reset under them).
void ForgetListeners();
// A controller just came: the user's bindings for its model, when a store is set up.
void LoadStoredJoystickBindings(Player& player, const Joystick& joystick);
void ResetStore();

}  // namespace engine::input::detail
