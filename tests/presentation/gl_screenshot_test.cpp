// Screenshots on the GL tier: the window read back is exactly the requested screen rectangle.
#include <gtest/gtest.h>

#include "gl_fixture.h"
#include "presentation/render_pipeline.h"
#include "presentation/screenshot_camera.h"
#include "test_scene.h"

using namespace engine;
using Kestrow::ScreenRect;
using Kestrow::ScreenshotCamera;
using Kestrow::HamloRenderPipeline::HRPAsset;

namespace kestrow_test {
namespace {

// Captures a screen rectangle through a disabled world camera and checks the returned image, by
// position in one test and against a golden picture in the other. SetUp installs the pipeline
// asset, the ScreenshotCamera and the reference camera, which the tests aim themselves. The
// position test plants a red square with AddMarker and finds it again with RedCentre. Screen size
// and camera pose must be set before AddMarker, which computes from both.
class GlScreenshot : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it must be checked
        // here before anything is built.
        if (IsSkipped()) return;
        asset = HRPAsset::MakeDefault();
        RenderPipelineManager::SetPipelineAsset(asset.get());
        RegisterUnlit();
        GameObject& s = GameObject::Create("Screenshots");
        shots = &s.AddComponent<ScreenshotCamera>();
        shots->OnStart();
        world = &GameObject::Create("WorldCamera").AddComponent<Camera>();
        world->SetEnabled(false);  // only the reference view
    }
    void TearDown() override {
        Kestrow::RenderSettings::ResetForTests();
        GlTest::TearDown();
    }

    // A small square facing the camera around the world point seen at a screen pixel.
    void AddMarker(glm::vec2 screenPixel, float depth, glm::vec4 colour) {
        const glm::vec3 vp(screenPixel.x / static_cast<float>(Screen::width),
                           screenPixel.y / static_cast<float>(Screen::height), depth);
        const glm::vec3 p = world->ViewportToWorldPoint(vp);
        const glm::vec3 r = world->transform().right() * 0.12f, u = world->transform().up() * 0.12f;
        auto mesh = std::make_shared<Mesh>("Marker");
        // Seen from the camera the corners run bottom left, top left, top right, bottom right, so
        // both triangles wind clockwise, the front side.
        mesh->vertices = {p - r - u, p - r + u, p + r + u, p + r - u};
        mesh->triangles = {0, 1, 2, 0, 2, 3};
        auto mat = std::make_shared<Material>("Marker", "unlit");
        mat->SetColor("_Color", colour);
        AddRenderer("Marker", mesh, mat);
    }

    // Centre of the pixels that are mostly red.
    static glm::vec2 RedCentre(const Image& img, int& count) {
        glm::vec2 sum(0.0f);
        count = 0;
        for (int y = 0; y < img.height; y++) {
            for (int x = 0; x < img.width; x++) {
                const glm::u8vec4 p = img.GetPixel(x, y);
                if (p.r > 120 && p.g < 60 && p.b < 60) {
                    // The middle of pixel x lies at x + 0.5, so a lone hit in column 3 gives 3.5.
                    sum += glm::vec2(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                    count++;
                }
            }
        }
        // Without a red pixel there is nothing to divide by; (-1, -1) lies outside the picture.
        return count ? sum / static_cast<float>(count) : glm::vec2(-1.0f);
    }

    std::shared_ptr<HRPAsset> asset;
    ScreenshotCamera* shots = nullptr;
    Camera* world = nullptr;
};

TEST_F(GlScreenshot, MarkerLandsWhereTheRectangleShowsIt) {
    Screen::SetSize(200, 100);
    world->fieldOfView = 50.0f;
    world->clearFlags = CameraClearFlags::SolidColor;
    world->backgroundColor = glm::vec4(0, 0, 0, 1);
    LookAt(*world, {0.3f, 1.0f, -6.0f}, {0.0f, 0.5f, 0.0f});
    struct Case {
        const char* name;
        ScreenRect rect;
        int width, height;
        glm::vec2 markerOnScreen;
    };
    const Case cases[] = {
        {"whole screen at half size", {0, 0, 200, 100}, 100, 50, {140, 30}},
        {"centred rectangle, enlarged", {50, 25, 100, 50}, 200, 100, {80, 60}},
        {"off-centre rectangle", {20, 10, 80, 60}, 160, 120, {60, 40}},
        {"off-centre, other aspect", {110, 40, 60, 50}, 90, 100, {150, 70}},
    };
    for (const Case& c : cases) {
        GameObject* old = nullptr;
        // Each pass leaves one marker, so the last renderer found is the previous case's square,
        // and the first pass finds none. Destroying it after the loop keeps the list unchanged
        // while it is walked.
        for (MeshRenderer* mr : MeshRenderer::allRenderers()) old = &mr->gameObject();
        if (old) old->DestroyImmediate();
        AddMarker(c.markerOnScreen, 6.0f, glm::vec4(1, 0, 0, 1));
        const Image img = shots->Capture(c.rect, c.width, c.height, Screen::width, Screen::height, *world);
        ASSERT_EQ(img.width, c.width) << c.name;
        const glm::vec2 k(c.width / c.rect.width, c.height / c.rect.height);
        // Shift by the rectangle's corner, then scale: in the second case (80, 60) becomes (30,
        // 35), then (60, 70). Rows are not flipped, so an upside-down capture in the first case
        // would show the marker near row 35 instead of 15.
        const glm::vec2 expected = (c.markerOnScreen - glm::vec2(c.rect.x, c.rect.y)) * k;
        int count = 0;
        const glm::vec2 found = RedCentre(img, count);
        EXPECT_GT(count, 0) << c.name;
        EXPECT_NEAR(found.x, expected.x, 1.0f) << c.name;
        EXPECT_NEAR(found.y, expected.y, 1.0f) << c.name;
    }
}

TEST_F(GlScreenshot, CaptureOfTheTestSceneMatchesGolden) {
    TestWorld scene;
    scene.Build();
    scene.AddBuildings();
    Screen::SetSize(192, 108);
    world->clearFlags = CameraClearFlags::Skybox;
    world->fieldOfView = 40.0f;
    LookAt(*world, {6.0f, 2.8f, -8.0f}, {0.0f, 1.2f, 0.0f});
    LogCapture log;
    // 96 by 72 and 128 by 96 are both 4:3, so the picture is enlarged without stretching.
    const Image img = shots->Capture(ScreenRect{48, 20, 96, 72}, 128, 96, 192, 108, *world);
    ASSERT_EQ(img.width, 128);
    ASSERT_EQ(img.height, 96);
    EXPECT_EQ(log.Count(LogLevel::Error), 0);
    ExpectMatchesGolden(img, "screenshot");
    // Written and read back as a file, the picture is the same.
    const std::string path = ::testing::TempDir() + "/kestrow_screenshot.png";
    ASSERT_TRUE(ScreenshotCamera::SaveImageToPath(img, path));
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image back;
    ASSERT_TRUE(DecodePng(bytes, back));
    // PNG is lossless, so the bytes must match exactly.
    EXPECT_EQ(back.pixels, img.pixels);
}

}  // namespace
}  // namespace kestrow_test
