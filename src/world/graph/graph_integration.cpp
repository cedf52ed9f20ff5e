// Integration of corners into the grid, writing voxels into cells, and the graph's work loop.
#include <algorithm>
#include <cmath>
#include <string>

#include <glm/mat4x4.hpp>

#include "engine/log.h"
#include "services/presentation/presentation_services.h"
#include "world/graph/graph.h"
#include "world/graph/graph_detail.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow::Graphs {

namespace {

// Stands in for keepGoing when none is set. The object is static, so the returned reference stays
// valid.
const KeepGoingTest& Always() {
    static const KeepGoingTest always = [] { return true; };
    return always;
}

// Plane y becomes world z, and the point is set slightly below height 0.
glm::vec3 Lift(glm::vec2 p) { return glm::vec3(p.x, -0.1f, p.y); }

// Columns: x axis, up, z axis (directions), origin (a point).
glm::mat4 Frame(glm::vec3 xAxis, glm::vec3 zAxis, glm::vec3 origin) {
    return glm::mat4(glm::vec4(xAxis, 0.0f), glm::vec4(0.0f, 1.0f, 0.0f, 0.0f), glm::vec4(zAxis, 0.0f),
                     glm::vec4(origin, 1.0f));
}

}  // namespace

// The flag keeps a cell from being queued twice. Iterate clears it once the cell has been handled.
void Graph::QubeUpdated(Qube& qube) {
    if (qube.awaitingGraphUpdate) return;
    qube.awaitingGraphUpdate = true;
    qubeUpdateQueue.push_back(&qube);
}

// Appends the cell to the square, so callers must ask for levels in order without gaps: elsewhere
// cells are found by using the level as index.
Qube* Graph::TakeQube(Square& square, int level) {
    Qube* qube;
    if (!qubePool.empty()) {
        qube = qubePool.back();
        qubePool.pop_back();
        // Changes on each reuse, so a recycled cell can be told apart from its earlier life.
        qube->existanceIndex++;
    } else {
        qube = GetNewQube();
    }
    qube->square = &square;
    qube->level = level;
    square.cells.push_back(qube);
    qube->lastPropagation = 0;
    qube->voxelCount = detail::EmptyMask(level);
    // Slots 0 to 3 are the bottom corners and 4 to 7 the top ones. Only the lowest cell has water
    // beneath it.
    const uint8_t bottom = level == 0 ? detail::waterCode : detail::emptyCode;
    for (int i = 0; i < 4; i++) {
        qube->cornerValues[i] = bottom;
        qube->cornerValues[4 + i] = detail::emptyCode;
    }
    return qube;
}

