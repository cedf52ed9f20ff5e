#pragma once
// The end-to-end tests' program: ProgramRun on a hidden GL window, plus picture and log checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/image/image.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "engine/ui/interface_pass.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "program_run.h"
#include "tests/presentation/gl_fixture.h"

namespace Kestrow::GameTest {

// The program with its renderer; skips the test without a GL context.
class GameRun : public ProgramRun {
public:
    explicit GameRun(int width = 320, int height = 180, Budget budget = Budget::RealClock)
        : ProgramRun(width, height, kestrow_test::GlWindow::Get().ready(), nullptr, budget) {}
    bool ready() const { return rendering; }
};

// A path under golden_actual/ beside the test binary, for what a test leaves to be looked at or
// listened to; the folder is made when missing, since a clean build has none until then.
inline std::string ActualOutputPath(const std::string& name) {
    std::error_code ignored;
    std::filesystem::create_directories("golden_actual", ignored);
    return "golden_actual/" + name;
}

// A frame drawn as the program draws one (the world camera, then the interface) into a target of
// the window's size.
inline engine::Image DrawFrame(GameRun& run) {
    engine::RenderTextureDescriptor desc;
    desc.width = engine::Screen::width;
    desc.height = engine::Screen::height;
    desc.depthBufferBits = 24;
    engine::RenderTexture target(desc, "InterfaceCapture");
    engine::Camera& camera = *run.game().mainCamera;
    const bool was = camera.enabled();
    camera.targetTexture = &target;
    camera.SetEnabled(true);
    engine::RenderPipelineManager::RenderFrame();
    engine::ui::InterfacePass::Render(&target);
    camera.SetEnabled(was);
    camera.targetTexture = nullptr;
    return engine::Graphics::ReadPixels(&target, engine::RectInt{0, 0, desc.width, desc.height});
}

// Texts under the object (active ones) that need more room than their rectangle gives, each as
// its parent's name and the text: a wrapping text may take more lines, but not more height.
inline std::vector<std::string> OverflowingTexts(engine::GameObject& root) {
    std::vector<engine::ui::Text*> texts;
    root.GetComponentsInChildren<engine::ui::Text>(false, texts);
    std::vector<std::string> out;
    for (engine::ui::Text* t : texts) {
        if (t->text().empty()) continue;
        const engine::ui::RectTransform& rt = t->rectTransform();
        const bool tooWide = !t->settings().wrap && t->preferredWidth() > rt.width() + 1.0f;
        if (t->preferredHeight() > rt.height() + 1.0f || tooWide) {
            out.push_back(t->gameObject().transform().parent()->gameObject().name + ": " + t->text());
        }
    }
    return out;
}

inline void WriteImage(const engine::Image& image, const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    std::vector<uint8_t> png;
    if (!engine::EncodePng(image, png)) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Error lines of a capture, one failure each; returns how many.
inline int ReportErrors(const engine::LogCapture& log) {
    int errors = 0;
    for (const engine::LogEntry& e : log.Entries()) {
        if (e.level != engine::LogLevel::Error) continue;
        if (++errors <= 10) ADD_FAILURE() << "logged: " << e.text;
    }
    return errors;
}

// Compares with tests/game/golden/<name>.png: at most maxOff of the pixels may differ by more
// than 24 in a channel (the renderer's rounding and the noise of the water differ slightly from
// machine to machine).
inline void ExpectMatchesGolden(const engine::Image& image, const std::string& name, double maxOff = 0.02) {
    kestrow_test::ExpectMatchesGoldenIn("tests/game/golden", image, name, 24, maxOff);
}

}  // namespace Kestrow::GameTest
