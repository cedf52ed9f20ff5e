#pragma once
// The end-to-end tests' program: ProgramRun on a hidden GL window, plus picture and log checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/image/image.h"
#include "program_run.h"
#include "tests/presentation/gl_fixture.h"

namespace Kestrow::GameTest {

// The program with its renderer; skips the test without a GL context.
class GameRun : public ProgramRun {
public:
    explicit GameRun(int width = 320, int height = 180)
        : ProgramRun(width, height, kestrow_test::GlWindow::Get().ready()) {}
    bool ready() const { return rendering; }
};

inline void WriteImage(const engine::Image& image, const std::string& path) {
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
// machine to machine). KESTROW_UPDATE_GOLDEN=1 rewrites the file instead. The picture is also
// written under golden_actual/ beside the test binary for a look.
inline void ExpectMatchesGolden(const engine::Image& image, const std::string& name, double maxOff = 0.02) {
    namespace fs = std::filesystem;
    std::vector<uint8_t> png;
    ASSERT_TRUE(engine::EncodePng(image, png));
    fs::create_directories("golden_actual");
    WriteImage(image, "golden_actual/" + name + ".png");
    const fs::path golden = fs::path(KESTROW_SOURCE_DIR) / "tests/game/golden" / (name + ".png");
    if (const char* update = std::getenv("KESTROW_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        WriteImage(image, golden.string());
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
            off += d > 24;
        }
    }
    EXPECT_LE(off, static_cast<int>(maxOff * image.width * image.height))
        << name << ": " << off << " pixels differ, by up to " << worst;
}

}  // namespace Kestrow::GameTest
