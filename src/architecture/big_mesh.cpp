/*
 * Combines many pieces of geometry into shared meshes, grouped by material. A BigMeshPart is a
 * piece's handle: it records the mesh, the vertex slots and the triangle starts the piece took,
 * and ReturnMesh puts these on free lists that later pieces draw from first. Placing and returning
 * only edit the lists and raise flags; OnLateUpdate uploads the changed meshes within a time
 * allowance, and TrimIterate cuts freed triangles off the end of the index lists. Slot numbers are
 * 16 bits wide, which is why piece sizes are checked against maxVertexCount.
 */
#include "architecture/big_mesh.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/shader.h"
#include "util/pools.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow {

using Veln::Utils::ListPool;

namespace {
void LogTooLarge(int64_t vertCount) {
    engine::Log::Error("A piece of " + std::to_string(vertCount) + " vertices does not fit a combined mesh of " +
                       std::to_string(BigMesh::maxVertexCount) + "; it is not drawn");
}
}  // namespace

// ---- BigMeshList ----------------------------------------------------------------------------

BigMeshList BigMeshList::Get() {
    // The five lists are borrowed from pools, so each Get needs one ReturnToPool when the caller
    // has finished with them.
    BigMeshList l;
    l.verts = ListPool<glm::vec3>::Get();
    l.normals = ListPool<glm::vec3>::Get();
    l.tangents = ListPool<glm::vec4>::Get();
    l.uvs = ListPool<glm::vec2>::Get();
    l.tris = ListPool<int32_t>::Get();
    return l;
}

void BigMeshList::ReturnToPool() {
    ListPool<glm::vec3>::Return(verts);
    ListPool<glm::vec3>::Return(normals);
    ListPool<glm::vec4>::Return(tangents);
    ListPool<glm::vec2>::Return(uvs);
    ListPool<int32_t>::Return(tris);
}

void BigMeshList::Populate(const engine::MeshFilter& mf) {
    // Emptied before the mesh is looked at, so a filter without a mesh gives empty lists and not
    // the contents of the previous one.
    verts->clear();
    normals->clear();
    tangents->clear();
    uvs->clear();
    tris->clear();
    const engine::Mesh* mesh = mf.sharedMesh.get();
    if (!mesh) return;
    verts->assign(mesh->vertices.begin(), mesh->vertices.end());
    normals->assign(mesh->normals.begin(), mesh->normals.end());
    tangents->assign(mesh->tangents.begin(), mesh->tangents.end());
    uvs->assign(mesh->uv.begin(), mesh->uv.end());
    tris->assign(mesh->triangles.begin(), mesh->triangles.end());

    const glm::mat4& m = mf.transform().localToWorldMatrix();
    // Directions take only the upper 3x3 part, since moving an object must not turn its normals.
    // Their lengths carry the transform's scale; nothing is normalized here.
    const glm::mat3 d(m);
    for (size_t i = verts->size(); i-- > 0;) (*verts)[i] = glm::vec3(m * glm::vec4((*verts)[i], 1.0f));
    for (size_t i = normals->size(); i-- > 0;) (*normals)[i] = d * (*normals)[i];
    for (size_t i = tangents->size(); i-- > 0;) {
        // Only xyz is a direction. The w component holds the sign of the bitangent and must pass
        // unchanged.
        const glm::vec4 t = (*tangents)[i];
        (*tangents)[i] = glm::vec4(d * glm::vec3(t), t.w);
    }
}

// ---- BigMesh --------------------------------------------------------------------------------

void BigMesh::Clear() {
    // Free lists, data and created count go together: a free slot left over from before would
    // point outside the emptied lists. Parts are not told, so none may still hold slots here.
    availableIndexes.clear();
    availableTris.clear();
    verts.clear();
    normals.clear();
    tangents.clear();
    uvs.clear();
    tris.clear();
    createdCount = 0;
    changedAll = true;
    boundsEmpty = true;
    RefreshAvailable();
}

void BigMesh::BindMesh(std::shared_ptr<engine::Mesh> m) {
    mesh = std::move(m);
    // The mesh must not be null. From the binding on, the lists write straight into the engine
    // mesh's own storage, so an upload needs no copying. The normals go to packedNormals, not to
    // normals.
    mesh->Clear();
    verts.Bind(mesh->vertices);
    normals.Bind(mesh->packedNormals);
    tangents.Bind(mesh->tangents);
    uvs.Bind(mesh->uv);
    tris.Bind(mesh->triangles);
    changedAll = true;
}

