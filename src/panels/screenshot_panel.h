#pragma once
// The screenshot panel of the side menu. A frame over the 3D view shows what the picture will
// hold: a centre rectangle of the picture's aspect in the part of the screen the side menu leaves
// free, with four masks around it. The picture's width and height (16 to 4096 pixels) and its
// folder are settings; three presets switch the size; the screenshot camera takes the picture and
// it is written as a PNG named with the date and time.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine::ui {
class CanvasGroup;
class InputField;
class RectTransform;
}  // namespace engine::ui

namespace Kestrow::Ui {

class BaseButton;
class FolderBrowser;
class NavigableButton;
class ScreenshotSwitch;
class SideMenu;
class SimpleMessage;

class ScreenshotFrame : public engine::Component, public UiMaster::IUiSetup {
public:
    ScreenshotFrame() = default;
    ScreenshotFrame(const ScreenshotFrame&) = delete;

    UiMaster* master = nullptr;
    SideMenu* sideMenu = nullptr;  // its panel's width is kept free
    engine::ui::RectTransform* center = nullptr;
    engine::ui::RectTransform* top = nullptr;
    engine::ui::RectTransform* bottom = nullptr;
    engine::ui::RectTransform* left = nullptr;
    engine::ui::RectTransform* right = nullptr;
    int width = 1920;
    int height = 1080;

    struct Layout {
        float xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // the centre rectangle
        float scale = 1;
    };
    // The centre rectangle inside a frame of size (w, h) beside a side panel `sideWidth` wide.
    static Layout Compute(float w, float h, float sideWidth, int width, int height);

    void OnStart(UiMaster& master) override { this->master = &master; }
    void OnSetup(UiMaster& master) override;
    void SetSize(int width, int height);
    void UpdateSize();
    static void SetRect(engine::ui::RectTransform& rt, float minX, float maxX, float minY, float maxY);

private:
    engine::ScopedConnection dimensions;
};

class ScreenshotButtons : public engine::Component, public UiMaster::IUiSetup {
public:
    static constexpr int minSize = 16;
    static constexpr int maxSize = 4096;
    static constexpr const char* kFolderName = "Screenshots";

    ScreenshotButtons() = default;
    ScreenshotButtons(const ScreenshotButtons&) = delete;

    UiMaster* master = nullptr;
    SideMenu* sideMenu = nullptr;
    engine::ui::CanvasGroup* frameCanvasGroup = nullptr;  // the side dims
    engine::ui::CanvasGroup* frameCanvasGroup1 = nullptr;
    engine::ui::CanvasGroup* cornersCanvasGroup = nullptr;
    ScreenshotFrame* frame = nullptr;
    engine::ui::InputField* widthInput = nullptr;
    engine::ui::InputField* heightInput = nullptr;
    engine::ui::InputField* pathInput = nullptr;
    NavigableButton* navigable = nullptr;
    FolderBrowser* folderBrowser = nullptr;
    SimpleMessage* message = nullptr;     // what was written, or why nothing was
    ScreenshotSwitch* presets = nullptr;  // shows the preset the size is, if any

    int width = 1920;
    int height = 1080;
    std::string folder;  // the stored folder as imported
    UpdateState frameState{0.0f};
    UpdateState sideDimState{0.0f};
    UpdateState errorWidth{0.0f};
    UpdateState errorHeight{0.0f};
    UpdateState errorPath{0.0f};

    void OnStart(UiMaster& master) override { this->master = &master; }
    void OnSetup(UiMaster& master) override;

    void Button_InputUpdated();
    void Button_PathUpdated();
    std::string ResetPath();
    void Button_SetPath();
    void OnFolderBrowsingComplete(bool selected, const std::string& singleFolder);
    // Takes the picture; the file written, or empty when nothing was.
    std::string Button_ScreenshotPNG();
    // A size the picture takes: inputs, settings and frame.
    void ApplySize(int width, int height);
    void ImportSettings();
    void FrameCheck();

    // 16..4096; corrected tells whether it was outside.
    static int ClampSize(int value, bool* corrected = nullptr);
    // The capture's folder: the stored one when it is there, else the data folder, else the
    // default folder (made when missing).
    std::string CaptureFolder();
    // folder/"Vorlenby yyyy-MM-dd HH-mm-ss.png" at that local time; " (2)", " (3)" ... before the
    // extension while `exists` says the name is taken.
    static std::string FilePath(const std::string& folder, const std::tm& local,
                                const std::function<bool(const std::string&)>& exists);

private:
    std::vector<engine::ScopedConnection> connections;
};

class ScreenshotSwitch : public engine::Component, public UiMaster::IUiSetup {
public:
    ScreenshotSwitch();
    ScreenshotSwitch(const ScreenshotSwitch&) = delete;

    UiMaster* master = nullptr;
    engine::ui::CanvasGroup* frameCanvasGroup = nullptr;
    engine::ui::CanvasGroup* frameCanvasGroup1 = nullptr;
    engine::ui::CanvasGroup* cornersCanvasGroup = nullptr;
    SideMenu* sideMenu = nullptr;
    ScreenshotFrame* frame = nullptr;
    ScreenshotButtons* buttons = nullptr;  // the picture takes the size of a preset chosen
    BaseButton* screenshotButton = nullptr;
    BaseButton* frameButtons[3] = {};
    glm::ivec2 frameSizes[3] = {{2048, 2048}, {1920, 1080}, {1080, 1920}};
    UpdateState frameState{0.0f};
    UpdateState frameStates[3] = {UpdateState(0.0f), UpdateState(1.0f), UpdateState(0.0f)};
    glm::vec4 buttonsCurrent{0.0f};
    glm::vec4 buttonsTarget{0.0f};
    bool isUpdating = false;
    glm::vec2 frameTarget{0.0f};

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;
    void Button_One() { Choose(0); }
    void Button_Two() { Choose(1); }
    void Button_Three() { Choose(2); }
    void Choose(int preset) {
        chosenByPlayer = true;
        frameStates[preset].SetTarget(1.0f);
    }
    void SetFrameTarget(int preset);
    void OnUpdate();
    // The preset of that size is shown chosen, or none when the size is no preset's.
    void ShowSize(int width, int height);

private:
    bool chosenByPlayer = false;
    std::vector<engine::ScopedConnection> connections;
    engine::ScopedConnection updating;
};

}  // namespace Kestrow::Ui
