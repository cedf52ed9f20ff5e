#pragma once
// The scene half of the utility library: object creation under a parent, the strict view test, the
// pre-order hierarchy walk, component lists borrowed from the pools, the camera layer switch and
// ordered searches over the children of an object.
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/transform.h"
#include "util/extra_math.h"
#include "util/pools.h"

namespace Veln::Utils {

struct SceneFunctions {
    SceneFunctions() = delete;

    // A new empty object at the parent's origin (no local rotation, unit scale); a root without one.
    static engine::GameObject& GetNewSceneObject(std::string name, engine::Transform* parent);
    template <class T>
    static T& GetNewObject(engine::Transform* parent) {
        return GetNewSceneObject("GameObject", parent).AddComponent<T>();
    }
    template <class T>
    static T& GetNewObject(std::string name, engine::Transform* parent) {
        return GetNewSceneObject(std::move(name), parent).AddComponent<T>();
    }

    // In front of the camera and strictly inside the viewport widened by `margin` on every side.
    static bool InView(const engine::Camera& camera, const glm::vec3& worldPosition, float margin = 0.0f);

    // Walks a hierarchy depth first, parents before children, children in sibling order, leaving out
    // the root; unless includeInactive, an object whose own active flag is off is left out with its
    // whole subtree. Use as a range; each begin() starts again from the root.
    struct HirearchyEnumerator {
        int siblingIndex = 0;
        int siblingCount = 0;
        int depth = 0;
        bool includeInactive = false;
        engine::Transform* transform = nullptr;
        engine::Transform* parent = nullptr;

        HirearchyEnumerator() = default;
        HirearchyEnumerator(engine::Transform& root, bool includeInactive);
        bool MoveNext();
        engine::Transform* Current() const { return transform; }
        void Reset();
        void Dispose() {
            transform = nullptr;
            parent = nullptr;
        }
        // "depth, index/count, parent > current", with "null" for a missing object.
        std::string ToString() const;

    private:
        engine::Transform* root = nullptr;
    };

    class Hirearchy {
    public:
        Hirearchy(engine::Transform& root, bool includeInactive) : root(&root), includeInactive(includeInactive) {}
        class iterator {
        public:
            using value_type = engine::Transform*;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            explicit iterator(HirearchyEnumerator e) : e(e), live(this->e.MoveNext()) {}
            engine::Transform& operator*() const { return *e.Current(); }
            iterator& operator++() {
                live = e.MoveNext();
                return *this;
            }
            void operator++(int) { ++*this; }
            bool operator==(std::default_sentinel_t) const { return !live; }

        private:
            HirearchyEnumerator e;
            bool live = false;
        };
        iterator begin() const { return iterator(HirearchyEnumerator(*root, includeInactive)); }
        std::default_sentinel_t end() const { return {}; }

    private:
        engine::Transform* root;
        bool includeInactive;
    };
    static Hirearchy EnumerateHirearchy(engine::Transform& root, bool includeInactive) {
        return Hirearchy(root, includeInactive);
    }
};

struct Extensions {
    Extensions() = delete;
    // Adds the named layer to the camera's culling mask or takes it out; other layers stay.
    // An unknown name changes nothing.
    static void SetSingleLayer(engine::Camera& camera, std::string_view layerName, bool enabled);
};

// Every T on the object and all its descendants, inactive ones included, in a list borrowed from
// ListPool<T*> (hand it back with ReturnToPool).
template <class T>
std::vector<T*>* GetListOfComponentsInChildren(const engine::GameObject& object) {
    std::vector<T*>* list = ListPool<T*>::Get();
    object.GetComponentsInChildren<T>(true, *list);
    return list;
}

// Ordered searches over the children of a transform: the scene half of ExtraMath. They search the
// children marginMin .. childCount - 1 - marginMax and return the index of a match, else the
// bitwise complement of the insertion index; an empty range gives the complement of its start.
struct ExtraMathScene {
    ExtraMathScene() = delete;

    // Each child's component of type T is compared with `item` through T::CompareTo (else < and >).
    // A child without one counts as sorting before every item.
    template <class T>
    static int BinarySearchComponent(const engine::Transform& parent, const T& item, int marginMin = 0,
                                     int marginMax = 0) {
        return SearchChildren(
            parent,
            [&](const engine::Transform& child) {
                const T* c = child.gameObject().GetComponent<T>();
                return c ? detail::CompareElement(*c, item) : -1;
            },
            marginMin, marginMax);
    }

    // Compares each child's local x with `x` (float order, NaN before every number).
    static int BinarySearchTransformX(const engine::Transform& parent, float x, int marginMin = 0, int marginMax = 0);

    // The search itself: compare(child) < 0 when the child sorts before the searched value.
    template <class Compare>
    static int SearchChildren(const engine::Transform& parent, Compare&& compare, int marginMin, int marginMax) {
        return ExtraMath::BinarySearchRange(
            parent.childCount(), [&](int i) { return compare(parent.GetChild(i)); }, marginMin, marginMax);
    }
};

}  // namespace Veln::Utils
