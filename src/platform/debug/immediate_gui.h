#pragma once
// The immediate-mode drawing the debug menu needs. The interface toolkit supplies the real one;
// every call draws at once and answers this frame's input.
#include <string>
#include <string_view>

#include <glm/glm.hpp>

namespace CorvaneStudios::CorvaneSDK::Utils {

// The look of the immediate-mode interface (fonts, colours, boxes), owned by whoever draws.
struct GuiSkin {
    std::string name;
};

class IImGui {
public:
    virtual ~IImGui() = default;
    virtual glm::vec2 ScreenSize() const = 0;
    virtual const GuiSkin* Skin() const = 0;
    virtual void SetSkin(const GuiSkin* skin) = 0;

    // An area over the whole screen whose contents are laid out left to right.
    virtual void BeginArea() = 0;
    virtual void EndArea() = 0;
    // A boxed vertical group at most maxWidth wide and height high, holding a scroll view with an
    // always visible vertical bar that starts at `scroll` and writes the new position back.
    virtual void BeginColumn(float maxWidth, float height, glm::vec2& scroll) = 0;
    virtual void EndColumn() = 0;
    virtual void Label(std::string_view text, bool wordWrap) = 0;
    // True when clicked this frame.
    virtual bool Button(std::string_view text, bool wordWrap) = 0;
    // A text field, after a label on the same row when `label` is not empty; edits go to `value`.
    virtual void TextField(std::string_view label, std::string& value) = 0;
};

}  // namespace CorvaneStudios::CorvaneSDK::Utils
