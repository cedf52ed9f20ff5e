/*
 * Connects the settings screen's controls to the stored settings. A control's handler writes into
 * the save system's settings, marks them dirty and applies the effect; when the hub announces that
 * settings have loaded, controls that subscribed to it copy the stored values back into their
 * display. Update states sit between the two: handlers set targets, and subscribed callbacks draw
 * the current value. The setup methods must run before this works, since they make the
 * subscriptions. The grid, fullscreen and pin buttons instead drive the shader and camera, the
 * screen mode and the pinned panels directly, without touching the settings here.
 */
#include "ui/settings_menu.h"

#include <algorithm>
#include <cmath>

#include "core/layer_master.h"
#include "engine/application.h"
#include "engine/audio_mixer.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/loc/localization.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/shader.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "input/orbital_camera.h"
#include "persistence/settings_data.h"
#include "services/save/save_services.h"
#include "ui/interface_graphics.h"
#include "ui/screen_layout.h"
#include "ui/slider_scroll.h"
#include "world/boot/boot_master.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

// Gives null when the hub or its world master is absent as well as when there is no save system,
// so callers need a single check before using the settings. A non-null result also proves that the
// master passed in is non-null.
ISaveSystem* SaveSystemOf(const UiMaster* master) {
    return master && master->worldMaster ? master->worldMaster->saveSystem : nullptr;
}

// ---- ToggleButton ----

namespace {

// The stored setting a switch writes; nullptr for the ones that keep no setting.
bool* SettingOf(SettingsData& s, ToggleButton::Function f) {
    // The pointer leads into the caller's settings object, so a write through it changes the
    // stored value itself. Callers dereference it unchecked and must first deal with the functions
    // that have no field here.
    switch (f) {
    case ToggleButton::Function::InvertRotationX: return &s.axis.rotationXInverted;
    case ToggleButton::Function::InvertRotationY: return &s.axis.rotationYInverted;
    case ToggleButton::Function::Fullscreen: return &s.fullscreen;
    case ToggleButton::Function::vSync: return &s.vSync;
    case ToggleButton::Function::antiAliasing: return &s.antiAliasing;
    default: return nullptr;
    }
}

}  // namespace

void ToggleButton::OnSetup(UiMaster& hub) {
    master = &hub;
    // The tick is subscribed before the Snap below, so it is already attached when the state
    // settles. No setting is read here; the first import waits for onSettingsLoaded.
    if (tick) enabledState.SubscribeTick(*tick);
    if (BaseButton* button = GetComponent<BaseButton>())
        connections.push_back(button->onClickAction.AddScoped([this] { Toggle(); }));
    connections.push_back(hub.onSettingsLoaded.AddScoped([this] { ImportValue(); }));
    enabledState.Snap();
    UiMaster::AddState(enabledState);
}

void ToggleButton::Toggle() {
    // The new value is the inverse of the target, not of the animated current value, so a second
    // click in the middle of a fade reverses the first one.
    const bool value = !enabledState.targetBool();
    if (function == Function::Unclear) {
        engine::Log::Error("Not Implemented (" + gameObject().name + ")");
        return;
    }
    // This function keeps no setting: the active flag of the pinned object is the value, and
    // ImportValue reads it back. It has to return before SettingOf, which would give null for it.
    if (function == Function::HideUIMobile) {
        if (master && master->pinnedUiMobile) master->pinnedUiMobile->gameObject().SetActive(value);
        ImportValue();
        return;
    }
    ISaveSystem* saves = SaveSystemOf(master);
    if (!saves) return;
    *SettingOf(saves->settingsData(), function) = value;
    saves->SetSettingsDirty();
    // The effect is applied after the write, so the setting already holds the new value when the
    // hub's update runs. The master needs no check because a save system was found through it.
    switch (function) {
    case Function::Fullscreen: master->UpdateFullScreen(); break;
    case Function::vSync: master->UpdateVSync(); break;
    case Function::antiAliasing: master->UpdateAntialiasing(); break;
    default: break;  // the camera input reads the inversions itself
    }
    // The tick's target is taken from what was stored rather than from the local value, so a click
    // and a settings load end in the same path.
    ImportValue();
}