void BigMesh::RefreshAvailable() {
    // A mesh outside any group, such as a template, has no entry to update. For the others this
    // entry is what GetBigMesh chooses by, so it must be refreshed after every change to the
    // slots.
    if (!bigMeshGroup || indexInGroup < 0 || indexInGroup >= static_cast<int32_t>(bigMeshGroup->availableCounts.size()))
        return;
    bigMeshGroup->availableCounts[static_cast<size_t>(indexInGroup)] = availableCount();
}

BigMesh* BigMeshGroup::GetTemplate() const {
    // The template is the group's first child by convention: AddGroup creates it before any clone
    // exists.
    const engine::Transform& t = transform();
    if (t.childCount() == 0) return nullptr;
    return t.GetChild(0).gameObject().GetComponent<BigMesh>();
}

// ---- BigMeshMaster --------------------------------------------------------------------------

void BigMeshMaster::OnStart() { gameObject().GetComponentsInChildren<BigMeshGroup>(false, bigMeshGroups); }

// Builds a group object with an inactive template below it. The group is not entered in
// bigMeshGroups here; OnStart fills that list from the child objects, and GetBigMesh searches
// nothing else.
BigMeshGroup& BigMeshMaster::AddGroup(std::string name, std::shared_ptr<engine::Material> material, int layer,
                                      bool isObjExportable) {
    engine::GameObject& groupObject = engine::GameObject::Create(std::move(name), &transform());
    BigMeshGroup& group = groupObject.AddComponent<BigMeshGroup>();
    // The bare address is taken before the shared pointer moves into the renderer below. It serves
    // as the key by which GetBigMesh finds the group.
    group.material = material.get();
    group.isObjExportable = isObjExportable;

    engine::GameObject& templateObject =
        engine::GameObject::Create(groupObject.name + "Template", &groupObject.transform());
    templateObject.layer = layer;
    templateObject.AddComponent<BigMesh>();
    templateObject.AddComponent<engine::MeshFilter>();
    engine::MeshRenderer& renderer = templateObject.AddComponent<engine::MeshRenderer>();
    renderer.SetSharedMaterial(std::move(material));
    // Clones start inactive too and come on with their first upload.
    templateObject.SetActive(false);
    return group;
}

BigMesh& BigMeshMaster::CloneTemplate(BigMeshGroup& group) {
    const engine::GameObject& templateObject = group.transform().GetChild(0).gameObject();
    engine::GameObject& clone = engine::Instantiate(templateObject, &group.transform());
    BigMesh* bigMesh = clone.GetComponent<BigMesh>();
    // Brings the clone to a known state, whatever it took over from the template, before it is
    // bound to a mesh of its own.
    bigMesh->Clear();
    bigMesh->dirty = false;
    bigMesh->superDirty = false;
    bigMesh->needsTrimming = false;
    bigMesh->BindMesh(worldMeshes ? worldMeshes->GetMesh() : std::make_shared<engine::Mesh>());
    bigMesh->mesh->MarkDynamic();
    bigMesh->bigMeshGroup = &group;
    // The index is the position the push below will give it. bigMeshes and availableCounts run in
    // parallel, so both must be extended together and in the same order.
    bigMesh->indexInGroup = static_cast<int32_t>(group.bigMeshes.size());
    std::vector<engine::MeshFilter*> filters;
    clone.GetComponentsInChildren<engine::MeshFilter>(true, filters);
    for (engine::MeshFilter* filter : filters) {
        if (filter->enabled()) filter->sharedMesh = bigMesh->mesh;
    }
    group.bigMeshes.push_back(bigMesh);
    group.availableCounts.push_back(bigMesh->availableCount());
    return *bigMesh;
}

BigMesh* BigMeshMaster::GetBigMesh(const engine::Material* material, int32_t vertCount) {
    BigMeshGroup* group = nullptr;
    for (BigMeshGroup* g : bigMeshGroups) {
        // Materials are matched by address, so an equal copy of a material finds no group.
        if (g->material == material) {
            group = g;
            break;
        }
    }
    if (!group) return nullptr;
    if (vertCount > BigMesh::maxVertexCount || vertCount < 0) {
        // A fresh mesh would take it and wrap its 16-bit slot numbers.
        LogTooLarge(vertCount);
        return nullptr;
    }
    for (size_t i = 0; i < group->availableCounts.size(); i++) {
        // First fit: with counts of 100 and 5000, a piece of 300 vertices goes to the second mesh.
        // A new mesh is cloned only when none has room.
        if (group->availableCounts[i] >= vertCount) return group->bigMeshes[i];
    }
    if (!group->GetTemplate()) {
        engine::Log::Error("Combined mesh group " + group->gameObject().name + " has no template");
        return nullptr;
    }
    return &CloneTemplate(*group);
}

