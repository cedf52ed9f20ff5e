/*
 * Runs layout passes over trees of interface objects. Changes put a root into a static registry,
 * and RebuildMarked later takes that list and rebuilds the roots, shallowest first. A rebuild
 * handles one axis completely before the other: it gathers sizes from the leaves up, then lets
 * controllers set rectangles from the top down. Groups store their totals and child list during
 * gathering and read them back when placing children, so placing depends on gathering having run
 * first for that axis. Changes reported while a rebuild runs are ignored, which keeps a pass from
 * scheduling itself again.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/game_object.h"

namespace engine::ui {

namespace {

// The marked pointers own nothing, so an object has to leave the list through Forget before its
// memory goes.
struct Registry {
    std::vector<GameObject*> marked;
    bool rebuilding = false;
    uint64_t passes = 0;
};
Registry& Reg() {
    static Registry r;
    return r;
}

// T is an interface unrelated to Component, so the enabled flag is reached by a cross cast. The
// result is null for a disabled component or an inactive object, and only the one component that
// GetComponent returns is tested.
template <class T>
T* Live(const GameObject& o) {
    T* c = o.GetComponent<T>();
    return c && dynamic_cast<Component*>(c)->enabled() && o.activeInHierarchy() ? c : nullptr;
}

bool IsGroup(const GameObject& o) { return Live<ILayoutGroup>(o) != nullptr; }
bool IsController(const GameObject& o) { return Live<ILayoutController>(o) != nullptr; }

bool Ignored(const GameObject& o) {
    const LayoutElement* e = o.GetComponent<LayoutElement>();
    // A disabled LayoutElement does not count, so its ignoreLayout flag has no effect until it is
    // enabled again.
    return e && e->enabled() && e->ignoreLayout;
}

// Children first, then the object; only through objects that take part in layout.
void CalculateInputs(GameObject& o, int axis) {
    std::vector<ILayoutElement*> elements;
    o.GetComponents(elements);
    // An object with no element and no live group ends the descent, so layouts beneath a plain
    // holder object are not gathered from here.
    if (elements.empty() && !IsGroup(o)) return;
    Transform& t = o.transform();
    for (int i = 0; i < t.childCount(); i++) {
        GameObject& child = t.GetChild(i).gameObject();
        if (child.activeInHierarchy()) CalculateInputs(child, axis);
    }
    // This comes after the children because a group's totals are built from the sizes its children
    // report.
    for (ILayoutElement* e : elements) {
        const Component* c = dynamic_cast<const Component*>(e);
        if (!c || !c->enabled()) continue;
        if (axis == 0) e->CalculateLayoutInputHorizontal();
        else e->CalculateLayoutInputVertical();
    }
}

// The object's controllers (self-sizing ones first), then the children's.
void SetLayouts(GameObject& o, int axis) {
    std::vector<ILayoutController*> controllers;
    o.GetComponents(controllers);
    // The walk down also stops at an object without controllers; what lies below it needs a root
    // of its own.
    if (controllers.empty()) return;
    // A fitter changes the rectangle that a group on the same object then divides among its
    // children, so it must go first. The stable partition otherwise keeps component order.
    std::stable_partition(controllers.begin(), controllers.end(),
                          [](ILayoutController* c) { return dynamic_cast<ILayoutSelfController*>(c) != nullptr; });
    for (ILayoutController* c : controllers) {
        const Component* comp = dynamic_cast<const Component*>(c);
        if (!comp || !comp->enabled()) continue;
        if (axis == 0) c->SetLayoutHorizontal();
        else c->SetLayoutVertical();
    }
    // Children follow their parent because their own controllers work from the size the parent has
    // just given them.
    Transform& t = o.transform();
    for (int i = 0; i < t.childCount(); i++) {
        GameObject& child = t.GetChild(i).gameObject();
        if (child.activeInHierarchy()) SetLayouts(child, axis);
    }
}

void Rebuild(GameObject& root) {
    Registry& r = Reg();
    // The old value is restored at the end, so a rebuild started inside another one does not lift
    // the outer one's block on marking.
    const bool was = r.rebuilding;
    r.rebuilding = true;
    // Heights may depend on final widths, as with a flexible grid's row count, so axis 0 is both
    // gathered and set before axis 1 is gathered.
    for (int axis = 0; axis < 2; axis++) {
        CalculateInputs(root, axis);
        SetLayouts(root, axis);
    }
    r.rebuilding = was;
    r.passes++;
}

int Depth(const GameObject& o) {
    int d = 0;
    for (const Transform* t = o.transform().parent(); t; t = t->parent()) d++;
    return d;
}

// Resolves one size from the enabled elements on the object: which is 0 for minimum, 1 for
// preferred and 2 for flexible. Negative answers are skipped before priority is compared. If a
// group of priority 0 says 120 and a LayoutElement of priority 1 says 80, the result is 80; if the
// LayoutElement says -1, it is 120. Equal priorities take the larger value, and the fallback
// remains when nobody answers.
float Pick(const RectTransform& rect, int axis, int which, float fallback) {
    std::vector<ILayoutElement*> elements;
    rect.gameObject().GetComponents(elements);
    float value = fallback;
    int priority = INT_MIN;
    for (const ILayoutElement* e : elements) {
        const Component* c = dynamic_cast<const Component*>(e);
        if (!c || !c->enabled()) continue;
        float v = -1.0f;
        if (which == 0) v = axis == 0 ? e->minWidth() : e->minHeight();
        else if (which == 1) v = axis == 0 ? e->preferredWidth() : e->preferredHeight();
        else v = axis == 0 ? e->flexibleWidth() : e->flexibleHeight();
        if (v < 0.0f) continue;
        const int p = e->layoutPriority();
        if (p > priority) {
            priority = p;
            value = v;
        } else if (p == priority) {
            value = std::max(value, v);
        }
    }
    return value;
}

}  // namespace

// ---- LayoutUtility ----

float LayoutUtility::GetMinSize(const RectTransform& rect, int axis) { return Pick(rect, axis, 0, 0.0f); }
// Minimum and preferred may come from different elements, so they can disagree: a minimum of 50
// with a preferred size of 30 gives 50.
float LayoutUtility::GetPreferredSize(const RectTransform& rect, int axis) {
    return std::max(GetMinSize(rect, axis), Pick(rect, axis, 1, 0.0f));
}
float LayoutUtility::GetFlexibleSize(const RectTransform& rect, int axis) { return Pick(rect, axis, 2, 0.0f); }

// ---- LayoutRebuilder ----

void LayoutRebuilder::MarkLayoutForRebuild(GameObject& object) {
    Registry& r = Reg();
    if (r.rebuilding || object.isDestroyed()) return;
    GameObject* root = &object;
    // Climbs only while the direct parent holds a live group. A parent with just a fitter ends the
    // climb, since a fitter does not place its children.
    for (Transform* p = object.transform().parent(); p && IsGroup(p->gameObject()); p = p->parent())
        root = &p->gameObject();
    if (!IsController(*root)) return;
    // Several changes under one root leave a single entry, so the root is rebuilt once per pass.
    if (std::find(r.marked.begin(), r.marked.end(), root) == r.marked.end()) r.marked.push_back(root);
}

// Does not touch the marked list, so a root that was already marked is still rebuilt by the next
// RebuildMarked.
void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& rect) { Rebuild(rect.gameObject()); }

int LayoutRebuilder::RebuildMarked() {
    Registry& r = Reg();
    if (r.marked.empty()) return 0;
    std::vector<GameObject*> roots;
    // Swapping empties the registry before any rebuild, so the loop works on a list that later
    // marks cannot alter.
    roots.swap(r.marked);
    // An outer root may resize a rectangle that contains an inner root, so the inner one is laid
    // out afterwards, against the new size.
    std::stable_sort(roots.begin(), roots.end(), [](GameObject* a, GameObject* b) { return Depth(*a) < Depth(*b); });
    int n = 0;
    for (GameObject* root : roots) {
        // A root that is inactive now is dropped rather than kept for later; it needs a new mark
        // to be laid out.
        if (root->isDestroyed() || !root->activeInHierarchy()) continue;
        Rebuild(*root);
        n++;
    }
    return n;
}

bool LayoutRebuilder::rebuilding() { return Reg().rebuilding; }
// Counts forced rebuilds as well as those of marked roots.
uint64_t LayoutRebuilder::passCount() { return Reg().passes; }
int LayoutRebuilder::markedCount() { return static_cast<int>(Reg().marked.size()); }

// An object without a live controller is not marked here, even if a group above it places it.
void LayoutRebuilder::OnDimensionsChanged(RectTransform& rect) {
    GameObject& o = rect.gameObject();
    if (IsController(o)) MarkLayoutForRebuild(o);
}

void LayoutRebuilder::Forget(GameObject& object) { std::erase(Reg().marked, &object); }

void LayoutRebuilder::ResetForTests() {
    Reg().marked.clear();
    Reg().rebuilding = false;
}

// ---- LayoutElement ----

void LayoutElement::SetDirty() {
    // Starts at the parent because the element's values matter to whatever lays the object out
    // from above. An object without a parent marks nothing.
    if (Transform* parent = transform().parent()) LayoutRebuilder::MarkLayoutForRebuild(parent->gameObject());
}

// ---- LayoutGroup ----

RectTransform& LayoutGroup::rectTransform() const {
    // Adds the missing component on demand, so even this const call can change the object.
    RectTransform* rt = gameObject().GetComponent<RectTransform>();
    if (!rt) rt = &gameObject().AddComponent<RectTransform>();
    return *rt;
}

void LayoutGroup::SetDirty() { LayoutRebuilder::MarkLayoutForRebuild(gameObject()); }

// Refreshes the child list for the whole rebuild. The vertical gathering and both placing steps
// reuse it, so an override has to call this before it reads rectChildren.
void LayoutGroup::CalculateLayoutInputHorizontal() {
    children.clear();
    const Transform& t = transform();
    for (int i = 0; i < t.childCount(); i++) {
        GameObject& child = t.GetChild(i).gameObject();
        if (!child.activeInHierarchy() || Ignored(child)) continue;
        if (RectTransform* rt = child.GetComponent<RectTransform>()) children.push_back(rt);
    }
}

void LayoutGroup::SetLayoutInputForAxis(float min, float preferred, float flexible, int axis) {
    totalMin[axis] = min;
    totalPreferred[axis] = preferred;
    totalFlexible[axis] = flexible;
}

float LayoutGroup::GetAlignmentOnAxis(int axis) const {
    const int a = static_cast<int>(childAlignment);
    return axis == 0 ? static_cast<float>(a % 3) * 0.5f : static_cast<float>(a / 3) * 0.5f;
}

// With a width of 200, padding of 10 on both sides and content of 100, the surplus is 80, so
// centred content starts at 10 + 40 = 50. A negative surplus is kept, which makes oversized
// centred content stick out on both sides.
float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
    const float required = requiredSpaceWithoutPadding + (axis == 0 ? padding.horizontal() : padding.vertical());
    const float available = rectTransform().size()[axis];
    const float surplus = available - required;
    return (axis == 0 ? padding.left : padding.top) + surplus * GetAlignmentOnAxis(axis);
}

// Leaves the child's size as it is and only moves it. On axis 1 the position is measured from the
// top edge, so larger values lie further down.
void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos) {
    child.SetInsetAndSizeFromParentEdge(axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top, pos,
                                        child.sizeDelta()[axis]);
}

void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos, float size) {
    child.SetInsetAndSizeFromParentEdge(axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top, pos, size);
}

// ---- Horizontal and vertical groups ----

void HorizontalOrVerticalLayoutGroup::GetChildSizes(const RectTransform& child, int axis, bool controlSize,
                                                    bool forceExpand, float& min, float& preferred,
                                                    float& flexible) const {
    // When the group does not control the size, the child's current size serves as both minimum
    // and preferred, and its LayoutElement values are not consulted.
    if (!controlSize) {
        min = child.sizeDelta()[axis];
        preferred = min;
        flexible = 0.0f;
    } else {
        min = LayoutUtility::GetMinSize(child, axis);
        preferred = LayoutUtility::GetPreferredSize(child, axis);
        flexible = LayoutUtility::GetFlexibleSize(child, axis);
    }
    // Applies to uncontrolled children too: their cell grows while the child keeps its size and is
    // aligned within the cell.
    if (forceExpand) flexible = std::max(flexible, 1.0f);
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
    const float combinedPadding = axis == 0 ? padding.horizontal() : padding.vertical();
    const bool controlSize = axis == 0 ? childControlWidth : childControlHeight;
    const bool forceExpand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    float totalMin = combinedPadding, totalPreferred = combinedPadding, totalFlexible = 0.0f;
    // True when the axis runs across the direction of stacking, such as the width of a vertical
    // group. Sizes across take the largest child; sizes along are summed.
    const bool alongOtherAxis = isVertical != (axis == 1);
    const auto& kids = rectChildren();
    for (const RectTransform* child : kids) {
        float min = 0, preferred = 0, flexible = 0;
        GetChildSizes(*child, axis, controlSize, forceExpand, min, preferred, flexible);
        if (alongOtherAxis) {
            totalMin = std::max(min + combinedPadding, totalMin);
            totalPreferred = std::max(preferred + combinedPadding, totalPreferred);
            totalFlexible = std::max(flexible, totalFlexible);
        } else {
            totalMin += min + spacing;
            totalPreferred += preferred + spacing;
            totalFlexible += flexible;
        }
    }
    // The loop adds one gap per child, but n children have n - 1 gaps. Three children of 30 with
    // spacing 5 and padding 20 come to 20 + 105 - 5 = 120. An empty group has added no gap to take
    // back.
    if (!alongOtherAxis && !kids.empty()) {
        totalMin -= spacing;
        totalPreferred -= spacing;
    }
    totalPreferred = std::max(totalMin, totalPreferred);
    SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
    const float size = rectTransform().size()[axis];
    const bool controlSize = axis == 0 ? childControlWidth : childControlHeight;
    const bool forceExpand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    const float alignmentOnAxis = GetAlignmentOnAxis(axis);
    const bool alongOtherAxis = isVertical != (axis == 1);
    const float paddingOnAxis = axis == 0 ? padding.horizontal() : padding.vertical();
    const auto& kids = rectChildren();
    if (alongOtherAxis) {
        const float innerSize = size - paddingOnAxis;
        for (RectTransform* child : kids) {
            float min = 0, preferred = 0, flexible = 0;
            GetChildSizes(*child, axis, controlSize, forceExpand, min, preferred, flexible);
            // A child with a flexible size fills the inner space; others stop at their preferred
            // size. For size 200, padding 20, minimum 50 and preferred 80 this gives 80, or 180
            // when flexible. The inner max keeps the upper bound from dropping below the minimum,
            // which std::clamp requires.
            const float required = std::clamp(innerSize, min, std::max(min, flexible > 0.0f ? size : preferred));
            const float start = GetStartOffset(axis, required);
            if (controlSize) {
                SetChildAlongAxis(*child, axis, start, required);
            } else {
                const float offsetInCell = (required - child->sizeDelta()[axis]) * alignmentOnAxis;
                SetChildAlongAxis(*child, axis, start + offsetInCell);
            }
        }
        return;
    }
    float pos = axis == 0 ? padding.left : padding.top;
    float itemFlexibleMultiplier = 0.0f;
    const float surplus = size - GetTotalPreferredSize(axis);
    if (surplus > 0.0f) {
        // Surplus space either shifts the whole row by the alignment or is shared by flexible
        // weight, not both. GetStartOffset adds the padding itself, so it is taken out of the
        // total here. With size 300, preferred 220 and total weight 2, each unit of weight
        // receives 40.
        if (GetTotalFlexibleSize(axis) == 0.0f) pos = GetStartOffset(axis, GetTotalPreferredSize(axis) - paddingOnAxis);
        else if (GetTotalFlexibleSize(axis) > 0.0f) itemFlexibleMultiplier = surplus / GetTotalFlexibleSize(axis);
    }
    float minMaxLerp = 0.0f;
    // Equal totals would divide by zero. Otherwise this is how far the children move from minimum
    // to preferred: size 150 between totals of 100 and 200 gives 0.5, so a child of 20 to 60 gets
    // 40. Below the total minimum it stays 0, and the children run past the edge at their minimum
    // sizes.
    if (GetTotalMinSize(axis) != GetTotalPreferredSize(axis)) {
        minMaxLerp = std::clamp((size - GetTotalMinSize(axis)) / (GetTotalPreferredSize(axis) - GetTotalMinSize(axis)),
                                0.0f, 1.0f);
    }
    for (RectTransform* child : kids) {
        float min = 0, preferred = 0, flexible = 0;
        GetChildSizes(*child, axis, controlSize, forceExpand, min, preferred, flexible);
        float childSize = min + (preferred - min) * minMaxLerp;
        childSize += flexible * itemFlexibleMultiplier;
        if (controlSize) {
            SetChildAlongAxis(*child, axis, pos, childSize);
        } else {
            const float offsetInCell = (childSize - child->sizeDelta()[axis]) * alignmentOnAxis;
            SetChildAlongAxis(*child, axis, pos + offsetInCell);
        }
        // Advances by the cell rather than by the child's own size, so an uncontrolled child still
        // takes up its full share.
        pos += childSize + spacing;
    }
}

void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
    // CalcAlongAxis loops over the child list, so the list has to be refreshed first or the totals
    // would describe the previous children.
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, false);
}
void HorizontalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, false); }

void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, true);
}
void VerticalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, true); }

// ---- Grid ----

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    const int n = static_cast<int>(rectChildren().size());
    // At least 1, because it is used as a divisor below.
    const int k = std::max(constraintCount, 1);
    int minColumns = 0, preferredColumns = 0;
    switch (constraint) {
    case Constraint::FixedColumnCount: minColumns = preferredColumns = k; break;
    // Integer division rounded up: 7 children in 3 rows need (7 + 2) / 3 = 3 columns.
    case Constraint::FixedRowCount: minColumns = preferredColumns = (n + k - 1) / k; break;
    case Constraint::Flexible:
        minColumns = 1;
        // Prefers a roughly square grid: 7 children have a root of about 2.65, hence 3 columns.
        preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
        break;
    }
    // Each column brings one spacing, and the last one is taken off again: 3 cells of 100 with
    // spacing 10 make 320 plus padding. The -1 means no opinion on flexible size, so Pick skips
    // it.
    SetLayoutInputForAxis(
        padding.horizontal() + (cellSize.x + spacing.x) * static_cast<float>(minColumns) - spacing.x,
        padding.horizontal() + (cellSize.x + spacing.x) * static_cast<float>(preferredColumns) - spacing.x, -1.0f, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
    const int n = static_cast<int>(rectChildren().size());
    const int k = std::max(constraintCount, 1);
    int minRows = 0;
    switch (constraint) {
    case Constraint::FixedColumnCount: minRows = (n + k - 1) / k; break;
    case Constraint::FixedRowCount: minRows = k; break;
    case Constraint::Flexible: {
        // Reads the width that the horizontal pass has already settled. The small addend keeps an
        // exact fit from being rounded down: 320 without padding, for cells of 100 and spacing 10,
        // gives 330 / 110 = 3 columns.
        const float width = rectTransform().size().x;
        const int columns =
            std::max(1, static_cast<int>(std::floor((width - padding.horizontal() + spacing.x + 0.001f) /
                                                    (cellSize.x + spacing.x))));
        minRows = (n + columns - 1) / columns;
        break;
    }
    }
    const float space = padding.vertical() + (cellSize.y + spacing.y) * static_cast<float>(minRows) - spacing.y;
    SetLayoutInputForAxis(space, space, -1.0f, 1);
}

void GridLayoutGroup::SetCellsAlongAxis(int axis) {
    const auto& kids = rectChildren();
    const int n = static_cast<int>(kids.size());
    // The horizontal step only fixes anchors and cell size. Positions wait for the vertical step,
    // when both dimensions of the group are known.
    if (axis == 0) {
        for (RectTransform* child : kids) {
            child->SetAnchors(glm::vec2(0.0f, 1.0f), glm::vec2(0.0f, 1.0f));
            child->SetSizeDelta(cellSize);
        }
        return;
    }
    const glm::vec2 size = rectTransform().size();
    const int k = std::max(constraintCount, 1);
    int columns = 1, rows = 1;
    if (constraint == Constraint::FixedColumnCount) {
        columns = k;
        if (n > columns) rows = (n + columns - 1) / columns;
    } else if (constraint == Constraint::FixedRowCount) {
        rows = k;
        if (n > rows) columns = (n + rows - 1) / rows;
    } else {
        columns = cellSize.x + spacing.x <= 0.0f
                      ? INT_MAX
                      : std::max(1, static_cast<int>(std::floor((size.x - padding.horizontal() + spacing.x + 0.001f) /
                                                                (cellSize.x + spacing.x))));
    }
    const int perRow = std::max(columns, 1);
    // Counts only columns in use, so 2 children in a grid of 5 columns are aligned horizontally as
    // a block two cells wide.
    const int actualColumns = std::clamp(columns, 1, std::max(n, 1));
    const int actualRows = std::clamp(rows, 1, std::max(1, (n + perRow - 1) / perRow));
    (void)rows;
    const glm::vec2 required(
        static_cast<float>(actualColumns) * cellSize.x + static_cast<float>(actualColumns - 1) * spacing.x,
        static_cast<float>(actualRows) * cellSize.y + static_cast<float>(actualRows - 1) * spacing.y);
    const glm::vec2 start(GetStartOffset(0, required.x), GetStartOffset(1, required.y));
    for (int i = 0; i < n; i++) {
        // Fills a row before starting the next: with 3 per row, child 7 lands in column 1 of row
        // 2, counting from zero.
        const int x = i % perRow, y = i / perRow;
        SetChildAlongAxis(*kids[static_cast<size_t>(i)], 0, start.x + (cellSize.x + spacing.x) * static_cast<float>(x),
                          cellSize.x);
        SetChildAlongAxis(*kids[static_cast<size_t>(i)], 1, start.y + (cellSize.y + spacing.y) * static_cast<float>(y),
                          cellSize.y);
    }
}

// ---- ContentSizeFitter ----

void ContentSizeFitter::SetDirty() { LayoutRebuilder::MarkLayoutForRebuild(gameObject()); }

// Relies on the sizes gathered just before for the same axis, including those of a group or other
// element on this object. Without a RectTransform it does nothing, whereas a group would add one.
void ContentSizeFitter::Fit(int axis) {
    const FitMode mode = axis == 0 ? horizontalFit : verticalFit;
    if (mode == FitMode::Unconstrained) return;
    RectTransform* rt = GetComponent<RectTransform>();
    if (!rt) return;
    const float size =
        mode == FitMode::MinSize ? LayoutUtility::GetMinSize(*rt, axis) : LayoutUtility::GetPreferredSize(*rt, axis);
    rt->SetSizeWithCurrentAnchors(axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical, size);
}

}  // namespace engine::ui
