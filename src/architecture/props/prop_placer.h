#pragma once
// The prop placer: decorates every built cell with the props its modules carry, seeded from the
// cell's position so a build always gets the same props; keeps the prop graph (which props are
// shown), the collision chunks (who overlaps whom, which anchors face each other) and the pools
// of idle prop instances.
//
// Who calls what:
//   module builder   PlacePropsInQube (its grass queue), RemovePropsFromContainer (retiring a
//                    container)
//   pipeline         IterateDeconstructProps (states 4, 12, 39), OnReset (2), OnDoneResetting (40)
//   butterflies      GetPropIterator<T>(pos, 0.8)
//   wires            GetMeshWithVoxelType
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "architecture/module_builder.h"
#include "architecture/module_container.h"
#include "architecture/props/prop_cells.h"
#include "architecture/props/prop_collider.h"
#include "architecture/props/prop_node.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/mesh.h"
#include "util/pools.h"
#include "world/orchestrator/world_master_services.h"

namespace Kestrow {
class MaterialMaster;
class WorldMaster;
namespace Modules {
class ModuleLibrary;
}
}  // namespace Kestrow

namespace Kestrow::Props {

class PropWireAnchor;
template <class T>
struct PropRadiusIterator;

class PropPlacer : public engine::Component, public IPropPlacer, public ModuleBuilder::IPropPlacer {
public:
    static constexpr float chunkSize = 2.0f;
    static constexpr float chunkHalfSize = 1.0f;
    static constexpr float chunkInvSize = 0.5f;

    // One chunk's colliders in ascending order of their nodes' priority. Beside each stands what
    // filing a newcomer reads of it for every entry (its box, its node and that node's priority as
    // they were when it was filed; neither changes while it is filed): the scans for the
    // newcomer's place and for the boxes it meets then walk plain arrays instead of fetching two
    // objects per entry, which was most of the cost of filing the props of a town.
    class ColliderList {
    public:
        struct Filed {
            glm::vec3 min, max;
            float priority;
            PropNode* node;
        };

        size_t size() const { return colliders.size(); }
        bool empty() const { return colliders.empty(); }
        PropCollider* operator[](size_t i) const { return colliders[i]; }
        float priority(size_t i) const { return ranks[i].priority; }
        PropNode* node(size_t i) const { return ranks[i].node; }
        void Insert(size_t at, PropCollider* c, const Filed& f) {
            const auto pos = static_cast<std::ptrdiff_t>(at);
            colliders.insert(colliders.begin() + pos, c);
            ranks.insert(ranks.begin() + pos, Ranked{f.priority, f.node});
            const float bound[6] = {f.min.x, f.min.y, f.min.z, f.max.x, f.max.y, f.max.z};
            for (int a = 0; a < 6; a++) bounds[a].insert(bounds[a].begin() + pos, bound[a]);
        }
        // Takes the first entry of c out; false when c is not listed.
        bool Remove(const PropCollider* c) {
            for (size_t i = 0; i < colliders.size(); i++) {
                if (colliders[i] != c) continue;
                const auto pos = static_cast<std::ptrdiff_t>(i);
                colliders.erase(colliders.begin() + pos);
                ranks.erase(ranks.begin() + pos);
                for (auto& b : bounds) b.erase(b.begin() + pos);
                return true;
            }
            return false;
        }
        void Clear() {
            colliders.clear();
            ranks.clear();
            for (auto& b : bounds) b.clear();
        }
        // The indices of the entries whose boxes meet [min, max] (touching counts), ascending,
        // into hits (cleared first). A newcomer is tested against every entry of each chunk it
        // reaches and meets few of them: the test runs over plain arrays of floats without a
        // branch per entry.
        void Meeting(glm::vec3 min, glm::vec3 max, std::vector<uint32_t>& hits) const;

    private:
        struct Ranked {
            float priority;
            PropNode* node;
        };
        std::vector<PropCollider*> colliders;
        std::vector<Ranked> ranks;
        // The entries' boxes, one array per bound: min x, y, z, then max x, y, z.
        std::vector<float> bounds[6];
    };

    PropPlacer() = default;
    PropPlacer(const PropPlacer&) = delete;
    ~PropPlacer() override;

    // --- References (set where the world is put together) ---------------------------------

    WorldMaster* master = nullptr;
    // The library whose placements name props by index into its propNames.
    const Modules::ModuleLibrary* moduleLibrary = nullptr;
    // Without one, the orchestrator's module builder and graph are read.
    const IPropCellSource* cells = nullptr;
    // hole0 and the lamp materials; falls back to the orchestrator's materials link.
    const MaterialMaster* materialMaster = nullptr;

