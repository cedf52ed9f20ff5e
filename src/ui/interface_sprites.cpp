/*
 * Describes the interface's shapes as signed-distance formulas and packs them into one texture
 * atlas. Simple shapes are joined with std::min and cut out of one another with std::max against a
 * negated distance, and IconDistance picks the formula for an icon. Make samples a shape into a
 * coverage grid, turns the grid into a distance field, writes that into the alpha of the shape's
 * slot, and uploads the pixels once all slots are filled. The corner takes slot 0, the ring slot 1
 * and icon i slot 2 + i, so the order of the enum fixes the layout.
 */
#include "ui/interface_sprites.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/texture.h"
#include "engine/ui/distance_field.h"

namespace Kestrow::Ui {

namespace {

constexpr float kPi = 3.14159265358979f;

// Signed distances, negative inside.
float Circle(glm::vec2 p, glm::vec2 c, float r) { return glm::length(p - c) - r; }

// Measures to the nearest point of the segment from a to b. h is how far along the segment p
// projects, held to 0..1, which is what makes the ends round.
float Capsule(glm::vec2 p, glm::vec2 a, glm::vec2 b, float halfWidth) {
    const glm::vec2 pa = p - a, ba = b - a;
    // The floor under the divisor covers a segment of no length: h becomes 0 and the shape is a
    // circle around a.
    const float h = std::clamp(glm::dot(pa, ba) / std::max(glm::dot(ba, ba), 1e-12f), 0.0f, 1.0f);
    return glm::length(pa - ba * h) - halfWidth;
}

// half already includes the rounding, so radius must not exceed its smaller side. The box is
// shrunk by radius, measured, and grown back by the final subtraction; the std::min term supplies
// the negative depth inside the shrunk box, where the length is 0.
float RoundedBox(glm::vec2 p, glm::vec2 c, glm::vec2 half, float radius) {
    const glm::vec2 q = glm::abs(p - c) - half + glm::vec2(radius);
    return glm::length(glm::max(q, glm::vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

// A ring of radius r and half width w from angle a0 to a1 (radians, counter-clockwise), with round
// ends.
float Arc(glm::vec2 p, glm::vec2 c, float r, float w, float a0, float a1) {
    const glm::vec2 d = p - c;
    // atan2 gives -pi to pi, and the loop only adds turns, so a0 must not lie below -pi. With a0 =
    // -0.35 pi and a1 = pi, a point at -0.9 pi becomes 1.1 pi, past a1, and is measured to the
    // nearer round end.
    float a = std::atan2(d.y, d.x);
    while (a < a0) a += 2.0f * kPi;
    if (a <= a1) return std::abs(glm::length(d) - r) - w;
    const glm::vec2 e0 = c + r * glm::vec2(std::cos(a0), std::sin(a0));
    const glm::vec2 e1 = c + r * glm::vec2(std::cos(a1), std::sin(a1));
    return std::min(glm::length(p - e0), glm::length(p - e1)) - w;
}

// Inside a triangle (counter-clockwise corners): the largest edge distance, negative inside.
float Triangle(glm::vec2 p, glm::vec2 a, glm::vec2 b, glm::vec2 c) {
    // The normal is the edge turned clockwise, which points outward only for counter-clockwise
    // corners. Given clockwise ones, no point would be behind all three edges and the triangle
    // would vanish.
    auto edge = [&](glm::vec2 u, glm::vec2 v) {
        const glm::vec2 n = glm::normalize(glm::vec2(v.y - u.y, u.x - v.x));
        return glm::dot(p - u, n);
    };
    return std::max(edge(a, b), std::max(edge(b, c), edge(c, a)));
}

// Make draws 24 pixels to an icon unit, so a line comes out 2 * 0.16 * 24 = 7.68 pixels wide.
constexpr float kStroke = 0.16f;  // half the width of every icon line

float Chevron(glm::vec2 p) {  // pointing left
    return std::min(Capsule(p, {0.25f, 0.6f}, {-0.33f, 0.0f}, kStroke),
                    Capsule(p, {-0.33f, 0.0f}, {0.25f, -0.6f}, kStroke));
}

float UndoArrow(glm::vec2 p) {
    // A three-quarter turn over the top, ending in a head on the left that points down.
    const glm::vec2 c(0.1f, -0.05f);
    const float r = 0.5f;
    // Runs counter-clockwise from -63 to 180 degrees, so it ends at c + (-r, 0), directly left of
    // the centre.
    const float arc = Arc(p, c, r, kStroke, -0.35f * kPi, 1.0f * kPi);
    // The head starts 0.08 above the arc's end and reaches 0.42 below it; the overlap joins the
    // two without a gap.
    const glm::vec2 tip = c + glm::vec2(-r, -0.42f);
    const float head = Triangle(p, tip, c + glm::vec2(-r + 0.34f, 0.08f), c + glm::vec2(-r - 0.34f, 0.08f));
    return std::min(arc, head - 0.02f);
}

float Gamepad(glm::vec2 p) {
    float body = RoundedBox(p, {0.0f, 0.08f}, {0.78f, 0.36f}, 0.3f);
    body = std::min(body, Circle(p, {-0.5f, -0.22f}, 0.32f));
    body = std::min(body, Circle(p, {0.5f, -0.22f}, 0.32f));
    // The cross and the two round buttons are gathered first, then cut from the finished body in
    // one step. Cutting them earlier would let a later std::min fill them again.
    float holes = RoundedBox(p, {-0.45f, 0.08f}, {0.2f, 0.065f}, 0.03f);
    holes = std::min(holes, RoundedBox(p, {-0.45f, 0.08f}, {0.065f, 0.2f}, 0.03f));
    holes = std::min(holes, Circle(p, {0.36f, 0.18f}, 0.085f));
    holes = std::min(holes, Circle(p, {0.56f, 0.0f}, 0.085f));
    return std::max(body, -holes);
}

// An outline of width 2 * kStroke along a rounded box's edge.
float BoxOutline(glm::vec2 p, glm::vec2 c, glm::vec2 half, float radius) {
    // The line straddles the box's edge, so the shape reaches kStroke beyond half on every side.
    return std::abs(RoundedBox(p, c, half, radius)) - kStroke;
}

float Play(glm::vec2 p) {
    // A triangle with rounded corners: the sharp one shrunk, then grown by the rounding.
    const float round = 0.14f;
    return Triangle(p, {-0.38f, -0.5f}, {0.52f, 0.0f}, {-0.38f, 0.5f}) - round;
}

float Duplicate(glm::vec2 p) {
    // A card behind (its outline hidden where the front one lies) and a card in front with a plus
    // cut out of it.
    const glm::vec2 back(0.22f, 0.22f), front(-0.14f, -0.14f);
    const float frontBody = RoundedBox(p, front, glm::vec2(0.5f), 0.16f);
    // The front card is grown by 0.14 before it is cut away, which leaves a gap of that width
    // between the two cards.
    const float behind = std::max(BoxOutline(p, back, glm::vec2(0.42f), 0.12f), -(frontBody - 0.14f));
    const float plus = std::min(Capsule(p - front, {-0.26f, 0.0f}, {0.26f, 0.0f}, 0.1f),
                                Capsule(p - front, {0.0f, -0.26f}, {0.0f, 0.26f}, 0.1f));
    return std::min(behind, std::max(frontBody, -plus));
}

float Trash(glm::vec2 p) {
    // A filled bin with two slots, under a lid with a handle: small, it still reads as one.
    float d = Capsule(p, {-0.62f, 0.46f}, {0.62f, 0.46f}, 0.11f);
    d = std::min(d, RoundedBox(p, {0.0f, 0.62f}, {0.17f, 0.08f}, 0.06f));
    float bin = RoundedBox(p, {0.0f, -0.22f}, {0.44f, 0.5f}, 0.14f);
    // The slots are cut from the bin alone, before it is joined with the lid and handle.
    bin = std::max(bin, -Capsule(p, {-0.16f, 0.06f}, {-0.16f, -0.5f}, 0.07f));
    bin = std::max(bin, -Capsule(p, {0.16f, 0.06f}, {0.16f, -0.5f}, 0.07f));
    return std::min(d, bin);
}

float Clipboard(glm::vec2 p) {
    float d = BoxOutline(p, {0.0f, -0.08f}, {0.46f, 0.62f}, 0.16f);
    d = std::max(d, -RoundedBox(p, {0.0f, 0.56f}, {0.3f, 0.16f}, 0.1f));  // the clip sits in a gap
    // Joined only after the cut above, which would otherwise remove it. The cut is 0.3 half wide
    // and the clip 0.2, so 0.1 stays open on either side.
    d = std::min(d, RoundedBox(p, {0.0f, 0.56f}, {0.2f, 0.13f}, 0.08f));
    d = std::min(d, Capsule(p, {-0.2f, 0.12f}, {0.2f, 0.12f}, kStroke * 0.7f));
    return std::min(d, Capsule(p, {-0.2f, -0.22f}, {0.12f, -0.22f}, kStroke * 0.7f));
}

// A loudspeaker facing right, its cone on the left half.
float Speaker(glm::vec2 p) {
    const float box = RoundedBox(p, {-0.62f, 0.0f}, {0.16f, 0.2f}, 0.05f);
    const float cone = Triangle(p, {-0.5f, 0.0f}, {-0.05f, -0.55f}, {-0.05f, 0.55f}) - 0.04f;
    return std::min(box, cone);
}

float KeyboardIcon(glm::vec2 p) {
    const float body = RoundedBox(p, {0.0f, 0.0f}, {0.85f, 0.5f}, 0.14f);
    // A starting distance outside every key; the first std::min replaces it wherever a key is
    // nearer.
    float keys = 1.0f;
    for (int row = 0; row < 2; row++) {
        for (int col = 0; col < 5; col++) {
            // Key centres run from -0.56 to 0.56 in x, in rows at 0.25 and 0.01; the long bar
            // below sits at -0.25.
            const glm::vec2 c(-0.56f + 0.28f * static_cast<float>(col), 0.25f - 0.24f * static_cast<float>(row));
            keys = std::min(keys, RoundedBox(p, c, {0.085f, 0.07f}, 0.02f));
        }
    }
    keys = std::min(keys, RoundedBox(p, {0.0f, -0.25f}, {0.42f, 0.07f}, 0.02f));
    return std::max(body, -keys);
}

}  // namespace

// Mirrored and turned icons change the point instead of the shape. Such a change keeps lengths, so
// the result is still a true distance to the drawn shape's parts.
float InterfaceSprites::IconDistance(Icon icon, float x, float y) {
    const glm::vec2 p(x, y);
    switch (icon) {
    case Icon::Close:
        return std::min(Capsule(p, {-0.55f, -0.55f}, {0.55f, 0.55f}, kStroke),
                        Capsule(p, {-0.55f, 0.55f}, {0.55f, -0.55f}, kStroke));
    case Icon::Check:
        return std::min(Capsule(p, {-0.62f, 0.02f}, {-0.18f, -0.45f}, kStroke),
                        Capsule(p, {-0.18f, -0.45f}, {0.62f, 0.5f}, kStroke));
    case Icon::Undo: return UndoArrow(p);
    case Icon::Redo: return UndoArrow({-p.x, p.y});
    case Icon::Gamepad: return Gamepad(p);
    case Icon::Spinner: return Arc(p, {0.0f, 0.0f}, 0.62f, kStroke, 0.0f, 1.5f * kPi);
    case Icon::ChevronLeft: return Chevron(p);
    case Icon::ChevronRight: return Chevron({-p.x, p.y});
    // The left chevron has its tip at (-0.33, 0). Here -p.y = -0.33 and p.x = 0 give p = (0,
    // 0.33), so the tip points up.
    case Icon::ChevronUp: return Chevron({-p.y, p.x});
    case Icon::ChevronDown: return Chevron({p.y, -p.x});
    case Icon::Plus:
        return std::min(Capsule(p, {-0.6f, 0.0f}, {0.6f, 0.0f}, kStroke),
                        Capsule(p, {0.0f, -0.6f}, {0.0f, 0.6f}, kStroke));
    case Icon::Minus: return Capsule(p, {-0.6f, 0.0f}, {0.6f, 0.0f}, kStroke);
    case Icon::Menu: {
        float d = Capsule(p, {-0.6f, 0.45f}, {0.6f, 0.45f}, kStroke);
        d = std::min(d, Capsule(p, {-0.6f, 0.0f}, {0.6f, 0.0f}, kStroke));
        return std::min(d, Capsule(p, {-0.6f, -0.45f}, {0.6f, -0.45f}, kStroke));
    }
    case Icon::Play: return Play(p);
    case Icon::Duplicate: return Duplicate(p);
    case Icon::Trash: return Trash(p);
    case Icon::Clipboard: return Clipboard(p);
    case Icon::Sound:
        return std::min({Speaker(p), Arc(p, {-0.1f, 0.0f}, 0.38f, kStroke * 0.8f, -0.3f * kPi, 0.3f * kPi),
                         Arc(p, {-0.1f, 0.0f}, 0.7f, kStroke * 0.8f, -0.3f * kPi, 0.3f * kPi)});
    case Icon::Muted:
        return std::min({Speaker(p), Capsule(p, {0.28f, -0.3f}, {0.8f, 0.3f}, kStroke * 0.8f),
                         Capsule(p, {0.28f, 0.3f}, {0.8f, -0.3f}, kStroke * 0.8f)});
    case Icon::Keyboard: return KeyboardIcon(p);
    case Icon::Count: break;
    }
    // Positive everywhere, so a value without a shape, such as Count, rasterises to an empty slot.
    return 1.0f;
}

namespace {

// Coverage of a shape over a slot, four by four samples a pixel.
template <class Inside>
std::vector<float> Rasterise(Inside inside) {
    // The result is row by row, kSlot values to a row. inside receives positions in slot pixels,
    // not icon units.
    const int n = InterfaceSprites::kSlot;
    std::vector<float> coverage(static_cast<size_t>(n) * n, 0.0f);
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            int hits = 0;
            for (int sy = 0; sy < 4; sy++) {
                for (int sx = 0; sx < 4; sx++) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel, evenly about its
                    // centre. An edge pixel with 6 of 16 samples inside gets 0.375.
                    const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f;
                    const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f;
                    hits += inside(px, py) ? 1 : 0;
                }
            }
            coverage[static_cast<size_t>(y) * n + x] = static_cast<float>(hits) / 16.0f;
        }
    }
    return coverage;
}

}  // namespace

InterfaceSprites InterfaceSprites::Make() {
    // With 20 icons this is 22 slots. At 8 columns and a pitch of 64 + 2 * 2 = 68 pixels, the
    // division rounds up to 3 rows and the atlas measures 544 by 204.
    const int slots = 2 + static_cast<int>(Icon::Count);
    const int pitch = kSlot + 2 * kGutter;
    const int rows = (slots + kColumns - 1) / kColumns;
    const int width = kColumns * pitch, height = rows * pitch;
    // Colour is white throughout and only alpha is written later, so filtering between texels
    // never mixes in a darker colour.
    std::vector<glm::vec4> pixels(static_cast<size_t>(width) * height, glm::vec4(1.0f, 1.0f, 1.0f, 0.0f));

    InterfaceSprites s;
    s.atlas = std::make_shared<engine::Texture2D>(width, height);
    s.atlas->name = "InterfaceSprites";
    s.atlas->SetFilterMode(engine::FilterMode::Bilinear);

    // Writes one field into the pixel buffer and returns the sprite that shows it. The sprite's
    // rectangle leaves the gutter out: slot 9 is column 1, row 1, so it starts at (70, 70).
    auto place = [&](int slot, const std::vector<float>& field, glm::vec4 border) {
        const int ox = (slot % kColumns) * pitch + kGutter, oy = (slot / kColumns) * pitch + kGutter;
        for (int y = -kGutter; y < kSlot + kGutter; y++) {
            for (int x = -kGutter; x < kSlot + kGutter; x++) {
                // Clamping repeats the edge texels: x = -2 and -1 both read column 0, and 64 and
                // 65 read column 63.
                const int sx = std::clamp(x, 0, kSlot - 1), sy = std::clamp(y, 0, kSlot - 1);
                pixels[static_cast<size_t>(oy + y) * width + (ox + x)].a = field[static_cast<size_t>(sy) * kSlot + sx];
            }
        }
        auto sprite = std::make_shared<engine::ui::Sprite>();
        sprite->texture = s.atlas;
        sprite->rect = engine::ui::Rect{static_cast<float>(ox), static_cast<float>(oy), static_cast<float>(kSlot),
                                        static_cast<float>(kSlot)};
        sprite->border = border;
        return sprite;
    };

    const float size = static_cast<float>(kSlot);
    // 64 * 0.75 = 48 pixels, with the centre at the slot's lower-left corner. The margin of 16
    // goes into the border's z and w, which CornerImage divides by the sprite's size to get 0.25.
    const float radius = size * (1.0f - kCornerMargin);
    const std::vector<float> corner = engine::ui::DistanceField(
        Rasterise([&](float x, float y) { return x * x + y * y <= radius * radius; }), kSlot, kSlot, kCornerSpread);
    const float margin = size * kCornerMargin;
    s.corner = place(0, corner, glm::vec4(0.0f, 0.0f, margin, margin));
    // The band runs from 48 - 9 = 39 to 48 pixels, so its outer edge coincides with the corner's.
    const float inner = radius - kRingWidth;
    const std::vector<float> ring = engine::ui::DistanceField(Rasterise([&](float x, float y) {
                                                                  const float d2 = x * x + y * y;
                                                                  return d2 <= radius * radius && d2 >= inner * inner;
                                                              }),
                                                              kSlot, kSlot, kCornerSpread * 0.5f);
    s.ring = place(1, ring, glm::vec4(0.0f, 0.0f, margin, margin));

    // Icons fill the slot's middle 48 pixels; the rest leaves room for the outline and shadow.
    const float half = 24.0f, centre = size * 0.5f;
    for (int i = 0; i < static_cast<int>(Icon::Count); i++) {
        const Icon icon = static_cast<Icon>(i);
        const std::vector<float> field =
            engine::ui::DistanceField(Rasterise([&](float x, float y) {
                                          // Maps slot pixels to icon units: 32 becomes 0, 8
                                          // becomes -1 and 56 becomes 1.
                                          return IconDistance(icon, (x - centre) / half, (y - centre) / half) <= 0.0f;
                                      }),
                                      kSlot, kSlot, kIconSpread);
        s.icons[static_cast<size_t>(i)] = place(2 + i, field, glm::vec4(0.0f));
    }
    // Has to follow the last place call, since that only fills the local buffer.
    s.atlas->SetPixels(pixels);
    s.atlas->Apply();
    return s;
}

const InterfaceSprites& InterfaceSprites::Get() {
    // A function-local static is built once, even if several threads arrive together. The first
    // call pays for 22 * 64 * 64 * 16 = 1,441,792 samples, and calling Make directly pays again
    // for a separate atlas.
    static const InterfaceSprites sprites = Make();
    return sprites;
}

}  // namespace Kestrow::Ui
