/*
 * Turns a font file into signed distance field glyphs packed in one atlas texture, and lays text
 * out into textured quads and caret positions. Layout and the two size queries share BreakLines,
 * which measures with advances and kerning at the base size times a scale, so one atlas serves
 * every font size. LoadGlyph fills the atlas on first use, taking a bitmap that the background
 * thread has ready or rendering it on the spot. The locked map in Prerender is where the two
 * threads meet. SetAssetDir has to run before the first call of Default, which builds its path
 * from that directory.
 */
#include "engine/ui/font.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include "engine/log.h"
#include "engine/render/texture.h"

namespace engine::ui {

namespace {
std::string& AssetDir() {
    static std::string dir;
    return dir;
}
std::weak_ptr<Font>& DefaultFont() {
    static std::weak_ptr<Font> f;
    return f;
}
}  // namespace

// Owns one FreeType library and one face opened from it. The face has to go first, because closing
// the library also frees the faces that belong to it. After a failed Open, the null checks release
// just what was reached.
struct Font::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    // The font file at the base size with the distance field's spread; the reason when it fails.
    std::optional<std::string> Open(const std::string& path) {
        // A returned value means failure and an empty optional means success, so callers test for
        // the reason.
        if (FT_Init_FreeType(&library) != 0) return "FreeType could not start";
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) return "no font could be read from " + path;
        FT_Int spread = kSpread;
        // The spread is how many pixels the distance field reaches beyond the outline, so it also
        // pads each bitmap. It is set before any glyph is rendered so that all of them get the
        // same field.
        FT_Property_Set(library, "sdf", "spread", &spread);
        if (FT_Set_Pixel_Sizes(face, 0, kBaseSize) != 0) return "the font " + path + " has no scalable outlines";
        return std::nullopt;
    }
};

namespace {

// A glyph as FreeType gives it, before it has a place in the atlas.
struct RenderedGlyph {
    FT_UInt index = 0;
    // Pixels at the base size, like left and top. Left runs from the pen to the bitmap's left
    // edge, top from the baseline up to its top row.
    float advance = 0.0f;
    int width = 0, height = 0, left = 0, top = 0;
    std::vector<unsigned char> rows;  // top down, width bytes each; empty without a bitmap
};

// Every early return still gives a usable glyph: without a bitmap, rows stays empty and LoadGlyph
// places nothing in the atlas.
RenderedGlyph Render(FT_Face ff, char32_t c) {
    RenderedGlyph out;
    FT_UInt index = FT_Get_Char_Index(ff, c);
    // Index 0 is the font's missing glyph, so such a character is shown as U+FFFD if the font has
    // that one.
    if (index == 0 && c != U'\uFFFD') index = FT_Get_Char_Index(ff, U'\uFFFD');
    out.index = index;
    if (FT_Load_Glyph(ff, index, FT_LOAD_DEFAULT) != 0) return out;
    // FreeType counts in 1/64 pixel here: an advance of 640 is 10 pixels.
    out.advance = static_cast<float>(ff->glyph->advance.x) / 64.0f;
    // A space loads fine but its outline has no points. It leaves here with its advance alone,
    // which is all that layout needs.
    const bool hasOutline = ff->glyph->format == FT_GLYPH_FORMAT_OUTLINE && ff->glyph->outline.n_points > 0;
    if (!hasOutline || FT_Render_Glyph(ff->glyph, FT_RENDER_MODE_SDF) != 0) return out;
    const FT_Bitmap& b = ff->glyph->bitmap;
    const int w = static_cast<int>(b.width), h = static_cast<int>(b.rows);
    if (w <= 0 || h <= 0) return out;
    out.width = w;
    out.height = h;
    out.left = ff->glyph->bitmap_left;
    out.top = ff->glyph->bitmap_top;
    out.rows.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; y++) {
        // Pitch is the byte step between rows and may differ from the width, so rows are copied
        // one at a time into a buffer without padding.
        const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
        std::copy(row, row + w, out.rows.begin() + static_cast<ptrdiff_t>(y) * w);
    }
    return out;
}