// Builds a prism around the corner for its collider, with coordinates relative to the corner.
// Along the way it fills blitVerts with two points per quad, the vertices that follow the corner
// in the quad's order.
void Graph::BuildColumnMesh(Corner& corner, const Quads::Vert& vert) {
    std::shared_ptr<engine::Mesh> mesh = worldMeshes ? worldMeshes->GetMesh() : std::make_shared<engine::Mesh>();
    const int n = vert.quadCount;
    const glm::vec2 vp = vert.planePos;
    engine::MeshChannel<glm::vec3>& verts = mesh->vertices;
    engine::MeshChannel<uint16_t>& tris = mesh->triangles;
    verts.clear();
    tris.clear();
    corner.blitVerts.clear();
    // Where in each quad the corner stands.
    auto cornerIndex = [&](const Quads::Quad& quad) {
        // Only three vertices are compared; if none matches, the corner is taken to be the fourth.
        for (int v = 0; v < 3; v++) {
            if (quad.GetVert(v) == corner.hexPos) return v;
        }
        return 3;
    };
    // The plan round the column: the quads' centres and, where it lies outside the line between two
    // of them, the middle of the edge they share. The modules draw a corner's ground and walls to
    // the edge middles, which round a corner of three quads stand well outside the centres'
    // triangle: without them a click on that ground would miss the column.
    std::vector<glm::vec2> ring;
    ring.reserve(static_cast<size_t>(2 * n));
    for (int k = 0; k < n; k++) {
        const Quads::Quad quad = vert.GetQuad(k), next = vert.GetQuad((k + 1) % n);
        const glm::vec2 c = quad.planePos() - vp, cNext = next.planePos() - vp;
        ring.push_back(c);
        const int j = cornerIndex(quad);
        corner.blitVerts.push_back(quad.GetPlanePos((j + 1) % 4) - vp);
        corner.blitVerts.push_back(quad.GetPlanePos((j + 2) % 4) - vp);
        // These are the two vertices next to the corner in this quad. The one that the next quad
        // also has is the far end of the shared edge.
        for (const int e : {(j + 1) % 4, (j + 3) % 4}) {
            const glm::ivec2 shared = quad.GetVert(e);
            if (next.GetVert(0) != shared && next.GetVert(1) != shared && next.GetVert(2) != shared &&
                next.GetVert(3) != shared)
                continue;
            // The corner is the origin here, so half the far end is the middle of the edge.
            const glm::vec2 middle = 0.5f * (quad.GetPlanePos(e) - vp);
            const glm::vec2 chord = cNext - c;
            // A cross product: its sign tells the side of the chord, and its size is the distance
            // from the chord times the chord's length.
            const auto side = [&](glm::vec2 p) { return chord.x * (p.y - c.y) - chord.y * (p.x - c.x); };
            // The corner itself lies inside; the middle counts only well across the line from it.
            if (side(middle) * side(glm::vec2(0.0f)) < 0.0f &&
                std::fabs(side(middle)) > 1e-3f * glm::dot(chord, chord)) {
                ring.push_back(middle);
            }
            break;
        }
    }
    const int m = static_cast<int>(ring.size());
    const int count = 2 * m;
    verts.reserve(static_cast<size_t>(count));
    // Two triangles per side and 2 * (m - 1) for the caps; a ring of 4 gives 3 * (8 + 6) = 42
    // indices.
    tris.reserve(static_cast<size_t>(3 * (2 * m + 2 * (m - 1))));
    auto tri = [&tris](int a, int b, int c) {
        tris.push_back(static_cast<uint16_t>(a));
        tris.push_back(static_cast<uint16_t>(b));
        tris.push_back(static_cast<uint16_t>(c));
    };
    for (int k = 0; k < m; k++) {
        const glm::vec2 o = ring[static_cast<size_t>(k)];
        // Each ring point gives a bottom vertex at 2k and a top vertex at 2k + 1, one unit apart.
        // The modulo below joins the last side to the first.
        verts.emplace_back(o.x, -0.7f, o.y);
        verts.emplace_back(o.x, 0.3f, o.y);
        tri(2 * k, (2 * k + 2) % count, 2 * k + 1);
        tri(2 * k + 1, (2 * k + 2) % count, (2 * k + 3) % count);
    }
    if (m >= 2) {
        // Both caps are fans, from vertex 0 at the bottom and vertex 1 at the top, wound in
        // opposite directions so that they face away from each other.
        for (int d = 2; d <= 2 * (m - 1); d += 2) {
            tri(0, (d + 2) % count, d);
            tri(1, d + 1, (d + 3) % count);
        }
    }
    mesh->RecalculateBounds();
    mesh->UploadMeshData();
    corner.colliderMesh = mesh;
}

