#pragma once
// Fonts as signed-distance glyphs. FreeType renders each glyph once as a distance field at one
// base size, placed into a shared atlas the first time it is used (alpha 0.5 on the outline,
// rising inwards, spread pixels of falloff each side); the interface shader then draws it crisp at
// any size. A distance field takes FreeType up to several milliseconds a glyph, so a thread of its
// own renders the common alphabets ahead from the moment the font loads, and a glyph's first use
// (a new digit in a counter, a panel opening) finds it ready instead of stalling the frame. Text layout (UTF-8,
// kerning, word wrap, alignment, preferred size) works on the metrics alone, so it needs no GL.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"

namespace engine {
class Texture2D;
}

namespace engine::ui {

struct GlyphInfo {
    bool drawable = false;   // false for spaces and glyphs the atlas had no room for
    glm::vec2 size{0.0f};    // the distance bitmap, base pixels
    glm::vec2 offset{0.0f};  // its lower-left corner from the pen on the baseline, base pixels
    float advance = 0.0f;
    glm::vec4 uv{0.0f};  // u0, v0, u1, v1 in the atlas
    unsigned index = 0;  // the font's own glyph number
};

class Font {
public:
    static constexpr int kBaseSize = 42;
    static constexpr int kSpread = 6;
    static constexpr int kAtlasSize = 1024;

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Nullptr with the reason when the file is missing or not a font.
    static std::shared_ptr<Font> Load(const std::string& path, std::string* error = nullptr);
    // The interface's font, loaded from the asset folder named by SetAssetDir on first use.
    static std::shared_ptr<Font> Default();
    static void SetAssetDir(std::string dir);

    const GlyphInfo& Glyph(char32_t c) {
        if (c < kDirect && direct[c]) return *direct[c];
        return LoadGlyph(c);
    }
    float Kerning(char32_t left, char32_t right) const;  // base pixels
    float ascender() const { return ascend; }
    float descender() const { return descend; }  // negative below the baseline
    float lineHeight() const { return line; }
    const std::shared_ptr<Texture2D>& atlas() const { return atlasTexture; }
    int glyphCount() const { return static_cast<int>(glyphs.size()); }

private:
    Font() = default;
    const GlyphInfo& LoadGlyph(char32_t c);
    struct Face;
    struct Prerender;
    std::unique_ptr<Face> face;
    std::unique_ptr<Prerender> prerender;
    std::unordered_map<char32_t, GlyphInfo> glyphs;
    // Latin, Greek and Cyrillic are looked up directly; the rest through the map.
    static constexpr char32_t kDirect = 0x500;
    std::vector<const GlyphInfo*> direct = std::vector<const GlyphInfo*>(kDirect, nullptr);
    mutable std::unordered_map<uint64_t, float> kerning;
    std::shared_ptr<Texture2D> atlasTexture;
    int cursorX = 1, cursorY = 1, rowHeight = 0;
    bool atlasFullLogged = false;
    float ascend = 0.0f, descend = 0.0f, line = 0.0f;
};

// Decodes UTF-8; malformed bytes become U+FFFD, so any input lays out.
std::u32string DecodeUtf8(std::string_view text);
void AppendUtf8(std::string& out, char32_t c);

struct TextSettings {
    float fontSize = 14.0f;  // interface units per em
    float lineSpacing = 1.0f;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;  // otherwise lines run past the rectangle
};

struct PlacedGlyph {
    char32_t c = 0;
    glm::vec2 lo{0.0f}, hi{0.0f};  // quad in the rectangle's space
    glm::vec4 uv{0.0f};
    int index = 0;  // position in the decoded text
};

struct TextLayout {
    std::vector<PlacedGlyph> glyphs;
    // The pen's x at every caret position 0..n of the decoded text, and its line; for carets.
    std::vector<glm::vec2> caret;  // x, baseline y
    std::vector<int> caretLine;
    int lineCount = 0;
    float lineHeight = 0.0f;
    glm::vec2 size{0.0f};  // widest line and total height
};

// Lays text out in a rectangle. With drawable false only metrics are taken (no glyph is rendered).
TextLayout LayOutText(Font& font, const std::u32string& text, const TextSettings& settings, const Rect& rect);
// The unwrapped width and the height at a width.
float PreferredTextWidth(Font& font, const std::u32string& text, const TextSettings& settings);
float PreferredTextHeight(Font& font, const std::u32string& text, const TextSettings& settings, float width);

}  // namespace engine::ui
