#include "ui/interface_graphics.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/render/texture.h"

namespace Kestrow::Ui {

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// a / b, or 0 where b is 0: a degenerate cell has no inside to measure in.
float Fraction(float a, float b) { return b == 0.0f ? 0.0f : a / b; }

// Six indices per cell (two triangles, the diagonal from the outer to the inner corner), rows
// bottom to top, left to right; the vertex of row r and column c is 4r + c.
constexpr std::array<std::array<uint16_t, 6>, 9> kCellIndices = {{
    {1, 0, 5, 5, 0, 4},        // c0.z bottom left
    {2, 1, 6, 6, 1, 5},        // c1.z bottom middle
    {2, 6, 3, 3, 6, 7},        // c2.z bottom right
    {5, 4, 9, 9, 4, 8},        // c0.y middle left
    {5, 9, 10, 10, 6, 5},      // c1.y centre
    {7, 6, 11, 11, 6, 10},     // c2.y middle right
    {8, 12, 9, 9, 12, 13},     // c0.x top left
    {10, 9, 14, 14, 9, 13},    // c1.x top middle
    {11, 10, 15, 15, 10, 14},  // c2.x top right
}};

}  // namespace

CornerImage::CornerImage() { SetMaterial(DistanceFieldMaterial()); }

void CornerImage::SetSprite(std::shared_ptr<engine::ui::Sprite> sprite) {
    if (sprite == spr) return;
    spr = std::move(sprite);
    SetAllDirty();
}

void CornerImage::SetProgress(float progress) {
    if (progress == prog) return;
    prog = progress;
    SetAllDirty();
}

engine::Texture* CornerImage::mainTexture() const { return spr ? spr->texture.get() : nullptr; }

void CornerImage::OnPopulateMesh(engine::Mesh& mesh) {
    if (!(prog > 0.0f)) return;  // nothing filled, nothing drawn (NaN included)
    const engine::ui::Rect r = rectTransform().rect();

    // Sprite measures. A sprite without a usable texture or with an empty rectangle draws like no
    // sprite: its borders would divide by nothing.
    float R = 0.0f, T = 0.0f;
    bool measured = false;  // without a sprite every cell extent is 0
    float u0 = static_cast<float>(uOffset), u1 = u0 + 1.0f, vB = 0.0f, vT = 1.0f;
    const engine::Texture2D* tex = spr ? spr->texture.get() : nullptr;
    if (tex && tex->width() > 0 && tex->height() > 0) {
        const float tw = static_cast<float>(tex->width()), th = static_cast<float>(tex->height());
        R = Fraction(spr->border.z, spr->rect.width);
        T = Fraction(spr->border.w, spr->rect.height);
        u0 = spr->rect.xMin() / tw + static_cast<float>(uOffset);
        u1 = u0 + spr->rect.width / tw;
        vB = spr->rect.yMin() / th;
        vT = vB + spr->rect.height / th;
        measured = true;
    }
    const float I = measured ? innerSize : 0.0f;
    const float Ro = R * I, Ri = (1.0f - R) * I, To = T * I, Ti = (1.0f - T) * I;

    const Quadrants& q = quadrants;
    const bool C0 = q.c0.any(), C2 = q.c2.any();
    const bool rowBottom = q.c0.z || q.c1.z || q.c2.z;
    const bool rowTop = q.c0.x || q.c1.x || q.c2.x;
    bool colOn[3] = {true, true, true};
    bool rowOn[3] = {true, true, true};

    float X0 = r.xMin(), X1 = r.xMin(), X2 = r.xMax(), X3 = r.xMax();
    if (C0) X0 = r.xMin() - Ro, X1 = r.xMin() + Ri;
    if (C2) X2 = r.xMax() - Ri, X3 = r.xMax() + Ro;
    float Y0 = r.yMin(), Y1 = r.yMin(), Y2 = r.yMax(), Y3 = r.yMax();
    if (rowBottom) Y0 = r.yMin() - To, Y1 = r.yMin() + Ti;
    if (rowTop) Y2 = r.yMax() - Ti, Y3 = r.yMax() + To;

    float uA = u0, uB = u0, uX3 = u1;
    const float uX0 = u1;
    float vIn = vB;

    // Narrower than the two inner parts: the corner cells are cut where they meet, not squashed.
    if (X2 < X1) {
        colOn[1] = false;
        if (C0 && C2) {
            const float m = (X1 + X2) * 0.5f;
            uA = uB = u1 + (u0 - u1) * Clamp01(Fraction(m - X0, X1 - X0));
            X1 = X2 = m;
        } else if (C0) {
            uA = uB = u1 + (u0 - u1) * Clamp01(Fraction(r.xMax() - X0, X1 - X0));
            X1 = X2 = r.xMax();
        } else if (C2) {
            uA = uB = u0 + (u1 - u0) * Clamp01(Fraction(r.xMin() - X2, X3 - X2));
            X1 = X2 = r.xMin();
        }
    }
    if (Y2 < Y1) {
        rowOn[1] = false;
        if (rowBottom && rowTop) {
            const float m = (Y1 + Y2) * 0.5f;
            vIn = vT + (vB - vT) * Clamp01(Fraction(m - Y0, Y1 - Y0));
            Y1 = Y2 = m;
        } else if (rowBottom) {
            vIn = vT + (vB - vT) * Clamp01(Fraction(r.yMax() - Y0, Y1 - Y0));
            Y1 = Y2 = r.yMax();
        } else if (rowTop) {
            vIn = vB + (vT - vB) * Clamp01(Fraction(r.yMin() - Y2, Y3 - Y2));
            Y1 = Y2 = r.yMin();
        } else {
            Y1 = r.yMin();
            Y2 = r.yMax();
        }
    }

    // The clip is measured on the rectangle, so a sliver of progress still shows the part of the
    // left cells that lies outside it.
    if (prog < 1.0f) {
        const float F = r.xMin() + (r.xMax() - r.xMin()) * prog;
        if (F < X1) {
            const float uF = u1 + (uA - u1) * Clamp01(Fraction(F - X0, X1 - X0));
            X1 = X2 = X3 = F;
            uA = uB = uX3 = uF;
            colOn[1] = colOn[2] = false;
        } else if (F < X2) {
            X2 = X3 = F;
            uB = uX3 = uA;
            colOn[2] = false;
        } else if (F < X3) {
            uX3 = uB + (u1 - uB) * Clamp01(Fraction(F - X2, X3 - X2));
            X3 = F;
        }
    }

    const float xs[4] = {X0, X1, X2, X3};
    const float us[4] = {uX0, uA, uB, uX3};
    const float ys[4] = {Y0, Y1, Y2, Y3};
    const float vs[4] = {vT, vIn, vIn, vT};
    const glm::vec4 c = color();
    mesh.vertices.reserve(16);
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            mesh.vertices.emplace_back(xs[col], ys[row], 0.0f);
            mesh.uv.emplace_back(us[col], vs[row]);
        }
    }
    mesh.normals.assign(16, glm::vec3(0.0f, 0.0f, 1.0f));
    mesh.tangents.assign(16, glm::vec4(0.0f));
    mesh.colors.assign(16, c);
    mesh.uv2.assign(16, glm::vec2(0.0f));
    mesh.uv3.assign(16, glm::vec2(0.0f));
    mesh.uv4.assign(16, glm::vec2(0.0f));

    const CornerImage::Column* columns[3] = {&q.c0, &q.c1, &q.c2};
    for (int row = 0; row < 3; row++) {  // z (bottom), y, x (top)
        for (int col = 0; col < 3; col++) {
            const Column& column = *columns[col];
            const bool on = row == 0 ? column.z : row == 1 ? column.y : column.x;
            if (!on || !colOn[col] || !rowOn[row]) continue;
            const auto& cell = kCellIndices[static_cast<size_t>(row * 3 + col)];
            mesh.triangles.insert(mesh.triangles.end(), cell.begin(), cell.end());
        }
    }
}

