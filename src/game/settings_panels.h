#pragma once
// The settings panel, the control legend, the rebinding list and the keyboard page of the
// interface scene, laid out in the shared look and wired to the hub.
#include <string>

namespace engine {
class GameObject;
}

namespace Kestrow {
class UiMaster;
}

namespace Kestrow::Game {

struct SettingsObjects {
    engine::GameObject* pages = nullptr;     // above the dim, below the dialogs
    engine::GameObject* palette = nullptr;   // pinned by the pin toggle
    engine::GameObject* sideMenu = nullptr;  // its tab pinned likewise
};

// The device's language as the platform names it ("German", "Unknown"), from its first preferred
// locale: what the sign-in step and the language row compare with the term table's languages.
std::string DeviceLanguageName();

// Builds the pages and sets the hub's settingsMenu, settingsMenuNavigator, gridButton and
// controlLegend.
void WireSettingsPanels(UiMaster& hub, const SettingsObjects& objects, const std::string& assetDir);

}  // namespace Kestrow::Game
