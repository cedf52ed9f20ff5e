/*
 * Turns trees of interface objects into screen-pixel meshes grouped by texture, material and clip,
 * together with a list of hit candidates. The first canvas to get its LateUpdate in a frame
 * updates every top-level enabled canvas; the later ones see the frame number and return. The
 * steps run in a fixed order, because layout reads the root rectangles, graphics read the layout,
 * and batching reads the meshes and matrices both leave behind. A file-wide state holds the
 * enabled canvases, the frame last updated and an epoch that forces rebuilding. BuildBatches
 * compares a fresh walk with the stored entries and stops early when they match.
 */
#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/shader.h"
#include "engine/time.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"

namespace engine::ui {

namespace {
// Shared by all canvases. batchEpoch starts at 1 while a canvas's seenBatchEpoch starts at 0, so
// the first build of a new canvas goes through even when its walk finds nothing.
struct CanvasState {
    std::vector<Canvas*> canvases;  // enabled ones, in enabling order
    uint64_t batchEpoch = 1;        // moved by MarkBatchesDirty
    uint64_t batchBuilds = 0;
    int64_t lastUpdatedFrame = -1;
};
CanvasState& State() {
    static CanvasState s;
    return s;
}

// Clamps before the cast, since converting an out-of-range float to int is undefined. The negated
// comparison also catches NaN, which becomes -1000000000. Two clamped values differ by at most
// 2000000000, which still fits an int.
int Round(float v) {
    if (!(v > -1e9f)) return -1000000000;
    if (!(v < 1e9f)) return 1000000000;
    return static_cast<int>(std::nearbyint(v));
}

// Rounds the edges rather than the size, so neighbouring rectangles share a pixel edge without gap
// or overlap: 0.4 to 10.6 becomes 0 to 11, and 10.6 to 20.4 becomes 11 to 20.
RectInt ToPixels(const Rect& r) {
    const int x0 = Round(r.xMin()), y0 = Round(r.yMin());
    const int x1 = Round(r.xMax()), y1 = Round(r.yMax());
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

// Disjoint inputs give a zero-size rectangle instead of a negative one: for 0 to 10 and 20 to 30,
// lo is 20 and hi is raised from 10 to 20.
Rect Intersect(const Rect& a, const Rect& b) {
    const glm::vec2 lo = glm::max(a.min(), b.min());
    const glm::vec2 hi = glm::max(glm::min(a.max(), b.max()), lo);
    return Rect::MinMax(lo, hi);
}
}  // namespace

// ---- CanvasGroup ----

bool CanvasGroup::IsInteractable(const GameObject& object) {
    // Climbs from the object itself to the root. A group that forbids interaction is tested before
    // its ignoreParentGroups, so it blocks even when it cuts itself off from the groups above.
    for (const Transform* t = &object.transform(); t; t = t->parent()) {
        const CanvasGroup* g = t->gameObject().GetComponent<CanvasGroup>();
        if (!g || !g->enabled()) continue;
        if (!g->interactable) return false;
        if (g->ignoreParentGroups) return true;
    }
    return true;
}

// ---- RectMask2D ----

Rect RectMask2D::ClipRect() const {
    const RectTransform* rt = gameObject().GetComponent<RectTransform>();
    return rt ? rt->WorldBounds() : Rect{};
}

void RectMask2D::OnEnable() { Canvas::MarkBatchesDirty(); }
void RectMask2D::OnDisable() { Canvas::MarkBatchesDirty(); }

// ---- Canvas ----

Canvas::Canvas() { WantCallbacks(kLateUpdate); }
// Copies the settings but leaves lists, pool and applied size at their defaults. Sharing the
// pooled meshes would let two canvases overwrite each other's vertices.
Canvas::Canvas(const Canvas& other)
    : Component(other), scaleFactor(other.scaleFactor), sortingOrder(other.sortingOrder) {}

// Repeats the removal of OnDisable so that the static list cannot keep a pointer to a dead canvas;
// it does nothing when the canvas is already gone from the list.
Canvas::~Canvas() { std::erase(State().canvases, this); }

void Canvas::OnEnable() {
    State().canvases.push_back(this);
    // Forgets what was known before the canvas was disabled. With entries empty, the next walk
    // that finds a graphic differs and builds anew; with applied zero, FitToScreen cannot return
    // early, since the scale it wants is above zero.
    raycastEntries.clear();
    entries.clear();
    applied = glm::vec3(0.0f);
    FitToScreen();
}

void Canvas::OnDisable() { std::erase(State().canvases, this); }

void Canvas::LateUpdate() {
    CanvasState& s = State();
    if (s.lastUpdatedFrame == Time::frameCount()) return;
    // Recorded before the update runs. With three canvases in frame 7, the first stores 7 and
    // updates them all, and the other two return at the test above.
    s.lastUpdatedFrame = Time::frameCount();
    UpdateAll();
}

RectInt Canvas::pixelRect() const { return {0, 0, Screen::width, Screen::height}; }

std::vector<Canvas*> Canvas::allCanvases() {
    std::vector<Canvas*> list;
    for (Canvas* c : State().canvases) {
        // A canvas under another canvas draws as part of it.
        const Transform* parent = c->transform().parent();
        // The search starts at the parent because starting at the canvas itself would find that
        // same canvas.
        if (parent && parent->gameObject().GetComponentInParent<Canvas>()) continue;
        list.push_back(c);
    }
    // Stable, so canvases with equal sortingOrder stay in the order they were enabled.
    std::stable_sort(list.begin(), list.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return list;
}

// Makes the root cover the screen in scaled units. At 1920 by 1080 with scale 2, the size is 960
// by 540, the local scale 2 and the centre pivot sits at (960, 540), so its world coordinates are
// screen pixels. A zero, negative or non-finite scaleFactor counts as 1.
void Canvas::FitToScreen() {
    const float s = scaleFactor > 0.0f && std::isfinite(scaleFactor) ? scaleFactor : 1.0f;
    const glm::vec3 want(static_cast<float>(Screen::width), static_cast<float>(Screen::height), s);
    // Skips the transform writes while screen and scale are unchanged. Changes made to the root by
    // other code are therefore not undone until one of those three values changes.
    if (want == applied) return;
    applied = want;
    RectTransform* rt = GetComponent<RectTransform>();
    if (!rt) rt = &gameObject().AddComponent<RectTransform>();
    Transform& t = transform();
    t.SetLocalScale(glm::vec3(s));
    t.SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    rt->SetAnchors(glm::vec2(0.0f), glm::vec2(0.0f));
    rt->SetPivot(glm::vec2(0.5f));
    rt->SetSizeDelta(glm::vec2(want.x, want.y) / s);
    rt->SetAnchoredPosition(glm::vec2(want.x, want.y) * 0.5f);
}

void Canvas::FitAllToScreen() {
    for (Canvas* c : allCanvases()) c->FitToScreen();
}

void Canvas::UpdateAll() {
    const std::vector<Canvas*> list = allCanvases();
    for (Canvas* c : list) c->FitToScreen();
    LayoutRebuilder::RebuildMarked();
    Graphic::RebuildDirty();
    for (Canvas* c : list) c->BuildBatches();
}

// One increment reaches every canvas: each compares the number with its own seenBatchEpoch at its
// next build and rebuilds once.
void Canvas::MarkBatchesDirty() { State().batchEpoch++; }

void Canvas::ForgetGraphic(const Graphic* graphic) {
    for (Canvas* c : State().canvases) {
        for (UiRaycastEntry& e : c->raycastEntries) {
            // Nulled rather than erased, so positions and iterators in the list stay valid;
            // GraphicRaycaster::Raycast skips null entries.
            if (e.graphic == graphic) e.graphic = nullptr;
        }
        if (std::any_of(c->entries.begin(), c->entries.end(),
                        [&](const DrawEntry& e) { return e.graphic == graphic; })) {
            // A new graphic could be given the same address and compare equal to the old entry, so
            // the stored entries are dropped.
            c->entries.clear();
        }
    }
}
uint64_t Canvas::batchBuildCount() { return State().batchBuilds; }

void Canvas::ResetForTests() {
    State().canvases.clear();
    // Without this, a test whose frame number equals the last one updated would get no canvas
    // update.
    State().lastUpdatedFrame = -1;
    LayoutRebuilder::ResetForTests();
    Graphic::ResetForTests();
}

// Collects draw entries and hit candidates in pre-order. Opacity, blocking and clip travel by
// value, so a change made for one subtree does not reach its siblings. Group and mask are applied
// before the object's own graphic is recorded, so they affect that graphic too. An inactive object
// ends the walk for its whole subtree.
void Canvas::Walk(GameObject& o, float alpha, bool blocks, bool clipped, Rect clip, std::vector<DrawEntry>& out) {
    if (!o.activeInHierarchy()) return;
    if (const CanvasGroup* g = o.GetComponent<CanvasGroup>(); g && g->enabled()) {
        // Nested groups of 0.5 and 0.5 give 0.25; if the inner one ignores its parents, the result
        // is 0.5.
        alpha = g->ignoreParentGroups ? g->alpha : alpha * g->alpha;
        blocks = g->ignoreParentGroups ? g->blocksRaycasts : blocks && g->blocksRaycasts;
    }
    if (const RectMask2D* m = o.GetComponent<RectMask2D>(); m && m->enabled()) {
        const Rect r = m->ClipRect();
        clip = clipped ? Intersect(clip, r) : r;
        clipped = true;
    }
    if (Graphic* g = o.GetComponent<Graphic>(); g && g->enabled()) {
        out.push_back({g, g->transform().localToWorldMatrix(), alpha, clipped, clipped ? clip : Rect{},
                       g->mesh().revision, g->mainTexture(), g->material().get()});
        // Opacity is not considered, so a fully transparent graphic remains a hit candidate.
        if (g->raycastTarget && blocks) raycastEntries.push_back({g, clipped, clipped ? clip : Rect{}});
    }
    Transform& t = o.transform();
    for (int i = 0; i < t.childCount(); i++) Walk(t.GetChild(i).gameObject(), alpha, blocks, clipped, clip, out);
}

void Canvas::BuildBatches() {
    std::vector<DrawEntry> fresh;
    fresh.reserve(entries.size());
    // Walk appends to this list, so it is emptied first. It is refilled even when the batches turn
    // out unchanged.
    raycastEntries.clear();
    Walk(gameObject(), 1.0f, true, false, Rect{}, fresh);
    const uint64_t epoch = State().batchEpoch;
    if (fresh == entries && seenBatchEpoch == epoch) return;
    entries.swap(fresh);
    seenBatchEpoch = epoch;
    State().batchBuilds++;

    // Graphics that do not overlap may be drawn out of order, so runs of one texture, material
    // and clip gather into one batch: each graphic's depth is one more than that of the deepest
    // earlier graphic it overlaps with another key (the same as a same-key one), and the batches
    // are drawn by depth. Overlapping graphics therefore keep their tree order.
    struct Item {
        // Points into entries, which must not be resized during the build.
        const DrawEntry* entry;
        std::vector<glm::vec3> placed;
        glm::vec2 lo, hi;
        RectInt clip;
        int key;
        int depth;
    };
    struct Key {
        Texture* texture;
        const Material* material;
        bool clipped;
        RectInt clip;
    };
    std::vector<Key> keys;
    std::vector<Item> items;
    items.reserve(entries.size());
    for (const DrawEntry& e : entries) {
        const Mesh& src = e.graphic->mesh();
        // Graphics that draw nothing are dropped here, so they cannot raise the depth of later
        // ones or split a batch.
        if (src.vertices.empty() || src.triangles.empty() || e.alpha <= 0.0f) continue;
        if (src.vertices.size() > Mesh::kMaxVertices) continue;  // a mesh the renderer refuses anyway
        Item item{&e, std::vector<glm::vec3>(src.vertices.size()), glm::vec2(1e30f), glm::vec2(-1e30f), RectInt{}, 0,
                  0};
        for (size_t i = 0; i < src.vertices.size(); i++) {
            item.placed[i] = glm::vec3(e.world * glm::vec4(src.vertices[i], 1.0f));
            item.lo = glm::min(item.lo, glm::vec2(item.placed[i]));
            item.hi = glm::max(item.hi, glm::vec2(item.placed[i]));
        }
        if (e.clipped) {
            if (item.hi.x <= e.clip.xMin() || item.lo.x >= e.clip.xMax() || item.hi.y <= e.clip.yMin() ||
                item.lo.y >= e.clip.yMax()) {
                continue;  // wholly outside its mask
            }
            item.clip = ToPixels(e.clip);
            // The bounds shrink to the visible part, so pieces hidden by the mask do not count as
            // overlap.
            item.lo = glm::max(item.lo, e.clip.min());
            item.hi = glm::min(item.hi, e.clip.max());
        }
        const Key k{e.texture, e.material, e.clipped, item.clip};
        size_t ki = 0;
        // The clips are compared after rounding, so different masks covering the same pixels can
        // share a batch.
        while (ki < keys.size() && !(keys[ki].texture == k.texture && keys[ki].material == k.material &&
                                     keys[ki].clipped == k.clipped && (!k.clipped || keys[ki].clip == k.clip))) {
            ki++;
        }
        if (ki == keys.size()) keys.push_back(k);
        item.key = static_cast<int>(ki);
        for (const Item& earlier : items) {
            const bool overlap = item.lo.x < earlier.hi.x && earlier.lo.x < item.hi.x && item.lo.y < earlier.hi.y &&
                                 earlier.lo.y < item.hi.y;
            // If B overlaps A with another key, B gets depth 1. C with A's key then gets depth 2
            // if it overlaps B, but 0 if it overlaps nothing, and so can join A's batch.
            // Rectangles that merely touch do not overlap.
            if (overlap) item.depth = std::max(item.depth, earlier.depth + (earlier.key != item.key ? 1 : 0));
        }
        items.push_back(std::move(item));
    }
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    // Equal depth and key keep their tree order through the stable sort, which overlapping
    // graphics of one key rely on.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return items[a].depth != items[b].depth ? items[a].depth < items[b].depth : items[a].key < items[b].key;
    });

