#pragma once
// The GL tier: a fresh renderer per test on the shared hidden GL window, with the world shaders
// loaded from the asset folder, and golden-image comparison.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/image/image.h"
#include "engine/render/command_buffer.h"
#include "engine/render/gl_render_context.h"
#include "engine/render/render_context.h"
#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "presentation/shader_globals.h"
#include "tests/support/gl_window.h"

namespace kestrow_test {

class GlTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GlWindow::Get().ready()) GTEST_SKIP() << GlWindow::Get().why();
        runtime = std::make_unique<engine::Runtime>(clock);
        engine::RenderPipelineManager::ResetForTests();
        engine::ShaderAsset::ResetForTests();
        engine::RenderTexture::ResetForTests();
        engine::CommandBufferPool::ResetForTests();
        gl = std::make_unique<engine::GLRenderContext>();
        ASSERT_TRUE(gl->ok());
        engine::RenderPipelineManager::SetContext(gl.get());
        ASSERT_GE(Kestrow::ShaderGlobals::LoadShaders(AssetDir() + "/shaders"), 10);
        Kestrow::ShaderGlobals::ApplyMissingDefaults();
    }
    void TearDown() override {
        engine::RenderPipelineManager::ResetForTests();
        engine::RenderTexture::ResetForTests();
        gl.reset();
        runtime.reset();
    }

    static std::string AssetDir() {
        const char* env = std::getenv("KESTROW_ASSET_DIR");
        return env && *env ? env : KESTROW_ASSET_DIR;
    }

    // Compares with tests/presentation/golden/<name>.png: at most 0.5% of the pixels may differ by
    // more than 12 in a channel.
    static void ExpectMatchesGolden(const engine::Image& image, const std::string& name) {
        ExpectMatchesGoldenIn("tests/presentation/golden", image, name, 12, 0.005);
    }

    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    engine::ManualClock clock;
    std::unique_ptr<engine::Runtime> runtime;
    std::unique_ptr<engine::GLRenderContext> gl;
};

}  // namespace kestrow_test
