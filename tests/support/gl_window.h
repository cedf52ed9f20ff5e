#pragma once
// One hidden SDL window with an OpenGL 4 core context for the whole test binary (the offscreen
// video driver gives an EGL context without a display), and the golden-picture comparison.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/image/image.h"

namespace kestrow_test {

class GlWindow {
public:
    static GlWindow& Get() {
        static GlWindow w;
        return w;
    }
    bool ready() const { return context != nullptr; }
    const std::string& why() const { return reason; }

private:
    GlWindow() {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            reason = std::string("SDL video: ") + SDL_GetError();
            return;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
        for (int minor : {5, 1}) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
            window = SDL_CreateWindow("tests", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (!window) continue;
            context = SDL_GL_CreateContext(window);
            if (context) break;
            SDL_DestroyWindow(window);
            window = nullptr;
        }
        if (!context) reason = std::string("no OpenGL 4 context: ") + SDL_GetError();
    }
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::string reason;
};

// Compares a picture with <folder>/<name>.png under the source tree: at most maxOff of the pixels
// may differ by more than tolerance in a channel. KESTROW_UPDATE_GOLDEN=1 rewrites the file
// instead. The picture is also written under golden_actual/ beside the test binary for a look.
inline void ExpectMatchesGoldenIn(const std::string& folder, const engine::Image& image, const std::string& name,
                                  int tolerance, double maxOff) {
    namespace fs = std::filesystem;
    const auto write = [](const std::string& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    std::vector<uint8_t> png;
    ASSERT_TRUE(engine::EncodePng(image, png));
    fs::create_directories("golden_actual");
    write("golden_actual/" + name + ".png", png);
    const fs::path golden = fs::path(KESTROW_SOURCE_DIR) / folder / (name + ".png");
    if (const char* update = std::getenv("KESTROW_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        write(golden.string(), png);
        return;
    }
    std::ifstream in(golden, std::ios::binary);
    ASSERT_TRUE(in) << "no golden picture " << golden << "; run with KESTROW_UPDATE_GOLDEN=1 to make it";
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    engine::Image expected;
    ASSERT_TRUE(engine::DecodePng(bytes, expected));
    ASSERT_EQ(expected.width, image.width);
    ASSERT_EQ(expected.height, image.height);
    int off = 0, worst = 0;
    for (int y = 0; y < image.height; y++) {
        for (int x = 0; x < image.width; x++) {
            const glm::ivec4 a(image.GetPixel(x, y)), b(expected.GetPixel(x, y));
            const glm::ivec4 e = glm::abs(a - b);
            const int d = std::max(std::max(e.r, e.g), std::max(e.b, e.a));
            worst = std::max(worst, d);
            off += d > tolerance;
        }
    }
    EXPECT_LE(off, static_cast<int>(maxOff * image.width * image.height))
        << name << ": " << off << " pixels differ, by up to " << worst;
}

}  // namespace kestrow_test