void BigMeshMaster::AddMesh(BigMeshPart& bigMeshPart, const engine::Material* material, const BigMeshList& lists,
                            bool superDirty) {
    AddMesh(bigMeshPart, material, *lists.verts, *lists.normals, *lists.tangents, *lists.uvs, *lists.tris, superDirty);
}

namespace {

// out[i] = value(i) for i below count, in runs of eight that the compiler turns into vector code,
// then the rest one by one: the placement loops run over every index of every piece.
template <class T, class Value>
void FillInEights(T* out, size_t count, Value value) {
    size_t o = 0;
    // A count of 20 is covered by two runs for 0 to 15 and the last loop for 16 to 19; below
    // eight, only the last loop runs.
    for (; o + 8 <= count; o += 8)
        for (size_t l = 0; l < 8; l++) out[o + l] = value(o + l);
    for (; o < count; o++) out[o] = value(o);
}

// A piece's vertex lists as given.
struct SpanPiece {
    // These are views, so the caller's lists must outlive the placement. An empty normal, tangent
    // or uv list means the piece lacks that channel, and its accessor is then not called.
    std::span<const glm::vec3> verts;
    std::span<const glm::vec3> normals;
    std::span<const glm::vec4> tangents;
    std::span<const glm::vec2> uvs;

    glm::vec3 Vert(size_t i) const { return verts[i]; }
    glm::vec3 Normal(size_t i) const { return normals[i]; }
    glm::vec4 Tangent(size_t i) const { return tangents[i]; }
    glm::vec2 Uv(size_t i) const { return uvs[i]; }
};

// A mesh moved into world space as BigMeshList::Populate moves it, one vertex at a time as the
// combined mesh takes it.
struct MovedPiece {
    std::span<const glm::vec3> verts;
    std::span<const glm::vec3> normals;
    std::span<const glm::vec4> tangents;
    std::span<const glm::vec2> uvs;
    glm::mat4 m;
    // The upper 3x3 part of m, kept beside it so that it is not cut out again for every normal and
    // tangent.
    glm::mat3 d;

    // m * (v, 1) as glm sums it, ((c0 x + c1 y) + (c2 z + c3 1)), in three lanes rather than
    // four and inline: the library's product is an out-of-line call per vertex, and the props
    // of a town bring millions of vertices.
    glm::vec3 Vert(size_t i) const {
        const glm::vec3 v = verts[i];
        return (glm::vec3(m[0]) * v.x + glm::vec3(m[1]) * v.y) + (glm::vec3(m[2]) * v.z + glm::vec3(m[3]));
    }
    glm::vec3 Normal(size_t i) const { return d * normals[i]; }
    glm::vec4 Tangent(size_t i) const {
        const glm::vec4 t = tangents[i];
        return glm::vec4(d * glm::vec3(t), t.w);
    }
    glm::vec2 Uv(size_t i) const { return uvs[i]; }
};

}  // namespace

void BigMeshMaster::AddMesh(BigMeshPart& bigMeshPart, const engine::Material* material,
                            std::span<const glm::vec3> verts, std::span<const glm::vec3> normals,
                            std::span<const glm::vec4> tangents, std::span<const glm::vec2> uvs,
                            std::span<const int32_t> tris, bool superDirty) {
    Place(bigMeshPart, material, SpanPiece{verts, normals, tangents, uvs}, tris, superDirty);
}

void BigMeshMaster::AddMesh(BigMeshPart& bigMeshPart, const engine::Material* material, const engine::Mesh& mesh,
                            const glm::mat4& localToWorld, std::vector<int32_t>& trisScratch, bool superDirty) {
    // Place reads 32-bit indexes, so the mesh's own are copied into the caller's scratch list,
    // whose memory can serve again on the next call.
    trisScratch.assign(mesh.triangles.begin(), mesh.triangles.end());
    Place(bigMeshPart, material,
          MovedPiece{mesh.vertices, mesh.normals, mesh.tangents, mesh.uv, localToWorld, glm::mat3(localToWorld)},
          trisScratch, superDirty);
}

