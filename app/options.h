#pragma once
// The command line of the program.
#include <cstdint>
#include <string>

namespace app {

struct Options {
    bool headless = false;
    int64_t frames = -1;  // run until quit
    bool help = false;
    // A share code to load once the program is up, and where its picture goes.
    bool hasCode = false;
    std::string code;
    std::string screenshot;
    int width = 1280;
    int height = 720;
    bool logInput = false;  // one log line per action pressed or released, pointer move and click
};

extern const char* const kUsage;

// False with a message for the user on anything it does not understand.
bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error);

}  // namespace app
