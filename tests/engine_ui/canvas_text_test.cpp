// Batches, groups, masks and text, without GL.
#include <memory>
#include <string>

#include "engine/render/texture.h"
#include "engine/ui/distance_field.h"
#include "ui_fixture.h"

namespace kestrow_test {
namespace {

using namespace engine::ui;

// The canvas tests build a small tree of boxes, run Frame, and read the outcome from
// canvas->batches() or the rebuild counters. Tests of a single graphic call Rebuild and read its
// mesh or layout directly. Solid makes a box drawable by adding an Image, and returns it so that a
// sprite can be set in the same statement.
Image& Solid(RectTransform& rt, glm::vec4 color = glm::vec4(1.0f)) {
    Image& image = rt.gameObject().AddComponent<Image>();
    image.SetColor(color);
    return image;
}

// The boxes share the centre of the screen and overlap, so none may be drawn out of turn: a1 and
// a2 join, b breaks on texture, a3 on the clip, and a4 cannot go back to the first batch.
TEST_F(UiTest, SiblingOrderIsDrawOrderAndBatchesBreakOnTextureAndClip) {
    auto texA = std::make_shared<engine::Texture2D>(4, 4), texB = std::make_shared<engine::Texture2D>(4, 4);
    auto spriteA = Sprite::Create(texA), spriteB = Sprite::Create(texB);
    Solid(Box("a1", {10, 10})).SetSprite(spriteA);
    Solid(Box("a2", {10, 10})).SetSprite(spriteA);
    Solid(Box("b", {10, 10})).SetSprite(spriteB);
    RectTransform& masked = Box("Masked", {100, 100});
    masked.gameObject().AddComponent<RectMask2D>();
    Solid(Box(masked.gameObject(), "a3", {10, 10})).SetSprite(spriteA);
    Solid(Box("a4", {10, 10})).SetSprite(spriteA);
    Frame();
    const auto& batches = canvas->batches();
    ASSERT_EQ(batches.size(), 4u);
    EXPECT_EQ(batches[0].texture, texA.get());
    EXPECT_EQ(batches[0].mesh->vertexCount(), 8) << "the two neighbours share a batch";
    EXPECT_EQ(batches[1].texture, texB.get());
    EXPECT_TRUE(batches[2].clipped);
    EXPECT_EQ(batches[2].clip, (engine::RectInt{350, 250, 100, 100}));
    EXPECT_FALSE(batches[3].clipped) << "a later sibling is drawn after, never merged back before b";

    // Moving a sibling to the front changes the order.
    masked.transform().SetAsFirstSibling();
    Frame();
    EXPECT_TRUE(canvas->batches()[0].clipped);
}

// Batching may reorder graphics that do not overlap. Rows are 20 high at a pitch of 25 and never
// touch, so all ten backgrounds can go first and all ten labels after them.
TEST_F(UiTest, GraphicsThatDoNotOverlapGatherIntoOneBatchPerTexture) {
    // Rows of a panel: a background and a label each, alternating textures down the tree.
    auto texA = std::make_shared<engine::Texture2D>(4, 4), texB = std::make_shared<engine::Texture2D>(4, 4);
    auto spriteA = Sprite::Create(texA), spriteB = Sprite::Create(texB);
    for (int i = 0; i < 10; i++) {
        RectTransform& row = Box("Row", {200, 20}, glm::vec2(0.5f), {0, static_cast<float>(i) * 25.0f});
        Solid(row).SetSprite(spriteA);
        Solid(Box(row.gameObject(), "Label", {100, 10})).SetSprite(spriteB);
    }
    // A graphic over two rows with the first texture has to wait for the labels below it.
    Solid(Box("Over", {20, 40}, glm::vec2(0.5f), {0, 12})).SetSprite(spriteA);
    Frame();
    const auto& batches = canvas->batches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].texture, texA.get());
    EXPECT_EQ(batches[0].mesh->vertexCount(), 40);
    EXPECT_EQ(batches[1].texture, texB.get());
    // Over spans y -8..32 and covers the labels at -5..5 and 20..30. In the first batch it would
    // be drawn under them.
    EXPECT_EQ(batches[2].texture, texA.get());
    EXPECT_EQ(batches[2].mesh->vertexCount(), 4);
}

