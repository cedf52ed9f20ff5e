// The interface pass on GL: a panel made of toolkit pieces only, kept as a golden picture.
#include <memory>
#include <string>

#include "engine/render/gl_render_context.h"
#include "engine/render/render_context.h"
#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "engine/ui/distance_field.h"
#include "engine/ui/interface_pass.h"
#include "tests/support/gl_window.h"
#include "ui_fixture.h"

namespace kestrow_test {
namespace {

using namespace engine::ui;

// Draws canvases through the interface pass on a GL context and checks the pixels. SetUp builds
// the base fixture, clears static render state, creates the context and then starts the pass, in
// that order. A test fills the canvas with Panel and Label, captures it as an image and compares
// single pixels or the whole picture. TearDown lets go of the render state before the context, and
// the base fixture comes last.
class GlInterfaceTest : public UiTest {
protected:
    void SetUp() override {
        // Without a usable GL window the tests are skipped, not failed. GoogleTest still calls
        // TearDown after a skip here, with gl null and the rest of this setup not run.
        if (!GlWindow::Get().ready()) GTEST_SKIP() << GlWindow::Get().why();
        UiTest::SetUp();
        engine::RenderPipelineManager::ResetForTests();
        engine::ShaderAsset::ResetForTests();
        engine::RenderTexture::ResetForTests();
        gl = std::make_unique<engine::GLRenderContext>();
        ASSERT_TRUE(gl->ok());
        engine::RenderPipelineManager::SetContext(gl.get());
        ASSERT_TRUE(InterfacePass::Start(KESTROW_ASSET_DIR));
    }
    void TearDown() override {
        // The pipeline manager was given a bare pointer to the context, so it is reset, along with
        // the render textures, while gl is still alive.
        engine::RenderPipelineManager::ResetForTests();
        engine::RenderTexture::ResetForTests();
        gl.reset();
        UiTest::TearDown();
    }

    Image& Panel(engine::GameObject& parent, const std::string& name, glm::vec2 size, glm::vec2 anchor, glm::vec2 pos,
                 glm::vec4 color) {
        RectTransform& rt = Box(parent, name, size, anchor, pos);
        Image& image = rt.gameObject().AddComponent<Image>();
        image.SetColor(color);
        return image;
    }
    // The text is stretched over its parent with a margin of 8 units left and right, so its
    // alignment works within the parent's box.
    Text& Label(engine::GameObject& parent, const std::string& text, float size, glm::vec4 color) {
        engine::GameObject& o = engine::GameObject::Create("Label", &parent.transform());
        o.AddComponent<RectTransform>().Stretch(glm::vec2(8.0f, 0.0f), glm::vec2(-8.0f, 0.0f));
        Text& t = o.AddComponent<Text>();
        t.SetText(text);
        t.SetFontSize(size);
        t.SetColor(color);
        return t;
    }