// Creates or claims the squares around a corner, links them to their neighbours and writes the
// corner's voxels into the cells. False means the corner must be tried again later. True means it
// is finished, which includes a corner removed because its grid vertex is not full.
bool Graph::IntegrateCorner(Corner& corner) {
    if (!grid) {
        engine::Log::Error("The graph has no grid to integrate " + detail::Int2Text(corner.hexPos) + " into");
        return false;
    }
    const Quads::Vert vert = grid->GetVertOrIterate(corner.hexPos, keepGoing ? keepGoing : Always());
    // The grid may not have reached this position yet, so the corner waits.
    if (!vert.validPosition()) return false;
    if (!vert.full()) {
        while (!corner.voxels.empty() && corner.voxels.back()->corner == &corner) RemoveVoxel(*corner.voxels.back());
        engine::Log::Warning("Removing invalid corner at " + detail::Int2Text(vert.hexPos));
        return true;
    }

    for (int i = 0; i < vert.quadCount; i++) {
        const Quads::Quad quad = vert.GetQuad(i);
        // The sum of the four vertices is the same from whichever corner the quad is reached, so
        // it identifies the square.
        const glm::ivec2 sum = quad.hexPosSum();
        if (const auto found = squareDict.find(sum); found != squareDict.end()) {
            // Its corners, links and angles were set when it was made.
            found->second->motivations++;
            continue;
        }

        const glm::vec2 centre = quad.planePos();
        const glm::vec3 pos(centre.x, 0.0f, centre.y);
        // The search gives the complement of the insertion point when nothing matches: -4 stands
        // for index 3. Inserting there keeps squares in search order.
        const int ins = BinaryTreeSearchSquare(pos);
        Square* square;
        if (!squarePool.empty()) {
            square = squarePool.back();
            squarePool.pop_back();
        } else {
            square = GetNewSquare();
        }
        square->live = true;
        square->quadIndex = quad.quadIndex;
        // Reset for a recycled square and raised to 1 at the end of the loop body, so the count is
        // the number of corners that have claimed it.
        square->motivations = 0;
        square->cells.clear();
        for (int8_t j = 0; j < 4; j++) square->SetRelation(j, -1, nullptr);
        squareDict[sum] = square;
        square->position = pos;
        const int at = std::clamp(ins >= 0 ? ins : ~ins, 0, static_cast<int>(squares.size()));
        squares.insert(squares.begin() + at, square);

        const glm::vec3 p0 = Lift(quad.p0), p1 = Lift(quad.p1), p2 = Lift(quad.p2), p3 = Lift(quad.p3);
        glm::mat4 b(1.0f);
        b[3] = glm::vec4(-pos.x, -pos.y - 0.5f, -pos.z, 1.0f);  // world to local, then half a level down
        // Each frame has its origin at one corner and the two edges that meet there as axes. The
        // edges run from 0 to 1 or 3 to 2, and from 0 to 3 or 1 to 2, so the axes of all four
        // frames point in matching directions.
        square->m0 = b * Frame(p1 - p0, p3 - p0, p0);
        square->m1 = b * Frame(p1 - p0, p2 - p1, p1);
        square->m2 = b * Frame(p2 - p3, p2 - p1, p2);
        square->m3 = b * Frame(p2 - p3, p3 - p0, p3);

        for (int8_t j = 0; j < 4; j++) {
            const glm::ivec2 a = quad.GetVert(j);
            const glm::ivec2 bv = quad.GetVert((j + 1) % 4);
            // Two neighbours walk their shared edge in opposite directions, so the edge P to Q of
            // one is sought by the other as its Q to P reversed. A match links both squares and
            // leaves the dictionary; an unmatched edge waits there for its second square.
            const auto open = edgeDict.find(HexEdgeKey{bv, a});
            if (open != edgeDict.end()) {
                Square* neighbour = open->second.square;
                const int8_t e = open->second.indexInOther;
                square->SetRelation(j, e, neighbour);
                neighbour->SetRelation(e, j, square);
                edgeDict.erase(open);
            } else {
                edgeDict[HexEdgeKey{a, bv}] = Square::Relation{square, j};
            }
        }
        for (int8_t j = 0; j < 4; j++) {
            const glm::ivec2 a = quad.GetVert(j);
            Corner* c = GetOrCreateCorner(a);
            const glm::vec2 p = quad.GetPlanePos(j);
            c->position = glm::vec3(p.x, 0.0f, p.y);
            square->SetCorner(j, c);
            c->AddSquare(square);
            // Added once per square, because a square that already exists is skipped above.
            // Repeating it would inflate the angle.
            c->angle += SquareAngle(quad.GetVert((j + 3) % 4) - a, quad.GetVert((j + 1) % 4) - a);
        }
        square->motivations++;
    }

    // Sets the collider mesh before the voxels are given their colliders.
    BuildColumnMesh(corner, vert);
    // A copy: writing a voxel never changes the column, but the list must not move under us.
    const std::vector<Voxel*> column = corner.voxels;
    for (Voxel* voxel : column) IntegrateVoxel(*voxel, corner);
    return true;
}