// Group alpha ends up in the vertex colours: 0.8 * 0.5 * 0.5 = 0.2. When the inner group ignores
// its parents, the outer factor drops out and 0.4 is left.
TEST_F(UiTest, GroupAlphaMultipliesDownTheTreeUnlessAGroupStartsAfresh) {
    RectTransform& outer = Box("Outer", {100, 100});
    outer.gameObject().AddComponent<CanvasGroup>().alpha = 0.5f;
    RectTransform& inner = Box(outer.gameObject(), "Inner", {50, 50});
    inner.gameObject().AddComponent<CanvasGroup>().alpha = 0.5f;
    Solid(Box(inner.gameObject(), "Leaf", {10, 10}), {1, 1, 1, 0.8f});
    Frame();
    ASSERT_EQ(canvas->batches().size(), 1u);
    EXPECT_FLOAT_EQ(canvas->batches()[0].mesh->colors[0].a, 0.2f);

    inner.gameObject().GetComponent<CanvasGroup>()->ignoreParentGroups = true;
    Frame();
    EXPECT_FLOAT_EQ(canvas->batches()[0].mesh->colors[0].a, 0.4f);
    // A group at zero draws nothing.
    outer.gameObject().GetComponent<CanvasGroup>()->alpha = 0.0f;
    // The inner group has to follow its parent again, or the leaf would still be drawn at 0.4.
    inner.gameObject().GetComponent<CanvasGroup>()->ignoreParentGroups = false;
    Frame();
    EXPECT_TRUE(canvas->batches().empty());
}

// Below lies at y 160..180, inside the inner mask but under the outer one's edge at 200, so only
// the intersection of both masks can cull it.
TEST_F(UiTest, MasksIntersectAndCullWhatLiesOutside) {
    RectTransform& outer = Box("Outer", {200, 200});
    outer.gameObject().AddComponent<RectMask2D>();
    RectTransform& inner = Box(outer.gameObject(), "Inner", {100, 300}, glm::vec2(0.5f), {80, 0});
    inner.gameObject().AddComponent<RectMask2D>();
    Solid(Box(inner.gameObject(), "Inside", {20, 20}));
    Solid(Box(inner.gameObject(), "Below", {20, 20}, glm::vec2(0.5f), {0, -130}));
    Frame();
    ASSERT_EQ(canvas->batches().size(), 1u) << "the row below the outer mask is culled";
    // Outer 300..500 x 200..400; inner 430..530 x 150..450: the overlap.
    EXPECT_EQ(canvas->batches()[0].clip, (engine::RectInt{430, 200, 70, 200}));
    EXPECT_EQ(canvas->batches()[0].mesh->vertexCount(), 4);
}

// The counters belong to the classes, not to this canvas, so only differences from a baseline mean
// anything. The baseline is taken after the first frame, which does the initial building.
TEST_F(UiTest, IdleFramesRebuildNoMeshAndNoBatch) {
    for (int i = 0; i < 20; i++) Solid(Box("Item", {10, 10}, glm::vec2(0.5f), {static_cast<float>(i) * 12.0f, 0}));
    Frame();
    const uint64_t meshes = Graphic::rebuildCount(), batches = Canvas::batchBuildCount(),
                   layouts = LayoutRebuilder::passCount();
    for (int i = 0; i < 5; i++) Frame();
    EXPECT_EQ(Graphic::rebuildCount(), meshes);
    EXPECT_EQ(Canvas::batchBuildCount(), batches);
    EXPECT_EQ(LayoutRebuilder::passCount(), layouts);
    // Moving one element rebuilds the batch, not the meshes; a colour change rebuilds one mesh.
    canvasObject->transform().GetChild(3).SetLocalPosition({1, 2, 0});
    Frame();
    EXPECT_EQ(Graphic::rebuildCount(), meshes);
    EXPECT_EQ(Canvas::batchBuildCount(), batches + 1);
    canvasObject->transform().GetChild(4).gameObject().GetComponent<Image>()->SetColor({1, 0, 0, 1});
    Frame();
    EXPECT_EQ(Graphic::rebuildCount(), meshes + 1);
}

