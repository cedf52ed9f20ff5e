/*
 * Implements objects, components and transforms: who owns whom, which callbacks are due, and where
 * things are in the world. Each object is owned by its parent's child list or by a scene's root
 * list; one with neither is a prefab, which stays not live. Changes of place or activation go
 * through SceneGraph, which first updates the live flags of a subtree and then syncs each
 * component, sending only the callbacks that its state still lacks. Destruction flags and notifies
 * the subtree first and leaves the freeing to the runtime. World matrices are cached and
 * recomputed on demand after a dirty mark has passed down the tree.
 */
#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/time.h"

namespace engine {

namespace detail {

// The one place that moves objects between owners and sends the activation callbacks.
struct SceneGraph {
    // Callbacks are held back for prefab content and for scenes still being built.
    static bool Held(const GameObject& o) {
        const Scene* s = o.scene();
        return !s || s->building;
    }

    // Compares what the component should have (want) with what it was last sent (enableSent) and
    // sends only the difference, so a repeated call does nothing. Example: a disabled component on
    // a live object gets Awake but no OnEnable; SetEnabled(true) later skips Awake, registers it,
    // sends OnEnable and queues its Start.
    static void Sync(Component& c, bool held) {
        if (c.destroyed || !c.owner) return;
        GameObject& o = *c.owner;
        Runtime& rt = Runtime::Current();
        if (o.liveFlag && !held && !c.awoken) {
            // Set before the call, so that a sync caused from inside Awake does not send Awake
            // again.
            c.awoken = true;
            c.Awake();
            if (c.destroyed) return;
        }
        // Worked out after Awake, which may have disabled the component or switched its object
        // off.
        const bool want = o.liveFlag && !held && c.awoken && c.enabledFlag && !o.destroyedFlag;
        if (want && !c.enableSent) {
            c.enableSent = true;
            if (c.callbacks) rt.Register(c);
            c.OnEnable();
            // OnEnable may have disabled or destroyed the component, so both are checked again
            // before a Start is queued.
            if (!c.started && !c.startQueued && !c.destroyed && c.enableSent) rt.QueueStart(c);
        } else if (!want && c.enableSent) {
            c.enableSent = false;
            rt.Unregister(c);
            c.OnDisable();
        }
        // Routines end with their object's activation, not with the component's enabled flag.
        if (!o.liveFlag) rt.routines().StopAll(c);
    }
    // Needs an attached component: the owner is used here before the other overload tests it.
    static void Sync(Component& c) { Sync(c, Held(*c.owner)); }

    // Sets the flags of the whole subtree before any callback runs, so callbacks see a consistent
    // tree. A child keeps its own activeFlag while a parent is off, and is live again when the
    // parent is.
    static void SetLiveFlags(GameObject& o, bool parentLive) {
        o.liveFlag = o.activeFlag && parentLive && !o.destroyedFlag;
        for (auto& child : o.ownTransform.children) SetLiveFlags(*child, o.liveFlag);
    }

    // Callbacks may add, move or destroy objects; indices are rechecked, and Sync is idempotent.
    static void SyncTree(GameObject& o, bool held) {
        for (size_t i = 0; i < o.components.size(); i++) Sync(*o.components[i], held);
        for (size_t i = 0; i < o.ownTransform.children.size(); i++) SyncTree(*o.ownTransform.children[i], held);
    }

    static void RefreshLive(GameObject& o) {
        const Transform* p = o.ownTransform.parentTransform;
        // For a root, being in a scene stands in for a live parent; a prefab root has no scene, so
        // nothing in it goes live.
        const bool parentLive = p ? p->owner->liveFlag : o.ownerScene != nullptr;
        // An object that was not live had nothing live below it, and one that stays so has
        // nothing live below it after: no flag changes and no callback is owed (a component is
        // disabled and its routines stopped when its object stops being live, and neither
        // starts again until it is live). Hidden prop parts moved and switched off by the
        // thousand while a town appears take this way.
        if (!o.liveFlag && !(o.activeFlag && parentLive && !o.destroyedFlag)) return;
        SetLiveFlags(o, parentLive);
        // Found once for the subtree, since everything below one root shares that root's scene.
        SyncTree(o, Held(o));
    }