    std::unique_ptr<engine::GLRenderContext> gl;
};

TEST_F(GlInterfaceTest, PanelOfTextRoundedImageScrolledRowsAndHalfAlphaGroup) {
    engine::Screen::SetSize(640, 400);
    Frame();
    Image& back =
        Panel(*canvasObject, "Back", glm::vec2(640, 400), glm::vec2(0.5f), glm::vec2(0.0f), {0.16f, 0.45f, 0.62f, 1});
    back.raycastTarget = false;

    // Text at two sizes, one of them in a second canvas at twice the scale.
    engine::GameObject& header =
        Panel(*canvasObject, "Header", {300, 90}, {0, 1}, {16, -16}, {0.95f, 0.93f, 0.88f, 1}).gameObject();
    Text& title = Label(header, "Kestrow \u00e9\u00df \u03a9\u03bb \u0416\u044f", 30.0f, {0.1f, 0.1f, 0.12f, 1});
    title.SetAlignment(TextAnchor::UpperLeft);
    Text& small =
        Label(header, "A harbour town of small houses, with kerning: AVATAR Ty.", 13.0f, {0.2f, 0.2f, 0.25f, 1});
    small.SetAlignment(TextAnchor::LowerLeft);

    engine::GameObject& second = engine::GameObject::Create("ScaledCanvas");
    second.AddComponent<RectTransform>();
    Canvas& scaled = second.AddComponent<Canvas>();
    // At scale 2 the 140 x 22 tag covers 280 x 44 pixels, and its text is drawn at twice its font
    // size.
    scaled.scaleFactor = 2.0f;
    scaled.sortingOrder = 1;
    engine::GameObject& tag = Panel(second, "Tag", {140, 22}, {1, 0}, {-8, 8}, {0.1f, 0.1f, 0.12f, 0.85f}).gameObject();
    Label(tag, "Scale 2: crisp", 13.0f, {1, 1, 1, 1}).SetAlignment(TextAnchor::MiddleCenter);

    // A rounded rectangle from a signed-distance disc, nine-sliced.
    auto disc = Sprite::Create(DiscTexture(64, 8.0f), glm::vec4(32.0f));
    Image& rounded = Panel(*canvasObject, "Rounded", {200, 90}, {0, 1}, {16, -124}, {0.98f, 0.75f, 0.25f, 1});
    rounded.SetSprite(disc);
    rounded.type = Image::Type::Sliced;
    rounded.pixelsPerUnitMultiplier = 1.5f;
    // The disc texture holds distances and not a picture, so it needs the distance-field material
    // to turn them into an edge.
    rounded.SetMaterial(Graphic::DistanceFieldMaterial());
    Label(rounded.gameObject(), "Rounded", 20.0f, {0.15f, 0.1f, 0.05f, 1}).SetAlignment(TextAnchor::MiddleCenter);

    // Thirty rows in a vertical layout, clipped by the viewport's mask and scrolled by moving the
    // content up by two and a half rows.
    RectTransform& viewport = Box("Viewport", {220, 250}, {1, 1}, {-16, -16});
    viewport.gameObject().AddComponent<Image>().SetColor({0.08f, 0.1f, 0.14f, 1});
    viewport.gameObject().AddComponent<RectMask2D>();
    // The height starts at 0 and comes from the fitter: 30 rows of 24, 29 gaps of 4 and 12 of
    // padding make 848, far more than the viewport's 250.
    RectTransform& content = Box(viewport.gameObject(), "Content", {220, 0}, {0.5f, 1}, {0, 0});
    auto& column = content.gameObject().AddComponent<VerticalLayoutGroup>();
    column.spacing = 4.0f;
    column.padding = {6, 6, 6, 6};
    column.childControlHeight = true;
    column.childControlWidth = true;
    column.childForceExpandHeight = false;
    content.gameObject().AddComponent<ContentSizeFitter>().verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    for (int i = 1; i <= 30; i++) {
        engine::GameObject& row = engine::GameObject::Create("Row", &content.transform());
        row.AddComponent<RectTransform>();
        row.AddComponent<Image>().SetColor(i % 2 ? glm::vec4(0.85f, 0.88f, 0.92f, 1)
                                                 : glm::vec4(0.7f, 0.76f, 0.84f, 1));
        row.AddComponent<LayoutElement>().preferredHeightValue = 24.0f;
        Label(row, "Row " + std::to_string(i), 14.0f, {0.1f, 0.12f, 0.2f, 1}).SetAlignment(TextAnchor::MiddleLeft);
    }
    Frame();
    // A row and its gap take 28, so the content moves up by 70. The third row spans 62..86 from
    // the content's top, so the mask's upper edge cuts through it.
    content.SetAnchoredPosition({0.0f, 2.5f * 28.0f});

    // A group at half opacity over a striped background: both stripes show through.
    for (int i = 0; i < 4; i++) {
        Panel(*canvasObject, "Stripe", {40, 120}, {0, 0}, {16.0f + 40.0f * static_cast<float>(i), 16.0f},
              i % 2 ? glm::vec4(1, 1, 1, 1) : glm::vec4(0, 0, 0, 1));
    }
    engine::GameObject& faded =
        Panel(*canvasObject, "Faded", {140, 80}, {0, 0}, {26, 36}, {0.9f, 0.1f, 0.1f, 1}).gameObject();
    faded.AddComponent<CanvasGroup>().alpha = 0.5f;
    Label(faded, "Half", 24.0f, {1, 1, 1, 1}).SetAlignment(TextAnchor::MiddleCenter);

    const engine::Image picture = Capture::InterfaceImage({0, 0, 0, 1});
    ASSERT_EQ(picture.width, 640);

    // Clipping: the viewport's edges hold, and the rows above and below it are not drawn.
    const glm::u8vec4 aboveViewport = picture.GetPixel(640 - 16 - 110, 400 - 8);
    EXPECT_EQ(aboveViewport, glm::u8vec4(41, 115, 158, 255)) << "a row leaked above the mask";
    // Alpha: red at half over black and over white.
    const glm::u8vec4 overBlack = picture.GetPixel(36, 40), overWhite = picture.GetPixel(66, 40);
    // Red 0.9 at half alpha gives 0.45 * 255 = 115 over black; over white another 127.5 comes
    // through, which makes 242. Green goes from 13 to 140 in the same way.
    EXPECT_NEAR(overBlack.r, 115, 3);
    EXPECT_NEAR(overBlack.g, 13, 3);
    EXPECT_NEAR(overWhite.r, 242, 3);
    EXPECT_NEAR(overWhite.g, 140, 3);
    ExpectMatchesGoldenIn("tests/engine_ui/golden", picture, "interface_panel", 16, 0.004);
}

TEST_F(GlInterfaceTest, CanvasCaptureHoldsOnlyThatCanvasOverTransparency) {
    engine::Screen::SetSize(64, 64);
    Frame();
    Box("Square", {20, 20}, {0, 0}, {10, 10}).gameObject().AddComponent<Image>().SetColor({0, 1, 0, 1});
    engine::GameObject& other = engine::GameObject::Create("Other");
    other.AddComponent<RectTransform>();
    other.AddComponent<Canvas>();
    // Pixel (58, 58) lies in this square, so its transparent value below shows that the second
    // canvas was left out of the picture.
    Box(other, "Elsewhere", {10, 10}, {1, 1}, {-5, -5}).gameObject().AddComponent<Image>().SetColor({1, 0, 0, 1});
    // No Frame runs after the squares are added, so the capture itself has to bring the canvas up
    // to date.
    const engine::Image shot = Capture::CanvasImage(*canvas);
    EXPECT_EQ(shot.GetPixel(15, 15), glm::u8vec4(0, 255, 0, 255));
    EXPECT_EQ(shot.GetPixel(58, 58), glm::u8vec4(0, 0, 0, 0));
    EXPECT_EQ(shot.GetPixel(40, 40), glm::u8vec4(0, 0, 0, 0));
}

}  // namespace
}  // namespace kestrow_test