// Gives a piece its vertex slots and triangles in a mesh of its material. A piece refused for its
// size or list lengths leaves the part with what it held before. The index check and the search
// for a mesh come after the old piece is returned, so a refusal there leaves the part empty.
template <class Piece>
void BigMeshMaster::Place(BigMeshPart& bigMeshPart, const engine::Material* material, const Piece& piece,
                          std::span<const int32_t> tris, bool superDirty) {
    const size_t n = piece.verts.size();
    if (n > static_cast<size_t>(BigMesh::maxVertexCount)) {
        LogTooLarge(static_cast<int64_t>(n));
        return;
    }
    // An optional channel is either absent or as long as the vertices, because the loops below
    // read every present channel with the same index.
    if ((!piece.normals.empty() && piece.normals.size() != n) ||
        (!piece.tangents.empty() && piece.tangents.size() != n) || (!piece.uvs.empty() && piece.uvs.size() != n) ||
        tris.size() % 3 != 0) {
        engine::Log::Error("A piece of " + std::to_string(n) + " vertices came with " +
                           std::to_string(piece.normals.size()) + " normals, " + std::to_string(piece.tangents.size()) +
                           " tangents, " + std::to_string(piece.uvs.size()) + " uvs and " +
                           std::to_string(tris.size()) + " indexes; it is not drawn");
        return;
    }
    if (bigMeshPart.bigMesh) {
        // Still holding an earlier piece: overwriting its handle would leak those slots.
        ReturnMesh(&bigMeshPart, false);
    }
    {
        // A negative index reads as a huge unsigned one.
        const uint32_t count = static_cast<uint32_t>(n);
        uint32_t outside = 0;
        // The indexes later address the slot list unchecked, so one bad index refuses the piece.
        // With 4 vertices, -1 reads as 4294967295 and fails the same test as 4 does.
        for (const int32_t index : tris) outside |= static_cast<uint32_t>(index) >= count ? 1u : 0u;
        if (outside != 0) {
            engine::Log::Error("A piece of " + std::to_string(n) +
                               " vertices indexes vertices outside itself; it is not drawn");
            return;
        }
    }

    BigMesh* m = GetBigMesh(material, static_cast<int32_t>(n));
    if (!m) return;
    bigMeshPart.bigMesh = m;
    // Both numbers are taken before anything is placed: the free count decides how many slots are
    // reused, the created count where the new ones begin.
    const size_t f = m->availableIndexes.size();
    const int32_t created = m->createdCount;

    const bool hasNormals = !piece.normals.empty();
    const bool hasTangents = !piece.tangents.empty();
    const bool hasUvs = !piece.uvs.empty();
    // Earlier pieces may have lacked a channel this one brings. With 300 vertices created and no
    // normals yet, 300 zero normals are put in first, so that a slot number means the same vertex
    // in every channel.
    if (hasNormals) ExpandList(m->normals, created, INITIAL_VERT_CAPACITY, glm::vec3(0.0f));
    if (hasTangents) ExpandList(m->tangents, created, INITIAL_VERT_CAPACITY, glm::vec4(0.0f));
    if (hasUvs) ExpandList(m->uvs, created, INITIAL_VERT_CAPACITY, glm::vec2(0.0f));

    std::vector<uint16_t>& slots = bigMeshPart.vertIndexes;
    slots.resize(n);
    uint16_t* const slot = slots.data();
    // The box of what is placed, as the vertices go in.
    glm::vec3 box[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};
    const auto grow = [&](size_t i, glm::vec3 v) {
        // The first vertex starts the box, so the origin is not drawn into it. This relies on
        // vertex 0 being placed first, which holds both for reused slots and for a piece made only
        // of new ones.
        box[0] = i == 0 ? v : glm::min(box[0], v);
        box[1] = i == 0 ? v : glm::max(box[1], v);
    };

    // Freed slots first, the most recently freed taking the piece's first vertex.
    const size_t r = std::min(n, f);
    const uint16_t* const freeEnd = m->availableIndexes.data() + f;
    for (size_t i = 0; i < r; i++) {
        // Free slots 7, 9, 4 and a piece of two vertices: vertex 0 takes 4, vertex 1 takes 9, and
        // 7 stays free.
        const uint16_t s = freeEnd[-1 - static_cast<ptrdiff_t>(i)];
        slot[i] = s;
        const glm::vec3 v = piece.Vert(i);
        m->verts[s] = v;
        grow(i, v);
        if (hasNormals) m->normals[s] = piece.Normal(i);
        if (hasTangents) m->tangents[s] = piece.Tangent(i);
        if (hasUvs) m->uvs[s] = piece.Uv(i);
    }
    m->availableIndexes.resize(f - r);

    // Then new slots at the end.
    if (r < n) {
        const size_t add = n - r;
        // Ten vertices with 4 free slots and 300 created add 6 new ones, numbered 300 to 305, and
        // the count becomes 306.
        const int32_t newCount = created + static_cast<int32_t>(add);
        // Each channel grows once and is written through, where a push per vertex and channel
        // checked the room every time; the props a town hands over bring millions of vertices.
        const auto append = [&](auto& list, auto value) {
            EnsureCapacity(list, newCount, INITIAL_VERT_CAPACITY);
            // Every channel written here must already be as long as the created count, or its new
            // values would land beside the slots numbered below. The padding above sees to that
            // for the optional ones.
            const size_t base = list.size();
            // The new entries hold no defined values until the loop below writes them, which it
            // does for the whole added range.
            list.resize_for_overwrite(base + add);
            auto* const out = list.data() + base;
            for (size_t i = r; i < n; i++) out[i - r] = value(i);
        };
        append(m->verts, [&](size_t i) {
            const glm::vec3 v = piece.Vert(i);
            grow(i, v);
            return v;
        });
        if (hasNormals) append(m->normals, [&](size_t i) { return piece.Normal(i); });
        if (hasTangents) append(m->tangents, [&](size_t i) { return piece.Tangent(i); });
        if (hasUvs) append(m->uvs, [&](size_t i) { return piece.Uv(i); });
        for (size_t i = r; i < n; i++) slot[i] = static_cast<uint16_t>(created + static_cast<int32_t>(i - r));
        m->createdCount = newCount;
    }

    // A piece without vertices leaves the box at the origin, which must not enter the mesh's
    // bounds.
    if (n > 0) m->GrowBounds(box, 2);
    // With no slot reused, the piece's vertices lie in one run from the created count on, which
    // allows a shortcut for the indexes.
    PlaceTriangles(bigMeshPart, *m, tris, r == 0, created);
    // The flag is only raised, never lowered here: an earlier piece may have asked for the urgent
    // upload, and MaybeApply clears it.
    if (superDirty) m->superDirty = true;
    m->dirty = true;
    m->RefreshAvailable();
}