    // The list that owns the object: its parent's children, else its scene's roots, else null for
    // a prefab root.
    static std::vector<std::unique_ptr<GameObject>>* Container(GameObject& o) {
        if (Transform* p = o.ownTransform.parentTransform) return &p->children;
        if (o.ownerScene) return &o.ownerScene->roots;
        return nullptr;
    }

    // Hands ownership to the caller, who must link or bury the object; dropping the result frees
    // it at once. Null means that no list held it.
    static std::unique_ptr<GameObject> Detach(GameObject& o) {
        auto* list = Container(o);
        if (!list) return nullptr;
        // From the back: objects usually leave the end of long lists (pools, emptied holders walked
        // from their last child), where a search from the front made each removal cost the list.
        auto rit = std::find_if(list->rbegin(), list->rend(), [&](const auto& p) { return p.get() == &o; });
        if (rit == list->rend()) return nullptr;
        // base() of a reverse iterator points one past its element, so step once first: in a list
        // of 5, a match at index 4 is rbegin(), and next(rit).base() is index 4 again.
        const auto it = std::next(rit).base();
        std::unique_ptr<GameObject> owned = std::move(*it);
        list->erase(it);
        o.ownTransform.parentTransform = nullptr;
        o.ownerScene = nullptr;
        return owned;
    }

    // Places a detached object; the caller then runs RefreshLive.
    static GameObject& Link(std::unique_ptr<GameObject> owned, Transform* parent, Scene* scene) {
        GameObject& o = *owned;
        if (parent) {
            o.ownTransform.parentTransform = parent;
            parent->children.push_back(std::move(owned));
        } else {
            o.ownerScene = scene;
            scene->roots.push_back(std::move(owned));
        }
        // The cached world matrices of the subtree were computed under the former parent.
        o.ownTransform.MarkDirty();
        return o;
    }

    // Components may add or move objects from these calls; indices are rechecked.
    static void ParentChanged(GameObject& o, bool worldPositionStays) {
        for (size_t i = 0; i < o.components.size(); i++) {
            Component& c = *o.components[i];
            if (!c.destroyed) c.OnTransformParentChanged(worldPositionStays);
        }
    }
    static void ChildrenChanged(Transform* parent) {
        if (!parent) return;
        GameObject& o = *parent->owner;
        // A parent being torn down is not told about the children it loses.
        if (o.destroyedFlag) return;
        for (size_t i = 0; i < o.components.size(); i++) {
            Component& c = *o.components[i];
            if (!c.destroyed) c.OnTransformChildrenChanged();
        }
    }

    static void Teardown(GameObject& o) {
        // OnDisable to the whole subtree first, while it is still intact, then OnDestroy.
        DisableTree(o);
        DestroyTree(o);
        // Dropped only after both passes, so this step does not change what OnDisable and
        // OnDestroy read from the live flags.
        SetLiveFlags(o, false);
    }
    static void DisableTree(GameObject& o) {
        // Set before any callback: from here on SetActive, SetParent and Destroy on this object
        // return early, and Sync no longer wants its components enabled.
        o.destroyedFlag = true;
        for (size_t i = 0; i < o.components.size(); i++) {
            Component& c = *o.components[i];
            if (c.enableSent) {
                c.enableSent = false;
                Runtime::Current().Unregister(c);
                c.OnDisable();
            }
        }
        for (size_t i = 0; i < o.ownTransform.children.size(); i++) DisableTree(*o.ownTransform.children[i]);
    }
    static void DestroyTree(GameObject& o) {
        // Already set by DisableTree, except on objects that a callback added after that pass.
        o.destroyedFlag = true;
        GameObject::onDestroyed().Invoke(o);
        Runtime& rt = Runtime::Current();
        for (size_t i = 0; i < o.components.size(); i++) {
            Component& c = *o.components[i];
            if (c.destroyed) continue;
            c.destroyed = true;
            rt.routines().StopAll(c);
            // A component that never got Awake gets no OnDestroy either, as in a branch that was
            // never active.
            if (c.awoken) c.OnDestroy();
        }
        for (size_t i = 0; i < o.ownTransform.children.size(); i++) DestroyTree(*o.ownTransform.children[i]);
    }

