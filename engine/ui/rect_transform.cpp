/*
 * Works out a rectangle's size and anchor reference from its parent's rectangle and keeps the
 * transform's local x and y in step with them. The first read or write resolves lazily through
 * EnsureResolved, and the results stay cached in anchorRef and resolvedSize. Setters change one
 * input and recompute, then Changed carries the new rectangle to resolved children and, if the
 * size differs, to listeners and the layout rebuilder. Corners, bounds and hit tests build on
 * rect() and the transform's matrix.
 */
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/ui/layout.h"

namespace engine::ui {

// The listeners of onDimensionsChanged are not carried over. The cached results are, so a copy of
// a resolved rectangle keeps its place without resolving again.
RectTransform::RectTransform(const RectTransform& other)
    : Component(other),
      aMin(other.aMin),
      aMax(other.aMax),
      piv(other.piv),
      delta(other.delta),
      anchorRef(other.anchorRef),
      resolvedSize(other.resolvedSize),
      resolved(other.resolved) {}

Rect RectTransform::ParentRect() const {
    const Transform* parent = transform().parent();
    if (!parent) return {};
    const RectTransform* p = parent->gameObject().GetComponent<RectTransform>();
    return p ? p->rect() : Rect{};
}

void RectTransform::EnsureResolved() const {
    if (resolved) return;
    // First use: the pivot goes to the anchors' reference point (an anchored position of zero).
    const_cast<RectTransform*>(this)->resolved = true;
    // The flag is already up at this point, because Resolve can reach children and listeners that
    // call rect() on this object, which would otherwise enter here again without end.
    const_cast<RectTransform*>(this)->Resolve(false);
    const glm::vec3 p = transform().localPosition();
    if (p.x != anchorRef.x || p.y != anchorRef.y) transform().SetLocalPosition(glm::vec3(anchorRef, p.z));
}

glm::vec2 RectTransform::anchoredPosition() const {
    EnsureResolved();
    return glm::vec2(transform().localPosition()) - anchorRef;
}

Rect RectTransform::rect() const {
    EnsureResolved();
    // The pivot is the origin of the own space: a pivot of (0.5, 0.5) and a size of 100 by 100
    // give a corner at (-50, -50).
    return {-piv.x * resolvedSize.x, -piv.y * resolvedSize.y, resolvedSize.x, resolvedSize.y};
}

glm::vec2 RectTransform::offsetMin() const {
    // The lower-left corner in the parent's space, less the lower-left anchor point.
    const Rect parent = ParentRect();
    const glm::vec2 anchorPoint = parent.min() + parent.size() * aMin;
    return glm::vec2(transform().localPosition()) + rect().min() - anchorPoint;
}

glm::vec2 RectTransform::offsetMax() const {
    const Rect parent = ParentRect();
    const glm::vec2 anchorPoint = parent.min() + parent.size() * aMax;
    return glm::vec2(transform().localPosition()) + rect().max() - anchorPoint;
}

void RectTransform::Resolve(bool keepAnchored) {
    const glm::vec2 oldSize = resolvedSize;
    const glm::vec2 oldMin = -piv * resolvedSize;
    const glm::vec2 oldRef = anchorRef;
    const Rect parent = ParentRect();
    const glm::vec2 refMin = parent.min() + parent.size() * aMin;
    const glm::vec2 refMax = parent.min() + parent.size() * aMax;
    // The reference lies between the two anchor points in the pivot's proportion. With a parent
    // from -100 to 100, anchors 0 and 1, pivot 0.5 and delta -20, it is 0 and the size becomes 200
    // - 20 = 180.
    anchorRef = refMin + (refMax - refMin) * piv;
    resolvedSize = (refMax - refMin) + delta;
    // The anchored position is the local position less the reference, so moving the transform by
    // the reference's change leaves it as it was.
    if (keepAnchored && anchorRef != oldRef) {
        const glm::vec3 p = transform().localPosition();
        transform().SetLocalPosition(glm::vec3(glm::vec2(p) + (anchorRef - oldRef), p.z));
    }
    Changed(oldSize, oldMin);
}

void RectTransform::Changed(glm::vec2 oldSize, glm::vec2 oldMin) {
    const glm::vec2 newMin = -piv * resolvedSize;
    // The corner counts as well as the size, since children measure from the parent's lower-left
    // corner. A pivot change alone therefore moves children but raises no size event.
    if (oldSize == resolvedSize && oldMin == newMin) return;
    ChildrenFollow();
    if (oldSize != resolvedSize) {
        onDimensionsChanged.Invoke();
        LayoutRebuilder::OnDimensionsChanged(*this);
    }
}

void RectTransform::ChildrenFollow() {
    const Transform& t = transform();
    for (int i = 0; i < t.childCount(); i++) {
        RectTransform* child = t.GetChild(i).gameObject().GetComponent<RectTransform>();
        // An unresolved child is skipped: it reads the parent's current rectangle on its first use
        // anyway.
        if (child && child->resolved) child->Resolve(true);
    }
}

void RectTransform::SetAnchorMin(glm::vec2 v) { SetAnchors(v, aMax); }
void RectTransform::SetAnchorMax(glm::vec2 v) { SetAnchors(aMin, v); }

void RectTransform::SetAnchors(glm::vec2 min, glm::vec2 max) {
    EnsureResolved();
    if (min == aMin && max == aMax) return;
    // Read before the anchors change, because Resolve moves the reference this value is measured
    // from. Writing it back afterwards moves the transform instead.
    const glm::vec2 anchored = anchoredPosition();
    aMin = min;
    aMax = max;
    Resolve(false);
    SetAnchoredPosition(anchored);
}

void RectTransform::SetPivot(glm::vec2 v) {
    EnsureResolved();
    if (v == piv) return;
    const glm::vec2 anchored = anchoredPosition();
    const glm::vec2 oldSize = resolvedSize;
    // The old corner needs the old pivot. Resolve would compute it with the new one, see no
    // difference and leave the children behind, so the reference is recomputed by hand here; the
    // size does not depend on the pivot.
    const glm::vec2 oldMin = -piv * resolvedSize;
    piv = v;
    const Rect parent = ParentRect();
    const glm::vec2 refMin = parent.min() + parent.size() * aMin;
    const glm::vec2 refMax = parent.min() + parent.size() * aMax;
    anchorRef = refMin + (refMax - refMin) * piv;
    SetAnchoredPosition(anchored);
    Changed(oldSize, oldMin);
}

void RectTransform::SetSizeDelta(glm::vec2 v) {
    EnsureResolved();
    if (v == delta) return;
    delta = v;
    Resolve(true);
}

void RectTransform::SetAnchoredPosition(glm::vec2 v) {
    EnsureResolved();
    const glm::vec3 p = transform().localPosition();
    const glm::vec2 target = anchorRef + v;
    if (p.x != target.x || p.y != target.y) transform().SetLocalPosition(glm::vec3(target, p.z));
}

void RectTransform::SetOffsetMin(glm::vec2 v) {
    const glm::vec2 change = v - offsetMin();
    const glm::vec2 anchored = anchoredPosition();
    // The upper-right corner stays put. Raising the left offset by 10 on a width of 100 with pivot
    // 0.5 gives a width of 90 and moves the pivot by 5: the left edge shifts by 10, the right edge
    // by 0.
    SetSizeDelta(delta - change);
    SetAnchoredPosition(anchored + change * (glm::vec2(1.0f) - piv));
}

void RectTransform::SetOffsetMax(glm::vec2 v) {
    const glm::vec2 change = v - offsetMax();
    const glm::vec2 anchored = anchoredPosition();
    SetSizeDelta(delta + change);
    SetAnchoredPosition(anchored + change * piv);
}

void RectTransform::Stretch(glm::vec2 offsetMinimum, glm::vec2 offsetMaximum) {
    // The anchors go first, as both offsets are measured from them. Each offset setter then leaves
    // the opposite corner alone.
    SetAnchors(glm::vec2(0.0f), glm::vec2(1.0f));
    SetOffsetMin(offsetMinimum);
    SetOffsetMax(offsetMaximum);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const int i = static_cast<int>(axis);
    const Rect parent = ParentRect();
    const float span = parent.size()[i] * (aMax[i] - aMin[i]);
    glm::vec2 d = delta;
    // Only the part beyond the anchors' span is stored: a size of 150 over a span of 200 gives a
    // delta of -50.
    d[i] = size - span;
    SetSizeDelta(d);
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    const int axis = (edge == Edge::Left || edge == Edge::Right) ? 0 : 1;
    const bool end = edge == Edge::Right || edge == Edge::Top;
    const float anchor = end ? 1.0f : 0.0f;
    glm::vec2 lo = aMin, hi = aMax;
    lo[axis] = anchor;
    hi[axis] = anchor;
    SetAnchors(lo, hi);
    glm::vec2 d = delta;
    d[axis] = size;
    SetSizeDelta(d);
    glm::vec2 anchored = anchoredPosition();
    // Distances from the right or top edge run negative. An inset of 10, size 40 and pivot 0.5
    // give -30 at the right edge and 30 at the left.
    anchored[axis] = end ? -inset - size * (1.0f - piv[axis]) : inset + size * piv[axis];
    SetAnchoredPosition(anchored);
}

void RectTransform::GetLocalCorners(glm::vec3 out[4]) const {
    const Rect r = rect();
    out[0] = {r.xMin(), r.yMin(), 0.0f};
    out[1] = {r.xMin(), r.yMax(), 0.0f};
    out[2] = {r.xMax(), r.yMax(), 0.0f};
    out[3] = {r.xMax(), r.yMin(), 0.0f};
}

void RectTransform::GetWorldCorners(glm::vec3 out[4]) const {
    GetLocalCorners(out);
    const glm::mat4& m = transform().localToWorldMatrix();
    for (int i = 0; i < 4; i++) out[i] = glm::vec3(m * glm::vec4(out[i], 1.0f));
}

Rect RectTransform::WorldBounds() const {
    glm::vec3 c[4];
    GetWorldCorners(c);
    // Starting from a corner rather than from zero keeps the origin out of the box.
    glm::vec2 lo(c[0]), hi(c[0]);
    for (int i = 1; i < 4; i++) {
        lo = glm::min(lo, glm::vec2(c[i]));
        hi = glm::max(hi, glm::vec2(c[i]));
    }
    return Rect::MinMax(lo, hi);
}

bool RectTransform::ScreenPointToLocal(glm::vec2 screen, glm::vec2& local) const {
    // The ray straight into the screen at the point meets the rectangle's plane (z = 0 locally).
    const glm::mat4 inv = glm::inverse(transform().localToWorldMatrix());
    const glm::vec3 o = glm::vec3(inv * glm::vec4(screen, 0.0f, 1.0f));
    const glm::vec3 d = glm::vec3(inv * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
    if (std::abs(d.z) < 1e-12f) {
        // The ray runs parallel to the plane: it misses, unless it lies within the plane, where
        // its starting point is the answer.
        if (std::abs(o.z) > 1e-6f) return false;
        local = glm::vec2(o);
        return true;
    }
    const float t = -o.z / d.z;
    local = glm::vec2(o + d * t);
    // A zero scale has no finite inverse, and the resulting infinities or NaNs are turned into a
    // miss here.
    return std::isfinite(local.x) && std::isfinite(local.y);
}

bool RectTransform::ContainsScreenPoint(glm::vec2 screen) const {
    glm::vec2 local;
    return ScreenPointToLocal(screen, local) && rect().Contains(local);
}

void RectTransform::OnTransformParentChanged(bool worldPositionStays) {
    if (!resolved) return;
    if (worldPositionStays) {
        Resolve(false);
    } else {
        // Measured against the reference of the old parent, which is still cached until Resolve
        // replaces it.
        const glm::vec2 anchored = glm::vec2(transform().localPosition()) - anchorRef;
        Resolve(false);
        SetAnchoredPosition(anchored);
    }
}

void RectTransform::OnEnable() {
    if (Transform* parent = transform().parent()) LayoutRebuilder::MarkLayoutForRebuild(parent->gameObject());
}

void RectTransform::OnDisable() {
    if (Transform* parent = transform().parent()) LayoutRebuilder::MarkLayoutForRebuild(parent->gameObject());
}

void RectTransform::OnDestroy() { LayoutRebuilder::Forget(gameObject()); }

}  // namespace engine::ui
