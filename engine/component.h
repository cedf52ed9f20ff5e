#pragma once
// Components: behaviour attached to a GameObject.
//
// Lifecycle, as the Runtime drives it:
//   Awake        once, the first time the object is active in the hierarchy (even if disabled)
//   OnEnable     whenever isActiveAndEnabled turns true;  OnDisable whenever it turns false
//   Start        once, before the first Update/LateUpdate, in the next frame's start phase
//   Update / LateUpdate   every frame, only for components that opted in with WantCallbacks
//   OnDestroy    once, when destroyed, if Awake ran
//   OnApplicationFocus   on every component of an active object, enabled or not
//   OnApplicationQuit    on every active and enabled component
// Objects of a scene being built (and of prefabs, which live outside every scene) get no callbacks
// until the scene is loaded or the object is instantiated into a scene.
#include <cstdint>
#include <memory>

#include "engine/routines.h"

namespace engine {

class GameObject;
class Transform;
class CloneMap;
class Runtime;
namespace detail {
struct SceneGraph;
}

class Component {
public:
    enum Callback : uint8_t { kUpdate = 1, kLateUpdate = 2 };

    virtual ~Component();
    Component& operator=(const Component&) = delete;

    GameObject& gameObject() const { return *owner; }
    Transform& transform() const;

    bool enabled() const { return enabledFlag; }
    void SetEnabled(bool enabled);
    bool isActiveAndEnabled() const;
    bool isDestroyed() const { return destroyed; }

    template <class T>
    T* GetComponent() const;

    // Fails (logs, returns an empty handle) when the object is not active in the hierarchy.
    Coroutine StartCoroutine(Routine routine);
    void StopCoroutine(Coroutine routine);
    void StopAllCoroutines();

    // Deep copy used by Instantiate. The default copies through the copy constructor that
    // AddComponent<T> recorded; a component whose type cannot be copied (delete the copy constructor
    // if a member is move-only) is left out of clones with an error, unless it overrides this.
    virtual std::unique_ptr<Component> Clone() const;

protected:
    Component() = default;
    Component(const Component& other) : enabledFlag(other.enabledFlag), callbacks(other.callbacks) {}

    // Opt in to per-frame calls (kUpdate | kLateUpdate). May be called in the constructor.
    void WantCallbacks(uint8_t which);
    // Lower runs earlier; ties go by creation order.
    virtual int ExecutionOrder() const { return 0; }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationFocus(bool hasFocus) {}
    virtual void OnApplicationQuit() {}
    // After a whole template was copied: point references into the template at the copies.
    virtual void OnCloned(const CloneMap& map) {}
    // The object moved under another parent (or became a root). worldPositionStays tells whether
    // the move kept the world placement or the local one. Sent whatever the activation.
    virtual void OnTransformParentChanged(bool worldPositionStays) {}
    // A child of the object arrived, left or moved among its siblings.
    virtual void OnTransformChildrenChanged() {}

private:
    friend class GameObject;
    friend class Runtime;
    friend struct detail::SceneGraph;

    GameObject* owner = nullptr;
    std::unique_ptr<Component> (*cloner)(const Component&) = nullptr;
    uint64_t creationId = 0;
    int executionOrder = 0;  // ExecutionOrder() as it was when the component was registered
    bool enabledFlag = true;
    uint8_t callbacks = 0;
    bool registered = false;  // in the runtime's update list
    bool awoken = false;
    bool enableSent = false;  // OnEnable sent, OnDisable owed
    bool started = false;
    bool startQueued = false;
    bool destroyed = false;
};

}  // namespace engine
