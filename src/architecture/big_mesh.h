#pragma once
// Combined meshes. All built geometry of the world is drawn through a few large dynamic meshes, one
// group per material, each mesh at most 65535 vertices so that 16-bit indices suffice. A caller adds
// a piece and keeps the returned handle (BigMeshPart), which records the vertex slots and triangles
// the piece took; returning the handle frees exactly those. Freed slots and triangles are reused
// newest-freed first, freed triangles at the end of a mesh's index list are trimmed away later, and
// changed meshes are handed to the renderer once per late update within the budget.
//
// Scene layout: the master's object has one child per group (BigMeshGroup); a group's first child
// is the inactive template of its meshes (a BigMesh with a mesh filter and renderer); the clones
// follow it and show the group's meshes. The renderer draws whatever mesh renderers are live.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/component.h"
#include "engine/mesh.h"
#include "world/orchestrator/world_master_services.h"

namespace engine {
class Material;
}

namespace Kestrow {

class BigMesh;
class BigMeshGroup;
class WorldMeshes;

// One vertex channel (or the index list) of a combined mesh, kept in the list of its engine mesh: an
// upload then has nothing to copy, where copying a few megabytes per mesh and frame was most of the cost of
// showing what changed. The renderer reads the engine mesh only when an upload moves its revision,
// so the lists may run ahead of the screen between uploads as before. Unbound (a template, a
// fresh copy) it keeps its own list.
template <class T>
class BigMeshChannel {
public:
    using value_type = T;
    using iterator = typename engine::MeshChannel<T>::iterator;
    using const_iterator = typename engine::MeshChannel<T>::const_iterator;

    BigMeshChannel() = default;
    BigMeshChannel(const BigMeshChannel& other) : own(*other.list) {}
    BigMeshChannel& operator=(const BigMeshChannel& other) {
        if (this != &other) *list = *other.list;
        return *this;
    }

    // From now on the channel is `target`, which takes what the channel held.
    void Bind(engine::MeshChannel<T>& target) {
        if (list == &target) return;
        target = std::move(*list);
        list->clear();
        list = &target;
        engine::MeshChannel<T>().swap(own);
    }

    T& operator[](size_t i) { return (*list)[i]; }
    const T& operator[](size_t i) const { return (*list)[i]; }
    size_t size() const { return list->size(); }
    bool empty() const { return list->empty(); }
    size_t capacity() const { return list->capacity(); }
    void reserve(size_t n) { list->reserve(n); }
    void resize(size_t n) { list->resize(n); }
    void resize(size_t n, const T& value) { list->resize(n, value); }
    void resize_for_overwrite(size_t n) { list->resize_for_overwrite(n); }
    void clear() { list->clear(); }
    T* data() { return list->data(); }
    const T* data() const { return list->data(); }
    iterator begin() { return list->begin(); }
    iterator end() { return list->end(); }
    const_iterator begin() const { return list->begin(); }
    const_iterator end() const { return list->end(); }
    template <class It>
    iterator insert(const_iterator at, It first, It last) {
        return list->insert(at, first, last);
    }
    void push_back(const T& value) { list->push_back(value); }

private:
    engine::MeshChannel<T> own;
    engine::MeshChannel<T>* list = &own;
};

// The handle of one piece in a combined mesh. Placed while bigMesh is set; free (lists empty)
// otherwise, and then reusable for the next piece.
struct BigMeshPart {
    BigMesh* bigMesh = nullptr;
    // One slot per vertex of the piece, in the piece's vertex order.
    std::vector<uint16_t> vertIndexes;
    // One start position in the mesh's tris per triangle of the piece, in the piece's order.
    std::vector<int32_t> triIndexes;
};

// One piece of world-space geometry in five pooled lists.
struct BigMeshList {
    std::vector<glm::vec3>* verts = nullptr;
    std::vector<glm::vec3>* normals = nullptr;
    std::vector<glm::vec4>* tangents = nullptr;
    std::vector<glm::vec2>* uvs = nullptr;
    std::vector<int32_t>* tris = nullptr;

