#include "game/scenes.h"

#include <memory>

#include "engine/audio.h"
#include "engine/audio_mixer.h"
#include "engine/game_object.h"
#include "engine/runtime.h"
#include "game/interface_services.h"
#include "ui/screen_services.h"
#include "game/placeholders.h"
#include "input/action_input_manager.h"
#include "input/input_mode_manager.h"
#include "input/orbital_camera.h"
#include "input/pointer_hover.h"
#include "platform/platform_manager.h"
#include "presentation/audio/ambience.h"
#include "presentation/audio/generative_music.h"
#include "presentation/audio/menu_music.h"
#include "world/boot/boot_master.h"
#include "world/hub/ui_master.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/raw_input_source.h"
#include "engine/ui/rect_transform.h"

namespace Kestrow::Game {

Palette MakePalette() {
    // Fifteen voxel colours; the rest of the asset stays transparent.
    static constexpr Color32 colors[15] = {
        {0xE8, 0xE1, 0xD3, 0xFF}, {0xC9, 0x4F, 0x3D, 0xFF}, {0xE0, 0x8A, 0x3A, 0xFF}, {0xE9, 0xC4, 0x4C, 0xFF},
        {0x8F, 0xB5, 0x4E, 0xFF}, {0x4E, 0x8F, 0x5B, 0xFF}, {0x4F, 0x9C, 0xA8, 0xFF}, {0x3F, 0x6F, 0xB5, 0xFF},
        {0x6B, 0x55, 0xA8, 0xFF}, {0xB0, 0x5C, 0x97, 0xFF}, {0xE6, 0xA0, 0xA8, 0xFF}, {0x8C, 0x6A, 0x4F, 0xFF},
        {0x5E, 0x5E, 0x66, 0xFF}, {0x2E, 0x2F, 0x36, 0xFF}, {0xF5, 0xF5, 0xF0, 0xFF},
    };
    Palette palette;
    for (int i = 0; i < 15; i++) palette.voxelColors[static_cast<size_t>(i)] = colors[i];
    return palette;
}

namespace {

engine::GameObject& Child(const char* name, engine::GameObject& parent) {
    return engine::GameObject::Create(name, &parent.transform());
}

// A rectangle stretched over its parent.
engine::ui::RectTransform& Stretch(engine::GameObject& o) {
    engine::ui::RectTransform& rect = o.AddComponent<engine::ui::RectTransform>();
    rect.Stretch();
    return rect;
}

}  // namespace

const SaveDataScripableObject& DefaultBuild() {
    static const SaveDataScripableObject build = [] {
        SaveDataScripableObject b;
        b.saveData.corners.push_back(SaveData::C{0, 0, 1});
        b.saveData.voxels.push_back(SaveData::V{15, 0});  // one raised ground cell
        return b;
    }();
    return build;
}

void BuildBootScene(engine::Scene& scene, const std::string& assetDir) {
    engine::GameObject& root = engine::GameObject::Create("Boot", nullptr, &scene);
    BootMaster& boot = root.AddComponent<BootMaster>();
    boot.audioListener = &root.AddComponent<engine::AudioListener>();
    boot.platformManager = &root.AddComponent<CorvaneStudios::CorvaneSDK::PlatformManager>(
        CorvaneStudios::CorvaneSDK::Settings::LoadMainPlatformSettings(assetDir.empty() ? std::string(".") : assetDir));

    engine::GameObject& canvas = engine::GameObject::Create("BootCanvas", nullptr, &scene);
    canvas.AddComponent<engine::ui::RectTransform>();
    canvas.AddComponent<engine::ui::Canvas>().sortingOrder = 10;
    canvas.AddComponent<engine::ui::GraphicRaycaster>();
    canvas.AddComponent<UiScaler>();

    boot.dim = &MakeBootDim(canvas);

    engine::GameObject& loadingObject = Child("LoadingUi", canvas);
    Stretch(loadingObject);
    boot.loadingUi = &loadingObject.AddComponent<Placeholders::LoadingUi>();
    engine::GameObject& logo = Child("Logo", loadingObject);
    logo.AddComponent<engine::ui::RectTransform>().SetSizeDelta(glm::vec2(256.0f, 256.0f));

    // The sign-in prompt; this desktop build signs in silently, so it stays idle and hidden.
    engine::GameObject& prompt = Child("SignInPrompt", canvas);
    Stretch(prompt);
    engine::ui::CanvasGroup& promptGroup = prompt.AddComponent<engine::ui::CanvasGroup>();
    engine::GameObject& promptText = Child("PressAnyButton", prompt);
    promptText.AddComponent<engine::ui::RectTransform>().SetSizeDelta(glm::vec2(600.0f, 80.0f));
    BootGameCore& core = root.AddComponent<BootGameCore>();
    core.bootMaster = &boot;
    core.promptCanvasGroup = &promptGroup;
    core.promptState.SnapTo(0.0f);
    core.state = BootGameCore::State::None;
    boot.bootGameCore = &core;
}

namespace {

// A music player on its own source: one of the tracks at random, looping until it is faded out.
Ui::MenuMusic& MusicPlayer(engine::GameObject& o, const std::vector<std::shared_ptr<engine::AudioClip>>& tracks) {
    engine::AudioSource& source = o.AddComponent<engine::AudioSource>();
    source.loop = true;
    source.bus = engine::AudioBus::Music;
    Ui::MenuMusic& music = o.AddComponent<Ui::MenuMusic>();
    music.audioClips = tracks;
    music.SetEnabled(false);  // until it is asked to play
    return music;
}

// The mixer's two moods: everything at its level while the player is here, the world and the
// ambience pulled back and muffled behind a menu or with the window in the background. The bus
// levels set the balance of music, world, interface and ambience.
void WireMixer(engine::GameObject& root) {
    engine::AudioMixer& mixer = engine::Runtime::Current().audio();
    engine::AudioMixerSnapshot* in = mixer.FindSnapshot("InFocus");
    engine::AudioMixerSnapshot* out = mixer.FindSnapshot("OutOfFocus");
    if (!in) {
        constexpr float open = engine::AudioBusSettings::kOpenCutoff;
        in = &mixer.AddSnapshot("InFocus");
        (*in)[engine::AudioBus::Music] = {-6.0f, open};
        (*in)[engine::AudioBus::Interface] = {-2.0f, open};
        (*in)[engine::AudioBus::Ambience] = {-7.0f, open};
        // Twelve decibels down from there, through 900 Hz.
        out = &mixer.AddSnapshot("OutOfFocus");
        *out = *in;
        out->name = "OutOfFocus";
        (*out)[engine::AudioBus::World] = {(*in)[engine::AudioBus::World].gainDb - 12.0f, 900.0f};
        (*out)[engine::AudioBus::Ambience] = {(*in)[engine::AudioBus::Ambience].gainDb - 12.0f, 900.0f};
    }
    AudioSnapshotManager& snapshots = Child("AudioSnapshots", root).AddComponent<AudioSnapshotManager>();
    snapshots.inFocusSnapshot = in;
    snapshots.outOfFocusSnapshot = out;
}

}  // namespace

void BuildFlatscreenUiScene(engine::Scene& scene, const std::string& assetDir) {
    engine::GameObject& root = engine::GameObject::Create("Ui", nullptr, &scene);
    UiMaster& hub = root.AddComponent<UiMaster>();
    std::vector<std::shared_ptr<engine::AudioClip>> tracks;
    for (const Audio::MusicTrackInfo& track : Audio::kMusicTracks) tracks.push_back(Audio::MakeMusicTrack(track));
    WireMixer(root);

    engine::GameObject& events = Child("EventSystem", root);
    hub.eventSystem = &events.AddComponent<engine::ui::EventSystem>();
    // The pointer and the typing come from the engine's raw device state.
    static engine::ui::RawInputSource deviceInput;
    hub.eventSystem->source = &deviceInput;

    engine::GameObject& canvas = Child("Canvas", root);
    canvas.AddComponent<engine::ui::RectTransform>();
    canvas.AddComponent<engine::ui::Canvas>();
    canvas.AddComponent<engine::ui::GraphicRaycaster>();
    canvas.AddComponent<UiScaler>();

    engine::GameObject& saveMenu = Child("SaveMenu", canvas);
    Stretch(saveMenu);
    hub.saveMenu = &saveMenu.AddComponent<Placeholders::SaveMenu>();
    hub.saveMenuMusic = &MusicPlayer(saveMenu, tracks);

    engine::GameObject& sideMenu = Child("SideMenu", canvas);
    hub.sideMenu = &sideMenu.AddComponent<Placeholders::SideMenu>();
    hub.sideMenuNavigator = &sideMenu.AddComponent<Placeholders::MenuNavigator>();

    engine::GameObject& settings = Child("SettingsMenu", canvas);
    hub.settingsMenuNavigator = &settings.AddComponent<Placeholders::MenuNavigator>();

    engine::GameObject& palette = Child("PaletteMenu", canvas);
    hub.paletteMenu = &palette.AddComponent<Placeholders::PaletteMenu>();

    engine::GameObject& buttons = Child("Buttons", canvas);
    hub.gridButton = &buttons.AddComponent<Placeholders::GridButtons>();
    hub.shadingButtons = &buttons.AddComponent<Placeholders::ShadingButtons>();

    // The dim goes just before this one, the loading indicator under the next.
    engine::GameObject& dimSibling = Child("DimSibling", canvas);
    Stretch(dimSibling);
    hub.dimSibling = &dimSibling.transform();
    // Dialogs, notices and toasts are drawn over the dim.
    engine::GameObject& overlays = Child("Overlays", canvas);
    Stretch(overlays);
    engine::GameObject& loadingCanvas = Child("LoadingCanvas", canvas);
    Stretch(loadingCanvas);
    hub.loadingCanvas = &loadingCanvas.transform();

    // The action poller and the input modes; the pointer and the gamepad cursor join them. The
    // world camera's orbit is placed late in the frame, and the edit target follows the mouse
    // after it.
    engine::GameObject& input = Child("Input", root);
    input.AddComponent<Ui::ActionInputManager>().master = &hub;
    Ui::InputModeManager& modes = input.AddComponent<Ui::InputModeManager>();
    modes.master = &hub;
    hub.inputModeManager = &modes;
    hub.orbitalCamera = &Child("OrbitalCamera", input).AddComponent<Ui::OrbitalCamera>();
    Child("PointerHover", input).AddComponent<PointerHover>();

    InterfaceObjects objects;
    objects.canvas = &canvas;
    objects.overlays = &overlays;
    objects.palette = &palette;
    objects.sideMenu = &sideMenu;
    WireScreenServices(hub, objects, assetDir);

    engine::GameObject& music = Child("Music", root);
    hub.newGameMusic = &MusicPlayer(music, tracks);
    hub.loadGameMusic = &MusicPlayer(Child("LoadGameMusic", music), tracks);
}

}  // namespace Kestrow::Game