// With 16 px borders a 200 wide image gets all nine cells. At 20 wide the side borders would need
// 32, so they shrink by 20 / 32 to 10 each. No width is left for the middle column, and two
// columns of three rows make 6 quads.
TEST_F(UiTest, SlicedImagesKeepTheirBordersAndShrinkThemTogether) {
    auto tex = std::make_shared<engine::Texture2D>(64, 64);
    struct Case {
        glm::vec2 size;
        int quads;
        float leftCellWidth;
    } cases[] = {{{200, 100}, 9, 16}, {{20, 100}, 6, 10}};
    for (const Case& c : cases) {
        Image& image = Solid(Box("Sliced", c.size));
        image.SetSprite(Sprite::Create(tex, glm::vec4(16)));
        image.type = Image::Type::Sliced;
        image.Rebuild();
        EXPECT_EQ(image.mesh().vertexCount(), c.quads * 4) << c.size.x;
        EXPECT_FLOAT_EQ(image.mesh().vertices[2].x - image.mesh().vertices[0].x, c.leftCellWidth) << c.size.x;
        // The border is squeezed, not cropped: its texture coordinate stays at 16 / 64 in both
        // cases.
        EXPECT_FLOAT_EQ(image.mesh().uv[2].x, 0.25f);
    }
}

// A signed distance d in pixels, positive inside, maps to 0.5 + d / (2 * spread), clamped to 0..1.
// The spread is 4, hence the divisions by 8. Pixel centres lie half a pixel from the edge.
TEST(DistanceFieldTest, EdgeSitsAtHalfAndTheFieldRisesInwards) {
    // A 9-wide bar of inside pixels in a 32 x 1 strip.
    std::vector<float> coverage(32, 0.0f);
    for (int x = 10; x < 19; x++) coverage[static_cast<size_t>(x)] = 1.0f;
    const std::vector<float> field = DistanceField(coverage, 32, 1, 4.0f);
    EXPECT_FLOAT_EQ(field[10], 0.5f + 0.5f / 8.0f);
    EXPECT_FLOAT_EQ(field[9], 0.5f - 0.5f / 8.0f);
    // The middle of the bar is 4.5 px from either edge: 0.5 + 4.5 / 8 = 1.0625, so the clamped 1
    // is expected.
    EXPECT_FLOAT_EQ(field[14], 0.5f + 4.5f / 8.0f > 1.0f ? 1.0f : 0.5f + 4.5f / 8.0f);
    EXPECT_FLOAT_EQ(field[0], 0.0f);
    EXPECT_GT(field[12], field[11]);
    // Nothing inside, or everything: flat.
    EXPECT_FLOAT_EQ(DistanceField(std::vector<float>(4, 0.0f), 2, 2, 2.0f)[3], 0.0f);
    EXPECT_FLOAT_EQ(DistanceField(std::vector<float>(4, 1.0f), 2, 2, 2.0f)[3], 1.0f);
}

// ---- Text ----

class TextTest : public UiTest {
protected:
    Text& Label(const std::string& s, glm::vec2 size, float fontSize = 20.0f) {
        Text& t = Box("Text", size).gameObject().AddComponent<Text>();
        t.SetFontSize(fontSize);
        t.SetText(s);
        return t;
    }
};

// An empty string still has one line, and a trailing newline opens a second, empty one. A word
// wider than the box is cut between letters.
TEST_F(TextTest, WrapsAtWordsAndCutsWordsLongerThanTheLine) {
    struct Case {
        const char* text;
        float width;
        int lines;
    } cases[] = {
        {"one two three", 1000, 1}, {"one two three", 75, 3},         {"one\ntwo", 1000, 2},
        {"trailing\n", 1000, 2},    {"averyveryverylongword", 60, 5}, {"", 100, 1},
    };
    for (const Case& c : cases) {
        Text& t = Label(c.text, {c.width, 500});
        t.Rebuild();
        EXPECT_EQ(t.layout().lineCount, c.lines) << c.text;
        for (const PlacedGlyph& g : t.layout().glyphs) {
            EXPECT_LE(g.hi.x - t.rectTransform().rect().xMin(), c.width + Font::kSpread) << c.text;
        }
        t.gameObject().SetActive(false);
    }
}