    // Borrows the five lists from the pools.
    static BigMeshList Get();
    // Hands all five back; the struct is empty afterwards.
    void ReturnToPool();
    // Replaces the lists with the filter's mesh in world space (normals and tangents turned as
    // directions, not normalised; tangent w kept). A filter without a mesh leaves them empty.
    void Populate(const engine::MeshFilter& mf);
};

class BigMesh : public engine::Component {
public:
    static constexpr int32_t maxVertexCount = 65535;

    BigMeshGroup* bigMeshGroup = nullptr;
    // Slots ever created: slot numbers run 0 to createdCount - 1.
    int32_t createdCount = 0;
    bool dirty = false;
    // Must reach the screen in the next late update whatever the budget.
    bool superDirty = false;
    bool needsTrimming = false;
    // The engine mesh every mesh filter of this object shows; from the world mesh pool. Its vertex
    // channels and index list are verts, normals, tangents, uvs and tris below (BindMesh).
    std::shared_ptr<engine::Mesh> mesh;

    // Free slots and freed triangle starts, in the order they were freed.
    std::vector<uint16_t> availableIndexes;
    std::vector<int32_t> availableTris;

    // Indexed by slot. normals, tangents and uvs are empty until a piece brings that channel, and
    // are padded with zeros up to createdCount before they are written or uploaded. Normals are
    // kept packed (a third of the room of three floats, in memory and on the device): they are
    // written and read as glm::vec3, the direction of what was written.
    BigMeshChannel<glm::vec3> verts;
    BigMeshChannel<engine::PackedNormal> normals;
    BigMeshChannel<glm::vec4> tangents;
    BigMeshChannel<glm::vec2> uvs;
    // Three slots per triangle; a freed triangle stays as (0, 0, 0) until reused or trimmed. Kept
    // in the engine mesh's own index list, as the vertex channels are: slots are 16-bit already,
    // and a second, wider copy for the upload to convert cost more memory than the vertex normals.
    BigMeshChannel<uint16_t> tris;

    // Its place in the group's list.
    int32_t indexInGroup = -1;

    // Set when the lists were written from outside the master or emptied: the next upload
    // measures the box afresh.
    bool changedAll = true;
    // The box of every position placed since the mesh was last empty, grown as pieces come in
    // (while they are still in the cache); freed slots keep their data, so it holds everything
    // the engine mesh holds, or more.
    glm::vec3 boundsLo{0.0f}, boundsHi{0.0f};
    bool boundsEmpty = true;
    void GrowBounds(const glm::vec3* v, size_t n) {
        if (n == 0) return;
        float lx = boundsEmpty ? v[0].x : boundsLo.x, ly = boundsEmpty ? v[0].y : boundsLo.y,
              lz = boundsEmpty ? v[0].z : boundsLo.z;
        float hx = boundsEmpty ? v[0].x : boundsHi.x, hy = boundsEmpty ? v[0].y : boundsHi.y,
              hz = boundsEmpty ? v[0].z : boundsHi.z;
        for (size_t i = 0; i < n; i++) {
            lx = std::min(lx, v[i].x);
            ly = std::min(ly, v[i].y);
            lz = std::min(lz, v[i].z);
            hx = std::max(hx, v[i].x);
            hy = std::max(hy, v[i].y);
            hz = std::max(hz, v[i].z);
        }
        boundsLo = glm::vec3(lx, ly, lz);
        boundsHi = glm::vec3(hx, hy, hz);
        boundsEmpty = false;
    }
    // The same from the box of the positions placed.
    void GrowBounds(glm::vec3 lo, glm::vec3 hi) {
        if (boundsEmpty) {
            boundsLo = lo;
            boundsHi = hi;
        } else {
            boundsLo = glm::vec3(std::min(boundsLo.x, lo.x), std::min(boundsLo.y, lo.y), std::min(boundsLo.z, lo.z));
            boundsHi = glm::vec3(std::max(boundsHi.x, hi.x), std::max(boundsHi.y, hi.y), std::max(boundsHi.z, hi.z));
        }
        boundsEmpty = false;
    }