void ToggleButton::ImportValue() {
    if (function == Function::Unclear) {
        engine::Log::Error("Not Implemented (" + gameObject().name + ")");
        return;
    }
    if (function == Function::HideUIMobile) {
        enabledState.SetTargetBool(master && master->pinnedUiMobile &&
                                   master->pinnedUiMobile->gameObject().activeSelf());
        return;
    }
    ISaveSystem* saves = SaveSystemOf(master);
    if (!saves) return;
    // Just the target is set, so the subscribed tick follows through the state's own movement
    // instead of being written directly.
    enabledState.SetTargetBool(*SettingOf(saves->settingsData(), function));
}

void ToggleButton::ModifyAudioData(ButtonAudio::AudioData& audioData, ButtonAudio::SoundType soundType) {
    if (soundType != ButtonAudio::SoundType::click) return;
    // The clip depends on the target at the moment of the call: a switch that is on gives offClip.
    // That matches the coming change only if the sound is chosen before Toggle flips the target.
    audioData.clip = enabledState.targetBool() ? offClip : onClip;
}

// ---- SoundButton ----

uint8_t SoundButton::LevelOf(float value) {
    // A NaN would pass through clamp unchanged, and converting it to an integer is undefined, so
    // it counts as zero.
    if (std::isnan(value)) value = 0.0f;
    const float level = std::clamp(value, 0.0f, 1.0f) * floatToByte;
    // Rounds to the nearest step; a plain cast would truncate, and a level turned into a float and
    // back could then drop by one.
    return static_cast<uint8_t>(std::nearbyint(level));
}

float SoundButton::DecibelsOf(uint8_t audioVolume) {
    // The top bit of the byte is sound on or off and the low seven bits are the level. With the
    // bit clear the result is the floor of -80 dB, whatever the level.
    if ((audioVolume & 0x80) == 0) return -80.0f;
    const float level = static_cast<float>(audioVolume & 0x7F) / 127.0f;
    // The small offset keeps the logarithm finite and makes the ends meet exactly: level 0 gives
    // 20 * log10(0.0001) = -80 dB and level 127 gives 20 * log10(1) = 0 dB. Level 64 is about
    // 0.504 and gives roughly -6 dB.
    return 20.0f * std::log10(std::clamp(level, 0.0f, 1.0f) * 0.9999f + 0.0001f);
}

void SoundButton::OnSetup(UiMaster& hub) {
    master = &hub;
    // A mixer assigned beforehand is kept; otherwise the running engine's is used. With neither,
    // the pointer stays null and UpdateVolume does nothing.
    if (!mixer) {
        if (engine::Runtime* runtime = engine::Runtime::TryCurrent()) mixer = &runtime->audio();
    }
    foundSlider = gameObject().GetComponentInChildren<Slider>(true);
    if (foundSlider) {
        if (foundSlider->sliderBackground0)
            background0 =
                foundSlider->sliderBackground0->gameObject().GetComponentInChildren<DistanceFieldSettings>(true);
        if (foundSlider->sliderBackground1)
            background1 =
                foundSlider->sliderBackground1->gameObject().GetComponentInChildren<DistanceFieldSettings>(true);
        connections.push_back(foundSlider->onValueChange.AddScoped([this](float v) { Button_Slider(v); }));
    }
    ISaveSystem* saves = SaveSystemOf(master);
    // Without a save system the byte 255 stands in, which reads as sound on at level 127.
    const uint8_t stored = saves ? saves->settingsData().audioVolume : uint8_t{255};
    soundState.SnapTo((stored & 0x80) ? 1.0f : 0.0f);
    soundState.Subscribe([this](float v) { Look(v); });
    UiMaster::AddState(soundState);
    if (NavigableButton* nav = GetComponent<NavigableButton>()) {
        connections.push_back(nav->onHorizontal.AddScoped([this](int, float axis) {
            // Uses the axis and unscaled time, so the speed depends neither on frame rate nor on a
            // slowed world: an axis of 1 held for half a second moves the slider by 0.5. The other
            // rows use the discrete step instead.
            const float delta = engine::Time::unscaledDeltaTime() * axis;
            if (delta != 0.0f && foundSlider) foundSlider->SetValue(foundSlider->GetValue() + delta);
        }));
        connections.push_back(nav->onSubmit.AddScoped([this] { Button_Toggle(); }));
    }
    connections.push_back(hub.onSettingsLoaded.AddScoped([this] { SettingsLoaded(); }));
}

