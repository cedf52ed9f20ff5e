/*
 * Three groups of checks follow a picture from a requested screen rectangle to a file on disk.
 * ScreenshotFraming::Compute is plain arithmetic and is checked against tables of numbers, with no
 * scene behind it. ScreenshotCaptureTest puts a world camera and a screenshot camera over a
 * context that records its calls, so the blits, the shader globals seen during the render and the
 * release of the targets can be read back afterwards. The file tests call the static
 * SaveImageToPath on real temporary folders and provoke failures through a full device, a size
 * limit and a missing folder.
 */
#include <algorithm>
// Screenshot framing arithmetic, the capture's order of work and globals, and the file writer.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/image/image.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "presentation/render_pipeline.h"
#include "presentation/screenshot_camera.h"
#include "recording_context.h"
#include "tests/support/full_disk.h"

using namespace engine;
using Kestrow::ScreenRect;
using Kestrow::ScreenshotCamera;
using Kestrow::ScreenshotFraming;
using kestrow_test::RecordingContext;

namespace {

// In these rows W and H are the smallest powers of two that hold the framed area, and U centres
// that area: 1920 in 2048 leaves (2048 - 1920) / 2 = 64 columns a side, 1080 leaves 484 rows. The
// off-centre quarter needs the full-screen target although its output is only 960x540, because the
// target stays centred on the screen and must reach the rectangle's far corner on both sides.
TEST(ScreenshotFraming, WorkedExamples) {
    struct Case {
        const char* name;
        ScreenRect rect;
        int width, height, screenW, screenH;
        int W, H, f;
        glm::vec2 U;
        glm::vec4 aa;
    };
    // The second component of aa is the output height over 1024, but not below 1: 1080 gives
    // 1.0547, 4096 gives 4, while 540 and 180 give 1. The last two components are that value times
    // f.
    const float a1080 = 1080.0f / 1024.0f;
    const Case cases[] = {
        {"full 1920x1080",
         {0, 0, 1920, 1080},
         1920,
         1080,
         1920,
         1080,
         2048,
         2048,
         2,
         {64, 484},
         {2, a1080, 2 * a1080, 2 * a1080}},
        {"4096 of a 1024 screen", {0, 0, 1024, 1024}, 4096, 4096, 1024, 1024, 4096, 4096, 1, {0, 0}, {1, 4, 4, 4}},
        {"centred quarter", {480, 270, 960, 540}, 960, 540, 1920, 1080, 1024, 1024, 2, {32, 242}, {2, 1, 2, 2}},
        {"off-centre quarter", {0, 0, 960, 540}, 960, 540, 1920, 1080, 2048, 2048, 2, {64, 484}, {2, 1, 2, 2}},
        {"small output", {0, 0, 1920, 1080}, 320, 180, 1920, 1080, 512, 256, 2, {96, 38}, {2, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        std::string error;
        auto fr = ScreenshotFraming::Compute(c.rect, c.width, c.height, c.screenW, c.screenH, 16384, &error);
        ASSERT_TRUE(fr.has_value()) << c.name << ": " << error;
        EXPECT_EQ(fr->W, c.W) << c.name;
        EXPECT_EQ(fr->H, c.H) << c.name;
        EXPECT_EQ(fr->f, c.f) << c.name;
        EXPECT_EQ(fr->U, c.U) << c.name;
        EXPECT_EQ(fr->window, (RectInt{static_cast<int>(c.U.x), static_cast<int>(c.U.y), c.width, c.height})) << c.name;
        EXPECT_EQ(fr->aaLineBoth, c.aa) << c.name;
        // One screen pixel of the reference view covers k output pixels across the whole target.
        EXPECT_FLOAT_EQ(fr->projectionScale.x * fr->W, c.screenW * fr->k.x) << c.name;
        // For the small output k is 180 / 1080 = 1/6, so the 1080 screen rows take 180 of the 256
        // target rows and the scale is 180 / 256 = 0.703.
        EXPECT_FLOAT_EQ(fr->projectionScale.y * fr->H, c.screenH * fr->k.y) << c.name;
    }
}

TEST(ScreenshotFraming, TheFullScreenExampleShowsExactlyTheScreen) {
    // A maximum texture size of 0 sets no limit.
    auto fr = ScreenshotFraming::Compute({0, 0, 1920, 1080}, 1920, 1080, 1920, 1080, 0);
    ASSERT_TRUE(fr);
    EXPECT_EQ(fr->m, glm::vec2(1920, 1080));
    EXPECT_EQ(fr->rw, 1920);
    EXPECT_EQ(fr->rh, 1080);
    // The reference projection is narrowed to the 2048-pixel target: 1920 of its columns and 1080
    // of its rows show the screen, centred, so the window at U is the screen pixel for pixel.
    EXPECT_FLOAT_EQ(fr->projectionScale.x, 1920.0f / 2048.0f);
    EXPECT_FLOAT_EQ(fr->projectionScale.y, 1080.0f / 2048.0f);
    // Read as offset and size in screen units, this places target column 64 at 0 and column 1984
    // at 1: -64 / 1920 + 1984 / 1920 = 1.
    EXPECT_EQ(fr->vignetteRect, glm::vec4(-64.0f / 1920.0f, -484.0f / 1080.0f, 2048.0f / 1920.0f, 2048.0f / 1080.0f));
}

TEST(ScreenshotFraming, RefusesEmptyAndOversizedRequests) {
    struct Case {
        const char* name;
        ScreenRect rect;
        int width, height, screenW, screenH, maxTexture;
        const char* reason;
    };
    // The last row is the full-screen example again. Its 2048 target at f = 2 is 4096 pixels
    // across, so a limit of 2048 refuses the request instead of lowering f.
    const Case cases[] = {
        {"empty rectangle", {10, 10, 0, 50}, 100, 100, 1920, 1080, 0, "rectangle is empty"},
        {"negative rectangle", {10, 10, 50, -5}, 100, 100, 1920, 1080, 0, "rectangle is empty"},
        {"no output", {0, 0, 100, 100}, 0, 100, 1920, 1080, 0, "output size"},
        {"no screen", {0, 0, 100, 100}, 100, 100, 0, 0, 0, "screen size"},
        {"beyond the device", {0, 0, 1920, 1080}, 1920, 1080, 1920, 1080, 2048, "more than the 2048"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ScreenshotFraming::Compute(c.rect, c.width, c.height, c.screenW, c.screenH, c.maxTexture, &error))
            << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

// The pipeline manager is handed raw pointers to the asset and context held here. The static state
// is therefore reset before set-up, against leftovers of an earlier test, and again in the
// destructor body, which runs while the members still exist.
class ScreenshotCaptureTest : public ::testing::Test {
protected:
    ScreenshotCaptureTest() : runtime(clock) {
        RenderPipelineManager::ResetForTests();
        RenderTexture::ResetForTests();
        asset = Kestrow::HamloRenderPipeline::HRPAsset::MakeDefault();
        RenderPipelineManager::SetPipelineAsset(asset.get());
        RenderPipelineManager::SetContext(&context);
        GameObject& w = GameObject::Create("WorldCamera");
        world = &w.AddComponent<Camera>();
        world->transform().SetPosition({1, 2, 3});
        GameObject& s = GameObject::Create("Screenshots");
        shots = &s.AddComponent<ScreenshotCamera>();
        shots->OnStart();
    }
    ~ScreenshotCaptureTest() override {
        RenderPipelineManager::ResetForTests();
        RenderTexture::ResetForTests();
    }
    // Must stay above runtime: members are built in declaration order and runtime's constructor
    // takes the clock.
    ManualClock clock;
    Runtime runtime;
    RecordingContext context;
    std::shared_ptr<Kestrow::HamloRenderPipeline::HRPAsset> asset;
    Camera* world = nullptr;
    ScreenshotCamera* shots = nullptr;
};

// The globals start with values unlike the capture's own, so the test can tell both that the
// render saw the capture's values and that the old ones came back. They have to be sampled inside
// the callback, since they are restored by the time Capture returns.
TEST_F(ScreenshotCaptureTest, RendersOnceWithCaptureGlobalsAndRestoresThem) {
    Shader::SetGlobalVector("_AaLineBoth", glm::vec4(1, 1.2f, 1.2f, 1.2f));
    Shader::SetGlobalVector("_Dim", glm::vec4(0.5f, 0.5f, 0, 0));
    glm::vec4 seenAa(0), seenDim(0);
    float seenWidth = 0;
    glm::vec3 seenPosition(0);
    glm::mat4 seenProjection(0);
    int renders = 0;
    // Declared after the locals the callback writes to, so the connection is destroyed before
    // them.
    auto conn = RenderPipelineManager::beginCameraRendering().AddScoped([&](RenderContext&, Camera& c) {
        renders++;
        seenAa = Shader::GetGlobalVector("_AaLineBoth");
        seenDim = Shader::GetGlobalVector("_Dim");
        seenWidth = c.pixelWidth();
        seenPosition = c.transform().position();
        seenProjection = c.projectionMatrix();
    });
    LogCapture log;
    const Image img = shots->Capture(ScreenRect{0, 0, 1920, 1080}, 1920, 1080, 1920, 1080, *world);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(seenAa, glm::vec4(2, 1.0546875f, 2.109375f, 2.109375f));
    EXPECT_EQ(seenDim, glm::vec4(0, 1, 0, 0));
    EXPECT_EQ(seenWidth, 4096.0f) << "rendered into the supersampled target";
    EXPECT_EQ(seenPosition, glm::vec3(1, 2, 3)) << "from where the reference camera looks";
    // A 60 degree view has 1 / tan(30) = 1.732 in this cell. Multiplying by 1080 / 2048 gives
    // about 0.913, a wider view in which the screen fills only 1080 of the 2048 rows.
    EXPECT_FLOAT_EQ(seenProjection[1][1], glm::perspectiveLH_NO(glm::radians(60.0f), 1920.0f / 1080.0f,
                                                                world->nearClipPlane, world->farClipPlane)[1][1] *
                                              1080.0f / 2048.0f);
    EXPECT_EQ(Shader::GetGlobalVector("_AaLineBoth"), glm::vec4(1, 1.2f, 1.2f, 1.2f));
    EXPECT_EQ(Shader::GetGlobalVector("_Dim"), glm::vec4(0.5f, 0.5f, 0, 0));
    EXPECT_TRUE(log.Contains(LogLevel::Info, "1080 1080 2"));
    EXPECT_EQ(img.width, 1920);
    EXPECT_EQ(img.height, 1080);
    // The read starts at U and has the output's size, which cuts off the margins that padded the
    // picture to a power of two.
    EXPECT_TRUE(context.Logged("ReadPixels " + std::string("TempBuffer 1") + " 64,484 1920x1080"));
    ASSERT_EQ(context.blits.size(), 2u) << "the downsample and the vignette; the capture target multisamples itself";
    EXPECT_EQ(context.blits[0].material->shader, "copy");
    EXPECT_FALSE(context.blits[0].material->IsKeywordEnabled("FLIP"));
    EXPECT_EQ(context.blits[1].material->shader, "vignette");
    EXPECT_EQ(context.blits[1].material->GetVector("_Rect"),
              glm::vec4(-64.0f / 1920, -484.0f / 1080, 2048.0f / 1920, 2048.0f / 1080));
    EXPECT_EQ(RenderTexture::temporaryInUseCount(), 0) << "both targets released";
    EXPECT_FALSE(shots->cam->enabled());
    EXPECT_FALSE(shots->cam->hasCustomProjection());
    EXPECT_EQ(shots->cam->targetTexture, nullptr);
}

TEST_F(ScreenshotCaptureTest, EmptyRectangleFailsBeforeRendering) {
    LogCapture log;
    // LogCapture still receives messages while the echo is off; the error check below depends on
    // that.
    Log::SetEcho(false);
    const Image img = shots->Capture(ScreenRect{100, 100, 0, 0}, 640, 480, 1920, 1080, *world);
    Log::SetEcho(true);
    EXPECT_TRUE(img.empty());
    EXPECT_TRUE(context.log.empty()) << "nothing rendered";
    EXPECT_TRUE(log.Contains(LogLevel::Error, "rectangle is empty"));
}

TEST_F(ScreenshotCaptureTest, WithoutARectangleTheWholeWindowAtScreenSize) {
    // With no rectangle the requested 50x50 is ignored and the 800x600 screen size is used.
    const Image img = shots->Capture(std::nullopt, 50, 50, 800, 600, *world);
    EXPECT_EQ(img.width, 800);
    EXPECT_EQ(img.height, 600);
}

TEST(ScreenshotFiles, ExtensionDecidesTheFormatExactly) {
    // The process id keeps test processes running side by side out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("kestrow_shots_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Image img(8, 4);
    img.Fill({200, 100, 50, 255});
    // Row 3 is the top row, since y counts upwards. A writer or reader that turned the rows over
    // would bring the blue back at y = 0.
    for (int x = 0; x < 8; x++) img.SetPixel(x, 3, {0, 0, 255, 255});
    struct Case {
        const char* file;
        bool written;
    };
    // The refused names come first: on a file system that ignores case, an a.jpg already written
    // would make exists() find a.JPG.
    const Case cases[] = {{"a.JPG", false},     {"a.jpeg", false}, {"a.Png", false}, {"a", false},
                          {"a.jpg.txt", false}, {"a.jpg", true},   {"a.png", true}};
    for (const Case& c : cases) {
        const auto path = dir / c.file;
        EXPECT_EQ(ScreenshotCamera::SaveImageToPath(img, path.string()), c.written) << c.file;
        EXPECT_EQ(std::filesystem::exists(path), c.written) << c.file;
    }
    for (const char* file : {"a.jpg", "a.png"}) {
        std::ifstream in(dir / file, std::ios::binary);
        // The extra parentheses round the first iterator matter: without them the line declares a
        // function.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Image back;
        ASSERT_TRUE(DecodeImage(bytes, back)) << file;
        EXPECT_EQ(back.width, 8);
        // The bounds leave room for JPEG loss next to the orange rows; PNG is lossless.
        EXPECT_LE(back.GetPixel(2, 3).r, 8) << file << ": the top row stays on top";
        EXPECT_GE(back.GetPixel(2, 3).b, 245) << file;
    }
    // JPEG at quality 98: a flat picture comes back within a step or two.
    std::ifstream in(dir / "a.jpg", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image back;
    ASSERT_TRUE(DecodeJpeg(bytes, back));
    EXPECT_NEAR(back.GetPixel(1, 0).r, 200, 3);
    std::filesystem::remove_all(dir);
}

// A picture whose bytes do not compress, so its file is as large as its pixels.
Image Noise(int size) {
    Image img(size, size);
    // A fixed seed gives the same picture on each run. Unsigned overflow wraps, which makes this a
    // generator modulo 2^32; its low bits repeat soonest, so the lowest byte is not used.
    uint32_t state = 12345;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            state = state * 1664525u + 1013904223u;
            img.SetPixel(x, y,
                         {static_cast<uint8_t>(state >> 24), static_cast<uint8_t>(state >> 16),
                          static_cast<uint8_t>(state >> 8), 255});
        }
    }
    return img;
}

std::string ReadAll(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, so callers assert the save first.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Removing the folder in the destructor also covers a test that returns early from a failed
// ASSERT. Both tests using it share one name within a process, so each must leave nothing behind
// for the next.
struct ShotFolder {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kestrow_full_" + std::to_string(::getpid()));
    ShotFolder() { std::filesystem::create_directories(dir); }
    ~ShotFolder() { std::filesystem::remove_all(dir); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // directory_iterator gives no particular order.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A small picture stays in a stream's buffer until the file is closed, so a disk that is full
// only shows at the flush or the close.
TEST(ScreenshotFiles, AFullDiskIsAFailureWithItsReason) {
    ShotFolder folder;
    const auto link = folder.dir / "full.png";
    // Writes to /dev/full fail with the no-space error, and the link's own name supplies the .png
    // ending that selects the format. Removing the folder later deletes the link, not the device.
    std::filesystem::create_symlink("/dev/full", link);
    LogCapture log;
    Log::SetEcho(false);
    EXPECT_FALSE(ScreenshotCamera::SaveImageToPath(Image(4, 4), link.string()));
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "No space left on device"));
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the device behind the link is written, not replaced";
}

TEST(ScreenshotFiles, AFailedWriteKeepsTheOldPicture) {
    ShotFolder folder;
    const auto path = folder.dir / "shot.png";
    const Image small(4, 4);
    ASSERT_TRUE(ScreenshotCamera::SaveImageToPath(small, path.string()));
    const std::string before = ReadAll(path);
    LogCapture log;
    Log::SetEcho(false);
    {
        // The disk fills up a few kilobytes into the new picture.
        Kestrow::TestSupport::FileSizeLimit full(4096);
        // 64 x 64 x 3 = 12288 bytes of noise colour cannot fit in 4096, so the write breaks off
        // midway. The braces lift the limit before the final save.
        EXPECT_FALSE(ScreenshotCamera::SaveImageToPath(Noise(64), path.string()));
    }
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "File too large"));
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"shot.png"}) << "no temporary file is left behind";
    // With room again the new picture replaces the old one.
    ASSERT_TRUE(ScreenshotCamera::SaveImageToPath(Noise(64), path.string()));
    // A size above the earlier limit shows that the whole noise picture arrived, not the 4x4 one.
    EXPECT_GT(ReadAll(path).size(), 4096u);
}

TEST(ScreenshotFiles, UnwritablePathIsAFailure) {
    Image img(2, 2);
    LogCapture log;
    Log::SetEcho(false);
    // A missing parent folder is reported as an error rather than created.
    EXPECT_FALSE(ScreenshotCamera::SaveImageToPath(img, "/nonexistent-dir/x/shot.png"));
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "cannot write"));
}

}  // namespace
