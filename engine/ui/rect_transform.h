#pragma once
// Interface rectangles. A RectTransform sits beside the object's Transform and places it inside
// its parent's rectangle: anchors are fractions of the parent's rectangle, the pivot is the point
// of the own rectangle that the anchored position places, and the size delta is what the
// rectangle measures beyond the anchors' span. The rectangle writes only the x and y of the
// transform's local position; scale (all three axes) and rotation stay the transform's own, so
// animated values drive them directly.
//
// In a screen-space canvas world space is screen pixels from the bottom left, y up.
#include <glm/glm.hpp>

#include "engine/component.h"
#include "engine/event.h"

namespace engine::ui {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    glm::vec2 min() const { return {x, y}; }
    glm::vec2 max() const { return {x + width, y + height}; }
    glm::vec2 size() const { return {width, height}; }
    glm::vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    // Edges included on the low side, excluded on the high side, so neighbours never share a point.
    bool Contains(glm::vec2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    bool operator==(const Rect&) const = default;
    static Rect MinMax(glm::vec2 lo, glm::vec2 hi) { return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y}; }
};

class RectTransform : public Component {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left, Right, Bottom, Top };

    RectTransform() = default;
    RectTransform(const RectTransform& other);

    glm::vec2 anchorMin() const { return aMin; }
    glm::vec2 anchorMax() const { return aMax; }
    glm::vec2 pivot() const { return piv; }
    glm::vec2 sizeDelta() const { return delta; }
    // The pivot's place relative to the anchors' reference point; it follows the transform, so a
    // local position set on the transform shows here too.
    glm::vec2 anchoredPosition() const;
    glm::vec2 offsetMin() const;  // lower-left corner relative to the lower-left anchor
    glm::vec2 offsetMax() const;  // upper-right corner relative to the upper-right anchor

    // Each setter keeps the others' values, as a layout tool would.
    void SetAnchorMin(glm::vec2 v);
    void SetAnchorMax(glm::vec2 v);
    void SetAnchors(glm::vec2 min, glm::vec2 max);
    void SetPivot(glm::vec2 v);
    void SetSizeDelta(glm::vec2 v);
    void SetAnchoredPosition(glm::vec2 v);
    void SetOffsetMin(glm::vec2 v);
    void SetOffsetMax(glm::vec2 v);
    // Fills the parent, less the insets (lower-left and upper-right offsets).
    void Stretch(glm::vec2 offsetMinimum = glm::vec2(0.0f), glm::vec2 offsetMaximum = glm::vec2(0.0f));
    // Makes the rectangle `size` long on an axis, whatever the anchors span.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors to one parent edge, `inset` from it, `size` long across it.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // The rectangle in its own space (relative to the pivot).
    Rect rect() const;
    glm::vec2 size() const { return rect().size(); }
    float width() const { return size().x; }
    float height() const { return size().y; }

    // Corners in world space: bottom left, top left, top right, bottom right.
    void GetWorldCorners(glm::vec3 out[4]) const;
    void GetLocalCorners(glm::vec3 out[4]) const;
    // The world-space corners' bounding box, for a screen-space canvas in screen pixels.
    Rect WorldBounds() const;
    // A screen point (pixels from the bottom left) in the rectangle's own space, on its plane.
    // False when the plane is seen edge on.
    bool ScreenPointToLocal(glm::vec2 screen, glm::vec2& local) const;
    bool ContainsScreenPoint(glm::vec2 screen) const;

    // Raised when the rectangle's size changed (also through the parent or a layout).
    Event<> onDimensionsChanged;

    // The parent's rectangle, zero-sized at the parent's origin without one.
    Rect ParentRect() const;

protected:
    void OnTransformParentChanged(bool worldPositionStays) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Canvas;
    // Recomputes the anchor reference and size from the parent; with keepAnchored the pivot keeps
    // its anchored position (else its local position). Children follow a change of the rectangle.
    void Resolve(bool keepAnchored);
    void EnsureResolved() const;
    void ChildrenFollow();
    void Changed(glm::vec2 oldSize, glm::vec2 oldMin);

    glm::vec2 aMin{0.5f, 0.5f};
    glm::vec2 aMax{0.5f, 0.5f};
    glm::vec2 piv{0.5f, 0.5f};
    glm::vec2 delta{100.0f, 100.0f};
    // What the last resolution found: the point the anchored position is measured from (in the
    // parent's space) and the size.
    mutable glm::vec2 anchorRef{0.0f};
    mutable glm::vec2 resolvedSize{100.0f, 100.0f};
    mutable bool resolved = false;
};

}  // namespace engine::ui