    std::vector<UiBatch> built;
    size_t poolUsed = 0;
    UiBatch* current = nullptr;
    int currentKey = -1;
    for (size_t index : order) {
        const Item& item = items[index];
        const DrawEntry& e = *item.entry;
        const Mesh& src = e.graphic->mesh();
        const size_t n = src.vertices.size();
        // Depth is not tested, so a batch continues into the next depth when the key stays the
        // same. A graphic too large for an empty mesh was skipped earlier, so a new batch can take
        // it.
        if (!current || currentKey != item.key || current->mesh->vertices.size() + n > Mesh::kMaxVertices) {
            if (poolUsed == meshPool.size()) {
                meshPool.push_back(std::make_shared<Mesh>("UiBatch"));
                meshPool.back()->MarkDynamic();
            }
            // Pool meshes are reused by later builds, so the meshes of the batches now in
            // drawBatches are overwritten in place. Their contents must not be relied on across an
            // update.
            std::shared_ptr<Mesh> mesh = meshPool[poolUsed++];
            mesh->Clear();
            built.push_back({e.texture, e.material, e.clipped, item.clip, mesh});
            // This pointer lasts until the next push_back, which may move the vector, and is taken
            // again right after it.
            current = &built.back();
            currentKey = item.key;
        }
        Mesh& dst = *current->mesh;
        const uint16_t base = static_cast<uint16_t>(dst.vertices.size());
        dst.vertices.insert(dst.vertices.end(), item.placed.begin(), item.placed.end());
        // Pads a missing channel with zeros to keep it as long as the vertices. Otherwise a
        // graphic with uv2 following four vertices without it would have its values land on those
        // four.
        const auto channel = [n](MeshChannel<glm::vec2>& to, const MeshChannel<glm::vec2>& from) {
            if (from.size() == n) to.insert(to.end(), from.begin(), from.end());
            else to.insert(to.end(), n, glm::vec2(0.0f));
        };
        channel(dst.uv, src.uv);
        channel(dst.uv2, src.uv2);
        channel(dst.uv3, src.uv3);
        channel(dst.uv4, src.uv4);
        for (size_t i = 0; i < n; i++) {
            glm::vec4 c = src.colors.size() == n ? src.colors[i] : glm::vec4(1.0f);
            // Group opacity goes into the vertex colours, so graphics of different opacity can
            // share a batch.
            c.a *= e.alpha;
            dst.colors.push_back(c);
        }
        // Indices are shifted past the vertices already present: for a second quad base is 4, and
        // its index 2 becomes 6.
        for (uint16_t v : src.triangles) dst.triangles.push_back(static_cast<uint16_t>(base + v));
    }
    for (UiBatch& b : built) b.mesh->UploadMeshData();
    drawBatches.swap(built);
}

}  // namespace engine::ui
