#pragma once
// Scene objects. An object lives in a scene (as a root or below one), or in a prefab: a detached
// template held by its creator, copied into scenes with Instantiate and never live itself.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/transform.h"

namespace engine {

class Scene;

class GameObject {
public:
    // A new object under `parent`, else a root of `scene`, else a root of the active scene
    // (of the scene being built while a scene builder runs). Needs a live Runtime.
    static GameObject& Create(std::string name = "GameObject", Transform* parent = nullptr, Scene* scene = nullptr);
    // A template outside every scene. Objects created under it belong to it.
    static std::unique_ptr<GameObject> CreatePrefab(std::string name = "GameObject");

    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    std::string name;
    int layer = 0;
    std::string tag = "Untagged";
    bool CompareTag(std::string_view t) const { return tag == t; }

    Transform& transform() { return ownTransform; }
    const Transform& transform() const { return ownTransform; }
    Scene* scene() const;  // nullptr for prefab content
    bool isPrefab() const { return scene() == nullptr; }

    void SetActive(bool active);
    bool activeSelf() const { return activeFlag; }
    bool activeInHierarchy() const { return liveFlag; }

    template <class T, class... Args>
    T& AddComponent(Args&&... args);
    // T may be any polymorphic type a component implements (a mixin interface).
    template <class T>
    T* GetComponent() const;
    template <class T>
    void GetComponents(std::vector<T*>& out) const;  // clears out
    // Depth-first pre-order, this object first. Without includeInactive, objects that are not active
    // in the hierarchy (and so their whole subtrees) are skipped.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void GetComponentsInChildren(bool includeInactive, std::vector<T*>& out) const;  // clears out
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const;

    int componentCount() const { return static_cast<int>(components.size()); }
    Component& GetComponentAt(int index) const { return *components.at(static_cast<size_t>(index)); }

    // Removed at the end of the frame, with its subtree: OnDisable, then OnDestroy.
    void Destroy();
    // Removed from its scene at once with the same calls; the memory is freed at the end of the frame.
    void DestroyImmediate();
    bool isDestroyed() const { return destroyedFlag; }
    // Raised for every object of a subtree as it is destroyed, before its memory goes: holders of
    // plain pointers (the pointer events' targets) forget it there.
    static Event<const GameObject&>& onDestroyed();

private:
    friend class Transform;
    friend class Component;
    friend class Scene;
    friend class SceneManager;
    friend class Runtime;
    friend struct detail::SceneGraph;
    explicit GameObject(std::string name) : name(std::move(name)), ownTransform(*this) {}
    Component& Attach(std::unique_ptr<Component> c, std::unique_ptr<Component> (*cloner)(const Component&));

    template <class T>
    static std::unique_ptr<Component> CloneAs(const Component& c) {
        return std::make_unique<T>(static_cast<const T&>(c));
    }
    template <class T>
    void Collect(bool includeInactive, std::vector<T*>& out) const;
    template <class T>
    T* Find(bool includeInactive) const;

    Transform ownTransform;
    std::vector<std::unique_ptr<Component>> components;
    Scene* ownerScene = nullptr;  // set on roots only
    bool activeFlag = true;
    bool liveFlag = false;  // active in the hierarchy of a scene
    bool destroyQueued = false;
    bool destroyedFlag = false;
};

// Counterparts of a template's objects, transforms and components in its copy. Every copy of a
// prop template fills one, so it is a flat open-addressed table: a node per entry made cloning
// cost an allocation per object, transform and component more.
class CloneMap {
public:
    // The copy of `original` if it belongs to the copied template, else `original` itself.
    template <class T>
    T* Remap(T* original) const {
        if (!original) return nullptr;
        if constexpr (std::is_base_of_v<Component, T>) {
            void* copy = Find(static_cast<const void*>(static_cast<const Component*>(original)));
            return copy ? static_cast<T*>(static_cast<Component*>(copy)) : original;
        } else {
            void* copy = Find(static_cast<const void*>(original));
            return copy ? static_cast<T*>(copy) : original;
        }
    }
    // A second Add of the same original replaces its copy.
    void Add(const void* original, void* copy);
    size_t size() const { return count; }

private:
    struct Slot {
        const void* original = nullptr;
        void* copy = nullptr;
    };
    static size_t Hash(const void* p) {
        uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        return static_cast<size_t>(x);
    }
    void* Find(const void* original) const;
    void Grow();

