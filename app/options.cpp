/*
 * Turns the command line into an Options in one left-to-right pass, then checks the rule that
 * spans two options. Flags are matched whole; options with a value go through a shared helper that
 * accepts both spellings and moves the loop's index past a value it takes from the next word. Each
 * value is checked before it is stored, and the first bad one ends the pass with a message,
 * leaving the output partly filled. A repeated option overwrites its earlier value.
 */
#include "options.h"

#include <charconv>
#include <cstring>

namespace app {

const char* const kUsage =
    "usage: kestrow [--headless] [--frames N] [--size WxH] [--log-input]\n"
    "               [--code CODE --screenshot FILE.png]\n"
    "  --headless         run without a window (offscreen rendering, no display needed)\n"
    "  --frames N         exit after N frames\n"
    "  --code CODE        load this share code once the program is up (--code=CODE too; the\n"
    "                     word after --code is always the code, even when it begins with '-')\n"
    "  --screenshot FILE  write a picture of the whole loaded build to FILE (.png or .jpg), then exit\n"
    "  --size WxH         window and picture size in pixels (default 1280x720)\n"
    "  --log-input        log every action pressed and released, every pointer move and click\n";

namespace {

// Both limits are themselves accepted, for width and height alike.
constexpr int kMinSide = 16;
constexpr int kMaxSide = 8192;

// The value of "--name value" or "--name=value"; false when the option is not this one.
// missing is set when the option is this one but has no value.
bool TakeValue(std::string_view name, int argc, const char* const* argv, int& i, std::string_view& value,
               bool& missing) {
    const std::string_view arg = argv[i];
    missing = false;
    if (arg == name) {
        if (i + 1 >= argc) {
            missing = true;
            return true;
        }
        // Advancing the caller's index keeps the loop from reading the value as an option. The
        // word is taken whatever it looks like, so "--frames --headless" yields the value
        // "--headless", which then fails as a number.
        value = argv[++i];
        return true;
    }
    // The length test comes first so that the index of '=' is inside arg. Testing for '=' keeps a
    // longer name such as "--codec" from matching "--code".
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        // "--code=" gives an empty value with missing still false, so callers must reject empty
        // text themselves.
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

bool ParseWholeNumber(std::string_view text, int64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The end check refuses trailing text such as "12x"; empty or overflowing text fails through
    // ec. A minus sign parses, so callers check the range.
    return ec == std::errc() && end == text.data() + text.size();
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    // Strictly longer, so a bare ".png" with no name before it is refused. Case matters.
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
    out = Options{};
    for (int i = 1; i < argc; i++) {
        const std::string_view arg = argv[i];
        std::string_view value;
        bool missing = false;
        if (arg == "--headless") {
            out.headless = true;
        } else if (arg == "--log-input") {
            out.logInput = true;
        } else if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (TakeValue("--frames", argc, argv, i, value, missing)) {
            int64_t n = 0;
            if (missing || !ParseWholeNumber(value, n) || n <= 0) {
                error = missing ? "--frames needs a positive whole number"
                                : "--frames needs a positive whole number, not '" + std::string(value) + "'";
                return false;
            }
            out.frames = n;
        } else if (TakeValue("--code", argc, argv, i, value, missing)) {
            if (missing || value.empty()) {
                error = "--code needs a share code";
                return false;
            }
            out.hasCode = true;
            out.code = std::string(value);
        } else if (TakeValue("--screenshot", argc, argv, i, value, missing)) {
            if (missing || !(EndsWith(value, ".png") || EndsWith(value, ".jpg"))) {
                error = "--screenshot needs a file name ending in .png or .jpg";
                return false;
            }
            out.screenshot = std::string(value);
        } else if (TakeValue("--size", argc, argv, i, value, missing)) {
            const size_t x = missing ? std::string_view::npos : value.find('x');
            int64_t w = 0, h = 0;
            // The npos test must come first, since x + 1 would wrap to 0. "1280x720" splits at 4
            // into 1280 and 720; the limits are checked in 64 bits, before the casts to int can
            // narrow anything.
            if (x == std::string_view::npos || !ParseWholeNumber(value.substr(0, x), w) ||
                !ParseWholeNumber(value.substr(x + 1), h) || w < kMinSide || h < kMinSide || w > kMaxSide ||
                h > kMaxSide) {
                error = "--size needs WIDTHxHEIGHT, each from " + std::to_string(kMinSide) + " to " +
                        std::to_string(kMaxSide) + (missing ? std::string() : ", not '" + std::string(value) + "'");
                return false;
            }
            out.width = static_cast<int>(w);
            out.height = static_cast<int>(h);
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    // Help skips the pairing check below, but a bad option anywhere on the line has already
    // failed.
    if (out.help) return true;
    if (out.hasCode != !out.screenshot.empty()) {
        error = out.hasCode ? "--code needs --screenshot FILE to say where the picture goes"
                            : "--screenshot needs --code CODE to say what to build";
        return false;
    }
    return true;
}

}  // namespace app
