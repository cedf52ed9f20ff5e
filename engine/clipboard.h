#pragma once
// The system clipboard's text. The desktop platform plugs in the system's clipboard; until it does
// (headless runs, tests) the text is kept in memory, so copy and paste still meet.
#include <functional>
#include <string>

namespace engine {

struct Clipboard {
    static std::string GetText();
    static void SetText(const std::string& text);

    // The platform's clipboard; empty functions bring the in-memory one back.
    static void SetBackend(std::function<std::string()> get, std::function<void(const std::string&)> set);
    static bool usesSystemClipboard();
    static void ResetForTests();
};

}  // namespace engine