    // Copies the subtree depth first, leaving out destroyed components and children. Every copied
    // object, transform and component is entered in the map, and the new components are collected
    // in made, so that OnCloned can run once the whole copy exists.
    static std::unique_ptr<GameObject> CloneTree(Runtime& rt, const GameObject& src, CloneMap& map,
                                                 std::vector<Component*>& made) {
        std::unique_ptr<GameObject> o(new GameObject(src.name));
        o->components.reserve(src.components.size());
        o->ownTransform.children.reserve(src.ownTransform.children.size());
        o->layer = src.layer;
        o->tag = src.tag;
        o->activeFlag = src.activeFlag;
        o->ownTransform.localPos = src.ownTransform.localPos;
        o->ownTransform.localRot = src.ownTransform.localRot;
        o->ownTransform.localScl = src.ownTransform.localScl;
        map.Add(&src, o.get());
        map.Add(&src.ownTransform, &o->ownTransform);
        for (const auto& c : src.components) {
            if (c->destroyed) continue;
            std::unique_ptr<Component> copy = c->Clone();
            if (!copy) {
                Log::Error("Instantiate: a component of '" + src.name + "' cannot be copied and was left out");
                continue;
            }
            // The key is the address as a Component; a pointer to another base of the same object
            // can differ, so convert before looking it up.
            map.Add(static_cast<const Component*>(c.get()), copy.get());
            // Attached as GameObject::Attach attaches, without its sync: the copy is in no scene
            // and not live yet, so the sync could only find nothing to do. Instantiate syncs the
            // whole copy once it is placed.
            Component& ref = *copy;
            ref.owner = o.get();
            ref.cloner = c->cloner;
            ref.creationId = rt.NextCreationId();
            o->components.push_back(std::move(copy));
            made.push_back(&ref);
        }
        for (const auto& child : src.ownTransform.children) {
            if (child->destroyedFlag) continue;
            std::unique_ptr<GameObject> copy = CloneTree(rt, *child, map, made);
            copy->ownTransform.parentTransform = &o->ownTransform;
            o->ownTransform.children.push_back(std::move(copy));
        }
        return o;
    }