// Writes the piece's triangles in terms of its slots, filling freed triangles before adding new
// ones at the end. Indexes must already be checked, as nothing here tests them.
void BigMeshMaster::PlaceTriangles(BigMeshPart& bigMeshPart, BigMesh& mesh, std::span<const int32_t> tris,
                                   bool freshSlots, int32_t created) {
    BigMesh* const m = &mesh;
    const uint16_t* const slot = bigMeshPart.vertIndexes.data();
    // Freed triangles first, newest first.
    const size_t k = tris.size() / 3;
    const size_t g = m->availableTris.size();
    const size_t q = std::min(k, g);
    std::vector<int32_t>& starts = bigMeshPart.triIndexes;
    // Each entry is the position of a triangle's first index within the mesh's list, which
    // ReturnMesh needs to blank it and TrimIterate to find it.
    starts.resize(k);
    int32_t* const start = starts.data();
    const int32_t* const index = tris.data();
    {
        const int32_t* const freeTriEnd = m->availableTris.data() + g;
        // This pointer serves only the reuse loop. Growing the list may move its memory, so the
        // part for new triangles fetches its own afterwards.
        uint16_t* const out = m->tris.data();
        for (size_t j = 0; j < q; j++) {
            const int32_t s = freeTriEnd[-1 - static_cast<ptrdiff_t>(j)];
            start[j] = s;
            out[s] = slot[index[3 * j]];
            out[s + 1] = slot[index[3 * j + 1]];
            out[s + 2] = slot[index[3 * j + 2]];
        }
        m->availableTris.resize(g - q);
    }

    EnsureCapacity(m->tris, static_cast<int32_t>(k), INITIAL_TRIS_CAPACITY);
    if (q < k) {
        // The new triangles start at the present end: with 12 indexes in the list, three more
        // begin at 12, 15 and 18.
        const size_t b = m->tris.size();
        m->tris.resize_for_overwrite(b + 3 * (k - q));
        uint16_t* const out = m->tris.data() + b;
        FillInEights(start + q, k - q, [b](size_t j) { return static_cast<int32_t>(b + 3 * j); });
        const int32_t* const in = index + 3 * q;
        const size_t count = 3 * (k - q);
        if (freshSlots) {
            // Every vertex took a new slot: slot numbers are the piece's indexes moved by the count
            // created before.
            FillInEights(out, count, [in, created](size_t o) { return static_cast<uint16_t>(in[o] + created); });
        } else {
            // Some vertices sit in reused slots, so the numbers follow no fixed offset and each
            // index is looked up.
            for (size_t o = 0; o < count; o++) out[o] = slot[in[o]];
        }
    }
}

