#include "options.h"

#include <charconv>
#include <cstring>

namespace app {

const char* const kUsage =
    "usage: kestrow [--headless] [--frames N]\n"
    "  --headless   run without a window (offscreen rendering, no display needed)\n"
    "  --frames N   exit after N frames\n";

bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
    out = Options{};
    for (int i = 1; i < argc; i++) {
        const std::string_view arg = argv[i];
        if (arg == "--headless") {
            out.headless = true;
        } else if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--frames" || arg.starts_with("--frames=")) {
            std::string_view value;
            if (arg == "--frames") {
                if (i + 1 >= argc) {
                    error = "--frames needs a positive whole number";
                    return false;
                }
                value = argv[++i];
            } else {
                value = arg.substr(std::strlen("--frames="));
            }
            int64_t n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || n <= 0) {
                error = "--frames needs a positive whole number, not '" + std::string(value) + "'";
                return false;
            }
            out.frames = n;
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    return true;
}

}  // namespace app