    // The order matters: copy everything, run OnCloned while no copy has had Awake yet, link,
    // place, and only then refresh, so that Awake and OnEnable find the copy complete and in
    // position.
    static GameObject& Instantiate(const GameObject& original, Transform* parent, CloneMap& map,
                                   const glm::vec3* position, const glm::quat* rotation) {
        Runtime& rt = Runtime::Current();
        std::vector<Component*> made;
        made.reserve(32);
        std::unique_ptr<GameObject> copy = CloneTree(rt, original, map, made);
        // Example: an original at local (1,0,0) under an unscaled, unrotated parent at (10,0,0)
        // gives a root copy at (11,0,0). With a parent given, the copy keeps the local (1,0,0)
        // under that parent.
        if (!parent) {
            // A root copy keeps the original's place in the world.
            copy->ownTransform.localPos = original.ownTransform.position();
            copy->ownTransform.localRot = original.ownTransform.rotation();
            copy->ownTransform.localScl = original.ownTransform.lossyScale();
        }
        for (Component* c : made) c->OnCloned(map);
        GameObject& ref = Link(std::move(copy), parent, parent ? nullptr : &rt.scenes().CreationScene());
        // World values, so they are applied after linking, when the parent is known. The two
        // pointers come together: rotation is read whenever position is set.
        if (position) ref.ownTransform.SetPositionAndRotation(*position, *rotation);
        RefreshLive(ref);
        if (parent) {
            ParentChanged(ref, false);
            ChildrenChanged(parent);
        }
        return ref;
    }
};

}  // namespace detail

using detail::SceneGraph;

// ---- CloneMap ----

void CloneMap::Add(const void* original, void* copy) {
    // A null key marks a free slot, so it cannot be stored.
    if (!original) return;
    // Keeps the table at most half full, so probing always meets a free slot and ends. With 64
    // slots the 32nd entry still fits (2 * 32 = 64); the 33rd doubles the table to 128.
    if (2 * (count + 1) > slots.size()) Grow();
    // Works as a modulo only because the size is a power of two: 64, then doubled.
    const size_t mask = slots.size() - 1;
    for (size_t i = Hash(original) & mask;; i = (i + 1) & mask) {
        Slot& s = slots[i];
        // Adding a known original again replaces its copy and leaves the count as it was.
        if (s.original == original) {
            s.copy = copy;
            return;
        }
        if (!s.original) {
            s.original = original;
            s.copy = copy;
            count++;
            return;
        }
    }
}

void* CloneMap::Find(const void* original) const {
    // Without slots the mask would wrap around to the largest size_t and the first probe would
    // read out of range.
    if (slots.empty()) return nullptr;
    const size_t mask = slots.size() - 1;
    for (size_t i = Hash(original) & mask;; i = (i + 1) & mask) {
        const Slot& s = slots[i];
        if (s.original == original) return s.copy;
        if (!s.original) return nullptr;
    }
}

void CloneMap::Grow() {
    std::vector<Slot> old = std::move(slots);
    slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    // Add counts the entries again as it puts them back. A slot depends on the mask, so each one
    // is hashed anew; the doubled table has room, so Add does not grow again here.
    count = 0;
    for (const Slot& s : old) {
        if (s.original) Add(s.original, s.copy);
    }
}

// ---- Component ----

Component::~Component() {
    // A component can be freed when no runtime is alive, so this must not use Current(), which
    // aborts then.
    if (Runtime* rt = Runtime::TryCurrent()) {
        rt->Forget(*this);
        rt->routines().StopAll(*this);
    }
}

Transform& Component::transform() const { return owner->transform(); }

// enableSent makes this false while callbacks are held back, true already inside OnEnable, and
// false again inside OnDisable.
bool Component::isActiveAndEnabled() const { return enabledFlag && enableSent && owner && owner->liveFlag; }

void Component::SetEnabled(bool enabled) {
    if (enabledFlag == enabled) return;
    enabledFlag = enabled;
    // Before it is attached, a component only stores the flag; Attach does the sync.
    if (owner) SceneGraph::Sync(*this);
}

void Component::WantCallbacks(uint8_t which) {
    callbacks |= which;
    // Sync registers only components that already have callbacks when they are enabled, so one
    // that asks for its first later is registered here. One not enabled yet just keeps the bits
    // for Sync.
    if (owner && !registered && callbacks && enableSent) Runtime::Current().Register(*this);
    else if (registered) Runtime::Current().CallbacksChanged(*this);
}

Coroutine Component::StartCoroutine(Routine routine) {
    // Only the object has to be live: a disabled component may start routines, and they are not
    // stopped by disabling it.
    if (!owner || destroyed || !owner->liveFlag) {
        Log::Error("A routine could not be started because the object '" + (owner ? owner->name : std::string("?")) +
                   "' is not active");
        return {};
    }
    return Runtime::Current().routines().Start(*this, std::move(routine), Time::frameCount());
}

void Component::StopCoroutine(Coroutine routine) { Runtime::Current().routines().Stop(routine); }
void Component::StopAllCoroutines() { Runtime::Current().routines().StopAll(*this); }

std::unique_ptr<Component> Component::Clone() const {
    // Attach sets the cloner; a component attached without one yields null, and CloneTree logs it
    // and leaves it out.
    if (!cloner) return nullptr;
    return cloner(*this);
}

// ---- GameObject ----

Event<const GameObject&>& GameObject::onDestroyed() {
    static Event<const GameObject&> event;
    return event;
}

GameObject& GameObject::Create(std::string name, Transform* parent, Scene* scene) {
    Runtime& rt = Runtime::Current();
    std::unique_ptr<GameObject> o(new GameObject(std::move(name)));
    GameObject& ref =
        SceneGraph::Link(std::move(o), parent, parent ? nullptr : (scene ? scene : &rt.scenes().CreationScene()));
    // There are no components to call yet, but the live flag has to be set now, so that a
    // component attached next gets its Awake inside Attach.
    SceneGraph::RefreshLive(ref);
    SceneGraph::ChildrenChanged(parent);
    return ref;
}

std::unique_ptr<GameObject> GameObject::CreatePrefab(std::string name) {
    // Called for its check alone: it aborts when no runtime is alive.
    Runtime::Current();
    return std::unique_ptr<GameObject>(new GameObject(std::move(name)));
}

GameObject::~GameObject() {
    // The destroy queue holds plain pointers, so an object freed before its turn has to be taken
    // out of it.
    if (destroyQueued && !destroyedFlag) {
        if (Runtime* rt = Runtime::TryCurrent()) rt->ForgetDestroy(*this);
    }
    // Components go before the children (member order), each unregistering itself.
    components.clear();
}

Scene* GameObject::scene() const {
    const Transform* t = &ownTransform;
    while (t->parentTransform) t = t->parentTransform;
    return t->owner->ownerScene;
}

void GameObject::SetActive(bool active) {
    // Under an inactive parent only the flag changes; RefreshLive then returns early and no
    // callback goes out.
    if (destroyedFlag || activeFlag == active) return;
    activeFlag = active;
    SceneGraph::RefreshLive(*this);
}

Component& GameObject::Attach(std::unique_ptr<Component> c, std::unique_ptr<Component> (*cloner)(const Component&)) {
    Runtime& rt = Runtime::Current();
    Component& ref = *c;
    ref.owner = this;
    ref.cloner = cloner;
    ref.creationId = rt.NextCreationId();
    components.push_back(std::move(c));
    // On a live object whose scene is not being built, Awake and OnEnable have run by the time
    // Attach returns.
    if (!destroyedFlag) SceneGraph::Sync(ref);
    return ref;
}

// Only queues: the object stays live and gets no callbacks until the runtime works through the
// queue. A second call is ignored.
void GameObject::Destroy() {
    if (destroyedFlag || destroyQueued) return;
    if (!ownTransform.parentTransform && !ownerScene) {
        Log::Error("Destroy: the prefab '" + name + "' is owned by whoever made it");
        return;
    }
    destroyQueued = true;
    Runtime::Current().QueueDestroy(*this);
}

// Sends the callbacks now, while the object still has its place in the tree, and detaches it
// afterwards. The memory goes to the runtime until the end of the frame, so a component may
// destroy its own object from one of its methods.
void GameObject::DestroyImmediate() {
    if (destroyedFlag) return;
    if (!ownTransform.parentTransform && !ownerScene) {
        Log::Error("DestroyImmediate: the prefab '" + name + "' is owned by whoever made it");
        return;
    }
    SceneGraph::Teardown(*this);
    // Read before Detach, which clears it.
    Transform* parent = ownTransform.parentTransform;
    if (std::unique_ptr<GameObject> owned = SceneGraph::Detach(*this)) Runtime::Current().Bury(std::move(owned));
    SceneGraph::ChildrenChanged(parent);
}

// ---- Transform ----

Transform::Transform(GameObject& owner) : owner(&owner) {}
Transform::~Transform() = default;

Transform& Transform::root() {
    Transform* t = this;
    while (t->parentTransform) t = t->parentTransform;
    return *t;
}

// A transform counts as a child of itself; SetParent relies on this to refuse an object as its own
// parent.
bool Transform::IsChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->parentTransform) {
        if (t == &ancestor) return true;
    }
    return false;
}

