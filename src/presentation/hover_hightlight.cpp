/*
 * Builds one mesh around the hovered vertex and shows it for as long as someone keeps asking. Draw
 * stamps the current frame, activates the object and calls Rebuild; LateUpdate hides the object
 * again when the stamp is not of this frame, so Draw has to come before it in each frame. Rebuild
 * picks the cells and passes them to AddQube, which appends their geometry to a shared set of
 * pooled lists. Only when all cells are in does Rebuild shift the edge coordinate by the offset
 * AddQube found and copy the lists into the mesh.
 */
#include "presentation/hover_hightlight.h"

#include <cfloat>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec4.hpp>

#include "architecture/module_builder.h"
#include "core/module_math.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/shader.h"
#include "engine/time.h"
#include "util/pools.h"
#include "util/scoped_profiler.h"
#include "world/graph/graph.h"
#include "world/orchestrator/world_master.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow {

namespace {

template <class T>
using Pool = Veln::Utils::ListPool<T>;

// A unit-cell corner in the cube 0..1.
glm::vec3 CubeCorner(int corner) {
    // The mask keeps the index within 0..7 whatever the caller passes.
    return glm::vec3(ModuleMath::corners[static_cast<size_t>(corner & 7)]) + glm::vec3(0.5f);
}

// The inverse of the frame at a looking toward b with up toward c: rows right, up and forward, so
// G (p - a) gives a point's coordinates in the frame. Built as a look rotation is: forward
// first, right = up x forward, then up = forward x right.
struct EdgeFrame {
    glm::vec3 origin;
    glm::mat3 rows;  // columns of the transpose: right, up, forward

    // a and b must differ and c must lie off their line, or a zero vector is normalized. With a =
    // (0,0,0), b = (0,1,0) and c = (1,0,0), forward is (0,1,0), right (0,0,1) and up (1,0,0), so
    // Point(c) gives (0,1,0).
    EdgeFrame(int a, int b, int c) : origin(CubeCorner(a)) {
        const glm::vec3 forward = glm::normalize(CubeCorner(b) - origin);
        const glm::vec3 right = glm::normalize(glm::cross(CubeCorner(c) - origin, forward));
        const glm::vec3 up = glm::cross(forward, right);
        rows = glm::transpose(glm::mat3(right, up, forward));
    }
    glm::vec3 Point(const glm::vec3& p) const { return rows * (p - origin); }
    // Directions have no position, so the origin is not subtracted here.
    glm::vec3 Vector(const glm::vec3& v) const { return rows * v; }
};

}  // namespace

// The pooled lists of one rebuild.
struct HoverHightlight::Lists {
    // The lists are borrowed for the life of the struct. Pass it by reference: a copy would hand
    // the same lists back a second time.
    Pool<glm::vec3>::List* verts = Pool<glm::vec3>::Get();
    Pool<glm::vec3>::List* normals = Pool<glm::vec3>::Get();
    Pool<glm::vec3>::List* cubePoints = Pool<glm::vec3>::Get();
    Pool<glm::vec3>::List* cubeTangents = Pool<glm::vec3>::Get();
    Pool<glm::vec2>::List* uv0 = Pool<glm::vec2>::Get();
    Pool<glm::vec2>::List* uv1 = Pool<glm::vec2>::Get();
    Pool<int32_t>::List* tris = Pool<int32_t>::Get();

    // Runs on every way out of Rebuild once the lists exist, including the early return for too
    // many vertices.
    ~Lists() {
        Pool<glm::vec3>::Return(verts);
        Pool<glm::vec3>::Return(normals);
        Pool<glm::vec3>::Return(cubePoints);
        Pool<glm::vec3>::Return(cubeTangents);
        Pool<glm::vec2>::Return(uv0);
        Pool<glm::vec2>::Return(uv1);
        Pool<int32_t>::Return(tris);
    }
    int32_t vertexCount() const { return static_cast<int32_t>(verts->size()); }
};

// The name is looked up on the first call and the id kept from then on.
int HoverHightlight::hoverPosId() {
    static const int id = engine::Shader::PropertyToID("_HoverPos");
    return id;
}

HoverHightlight::HoverHightlight() { WantCallbacks(kLateUpdate); }

