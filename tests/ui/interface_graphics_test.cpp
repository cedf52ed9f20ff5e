// The corner mesh: its cells, squeezes, progress clip and texture coordinates; the distance-field
// channels; and the generated sprites.
#include <cmath>
#include <vector>

#include "engine/render/texture.h"
#include "tests/engine_ui/ui_fixture.h"
#include "ui/interface_graphics.h"
#include "ui/interface_sprites.h"

namespace Kestrow::Ui {
namespace {

using engine::ui::Rect;

class CornerImageTest : public kestrow_test::UiTest {
protected:
    CornerImage& Corner(glm::vec2 size, float innerSize, bool sprite = true) {
        engine::ui::RectTransform& rt = Box("Corner", size);
        CornerImage& image = rt.gameObject().AddComponent<CornerImage>();
        image.innerSize = innerSize;
        if (sprite) image.SetSprite(InterfaceSprites::Get().corner);
        return image;
    }
    static const engine::Mesh& Built(CornerImage& image) {
        image.SetVerticesDirty();
        image.Rebuild();
        return image.mesh();
    }
    // The sprite's texture coordinates.
    struct Uv {
        float u0, u1, vB, vT;
    };
    static Uv SpriteUv() {
        const engine::ui::Sprite& s = *InterfaceSprites::Get().corner;
        const float tw = static_cast<float>(s.texture->width()), th = static_cast<float>(s.texture->height());
        return {s.rect.x / tw, (s.rect.x + s.rect.width) / tw, s.rect.y / th, (s.rect.y + s.rect.height) / th};
    }
    static std::vector<int> CellsOf(const engine::Mesh& m) {
        // The cell each group of six indices belongs to, by its first index (unique per cell).
        static const int first[9] = {1, 2, 2, 5, 5, 7, 8, 10, 11};
        static const int second[9] = {0, 1, 6, 4, 9, 6, 12, 9, 10};
        std::vector<int> cells;
        for (size_t i = 0; i + 5 < m.triangles.size(); i += 6) {
            for (int c = 0; c < 9; c++) {
                if (m.triangles[i] == first[c] && m.triangles[i + 1] == second[c]) cells.push_back(c);
            }
        }
        return cells;
    }
};

TEST_F(CornerImageTest, EveryCellOnGivesTheFixedIndexTable) {
    CornerImage& image = Corner({200, 100}, 20);
    const engine::Mesh& m = Built(image);
    const std::vector<uint16_t> expected = {1, 0,  5, 5, 0,  4,  2,  1, 6,  6,  1, 5,  2,  6,  3,  3,  6,  7,
                                            5, 4,  9, 9, 4,  8,  5,  9, 10, 10, 6, 5,  7,  6,  11, 11, 6,  10,
                                            8, 12, 9, 9, 12, 13, 10, 9, 14, 14, 9, 13, 11, 10, 15, 15, 10, 14};
    EXPECT_EQ(m.triangles, expected);
    ASSERT_EQ(m.vertices.size(), 16u);
    // Grid lines: the corner cells reach a quarter of their size beyond the rectangle.
    const float lines[4] = {-100 - 5, -100 + 15, 100 - 15, 100 + 5};
    for (int c = 0; c < 4; c++) EXPECT_FLOAT_EQ(m.vertices[static_cast<size_t>(c)].x, lines[c]);
    const Uv uv = SpriteUv();
    // Outer corners show the sprite's top right, inner ones its bottom left.
    EXPECT_FLOAT_EQ(m.uv[0].x, uv.u1);
    EXPECT_FLOAT_EQ(m.uv[0].y, uv.vT);
    EXPECT_FLOAT_EQ(m.uv[5].x, uv.u0);
    EXPECT_FLOAT_EQ(m.uv[5].y, uv.vB);
    for (size_t i = 0; i < 16; i++) {
        EXPECT_EQ(m.normals[i], glm::vec3(0, 0, 1));
        EXPECT_EQ(m.uv2[i], glm::vec2(0.0f));
    }
}

TEST_F(CornerImageTest, SwitchedOffCellsLeaveTheirTriangles) {
    CornerImage& image = Corner({200, 100}, 20);
    image.quadrants.c1 = {false, false, false};
    image.quadrants.c0.x = false;
    EXPECT_EQ(CellsOf(Built(image)), (std::vector<int>{0, 2, 3, 5, 8}));
}

TEST_F(CornerImageTest, ALowButtonIsSqueezedToItsMiddleWithTheCutTexel) {
    CornerImage& image = Corner({100, 30}, 40);
    const engine::Mesh& m = Built(image);
    // No middle row; the two inner rows meet at the vertical centre.
    for (int cell : CellsOf(m)) EXPECT_NE(cell / 3, 1) << "cell " << cell;
    EXPECT_EQ(CellsOf(m).size(), 6u);
    const Uv uv = SpriteUv();
    // Y0 = -15 - 10, Y1 = -15 + 30: the centre lies 25/40 of the way in.
    const float vIn = uv.vT + (uv.vB - uv.vT) * 0.625f;
    for (int c = 0; c < 4; c++) {
        EXPECT_FLOAT_EQ(m.vertices[static_cast<size_t>(4 + c)].y, 0.0f);
        EXPECT_FLOAT_EQ(m.vertices[static_cast<size_t>(8 + c)].y, 0.0f);
        EXPECT_NEAR(m.uv[static_cast<size_t>(4 + c)].y, vIn, 1e-6f);
    }
    // Wide enough: the columns are not squeezed.
    EXPECT_FLOAT_EQ(m.vertices[1].x, -50 + 30);
}

TEST_F(CornerImageTest, ALeftColumnNarrowerThanACellIsCutAtTheRightEdge) {
    CornerImage& image = Corner({10, 200}, 40);
    image.quadrants.c1 = {false, false, false};
    image.quadrants.c2 = {false, false, false};
    const engine::Mesh& m = Built(image);
    const Uv uv = SpriteUv();
    // X0 = -5 - 10 and X1 = -5 + 30: the right edge (5) lies half way.
    EXPECT_FLOAT_EQ(m.vertices[0].x, -15.0f);
    EXPECT_FLOAT_EQ(m.vertices[1].x, 5.0f);
    EXPECT_FLOAT_EQ(m.vertices[2].x, 5.0f);
    EXPECT_NEAR(m.uv[1].x, uv.u1 + (uv.u0 - uv.u1) * 0.5f, 1e-6f);
    EXPECT_EQ(CellsOf(m), (std::vector<int>{0, 3, 6}));
}

TEST_F(CornerImageTest, ProgressClipsFromTheRectanglesLeftEdge) {
    const Uv uv = SpriteUv();
    {
        // Half a long bar: the right corners go, the cut shows the stretched middle texel column.
        CornerImage& bar = Corner({400, 40}, 20);
        bar.SetProgress(0.5f);
        const engine::Mesh& m = Built(bar);
        EXPECT_FLOAT_EQ(m.vertices[2].x, 0.0f);
        EXPECT_FLOAT_EQ(m.vertices[3].x, 0.0f);
        EXPECT_FLOAT_EQ(m.uv[3].x, uv.u0);
        for (int cell : CellsOf(m)) EXPECT_NE(cell % 3, 2);
        EXPECT_EQ(CellsOf(m).size(), 6u);
    }
    {
        // A sliver still shows the part of the left cells outside the rectangle.
        CornerImage& bar = Corner({400, 40}, 20);
        bar.SetProgress(0.001f);
        const engine::Mesh& m = Built(bar);
        const float F = -200.0f + 0.4f;
        EXPECT_FLOAT_EQ(m.vertices[0].x, -205.0f);
        EXPECT_NEAR(m.vertices[1].x, F, 1e-4f);
        EXPECT_NEAR(m.uv[1].x, uv.u1 + (uv.u0 - uv.u1) * ((F + 205.0f) / 20.0f), 1e-5f);
        EXPECT_EQ(CellsOf(m), (std::vector<int>{0, 3, 6}));
    }
    for (const float nothing : {0.0f, -0.5f}) {
        CornerImage& bar = Corner({400, 40}, 20);
        bar.SetProgress(nothing);
        EXPECT_TRUE(Built(bar).vertices.empty()) << nothing;
    }
}

TEST_F(CornerImageTest, WithoutASpriteOneFlatTexelCoversTheRectangle) {
    CornerImage& image = Corner({120, 60}, 20, false);
    image.uOffset = 3;
    const engine::Mesh& m = Built(image);
    glm::vec2 lo(1e9f), hi(-1e9f);
    for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
        const glm::vec3 a = m.vertices[m.triangles[t]], b = m.vertices[m.triangles[t + 1]],
                        c = m.vertices[m.triangles[t + 2]];
        const float area = std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
        if (area == 0.0f) continue;
        for (uint16_t i : {m.triangles[t], m.triangles[t + 1], m.triangles[t + 2]}) {
            EXPECT_EQ(m.uv[i], glm::vec2(3.0f, 0.0f));
            lo = glm::min(lo, glm::vec2(m.vertices[i]));
            hi = glm::max(hi, glm::vec2(m.vertices[i]));
        }
    }
    EXPECT_EQ(lo, glm::vec2(-60, -30));
    EXPECT_EQ(hi, glm::vec2(60, 30));
}

TEST_F(CornerImageTest, AnEmptySpriteRectangleDrawsWithoutDividingByNothing) {
    auto empty = std::make_shared<engine::ui::Sprite>(*InterfaceSprites::Get().corner);
    empty->rect.width = 0.0f;
    empty->rect.height = 0.0f;
    CornerImage& image = Corner({80, 40}, 20, false);
    image.SetSprite(empty);
    const engine::Mesh& m = Built(image);
    for (const glm::vec3& v : m.vertices) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
    for (const glm::vec2& uv : m.uv) EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
}

TEST_F(CornerImageTest, DistanceFieldSettingsWriteTheirOffsetsAndMarkOnlyChanges) {
    CornerImage& image = Corner({80, 40}, 20);
    DistanceFieldSettings& df = image.gameObject().AddComponent<DistanceFieldSettings>();
    const engine::Mesh& plain = Built(image);
    for (size_t i = 0; i < plain.vertices.size(); i++) {
        EXPECT_EQ(plain.uv2[i], glm::vec2(0.0f));
        EXPECT_EQ(plain.uv3[i], glm::vec2(0.0f));
    }
    df.SetFill(0.3f);
    df.SetOutline(0.5f);
    df.SetCutoff(0.4f);
    EXPECT_TRUE(image.verticesDirty());
    image.Rebuild();
    for (size_t i = 0; i < image.mesh().vertices.size(); i++) {
        EXPECT_NEAR(image.mesh().uv3[i].y, -0.7f, 1e-6f);
        EXPECT_NEAR(image.mesh().uv3[i].x, -0.1f, 1e-6f);
        EXPECT_EQ(image.mesh().uv2[i], glm::vec2(-0.5f, 0.0f));
    }
    df.SetFill(0.3f);  // no change, no rebuild
    EXPECT_FALSE(image.verticesDirty());
}

TEST(InterfaceSprites, TheCornersEdgeLiesWhereTheRectanglesEdgeFalls) {
    const InterfaceSprites& s = InterfaceSprites::Get();
    const engine::ui::Sprite& corner = *s.corner;
    EXPECT_FLOAT_EQ(corner.border.z, InterfaceSprites::kSlot * InterfaceSprites::kCornerMargin);
    // Along the sprite's left column (the stretched edge) the field crosses 0.5 three quarters up.
    const int x = static_cast<int>(corner.rect.x), y0 = static_cast<int>(corner.rect.y);
    const int edge = static_cast<int>(InterfaceSprites::kSlot * (1.0f - InterfaceSprites::kCornerMargin));
    EXPECT_GT(s.atlas->GetPixel(x, y0 + edge - 2).a, 0.5f);
    EXPECT_LT(s.atlas->GetPixel(x, y0 + edge + 1).a, 0.5f);
    EXPECT_FLOAT_EQ(s.atlas->GetPixel(x, y0).a, 1.0f);  // the centre texel is solid
    // The gutter repeats the edge, so sampling at the sprite's edge reads the sprite.
    EXPECT_EQ(s.atlas->GetPixel(x - 1, y0 + 3).a, s.atlas->GetPixel(x, y0 + 3).a);
    // Every icon has an inside and an outside.
    for (int i = 0; i < static_cast<int>(Icon::Count); i++) {
        const engine::ui::Sprite& icon = *s.icon(static_cast<Icon>(i));
        float lo = 1.0f, hi = 0.0f;
        for (int py = 0; py < InterfaceSprites::kSlot; py++) {
            for (int px = 0; px < InterfaceSprites::kSlot; px++) {
                const float a =
                    s.atlas->GetPixel(static_cast<int>(icon.rect.x) + px, static_cast<int>(icon.rect.y) + py).a;
                lo = std::min(lo, a);
                hi = std::max(hi, a);
            }
        }
        EXPECT_EQ(lo, 0.0f) << "icon " << i;
        EXPECT_GT(hi, 0.7f) << "icon " << i;  // an inside past the outline band
    }
}

}  // namespace
}  // namespace Kestrow::Ui