Transform& Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) {
        throw std::out_of_range("Transform child out of bounds: " + std::to_string(index) + " of " +
                                std::to_string(childCount()));
    }
    return children[static_cast<size_t>(index)]->ownTransform;
}

int Transform::GetSiblingIndex() const {
    auto* list = SceneGraph::Container(*owner);
    if (!list) return 0;
    for (size_t i = 0; i < list->size(); i++) {
        if ((*list)[i].get() == owner) return static_cast<int>(i);
    }
    return 0;
}

// The index counts positions with the object already taken out. In A B C D, moving A to 2 leaves B
// C D and inserts before D, giving B C A D; an index of 99 is clamped to 3, the end.
void Transform::SetSiblingIndex(int index) {
    auto* list = SceneGraph::Container(*owner);
    if (!list) return;
    const int from = GetSiblingIndex();
    std::unique_ptr<GameObject> owned = std::move((*list)[static_cast<size_t>(from)]);
    list->erase(list->begin() + from);
    const int to = std::clamp(index, 0, static_cast<int>(list->size()));
    list->insert(list->begin() + to, std::move(owned));
    if (to != from) SceneGraph::ChildrenChanged(parentTransform);
}

void Transform::SetAsLastSibling() {
    auto* list = SceneGraph::Container(*owner);
    // One less than the size is the end of the list once the object itself has been removed from
    // it.
    if (list) SetSiblingIndex(static_cast<int>(list->size()) - 1);
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject& o = *owner;
    if (o.destroyedFlag || newParent == parentTransform) return;
    if (!parentTransform && !o.ownerScene) {
        Log::Error("SetParent: the prefab '" + o.name + "' is owned by whoever made it");
        return;
    }
    // Without this the subtree would own itself, and the walks up to the root would never end.
    if (newParent && newParent->IsChildOf(*this)) {
        Log::Error("SetParent: '" + o.name + "' cannot become a child of itself or of its own child");
        return;
    }
    Scene* scene = nullptr;
    if (!newParent) {
        // Asked before detaching, as the scene is found through the old parents. A child taken out
        // of a prefab has none and goes to the active scene.
        scene = o.scene();
        if (!scene) scene = &Runtime::Current().scenes().GetActiveScene();
    }
    // The world placement is read only when it is to stay: a move that keeps the local one (a
    // prop copy into its container, a grow-in copy under its part) would walk the chain of
    // parents up to the root three times for nothing.
    glm::vec3 pos(0.0f), scl(1.0f);
    glm::quat rot(1.0f, 0.0f, 0.0f, 0.0f);
    if (worldPositionStays) {
        pos = position();
        rot = rotation();
        scl = lossyScale();
    }
    Transform* oldParent = parentTransform;
    std::unique_ptr<GameObject> owned = SceneGraph::Detach(o);
    if (!owned) return;
    SceneGraph::Link(std::move(owned), newParent, scene);
    if (worldPositionStays) {
        if (newParent) {
            localPos = newParent->InverseTransformPoint(pos);
            localRot = glm::inverse(newParent->rotation()) * rot;
            const glm::vec3 ps = newParent->lossyScale();
            // Divides axis by axis: world scale 3 under a parent scale of 2 gives a local 1.5. On
            // an axis where the parent's scale is 0 the world value is kept, avoiding a division
            // by zero.
            for (int i = 0; i < 3; i++) localScl[i] = ps[i] != 0.0f ? scl[i] / ps[i] : scl[i];
        } else {
            localPos = pos;
            localRot = rot;
            localScl = scl;
        }
        MarkDirty();
    }
    // Activation callbacks come before the notices of the move. Between two live parents Sync
    // finds no difference and sends neither OnEnable nor OnDisable.
    SceneGraph::RefreshLive(o);
    SceneGraph::ParentChanged(o, worldPositionStays);
    SceneGraph::ChildrenChanged(oldParent);
    SceneGraph::ChildrenChanged(newParent);
}