// First half of placing without an intermediate copy: reserves one unbroken run of new slots that
// the caller fills directly in the mesh's lists, before calling EndInPlace. On null the part and
// firstSlot are untouched, and AddMesh remains as the way to place the piece.
BigMesh* BigMeshMaster::BeginInPlace(BigMeshPart& bigMeshPart, const engine::Material* material, int32_t vertCount,
                                     int32_t& firstSlot) {
    if (vertCount < 0 || vertCount > BigMesh::maxVertexCount) return nullptr;
    BigMesh* m = GetBigMesh(material, vertCount);
    // A mesh with freed slots is turned down, since Place would reuse those first and this method
    // hands out only one run at the end.
    if (!m || !m->availableIndexes.empty()) return nullptr;
    // Returned only once the new place is certain. Even if the old piece was in this same mesh,
    // its slots just join the free list and the new run still begins at the created count.
    if (bigMeshPart.bigMesh) ReturnMesh(&bigMeshPart, false);
    bigMeshPart.bigMesh = m;
    const int32_t created = m->createdCount;
    ExpandList(m->normals, created, INITIAL_VERT_CAPACITY, glm::vec3(0.0f));
    ExpandList(m->tangents, created, INITIAL_VERT_CAPACITY, glm::vec4(0.0f));
    ExpandList(m->uvs, created, INITIAL_VERT_CAPACITY, glm::vec2(0.0f));
    // The caller writes every new entry next: zeroing them first would only write them twice.
    const int32_t newCount = created + vertCount;
    EnsureCapacity(m->verts, newCount, INITIAL_VERT_CAPACITY);
    m->verts.resize_for_overwrite(static_cast<size_t>(newCount));
    EnsureCapacity(m->normals, newCount, INITIAL_VERT_CAPACITY);
    m->normals.resize_for_overwrite(static_cast<size_t>(newCount));
    EnsureCapacity(m->tangents, newCount, INITIAL_VERT_CAPACITY);
    m->tangents.resize_for_overwrite(static_cast<size_t>(newCount));
    EnsureCapacity(m->uvs, newCount, INITIAL_VERT_CAPACITY);
    m->uvs.resize_for_overwrite(static_cast<size_t>(newCount));
    std::vector<uint16_t>& slots = bigMeshPart.vertIndexes;
    slots.resize(static_cast<size_t>(vertCount));
    FillInEights(slots.data(), slots.size(),
                 [created](size_t i) { return static_cast<uint16_t>(created + static_cast<int32_t>(i)); });
    // The count moves on now, but the dirty flag and the group's available count wait for
    // FinishInPlace. Each successful begin therefore needs its end before another piece of this
    // material is placed.
    m->createdCount = newCount;
    firstSlot = created;
    return m;
}

void BigMeshMaster::EndInPlace(BigMeshPart& bigMeshPart, std::span<const int32_t> tris, bool superDirty) {
    // Without a box, the indexes are checked and the written vertices are measured.
    FinishInPlace(bigMeshPart, tris, superDirty, nullptr);
}

// With a box given, neither the indexes nor the vertices are looked at: the caller must supply
// whole triangles, indexes within the piece, and a box that encloses all its vertices.
void BigMeshMaster::EndInPlace(BigMeshPart& bigMeshPart, std::span<const int32_t> tris, bool superDirty, glm::vec3 lo,
                               glm::vec3 hi) {
    const glm::vec3 box[2] = {lo, hi};
    FinishInPlace(bigMeshPart, tris, superDirty, box);
}