void SoundButton::Look(float value) {
    // Cross-fades the two icons. At 0 just the first is active and at 1 just the second; in
    // between both are active while their cutoffs and outlines move in opposite directions. At 0.5
    // both cutoffs are 0.3 and both outlines 0.5.
    const float a = std::clamp(value, 0.0f, 1.0f);
    if (distanceField0) {
        distanceField0->SetCutoff(0.6f - 0.6f * a);
        distanceField0->SetOutline(1.0f - a);
        distanceField0->gameObject().SetActive(value < 1.0f);
    }
    if (distanceField1) {
        distanceField1->SetCutoff(0.6f * a);
        distanceField1->SetOutline(a);
        distanceField1->gameObject().SetActive(value > 0.0f);
    }
    if (foundSlider) {
        engine::Transform& t = foundSlider->transform();
        glm::vec3 s = t.localScale();
        s.z = 0.9f + 0.1f * a;
        t.SetLocalScale(s);
    }
    if (background0) {
        background0->SetFill(0.7f + 0.3f * a);
        background0->SetOutline(0.4f + 0.6f * a);
    }
    if (background1) {
        background1->SetFill(0.3f + 0.3f * a);
        background1->SetOutline(0.4f + 0.6f * a);
    }
}

void SoundButton::SettingsLoaded() {
    ISaveSystem* saves = SaveSystemOf(master);
    if (!saves) return;
    const uint8_t stored = saves->settingsData().audioVolume;
    // The on/off state must be set before the slider moves: Button_Slider builds the byte from
    // soundState, so with the old state it would write the wrong top bit over the loaded one.
    soundState.SnapTo((stored & 0x80) ? 1.0f : 0.0f);
    // With a slider, the volume is applied through its change event, which runs Button_Slider.
    // Without one there is no such event, so UpdateVolume is called directly.
    if (foundSlider) foundSlider->SetValue(static_cast<float>(stored & 0x7F) * byteToFloat);
    else UpdateVolume();
}

void SoundButton::Button_Toggle() {
    soundState.SetTargetBool(!soundState.targetBool());
    if (ISaveSystem* saves = SaveSystemOf(master)) {
        uint8_t& stored = saves->settingsData().audioVolume;
        // Replaces the top bit and keeps the level, so switching sound back on restores the
        // earlier volume: 0xC0, on at level 64, becomes 0x40 and then 0xC0 again.
        stored = static_cast<uint8_t>((stored & 0x7F) | (soundState.targetBool() ? 0x80 : 0));
        saves->SetSettingsDirty();
    }
    // UpdateVolume reads the stored byte, so it has to follow the write.
    UpdateVolume();
}

void SoundButton::Button_Slider(float value) {
    const uint8_t level = LevelOf(value);
    // The current on/off bit is carried over, so moving the slider while sound is off stores the
    // new level but stays silent. This relies on the level fitting in the low seven bits.
    const uint8_t byte = static_cast<uint8_t>(level | (soundState.targetBool() ? 0x80 : 0));
    if (ISaveSystem* saves = SaveSystemOf(master)) {
        uint8_t& stored = saves->settingsData().audioVolume;
        // Setting the slider to the level already stored, as a settings load does, must not mark
        // the settings dirty.
        if (stored != byte) {
            stored = byte;
            saves->SetSettingsDirty();
        }
    }
    UpdateVolume();
}

void SoundButton::UpdateVolume() {
    ISaveSystem* saves = SaveSystemOf(master);
    if (!saves || !mixer) return;
    mixer->SetFloat(engine::AudioMixer::kMasterVolume, DecibelsOf(saves->settingsData().audioVolume));
}

// ---- SettingsMenu ----

void SettingsMenu::OnSetup(UiMaster& hub) {
    master = &hub;
    // Ties the open value to the hub's Settings menu flag, so that flag and this panel share one
    // state.
    hub.AddMenuStateState(openState, MenuState::Settings);
    if (engine::ui::CanvasGroup* group = GetComponent<engine::ui::CanvasGroup>()) openState.Subscribe(*group);
    openState.SubscribeScale(transform(), UpdateState::Axis::XY, 1.1f, 1.0f);
    UiMaster::AddState(openState);
    navigator = GetComponent<GenericMenuNavigator>();
}

void SettingsMenu::Open() {
    openState.SetTargetBool(true);
    // Opening brings in the dim and sends the side menu away; Close clears the dim and brings the
    // side menu back only when the caller asks for it. Both tolerate a hub without either.
    if (master && master->dim) master->dim->SetState(IDim::State::Dim);
    if (master && master->sideMenu) master->sideMenu->Close();
}

void SettingsMenu::Close(bool openSideMenu) {
    openState.SetTargetBool(false);
    if (master && master->dim) master->dim->SetState(IDim::State::Clear);
    if (openSideMenu && master && master->sideMenu) master->sideMenu->Open();
}

