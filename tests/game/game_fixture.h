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
// machine to machine).
inline void ExpectMatchesGolden(const engine::Image& image, const std::string& name, double maxOff = 0.02) {
    kestrow_test::ExpectMatchesGoldenIn("tests/game/golden", image, name, 24, maxOff);
}

}  // namespace Kestrow::GameTest