    // Templates known to the placer; grows as GetProp meets new ones.
    std::vector<Prop*> srcProps;
    std::unordered_map<Prop*, engine::Transform*> propPools;
    // Children are the pool holders (child i for srcProps[i]); inactive.
    engine::Transform* propPoolContainer = nullptr;
    // The wires live here.
    engine::Transform* secondaryPropsContainer = nullptr;
    // Props wait here to go back to their pools.
    engine::Transform* deconstructionContainer = nullptr;
    std::unordered_map<glm::ivec3, ColliderList*> colliderDict;
    // Groups of 16: a source mesh and its 15 colour copies.
    std::vector<std::shared_ptr<engine::Mesh>> materialMeshes;
    // The laundry-line meshes of the Italian wires, in wire space.
    std::vector<std::shared_ptr<engine::Mesh>> italianMeshes;

    // Resolves the library's propNames to templates; names without a template are logged once
    // and their placements skipped.
    void SetPropTemplates(const std::vector<std::string>& propNames, const std::vector<Prop*>& templates);
    void SetPropTemplate(uint16_t propIndex, Prop* prop);
    Prop* GetPlacementProp(uint16_t propIndex) const;

    // Creates the three holders under the placer's own object where none are set.
    void CreateContainers();

    // --- Placement ----------------------------------------------------------------------------

    // Places, or goes on placing, the props of every module container of the cell; clears
    // qube.awaitingGrass when done. Stops after a placed prop when the frame budget is spent and
    // resumes there on the next call.
    void PlacePropsInQube(Graphs::QubeData& qube) override;
    // The colour variant (0 to 15) of a prop mesh. Any member of a group finds its group.
    std::shared_ptr<engine::Mesh> GetMeshWithVoxelType(const std::shared_ptr<engine::Mesh>& srcMesh, uint8_t voxelType);

    // --- Instances and pools ------------------------------------------------------------------

    // Hides the container's props and parks them for return; propIndex = 0.
    void RemovePropsFromContainer(Graphs::ModuleContainer& container) override;
    // Returns parked props within the frame budget; true if any were parked when called.
    bool IterateDeconstructProps() override;
    // Wires vanish from the start of a load until OnDoneResetting.
    void OnReset() override;
    void OnDoneResetting() override;
    // Takes one placed instance apart and parks it in its pool.
    void ReturnProp(Prop& prop);
    // A fresh or pooled instance of a template under parent (local placement kept).
    Prop& GetProp(Prop& srcProp, engine::Transform* parent);
    // Rebuilds the pool map from srcProps and re-registers every node that says it is registered.
    void OnEnabled();

    // --- Graph --------------------------------------------------------------------------------

    // Brings node into the state its counts demand and ripples; true if shown afterwards.
    bool RecursiveCheck(PropNode& node);
    void ChangeHideCount(PropNode& node, bool add);
    void HideCountPlus(PropNode& node) { ChangeHideCount(node, true); }
    void HideCountMinus(PropNode& node) { ChangeHideCount(node, false); }
    void FirstTurnOn(PropNode& node) { node.hasBeenTurnedOn = true; }

    // --- Collision chunks ---------------------------------------------------------------------

    static glm::mat4 GetChunkMatrix(glm::ivec3 coordinate);
    // Chunks [min, max) that a world box may touch.
    static void GetChunkRange(const engine::Bounds& bounds, glm::ivec3& min, glm::ivec3& max);
    void AddColliderToDict(PropNode& node0);
    void RemoveColliderFromDict(PropNode& node0);
    // The T components of shown props whose collider pivots lie within radius of pos. The
    // dictionary must not change while one is being walked.
    template <class T>
    PropRadiusIterator<T> GetPropIterator(glm::vec3 pos, float radius);

    // Per-frame budget; the orchestrator's when there is one. Tests may replace it.
    KeepGoingTest keepGoing;
    bool KeepGoing() const;

    const MaterialMaster* materials() const;

    // Shared by every placer: nothing.
    static void ResetForTests() {}

protected:
    void OnEnable() override { OnEnabled(); }

private:
    friend struct PlacementWalk;

