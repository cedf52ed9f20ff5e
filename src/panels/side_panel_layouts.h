#pragma once
// The panels put together in the shared look: the side menu with everything in it (share-code
// buttons, sun pad, shading modes, screenshot panel), the screenshot frame over the world, the
// folder browser, the credits and the loading indicator. The game's scenes call these and hand the
// hub what they made.
namespace engine {
class GameObject;
}

namespace Kestrow::Audio {
class ClipBank;
}

namespace Kestrow::Ui {

class CreditsMenu;
class FolderBrowser;
class LoadingUi;
class ScreenshotButtons;
class ShadingButtons;
class SideMenu;
class SideMenuNavigator;
class SunButton;
class TextSaveButtons;

struct SidePanels {
    SideMenu* sideMenu = nullptr;
    SideMenuNavigator* navigator = nullptr;
    TextSaveButtons* textSave = nullptr;
    SunButton* sun = nullptr;
    ShadingButtons* shading = nullptr;
    ScreenshotButtons* screenshots = nullptr;
    FolderBrowser* folders = nullptr;
    CreditsMenu* credits = nullptr;
};

namespace PanelLayouts {

// The side menu under `sideMenu` (an object of the canvas), the screenshot frame under `frame`
// (drawn before it), and the folder browser and the credits under `overlays` (over the dim).
SidePanels MakeSidePanels(engine::GameObject& sideMenu, engine::GameObject& frame, engine::GameObject& overlays,
                          Audio::ClipBank& clips);

// The loading indicator: the logo's tiles spelling the program's name; `animate` as the field.
LoadingUi& MakeLoadingUi(engine::GameObject& object, Audio::ClipBank& clips, bool animate);

}  // namespace PanelLayouts
}  // namespace Kestrow::Ui