    // Free slots plus slots never created.
    int32_t availableCount() const {
        return static_cast<int32_t>(availableIndexes.size()) - createdCount + maxVertexCount;
    }
    int32_t remainingCount() const { return maxVertexCount - createdCount; }
    // Holds no piece.
    bool isEmpty() const { return createdCount == static_cast<int32_t>(availableIndexes.size()); }

    void Clear();
    // Takes `m` as the engine mesh it shows and keeps its vertex channels in; they take what the
    // lists held, the rest of `m` is cleared.
    void BindMesh(std::shared_ptr<engine::Mesh> m);
    // Stores the normals of the slots from `first` on, as a piece written in place has them.
    void SetNormals(int32_t first, std::span<const glm::vec3> values) {
        std::copy(values.begin(), values.end(), normals.data() + first);
    }
    // For writers outside the master: the next upload takes the whole mesh and measures its box.
    void SetDirty() {
        dirty = true;
        changedAll = true;
    }
    // Tells the group how much room is left; after any change of the slot lists.
    void RefreshAvailable();
};

class BigMeshGroup : public engine::Component {
public:
    engine::Material* material = nullptr;
    std::vector<BigMesh*> bigMeshes;
    // availableCount of each mesh, side by side: choosing a mesh reads one short array instead of
    // every mesh object, which the streams of vertex data have long pushed out of the cache.
    std::vector<int32_t> availableCounts;
    // Meant for the export of the built world.
    bool isObjExportable = false;

    // The template: the first child's BigMesh (nullptr when the group has none).
    BigMesh* GetTemplate() const;
};

class BigMeshMaster : public engine::Component, public IBigMeshMaster {
public:
    static constexpr int32_t INITIAL_VERT_CAPACITY = 65536;
    static constexpr int32_t INITIAL_TRIS_CAPACITY = 65536;

    // Where the combined meshes take their engine meshes from; without it they make their own.
    WorldMeshes* worldMeshes = nullptr;
    // The frame budget for trimming; without one it never runs out.
    KeepGoingTest keepGoing;

    std::vector<BigMeshGroup*> bigMeshGroups;

    // Collects the groups of the active objects under this one, in hierarchy order.
    void OnStart() override;

    // Places one piece. tris index the piece's own vertex lists; normals, tangents and uvs are
    // each empty (channel not written) or one per vertex. A piece of a material without a group
    // is left unplaced. A piece the 16-bit slots cannot hold (more than 65535 vertices), or whose
    // lists do not fit together, is refused with a logged error and the part stays unplaced.
    void AddMesh(BigMeshPart& bigMeshPart, const engine::Material* material, std::span<const glm::vec3> verts,
                 std::span<const glm::vec3> normals, std::span<const glm::vec4> tangents,
                 std::span<const glm::vec2> uvs, std::span<const int32_t> tris, bool superDirty);
    void AddMesh(BigMeshPart& bigMeshPart, const engine::Material* material, const BigMeshList& lists, bool superDirty);
    // The same for a mesh moved into world space as BigMeshList::Populate moves it, written straight
    // into the combined mesh; trisScratch is working room for the indexes.
    void AddMesh(BigMeshPart& bigMeshPart, const engine::Material* material, const engine::Mesh& mesh,
                 const glm::mat4& localToWorld, std::vector<int32_t>& trisScratch, bool superDirty);
    // The same placement, with the vertex data written by the caller straight into the mesh: when
    // the mesh that takes a piece of vertCount vertices has no free slot, the piece gets the new
    // slots firstSlot .. firstSlot + vertCount - 1 and the mesh returned, whose four channels the
    // caller then fills in that range before calling EndInPlace with the piece's triangles.
    // nullptr (nothing done) otherwise: the piece must go through AddMesh.
    BigMesh* BeginInPlace(BigMeshPart& bigMeshPart, const engine::Material* material, int32_t vertCount,
                          int32_t& firstSlot);
    void EndInPlace(BigMeshPart& bigMeshPart, std::span<const int32_t> tris, bool superDirty);
    // The same for a writer that has checked its triangles (every index inside the piece) and
    // hands over the box of the positions it wrote, which spares two passes over the piece.
    void EndInPlace(BigMeshPart& bigMeshPart, std::span<const int32_t> tris, bool superDirty, glm::vec3 lo,
                    glm::vec3 hi);
    // Frees the piece the part holds; an unplaced part (or none) is left alone.
    void ReturnMesh(BigMeshPart* bigMeshPart, bool superDirty);
    // The mesh that will take a piece of vertCount vertices, cloned from the group's template when
    // no mesh of the group has room. nullptr for a material without a group, and (logged) for a
    // count no mesh can hold.
    BigMesh* GetBigMesh(const engine::Material* material, int32_t vertCount);

