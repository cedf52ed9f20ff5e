/*
 * Lets menu drawing be checked without a screen. The begin, end and widget calls go into ops in
 * the order they arrive, while scripted input is used up by the widget whose text matches it.
 */
#pragma once
// Records every immediate-mode call as a line of text; buttons named in `clicks` report a click
// once, and text fields named in `edits` take the given text.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/debug/immediate_gui.h"

namespace debug_test {

using CorvaneStudios::CorvaneSDK::Utils::GuiSkin;

class RecordingImGui : public CorvaneStudios::CorvaneSDK::Utils::IImGui {
public:
    glm::vec2 screen{1600.0f, 900.0f};
    std::vector<std::string> ops;
    // Matched against the full button text, so a selected entry needs its " <-" marker included.
    std::set<std::string> clicks;
    std::map<std::string, std::string> edits;
    // Not owned: the skin must outlive its use here.
    const GuiSkin* skin = nullptr;
    std::vector<std::string> skinsWhileDrawing;

    glm::vec2 ScreenSize() const override { return screen; }
    const GuiSkin* Skin() const override { return skin; }
    void SetSkin(const GuiSkin* s) override { skin = s; }
    void BeginArea() override {
        ops.push_back("BeginArea");
        skinsWhileDrawing.push_back(skin ? skin->name : "<default>");
    }
    void EndArea() override { ops.push_back("EndArea"); }
    void BeginColumn(float maxWidth, float height, glm::vec2& scroll) override {
        // The casts keep the six decimals of std::to_string out of the recorded line.
        ops.push_back("BeginColumn " + std::to_string(static_cast<int>(maxWidth)) + "x" +
                      std::to_string(static_cast<int>(height)));
        // Written through the reference, so the caller's stored position grows by 10 per drawn
        // column.
        scroll.y += 10.0f;  // the view scrolled
    }
    void EndColumn() override { ops.push_back("EndColumn"); }
    void Label(std::string_view text, bool wordWrap) override {
        ops.push_back(std::string(wordWrap ? "WrappedLabel " : "Label ") + std::string(text));
    }
    bool Button(std::string_view text, bool wordWrap) override {
        const std::string t(text);
        ops.push_back(std::string(wordWrap ? "WrappedButton " : "Button ") + t);
        // erase returns how many names it removed, so a click is reported and used up in one step.
        return clicks.erase(t) > 0;
    }
    void TextField(std::string_view label, std::string& value) override {
        const std::string l(label);
        auto it = edits.find(l);
        if (it != edits.end()) {
            // Replaced before the line is recorded, so ops shows the edited value.
            value = it->second;
            edits.erase(it);
        }
        ops.push_back("TextField " + l + "=" + value);
    }
};

}  // namespace debug_test
