// The safe area's debug bands, drawn over the interface on GL.
#include <memory>

#include <gtest/gtest.h>

#include "engine/application.h"
#include "engine/clock.h"
#include "engine/game_object.h"
#include "engine/render/gl_render_context.h"
#include "engine/render/render_context.h"
#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/interface_pass.h"
#include "engine/ui/rect_transform.h"
#include "platform/components.h"
#include "tests/support/gl_window.h"

namespace {

using CorvaneStudios::CorvaneSDK::Utils::SafeArea;

TEST(SafeAreaGlTest, DebugBandsTintTheScreenOutsideTheSafeArea) {
    // Without a usable GL window the test is skipped and gives the reason, so machines with no
    // display do not fail it.
    if (!kestrow_test::GlWindow::Get().ready()) GTEST_SKIP() << kestrow_test::GlWindow::Get().why();
    engine::ManualClock clock;
    engine::Runtime runtime(clock);
    // These four keep process-wide state, so they are cleared before a new context is used.
    engine::ui::Canvas::ResetForTests();
    engine::RenderPipelineManager::ResetForTests();
    engine::ShaderAsset::ResetForTests();
    engine::RenderTexture::ResetForTests();
    {
        engine::GLRenderContext gl;
        ASSERT_TRUE(gl.ok());
        // Only a pointer is handed over, so the manager is reset at the end of this scope, while
        // the context still exists.
        engine::RenderPipelineManager::SetContext(&gl);
        ASSERT_TRUE(engine::ui::InterfacePass::Start(KESTROW_ASSET_DIR));
        engine::Screen::SetSize(200, 100);
        engine::GameObject& canvas = engine::GameObject::Create("Canvas");
        canvas.AddComponent<engine::ui::RectTransform>();
        canvas.AddComponent<engine::ui::Canvas>();
        engine::GameObject& panel = engine::GameObject::Create("Panel", &canvas.transform());
        SafeArea& area = panel.AddComponent<SafeArea>();
        area.testing = true;
        // The steps are taken at 0.5, 1.5 and 2.5. On the 200 by 100 screen, (100, 50) is the
        // centre and (10, 10) lies near a corner.
        for (int i = 0; i < 3; i++) area.Step(0.5 + i, true);  // debug area 3: the middle half
        area.DrawDebugAreas();
        // The background is opaque black, so any colour in the shot comes from the bands.
        const engine::Image shot = engine::ui::Capture::InterfaceImage({0, 0, 0, 1});
        const glm::u8vec4 outside = shot.GetPixel(10, 10), inside = shot.GetPixel(100, 50);
        // 0.3 * 255 = 76.5 can round either way, hence the tolerance; magenta has no green, so
        // that channel is compared exactly.
        EXPECT_NEAR(outside.r, 77, 2);  // magenta at 0.3 over black
        EXPECT_EQ(outside.g, 0);
        EXPECT_NEAR(outside.b, 77, 2);
        EXPECT_EQ(inside, glm::u8vec4(0, 0, 0, 255));
        // The bands are drawn for one frame only.
        EXPECT_EQ(engine::ui::Capture::InterfaceImage({0, 0, 0, 1}).GetPixel(10, 10), glm::u8vec4(0, 0, 0, 255));
        engine::RenderPipelineManager::ResetForTests();
    }
    engine::ui::Canvas::ResetForTests();
}

}  // namespace
