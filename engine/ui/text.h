#pragma once
// A text label: UTF-8 text in the interface font, laid out in the rectangle (word wrap, nine
// alignments) and drawn from the font's distance-field atlas. Its preferred width is the unwrapped
// text, its preferred height the wrapped text at the rectangle's width.
#include <memory>
#include <string>

#include "engine/ui/font.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

class Text : public Graphic {
public:
    Text();

    const std::string& text() const { return value; }
    void SetText(std::string text);
    std::shared_ptr<Font> font() const;
    void SetFont(std::shared_ptr<Font> font);
    const TextSettings& settings() const { return textSettings; }
    void SetFontSize(float size);
    void SetAlignment(TextAnchor alignment);
    void SetLineSpacing(float spacing);
    void SetWrap(bool wrap);

    Texture* mainTexture() const override;
    float preferredWidth() const override;
    float preferredHeight() const override;
    float minWidth() const override { return 0.0f; }
    float minHeight() const override { return 0.0f; }

    // The last layout (glyph quads, caret positions), made with the mesh.
    const TextLayout& layout() const { return lastLayout; }
    const std::u32string& codepoints() const { return decoded; }

protected:
    void OnPopulateMesh(Mesh& mesh) override;

private:
    void Changed();
    std::string value;
    std::u32string decoded;
    mutable std::shared_ptr<Font> fontRef;
    TextSettings textSettings;
    TextLayout lastLayout;
};

}  // namespace engine::ui
