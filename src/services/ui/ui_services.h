#pragma once
// What the start-up sequence and the interface hub ask of the interface panels and screen
// services. The panels implement these; the hub holds them.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Kestrow {

class UpdateState;

// Held by the hub only.
namespace Ui {
class GameViewRect;
class PinnedUiMobile;
class GamepadXboxDialog;
class BaseButton;  // the hub's lockedButtons hold these while their action runs ("Buttons locked")
class SimpleMessage;
}  // namespace Ui

class IDim {
public:
    enum class State : int32_t { Clear = 0, Dim = 1, Dark = 2 };
    // Opacity speed of the fade to each state.
    static float SpeedOf(State state) { return state == State::Clear ? 8.0f : 16.0f; }

    virtual ~IDim() = default;
    virtual void SetState(State state) = 0;
    // On its way to opaque dark: opacity and darkness both below 0.9 with both targets set.
    virtual bool awaitingDarkDim() const = 0;
    // The layer's opacity; the hub listens to its target changes.
    virtual UpdateState& alphaState() = 0;
};

class ILoadingUi {
public:
    virtual ~ILoadingUi() = default;
    virtual void StartLoading() = 0;     // opens and restarts the logo animation
    virtual void StopLoading() = 0;      // lets the animation finish, then closes
    virtual void StopLoadingNow() = 0;   // closes at once
    virtual void ShowLogo() = 0;         // the whole logo, no animation
    virtual bool isLoading() const = 0;  // until it has finished closing
};

class ISaveMenu {
public:
    virtual ~ISaveMenu() = default;
    virtual void ResetSaveCardOrder() = 0;
    // The current build's slot prepared and put first, the menu music, then the menu.
    virtual void Open() = 0;
    virtual void OpenWithoutRefresh() = 0;
    virtual void Close() = 0;  // fades the menu music out over 1 s
    virtual void Toggle() = 0;
    virtual void SnapScrolls() = 0;
    // A new build, when the save limit allows one; otherwise why not shows on the message element
    // (the menu's own when none is given).
    virtual void NewButton(Ui::SimpleMessage* message) = 0;
};

class ISideMenu {
public:
    virtual ~ISideMenu() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void Toggle() = 0;  // opens it when closed, closes it when open
    // Target 1 while open; panels that return to the side menu or keep its tab shown read it.
    virtual UpdateState& GetOpenState() = 0;
};

class IControlLegend {
public:
    virtual ~IControlLegend() = default;
    virtual void Open() = 0;
};

// The little animation that says an undo (or a redo) was done.
class ICommandFeedbacker {
public:
    virtual ~ICommandFeedbacker() = default;
    virtual void Feedback() = 0;
};

// The side menu's navigator and the generic ones of the other menus.
class IMenuNavigator {
public:
    virtual ~IMenuNavigator() = default;
    virtual void ResetNavigation() = 0;  // first navigable button; generic ones also scroll to top
};

class IPaletteMenu {
public:
    static constexpr uint8_t noPicker = 255;
    static constexpr int pickerCount = 15;
    // The voxel colours; ground and the special codes (15 and up) have no picker.
    static constexpr bool IsPickerIndex(int index) { return index >= 0 && index < pickerCount; }

    virtual ~IPaletteMenu() = default;
    // No picker selected and every picker's selected value snapped to 0.
    virtual void ResetPickers() = 0;
    // Makes colour `index` the one new voxels get (the clicker's current colour and the settings'
    // stored one). An index that is no picker's changes nothing: the colour pick passes any
    // voxel's type here.
    virtual void SelectPicker(int index) = 0;
    // Held each frame: steps to the next colour (direction 1) or the previous one (-1) at the
    // palette's key-repeat pace.
    virtual void HoldSelectNextPicker(int direction) = 0;
};

class IGridButtons {
public:
    virtual ~IGridButtons() = default;
    virtual void DisableGrid() = 0;
};

class IShadingButtons {
public:
    // The global the shading modes fade: (texture, light, stack, 0).
    static constexpr const char* shadingGlobal = "_ShadingTexLightStack";

    virtual ~IShadingButtons() = default;
    // Selects the lit mode, (1, 1, 0). The panel does this at set-up, so the world is never drawn
    // without a shading mode.
    virtual void Button_Lit() = 0;
};

namespace Ui {
struct Localization {
    // The platform's name of the device's language (CorvaneSDK::SystemLanguageName) to the name of
    // a language of the term table. Every language maps to the one of the same English name but
    // for a few spellings of the table's; "Unknown", a language the system does not recognise,
    // gets English. A name the table lacks switches nothing.
    static const std::map<std::string, std::string>& systemToKestrowLanguages() {
        static const std::map<std::string, std::string> table = [] {
            std::map<std::string, std::string> t;
            for (const char* same :
                 {"Arabic",    "Basque",    "Belarusian", "Bulgarian",  "Catalan",   "Chinese",    "Czech",
                  "Danish",    "Dutch",     "English",    "Estonian",   "Faroese",   "Finnish",    "French",
                  "German",    "Greek",     "Hebrew",     "Hungarian",  "Icelandic", "Indonesian", "Italian",
                  "Japanese",  "Korean",    "Latvian",    "Lithuanian", "Norwegian", "Polish",     "Romanian",
                  "Russian",   "Slovak",    "Slovenian",  "Spanish",    "Swedish",   "Thai",       "Turkish",
                  "Ukrainian", "Vietnamese"}) {
                t.emplace(same, same);
            }
            t.emplace("Afrikaans", "Afrikkans");
            t.emplace("Chinese (simplified)", "Chinese (Simplified)");
            t.emplace("Chinese (traditional)", "Chinese (Traditional)");
            t.emplace("Portuguese", "Portuguese (Portugal)");
            t.emplace("Serbo-Croatian", "Croatian");
            t.emplace("Unknown", "English");
            return t;
        }();
        return table;
    }

    // The language of the shipped ones that stands for a table entry: the entry itself when it
    // ships, else the first shipped variant of the same language (the name before " (": a device
    // in Portuguese reads "Portuguese (Brazil)" when Portugal's is not shipped, rather than the
    // table's first language), else none (empty).
    static std::string ShippedLanguageFor(std::string_view entry, const std::vector<std::string>& shipped) {
        const auto family = [](std::string_view name) { return name.substr(0, name.find(" (")); };
        std::string_view found;
        for (const std::string& name : shipped) {
            if (name == entry) return name;
            if (found.empty() && !entry.empty() && family(name) == family(entry)) found = name;
        }
        return std::string(found);
    }
};
}  // namespace Ui

}  // namespace Kestrow
