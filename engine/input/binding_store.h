#pragma once
// The player's own bindings, kept in one XML file (the program's is <persistent data>/input/bindings.xml):
//
//   <inputBindings version="1">
//     <controller type="Keyboard" guid="">
//       <map category="Default" layout="Default">
//         <binding action="Horizontal" element="D" range="Full" contribution="Positive" invert="false"/>
//       </map>
//     </controller>
//     <controller type="Joystick" guid="03000000...">...</controller>
//   </inputBindings>
//
// Controllers are keyed by type, pads also by model (guid), so a pad gets its bindings back when
// it is plugged in again. Load first gives the covered controllers their default bindings, then
// replaces the maps the file holds; which maps are switched on is left as it is. A missing file
// leaves the defaults; an unreadable one or one of another version too, with one log line, and it
// is kept beside as bindings.xml.unreadable so nothing the player had is lost. A binding naming an
// action or element that does not exist is skipped and logged. Only Save writes, through a
// temporary file and a rename, and it keeps the bindings of pads that are not plugged in.
#include <string>

namespace engine::input {

class Player;
class Joystick;

class BindingStore {
public:
    BindingStore() = default;
    explicit BindingStore(std::string path) : filePath(std::move(path)) {}

    // Without a file (the empty path) nothing is read or written.
    void SetPath(std::string path) { filePath = std::move(path); }
    const std::string& Path() const { return filePath; }

    // Keyboard, mouse and every pad of the player. True when the file was read.
    bool Load(Player& player) const;
    bool LoadJoystick(Player& player, const Joystick& joystick) const;
    bool Save(const Player& player) const;

private:
    bool LoadControllers(Player& player, const Joystick* onlyJoystick) const;

    std::string filePath;
};

// The store the program and the rebinding screens use. The program points it at
// DefaultBindingsPath() when it plays for a person; tests and picture runs leave it without a file
// or point it into a folder of their own.
BindingStore& UserBindings();
// <persistent data>/input/bindings.xml; empty while the program has not set the data folder.
std::string DefaultBindingsPath();

}  // namespace engine::input