void HoverHightlight::OnStart() {
    // Without a master or its mesh pool the component makes a mesh of its own, so the code below
    // has one either way.
    mesh = master && master->worldMeshes ? master->worldMeshes->GetMesh() : std::make_shared<engine::Mesh>("Highlight");
    mesh->MarkDynamic();
    if (engine::MeshFilter* filter = gameObject().GetComponentInChildren<engine::MeshFilter>(true)) {
        filter->sharedMesh = mesh;
    } else {
        engine::Log::Warning("HoverHightlight: no mesh filter among its children to show the highlight");
    }
}

void HoverHightlight::Draw() {
    lastDrawFrame = engine::Time::frameCount();
    gameObject().SetActive(true);
    // Without a master the object is still shown, with whatever the mesh last held.
    if (master) Rebuild(master->hoverData);
}

void HoverHightlight::LateUpdate() {
    // The stamp starts at -1, so a highlight nobody has drawn yet is hidden as well.
    if (lastDrawFrame != engine::Time::frameCount()) gameObject().SetActive(false);
}

void HoverHightlight::Rebuild(const HoverData& hover) {
    const Quads::Vert v = hover.srcVert;
    engine::Shader::SetGlobalVector(hoverPosId(), glm::vec4(v.planePos.x, v.planePos.y, 0.0f, 0.0f));
    // Lets Rebuild work before OnStart. Only OnStart ties a mesh to the filter, though, and it
    // replaces this one.
    if (!mesh) mesh = std::make_shared<engine::Mesh>("Highlight");
    mesh->Clear();
    // Never culled: the bounds take in everything.
    mesh->bounds.center = glm::vec3(0.0f);
    // Half of the largest float, so that the full size, twice the extents, still is a finite
    // number.
    mesh->bounds.extents = glm::vec3(FLT_MAX * 0.5f);
    // The cleared mesh has to be uploaded here too, or the previous outline would stay on screen.
    if (!v.full() || !hover.insideBorders) {
        mesh->UploadMeshData();
        return;
    }

    Lists lists;
    float zOffset = 0.0f;
    const int quadCount = v.quadCount;
    // Finds a quad's square by the sum of its hex positions; null without a graph or when the
    // graph has no such square.
    const auto squareOf = [&](const Quads::Quad& quad) -> const Graphs::Square* {
        if (!graph) return nullptr;
        const auto found = graph->squareDict.find(quad.hexPosSum());
        return found == graph->squareDict.end() ? nullptr : found->second;
    };
    // Gives the hovered vertex's place in the quad, 0 to 3, or -1 if it is not one of its corners.
    // The edges and texture coordinates below are counted from this place.
    const auto cornerOf = [&](const Quads::Quad& quad) {
        for (int k = 0; k < 4; k++) {
            if (quad.GetVert(k) == v.hexPos) return k;
        }
        return -1;
    };
    const auto cellAt = [](const Graphs::Square& square, int level) -> const Graphs::Qube* {
        if (level < 0 || static_cast<int>(square.cells.size()) <= level) return nullptr;
        return square.cells[static_cast<size_t>(level)];
    };

    if (hover.side != -1) {
        // The two squares beside the hit side, at the hovered level (its top corners) and the one
        // above (its bottom corners); the edge runs from the vertex to the square's corner on
        // that side.
        for (int i = 0; i < 2; i++) {
            // Wraps round the vertex: with 6 quads and side 5 the pair is 5 and 0. The test for
            // zero quads avoids a division by zero.
            const int index = quadCount > 0 ? (hover.side + i) % quadCount : hover.side + i;
            const Quads::Quad quad = v.GetQuad(index);
            const Graphs::Square* square = squareOf(quad);
            if (!square) continue;
            const int k = cornerOf(quad);
            if (k < 0) continue;
            for (int j = 0; j < 2; j++) {
                // Corners 0..3 are the cell's bottom and 4..7 its top, so adding 4 selects the
                // top.
                const int d = j == 0 ? 4 : 0;
                const Graphs::Qube* qube = cellAt(*square, hover.srcHeight + j);
                if (!qube) continue;
                // The first square uses the corner before k and the second the one after it, so
                // both edges run along the hit side. For k = 2 and i = 0 the calls are (6, 5, 2)
                // at the hovered level and (2, 1, 6) above it; the third corner is the other end
                // of the vertical edge at the vertex.
                const int beside = i == 0 ? (k + 3) & 3 : (k + 1) & 3;
                AddQube(lists, *qube, k + d, d + beside, k + 4 * j, zOffset);
            }
        }
    } else if (quadCount > 0) {
        // An edit upward concerns the cell above the hovered one, any other the hovered cell
        // itself: from height 2 to 3 the level is 3, from 2 to 1 it is 2.
        const bool up = hover.dstHeight - hover.srcHeight >= 1;
        const int level = hover.srcHeight + (up ? 1 : 0);
        for (int q = 0; q < quadCount; q++) {
            const Quads::Quad quad = v.GetQuad(q);
            const int k = cornerOf(quad);
            if (k < 0) continue;
            if (level == 0) {
                // The sea: the quad flat at height 0, from the vertex round.
                const int32_t first = lists.vertexCount();
                // Starting at k puts texture coordinate (0, 0) on the hovered vertex in each quad,
                // so the quads' patterns meet there.
                for (int c = 0; c < 4; c++) {
                    const glm::vec2 p = quad.GetPlanePos((k + c) & 3);
                    lists.verts->emplace_back(p.x, 0.0f, p.y);
                    lists.normals->emplace_back(0.0f, 1.0f, 0.0f);
                    lists.uv1->emplace_back(0.0f, 1.0f);
                }
                lists.uv0->insert(lists.uv0->end(), {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
                lists.tris->insert(lists.tris->end(), {first, first + 1, first + 2, first + 2, first + 3, first});
                continue;
            }
            const Graphs::Square* square = squareOf(quad);
            if (!square) continue;
            if (const Graphs::Qube* qube = cellAt(*square, level)) {
                // Here the edge is the vertical one at the vertex, starting at the face that was
                // hit. For k = 3 the corners are (3, 7, 0) going up and (7, 3, 4) otherwise.
                AddQube(lists, *qube, k + (up ? 0 : 4), k + (up ? 4 : 0), (up ? 0 : 4) + ((k + 1) & 3), zOffset);
            }
        }
    }

    // One offset serves all cells and is known only after the last of them, so the shift waits
    // until here. It stays 0 for sea quads.
    for (glm::vec2& t : *lists.uv1) t.x -= zOffset;
    if (lists.verts->size() > engine::Mesh::kMaxVertices) {
        engine::Log::Warning("HoverHightlight: more vertices than one mesh holds; the highlight stays empty");
        mesh->UploadMeshData();
        return;
    }
    mesh->vertices.assign(lists.verts->begin(), lists.verts->end());
    mesh->normals.assign(lists.normals->begin(), lists.normals->end());
    mesh->uv.assign(lists.uv0->begin(), lists.uv0->end());
    mesh->uv2.assign(lists.uv1->begin(), lists.uv1->end());
    mesh->triangles.resize(lists.tris->size());
    // Indices are narrowed to 16 bits, which is why the vertex count is checked first.
    for (size_t i = 0; i < lists.tris->size(); i++) mesh->triangles[i] = static_cast<uint16_t>((*lists.tris)[i]);
    mesh->UploadMeshData();
}

// Appends one cell's pieces and computes their two texture coordinates. The bent vertices, normals
// and triangles pile up over all cells, while the points and tangents in the unit cube are cleared
// for each cell, so they are indexed from 0. Each added vertex must get one entry in uv0 and uv1
// to keep the lists in step.
void HoverHightlight::AddQube(Lists& lists, const Graphs::Qube& qube, int cornerA, int cornerB, int cornerC,
                              float& zOffset) {
    Veln::Utils::ScopedProfiler profile("AddQube");
    if (!moduleBuilder || qube.possibleModules.empty()) return;
    const size_t first = lists.verts->size();
    lists.cubePoints->clear();
    lists.cubeTangents->clear();
    const ModuleBuilder::CellPieceLists out{lists.verts, lists.normals, lists.cubePoints, lists.cubeTangents,
                                            lists.tris};
    // The count of vertices already present goes along as the base for this cell's triangle
    // indices.
    const int added = moduleBuilder->AppendCellPieces(qube, houseMaterial, static_cast<int32_t>(first), out);
    if (added == 0) return;
    const EdgeFrame frame(cornerA, cornerB, cornerC);
    for (int i = 0; i < added; i++) {
        const glm::vec3 l = frame.Point((*lists.cubePoints)[static_cast<size_t>(i)]);
        const glm::vec3 lt = frame.Vector((*lists.cubeTangents)[static_cast<size_t>(i)]);
        // An exact comparison: only a point right on the edge's axis sets the offset. If several
        // do, the last one counts.
        if (l.x == 0.0f && l.y == 0.0f) zOffset = l.z;
        lists.uv0->emplace_back(l.x, l.y);
        lists.uv1->emplace_back(l.z, 2.0f * lt.z);
    }
}

}  // namespace Kestrow