// Cells lie between voxel levels: a voxel at height h fills a top corner of cell h and a bottom
// corner of cell h + 1 in each square around it. The corner's squares must already be linked.
void Graph::IntegrateVoxel(Voxel& voxel, Corner& corner) {
    SetVoxelCollider(voxel, corner);
    const int h = voxel.height;
    // At height 0 the voxel's type is ignored.
    const uint8_t code = h > 0 ? static_cast<uint8_t>(voxel.type) : detail::groundCode;
    if (h == 0 && sandbanker) sandbanker->Reset();

    for (Square* square : corner.squares) {
        Corner* squareCorners[4] = {square->c0, square->c1, square->c2, square->c3};
        for (Corner* c : squareCorners) {
            while (static_cast<int>(c->flowDatas.size()) < h + 2) c->flowDatas.push_back(FlowData::empty);
        }
        if (static_cast<int>(square->cells.size()) <= h + 1) {
            for (int k = static_cast<int>(square->cells.size()); k <= h + 1; k++) {
                Qube* cell = TakeQube(*square, k);
                // Cells h and h + 1 are queued after their values are written, so only the filler
                // cells below need it here.
                if (k < h) QubeUpdated(*cell);
            }
        }
        Qube& lower = *square->cells[static_cast<size_t>(h)];
        Qube& upper = *square->cells[static_cast<size_t>(h + 1)];
        const int i = square->CornerIndex(&corner);
        // For h = 3 and i = 2 this writes slot 6 of cell 3 and slot 2 of cell 4. The masks below
        // set the matching bits, 64 and 4.
        lower.cornerValues[4 + i] = code;
        upper.cornerValues[i] = code;
        upper.voxelCount = static_cast<uint8_t>(upper.voxelCount | (1u << i));
        lower.voxelCount = static_cast<uint8_t>(lower.voxelCount | (1u << (4 + i)));
        if (h == 0) {
            for (Corner* c : squareCorners) c->groundCoverage++;
        }
        // Covers the voxel's level and the ones directly above and below: 2 to 4 for h = 3, but 0
        // to 1 for h = 0. These are counters, so writing the same voxel twice would count it
        // twice.
        for (int idx = std::max(h - 1, 0); idx <= h + 1; idx++) {
            for (Corner* c : squareCorners) c->flowDatas[static_cast<size_t>(idx)].neighbourCount++;
        }
        QubeUpdated(upper);
        QubeUpdated(lower);
    }
    // A corner without squares never had its list extended above, hence the size test.
    if (h < static_cast<int>(corner.flowDatas.size())) corner.flowDatas[static_cast<size_t>(h)].voxel = &voxel;
}

// Works on one queue per call, in the order corners, cells, flow data, and returns false once all
// three are empty. Cells wait until no corner is queued, so they are handled after the voxels have
// been written.
bool Graph::Iterate() {
    if (!cornerIntegrationQueue.empty()) {
        while (!cornerIntegrationQueue.empty() && KeepGoing()) {
            Corner* corner = cornerIntegrationQueue.back();
            if (corner->integrated() || corner->voxels.empty()) {
                cornerIntegrationQueue.pop_back();
                continue;
            }
            // The corner stays at the back of the queue and is the first one tried in a later
            // call.
            if (!IntegrateCorner(*corner)) break;
            cornerIntegrationQueue.pop_back();
        }
        return true;
    }
    if (!qubeUpdateQueue.empty()) {
        while (!qubeUpdateQueue.empty() && KeepGoing()) {
            Qube* qube = qubeUpdateQueue.back();
            qubeUpdateQueue.pop_back();
            if (qube->live() && waveFunctionCollapse) waveFunctionCollapse->QubeUpdated(*qube);
            // Cleared after the collapse has seen the cell, so a request for the same cell made
            // during that call does not queue it again.
            qube->awaitingGraphUpdate = false;
            // Also runs for cells that are no longer live, which is how their quads are released.
            UpdateShadowQuad(*qube);
        }
        if (aoBaker) aoBaker->BakeAo();
        return true;
    }
    if (!cornerFlowQueue.empty()) {
        Corner* corner = cornerFlowQueue.back();
        cornerFlowQueue.pop_back();
        corner->inFlowUpdateQueue = false;
        if (!corner->live) {
            corner->flowDatas.clear();
        } else {
            // Flow data is kept only as high as the tallest stack of cells around the corner; with
            // no squares left, all of it goes.
            size_t keep = 0;
            for (const Square* square : corner->squares) keep = std::max(keep, square->cells.size());
            if (corner->flowDatas.size() > keep) corner->flowDatas.resize(keep);
        }
        return true;
    }
    return false;
}

}  // namespace Kestrow::Graphs