void BigMeshMaster::FinishInPlace(BigMeshPart& bigMeshPart, std::span<const int32_t> tris, bool superDirty,
                                  const glm::vec3* box) {
    BigMesh* m = bigMeshPart.bigMesh;
    if (!m) return;
    const int32_t n = static_cast<int32_t>(bigMeshPart.vertIndexes.size());
    // The start of the run is read back from the first slot, as BeginInPlace numbers the slots
    // upwards without gaps. A piece without vertices has no slot to ask.
    const int32_t created = n > 0 ? bigMeshPart.vertIndexes[0] : m->createdCount;
    if (!box) {
        uint32_t outside = tris.size() % 3 != 0 ? 1u : 0u;
        for (const int32_t index : tris) outside |= static_cast<uint32_t>(index) >= static_cast<uint32_t>(n) ? 1u : 0u;
        if (outside != 0) {
            engine::Log::Error("A piece of " + std::to_string(n) +
                               " vertices indexes vertices outside itself; its triangles are not drawn");
            // Only the triangles are dropped, unlike in Place. The vertices are already in the
            // mesh, so the part keeps their slots until ReturnMesh frees them.
            tris = {};
        }
    }
    if (n > 0 && created + n <= m->createdCount) {
        if (box) {
            m->GrowBounds(box[0], box[1]);
        } else {
            m->GrowBounds(m->verts.data() + created, static_cast<size_t>(n));
        }
    }
    // The run consists of new slots only, so index plus start is the slot: with a start of 300,
    // index 2 becomes 302.
    PlaceTriangles(bigMeshPart, *m, tris, true, created);
    if (superDirty) m->superDirty = true;
    m->dirty = true;
    m->RefreshAvailable();
}

void BigMeshMaster::ReturnMesh(BigMeshPart* bigMeshPart, bool superDirty) {
    // The handle is emptied further down, so returning the same part twice does nothing the second
    // time and no slot gets onto the free list twice.
    if (!bigMeshPart || !bigMeshPart->bigMesh) return;
    BigMesh& m = *bigMeshPart->bigMesh;
    uint16_t* const out = m.tris.data();
    for (const int32_t s : bigMeshPart->triIndexes) {
        // Three equal corners enclose no area, so the triangle vanishes without the list being
        // closed up. TrimIterate also knows freed triangles by these zeros. The vertices stay as
        // they are until a new piece overwrites them.
        out[s] = 0;
        out[s + 1] = 0;
        out[s + 2] = 0;
    }
    // Added at the end, where Place takes from: after slots 300 to 302 come back, the next piece's
    // first vertex goes into 302.
    m.availableIndexes.insert(m.availableIndexes.end(), bigMeshPart->vertIndexes.begin(),
                              bigMeshPart->vertIndexes.end());
    m.availableTris.insert(m.availableTris.end(), bigMeshPart->triIndexes.begin(), bigMeshPart->triIndexes.end());
    bigMeshPart->vertIndexes.clear();
    bigMeshPart->triIndexes.clear();
    bigMeshPart->bigMesh = nullptr;
    if (superDirty) m.superDirty = true;
    m.needsTrimming = true;
    m.dirty = true;
    m.RefreshAvailable();
}

// Uploads changed meshes and returns true if some had to wait. Those keep their dirty flag, so a
// later call takes them up.
bool BigMeshMaster::OnLateUpdate(const KeepGoingTest& keepGoing) {
    bool left = false;
    bool appliedOne = false;
    for (size_t gi = bigMeshGroups.size(); gi-- > 0;) {
        const std::vector<BigMesh*>& meshes = bigMeshGroups[gi]->bigMeshes;
        for (size_t mi = meshes.size(); mi-- > 0;) {
            BigMesh& bigMesh = *meshes[mi];
            if (!bigMesh.dirty) continue;
            // Urgent meshes ignore the time allowance and do not use up the one guaranteed
            // ordinary upload.
            if (bigMesh.superDirty) {
                MaybeApply(bigMesh);
            } else if (!appliedOne) {
                // One ordinary mesh goes through even when no time is left, so a busy stretch
                // cannot hold uploads back for good. After it, keepGoing decides, and an empty
                // test means no limit.
                appliedOne = true;
                MaybeApply(bigMesh);
            } else if (!keepGoing || keepGoing()) {
                MaybeApply(bigMesh);
            } else {
                left = true;
            }
        }
    }
    return left;
}

void BigMeshMaster::ExpandBigMesh(BigMesh& bigMesh, bool hasNormals, bool hasTangents, bool hasUvs) {
    // Brings a channel up to the created count. Pieces without it may have been placed after
    // pieces with it, and the channels of one mesh must be equally long for the upload.
    if (hasNormals) ExpandList(bigMesh.normals, bigMesh.createdCount, INITIAL_VERT_CAPACITY, glm::vec3(0.0f));
    if (hasTangents) ExpandList(bigMesh.tangents, bigMesh.createdCount, INITIAL_VERT_CAPACITY, glm::vec4(0.0f));
    if (hasUvs) ExpandList(bigMesh.uvs, bigMesh.createdCount, INITIAL_VERT_CAPACITY, glm::vec2(0.0f));
}