// What the interface writes: digits first (counters), the Latin letters and signs, then Cyrillic.
std::u32string PrerenderOrder() {
    std::u32string order = U"0123456789";
    for (char32_t c = U'a'; c <= U'z'; c++) order.push_back(c);
    for (char32_t c = U'A'; c <= U'Z'; c++) order.push_back(c);
    // Of the printable ASCII range, the search drops the digits and letters already queued and
    // leaves the 32 signs.
    for (char32_t c = 0x21; c < 0x7F; c++) {
        if (order.find(c) == std::u32string::npos) order.push_back(c);
    }
    for (char32_t c = 0x430; c < 0x450; c++) order.push_back(c);
    for (char32_t c = 0x410; c < 0x430; c++) order.push_back(c);
    // These two letters lie outside the two contiguous Cyrillic ranges above.
    order += U"\u0451\u0401";
    return order;
}

}  // namespace

// Renders the common glyphs on a face of its own (FreeType faces are not shared between threads)
// at the lowest priority, so that it only takes time the program leaves over. The atlas is the
// main thread's alone: a glyph is placed there on first use whoever rendered it, so the atlas's
// layout does not depend on how far this thread got.
struct Font::Prerender {
    std::mutex mutex;
    // Guarded by the mutex: the thread adds glyphs and Take removes them.
    std::unordered_map<char32_t, RenderedGlyph> ready;
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit Prerender(std::string path) {
        // Started in the constructor body, when the mutex, the map and the flag exist, since the
        // lambda uses them through this.
        thread = std::thread([this, path = std::move(path)] {
#ifdef __linux__
            // On Linux a thread id given here changes that thread alone. The process id would
            // lower the main thread instead.
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
#endif
            Face own;
            // Failing here just ends the thread; LoadGlyph then renders each glyph itself.
            if (own.Open(path)) return;
            for (const char32_t c : PrerenderOrder()) {
                // Checked before each glyph, so the destructor waits for one render at most once
                // the loop runs. Relaxed order is enough because the flag publishes no other data.
                if (stop.load(std::memory_order_relaxed)) return;
                // Rendered outside the lock, so that Take on the main thread waits only for a map
                // insertion and not for a whole glyph.
                RenderedGlyph g = Render(own.face, c);
                const std::lock_guard<std::mutex> lock(mutex);
                ready.emplace(c, std::move(g));
            }
        });
    }
    ~Prerender() {
        stop = true;
        // The thread uses this object's members, and destroying a std::thread that is still
        // joinable ends the program.
        thread.join();
    }
    // Hands a glyph over once and drops it from the map. An empty result means it is not rendered
    // yet, was already taken or is not in the prerendered set.
    std::optional<RenderedGlyph> Take(char32_t c) {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto it = ready.find(c);
        if (it == ready.end()) return std::nullopt;
        RenderedGlyph g = std::move(it->second);
        ready.erase(it);
        return g;
    }
};

// Defined here because Face and Prerender are complete types only in this source, and deleting
// them needs that.
Font::~Font() = default;

// Returns null on failure and writes the reason to error, which may be null.
std::shared_ptr<Font> Font::Load(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<Font> {
        if (error) *error = why;
        return nullptr;
    };
    std::shared_ptr<Font> font(new Font());
    font->face = std::make_unique<Face>();
    Face& f = *font->face;
    if (const std::optional<std::string> why = f.Open(path)) return fail(*why);
    const FT_Size_Metrics& m = f.face->size->metrics;
    font->ascend = static_cast<float>(m.ascender) / 64.0f;
    font->descend = static_cast<float>(m.descender) / 64.0f;
    font->line = static_cast<float>(m.height) / 64.0f;
    font->atlasTexture = std::make_shared<Texture2D>(kAtlasSize, kAtlasSize);
    font->atlasTexture->name = "FontAtlas";
    // White with zero alpha: glyphs write their distance into alpha only, so the colour is the
    // same across the whole atlas.
    std::vector<glm::vec4> clear(static_cast<size_t>(kAtlasSize) * kAtlasSize, glm::vec4(1.0f, 1.0f, 1.0f, 0.0f));
    font->atlasTexture->SetPixels(clear);
    font->atlasTexture->Apply();
    // Started last, after everything that can fail, so a failed load leaves no thread behind.
    font->prerender = std::make_unique<Prerender>(path);
    return font;
}

void Font::SetAssetDir(std::string dir) { AssetDir() = std::move(dir); }

