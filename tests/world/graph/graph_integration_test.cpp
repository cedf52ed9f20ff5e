// Integration of corners into the grid: column meshes, frames, edge links, the cells a voxel
// makes and queues, vertices that are not ready, and the work loop's phases.
#include <gtest/gtest.h>

#include <string>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "engine/log.h"
#include "graph/graph_rig.h"
#include "util/hex.h"

namespace Kestrow::GraphTest {
namespace {

class GraphIntegration : public ::testing::Test {
protected:
    Rig rig;
    Graph& g = rig.graph;
    std::vector<Quads::Vert> verts = rig.FullVerts(glm::vec2(0.0f), 4.0f, 0.5f);

    const Quads::Vert* WithQuads(int n) const {
        for (const Quads::Vert& v : verts) {
            if (v.quadCount == n) return &v;
        }
        return nullptr;
    }
};

// The column is a prism over the corner's part of its quads, as the modules draw it: through the
// quads' centres and out to the middles of the edges between them where those stand outside
// (always round three quads, never round five), so its plan holds every quarter quad of the
// corner.
TEST_F(GraphIntegration, ColumnMeshIsAPrismOverTheCornersQuarterOfEachQuad) {
    for (const int n : {3, 4, 5}) {
        SCOPED_TRACE(std::to_string(n) + " quads");
        const Quads::Vert* v = WithQuads(n);
        if (!v) {
            EXPECT_NE(n, 4) << "no vertex of four cells near the origin";
            continue;
        }
        ASSERT_NE(g.AddVoxel(v->hexPos, 0, VoxelType::Ground, true), nullptr);
        const Corner* c = CornerAt(g, v->hexPos);
        ASSERT_TRUE(c->integrated());
        const engine::Mesh& mesh = *c->colliderMesh;
        const size_t m = mesh.vertices.size() / 2;
        ASSERT_EQ(mesh.vertices.size(), 2 * m);
        ASSERT_EQ(mesh.triangles.size(), 3 * (2 * m + 2 * (m - 1)));
        std::vector<glm::vec2> plan;
        for (size_t k = 0; k < m; k++) {
            const glm::vec3 lo = mesh.vertices[2 * k], hi = mesh.vertices[2 * k + 1];
            EXPECT_EQ(lo.y, -0.7f);
            EXPECT_EQ(hi.y, 0.3f);
            EXPECT_EQ(glm::vec2(lo.x, lo.z), glm::vec2(hi.x, hi.z));
            plan.emplace_back(lo.x, lo.z);
        }
        // The quads' centres in their order, an edge's middle at most between two of them.
        std::vector<size_t> centres;
        for (size_t k = 0; k < m; k++) {
            if (centres.size() < static_cast<size_t>(n) &&
                plan[k] == v->GetQuad(static_cast<int>(centres.size())).planePos() - v->planePos) {
                centres.push_back(k);
            }
        }
        ASSERT_EQ(centres.size(), static_cast<size_t>(n));
        EXPECT_EQ(centres[0], 0u);
        for (int k = 1; k < n; k++)
            EXPECT_LE(centres[static_cast<size_t>(k)] - centres[static_cast<size_t>(k - 1)], 2u);
        EXPECT_LE(m - centres.back(), 2u);
        if (n == 3) {
            EXPECT_EQ(m, 6u) << "round three quads every edge's middle stands outside";
        }
        if (n == 5) {
            EXPECT_EQ(m, 5u) << "round five quads the edges' middles lie inside";
        }
        // Convex, turning one way, and holding the corner's quarter of every quad: the corner, the
        // middles of its two edges and the quad's centre.
        float turn = 0.0f;
        for (size_t k = 0; k < m; k++) {
            const glm::vec2 p = plan[k], q = plan[(k + 1) % m], r = plan[(k + 2) % m];
            const float t = (q.x - p.x) * (r.y - q.y) - (q.y - p.y) * (r.x - q.x);
            if (turn == 0.0f) turn = t;
            EXPECT_GT(t * turn, 0.0f) << "plan point " << k;
        }
        const auto inside = [&](glm::vec2 x) {
            for (size_t k = 0; k < m; k++) {
                const glm::vec2 p = plan[k], q = plan[(k + 1) % m];
                const float side = (q.x - p.x) * (x.y - p.y) - (q.y - p.y) * (x.x - p.x);
                if (side * turn < -1e-3f * glm::dot(q - p, q - p)) return false;
            }
            return true;
        };
        for (int k = 0; k < n; k++) {
            const Quads::Quad quad = v->GetQuad(k);
            int j = 3;
            for (int i = 0; i < 3; i++) {
                if (quad.GetVert(i) == v->hexPos) j = i;
            }
            EXPECT_TRUE(inside(glm::vec2(0.0f)));
            EXPECT_TRUE(inside(quad.planePos() - v->planePos)) << "quad " << k;
            EXPECT_TRUE(inside(0.5f * (quad.GetPlanePos((j + 1) % 4) - v->planePos))) << "quad " << k;
            EXPECT_TRUE(inside(0.5f * (quad.GetPlanePos((j + 3) % 4) - v->planePos))) << "quad " << k;
        }
        // The last cap pair folds onto itself.
        const size_t last = mesh.triangles.size() - 6;
        auto degenerate = [&](size_t t) {
            const uint16_t a = mesh.triangles[t], b = mesh.triangles[t + 1], d = mesh.triangles[t + 2];
            return a == b || b == d || a == d;
        };
        EXPECT_TRUE(degenerate(last));
        EXPECT_TRUE(degenerate(last + 3));
        EXPECT_FALSE(degenerate(0));
        EXPECT_EQ(c->blitVerts.size(), static_cast<size_t>(2 * n));
        for (const Voxel* voxel : c->voxels) EXPECT_EQ(voxel->mesh, c->colliderMesh);
    }
}

TEST_F(GraphIntegration, FramesMapTheUnitSquareOntoTheQuad) {
    g.AddVoxel(verts[0].hexPos, 0, VoxelType::Ground, true);
    for (const Square* s : g.squares) {
        glm::vec3 p[4];
        for (int8_t i = 0; i < 4; i++) {
            const glm::vec3 w = s->GetCorner(i)->position;
            p[i] = glm::vec3(w.x - s->position.x, -0.6f, w.z - s->position.z);  // square space, half a level down
        }
        auto at = [](const glm::mat4& m, float x, float z) { return glm::vec3(m * glm::vec4(x, 0.0f, z, 1.0f)); };
        auto near = [](glm::vec3 a, glm::vec3 b) { return glm::length(a - b) < 1e-5f; };
        EXPECT_TRUE(near(at(s->m0, 0, 0), p[0]));
        EXPECT_TRUE(near(at(s->m0, 1, 0), p[1]));
        EXPECT_TRUE(near(at(s->m0, 0, 1), p[3]));
        EXPECT_TRUE(near(at(s->m1, 0, 0), p[1]));
        EXPECT_TRUE(near(at(s->m1, 0, 1), p[2]));
        EXPECT_TRUE(near(at(s->m2, 0, 0), p[2]));
        EXPECT_TRUE(near(at(s->m2, -1, 0), p[3]));
        EXPECT_TRUE(near(at(s->m2, 0, -1), p[1]));
        EXPECT_TRUE(near(at(s->m3, 0, 0), p[3]));
        EXPECT_TRUE(near(at(s->m3, 1, 0), p[2]));
        EXPECT_TRUE(near(at(s->m3, 0, -1), p[0]));
        for (const glm::mat4* m : {&s->m0, &s->m1, &s->m2, &s->m3}) EXPECT_EQ((*m)[1], glm::vec4(0, 1, 0, 0));
    }
}

TEST_F(GraphIntegration, EdgeLinksDoNotDependOnCreationOrder) {
    // Two columns whose cells share edges, integrated in both orders in two worlds.
    const Quads::Vert& a = verts[0];
    const glm::ivec2 b = a.GetQuad(0).GetVert(2) == a.hexPos ? a.GetQuad(0).GetVert(0) : a.GetQuad(0).GetVert(2);
    auto links = [](const Graph& graph) {
        std::map<std::tuple<int, int, int>, std::tuple<int, int, int>> out;
        for (const Square* s : graph.squares) {
            for (int8_t j = 0; j < 4; j++) {
                const Square::Relation r = s->GetRelation(j);
                const glm::ivec2 key = s->hexPosSum();
                const glm::ivec2 other = r.square ? r.square->hexPosSum() : glm::ivec2(0);
                out[{key.x, key.y, j}] = {other.x, other.y, r.indexInOther};
            }
        }
        return out;
    };
    g.AddVoxel(a.hexPos, 0, VoxelType::Ground, true);
    g.AddVoxel(b, 0, VoxelType::Ground, true);
    Rig other;
    other.graph.AddVoxel(b, 0, VoxelType::Ground, true);
    other.graph.AddVoxel(a.hexPos, 0, VoxelType::Ground, true);
    EXPECT_EQ(links(g), links(other.graph));
    EXPECT_EQ(g.edgeDict.size(), other.graph.edgeDict.size());
    EXPECT_TRUE(CheckInvariants(g));
    EXPECT_TRUE(CheckInvariants(other.graph));

    // Around a single column the spokes are linked and only the rim stays open.
    Rig single;
    single.graph.AddVoxel(a.hexPos, 0, VoxelType::Ground, true);
    EXPECT_EQ(single.graph.edgeDict.size(), 2u * static_cast<size_t>(a.quadCount));
    for (const Square* s : single.graph.squares) {
        int linked = 0;
        for (int8_t j = 0; j < 4; j++) linked += s->GetRelation(j).hasNeighbour();
        EXPECT_EQ(linked, 2);
    }
}

TEST_F(GraphIntegration, ACornerWhoseCellsAllExistOnlyMotivatesThem) {
    const Quads::Vert& v = verts[0];
    // Columns at every other corner of v's cells make all of v's squares.
    std::set<std::pair<int, int>> others;
    for (int q = 0; q < v.quadCount; q++) {
        for (int i = 0; i < 4; i++) {
            const glm::ivec2 c = v.GetQuad(q).GetVert(i);
            if (c != v.hexPos) others.insert({c.x, c.y});
        }
    }
    for (const auto& c : others)
        ASSERT_NE(g.AddVoxel(glm::ivec2(c.first, c.second), 0, VoxelType::Ground, true), nullptr);
    rig.Settle();
    std::map<const Square*, int> motivations;
    for (int q = 0; q < v.quadCount; q++) {
        const Square* s = g.squareDict.at(v.GetQuad(q).hexPosSum());
        motivations[s] = s->motivations;
    }
    const size_t squares = g.squares.size(), edges = g.edgeDict.size();
    const float angle = CornerAt(g, v.hexPos)->angle;
    g.AddVoxel(v.hexPos, 0, VoxelType::Ground, true);
    EXPECT_EQ(g.squares.size(), squares);
    EXPECT_EQ(g.edgeDict.size(), edges);
    EXPECT_EQ(CornerAt(g, v.hexPos)->angle, angle);
    EXPECT_EQ(CornerAt(g, v.hexPos)->squares.size(), static_cast<size_t>(v.quadCount));
    for (const auto& [s, m] : motivations) EXPECT_EQ(s->motivations, m + 1);
    EXPECT_NEAR(CornerAt(g, v.hexPos)->angle, 360.0f, 0.01f);
    EXPECT_TRUE(CheckInvariants(g));
}

TEST_F(GraphIntegration, AFirstVoxelAtHeightThreeMakesAndQueuesCells) {
    const Quads::Vert& v = verts[0];
    g.AddVoxel(v.hexPos, 3, VoxelType::Red, true);
    const Corner* c = CornerAt(g, v.hexPos);
    ASSERT_EQ(g.qubeUpdateQueue.size(), 5u * c->squares.size());
    size_t at = 0;
    for (const Square* s : c->squares) {
        ASSERT_EQ(s->cells.size(), 5u);
        for (const int level : {0, 1, 2, 4, 3})
            EXPECT_EQ(g.qubeUpdateQueue[at++], s->cells[static_cast<size_t>(level)]);
        const int i = s->CornerIndex(c);
        EXPECT_EQ(s->cells[3]->cornerValues[4 + i], static_cast<uint8_t>(VoxelType::Red));
        EXPECT_EQ(s->cells[4]->cornerValues[i], static_cast<uint8_t>(VoxelType::Red));
    }
    EXPECT_EQ(g.boundsHeight, 4);

    // Ground is written as 15 whatever the record holds, with the top bits of the level-0 cells.
    const Quads::Vert& w = verts[5];
    g.AddVoxel(w.hexPos, 0, VoxelType::Blue, true);
    const Corner* cw = CornerAt(g, w.hexPos);
    for (const Square* s : cw->squares) {
        const int i = s->CornerIndex(cw);
        EXPECT_EQ(s->cells[0]->cornerValues[4 + i], 15);
        EXPECT_TRUE(s->cells[0]->voxelCount & (1 << (4 + i)));
    }
    EXPECT_GT(rig.sandbanks.resets, 0);
}

TEST_F(GraphIntegration, AVertexNotReadyStaysQueued) {
    // A vertex far from the first focus, found in a world of its own (the grid is the same in both).
    Rig scout;
    const glm::vec2 there(14.0f, 3.0f);
    const glm::ivec3 centre = Veln::Hex::HexMath::HexRound(GridGenerator::PlaneToHex(there));
    scout.graph.SetEmptyBoundsCenter(glm::ivec2(centre.x, centre.y));
    scout.Settle();
    const Quads::Vert far = scout.VertNear(there);
    ASSERT_TRUE(far.full());

    g.keepGoing = [] { return false; };
    ASSERT_NE(g.AddVoxel(far.hexPos, 0, VoxelType::Ground, true), nullptr);
    EXPECT_EQ(g.cornerIntegrationQueue.size(), 1u);
    EXPECT_TRUE(g.Iterate());  // no budget: nothing done
    EXPECT_EQ(g.cornerIntegrationQueue.size(), 1u);
    EXPECT_FALSE(CornerAt(g, far.hexPos)->integrated());
    EXPECT_TRUE(CheckInvariants(g));

    g.keepGoing = {};
    rig.Settle();  // the focus follows the new bounds and the grid is made on demand
    EXPECT_TRUE(g.cornerIntegrationQueue.empty());
    EXPECT_TRUE(CornerAt(g, far.hexPos)->integrated());
    EXPECT_TRUE(CheckInvariants(g));
}

TEST_F(GraphIntegration, TheWorkLoopsPhases) {
    EXPECT_FALSE(g.Iterate());

    // A queued corner emptied meanwhile is dropped without work.
    Voxel* voxel = g.AddVoxel(verts[0].hexPos, 2, VoxelType::Red, false);
    g.RemoveVoxel(*voxel);
    EXPECT_EQ(g.cornerIntegrationQueue.size(), 1u);
    EXPECT_TRUE(g.Iterate());
    EXPECT_TRUE(g.cornerIntegrationQueue.empty());
    EXPECT_TRUE(g.squares.empty());

    // Cells: handed to the solver live, each once, then the bake.
    g.AddVoxel(verts[0].hexPos, 1, VoxelType::Red, true);
    const size_t queued = g.qubeUpdateQueue.size();
    const int bakes = rig.baker.bakes;
    rig.solver.Clear();
    EXPECT_TRUE(g.Iterate());
    EXPECT_EQ(rig.solver.updated.size(), queued);
    EXPECT_EQ(rig.baker.bakes, bakes + 1);
    EXPECT_TRUE(g.qubeUpdateQueue.empty());

    // Flow trimming: one corner per call.
    g.RemoveVoxel(*g.GetVoxel(verts[0].hexPos, 1));
    while (!g.qubeUpdateQueue.empty() || !g.cornerIntegrationQueue.empty()) g.Iterate();
    const size_t flow = g.cornerFlowQueue.size();
    ASSERT_GT(flow, 1u);
    EXPECT_TRUE(g.Iterate());
    EXPECT_EQ(g.cornerFlowQueue.size(), flow - 1);
    while (g.Iterate()) {
    }
    EXPECT_TRUE(CheckInvariants(g));
}

TEST_F(GraphIntegration, CellsLeavingAreToldToTheSolverWithTheirOpenSides) {
    const Quads::Vert& v = verts[0];
    Voxel* top = g.AddVoxel(v.hexPos, 2, VoxelType::Red, true);
    g.AddVoxel(v.hexPos, 0, VoxelType::Ground, true);
    rig.Settle();
    rig.solver.Clear();
    rig.builder.deconstructedQubes.clear();
    g.RemoveVoxel(*top);
    // Levels 3 and 2 leave every square around the column; level 1 stays above the ground voxel.
    const size_t squares = CornerAt(g, v.hexPos)->squares.size();
    EXPECT_EQ(rig.solver.removed.size(), 2 * squares);
    EXPECT_EQ(rig.builder.deconstructedQubes.size(), 2 * squares);
    for (const auto& [qube, mask] : rig.solver.removed) {
        EXPECT_EQ(mask & 0x30, 0x10);  // down always, up never
    }
    for (const Square* s : CornerAt(g, v.hexPos)->squares) EXPECT_EQ(s->cells.size(), 2u);
    EXPECT_TRUE(CheckInvariants(g));
}

}  // namespace
}  // namespace Kestrow::GraphTest
