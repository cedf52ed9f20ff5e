#pragma once
// The placement of a GameObject: local position, rotation and scale relative to its parent, and the
// hierarchy itself. A transform owns its children in sibling order; reparenting moves ownership, so
// object addresses never change. World space is left-handed: y up, +z forward, +x right.
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

class GameObject;
class Scene;
namespace detail {
struct SceneGraph;
}

class Transform {
public:
    ~Transform();
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return *owner; }

    // Hierarchy.
    Transform* parent() const { return parentTransform; }
    Transform& root();
    // Moves this object under `parent` (nullptr: a root of its current scene), as the last child.
    // With worldPositionStays the world placement is kept; otherwise the local values are.
    // Parenting under itself or a descendant is refused with an error.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children.size()); }
    Transform& GetChild(int index) const;  // throws std::out_of_range
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);  // clamped to the valid range
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    bool IsChildOf(const Transform& ancestor) const;  // true for itself too

    // Local placement.
    const glm::vec3& localPosition() const { return localPos; }
    const glm::quat& localRotation() const { return localRot; }
    const glm::vec3& localScale() const { return localScl; }
    void SetLocalPosition(const glm::vec3& p);
    void SetLocalRotation(const glm::quat& q);
    void SetLocalScale(const glm::vec3& s);
    void SetLocalPositionAndRotation(const glm::vec3& p, const glm::quat& q);

    // World placement.
    glm::vec3 position() const;
    glm::quat rotation() const;
    glm::vec3 lossyScale() const;  // product of the scales up the chain (ignores skew)
    void SetPosition(const glm::vec3& p);
    void SetRotation(const glm::quat& q);
    void SetPositionAndRotation(const glm::vec3& p, const glm::quat& q);
    glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 right() const { return rotation() * glm::vec3(1, 0, 0); }
    glm::vec3 up() const { return rotation() * glm::vec3(0, 1, 0); }

    const glm::mat4& localToWorldMatrix() const;
    glm::mat4 worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }
    glm::vec3 TransformPoint(const glm::vec3& p) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& p) const;
    glm::vec3 TransformVector(const glm::vec3& v) const;  // scaled and rotated
    glm::vec3 InverseTransformVector(const glm::vec3& v) const;
    glm::vec3 TransformDirection(const glm::vec3& d) const { return rotation() * d; }
    glm::vec3 InverseTransformDirection(const glm::vec3& d) const { return glm::inverse(rotation()) * d; }

private:
    friend class GameObject;
    friend struct detail::SceneGraph;
    explicit Transform(GameObject& owner);
    void MarkDirty();

    GameObject* owner;
    Transform* parentTransform = nullptr;
    std::vector<std::unique_ptr<GameObject>> children;
    glm::vec3 localPos{0.0f};
    glm::quat localRot{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScl{1.0f};
    mutable glm::mat4 world{1.0f};
    mutable bool dirty = true;  // when set, every descendant is dirty too
};

// Rotation from Euler angles in degrees, applied z first, then x, then y.
glm::quat Euler(const glm::vec3& degrees);
inline glm::quat Euler(float x, float y, float z) { return Euler(glm::vec3(x, y, z)); }

}  // namespace engine
