/*
 * Routes reads and writes of the clipboard text either to a plugged-in pair of functions or to a
 * string held in one shared state.
 */
#include "engine/clipboard.h"

namespace engine {

namespace {
struct ClipboardState {
    std::string memory;
    std::function<std::string()> get;
    std::function<void(const std::string&)> set;
};
ClipboardState& State() {
    static ClipboardState s;
    return s;
}
}  // namespace

std::string Clipboard::GetText() {
    ClipboardState& s = State();
    return s.get ? s.get() : s.memory;
}

void Clipboard::SetText(const std::string& text) {
    ClipboardState& s = State();
    if (s.set) s.set(text);
    else s.memory = text;
}

void Clipboard::SetBackend(std::function<std::string()> get, std::function<void(const std::string&)> set) {
    ClipboardState& s = State();
    // Half a pair would let copies go to one place and pastes come from another, so unless both
    // are given both are dropped.
    if (get && set) {
        s.get = std::move(get);
        s.set = std::move(set);
    } else {
        s.get = nullptr;
        s.set = nullptr;
    }
}

bool Clipboard::usesSystemClipboard() { return static_cast<bool>(State().get); }

void Clipboard::ResetForTests() {
    SetBackend(nullptr, nullptr);
    State().memory.clear();
}

}  // namespace engine