void Transform::MarkDirty() {
    // Stopping here relies on a rule: below a dirty transform everything is dirty. It holds
    // because computing a matrix cleans the parents first, so a clean transform never sits under a
    // dirty one.
    if (dirty) return;
    dirty = true;
    for (auto& child : children) child->ownTransform.MarkDirty();
}

void Transform::SetLocalPosition(const glm::vec3& p) {
    localPos = p;
    MarkDirty();
}
void Transform::SetLocalRotation(const glm::quat& q) {
    localRot = q;
    MarkDirty();
}
void Transform::SetLocalScale(const glm::vec3& s) {
    localScl = s;
    MarkDirty();
}
void Transform::SetLocalPositionAndRotation(const glm::vec3& p, const glm::quat& q) {
    localPos = p;
    localRot = q;
    MarkDirty();
}

const glm::mat4& Transform::localToWorldMatrix() const {
    if (dirty) {
        // Scale applies first, then rotation, then translation. The returned reference is to the
        // cache, so its contents change when the matrix is recomputed after a move.
        const glm::mat4 local =
            glm::scale(glm::translate(glm::mat4(1.0f), localPos) * glm::mat4_cast(localRot), localScl);
        world = parentTransform ? parentTransform->localToWorldMatrix() * local : local;
        dirty = false;
    }
    return world;
}

