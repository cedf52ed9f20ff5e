/*
 * Works sizes out afresh on each call by recursing up the parent rectangles, so a changed ancestor
 * shows at once.
 */
#include "world/ui_components.h"

#include "engine/game_object.h"

namespace Kestrow::ui {

void RectTransform::SetSizeDelta(glm::vec2 size) {
    // Grow or shrink about the pivot at the centre.
    const glm::vec2 centre = (offsetMin + offsetMax) * 0.5f;
    offsetMin = centre - size * 0.5f;
    offsetMax = centre + size * 0.5f;
}

const RectTransform* RectTransform::ParentRect() const {
    const engine::Transform* parent = transform().parent();
    return parent ? parent->gameObject().GetComponent<RectTransform>() : nullptr;
}

glm::vec2 RectTransform::size() const {
    glm::vec2 parentSize(0.0f);
    if (const RectTransform* parent = ParentRect()) parentSize = parent->size();
    // Anchors 0 to 1 in a 200 wide parent with a sizeDelta of -20 give 180.
    return parentSize * (anchorMax - anchorMin) + sizeDelta();
}

}  // namespace Kestrow::ui
