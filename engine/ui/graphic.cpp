/*
 * Builds the meshes of interface graphics, and only once they are marked dirty. Setters and
 * rectangle changes set the mark and put the graphic in one shared queue; RebuildDirty later
 * drains it, and Rebuild fills the cached mesh through the virtual OnPopulateMesh before the
 * enabled modifiers on the same object edit it. Material and texture changes leave the mesh alone
 * and go to the canvas batches instead, while a new sprite touches mesh, batch and layout
 * together. The queue holds raw pointers, so a graphic has to take itself out on destruction.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <vector>

#include "engine/game_object.h"
#include "engine/render/texture.h"
#include "engine/shader.h"
#include "engine/ui/canvas.h"

namespace engine::ui {

namespace {
// A waiting graphic appears once, guarded by its queued flag; a null entry stands for one
// destroyed while waiting.
struct RebuildQueue {
    std::vector<Graphic*> dirty;
    uint64_t rebuilds = 0;
};
RebuildQueue& TheQueue() {
    static RebuildQueue q;
    return q;
}
}  // namespace

// ---- Sprite ----

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, glm::vec4 border) {
    auto s = std::make_shared<Sprite>();
    // Has to come before the move below, which empties the pointer.
    if (texture)
        s->rect = Rect{0.0f, 0.0f, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    s->texture = std::move(texture);
    s->border = border;
    return s;
}

// Divides the pixel region by the texture size: pixels 16 to 32 across a 64 wide texture become
// 0.25 to 0.5. Without a usable texture the full 0..1 range is returned, which also avoids a
// division by zero.
glm::vec4 Sprite::uvRect() const {
    if (!texture || texture->width() <= 0 || texture->height() <= 0) return {0.0f, 0.0f, 1.0f, 1.0f};
    const float w = static_cast<float>(texture->width()), h = static_cast<float>(texture->height());
    return {rect.xMin() / w, rect.yMin() / h, rect.xMax() / w, rect.yMax() / h};
}

// ---- Graphic ----

const std::shared_ptr<Material>& Graphic::DefaultMaterial() {
    static const std::shared_ptr<Material> m = std::make_shared<Material>("UI Default", "interface");
    return m;
}

const std::shared_ptr<Material>& Graphic::DistanceFieldMaterial() {
    // A separate material, since the keyword set on the default one would reach the plain graphics
    // that share it.
    static const std::shared_ptr<Material> m = [] {
        auto d = std::make_shared<Material>("UI Distance Field", "interface");
        d->EnableKeyword("_DISTANCE_FIELD");
        return d;
    }();
    return m;
}

Graphic::Graphic() { cachedMesh.MarkDynamic(); }

// The mesh, the dirty and queued flags and the size hook are not copied: the copy starts dirty
// with an empty mesh and connects its own hook when enabled.
Graphic::Graphic(const Graphic& other)
    : Component(other), raycastTarget(other.raycastTarget), col(other.col), mat(other.mat) {
    cachedMesh.MarkDynamic();
}

Graphic::~Graphic() {
    Canvas::ForgetGraphic(this);
    // The entry is nulled, not erased; RebuildDirty skips nulls.
    if (queued) std::replace(TheQueue().dirty.begin(), TheQueue().dirty.end(), this, static_cast<Graphic*>(nullptr));
}

// Adds the component when it is missing, so even this const call can change the object.
RectTransform& Graphic::rectTransform() const {
    RectTransform* rt = gameObject().GetComponent<RectTransform>();
    if (!rt) rt = &gameObject().AddComponent<RectTransform>();
    return *rt;
}

Canvas* Graphic::canvas() const { return gameObject().GetComponentInParent<Canvas>(true); }

void Graphic::SetColor(const glm::vec4& c) {
    if (c == col) return;
    col = c;
    SetVerticesDirty();
}

void Graphic::SetMaterial(std::shared_ptr<Material> m) {
    if (m == mat) return;
    mat = std::move(m);
    SetMaterialDirty();
}

void Graphic::Queue() {
    if (queued) return;
    queued = true;
    TheQueue().dirty.push_back(this);
}

void Graphic::SetVerticesDirty() {
    dirty = true;
    Queue();
}

void Graphic::SetMaterialDirty() {
    // The batch reads the material and texture each time it is built; only the batch must notice.
    Canvas::MarkBatchesDirty();
}

void Graphic::SetLayoutDirty() { LayoutRebuilder::MarkLayoutForRebuild(gameObject()); }

void Graphic::SetAllDirty() {
    SetVerticesDirty();
    SetMaterialDirty();
    SetLayoutDirty();
}

void Graphic::OnEnable() {
    // The hook stays connected through a disable, so enabling again must not add a second one.
    if (!dimensionsHook.connected()) {
        dimensionsHook = rectTransform().onDimensionsChanged.AddScoped([this] { SetVerticesDirty(); });
    }
    SetAllDirty();
}

void Graphic::OnDisable() { SetLayoutDirty(); }

void Graphic::Rebuild() {
    if (!dirty) return;
    // Cleared before building, so a mark made while the mesh is being filled survives and queues
    // another build.
    dirty = false;
    cachedMesh.Clear();
    OnPopulateMesh(cachedMesh);
    std::vector<IMeshModifier*> modifiers;
    gameObject().GetComponents(modifiers);
    for (IMeshModifier* m : modifiers) {
        // The interface is not a Component, so the enabled flag is reached by a cross cast; a
        // modifier that is no component is skipped.
        const Component* c = dynamic_cast<const Component*>(m);
        if (c && c->enabled()) m->ModifyMesh(cachedMesh);
    }
    cachedMesh.UploadMeshData();
    TheQueue().rebuilds++;
}

uint64_t Graphic::rebuildCount() { return TheQueue().rebuilds; }

int Graphic::RebuildDirty() {
    RebuildQueue& q = TheQueue();
    if (q.dirty.empty()) return 0;
    std::vector<Graphic*> list;
    // Swapped out first, so a graphic marked during the loop lands in the emptied queue and waits
    // for the next call instead of growing the list being walked.
    list.swap(q.dirty);
    int n = 0;
    for (Graphic* g : list) {
        if (!g) continue;
        g->queued = false;
        // An inactive graphic keeps its mark and is built when it is enabled again.
        if (!g->isActiveAndEnabled()) continue;
        // A direct Rebuild may have cleaned the mesh while the entry stayed queued; such a graphic
        // is not counted.
        if (g->dirty) n++;
        g->Rebuild();
    }
    return n;
}

// The flags must be cleared along with the list, otherwise Queue would take these graphics for
// waiting and not add them again.
void Graphic::ResetForTests() {
    for (Graphic* g : TheQueue().dirty) {
        if (g) g->queued = false;
    }
    TheQueue().dirty.clear();
}

bool Graphic::Raycast(glm::vec2 screenPoint) const { return rectTransform().ContainsScreenPoint(screenPoint); }

// Indices are offset by the vertices already present, so several quads can share a mesh: the
// second one has base 4 and indices 4, 5, 6, 6, 7, 4.
void Graphic::AddQuad(Mesh& mesh, glm::vec2 lo, glm::vec2 hi, glm::vec2 uvLo, glm::vec2 uvHi, const glm::vec4& color) {
    const uint16_t base = static_cast<uint16_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(),
                         {{lo.x, lo.y, 0.0f}, {lo.x, hi.y, 0.0f}, {hi.x, hi.y, 0.0f}, {hi.x, lo.y, 0.0f}});
    mesh.uv.insert(mesh.uv.end(), {{uvLo.x, uvLo.y}, {uvLo.x, uvHi.y}, {uvHi.x, uvHi.y}, {uvHi.x, uvLo.y}});
    mesh.colors.insert(mesh.colors.end(), 4, color);
    // Clockwise on screen, the renderer's front face.
    mesh.triangles.insert(mesh.triangles.end(),
                          {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                           static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3), base});
}

void Graphic::OnPopulateMesh(Mesh& mesh) {
    const Rect r = rectTransform().rect();
    AddQuad(mesh, r.min(), r.max(), glm::vec2(0.0f), glm::vec2(1.0f), col);
}

// ---- Image ----

void Image::SetSprite(std::shared_ptr<Sprite> s) {
    if (s == spr) return;
    spr = std::move(s);
    // The sprite decides the texture, the uv range and the preferred size, so batch, mesh and
    // layout are all affected.
    SetAllDirty();
}

Texture* Image::mainTexture() const { return spr ? spr->texture.get() : nullptr; }

float Image::preferredWidth() const { return spr ? spr->rect.width / spr->pixelsPerUnit : 0.0f; }
float Image::preferredHeight() const { return spr ? spr->rect.height / spr->pixelsPerUnit : 0.0f; }

void Image::OnPopulateMesh(Mesh& mesh) {
    const Rect r = rectTransform().rect();
    const glm::vec4 uv = spr ? spr->uvRect() : glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
    if (type == Type::Simple || !spr || spr->border == glm::vec4(0.0f)) {
        AddQuad(mesh, r.min(), r.max(), glm::vec2(uv.x, uv.y), glm::vec2(uv.z, uv.w), color());
        return;
    }
    // Nine cells: the borders keep their size (shrunk together when the rectangle is smaller than
    // both), the middle stretches.
    const float unit = 1.0f / (spr->pixelsPerUnit * std::max(pixelsPerUnitMultiplier, 1e-6f));
    glm::vec4 b = spr->border * unit;  // left, bottom, right, top in interface units
    const glm::vec2 size = r.size();
    for (int axis = 0; axis < 2; axis++) {
        const float lo = b[axis], hi = b[axis + 2];
        const float total = lo + hi;
        // Borders of 10 and 30 in a width of 20 scale by 0.5 to 5 and 15, which keeps their ratio
        // and leaves the middle column empty.
        if (total > size[axis] && total > 0.0f) {
            const float k = size[axis] / total;
            b[axis] = lo * k;
            b[axis + 2] = hi * k;
        }
    }
    const float tw = spr->texture ? static_cast<float>(spr->texture->width()) : 1.0f;
    const float th = spr->texture ? static_cast<float>(spr->texture->height()) : 1.0f;
    const float xs[4] = {r.xMin(), r.xMin() + b.x, r.xMax() - b.z, r.xMax()};
    const float ys[4] = {r.yMin(), r.yMin() + b.y, r.yMax() - b.w, r.yMax()};
    // The texture is cut at the unshrunk border in pixels, so a squeezed corner still shows its
    // whole picture: border 8 in a full 64 wide texture cuts at 0.125 and 0.875.
    const float us[4] = {uv.x, uv.x + spr->border.x / tw, uv.z - spr->border.z / tw, uv.z};
    const float vs[4] = {uv.y, uv.y + spr->border.y / th, uv.w - spr->border.w / th, uv.w};
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 3; x++) {
            // Cells without extent add no quad, such as the side of a zero border or the middle of
            // a squeezed rectangle.
            if (xs[x + 1] <= xs[x] || ys[y + 1] <= ys[y]) continue;
            AddQuad(mesh, {xs[x], ys[y]}, {xs[x + 1], ys[y + 1]}, {us[x], vs[y]}, {us[x + 1], vs[y + 1]}, color());
        }
    }
}

// ---- RawImage ----

void RawImage::SetTexture(std::shared_ptr<Texture> t) {
    if (t == tex) return;
    tex = std::move(t);
    // The quad and its uv do not depend on the texture, so only the batch has to know.
    SetMaterialDirty();
}

void RawImage::SetUvRect(const glm::vec4& r) {
    if (r == uv) return;
    uv = r;
    SetVerticesDirty();
}

void RawImage::OnPopulateMesh(Mesh& mesh) {
    const Rect r = rectTransform().rect();
    AddQuad(mesh, r.min(), r.max(), glm::vec2(uv.x, uv.y), glm::vec2(uv.z, uv.w), color());
}

}  // namespace engine::ui