// The static pointer keeps the font alive after the first success, so a later SetAssetDir does not
// change it. A failure is logged and not remembered: the next call tries again.
std::shared_ptr<Font> Font::Default() {
    if (std::shared_ptr<Font> f = DefaultFont().lock()) return f;
    static std::shared_ptr<Font> keep;
    const std::string path = AssetDir() + "/fonts/DejaVuSans.ttf";
    std::string error;
    keep = Load(path, &error);
    if (!keep) {
        Log::Error("Interface font: " + error);
        return nullptr;
    }
    DefaultFont() = keep;
    return keep;
}

// Touches the atlas and the glyph map without a lock, so it belongs to the main thread.
const GlyphInfo& Font::LoadGlyph(char32_t c) {
    auto it = glyphs.find(c);
    if (it != glyphs.end()) return it->second;
    std::optional<RenderedGlyph> ahead = prerender ? prerender->Take(c) : std::nullopt;
    const RenderedGlyph g = ahead ? std::move(*ahead) : Render(face->face, c);
    GlyphInfo info;
    info.index = g.index;
    info.advance = g.advance;
    const int w = g.width, h = g.height;
    if (!g.rows.empty()) {
        // Glyphs fill the atlas in rows, left to right and from the bottom up. A glyph too wide
        // for the rest of the row starts a new one above the tallest glyph so far. The one pixel
        // gaps keep neighbours from mixing when the texture is filtered.
        if (cursorX + w + 1 > kAtlasSize) {
            cursorX = 1;
            cursorY += rowHeight + 1;
            rowHeight = 0;
        }
        // A glyph without room is still stored with its advance, so text keeps its spacing and the
        // lookup is not repeated. The error is logged once.
        if (cursorY + h + 1 > kAtlasSize) {
            if (!atlasFullLogged) Log::Error("Font atlas is full; further glyphs are left out");
            atlasFullLogged = true;
        } else {
            Texture2D& atlas = *atlasTexture;
            for (int y = 0; y < h; y++) {
                // Bitmap rows run top down; atlas row 0 is the bottom.
                const unsigned char* row = g.rows.data() + static_cast<ptrdiff_t>(y) * w;
                for (int x = 0; x < w; x++) {
                    atlas.SetPixel(cursorX + x, cursorY + (h - 1 - y), glm::vec4(1.0f, 1.0f, 1.0f, row[x] / 255.0f));
                }
            }
            atlas.Apply();
            const float s = static_cast<float>(kAtlasSize);
            info.drawable = true;
            info.size = glm::vec2(static_cast<float>(w), static_cast<float>(h));
            // From the pen on the baseline to the quad's lower left corner. With top 20 and height
            // 26 the quad starts 6 pixels below the baseline.
            info.offset = glm::vec2(static_cast<float>(g.left), static_cast<float>(g.top - h));
            // Left, bottom, right, top as fractions of the atlas.
            info.uv = glm::vec4(static_cast<float>(cursorX) / s, static_cast<float>(cursorY) / s,
                                static_cast<float>(cursorX + w) / s, static_cast<float>(cursorY + h) / s);
            cursorX += w + 1;
            rowHeight = std::max(rowHeight, h);
        }
    }
    // Map nodes stay put, so the direct table may point into it.
    const GlyphInfo& stored = glyphs.emplace(c, info).first->second;
    if (c < kDirect) direct[c] = &stored;
    return stored;
}

// Pixels at the base size to add between the two characters, negative when they move closer.
// Results are cached, including the zero kept when FreeType reports an error.
float Font::Kerning(char32_t left, char32_t right) const {
    FT_Face ff = face->face;
    if (!FT_HAS_KERNING(ff)) return 0.0f;
    // Left takes the high 32 bits and right the low ones, so AV and VA get different entries.
    const uint64_t key = (static_cast<uint64_t>(left) << 32) | right;
    if (auto it = kerning.find(key); it != kerning.end()) return it->second;
    FT_Vector k{0, 0};
    float value = 0.0f;
    if (FT_Get_Kerning(ff, FT_Get_Char_Index(ff, left), FT_Get_Char_Index(ff, right), FT_KERNING_UNFITTED, &k) == 0) {
        value = static_cast<float>(k.x) / 64.0f;
    }
    kerning.emplace(key, value);
    return value;
}

