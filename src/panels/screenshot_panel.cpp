/*
 * Lets the player set a picture's size and folder, shows on screen the area it will cover, and
 * writes it as a PNG. Typed sizes and picked presets meet in ApplySize, which clamps them, stores
 * them in the settings and passes them on to the on-screen frame and the preset buttons. A picked
 * preset gets there only when a short glide, driven by the hub's update event, has ended. The
 * capture takes its region from the frame's bounds and reads the folder from the settings anew, so
 * both must be up to date before a picture is taken.
 */
#include "panels/screenshot_panel.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "input/input_mode_manager.h"
#include "input/orbital_camera.h"
#include "panels/folder_browser.h"
#include "panels/side_menu.h"
#include "panels/sun_shading.h"
#include "presentation/screenshot_camera.h"
#include "services/save/save_services.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "ui/screen_services.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

namespace {

// The whole text must be one number that fits an int. "12a", " 12" and "+12" all give nothing,
// because from_chars skips no spaces and accepts no plus sign.
std::optional<int> ParseWhole(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

// ---- ScreenshotFrame ----

ScreenshotFrame::Layout ScreenshotFrame::Compute(float w, float h, float sideWidth, int width, int height) {
    Layout l;
    const float left = w > h ? 50.0f : 0.0f;
    const float right = w - sideWidth;
    const float available = right - left;
    // The scale falls from 1.5 at 200 units of free width or less to 0.8 at 500 or more; 350 gives
    // 1.15.
    const float f = std::clamp((available - 200.0f) / 300.0f, 0.0f, 1.0f);
    l.scale = 1.5f - 0.7f * f;
    const float kx = width > 0 ? available * l.scale / static_cast<float>(width) : 0.0f;
    const float ky = height > 0 ? h * l.scale / static_cast<float>(height) : 0.0f;
    // The smaller factor fits both sides and keeps the picture's shape. A 1000 by 600 canvas with
    // a side menu of 250 has 700 free from x = 50, at scale 0.8. A 1920 by 1080 picture then gets
    // k = 560 / 1920 and a frame of 560 by 315, from x = 120 to 680. A size of 0, or a menu wider
    // than the canvas, gives an empty frame.
    const float k = std::max(std::min(kx, ky), 0.0f);
    const glm::vec2 size(static_cast<float>(width) * k, static_cast<float>(height) * k);
    const glm::vec2 c((left + right) * 0.5f, h * 0.5f);
    l.xMin = c.x - size.x * 0.5f;
    l.xMax = c.x + size.x * 0.5f;
    l.yMin = c.y - size.y * 0.5f;
    l.yMax = c.y + size.y * 0.5f;
    return l;
}

void ScreenshotFrame::OnSetup(UiMaster& hub) {
    master = &hub;
    UpdateSize();
    dimensions = UiMaster::onDimensionsChange0.AddScoped([this] { UpdateSize(); });
}

void ScreenshotFrame::SetSize(int w, int h) {
    width = w;
    height = h;
    UpdateSize();
}

void ScreenshotFrame::SetRect(engine::ui::RectTransform& rt, float minX, float maxX, float minY, float maxY) {
    // Pivot and anchors go to the parent's lower left corner first, because offsets are measured
    // from the anchors. After that the four numbers act as plain coordinates in the parent.
    rt.SetPivot(glm::vec2(0.0f));
    rt.SetAnchors(glm::vec2(0.0f), glm::vec2(0.0f));
    rt.SetOffsetMin(glm::vec2(minX, minY));
    rt.SetOffsetMax(glm::vec2(maxX, maxY));
}

void ScreenshotFrame::UpdateSize() {
    const engine::ui::RectTransform* own = GetComponent<engine::ui::RectTransform>();
    if (!own) return;
    const float w = own->width(), h = own->height();
    const Layout l = Compute(w, h, sideMenu ? sideMenu->panelWidth() : 0.0f, width, height);
    if (center) SetRect(*center, l.xMin, l.xMax, l.yMin, l.yMax);
    // The four borders fill what the frame leaves over without overlapping: bottom and top take
    // the full width, left and right only the height between them.
    if (bottom) SetRect(*bottom, 0.0f, w, 0.0f, l.yMin);
    if (top) SetRect(*top, 0.0f, w, l.yMax, h);
    if (left) SetRect(*left, 0.0f, l.xMin, l.yMin, l.yMax);
    if (right) SetRect(*right, l.xMax, w, l.yMin, l.yMax);
}

// ---- ScreenshotButtons ----

int ScreenshotButtons::ClampSize(int value, bool* corrected) {
    const int clamped = std::clamp(value, minSize, maxSize);
    if (corrected) *corrected = clamped != value;
    return clamped;
}

std::string ScreenshotButtons::FilePath(const std::string& folder, const std::tm& local,
                                        const std::function<bool(const std::string&)>& exists) {
    // Room for any int the fields could hold, so a strange clock cannot cut the name short.
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string stem = folder + "/" + "Vorlenby " + stamp;
    // Of several pictures in the same second, the first keeps the plain name, the next gets "
    // (2)", then " (3)". An empty exists function skips the search.
    std::string path = stem + ".png";
    // Two pictures in one second must not write over each other.
    for (int n = 2; exists && exists(path) && n < 10000; n++) path = stem + " (" + std::to_string(n) + ").png";
    return path;
}

void ScreenshotButtons::OnSetup(UiMaster& hub) {
    master = &hub;
    if (widthInput) {
        engine::ui::Graphic* base = widthInput->GetComponent<engine::ui::Graphic>();
        const glm::vec4 color = base ? base->color() : glm::vec4(1.0f);
        // Makes a listener that blends a field from its resting colour at 0 to opaque red at 1.
        // The width field's colour serves as the resting colour for all three fields, and a field
        // without a graphic gets a listener that does nothing.
        auto tint = [color](engine::ui::InputField* input) {
            engine::ui::Graphic* g = input ? input->GetComponent<engine::ui::Graphic>() : nullptr;
            return [g, color](float e) {
                if (g) g->SetColor(color + (glm::vec4(1.0f, 0.0f, 0.0f, 1.0f) - color) * std::clamp(e, 0.0f, 1.0f));
            };
        };
        errorWidth.Subscribe(tint(widthInput));
        errorHeight.Subscribe(tint(heightInput));
        errorPath.Subscribe(tint(pathInput));
        errorWidth.speed = errorHeight.speed = errorPath.speed = 4.0f;
    }
    if (cornersCanvasGroup) frameState.Subscribe(*cornersCanvasGroup);
    for (engine::ui::CanvasGroup* dim : {frameCanvasGroup, frameCanvasGroup1}) {
        if (dim) sideDimState.Subscribe(*dim);
    }
    auto check = [this](float) { FrameCheck(); };
    if (navigable) connections.push_back(navigable->selectedState.onTargetChange.AddScoped(check));
    if (hub.inputModeManager)
        connections.push_back(hub.inputModeManager->touchAndMouseState.onTargetChange.AddScoped(check));
    if (sideMenu) connections.push_back(sideMenu->openState.onTargetChange.AddScoped(check));
    connections.push_back(hub.onSettingsLoaded.AddScoped([this] { ImportSettings(); }));
    if (widthInput)
        connections.push_back(widthInput->onEndEdit.AddScoped([this](const std::string&) { Button_InputUpdated(); }));
    if (heightInput)
        connections.push_back(heightInput->onEndEdit.AddScoped([this](const std::string&) { Button_InputUpdated(); }));
    if (pathInput)
        connections.push_back(pathInput->onEndEdit.AddScoped([this](const std::string&) { Button_PathUpdated(); }));
    for (UpdateState* s : {&frameState, &sideDimState, &errorWidth, &errorHeight, &errorPath}) UiMaster::AddState(*s);
    FrameCheck();
    ImportSettings();
}

void ScreenshotButtons::FrameCheck() {
    const bool open = sideMenu && sideMenu->openState.targetBool();
    const bool selected = navigable && navigable->selectedState.targetBool();
    const InputModeManager* modes = master ? master->inputModeManager : nullptr;
    const bool mouse = modes && modes->touchAndMouseState.targetBool();
    const bool pad = modes && modes->gamepadState.targetBool();
    // With mouse or touch the corners show whenever the side menu is open; otherwise this panel
    // must be selected too. The dimming needs the gamepad, the selection and the open menu
    // together.
    frameState.SetTargetBool((mouse || selected) && open);
    sideDimState.SetTargetBool(pad && selected && open);
}

void ScreenshotButtons::ImportSettings() {
    ISaveSystem* saves = master && master->worldMaster ? master->worldMaster->saveSystem : nullptr;
    const std::string defaultFolder = UiMaster::DefaultPath(kFolderName);
    if (!defaultFolder.empty() && !Folders::Exists(defaultFolder)) {
        std::error_code error;
        std::filesystem::create_directories(defaultFolder, error);
    }
    if (saves) {
        const SettingsData::Screenshot& stored = saves->settingsData().screenshot;
        // A stored folder that is gone, such as one on an unplugged drive, gives way to the
        // default here, but the setting itself is left alone. The folder is therefore used again
        // once it is back.
        folder = !stored.path.empty() && Folders::Exists(stored.path) ? stored.path : defaultFolder;
        width = ClampSize(stored.x);
        height = ClampSize(stored.y);
    } else {
        folder = defaultFolder;
    }
    if (pathInput) pathInput->SetTextWithoutNotify(folder);
    if (widthInput) widthInput->SetTextWithoutNotify(std::to_string(width));
    if (heightInput) heightInput->SetTextWithoutNotify(std::to_string(height));
    if (frame) frame->SetSize(width, height);
    if (presets) presets->ShowSize(width, height);
}

void ScreenshotButtons::ApplySize(int w, int h) {
    width = ClampSize(w);
    height = ClampSize(h);
    if (widthInput) widthInput->SetTextWithoutNotify(std::to_string(width));
    if (heightInput) heightInput->SetTextWithoutNotify(std::to_string(height));
    if (ISaveSystem* saves = master && master->worldMaster ? master->worldMaster->saveSystem : nullptr) {
        saves->settingsData().screenshot.x = width;
        saves->settingsData().screenshot.y = height;
        saves->SetSettingsDirty();
    }
    if (frame) frame->SetSize(width, height);
    // Marking a matching preset can start the glide in ScreenshotSwitch. Its end calls back here
    // only when chosenByPlayer is set, which keeps the two from calling each other in a circle.
    if (presets) presets->ShowSize(width, height);
}

void ScreenshotButtons::Button_InputUpdated() {
    if (!widthInput || !heightInput) return;
    // If either field is not a whole number, nothing changes and the typed text stays. The
    // clamping below is done ahead of ApplySize to learn which value was out of range, so that
    // only its field turns red.
    const std::optional<int> w = ParseWhole(widthInput->text());
    const std::optional<int> h = ParseWhole(heightInput->text());
    if (!w || !h) return;
    bool wOff = false, hOff = false;
    const int cw = ClampSize(*w, &wOff), ch = ClampSize(*h, &hOff);
    if (wOff) errorWidth.SetCurrent(1.0f);
    if (hOff) errorHeight.SetCurrent(1.0f);
    ApplySize(cw, ch);
}

std::string ScreenshotButtons::ResetPath() {
    const std::string path = UiMaster::DefaultPath(kFolderName);
    if (pathInput) pathInput->SetTextWithoutNotify(path);
    return path;
}

namespace {

void StoreFolder(UiMaster* master, const std::string& chosen) {
    ISaveSystem* saves = master && master->worldMaster ? master->worldMaster->saveSystem : nullptr;
    // An unchanged path returns early, so leaving the path field as it was does not mark the
    // settings as changed.
    if (!saves || saves->settingsData().screenshot.path == chosen) return;
    saves->settingsData().screenshot.path = chosen;
    saves->SetSettingsDirty();
}

}  // namespace

void ScreenshotButtons::Button_PathUpdated() {
    std::string chosen = pathInput ? pathInput->text() : std::string();
    if (chosen.empty() || !Folders::IsWritable(chosen)) {
        // A folder that is there but closed to the player is said so; any other is just replaced.
        if (Folders::Exists(chosen) && message && master)
            message->ShowTerm("Menu/Folders/NotWritable", master->messageColorWarning, 2.5f);
        errorPath.SetCurrent(1.0f);
        chosen = ResetPath();
    }
    folder = chosen;
    StoreFolder(master, chosen);
}

void ScreenshotButtons::Button_SetPath() {
    if (!folderBrowser) return;
    ISaveSystem* saves = master && master->worldMaster ? master->worldMaster->saveSystem : nullptr;
    const std::string stored = saves ? saves->settingsData().screenshot.path : std::string();
    const std::string start = Folders::Exists(stored) ? stored : UiMaster::DefaultPath(kFolderName);
    // The answer comes through the callback, which holds a plain pointer to this object, so this
    // object must outlive the browser's use of it.
    folderBrowser->Open("Screenshot folder location", start, [this](bool selected, const std::string& chosen) {
        OnFolderBrowsingComplete(selected, chosen);
    });
}

void ScreenshotButtons::OnFolderBrowsingComplete(bool selected, const std::string& singleFolder) {
    // A cancelled choice leaves the folder, the settings and the path field as they were.
    if (!selected || singleFolder.empty()) return;
    const std::string chosen = Folders::Exists(singleFolder) ? singleFolder : UiMaster::DefaultPath(kFolderName);
    folder = chosen;
    StoreFolder(master, chosen);
    // The path field shows the choice at once.
    if (pathInput) pathInput->SetTextWithoutNotify(chosen);
}

std::string ScreenshotButtons::CaptureFolder() {
    ISaveSystem* saves = master && master->worldMaster ? master->worldMaster->saveSystem : nullptr;
    const std::string stored = saves ? saves->settingsData().screenshot.path : std::string();
    if (Folders::Exists(stored)) return stored;
    if (!stored.empty() && saves) saves->SetSettingsDirty();
    const std::string& data = engine::Application::persistentDataPath;
    if (Folders::Exists(data)) return data;
    // Reached only when neither folder above exists. The default is created here because the
    // caller writes into it straight away; an empty default goes back as it is and ends the
    // capture.
    const std::string fallback = UiMaster::DefaultPath(kFolderName);
    std::error_code error;
    if (!fallback.empty()) std::filesystem::create_directories(fallback, error);
    return fallback;
}

// Returns the path of the written file, or an empty string when there is no folder, no camera or
// frame, an empty image or a failed write.
std::string ScreenshotButtons::Button_ScreenshotPNG() {
    sideDimState.SetCurrent(1.0f);
    const std::string where = CaptureFolder();
    if (where.empty()) return std::string();
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    const std::string path = FilePath(where, local, [](const std::string& p) {
        std::error_code error;
        return std::filesystem::exists(p, error);
    });
    WorldMaster* world = master ? master->worldMaster : nullptr;
    auto* camera = world ? dynamic_cast<ScreenshotCamera*>(world->screenshotCamera) : nullptr;
    engine::Camera* reference = master && master->orbitalCamera ? master->orbitalCamera->cam : nullptr;
    if (!camera || !reference || !frame || !frame->center) {
        engine::Log::Error("Screenshot: no camera to take it with");
        return std::string();
    }
    // The frame's place on screen picks the part of the view to take, while width and height set
    // the size of the picture. The two share one shape because Compute keeps the picture's
    // proportions.
    const engine::ui::Rect r = frame->center->WorldBounds();
    const engine::Image image = camera->Capture(ScreenRect{r.x, r.y, r.width, r.height}, width, height,
                                                engine::Screen::width, engine::Screen::height, *reference);
    std::string error;
    if (image.empty() || !ScreenshotCamera::SaveImageToPath(image, path, &error)) {
        if (message && master) message->ShowTerm("Menu/Screenshot/NotWritten", master->messageColorWarning, 2.5f);
        return std::string();
    }
    engine::Log::Info("Screenshot: " + path);
    if (message) message->ShowMessage(std::filesystem::path(path).filename().string(), 2.0f);
    return path;
}

// ---- ScreenshotSwitch ----

ScreenshotSwitch::ScreenshotSwitch() = default;

void ScreenshotSwitch::OnStart(UiMaster& hub) {
    master = &hub;
    frameTarget = glm::vec2(frameSizes[0]);
    if (frame) frame->SetSize(frameSizes[0].x, frameSizes[0].y);
}

void ScreenshotSwitch::OnSetup(UiMaster& hub) {
    master = &hub;
    for (engine::ui::CanvasGroup* dim : {frameCanvasGroup, frameCanvasGroup1}) {
        if (dim) frameState.Subscribe(*dim);
    }
    if (sideMenu && cornersCanvasGroup) sideMenu->openState.Subscribe(*cornersCanvasGroup);
    for (int i = 0; i < 3; i++) {
        if (frameButtons[i]) {
            SubscribeChoice(frameStates[i], *frameButtons[i]);
            connections.push_back(frameButtons[i]->onClickAction.AddScoped([this, i] { Choose(i); }));
        }
        frameStates[i].onTargetChange.Add([this, i](float t) {
            // A state that goes to 1 sends the other two to 0. Their own change events carry 0 and
            // stop at this test, so the listeners do not set each other off in a circle.
            if (t != 1.0f) return;
            for (int j = 0; j < 3; j++) {
                if (j != i) frameStates[j].SetTarget(0.0f);
            }
            SetFrameTarget(i);
        });
    }
    if (screenshotButton) {
        connections.push_back(screenshotButton->onStateChange.AddScoped(
            [this](BaseButton::State s) { frameState.SetTargetBool(s == BaseButton::State::Pressed); }));
    }
    UiMaster::AddState(frameState);
    for (UpdateState& s : frameStates) UiMaster::AddState(s);
    // A state that was already at 1 before its listener was added has sent no event to it, so its
    // preset is applied by hand.
    for (int i = 0; i < 3; i++) {
        if (frameStates[i].targetBool()) SetFrameTarget(i);
    }
}

void ScreenshotSwitch::SetFrameTarget(int preset) {
    static constexpr glm::vec4 targets[3] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    buttonsTarget = targets[preset];
    frameTarget = glm::vec2(frameSizes[preset]);
    // Keeps a single listener on the update event. A second choice during a glide only moves the
    // target, and the running glide heads for the new one.
    if (!isUpdating) {
        isUpdating = true;
        updating = UiMaster::onUpdate.AddScoped([this] { OnUpdate(); });
    }
}

void ScreenshotSwitch::ShowSize(int w, int h) {
    // Only an exact match of both numbers marks a preset, and its change event clears the others.
    // Any other size clears all three, so no button stays lit for it.
    for (int i = 0; i < 3; i++) {
        if (frameSizes[i] == glm::ivec2(w, h)) {
            frameStates[i].SetTarget(1.0f);
            return;
        }
    }
    for (UpdateState& s : frameStates) s.SetTarget(0.0f);
}

void ScreenshotSwitch::OnUpdate() {
    const float k = std::clamp(WorldMaster::expTFaster, 0.0f, 1.0f);
    buttonsCurrent = buttonsTarget + (buttonsCurrent - buttonsTarget) * k;
    const glm::vec4 d = buttonsCurrent - buttonsTarget;
    // The squared distance must fall below 0.001, a length of about 0.03, before the glide counts
    // as finished. Until then no size is passed on.
    if (glm::dot(d, d) >= 0.001f) return;
    buttonsCurrent = buttonsTarget;
    // The glide is closed before the size is applied, because ApplySize can lead through ShowSize
    // back to SetFrameTarget, which must be free to start a new one.
    updating.Disconnect();
    isUpdating = false;
    const int w = static_cast<int>(std::nearbyint(std::clamp(frameTarget.x, 0.0f, 1e6f)));
    const int h = static_cast<int>(std::nearbyint(std::clamp(frameTarget.y, 0.0f, 1e6f)));
    // A preset the player picked is the picture's size too, or the picture would be stretched to
    // a frame of another shape. The one chosen at set-up leaves the stored size alone.
    if (buttons) {
        if (chosenByPlayer) buttons->ApplySize(w, h);
    } else if (frame) {
        frame->SetSize(w, h);
    }
    chosenByPlayer = false;
}

}  // namespace Kestrow::Ui