// ---- DistanceFieldSettings ----

void DistanceFieldSettings::Set(float& field, float v) {
    if (field == v) return;
    field = v;
    SetDirty();
}

void DistanceFieldSettings::SetCutoff(float v) { Set(_cutoff, v); }
void DistanceFieldSettings::SetOutline(float v) { Set(_outline, v); }
void DistanceFieldSettings::SetShadow(float v) { Set(_shadow, v); }
void DistanceFieldSettings::SetFill(float v) { Set(_fill, v); }

void DistanceFieldSettings::SetDirty() {
    if (engine::ui::Graphic* g = GetComponent<engine::ui::Graphic>()) g->SetVerticesDirty();
}

void DistanceFieldSettings::ModifyMesh(engine::Mesh& mesh) {
    const size_t n = mesh.vertices.size();
    mesh.uv2.assign(n, glm::vec2(_outline - 1.0f, _shadow - 1.0f));
    mesh.uv3.assign(n, glm::vec2(_cutoff - 0.5f, _fill - 1.0f));
    mesh.normals.assign(n, glm::vec3(0.0f, 0.0f, 1.0f));
    // Graphics that fill only the first texture channel still need the others as long as it.
    if (mesh.uv.size() != n) mesh.uv.resize(n, glm::vec2(0.0f));
    if (!mesh.uv4.empty() && mesh.uv4.size() != n) mesh.uv4.resize(n, glm::vec2(0.0f));
    if (!mesh.tangents.empty() && mesh.tangents.size() != n) mesh.tangents.resize(n, glm::vec4(0.0f));
}

// ---- DistanceFieldMask ----

void DistanceFieldMask::SetDirty() {
    if (engine::ui::Graphic* g = GetComponent<engine::ui::Graphic>()) g->SetVerticesDirty();
}

void DistanceFieldMask::ModifyMesh(engine::Mesh& mesh) {
    mesh.normals.assign(mesh.vertices.size(), glm::vec3(0.0f, 0.0f, 1.0f));
}

}  // namespace Kestrow::Ui
