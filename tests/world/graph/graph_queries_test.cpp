// Point queries over the built mass, the flow field, and the voxel colliders as ray-cast targets.
#include <gtest/gtest.h>

#include <cfloat>
#include <random>

#include <glm/geometric.hpp>

#include "graph/graph_rig.h"
#include "util/extra_math.h"
#include "world/graph/flow.h"

namespace Kestrow::GraphTest {
namespace {

using Graphs::NormalCoverage;

// Compares by the length of the difference, not per component, and a distance of exactly eps still
// passes.
bool Near(glm::vec3 a, glm::vec3 b, float eps = 1e-5f) { return glm::length(a - b) <= eps; }

// Indices 0 to 3 are the bottom corners and 4 to 7 the top ones. Edges that face each other are
// given slightly different directions, so a blend that takes the wrong one gives a different
// normal.
TEST(CornerField, Table) {
    const glm::vec3 e01(1, 0, 0), e32(1, 0, 0.2f), e03(0, 0, 1), e12(0.1f, 0, 1);
    const glm::vec3 centre(0.5f);
    const float only0[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    // At the centre each of the eight corners weighs 0.5 * 0.5 * 0.5 = 0.125, so one filled corner
    // gives a value of 0.125.
    const NormalCoverage a = Graphs::CornerField(only0, centre, e01, e32, e03, e12);
    EXPECT_FLOAT_EQ(a.value, 0.125f);
    // The normal leads away from the filled corner, along the two edges that start there and
    // straight up. Had e32 or e12 been mixed in, their 0.2 and 0.1 would exceed the tolerance.
    EXPECT_TRUE(Near(a.normal, 0.125f * (e01 + e03 + glm::vec3(0, 1, 0))));

    const float all[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // An off-centre point shows that the eight weights still add up to 1 and that the slopes
    // cancel to an exact zero.
    const NormalCoverage full = Graphs::CornerField(all, glm::vec3(0.3f, 0.7f, 0.1f), e01, e32, e03, e12);
    EXPECT_FLOAT_EQ(full.value, 1.0f);
    EXPECT_EQ(full.normal, glm::vec3(0.0f));

    // The bottom half filled: the normal points up, and vanishes on the levels themselves.
    const float bottom[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    EXPECT_TRUE(Near(Graphs::CornerField(bottom, centre, e01, e32, e03, e12).normal, glm::vec3(0, 0.5f, 0)));
    EXPECT_EQ(Graphs::CornerField(bottom, glm::vec3(0.5f, 0.0f, 0.5f), e01, e32, e03, e12).normal, glm::vec3(0.0f));

    Qube empty, covered;
    // voxelCount is a mask with one bit per corner, so 0 is a cell with no corner filled and 255
    // one with all eight. No square is attached to either cell here, so both answers have to come
    // without corner positions.
    empty.voxelCount = 0;
    covered.voxelCount = 255;
    EXPECT_EQ(empty.SampleNormalCoverage(centre).value, 0.0f);
    EXPECT_EQ(covered.SampleNormalCoverage(centre).value, 1.0f);
    EXPECT_EQ(covered.SampleNormalCoverage(centre).normal, glm::vec3(0.0f));
}

class GraphQueries : public ::testing::Test {
protected:
    // Declaration order matters: g refers into rig and verts calls rig.FullVerts, so rig has to be
    // constructed first.
    Rig rig;
    Graph& g = rig.graph;
    std::vector<Quads::Vert> verts = rig.FullVerts(glm::vec2(0.0f), 3.0f, 0.5f);

    // Builds twelve columns of one to six voxels. A vertex can be drawn more than once, so
    // AddVoxel is also called for places already filled. The fixed seed and the plain modulo
    // repeat the same draws in each run.
    void Build() {
        std::mt19937 rng(4);
        for (int c = 0; c < 12; c++) {
            const Quads::Vert& v = verts[rng() % verts.size()];
            const int top = static_cast<int>(rng() % 6);
            for (int h = 0; h <= top; h++) g.AddVoxel(v.hexPos, static_cast<uint8_t>(h), VoxelType::Red, true);
        }
        // The queries read squares and cells, so the queued graph work has to finish before a test
        // asks anything.
        rig.Settle();
    }

    // Every square whose outline holds the point, by the same edge test, in list order.
    const Square* BruteForce(glm::vec2 p) const {
        for (const Square* s : g.squares) {
            bool inside = true;
            const Corner* c[4] = {s->c0, s->c1, s->c2, s->c3};
            for (int i = 0; i < 4 && inside; i++) {
                const glm::vec2 a(c[i]->position.x, c[i]->position.z);
                const glm::vec2 b(c[(i + 1) % 4]->position.x, c[(i + 1) % 4]->position.z);
                const glm::vec2 e = b - a;
                // The edge is turned a quarter to face inwards and the sign tells the side. With a
                // = (0, 0) and b = (0, 1), e is (0, 1) and the turned vector (1, 0), so points
                // with x >= 0 pass. Zero counts as inside, and the corner order has to keep this
                // winding.
                inside = glm::dot(p - a, glm::vec2(e.y, -e.x)) >= 0.0f;
            }
            if (inside) return s;
        }
        return nullptr;
    }
};

// With no voxels there is no square to find, so the samplers fall back to a flat ground whose
// coverage fades around y = 0.
TEST_F(GraphQueries, EmptyWorldAndBelowGroundFallbacks) {
    const Graphs::QubeContext none = g.GetQubeWithContext(glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(none.qube, nullptr);
    EXPECT_EQ(none.square, nullptr);
    EXPECT_EQ(none.height, -1);
    struct Case {
        float y;
        glm::vec3 normal;
        float coverage;
    };
    // Coverage is 0.5 - y held between 0 and 1: y = -0.2 gives 0.7, y = -3 gives 1 and y = 0.6
    // gives 0. The normal is still up at exactly 0.5, where coverage has reached 0, and is zero at
    // 0.6.
    const Case cases[] = {{0.0f, {0, 1, 0}, 0.5f},  {0.5f, {0, 1, 0}, 0.0f},  {0.6f, {0, 0, 0}, 0.0f},
                          {-0.5f, {0, 1, 0}, 1.0f}, {-3.0f, {0, 1, 0}, 1.0f}, {-0.2f, {0, 1, 0}, 0.7f}};
    for (const Case& c : cases) {
        const NormalCoverage s = g.SampleNormalCoverage(glm::vec3(0.3f, c.y, 0.1f));
        EXPECT_EQ(s.normal, c.normal) << c.y;
        EXPECT_FLOAT_EQ(s.value, c.coverage) << c.y;
    }
    // A null cell takes the same ground fallback: 0.5 - 0.2 = 0.3.
    EXPECT_FLOAT_EQ(g.SampleNormalCoverage(glm::vec3(0.3f, 0.2f, 0.1f), nullptr).value, 0.3f);
    EXPECT_EQ(g.SampleNormal(glm::vec3(0.0f, -1.0f, 0.0f)), glm::vec3(0, 1, 0));
}

TEST_F(GraphQueries, FindingTheCellAgreesWithAScanOfEverySquare) {
    Build();
    std::mt19937 rng(9);
    // Reaches past the radius of 3 that the columns were picked from, so points outside the
    // squares are tried as well.
    std::uniform_real_distribution<float> coord(-3.5f, 3.5f);
    int found = 0;
    for (int i = 0; i < 3000; i++) {
        const glm::vec3 p(coord(rng), 0.0f, coord(rng));
        const Graphs::QubeContext context = g.GetQubeWithContext(p);
        const Square* expected = BruteForce(glm::vec2(p.x, p.z));
        // Also covers the misses: where the scan finds nothing, the lookup has to return null too.
        ASSERT_EQ(context.square, expected) << p.x << " " << p.z;
        if (expected) {
            // The points lie at y = 0, which belongs to the lowest cell of the stack.
            ASSERT_EQ(context.qube, expected->cells[0]);
            EXPECT_EQ(context.c2, glm::vec2(expected->c2->position.x, expected->c2->position.z));
            found++;
        }
    }
    // Guards against a run where nearly all points miss and the comparison proves little. It is a
    // lower bound because the standard leaves the distribution's exact output to the library.
    EXPECT_GT(found, 300);
}

// A cell of level k reaches from k - 0.5 to k + 0.5, so heights ending in .5 lie on the plane
// between two cells and the tie needs a fixed rule.
TEST_F(GraphQueries, HeightsRoundToEvenAndNeighbouringCellsAgree) {
    const Quads::Vert& v = verts[0];
    // Five voxels at heights 0 to 4 need cells 0 to 5: a voxel forms the top corner of the cell at
    // its own level and the bottom corner of the next.
    for (int h = 0; h < 5; h++) g.AddVoxel(v.hexPos, static_cast<uint8_t>(h), VoxelType::Red, true);
    rig.Settle();
    const Square* s = CornerAt(g, v.hexPos)->squares[0];
    // Halfway from the corner to the square's position, which keeps the point off the outline
    // where neighbouring squares would tie.
    const glm::vec3 inside = 0.5f * s->position + 0.5f * CornerAt(g, v.hexPos)->position;
    // 2.5 goes down to 2 and 3.5 goes up to 4, the even neighbour in both cases. Rounding halves
    // upwards would give 3 for the first.
    EXPECT_EQ(g.GetQubeWithContext(inside + glm::vec3(0, 2.5f, 0)).height, 2);
    EXPECT_EQ(g.GetQubeWithContext(inside + glm::vec3(0, 3.5f, 0)).height, 4);
    // Turns the plane point into the square's own coordinates, 0 to 1 along each direction.
    // SampleNormalCoverage of a cell expects these, with y also running from 0 at its floor to 1
    // at its ceiling.
    const glm::vec2 xz = Veln::Utils::ExtraMath::InvBilinear(
        glm::vec2(s->c0->position.x, s->c0->position.z), glm::vec2(s->c1->position.x, s->c1->position.z),
        glm::vec2(s->c2->position.x, s->c2->position.z), glm::vec2(s->c3->position.x, s->c3->position.z),
        glm::vec2(inside.x, inside.z));
    for (const int level : {1, 2, 3}) {
        // The ceiling of one cell and the floor of the next are the same plane with the same four
        // voxels, so value and normal must not jump between them.
        const NormalCoverage below =
            s->cells[static_cast<size_t>(level)]->SampleNormalCoverage(glm::vec3(xz.x, 1.0f, xz.y));
        const NormalCoverage above =
            s->cells[static_cast<size_t>(level + 1)]->SampleNormalCoverage(glm::vec3(xz.x, 0.0f, xz.y));
        EXPECT_FLOAT_EQ(below.value, above.value);
        EXPECT_TRUE(Near(below.normal, above.normal));
    }
    // The column is solid at its corner and empty far above it; a stack lower than h finds nothing.
    EXPECT_GT(g.SampleNormalCoverage(inside + glm::vec3(0, 2.0f, 0)).value, 0.0f);
    // 5.4 rounds to 5, the highest cell over the voxel at height 4.
    EXPECT_EQ(g.GetQubeWithContext(inside + glm::vec3(0, 5.4f, 0)).qube, s->cells[5]);
    // Lifts the bound above 7, so the null below has to come from the stack, which ends at cell 5.
    g.boundsHeight = 10;
    EXPECT_EQ(g.GetQubeWithContext(inside + glm::vec3(0, 7.0f, 0)).qube, nullptr);

    // The overload with a cell samples it wherever the point is, without clamping.
    const NormalCoverage given = g.SampleNormalCoverage(inside + glm::vec3(0, 2.0f, 0), s->cells[2]);
    const NormalCoverage found = g.SampleNormalCoverage(inside + glm::vec3(0, 2.0f, 0));
    EXPECT_FLOAT_EQ(given.value, found.value);
    // The point is far outside the square, so its local coordinates are extrapolated. The value
    // has no set meaning there, and the test asks only that it is finite.
    const NormalCoverage outside = g.SampleNormalCoverage(glm::vec3(100.0f, 2.0f, 100.0f), s->cells[2]);
    EXPECT_TRUE(std::isfinite(outside.value));
    EXPECT_EQ(g.SampleNormalCoverage(glm::vec3(0.0f, 2.0f, 0.0f), g.GetNewQube()).value, 0.0f);  // not in the graph
}

// Voxel h has its centre at h + 0.5, so this single ground voxel is centred 0.5 above its corner.
TEST_F(GraphQueries, GridSamplersAndTheirRanges) {
    const Quads::Vert& v = verts[0];
    g.AddVoxel(v.hexPos, 0, VoxelType::Ground, true);
    rig.Settle();
    const glm::vec3 p = CornerAt(g, v.hexPos)->position;
    // Below -0.5 lies solid ground: coverage is 1 and the normal points up whatever stands above.
    EXPECT_EQ(g.SampleNormalDistance2(p + glm::vec3(0, -0.6f, 0)).value, 1.0f);
    EXPECT_EQ(g.SampleNormalDistance(p + glm::vec3(0, -0.6f, 0)).normal, glm::vec3(0, 1, 0));
    // Both samplers answer 2 when the point is out of their range, here too high and on the next
    // line too far to the side.
    EXPECT_EQ(g.SampleNormalDistance2(p + glm::vec3(0, 9.0f, 0)).value, 2.0f);
    EXPECT_EQ(g.SampleNormalDistance(glm::vec3(500.0f, 0.5f, 0.0f)).value, 2.0f);
    // At the voxel's centre: filled, and the distance estimate is 0.
    EXPECT_NEAR(g.SampleNormalDistance2(p + glm::vec3(0, 0.5f, 0)).value, 1.0f, 1e-4f);
    EXPECT_NEAR(g.SampleNormalDistance(p + glm::vec3(0, 0.5f, 0)).value, 0.0f, 1e-4f);
}

TEST(GraphFlow, TargetsRelaxationAndTheStoredDistance) {
    // Two flows at equal distance: only the second record moves.
    Graphs::Flow::FlowCalcData a, b;
    a.availale = b.availale = true;
    a.flowData.dist = b.flowData.dist = 3.0f;
    b.pos = glm::vec3(1, 0, 0);
    const Graphs::FlowData before = a.flowData;
    // The second record gets the first one's distance plus the step: 3 + 1 = 4. Equal distances
    // give no slope, so its direction stays zero although its denom has been counted.
    Graphs::Flow::FlowTwoFlows(a, b, 1.0f);
    EXPECT_EQ(a.flowData.newDist, before.newDist);
    EXPECT_EQ(a.flowData.denom, 0.0f);
    EXPECT_EQ(b.flowData.newDist, 4.0f);
    EXPECT_EQ(b.flowData.denom, 1.0f);
    EXPECT_EQ(b.flowData.newDir, glm::vec3(0.0f));

    // A level under an open one at 70000 takes the largest stored distance, not a wrapped one.
    Graph graph;
    Corner* corner = graph.GetOrCreateCorner(glm::ivec2(0));
    corner->flowDatas.assign(3, Graphs::FlowData::empty);
    // Wrapped to 16 bits, 70000 would come out as 70000 - 65536 = 4464, and a far level would look
    // near. Held at the limit, its neighbours get 65535.
    corner->flowDatas[1].newDist = 70000.0f;
    Graphs::Flow flow;
    flow.graph = &graph;
    flow.OnUpdate();
    EXPECT_EQ(corner->flowDatas[0].newDist, 65535.0f);
    EXPECT_EQ(corner->flowDatas[2].newDist, 65535.0f);
    for (int i = 0; i < 5; i++) flow.OnUpdate();
    // The corner drops from three levels to one between updates, so the following updates have to
    // go by the new size.
    corner->flowDatas.assign(1, Graphs::FlowData::empty);
    for (int i = 0; i < 5; i++) flow.OnUpdate();
    // An unreached level keeps FLT_MAX and is not brought down to the 65535 limit, so the two
    // remain distinguishable.
    EXPECT_EQ(corner->flowDatas[0].dist, FLT_MAX);  // nothing reaches it: it stays unreached
}

TEST(GraphFlow, ATargetOnACornerLevel) {
    Rig rig;
    Graph& g = rig.graph;
    const std::vector<Quads::Vert> verts = rig.FullVerts(glm::vec2(0.0f), 2.0f, 0.5f);
    g.AddVoxel(verts[0].hexPos, 1, VoxelType::Red, true);
    rig.Settle();
    const Square* s = CornerAt(g, verts[0].hexPos)->squares[0];
    // Just inside the cell at its corner 0, on the lower level.
    const glm::vec3 c0 = s->c0->position;
    // A nudge of 0.0001 inwards puts the target inside this one square. On the corner itself it
    // would belong equally to the other squares that meet there.
    const glm::vec3 towards = glm::normalize(s->position - c0);
    const glm::vec3 target = c0 + 1e-4f * towards + glm::vec3(0, 0.5f, 0);
    const Quads::Quad quad = rig.grid.GetQuad(glm::vec2(target.x, target.z));
    // The expectations below go by corner index, so they hold only if the grid's quad and the
    // graph's square are the same cell and start at the same corner.
    ASSERT_EQ(quad.hexPosSum(), s->hexPosSum());
    ASSERT_EQ(quad.v0, s->c0->hexPos);
    Graphs::Flow flow;
    flow.graph = &g;
    flow.grid = &rig.grid;
    flow.AddFlowTarget(target);
    for (int i = 0; i < 4; i++) {
        const Corner* c = s->GetCorner(static_cast<int8_t>(i));
        EXPECT_NEAR(c->flowDatas[0].newDist, 0.0f, 1e-3f) << i;
        // On the upper level the corner opposite the target's, index 2, is one step away while the
        // other three are at distance 0.
        EXPECT_NEAR(c->flowDatas[1].newDist, i == 2 ? 1.0f : 0.0f, 1e-3f) << i;
    }
    // The field spreads from the target through open levels over the frames.
    flow.targets.push_back(target);
    for (int i = 0; i < 20; i++) flow.OnUpdate();
    // Sampled one unit above the target, so a positive weight shows that the flow has reached
    // beyond the level the target lies on.
    const Graphs::Flow::FlowSample sample = flow.SampleFlow(target + glm::vec3(0, 1.0f, 0));
    EXPECT_GT(sample.weight, 0.0f);
    EXPECT_TRUE(std::isfinite(sample.coverage));
    EXPECT_EQ(flow.SampleFlow(glm::vec3(0, -1.0f, 0)).coverage, 1.0f);
}

TEST(GraphColliders, VoxelColumnsAndTheGroundAreRayCastTargets) {
    Rig rig;
    Graph& g = rig.graph;
    const std::vector<Quads::Vert> verts = rig.FullVerts(glm::vec2(0.0f), 2.0f, 0.5f);
    const Quads::Vert& v = verts[0];
    Voxel* top = nullptr;
    // Ends up holding the last voxel added, the one at height 2, which is the first that a ray
    // from above should meet.
    for (int h = 0; h < 3; h++) top = g.AddVoxel(v.hexPos, static_cast<uint8_t>(h), VoxelType::Red, true);
    rig.Settle();
    const glm::vec3 above = CornerAt(g, v.hexPos)->position + glm::vec3(0.0f, 10.0f, 0.0f);
    const engine::physics::Ray down{above, glm::vec3(0, -1, 0)};
    // The mask has a single bit, so the ground layer cannot answer this ray.
    const auto hit = rig.physics.Raycast(down, 1u << g.voxelLayer);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(g.VoxelOfCollider(hit->collider), top);
    // The top voxel is centred at 2 + 0.5 = 2.5, and 2.5 + 0.3 = 2.8.
    EXPECT_NEAR(hit->point.y, 2.8f, 1e-5f);  // 0.3 above the top voxel's centre
    // No Settle follows, so the collider has to disappear within the removal itself for the second
    // ray to reach height 1.
    g.RemoveVoxel(*top);
    const auto next = rig.physics.Raycast(down, 1u << g.voxelLayer);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(g.VoxelOfCollider(next->collider)->height, 1);
    EXPECT_EQ(g.VoxelOfCollider(hit->collider), nullptr);  // stale
    // Five units to the side clears the column. This ray has no layer mask, so the ground is found
    // as the nearest thing below.
    const auto ground = rig.physics.Raycast(engine::physics::Ray{above + glm::vec3(5, 0, 0), glm::vec3(0, -1, 0)});
    ASSERT_TRUE(ground.has_value());
    EXPECT_EQ(ground->layer, g.groundLayer);
    EXPECT_EQ(g.VoxelOfCollider(ground->collider), nullptr);
}

}  // namespace
}  // namespace Kestrow::GraphTest