// ---- Selector rows ----

void ArrowPair::Press(BaseButton* arrow) const {
    // A row may lack an arrow, and then the press is ignored. Going through Click gives gamepad
    // navigation the same effect as a pointer click. The scale is set on the current value alone,
    // leaving its target, to show the press.
    if (!arrow) return;
    arrow->Click();
    if (StandardButton* look = arrow->GetComponent<StandardButton>()) look->scaleXY.SetCurrent(0.95f);
}

void ArrowPair::OnHorizontal(int step) const {
    // Only whole steps of -1 and 1 press an arrow; other values, 0 included, do nothing.
    if (step == -1) Press(leftArrow);
    else if (step == 1) Press(rightArrow);
}

void ScaleUiButtons::OnSetup(UiMaster& hub) {
    master = &hub;
    if (NavigableButton* nav = GetComponent<NavigableButton>()) {
        connections.push_back(nav->onHorizontal.AddScoped([this](int step, float) { arrows.OnHorizontal(step); }));
        connections.push_back(nav->onSubmit.AddScoped([this] { arrows.OnSubmit(); }));
    }
    connections.push_back(hub.onSettingsLoaded.AddScoped([this] { SettingsLoaded(); }));
    // Cleared first so that a repeated setup does not append the percentages twice. The entries
    // are stored in a byte, so the upper limit must stay within 255.
    scaleList.clear();
    for (int s = kMinPercent; s <= kMaxPercent; s += 10) scaleList.push_back(static_cast<uint8_t>(s));
}

void ScaleUiButtons::ChangeScale(bool left) {
    // The list does not wrap: a step past either end is ignored. An index of -1, meaning the
    // stored scale is not in the list, moves to the first entry on a step right and stays put on a
    // step left.
    const int next = selectedIndex + (left ? -1 : 1);
    if (next < 0 || next >= static_cast<int>(scaleList.size())) return;
    selectedIndex = next;
    SetNewScale(scaleList[static_cast<size_t>(next)]);
}

void ScaleUiButtons::SetNewScale(uint8_t s) {
    // Splits the percentage into the two digits of the label: 110 gives 1 and 1, and 90 gives 0
    // and 9.
    const int whole = s / 100;
    const int tenths = static_cast<int>(std::nearbyint(static_cast<double>(s % 100) / 10.0));
    if (localizationParamsManager) {
        localizationParamsManager->SetParameterValue("STRING1", std::to_string(whole), false);
        localizationParamsManager->SetParameterValue("STRING2", std::to_string(tenths), true);
    }
    if (localize) localize->SetTerm("Menu/UIScale");
    ISaveSystem* saves = SaveSystemOf(master);
    // The label above is refreshed even when the scale is unchanged, but writing, marking dirty
    // and notifying happen only on a real change.
    if (!saves || saves->settingsData().uiSizePercentage == s) return;
    saves->settingsData().uiSizePercentage = s;
    saves->SetSettingsDirty();
    UiMaster::onScaleChange.Invoke();
}

void ScaleUiButtons::SettingsLoaded() {
    ISaveSystem* saves = SaveSystemOf(master);
    if (!saves) return;
    const uint8_t stored = saves->settingsData().uiSizePercentage;
    const auto it = std::find(scaleList.begin(), scaleList.end(), stored);
    selectedIndex = it == scaleList.end() ? -1 : static_cast<int>(it - scaleList.begin());
    SetNewScale(stored);
    // SetNewScale returns early here because the value passed is the stored one, so listeners have
    // to be told of the loaded scale explicitly.
    UiMaster::onScaleChange.Invoke();
}

// ---- Grid overlays ----

void GridButtons::OnSetup(UiMaster& hub) {
    master = &hub;
    camera = hub.orbitalCamera ? hub.orbitalCamera->cam : nullptr;
    if (tick0) gridState0.SubscribeTick(*tick0);
    gridState0.Subscribe([this](float) { Apply(); });
    gridState1.Subscribe([this](float) { Apply(); });
    UiMaster::AddState(gridState0);
    UiMaster::AddState(gridState1);
}

