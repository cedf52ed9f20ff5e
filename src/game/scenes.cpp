#include "game/scenes.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "engine/audio.h"
#include "engine/audio_mixer.h"
#include "engine/game_object.h"
#include "engine/render/texture.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/raw_input_source.h"
#include "engine/ui/rect_transform.h"
#include "export/obj_exporter.h"
#include "game/interface_services.h"
#include "game/settings_panels.h"
#include "input/action_input_manager.h"
#include "input/gamepad_screen_cursor.h"
#include "input/input_mode_manager.h"
#include "input/master_clicker.h"
#include "input/orbital_camera.h"
#include "input/toucher.h"
#include "panels/loading_credits.h"
#include "panels/palette_menu.h"
#include "panels/panel_layouts.h"
#include "panels/save_menu.h"
#include "panels/side_menu.h"
#include "panels/side_panel_layouts.h"
#include "panels/sun_shading.h"
#include "platform/platform_manager.h"
#include "presentation/audio/ambience.h"
#include "presentation/audio/clip_bank.h"
#include "presentation/audio/clip_names.h"
#include "presentation/audio/generative_music.h"
#include "presentation/audio/menu_music.h"
#include "ui/screen_layout.h"
#include "ui/screen_services.h"
#include "world/boot/boot_master.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/world_master.h"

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

void BuildBootScene(engine::Scene& scene, const std::string& assetDir, bool drawScreen) {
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
    Audio::ClipBank clips((assetDir.empty() ? std::string(".") : assetDir) + "/sound");
    boot.loadingUi = &Ui::PanelLayouts::MakeLoadingUi(loadingObject, clips, drawScreen);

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

// A square of antialiased marks drawn by a coverage function of the point (pixels from the
// centre): what is covered is white, its rim dark, so the mark reads on sea and walls alike.
std::shared_ptr<engine::ui::Sprite> MarkSprite(const char* name, int size, float (*cover)(glm::vec2, float)) {
    auto texture = std::make_shared<engine::Texture2D>(size, size);
    texture->name = name;
    texture->SetFilterMode(engine::FilterMode::Bilinear);
    const float half = static_cast<float>(size) * 0.5f;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const glm::vec2 p(static_cast<float>(x) + 0.5f - half, static_cast<float>(y) + 0.5f - half);
            const float inner = cover(p, half);
            const float outer =
                std::max({inner, cover(p + glm::vec2(2.0f, 0.0f), half), cover(p - glm::vec2(2.0f, 0.0f), half),
                          cover(p + glm::vec2(0.0f, 2.0f), half), cover(p - glm::vec2(0.0f, 2.0f), half)});
            const float shade = 0.15f + 0.85f * inner;
            texture->SetPixel(x, y, glm::vec4(glm::vec3(shade), std::max(inner, 0.6f * outer)));
        }
    }
    texture->Apply();
    return engine::ui::Sprite::Create(texture);
}

float Coverage(float distanceInside) { return std::clamp(distanceInside + 0.5f, 0.0f, 1.0f); }

// A ring with a dot in its middle.
float RingCover(glm::vec2 p, float half) {
    const float r = std::sqrt(p.x * p.x + p.y * p.y);
    const float ring = Coverage(3.0f - std::fabs(r - 0.62f * half));
    const float dot = Coverage(0.14f * half - r);
    return std::max(ring, dot);
}

// A head pointing right (+x).
float ArrowCover(glm::vec2 p, float half) {
    const float tip = 0.8f * half, back = -0.35f * half, wide = 0.55f * half;
    const float along = p.x - back, across = std::fabs(p.y);
    // Inside the triangle (back, +-wide) to (tip, 0): behind the two slanted edges and before the back.
    const float slope = wide / (tip - back);
    const float edge = (wide - along * slope - across) / std::sqrt(1.0f + slope * slope);
    return Coverage(std::min(edge, along));
}