glm::vec3 Transform::position() const { return glm::vec3(localToWorldMatrix()[3]); }

// Composed from the local rotations instead of being taken out of the matrix, so scale cannot
// distort it.
glm::quat Transform::rotation() const { return parentTransform ? parentTransform->rotation() * localRot : localRot; }

// Multiplies axis by axis and ignores the rotations between, so it is exact only where no rotated
// child sits under an unevenly scaled parent.
glm::vec3 Transform::lossyScale() const {
    return parentTransform ? parentTransform->lossyScale() * localScl : localScl;
}

void Transform::SetPosition(const glm::vec3& p) {
    SetLocalPosition(parentTransform ? parentTransform->InverseTransformPoint(p) : p);
}

void Transform::SetRotation(const glm::quat& q) {
    SetLocalRotation(parentTransform ? glm::inverse(parentTransform->rotation()) * q : q);
}

void Transform::SetPositionAndRotation(const glm::vec3& p, const glm::quat& q) {
    SetPosition(p);
    SetRotation(q);
}

glm::vec3 Transform::TransformPoint(const glm::vec3& p) const {
    return glm::vec3(localToWorldMatrix() * glm::vec4(p, 1.0f));
}
// Needs an invertible matrix, so no axis of this transform or of a parent may have scale 0.
glm::vec3 Transform::InverseTransformPoint(const glm::vec3& p) const {
    return glm::vec3(glm::inverse(localToWorldMatrix()) * glm::vec4(p, 1.0f));
}
// The 3x3 part drops the translation: at (5,0,0) with scale 2, the vector (1,0,0) becomes (2,0,0),
// while TransformPoint gives (7,0,0).
glm::vec3 Transform::TransformVector(const glm::vec3& v) const { return glm::mat3(localToWorldMatrix()) * v; }
glm::vec3 Transform::InverseTransformVector(const glm::vec3& v) const {
    return glm::inverse(glm::mat3(localToWorldMatrix())) * v;
}

glm::quat Euler(const glm::vec3& degrees) {
    const glm::vec3 r = glm::radians(degrees);
    const glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    // The rightmost factor acts first: z, then x, then y. With (90, 90, 0), the direction (0,0,1)
    // is turned by x to (0,-1,0), and y then leaves it there.
    return qy * qx * qz;
}

// ---- Instantiate ----

GameObject& InstantiateMapped(const GameObject& original, Transform* parent, CloneMap& map) {
    return SceneGraph::Instantiate(original, parent, map, nullptr, nullptr);
}

GameObject& Instantiate(const GameObject& original, Transform* parent) {
    CloneMap map;
    return SceneGraph::Instantiate(original, parent, map, nullptr, nullptr);
}

// Position and rotation are world values even when a parent is given.
GameObject& Instantiate(const GameObject& original, const glm::vec3& position, const glm::quat& rotation,
                        Transform* parent) {
    CloneMap map;
    return SceneGraph::Instantiate(original, parent, map, &position, &rotation);
}

void DontDestroyOnLoad(GameObject& object) {
    if (object.transform().parent() || !object.scene()) {
        Log::Warning("DontDestroyOnLoad only works for root objects: '" + object.name + "'");
        return;
    }
    Scene& keep = Runtime::Current().scenes().persistentScene();
    if (object.scene() == &keep) return;
    std::unique_ptr<GameObject> owned = SceneGraph::Detach(object);
    SceneGraph::Link(std::move(owned), nullptr, &keep);
    // If the object came from a scene still being built, its hold ends here: the persistent scene
    // is not building, so Awake and OnEnable go out at once.
    SceneGraph::RefreshLive(object);
}

// For the scene manager and the runtime.
namespace detail {
void RefreshSceneTree(GameObject& o) { SceneGraph::RefreshLive(o); }
void TeardownObject(GameObject& o) { SceneGraph::Teardown(o); }
void SyncComponent(Component& c) { SceneGraph::Sync(c); }
}  // namespace detail

}  // namespace engine
