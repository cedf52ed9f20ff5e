// The kit's look on GL: every widget in its states on one sheet, kept as a golden picture.
#include <memory>

#include "engine/render/gl_render_context.h"
#include "engine/render/render_context.h"
#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "engine/ui/interface_pass.h"
#include "engine/ui/text.h"
#include "tests/support/gl_window.h"
#include "ui/buttons.h"
#include "ui/interface_graphics.h"
#include "ui/navigation.h"
#include "ui/screen_services.h"
#include "ui/slider_scroll.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "widget_fixture.h"

namespace Kestrow::Ui::Testing {
namespace {

// Puts a GL context and the interface pass on top of the widget fixture. The fixture owns the
// context, while the pipeline manager gets only a raw pointer to it, and that decides the order of
// the teardown.
class WidgetLook : public WidgetTest {
protected:
    void SetUp() override {
        // The skip returns before the base set-up has built anything. GoogleTest still calls
        // TearDown afterwards, so TearDown has to work with a null gl and a null runtime.
        if (!kestrow_test::GlWindow::Get().ready()) GTEST_SKIP() << kestrow_test::GlWindow::Get().why();
        WidgetTest::SetUp();
        engine::RenderPipelineManager::ResetForTests();
        engine::ShaderAsset::ResetForTests();
        engine::RenderTexture::ResetForTests();
        gl = std::make_unique<engine::GLRenderContext>();
        ASSERT_TRUE(gl->ok());
        engine::RenderPipelineManager::SetContext(gl.get());
        ASSERT_TRUE(engine::ui::InterfacePass::Start(KESTROW_ASSET_DIR));
    }
    void TearDown() override {
        // The manager must let go of its raw context pointer before gl.reset() destroys the
        // context. The render textures are reset in between, while the context still exists.
        engine::RenderPipelineManager::ResetForTests();
        engine::RenderTexture::ResetForTests();
        gl.reset();
        WidgetTest::TearDown();
    }
    std::unique_ptr<engine::GLRenderContext> gl;
};

TEST_F(WidgetLook, TheSheetOfWidgets) {
    using namespace Widgets;
    // The base fixture leaves the screen at 960 by 540. The size changes before any widget is
    // placed, and one frame runs at the new size first.
    engine::Screen::SetSize(1280, 720);
    Frame();
    // Buttons: plain, accent, disabled, gamepad-selected.
    engine::GameObject& buttons = Anchored(*canvasObject, "Buttons", {0, 1}, {880, 80}, {40, -40});
    const glm::vec2 size(Style::buttonWidth, Style::buttonHeight);
    Button plain = MakeButton(buttons, "Plain", "Menu/Dialogs/NegativeButton", Style::paperShade, size, true);
    Button accent = MakeButton(buttons, "Accent", "Menu/Dialogs/AffirmativeButton", Style::coral, size, true);
    Button off = MakeButton(buttons, "Disabled", "Off", Style::mint, size);
    Button chosen = MakeButton(buttons, "Selected", "Selected", Style::sea, size);
    // Four columns of 220 fill the panel's width of 880, which puts their centres at -330, -110,
    // 110 and 330.
    const float xs[4] = {-330, -110, 110, 330};
    Button* all[4] = {&plain, &accent, &off, &chosen};
    for (int i = 0; i < 4; i++)
        all[i]->object->GetComponent<engine::ui::RectTransform>()->SetAnchoredPosition({xs[i], 0});

    // Icons in a row.
    engine::GameObject& icons = Anchored(*canvasObject, "Icons", {0, 1}, {880, 60}, {40, -140});
    // The loop runs up to Icon::Count, so an icon added before Count joins the row and changes the
    // golden picture. A step of 64 leaves 24 between icons 40 wide.
    for (int i = 0; i < static_cast<int>(Icon::Count); i++) {
        IconImage(icons, "Icon", static_cast<Icon>(i), 40.0f, Style::ink)
            .rectTransform()
            .SetAnchoredPosition({-400.0f + 64.0f * i, 0.0f});
    }

    // A progress bar part full on a track, a slider, and a pill toast.
    engine::GameObject& track = Anchored(*canvasObject, "Track", {0, 1}, {400, 28}, {40, -240});
    Rounded(track, Style::paperShade, 14.0f, 0.0f);
    engine::GameObject& fill = Stretched(track, "Fill");
    // The fill is stretched over the track and takes its 60 percent as progress, not as a narrower
    // rectangle.
    Rounded(fill, Style::mint, 14.0f, 0.0f).SetProgress(0.6f);
    SliderParts slider = MakeSlider(*canvasObject, "Slider", {400, 36}, Style::sea);
    // Anchors and pivot both move to the top left corner, so the position below means 40 to the
    // right and 300 down, in line with the track's left edge.
    slider.slider->GetComponent<engine::ui::RectTransform>()->SetAnchors({0, 1}, {0, 1});
    slider.slider->GetComponent<engine::ui::RectTransform>()->SetPivot({0, 1});
    slider.slider->GetComponent<engine::ui::RectTransform>()->SetAnchoredPosition({40, -300});
    SimpleMessage& toast = MakeToast(*canvasObject, "Toast", {-340, 40});

    // A dialog card in the lower right.
    engine::GameObject& dialogs = Stretched(*canvasObject, "Dialogs", {560, 0}, {0, 300});
    DialogWindow& dialog = MakeDialogTemplate(dialogs);

    // The hub is set up once all the widgets exist, and their states are changed only after that.
    SetUpHub();
    off.base->SetDisabled(true);
    // The selected look is set through its target value, so no gamepad input or real selection is
    // needed.
    chosen.navigable->selectedState.SetTarget(1.0f);
    dialog.Setup(*hub);
    dialog.SetDialog(
        DialogWindow::OrderPriority::Info, "Sign out", "Do you want to sign out?", "Yes", "No", [] {}, [] {});
    dialog.Open();
    slider.slider->SetValue(0.3f);
    toast.ShowTerm("Menu/Clipboard/NotAString", 10.0f);
    // Forty frames of 1/50 second give the widgets 0.8 seconds of simulated time, the same on
    // every run, before the picture is taken.
    Frames(40);
    EXPECT_EQ(engine::Screen::width, 1280);
    kestrow_test::ExpectMatchesGoldenIn("tests/ui/golden",
                                        engine::ui::Capture::InterfaceImage(glm::vec4(0.33f, 0.58f, 0.7f, 1.0f)),
                                        "widget_sheet", 24, 0.01);
}

}  // namespace
}  // namespace Kestrow::Ui::Testing
