#pragma once
// The widget kit's screen services in the interface scene: the button sounds, the game-view
// rectangle, the dialog system and the gamepad notices, the toast for the hub's messages, the
// close symbol, the saving indicator, the undo and redo feedback and the phone auto-hide; and the
// dim of the boot scene.
#include <string>

namespace engine {
class GameObject;
}

namespace Kestrow {
class UiMaster;
namespace Ui {
class Dim;
}
}  // namespace Kestrow

namespace Kestrow::Game {

struct InterfaceObjects {
    engine::GameObject* canvas = nullptr;    // the interface canvas
    engine::GameObject* overlays = nullptr;  // drawn over the dim: dialogs, notices, toasts
    engine::GameObject* palette = nullptr;   // the palette panel's object, pinned on phones
    engine::GameObject* sideMenu = nullptr;  // the side menu's object, pinned on phones
};

// Builds the services under the objects and sets the hub's references to them.
void WireScreenServices(UiMaster& hub, const InterfaceObjects& objects, const std::string& assetDir);

// The boot scene's dim, opaque dark from the first frame.
Ui::Dim& MakeBootDim(engine::GameObject& canvas);

}  // namespace Kestrow::Game