// The mouse clicker on the world view, the first and so the lowest of the canvas's children; the
// gamepad cursor's field above it; the touch gestures beside the other input components.
void WirePointer(UiMaster& hub, engine::GameObject& canvas, engine::GameObject& input, const std::string& assetDir) {
    engine::GameObject& view = Child("WorldView", canvas);
    view.transform().SetSiblingIndex(0);
    Stretch(view);
    // Invisible, but hit: the ray caster stops here where no panel is over the world.
    view.AddComponent<engine::ui::Graphic>().SetColor(glm::vec4(0.0f));
    Ui::MasterClicker& clicker = view.AddComponent<Ui::MasterClicker>();
    clicker.master = &hub;
    engine::AudioSource& press = view.AddComponent<engine::AudioSource>();
    press.bus = engine::AudioBus::World;
    press.volume = 0.8f;
    Audio::ClipBank clips(assetDir + "/sound");
    press.clip = clips.Get(Clips::pressHold);
    clicker.pressSource = &press;
    hub.masterClicker = &clicker;

    engine::GameObject& field = Child("GamepadCursor", canvas);
    field.transform().SetSiblingIndex(1);
    Ui::GamepadScreenCursor& cursor = field.AddComponent<Ui::GamepadScreenCursor>();
    // Inset, so that the ring and its arrow stay whole on the screen at the edge of the margin.
    engine::ui::RectTransform& fieldRect = field.AddComponent<engine::ui::RectTransform>();
    fieldRect.Stretch(glm::vec2(64.0f), glm::vec2(-64.0f));
    cursor.field = &fieldRect;
    engine::GameObject& mark = Child("Cursor", field);
    cursor.cursor = &mark.AddComponent<engine::ui::RectTransform>();
    cursor.cursor->SetSizeDelta(glm::vec2(40.0f));
    mark.AddComponent<engine::ui::CanvasGroup>().blocksRaycasts = false;
    engine::ui::Image& ring = mark.AddComponent<engine::ui::Image>();
    ring.SetSprite(MarkSprite("GamepadCursor", 64, &RingCover));
    ring.raycastTarget = false;
    engine::GameObject& arrow = Child("Arrow", field);
    cursor.arrow = &arrow.AddComponent<engine::ui::RectTransform>();
    cursor.arrow->SetSizeDelta(glm::vec2(0.0f));
    arrow.AddComponent<engine::ui::CanvasGroup>().blocksRaycasts = false;
    engine::GameObject& head = Child("ArrowScale", arrow);
    cursor.arrowScale = &head.AddComponent<engine::ui::RectTransform>();
    cursor.arrowScale->SetSizeDelta(glm::vec2(44.0f));
    // Ahead of the cursor, pointing away from it.
    cursor.arrowScale->SetAnchoredPosition(glm::vec2(40.0f, 0.0f));
    engine::ui::Image& arrowImage = head.AddComponent<engine::ui::Image>();
    arrowImage.SetSprite(MarkSprite("GamepadArrow", 64, &ArrowCover));
    arrowImage.raycastTarget = false;
    mark.SetActive(false);
    arrow.SetActive(false);
    hub.gamepadScreenCursor = &cursor;
    if (hub.orbitalCamera) hub.orbitalCamera->gamepadIsAdding = [&cursor] { return cursor.isAdding; };

    Ui::Toucher& touches = Child("Toucher", input).AddComponent<Ui::Toucher>();
    touches.graphicRaycaster = canvas.GetComponent<engine::ui::GraphicRaycaster>();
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

    // The screenshot frame lies over the world, under the side menu that holds its panel.
    engine::GameObject& screenshotFrame = Child("ScreenshotFrameLayer", canvas);
    Stretch(screenshotFrame);
    engine::GameObject& sideMenu = Child("SideMenu", canvas);

    // The palette and the undo and redo buttons lie on the world, under the dim.
    engine::GameObject& palette = Child("PaletteMenu", canvas);
    Stretch(palette);
    Audio::ClipBank interfaceClips(assetDir + "/sound");
    hub.paletteMenu = &Ui::Panels::MakePaletteMenu(palette, interfaceClips.Get(Clips::uiPalettePick));
    Ui::Panels::MakeUndoRedoButtons(canvas);

    // The dim goes just before this one, the loading indicator under the next.
    engine::GameObject& dimSibling = Child("DimSibling", canvas);
    Stretch(dimSibling);
    hub.dimSibling = &dimSibling.transform();
    // The save menu over the dim, and under the dialogs and the close symbol.
    engine::GameObject& saveMenu = Child("SaveMenu", canvas);
    Stretch(saveMenu);
    Ui::SaveMenu& saves = Ui::Panels::MakeSaveMenu(saveMenu);
    hub.saveMenu = &saves;
    // The menu's object sleeps while it is hidden; its music fades out after that.
    hub.saveMenuMusic = &MusicPlayer(Child("SaveMenuMusic", root), tracks);
    saves.menuMusic = hub.saveMenuMusic;
    // The modal pages over the dim.
    engine::GameObject& pages = Child("Pages", canvas);
    Stretch(pages);
    SettingsObjects settingsObjects;
    settingsObjects.pages = &pages;
    settingsObjects.palette = &palette;
    settingsObjects.sideMenu = &sideMenu;
    WireSettingsPanels(hub, settingsObjects, assetDir);
    // Dialogs, notices and toasts are drawn over the dim.
    engine::GameObject& overlays = Child("Overlays", canvas);
    Stretch(overlays);
    engine::GameObject& loadingCanvas = Child("LoadingCanvas", canvas);
    Stretch(loadingCanvas);
    hub.loadingCanvas = &loadingCanvas.transform();

    const Ui::SidePanels panels = Ui::PanelLayouts::MakeSidePanels(sideMenu, screenshotFrame, overlays, interfaceClips);
    hub.sideMenu = panels.sideMenu;
    hub.sideMenuNavigator = panels.navigator;
    // The export button writes the build through the world's exporter as a new file in its
    // folder, and tells the file's name, or why nothing was written.
    panels.sideMenu->exportObj = [](WorldMaster& world) -> std::string {
        Ui::ObjExporter* exporter = world.objExporter;
        if (!exporter) return std::string();
        exporter->Export();
        std::string error;
        const std::string path = exporter->ChooseObjPath(&error);
        if (path.empty() || !exporter->Action(path, &error)) return error;
        return std::filesystem::path(path).filename().string();
    };
    hub.shadingButtons = panels.shading;

    // The action poller, the input modes, the orbit and the pointer. The world camera's orbit is
    // placed late in the frame, and the edit target follows the mouse after it.
    engine::GameObject& input = Child("Input", root);
    input.AddComponent<Ui::ActionInputManager>().master = &hub;
    Ui::InputModeManager& modes = input.AddComponent<Ui::InputModeManager>();
    modes.master = &hub;
    hub.inputModeManager = &modes;
    hub.orbitalCamera = &Child("OrbitalCamera", input).AddComponent<Ui::OrbitalCamera>();
    WirePointer(hub, canvas, input, assetDir);

    InterfaceObjects objects;
    objects.canvas = &canvas;
    objects.overlays = &overlays;
    objects.palette = &palette;
    objects.sideMenu = &sideMenu;
    WireScreenServices(hub, objects, assetDir);
    if (hub.pinnedUiMobile) hub.pinnedUiMobile->sideMenuOpen = &panels.sideMenu->openState;

    engine::GameObject& music = Child("Music", root);
    hub.newGameMusic = &MusicPlayer(music, tracks);
    hub.loadGameMusic = &MusicPlayer(Child("LoadGameMusic", music), tracks);
}

}  // namespace Kestrow::Game