    std::vector<Slot> slots;  // a power of two long, at most half full
    size_t count = 0;
};

// Deep copy of `original` and its subtree (objects, active flags, layers, transforms, components).
// Without a parent the copy becomes a root of the active scene at the original's world placement;
// with one it keeps the original's local placement under it. The copy gets Awake/OnEnable at once
// where it is live.
GameObject& Instantiate(const GameObject& original, Transform* parent = nullptr);
GameObject& Instantiate(const GameObject& original, const glm::vec3& position, const glm::quat& rotation,
                        Transform* parent = nullptr);
// Copies the component's object and returns the copy's counterpart (nullptr if it could not be copied).
template <class T>
T* Instantiate(const T& component, Transform* parent = nullptr);
// Instantiate that also hands back the map from the template's parts to the copies.
GameObject& InstantiateMapped(const GameObject& original, Transform* parent, CloneMap& map);

// Moves a root object into the scene that survives single-mode scene loads.
void DontDestroyOnLoad(GameObject& object);

// ---- templates ----

namespace detail {
// dynamic_cast<T*> of a component, remembered per dynamic type: every object of one type gives the
// same answer at the same offset, and the type-name comparisons of failing casts were a large part
// of every component search. A small direct-mapped table per T and thread; a clash just casts.
// Only a pointer is thread-local: tables of every T in static TLS would outgrow the small stacks
// some libraries give their threads (SDL's audio thread gets 64 KiB), which then fail to start.
template <class T>
T* ComponentCast(Component* c) {
    struct Entry {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool isT = false;
    };
    thread_local Entry* table = nullptr;
    if (!table) table = new Entry[64];  // one per thread and T, kept for the thread's life
    const std::type_info* const type = &typeid(*c);
    Entry& e = table[(reinterpret_cast<std::uintptr_t>(type) >> 4) & 63];
    if (e.type != type) {
        T* const t = dynamic_cast<T*>(c);
        e.type = type;
        e.isT = t != nullptr;
        e.offset = t ? reinterpret_cast<const char*>(t) - reinterpret_cast<const char*>(c) : 0;
        return t;
    }
    return e.isT ? reinterpret_cast<T*>(reinterpret_cast<char*>(c) + e.offset) : nullptr;
}
}  // namespace detail

template <class T, class... Args>
T& GameObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a Component type");
    std::unique_ptr<Component> (*cloner)(const Component&) = nullptr;
    if constexpr (std::is_copy_constructible_v<T>) cloner = &CloneAs<T>;
    return static_cast<T&>(Attach(std::make_unique<T>(std::forward<Args>(args)...), cloner));
}

template <class T>
T* GameObject::GetComponent() const {
    static_assert(std::is_polymorphic_v<T>, "components are found by dynamic type");
    for (const auto& c : components) {
        if (c->destroyed) continue;
        if (T* t = detail::ComponentCast<T>(c.get())) return t;
    }
    return nullptr;
}

template <class T>
void GameObject::GetComponents(std::vector<T*>& out) const {
    out.clear();
    for (const auto& c : components) {
        if (c->destroyed) continue;
        if (T* t = detail::ComponentCast<T>(c.get())) out.push_back(t);
    }
}

template <class T>
void GameObject::Collect(bool includeInactive, std::vector<T*>& out) const {
    if (!includeInactive && !liveFlag) return;
    for (const auto& c : components) {
        if (c->destroyed) continue;
        if (T* t = detail::ComponentCast<T>(c.get())) out.push_back(t);
    }
    for (const auto& child : ownTransform.children) child->Collect(includeInactive, out);
}

template <class T>
T* GameObject::Find(bool includeInactive) const {
    if (!includeInactive && !liveFlag) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (const auto& child : ownTransform.children) {
        if (T* t = child->Find<T>(includeInactive)) return t;
    }
    return nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    static_assert(std::is_polymorphic_v<T>, "components are found by dynamic type");
    return Find<T>(includeInactive);
}

template <class T>
void GameObject::GetComponentsInChildren(bool includeInactive, std::vector<T*>& out) const {
    static_assert(std::is_polymorphic_v<T>, "components are found by dynamic type");
    out.clear();
    Collect(includeInactive, out);
}

template <class T>
T* GameObject::GetComponentInParent(bool includeInactive) const {
    for (const Transform* t = &ownTransform; t; t = t->parent()) {
        const GameObject& o = t->gameObject();
        if (!includeInactive && !o.liveFlag) continue;
        if (T* c = o.GetComponent<T>()) return c;
    }
    return nullptr;
}

template <class T>
T* Component::GetComponent() const {
    return owner->GetComponent<T>();
}

template <class T>
T* Instantiate(const T& component, Transform* parent) {
    static_assert(std::is_base_of_v<Component, T>, "Instantiate of a component copies its object");
    CloneMap map;
    InstantiateMapped(component.gameObject(), parent, map);
    T* copy = map.Remap(const_cast<T*>(&component));
    return copy == &component ? nullptr : copy;
}

}  // namespace engine
