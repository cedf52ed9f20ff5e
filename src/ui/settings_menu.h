#pragma once
// The settings panel and what it holds: the switches of stored settings (ToggleButton) and the
// master volume (SoundButton), the interface-size selector, the grid overlays, the fullscreen and
// pin toggles and the language selector. Each takes part in the hub's two set-up passes; the
// stored values live in the save system's settings record.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "services/ui/ui_services.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine {
class AudioClip;
class AudioMixer;
class Camera;
class GameObject;
namespace loc {
class Localize;
class LocalizationParamsManager;
}  // namespace loc
namespace ui {
class CanvasGroup;
}  // namespace ui
}  // namespace engine

namespace Kestrow {
struct SettingsData;
class ISaveSystem;
}  // namespace Kestrow

namespace Kestrow::Ui {

class DistanceFieldSettings;
class PinnedUi;
class Slider;

// The save system behind the hub, or nullptr (no world linked, or a world without saves).
ISaveSystem* SaveSystemOf(const UiMaster* master);

// A switch of one stored setting: a tick that follows its value, a click that flips and applies it,
// and a click sound that names the value it is about to take.
class ToggleButton : public engine::Component, public UiMaster::IUiSetup, public ButtonAudio::IButtonAudioModifier {
public:
    enum class Function : int32_t {
        Unclear = 0,
        InvertRotationX = 1,
        InvertRotationY = 2,
        HideUIMobile = 3,
        Fullscreen = 4,
        vSync = 5,
        antiAliasing = 6,
    };

    ToggleButton() = default;
    ToggleButton(const ToggleButton&) = delete;

    UiMaster* master = nullptr;
    UpdateState enabledState{1.0f};
    engine::GameObject* tick = nullptr;  // carries the tick's canvas group
    std::shared_ptr<engine::AudioClip> onClip;
    std::shared_ptr<engine::AudioClip> offClip;
    Function function = Function::Unclear;

    void Toggle();
    void ImportValue();

    void OnStart(UiMaster& hub) override { master = &hub; }
    void OnSetup(UiMaster& hub) override;
    void ModifyAudioData(ButtonAudio::AudioData& audioData, ButtonAudio::SoundType soundType) override;

private:
    std::vector<engine::ScopedConnection> connections;
};

// The master volume: bit 7 of the stored byte is sound on, bits 0-6 the level; an on/off switch
// and a slider share it and drive the mixer's "MasterVolume".
class SoundButton : public engine::Component, public UiMaster::IUiSetup {
public:
    static constexpr float floatToByte = 127.0f;
    static constexpr float byteToFloat = 0.00787401572f;

    SoundButton() = default;
    SoundButton(const SoundButton&) = delete;

    UiMaster* master = nullptr;
    DistanceFieldSettings* distanceField0 = nullptr;  // the off icon
    DistanceFieldSettings* distanceField1 = nullptr;  // the on icon
    UpdateState soundState{1.0f};
    engine::AudioMixer* mixer = nullptr;

    // The slider's value as the stored level, ties to even (0.5 is 64).
    static uint8_t LevelOf(float value);
    // "MasterVolume" in decibels for a stored byte: -80 when off.
    static float DecibelsOf(uint8_t audioVolume);

    void Button_Toggle();
    void Button_Slider(float value);
    void UpdateVolume();
    Slider* slider() const { return foundSlider; }

    void OnStart(UiMaster& hub) override { master = &hub; }
    void OnSetup(UiMaster& hub) override;

private:
    void Look(float value);
    void SettingsLoaded();
    Slider* foundSlider = nullptr;
    DistanceFieldSettings* background0 = nullptr;
    DistanceFieldSettings* background1 = nullptr;
    std::vector<engine::ScopedConnection> connections;
};

class SettingsMenu : public engine::Component, public UiMaster::IUiSetup, public GenericMenuNavigator::INavigableMenu {
public:
    SettingsMenu() = default;
    SettingsMenu(const SettingsMenu&) = delete;

    UiMaster* master = nullptr;
    UpdateState openState;
    GenericMenuNavigator* navigator = nullptr;

    void Open();
    void Close(bool openSideMenu) override;
    UpdateState& GetMainUpdateState() override { return openState; }

    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster& hub) override;
};

// The two arrows of a selector row: the gamepad's sideways steps and submit press them.
struct ArrowPair {
    BaseButton* leftArrow = nullptr;
    BaseButton* rightArrow = nullptr;

    void Press(BaseButton* arrow) const;
    void OnHorizontal(int step) const;
    void OnSubmit() const { Press(rightArrow); }
};

class ScaleUiButtons : public engine::Component, public UiMaster::IUiSetup {
public:
    static constexpr uint8_t kMinPercent = UiScaler::kMinSizePercent;
    static constexpr uint8_t kMaxPercent = UiScaler::kMaxSizePercent;

    ScaleUiButtons() = default;
    ScaleUiButtons(const ScaleUiButtons&) = delete;