    const IPropCellSource* CellSource();
    void RecursivePropNodeSetup(PropNode* parentNode, engine::Transform& srcT, engine::Transform& dstT);
    bool ShouldBeBatched(engine::MeshFilter& mf) const;
    void TakeOffWires(PropWireAnchor& anchor);
    engine::Transform& PoolHolder(Prop& srcProp);
    void ClearColliderDict();
    // An empty chunk list, reused where one is left.
    ColliderList* NewColliderList();
    // Emptied chunk lists kept for reuse (the dictionary holds the others).
    std::vector<std::unique_ptr<ColliderList>> spareColliderLists;
    // The entries of one chunk list that a collider being filed meets.
    std::vector<uint32_t> meetingScratch;
    void PlaySound(const PropNode& node);

    std::vector<Prop*> placementProps;
    std::vector<bool> placementPropMissingLogged;
    // Position of every mesh of materialMeshes, sources and copies alike.
    std::unordered_map<const engine::Mesh*, size_t> materialMeshIndex;
    std::unique_ptr<PropCellLink> defaultCells;
};

// Walks the chunks around a point, each chunk's list from its end; a collider listed in several
// chunks is reported only by the chunk that holds its pivot.
template <class T>
struct PropRadiusIterator {
    PropPlacer* propPlacer = nullptr;
    float sqRadius = 0.0f;
    glm::vec3 pos = glm::vec3(0.0f);
    int32_t x = 0, y = 0, z = 0;
    // The next index of the current chunk's list; -1 when a new chunk is due.
    int32_t i = -1;
    PropPlacer::ColliderList* propColliders = nullptr;
    glm::ivec3 min = glm::ivec3(0);
    glm::ivec3 max = glm::ivec3(0);  // exclusive
    T* current = nullptr;

    PropRadiusIterator() = default;
    PropRadiusIterator(glm::vec3 pos, float radius, PropPlacer* propPlacer)
        : propPlacer(propPlacer), sqRadius(radius * radius), pos(pos) {
        min = glm::ivec3(glm::floor((pos - radius) * PropPlacer::chunkInvSize));
        max = glm::ivec3(glm::ceil((pos + radius) * PropPlacer::chunkInvSize));
        Reset();
    }

    T* Current() const { return current; }

    bool MoveNext() {
        if (!propPlacer) return false;
        for (;;) {
            if (i < 0) {
                x++;
                if (x >= max.x) {
                    x = min.x;
                    y++;
                    if (y >= max.y) {
                        y = min.y;
                        z++;
                        if (z >= max.z) return false;
                    }
                }
                const auto it = propPlacer->colliderDict.find(glm::ivec3(x, y, z));
                if (it != propPlacer->colliderDict.end()) {
                    propColliders = it->second;
                    i = static_cast<int32_t>(propColliders->size()) - 1;
                }
                continue;
            }
            PropCollider* c = (*propColliders)[static_cast<size_t>(i)];
            i--;
            const glm::vec3 p = c->transform().position();
            const glm::vec3 cell = glm::vec3(x, y, z) * PropPlacer::chunkSize;
            if (p.x < cell.x || p.y < cell.y || p.z < cell.z) continue;
            if (p.x >= cell.x + PropPlacer::chunkSize || p.y >= cell.y + PropPlacer::chunkSize ||
                p.z >= cell.z + PropPlacer::chunkSize) {
                continue;
            }
            const glm::vec3 d = p - pos;
            if (glm::dot(d, d) > sqRadius) continue;
            T* t = c->gameObject().template GetComponent<T>();
            if (!t) continue;
            const PropNode* node = c->gameObject().template GetComponent<PropNode>();
            if (!node || !node->turnedOn) continue;
            current = t;
            return true;
        }
    }

    // Back to the state it was made in, so the next step reads the first chunk again.
    void Reset() {
        x = min.x - 1;
        y = min.y;
        z = min.z;
        i = -1;
        current = nullptr;
        propColliders = nullptr;
    }
    void Dispose() {
        current = nullptr;
        propPlacer = nullptr;
        propColliders = nullptr;
    }

    // Range-for over a copy of the iterator.
    class iterator {
    public:
        iterator() = default;
        explicit iterator(const PropRadiusIterator& source) : e(source), live(e.MoveNext()) {}
        T& operator*() const { return *e.Current(); }
        T* operator->() const { return e.Current(); }
        iterator& operator++() {
            live = e.MoveNext();
            return *this;
        }
        bool operator==(std::default_sentinel_t) const { return !live; }

    private:
        PropRadiusIterator e;
        bool live = false;
    };
    iterator begin() const { return iterator(*this); }
    std::default_sentinel_t end() const { return {}; }
};

template <class T>
PropRadiusIterator<T> PropPlacer::GetPropIterator(glm::vec3 pos, float radius) {
    return PropRadiusIterator<T>(pos, radius, this);
}

}  // namespace Kestrow::Props