// ---- UTF-8 ----

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    // Each byte yields at most one character, so this never has to grow.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            // The lead byte gives the top bits and each following byte adds six. For C3 A9, c
            // starts at 3 and becomes (3 << 6) | 0x29 = 0xE9.
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out.push_back(U'\uFFFD');
            i++;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; k++) {
            if (i + static_cast<size_t>(k) >= text.size()) {
                ok = false;
                break;
            }
            const unsigned char n = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (n & 0x3F);
        }
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects cut-off sequences, forms longer than needed (C0 80 decodes to 0, under the
        // two-byte minimum of 0x80), values above the Unicode range and surrogates.
        if (!ok || c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(U'\uFFFD');
            // Skips only the lead byte, so a good character after a broken sequence survives: E2
            // 82 41 gives U+FFFD, U+FFFD, A.
            i++;
            continue;
        }
        out.push_back(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The reverse of DecodeUtf8 for one character: U+20AC appends E2 82 AC. The value is not checked,
// so callers must pass a valid code point; a surrogate would be written as bytes that DecodeUtf8
// rejects.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// ---- Layout ----

namespace {

struct Line {
    int begin = 0, end = 0;  // [begin, end) of the decoded text, spaces at a wrap left out
    // Already scaled, and without trailing spaces, so that they do not shift centred or right
    // aligned text.
    float width = 0.0f;
};

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t'; }

// Greedy wrapping: whole words while they fit; a word wider than the line is cut between letters.
std::vector<Line> BreakLines(Font& font, const std::u32string& text, float scale, bool wrap, float maxWidth) {
    std::vector<Line> lines;
    const int n = static_cast<int>(text.size());
    auto advance = [&](int i) {
        float a = font.Glyph(text[static_cast<size_t>(i)]).advance * scale;
        if (i + 1 < n) a += font.Kerning(text[static_cast<size_t>(i)], text[static_cast<size_t>(i) + 1]) * scale;
        return a;
    };
    int i = 0;
    // One round per line. Empty text still gives one empty line, so the caret has a place and the
    // height is one line.
    while (true) {
        Line line;
        line.begin = i;
        float x = 0.0f;
        int lastBreak = -1;  // index of the first space of the last gap on the line
        float widthAtBreak = 0.0f;
        float inkWidth = 0.0f;  // width without trailing spaces
        bool ended = false;
        while (i < n) {
            const char32_t c = text[static_cast<size_t>(i)];
            if (c == U'\n') {
                line.end = i;
                line.width = inkWidth;
                i++;
                ended = true;
                break;
            }
            const float a = advance(i);
            // Spaces never wrap; they may hang over the edge. The small tolerance absorbs rounding
            // when the width is exactly the measured one. Requiring one character on the line
            // guarantees progress even if the width is below a single letter.
            if (wrap && !IsSpace(c) && x + a > maxWidth + 1e-3f && i > line.begin) {
                // Goes back to the last gap and resumes after it. With letters of 10 and a width
                // of 50, "hello world" overflows at w: the line ends at 5 with width 50 and the
                // next begins at 6.
                if (lastBreak >= 0) {
                    line.end = lastBreak;
                    line.width = widthAtBreak;
                    i = lastBreak;
                    while (i < n && IsSpace(text[static_cast<size_t>(i)])) i++;
                } else {
                    line.end = i;
                    line.width = inkWidth;
                }
                ended = true;
                break;
            }
            if (IsSpace(c)) {
                // Only the first space of a gap counts, so the whole gap is left out at a wrap.
                if (i == line.begin || !IsSpace(text[static_cast<size_t>(i) - 1])) {
                    lastBreak = i;
                    widthAtBreak = inkWidth;
                }
            }
            x += a;
            if (!IsSpace(c)) inkWidth = x;
            i++;
        }
        if (!ended) {
            line.end = n;
            line.width = inkWidth;
            lines.push_back(line);
            break;
        }
        lines.push_back(line);
        if (i >= n && text.back() != U'\n') break;
        // A newline at the very end opens one more empty line, where the caret goes: "a\n" gives
        // [0, 1) and [2, 2).
        if (i >= n) {
            lines.push_back(Line{n, n, 0.0f});
            break;
        }
    }
    return lines;
}

}  // namespace

TextLayout LayOutText(Font& font, const std::u32string& text, const TextSettings& settings, const Rect& rect) {
    TextLayout out;
    const float scale = settings.fontSize / static_cast<float>(Font::kBaseSize);
    const std::vector<Line> lines = BreakLines(font, text, scale, settings.wrap, rect.width);
    out.lineCount = static_cast<int>(lines.size());
    out.lineHeight = font.lineHeight() * scale * settings.lineSpacing;
    const float total = out.lineHeight * static_cast<float>(lines.size());
    const int a = static_cast<int>(settings.alignment);
    // The alignment value is read as a grid of three columns, row by row from the top. Value 5 is
    // column 2 and row 1: right, middle.
    const float hAlign = static_cast<float>(a % 3) * 0.5f;
    const int vRow = a / 3;
    // Y grows upwards, so this is the upper edge of the text block. For a height of 100 and a
    // total of 40, the middle row starts 30 below the top.
    float top = rect.yMax();
    if (vRow == 1) top = rect.yMax() - (rect.height - total) * 0.5f;
    else if (vRow == 2) top = rect.yMin() + total;
    // One caret per character, standing before it, plus one for the end of the text.
    out.caret.assign(text.size() + 1, glm::vec2(0.0f));
    out.caretLine.assign(text.size() + 1, 0);
    float widest = 0.0f;
    for (size_t l = 0; l < lines.size(); l++) {
        const Line& line = lines[l];
        widest = std::max(widest, line.width);
        const float baseline = top - font.ascender() * scale - out.lineHeight * static_cast<float>(l);
        float x = rect.xMin() + (rect.width - line.width) * hAlign;
        // Runs to the start of the next line, past line.end, so that the newline or the spaces
        // dropped at a wrap get a caret too. They all share the x of the line's end.
        const int stop = l + 1 < lines.size() ? lines[l + 1].begin : static_cast<int>(text.size());
        for (int i = line.begin; i < stop; i++) {
            out.caret[static_cast<size_t>(i)] = glm::vec2(x, baseline);
            out.caretLine[static_cast<size_t>(i)] = static_cast<int>(l);
            if (i >= line.end) continue;
            const char32_t c = text[static_cast<size_t>(i)];
            const GlyphInfo& g = font.Glyph(c);
            if (g.drawable) {
                PlacedGlyph p;
                p.c = c;
                p.lo = glm::vec2(x, baseline) + g.offset * scale;
                p.hi = p.lo + g.size * scale;
                p.uv = g.uv;
                // Characters without a bitmap add no glyph, so the index is what links a quad back
                // to its character.
                p.index = i;
                out.glyphs.push_back(p);
            }
            x += g.advance * scale;
            if (i + 1 < line.end) x += font.Kerning(c, text[static_cast<size_t>(i) + 1]) * scale;
        }
        if (l + 1 == lines.size()) {
            // Only the last line knows where the text ends; for empty text this is the only caret
            // set.
            out.caret[text.size()] = glm::vec2(x, baseline);
            out.caretLine[text.size()] = static_cast<int>(l);
        }
    }
    out.size = glm::vec2(widest, total);
    return out;
}

// The widest line with only newlines breaking it, whatever the wrap setting says; the zero width
// passed on is therefore not used.
float PreferredTextWidth(Font& font, const std::u32string& text, const TextSettings& settings) {
    TextSettings s = settings;
    s.wrap = false;
    const float scale = s.fontSize / static_cast<float>(Font::kBaseSize);
    float widest = 0.0f;
    for (const Line& l : BreakLines(font, text, scale, false, 0.0f)) widest = std::max(widest, l.width);
    return widest;
}

// Uses the same breaking and line height as LayOutText, so it matches the laid out size for that
// width. The two formulas must change together.
float PreferredTextHeight(Font& font, const std::u32string& text, const TextSettings& settings, float width) {
    const float scale = settings.fontSize / static_cast<float>(Font::kBaseSize);
    const size_t lines = BreakLines(font, text, scale, settings.wrap, width).size();
    return font.lineHeight() * scale * settings.lineSpacing * static_cast<float>(lines);
}

}  // namespace engine::ui