    UiMaster* master = nullptr;
    engine::loc::Localize* localize = nullptr;
    engine::loc::LocalizationParamsManager* localizationParamsManager = nullptr;
    ArrowPair arrows;
    std::vector<uint8_t> scaleList;
    int selectedIndex = -1;

    void Button_Left() { ChangeScale(true); }
    void Button_Right() { ChangeScale(false); }
    void ChangeScale(bool left);
    void SetNewScale(uint8_t scaleMultiplier);

    void OnStart(UiMaster& hub) override { master = &hub; }
    void OnSetup(UiMaster& hub) override;

private:
    void SettingsLoaded();
    std::vector<engine::ScopedConnection> connections;
};

class GridButtons : public engine::Component,
                    public UiMaster::IUiSetup,
                    public ButtonAudio::IButtonAudioModifier,
                    public IGridButtons {
public:
    static constexpr const char* showGrid = "_ShowGrid";

    GridButtons() = default;
    GridButtons(const GridButtons&) = delete;

    UiMaster* master = nullptr;
    engine::GameObject* tick0 = nullptr;  // carries the first toggle's tick canvas group
    UpdateState gridState0{0.0f};
    UpdateState gridState1{0.0f};
    std::shared_ptr<engine::AudioClip> onClip;
    std::shared_ptr<engine::AudioClip> offClip;

    void Button_Toggle0() { gridState0.SetTargetBool(!gridState0.targetBool()); }
    void Button_Toggle1() { gridState1.SetTargetBool(!gridState1.targetBool()); }
    void DisableGrid() override { gridState0.SetTargetBool(false); }
    void ModifyAudioData(ButtonAudio::AudioData& audioData, ButtonAudio::SoundType soundType) override;

    void OnStart(UiMaster& hub) override { master = &hub; }
    void OnSetup(UiMaster& hub) override;

private:
    void Apply();
    engine::Camera* camera = nullptr;
};

// The tick rule by hand: shown while above 0, its opacity the value, scaled 0.8 to 1.
void ApplyTick(engine::ui::CanvasGroup& tick, float value);

class FullscreenButton : public engine::Component, public UiMaster::IUiSetup {
public:
    FullscreenButton() = default;
    FullscreenButton(const FullscreenButton&) = delete;

    UiMaster* master = nullptr;
    engine::ui::CanvasGroup* tick = nullptr;
    UpdateState state{0.0f};

    void Button_Toggle0();

    void OnStart(UiMaster& hub) override { master = &hub; }
    void OnSetup(UiMaster& hub) override;
};

class PinUiButton : public engine::Component, public UiMaster::IUiSetup {
public:
    PinUiButton() = default;
    PinUiButton(const PinUiButton&) = delete;

    UiMaster* master = nullptr;
    engine::GameObject* tick = nullptr;
    UpdateState state{1.0f};
    engine::GameObject* palettePinTarget = nullptr;
    engine::GameObject* sideMenuPinTarget = nullptr;
    engine::GameObject* undoRedoPinTarget = nullptr;

    void Button_Toggle0() { state.SetTargetBool(!state.targetBool()); }
    PinnedUi* palettePin() const { return palette; }
    PinnedUi* sideMenuPin() const { return sideMenu; }

    void OnStart(UiMaster& hub) override;
    void OnSetup(UiMaster& hub) override;

private:
    void StateChanged();
    void SideMenuChanged();
    PinnedUi* palette = nullptr;
    PinnedUi* sideMenu = nullptr;
    std::vector<engine::ScopedConnection> connections;
};

class LanguageButtons : public engine::Component, public UiMaster::IUiSetup {
public:
    static constexpr const char* nativeNameTerm = "Menu/Language/Untranslated";

    struct S {
        std::string englishName;
        std::string nativeName;
    };

    LanguageButtons() = default;
    LanguageButtons(const LanguageButtons&) = delete;

    UiMaster* master = nullptr;
    std::vector<std::string> languages;
    ArrowPair arrows;
    // The device's language as the platform names it ("German"); the table maps it to ours.
    std::string systemLanguage;

    void Button_Left() { ChangeLanguage(true); }
    void Button_Right() { ChangeLanguage(false); }
    void ChangeLanguage(bool left);
    void SetLanguage(const std::string& language);
    // Orders languages by their native names with a fixed collation: letters compare without
    // case or accents first (Cyrillic after Latin), so the order is the same on every machine.
    static void SortByNativeName(std::vector<S>& list);

    void OnStart(UiMaster& hub) override { master = &hub; }
    void OnSetup(UiMaster& hub) override;

private:
    std::vector<engine::ScopedConnection> connections;
};

// Listens to language changes and does nothing with them: no right-to-left language ships.
class LocalizeRTLFlipper : public engine::Component {
public:
    LocalizeRTLFlipper() = default;
    LocalizeRTLFlipper(const LocalizeRTLFlipper&) = delete;
    void OnLocalize() {}

protected:
    void OnEnable() override;
    void OnDisable() override { hook.Disconnect(); }

private:
    engine::ScopedConnection hook;
};

}  // namespace Kestrow::Ui
