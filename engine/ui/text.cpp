/*
 * Holds a label's string, its decoded code points and its settings, and turns them into glyph
 * quads. Setters ignore an unchanged value; otherwise they mark the vertices dirty, and the layout
 * too where the preferred size may change. OnPopulateMesh then lays the text out in the rectangle
 * and keeps that layout for callers.
 */
#include "engine/ui/text.h"

#include <algorithm>

#include "engine/render/texture.h"

namespace engine::ui {

Text::Text() { SetMaterial(DistanceFieldMaterial()); }

std::shared_ptr<Font> Text::font() const {
    // The default is fetched on first need and then kept, so setting a null font returns the label
    // to the default.
    if (!fontRef) fontRef = Font::Default();
    return fontRef;
}

void Text::Changed() {
    SetVerticesDirty();
    SetLayoutDirty();
}

void Text::SetText(std::string text) {
    if (text == value) return;
    value = std::move(text);
    decoded = DecodeUtf8(value);
    Changed();
}

void Text::SetFont(std::shared_ptr<Font> f) {
    if (f == fontRef) return;
    fontRef = std::move(f);
    // The texture comes from the font's atlas, so a new font changes the material's input as well
    // as the letters.
    SetMaterialDirty();
    Changed();
}

void Text::SetFontSize(float size) {
    if (size == textSettings.fontSize) return;
    textSettings.fontSize = size;
    Changed();
}

void Text::SetAlignment(TextAnchor alignment) {
    if (alignment == textSettings.alignment) return;
    textSettings.alignment = alignment;
    SetVerticesDirty();
}

void Text::SetLineSpacing(float spacing) {
    if (spacing == textSettings.lineSpacing) return;
    textSettings.lineSpacing = spacing;
    Changed();
}

void Text::SetWrap(bool wrap) {
    if (wrap == textSettings.wrap) return;
    textSettings.wrap = wrap;
    Changed();
}

Texture* Text::mainTexture() const {
    const std::shared_ptr<Font> f = font();
    return f ? f->atlas().get() : nullptr;
}

float Text::preferredWidth() const {
    const std::shared_ptr<Font> f = font();
    return f ? PreferredTextWidth(*f, decoded, textSettings) : 0.0f;
}

float Text::preferredHeight() const {
    const std::shared_ptr<Font> f = font();
    // The height depends on the current width through wrapping, so the width must be settled
    // before this is asked.
    return f ? PreferredTextHeight(*f, decoded, textSettings, rectTransform().width()) : 0.0f;
}

void Text::OnPopulateMesh(Mesh& mesh) {
    const std::shared_ptr<Font> f = font();
    // Reset before the font test, so that a label without a font does not keep reporting its
    // earlier glyphs.
    lastLayout = TextLayout{};
    if (!f) return;
    lastLayout = LayOutText(*f, decoded, textSettings, rectTransform().rect());
    // One mesh holds at most 16-bit indices: text beyond that many letters is not drawn.
    const size_t drawn = std::min(lastLayout.glyphs.size(), Mesh::kMaxVertices / 4);
    for (size_t i = 0; i < drawn; i++) {
        const PlacedGlyph& g = lastLayout.glyphs[i];
        AddQuad(mesh, g.lo, g.hi, glm::vec2(g.uv.x, g.uv.y), glm::vec2(g.uv.z, g.uv.w), color());
    }
    // Letters as drawn: no halo (shadow offset -1), edge and fill as the field gives them.
    const size_t n = mesh.vertices.size();
    mesh.uv2.assign(n, glm::vec2(0.0f, -1.0f));
    mesh.uv3.assign(n, glm::vec2(0.0f));
}

}  // namespace engine::ui