void GridButtons::Apply() {
    const float g0 = gridState0.current(), g1 = gridState1.current();
    // The shader receives both grid strengths and, in the third component, the larger of the two.
    engine::Shader::SetGlobalVector(showGrid, glm::vec4(g0, g1, std::max(g0, g1), 0.0f));
    if (!camera) return;
    const uint32_t mask = static_cast<uint32_t>(LayerMaster::gridMask);
    // The grid layers stay in the camera's mask while either strength is above zero, so a grid
    // fading out is drawn until it has gone. Other layers in the mask are left alone.
    if (g0 + g1 > 0.0f) camera->cullingMask |= mask;
    else camera->cullingMask &= ~mask;
}

void GridButtons::ModifyAudioData(ButtonAudio::AudioData& audioData, ButtonAudio::SoundType soundType) {
    if (soundType != ButtonAudio::SoundType::click) return;
    audioData.clip = gridState0.targetBool() ? offClip : onClip;
}

// ---- Fullscreen and pin toggles ----

void ApplyTick(engine::ui::CanvasGroup& tick, float value) {
    engine::GameObject& o = tick.gameObject();
    o.SetActive(value > 0.0f);
    tick.alpha = value;
    // Scale runs from 0.8 to 1 as the value goes from 0 to 1, so 0.5 gives 0.9. Values outside
    // that range are held at the ends for the scale, while alpha takes the value as it is.
    const float s = value < 0.0f ? 0.8f : 0.8f + 0.2f * std::min(value, 1.0f);
    engine::Transform& t = o.transform();
    t.SetLocalScale(glm::vec3(s, s, t.localScale().z));
}

void FullscreenButton::OnSetup(UiMaster& hub) {
    master = &hub;
    state.SetTargetBool(engine::Screen::fullScreen);
    if (tick) {
        engine::ui::CanvasGroup* group = tick;
        state.Subscribe([group](float v) { ApplyTick(*group, v); });
    }
    UiMaster::AddState(state);
}

void FullscreenButton::Button_Toggle0() {
    // The mode is remembered before it is changed, because the branch below may already have
    // altered the flag when the tick's target is set from it.
    const bool was = engine::Screen::fullScreen;
    if (was) engine::Screen::fullScreen = false;
    else BootMaster::DoFullscreen();
    state.SetTargetBool(!was);
}

void PinUiButton::OnStart(UiMaster& hub) {
    master = &hub;
    // The pin components are created here and set up in OnSetup, so OnStart has to run first;
    // otherwise the pointers are still null and the panels are skipped.
    if (palettePinTarget) palette = &palettePinTarget->AddComponent<PinnedUi>();
    if (sideMenuPinTarget) sideMenu = &sideMenuPinTarget->AddComponent<PinnedUi>();
}

void PinUiButton::OnSetup(UiMaster& hub) {
    master = &hub;
    if (tick) state.SubscribeTick(*tick);
    if (palette) palette->Setup();
    if (sideMenu) sideMenu->Setup();
    // Pinning follows targets, not animated values, so panels react as soon as a change is
    // requested.
    state.SubscribeToTarget([this](float) { StateChanged(); });
    if (hub.sideMenu) hub.sideMenu->GetOpenState().SubscribeToTarget([this](float) { SideMenuChanged(); });
    UiMaster::AddState(state);
}

void PinUiButton::StateChanged() {
    if (palette) palette->SetPinned(state.targetBool());
    // The side menu's pin depends on this state as well as on its own, so it is worked out again
    // here.
    SideMenuChanged();
    if (undoRedoPinTarget) undoRedoPinTarget->SetActive(state.targetBool());
}

void PinUiButton::SideMenuChanged() {
    const bool sideOpen = master && master->sideMenu && master->sideMenu->GetOpenState().targetBool();
    // The side panel is pinned while the pin is on or the menu is open. Switching the pin off with
    // the menu open therefore releases the palette but not the side panel.
    if (sideMenu) sideMenu->SetPinned(state.targetBool() || sideOpen);
}

// ---- Language selection ----

namespace {

// Turns UTF-8 into code points so that names can be compared by letter. For the bytes C3 A9, the
// lead byte gives 3 and one extra byte, and (3 << 6) | 0x29 is 0xE9, é. A sequence cut short by
// the end of the text stops there instead of reading past it.
std::u32string Decode(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) cp = c & 0x07, extra = 3;
        else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
        else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
        i++;
        for (int k = 0; k < extra && i < text.size(); k++, i++)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        out.push_back(cp);
    }
    return out;
}