TEST_F(TextTest, AlignmentPlacesTheBlockInTheRectangle) {
    Text& t = Label("Hi", {200, 100});
    struct Case {
        TextAnchor anchor;
        float hFraction;  // where the line's free space goes
        int row;
    } cases[] = {{TextAnchor::UpperLeft, 0, 0}, {TextAnchor::MiddleCenter, 0.5f, 1}, {TextAnchor::LowerRight, 1, 2}};
    const float width = t.preferredWidth();
    for (const Case& c : cases) {
        t.SetAlignment(c.anchor);
        t.Rebuild();
        const TextLayout& l = t.layout();
        // The rectangle is centred on its origin, so its left edge is at -100. None, half or all
        // of the free width goes before the line; the rows below share out the free height in the
        // same way.
        EXPECT_NEAR(l.caret[0].x, -100.0f + (200.0f - width) * c.hFraction, 1e-3f);
        const float top = 50.0f - (100.0f - l.lineHeight) * 0.5f * static_cast<float>(c.row);
        // The caret sits on the baseline, one ascender below the line's top. Font metrics are in
        // units of Font::kBaseSize and are scaled to the label's size of 20.
        EXPECT_NEAR(l.caret[0].y, top - t.font()->ascender() * 20.0f / Font::kBaseSize, 1e-3f);
    }
}

TEST_F(TextTest, KerningTightensPairsAndPreferredSizeFollowsTheText) {
    Text& av = Label("AV", {500, 100});
    Text& ax = Label("AX", {500, 100});
    const std::shared_ptr<Font> f = av.font();
    ASSERT_TRUE(f);
    const float scale = 20.0f / Font::kBaseSize;
    EXPECT_LT(f->Kerning(U'A', U'V'), 0.0f);
    EXPECT_NEAR(av.preferredWidth(), (f->Glyph(U'A').advance + f->Glyph(U'V').advance + f->Kerning(U'A', U'V')) * scale,
                1e-3f);
    EXPECT_GT(ax.preferredWidth() - av.preferredWidth(), 0.0f);
    // Preferred height is the wrapped height at the rectangle's width.
    Text& para = Label("one two three four five six", {60, 100});
    // At 60 units no two of the six words share a line. No Rebuild comes first: the preferred
    // height is worked out on request.
    EXPECT_NEAR(para.preferredHeight(), 6.0f * f->lineHeight() * scale, 1e-3f);
}

// At 4 vertices a glyph this text needs 80000, more than one mesh may hold. The layout keeps every
// glyph and only the mesh stops early.
TEST_F(TextTest, TextBeyondWhatOneMeshHoldsIsCutNotCorrupted) {
    Text& t = Label(std::string(20000, 'x'), {100000, 100000}, 2.0f);
    t.Rebuild();
    EXPECT_EQ(t.layout().glyphs.size(), 20000u);
    // Integer division rounds the limit down to whole quads, so no glyph is left with some of its
    // corners missing.
    EXPECT_EQ(t.mesh().vertexCount(), static_cast<int>(engine::Mesh::kMaxVertices / 4 * 4));
    EXPECT_TRUE(t.mesh().Validate());
    Frame();
    ASSERT_EQ(canvas->batches().size(), 1u);
    EXPECT_TRUE(canvas->batches()[0].mesh->Validate());
}

// Malformed input is replaced, not dropped. In these cases each bad byte gives one U+FFFD, so a
// cut-off sequence of two bytes gives two and the encoded surrogate three.
TEST(Utf8Test, MalformedBytesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::u32string decoded;
    } cases[] = {
        {"ab", U"ab"},
        {"\xc3\xa9\xce\xa9\xd0\x96", U"\u00e9\u03a9\u0416"},
        {"\xf0\x9f\x98\x80", U"\U0001F600"},
        {"a\xffz", U"a\uFFFDz"},
        {"\xc3", U"\uFFFD"},
        {"\xe2\x82", U"\uFFFD\uFFFD"},
        {"\xc0\xaf", U"\uFFFD\uFFFD"},            // overlong
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeUtf8(c.bytes), c.decoded) << c.bytes;
        std::string back;
        for (char32_t ch : c.decoded) AppendUtf8(back, ch);
        // Malformed bytes do not come back, so the round trip is compared with the decoded text.
        // U+FFFD itself encodes to valid UTF-8 and survives it.
        EXPECT_EQ(DecodeUtf8(back), c.decoded);
    }
}

}  // namespace
}  // namespace kestrow_test