    // Uploads changed meshes, last group and last mesh first: super-dirty ones always, the first
    // other one always, the rest while keepGoing allows. True when changed meshes were left.
    bool OnLateUpdate(const KeepGoingTest& keepGoing) override;
    // Trims freed triangles off the ends of the index lists within the budget; true while flagged
    // meshes were found in this call.
    bool TrimIterate() override;

    // Scene set-up: a group object under this one for the material, with an inactive template
    // that draws the combined mesh with it on the given layer. Call before OnStart.
    BigMeshGroup& AddGroup(std::string name, std::shared_ptr<engine::Material> material, int layer,
                           bool isObjExportable);

    // Hands one mesh to the renderer if it is dirty (its lists padded, its box set); an empty mesh
    // is reset and its object deactivated.
    void MaybeApply(BigMesh& bigMesh);

    // Capacity growth in powers of two, at least `minimum`.
    template <class List>
    static void EnsureCapacity(List& list, int32_t desiredCapacity, int32_t minimumCapacity);
    template <class List, class T>
    static void ExpandList(List& list, int32_t desiredCapacity, int32_t minimumCapacity, const T& zero);

private:
    template <class Piece>
    void Place(BigMeshPart& bigMeshPart, const engine::Material* material, const Piece& piece,
               std::span<const int32_t> tris, bool superDirty);
    static void ExpandBigMesh(BigMesh& bigMesh, bool hasNormals, bool hasTangents, bool hasUvs);
    // Freed triangles newest first, then new ones; the part's slots must be set.
    static void PlaceTriangles(BigMeshPart& bigMeshPart, BigMesh& mesh, std::span<const int32_t> tris, bool freshSlots,
                               int32_t created);
    // box: lo and hi of the positions written, or nullptr to work them out.
    void FinishInPlace(BigMeshPart& bigMeshPart, std::span<const int32_t> tris, bool superDirty, const glm::vec3* box);
    BigMesh& CloneTemplate(BigMeshGroup& group);
};

template <class List>
void BigMeshMaster::EnsureCapacity(List& list, int32_t desiredCapacity, int32_t minimumCapacity) {
    const uint64_t wanted =
        static_cast<uint64_t>(desiredCapacity > minimumCapacity ? desiredCapacity : minimumCapacity);
    if (list.capacity() >= wanted) return;  // the power of two above it is at least as large
    list.reserve(static_cast<size_t>(std::bit_ceil(wanted)));
}

template <class List, class T>
void BigMeshMaster::ExpandList(List& list, int32_t desiredCapacity, int32_t minimumCapacity, const T& zero) {
    EnsureCapacity(list, desiredCapacity, minimumCapacity);
    if (desiredCapacity > 0 && list.size() < static_cast<size_t>(desiredCapacity)) {
        list.resize(static_cast<size_t>(desiredCapacity), zero);
    }
}

}  // namespace Kestrow
