/*
 * Opens the platform without a visible window and checks drawing, sound and their fallbacks, then
 * tests the surfaceless GL context on its own. The sound driver is chosen through an environment
 * variable shared by the whole process, so each platform test sets or clears it before Open. Tests
 * that leave it different put the dummy driver back at the end.
 */
#include <epoxy/gl.h>

#include <cstdlib>
#include <vector>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/sdl/audio_output.h"
#include "engine/sdl/sdl_platform.h"
#include "engine/sdl/surfaceless_gl.h"

namespace engine::sdl {
namespace {

// Reads from the currently bound framebuffer; GL counts y from the bottom.
glm::ivec4 PixelAt(int x, int y) {
    unsigned char px[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return glm::ivec4(px[0], px[1], px[2], px[3]);
}

glm::ivec4 Bytes(const glm::vec4& c) { return glm::ivec4(glm::round(c * 255.0f)); }

TEST(Platform, HeadlessRunDrawsTheSeaWithGl4) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // a device that always opens
    Platform platform;
    ManualClock clock;
    Runtime runtime(clock);
    PlatformOptions options;
    options.headless = true;
    options.width = 64;
    options.height = 48;
    ASSERT_TRUE(platform.Open(options));
    EXPECT_TRUE(platform.headless());
    ASSERT_NE(platform.glBackend(), GlBackend::None);
    // Versions are major * 10 + minor, so 40 means GL 4.0.
    EXPECT_GE(platform.glVersion(), 40);
    EXPECT_EQ(Screen::width, 64);
    EXPECT_TRUE(platform.audioOpen());  // the dummy driver of the tests is a device

    platform.Attach(runtime);
    for (int i = 0; i < 3; i++) runtime.Tick(1.0f / 60.0f);
    // After a swap the back buffer is undefined; clear once more and read before presenting.
    platform.BeginFrame();
    const glm::ivec4 px = PixelAt(10, 10);
    // Compares all four channels as one distance, leaving room for rounding in the framebuffer.
    EXPECT_LE(glm::length(glm::vec4(px - Bytes(platform.clearColor))), 2.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Platform, CarriesOnSilentlyWithoutASoundDevice) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Platform platform;
    ManualClock clock;
    Runtime runtime(clock);
    PlatformOptions options;
    options.headless = true;
    // Must exist before Open, which writes the line looked for below.
    LogCapture log;
    ASSERT_TRUE(platform.Open(options));
    EXPECT_FALSE(platform.audioOpen());
    EXPECT_TRUE(log.Contains(LogLevel::Info, "carrying on silently"));
    platform.Attach(runtime);
    // Playing a clip with no device must not stop the frame from completing.
    GameObject::Create("a").AddComponent<AudioSource>().PlayOneShot(
        std::make_shared<AudioClip>("c", 100, 1, std::vector<float>(10, 0.5f)));
    runtime.Tick(0.016f);
    EXPECT_EQ(Time::frameCount(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(Platform, AHeadlessRunTakesTheDummySoundDriverUnlessToldOtherwise) {
    unsetenv("SDL_AUDIODRIVER");
    {
        // The inner scope destroys the platform and runtime before the variable is set again.
        Platform platform;
        ManualClock clock;
        Runtime runtime(clock);
        PlatformOptions options;
        options.headless = true;
        ASSERT_TRUE(platform.Open(options));
        ASSERT_TRUE(platform.audioOpen());
        EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
        platform.Attach(runtime);
        for (int i = 0; i < 3; i++) runtime.Tick(0.02f);
        // Three ticks of 0.02 s must render exactly 0.06 s of sound; at 48000 Hz that would be
        // 2880 frames.
        EXPECT_EQ(runtime.audio().framesRendered(), static_cast<int64_t>(0.06 * runtime.audio().sampleRate()));
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(Platform, SurfacelessContextDrawsIntoItsFramebuffer) {
    ManualClock clock;
    Runtime runtime(clock);
    SurfacelessGl gl;
    // A machine without this EGL platform skips the test instead of failing it.
    if (!gl.Create(32, 16)) GTEST_SKIP() << "this EGL has no surfaceless platform";
    EXPECT_GE(epoxy_gl_version(), 40);
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer());
    glViewport(0, 0, 32, 16);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The last pixel of the 32 x 16 target, so the clear must have reached the far corner.
    const glm::ivec4 px = PixelAt(31, 15);
    EXPECT_EQ(px.r, 255);
    // 0.5 * 255 is 127.5, which may be stored as 127 or 128.
    EXPECT_NEAR(px.g, 128, 1);
    EXPECT_EQ(px.b, 0);
}

}  // namespace
}  // namespace engine::sdl