// The letter a character sorts as: Latin without case or accent, Cyrillic without case (ё as е).
char32_t Primary(char32_t c) {
    // The capitals of ASCII, and the Cyrillic ones from U+0410 to U+042F, lie exactly 32 below
    // their small letters.
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) {
        // Indexed by the offset from 0xC0: É is 0xC9, offset 9, and gives e. The zeros hold the
        // places of the multiplication and division signs, so the letters after them keep their
        // offsets.
        static constexpr char32_t latin1[] =
            U"aaaaaaaceeeeiiiidnooooo\0ouuuuyts"   // C0..DF
            U"aaaaaaaceeeeiiiidnooooo\0ouuuuyty";  // E0..FF
        const char32_t base = latin1[(c - 0xC0)];
        if (base) return base;
    }
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c == 0x401 || c == 0x451) return 0x435;
    // Characters outside the ranges above keep their own code point and sort by it.
    return c;
}

}  // namespace

void LanguageButtons::SortByNativeName(std::vector<S>& list) {
    auto key = [](const std::string& s) {
        std::u32string k = Decode(s);
        for (char32_t& c : k) c = Primary(c);
        return k;
    };
    std::stable_sort(list.begin(), list.end(), [&](const S& a, const S& b) {
        const std::u32string ka = key(a.nativeName), kb = key(b.nativeName);
        // Names are compared by folded letters first; the raw bytes decide only between names that
        // differ just in case or accent, which keeps the order definite.
        if (ka != kb) return ka < kb;
        return a.nativeName < b.nativeName;
    });
}

void LanguageButtons::OnSetup(UiMaster& hub) {
    master = &hub;
    using engine::loc::LocalizationManager;
    const std::vector<std::string> all = LocalizationManager::GetAllLanguages();
    std::vector<S> pairs;
    // Each language's own name is its translation of one shared term into that language. The list
    // is walked backwards and the sort is stable, so languages with identical native names end up
    // in reverse of the manager's order.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        pairs.push_back(S{*it, LocalizationManager::GetTranslation(nativeNameTerm, nullptr, *it)});
    }
    SortByNativeName(pairs);
    languages.clear();
    for (const S& s : pairs) languages.push_back(s.englishName);
    if (NavigableButton* nav = GetComponent<NavigableButton>()) {
        connections.push_back(nav->onHorizontal.AddScoped([this](int step, float) { arrows.OnHorizontal(step); }));
        connections.push_back(nav->onSubmit.AddScoped([this] { arrows.OnSubmit(); }));
    }
    connections.push_back(hub.onSettingsLoaded.AddScoped([this] {
        if (ISaveSystem* saves = SaveSystemOf(master)) SetLanguage(saves->settingsData().language);
    }));
}

void LanguageButtons::ChangeLanguage(bool left) {
    const int n = static_cast<int>(languages.size());
    // No language to move to; the remainder by the count would divide by zero.
    if (n == 0) return;
    const std::string& current = engine::loc::LocalizationManager::CurrentLanguage();
    const auto it = std::find(languages.begin(), languages.end(), current);
    const int index = it == languages.end() ? -1 : static_cast<int>(it - languages.begin());
    // Adding the count before the remainder keeps a step left from the first entry non-negative:
    // with 5 languages, (0 - 1 + 5) % 5 is 4, the last. A step right from the last wraps to 0.
    const int next = (index + (left ? -1 : 1) + n) % n;
    SetLanguage(languages[static_cast<size_t>(next)]);
}

void LanguageButtons::SetLanguage(const std::string& language) {
    // A name that is not on offer is dropped before anything changes, so the current language and
    // the stored one both stay.
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) return;
    engine::loc::LocalizationManager::SetCurrentLanguage(language);
    const auto& table = Localization::systemToKestrowLanguages();
    const auto mapped = table.find(systemLanguage);
    const bool followsDevice =
        mapped != table.end() && Localization::ShippedLanguageFor(mapped->second, languages) == language;
    // A choice equal to the language the device would get is stored as an empty string instead of
    // a name. Loading passes through here too, so a stored name that matches the device's language
    // is rewritten the same way.
    const std::string value = followsDevice ? std::string() : language;
    ISaveSystem* saves = SaveSystemOf(master);
    if (!saves || saves->settingsData().language == value) return;
    saves->settingsData().language = value;
    saves->SetSettingsDirty();
}

void LocalizeRTLFlipper::OnEnable() {
    // Enabling can happen repeatedly; dropping the earlier connection first keeps a single
    // subscription, so one language change runs OnLocalize once.
    hook.Disconnect();
    hook = engine::loc::LocalizationManager::onLocalize().AddScoped([this] { OnLocalize(); });
}

}  // namespace Kestrow::Ui