// Brings one mesh's changes to the engine. An empty mesh is switched off and reset; any other is
// switched on, padded, given its bounds and uploaded.
void BigMeshMaster::MaybeApply(BigMesh& bigMesh) {
    if (!bigMesh.dirty) return;
    bigMesh.dirty = false;
    bigMesh.superDirty = false;
    if (!bigMesh.mesh) {
        // Not made by the master: what it holds so far moves into a mesh of its own.
        bigMesh.BindMesh(worldMeshes ? worldMeshes->GetMesh() : std::make_shared<engine::Mesh>());
    }
    engine::Mesh& mesh = *bigMesh.mesh;
    if (bigMesh.isEmpty()) {
        bigMesh.gameObject().SetActive(false);
        // With no piece left, the free lists can go as a whole. Slots are numbered from 0 again,
        // and the box starts afresh with the next piece.
        bigMesh.Clear();
        mesh.Clear();
        mesh.UploadMeshData();
        return;
    }
    bigMesh.gameObject().SetActive(true);
    // The vertex channels and the index list are the engine mesh's own; padding the channels is
    // all they need.
    ExpandBigMesh(bigMesh, !bigMesh.normals.empty(), !bigMesh.tangents.empty(), !bigMesh.uvs.empty());
    // Clear and BindMesh raise this flag, so the first upload after either measures all the
    // vertices.
    const bool all = bigMesh.changedAll;
    mesh.uv2.clear();
    mesh.colors.clear();

    // The box only grows between empties: a slot written again may leave it larger than its
    // contents, which culling takes in its stride, but never smaller. Lists written from outside
    // the master are measured whole.
    if (all) {
        // Marking the box empty makes GrowBounds start anew instead of widening the old one.
        bigMesh.boundsEmpty = true;
        bigMesh.GrowBounds(mesh.vertices.data(), mesh.vertices.size());
    }
    // The extents are half the size: a range from 2 to 10 gives a centre of 6 and an extent of 4.
    mesh.bounds.center = (bigMesh.boundsLo + bigMesh.boundsHi) * 0.5f;
    mesh.bounds.extents = (bigMesh.boundsHi - bigMesh.boundsLo) * 0.5f;

    bigMesh.changedAll = false;
    mesh.UploadMeshData();
}

// Makes one pass over the flagged meshes. True means that time ran out or that something was
// flagged, so a caller can repeat the call until it returns false.
bool BigMeshMaster::TrimIterate() {
    bool anyFlagged = false;
    for (size_t gi = bigMeshGroups.size(); gi-- > 0;) {
        const std::vector<BigMesh*>& meshes = bigMeshGroups[gi]->bigMeshes;
        for (size_t mi = meshes.size(); mi-- > 0;) {
            // Asked before each mesh, so a mesh once begun is finished. Those not reached keep
            // their flag for the next call.
            if (keepGoing && !keepGoing()) return true;
            BigMesh& m = *meshes[mi];
            if (!m.needsTrimming) continue;
            anyFlagged = true;
            m.needsTrimming = false;
            size_t length = m.tris.size() - m.tris.size() % 3;
            // Only the end can be cut, because parts remember their triangles by position and
            // moving any would break them. Of 12 indexes with the last two triangles freed, starts
            // 9 and 6 go and 6 indexes remain; a hole further in waits for reuse.
            while (length > 0 && m.tris[length - 1] == 0 && m.tris[length - 2] == 0 && m.tris[length - 3] == 0) {
                const int32_t start = static_cast<int32_t>(length - 3);
                const auto it = std::find(m.availableTris.begin(), m.availableTris.end(), start);
                // A zero triangle that is not on the free list may still belong to a piece, so the
                // cut stops short of it.
                if (it == m.availableTris.end()) {
                    engine::Log::Error("Tried to remove available tri that does not exist " + std::to_string(start) +
                                       " (" + m.gameObject().name + ")");
                    break;
                }
                // The start must leave the free list along with the triangle, or PlaceTriangles
                // would later write past the end of the shortened list.
                m.availableTris.erase(it);
                length -= 3;
            }
            // No dirty flag is raised here: the triangles cut off drew nothing, so the picture
            // stays the same without a new upload.
            m.tris.resize(length);
        }
    }
    return anyFlagged;
}

}  // namespace Kestrow
