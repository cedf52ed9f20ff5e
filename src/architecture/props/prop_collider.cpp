/*
 * Decides which layers claim space from each other and turns a collider's authored local box into
 * world space. GetMatrix is the single source of the box's shape, and CalculateWorldBounds
 * encloses that same shape, so it has to run again after the transform or local box changes.
 */
#include "architecture/props/prop_collider.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/transform.h"
#include "util/intersections.h"

namespace Kestrow::Props {

bool PropCollider::Collides(Layer layer0, Layer layer1) {
    // Ordering the pair lets one case serve both directions: Step against Object is looked up as
    // Object against Step.
    const Layer a = std::min(layer0, layer1);
    const Layer b = std::max(layer0, layer1);
    switch (a) {
    case Layer::Object: return b == Layer::Object || b == Layer::Path || b == Layer::Step;
    case Layer::Door:
    case Layer::Anchor:
    case Layer::InWall:
    case Layer::Step: return a == b;
    default: return false;
    }
}

glm::mat4 PropCollider::GetMatrix() const {
    glm::mat4 b =
        glm::translate(glm::mat4(1.0f), localBounds.center) * glm::scale(glm::mat4(1.0f), localBounds.extents);
    if (layer == Layer::Anchor) {
        // Both old columns are saved because each new one mixes the two. With extents 1 in x and 2
        // in z, the corners land at x = ±1 and z = ±2, the middles of the box's sides.
        const glm::vec4 c0 = b[0];
        const glm::vec4 c2 = b[2];
        b[0] = (c0 + c2) * 0.5f;
        b[2] = (c2 - c0) * 0.5f;
    }
    return transform().localToWorldMatrix() * b;
}

void PropCollider::CalculateWorldBounds() {
    const glm::mat4 m = GetMatrix();
    // Grown from an empty box point by point: the first point is the box.
    glm::vec3 mn(0.0f), mx(0.0f);
    bool empty = true;
    for (const glm::vec3& corner : Veln::Utils::Intersections::corners) {
        const glm::vec3 p = glm::vec3(m * glm::vec4(corner, 1.0f));
        if (empty) {
            mn = mx = p;
            empty = false;
        } else {
            mn = glm::min(mn, p);
            mx = glm::max(mx, p);
        }
    }
    worldBounds.center = (mn + mx) * 0.5f;
    worldBounds.extents = (mx - mn) * 0.5f;
}

}  // namespace Kestrow::Props
