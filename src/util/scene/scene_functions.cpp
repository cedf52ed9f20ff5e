/*
 * Creates and tests scene objects, walks a transform hierarchy, switches camera layers and
 * searches children by position. The walker holds its place in a few fields instead of a stack: it
 * goes down through first children and climbs back by asking each transform for its parent and
 * sibling index, so the hierarchy must not be rearranged during a walk.
 */
#include "util/scene/scene_functions.h"

#include "engine/layers.h"

namespace Veln::Utils {

using engine::GameObject;
using engine::Transform;

GameObject& SceneFunctions::GetNewSceneObject(std::string name, Transform* parent) {
    GameObject& o = GameObject::Create(std::move(name));
    o.transform().SetParent(parent, false);
    return o;
}

bool SceneFunctions::InView(const engine::Camera& camera, const glm::vec3& worldPosition, float margin) {
    const glm::vec3 v = camera.WorldToViewportPoint(worldPosition);
    // The depth test rejects points behind the camera, whose x and y could still fall in range. A
    // margin of 0.1 accepts x and y strictly between -0.1 and 1.1.
    return v.z > 0.0f && -margin < v.x && v.x < 1.0f + margin && -margin < v.y && v.y < 1.0f + margin;
}

SceneFunctions::HirearchyEnumerator::HirearchyEnumerator(Transform& root, bool includeInactive)
    : includeInactive(includeInactive), root(&root) {
    Reset();
}

void SceneFunctions::HirearchyEnumerator::Reset() {
    siblingIndex = 0;
    siblingCount = 0;
    depth = 0;
    transform = root;
    parent = nullptr;
}

// Depth-first, parents before children; the root itself is never returned. After the end it keeps
// returning false until Reset.
bool SceneFunctions::HirearchyEnumerator::MoveNext() {
    if (!transform) return false;
    auto shown = [&](const Transform& t) { return includeInactive || t.gameObject().activeSelf(); };
    if (transform->childCount() > 0) {
        depth++;
        parent = transform;
        siblingIndex = 0;
        siblingCount = parent->childCount();
        transform = &parent->GetChild(0);
        if (shown(*transform)) return true;
    }
    // A hidden first child also lands here, so its whole subtree is skipped along with it.
    for (;;) {
        siblingIndex++;
        if (siblingIndex < siblingCount) {
            transform = &parent->GetChild(siblingIndex);
            if (shown(*transform)) return true;
            continue;
        }
        depth--;
        // Depth 0 means the climb is back at the root, so the root's own siblings are not visited.
        // A childless root gets here with depth -1.
        if (depth <= 0) {
            transform = nullptr;
            parent = nullptr;
            return false;
        }
        // Restores the position of the finished parent, so the next pass moves on to the sibling
        // after it.
        transform = parent;
        siblingIndex = transform->GetSiblingIndex();
        parent = transform->parent();
        siblingCount = parent ? parent->childCount() : 0;
    }
}

std::string SceneFunctions::HirearchyEnumerator::ToString() const {
    const std::string current = transform ? transform->gameObject().name : "null";
    const std::string up = parent ? parent->gameObject().name : "null";
    return std::to_string(depth) + ", " + std::to_string(siblingIndex) + "/" + std::to_string(siblingCount) + ", " +
           up + " > " + current;
}

void Extensions::SetSingleLayer(engine::Camera& camera, std::string_view layerName, bool enabled) {
    const uint32_t mask = engine::Layers::GetMask({layerName});
    if (enabled) camera.cullingMask |= mask;
    else camera.cullingMask &= ~mask;
}

int ExtraMathScene::BinarySearchTransformX(const Transform& parent, float x, int marginMin, int marginMax) {
    // Compares local x, so the value sought must be in the parent's space.
    return SearchChildren(
        parent, [x](const Transform& child) { return detail::CompareValues(child.localPosition().x, x); }, marginMin,
        marginMax);
}

}  // namespace Veln::Utils
