/*
 * Compares the grid's lookups (cell under a point, nearest vertex, cells around a vertex, cell
 * across an edge) with a plain scan over a list of finished cells, and checks the small value
 * operations of Quad and Vert. The GridLookup suite builds one large grid once, flattens its live
 * bits into that list, and its tests only read from both. Tests that damage a patch, move the
 * focus or stop generation half way build a fixture of their own, so the shared grid stays as it
 * was built.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "engine/log.h"
#include "grid/grid_test_support.h"
#include "util/hex.h"
#include "world/grid/grid_generator.h"

namespace Kestrow {
namespace {

using GridTest::GridFixture;
using Quads::Quad;
using Quads::Vert;
using HexPatch = GridGenerator::HexPatch;

// Tests the point against four half-planes. Each edge is turned a quarter clockwise, so the inside
// lies to its right and the corners must run clockwise: for the edge (0,0) to (0,1) the turned
// vector is (1,0), and the point (0.5,0.5) gives 0.5, which is inside. Zero counts as inside, so a
// point on a shared edge belongs to both cells. Writing the test as a negated >= makes a NaN
// coordinate fail it.
bool Contains(const Quad& quad, glm::vec2 point) {
    const glm::vec2 p[4] = {quad.p0, quad.p1, quad.p2, quad.p3};
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 e = p[(i + 1) % 4] - p[i];
        const glm::vec2 turned(e.y, -e.x);
        const glm::vec2 d = point - p[i];
        if (!(d.x * turned.x + d.y * turned.y >= 0.0f)) return false;
    }
    return true;
}

std::vector<glm::ivec2> Corners(const Quad& q) { return {q.v0, q.v1, q.v2, q.v3}; }

// One shared finished grid: the widest build's area.
class GridLookup : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The whole area must be generated before the
    // loop, because a patch's index list is read here as groups of four, which holds only when no
    // triangles are left in it.
    static void SetUpTestSuite() {
        fixture = new GridFixture();
        fixture->graph.SetWidestWorld(glm::ivec2(0));
        fixture->GenerateAll();
        for (const GridBit* bit : fixture->LiveBits()) {
            const HexPatch* patch = fixture->grid.FindPatch(bit->hexPos);
            for (size_t q = 0; q < patch->quads.size(); q += 4) {
                Quad quad;
                // The cell's place in its patch, counted in cells and not in indices: the group
                // starting at index 8 is cell 2.
                quad.quadIndex = static_cast<uint8_t>(q / 4);
                glm::ivec2* v[4] = {&quad.v0, &quad.v1, &quad.v2, &quad.v3};
                glm::vec2* p[4] = {&quad.p0, &quad.p1, &quad.p2, &quad.p3};
                // One index serves two arrays: the patch holds the lattice positions and the bit
                // holds the plane positions, in the same vertex order. Reordering one without the
                // other would pair corners with wrong positions.
                for (int c = 0; c < 4; ++c) {
                    *v[c] = patch->verts[patch->quads[q + c]];
                    *p[c] = bit->verts[patch->quads[q + c]];
                }
                all->push_back(quad);
            }
        }
    }
    // Empties the list but keeps the vector object, which is created only once at program start.
    // If the suite is run again in the same process, set-up then refills an empty list instead of
    // appending to the old cells.
    static void TearDownTestSuite() {
        delete fixture;
        fixture = nullptr;
        all->clear();
    }
    // Returns each cell that holds the point, not just the first, since a point on an edge or
    // corner has several correct answers.
    static std::vector<Quad> BruteForce(glm::vec2 point) {
        std::vector<Quad> found;
        for (const Quad& q : *all) {
            if (Contains(q, point)) found.push_back(q);
        }
        return found;
    }

    // Static because googletest makes a new GridLookup object for each test, while the grid is too
    // costly to build each time.
    static GridFixture* fixture;
    static std::vector<Quad>* all;
};
GridFixture* GridLookup::fixture = nullptr;
std::vector<Quad>* GridLookup::all = new std::vector<Quad>();

TEST_F(GridLookup, CellUnderAPointMatchesBruteForce) {
    GridGenerator& grid = fixture->grid;
    std::mt19937 random(1234);
    // The range reaches past the generated area on purpose, so that the random points give misses
    // as well as hits.
    std::uniform_real_distribution<float> coordinate(-26.0f, 26.0f);
    std::vector<glm::vec2> points;
    for (int i = 0; i < 3000; ++i) points.push_back(glm::vec2(coordinate(random), coordinate(random)));
    // Points on shared edges and at shared corners, inside bits and across their seams.
    for (size_t i = 0; i < all->size(); i += 7) {
        const Quad& q = (*all)[i];
        // The middle of edge p0-p1 and the corner p2 are places where cells meet, which random
        // points would hardly ever hit exactly.
        points.push_back((q.p0 + q.p1) * 0.5f);
        points.push_back(q.p2);
    }
    int inside = 0, outside = 0, gaps = 0;
    for (const glm::vec2 point : points) {
        const std::vector<Quad> expected = BruteForce(point);
        const Quad got = grid.GetQuad(point);
        if (expected.empty()) {
            EXPECT_FALSE(got.IsValid()) << point.x << "," << point.y;
            ++outside;
            continue;
        }
        ASSERT_TRUE(got.IsValid()) << point.x << "," << point.y;
        // GetQuad may return any of the cells that share the point, so the answer only has to be
        // among the expected ones.
        const bool listed = std::any_of(expected.begin(), expected.end(), [&](const Quad& q) { return q == got; });
        EXPECT_TRUE(listed) << point.x << "," << point.y;
        ++inside;
        // Adds 1 when the point lies in more than one cell.
        gaps += expected.size() > 1;
    }
    // These minimums keep the test from passing without having tried enough of each kind of point.
    EXPECT_GT(inside, 2000);
    EXPECT_GT(outside, 100);
    EXPECT_GT(gaps, 100);  // shared edges and corners were really tried

    EXPECT_FALSE(grid.GetQuad(glm::vec2(500.0f, -300.0f)).IsValid());
    // Neither 1e30 nor NaN has a defined conversion to int in C++, so the lookup has to turn such
    // points away rather than round them to a lattice position.
    EXPECT_FALSE(grid.GetQuad(glm::vec2(1e30f, -1e30f)).IsValid());
    EXPECT_FALSE(grid.GetQuad(glm::vec2(NAN, 0.0f)).IsValid());
}

TEST_F(GridLookup, NearestVertexIsACornerOfTheCellUnderThePoint) {
    GridGenerator& grid = fixture->grid;
    int checked = 0;
    for (size_t i = 0; i < all->size(); i += 13) {
        const Quad& q = (*all)[i];
        // Moving a fifth of the way from a corner to the centre keeps the point inside the cell
        // while that corner stays the closest one.
        const glm::vec2 centre = q.planePos();
        const glm::vec2 corners[4] = {q.p0, q.p1, q.p2, q.p3};
        for (int c = 0; c < 4; ++c) {
            // A little way from the corner toward the centre.
            const glm::vec2 near = corners[c] + (centre - corners[c]) * 0.2f;
            const Vert vert = grid.GetClostestVertPosition(near);
            // A quadCount of 0 marks a vertex returned with its position alone, with no cells
            // gathered around it; -1, checked below, means that no vertex was found.
            ASSERT_EQ(vert.quadCount, 0);
            EXPECT_EQ(vert.hexPos, q.GetVert(c));
            // Compared exactly, without a tolerance: the result has to carry the stored corner
            // position.
            EXPECT_EQ(vert.planePos, q.GetPlanePos(c));
            EXPECT_EQ(vert.angle, 0.0f);
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
    const Vert none = grid.GetClostestVertPosition(glm::vec2(400.0f, 400.0f));
    EXPECT_EQ(none.quadCount, -1);
    EXPECT_FALSE(none.validPosition());
}

TEST_F(GridLookup, VertexNeighbourhoodsCloseAroundInteriorVertices) {
    GridGenerator& grid = fixture->grid;
    // Holds pairs because glm vectors have no ordering for std::set. A corner shared by several
    // cells is then examined once.
    std::set<std::pair<int, int>> seen;
    int interior = 0, edge = 0, rim = 0;
    for (const Quad& q : *all) {
        for (const glm::ivec2 v : Corners(q)) {
            if (!seen.insert({v.x, v.y}).second) continue;
            // The empty budget function forbids generation, so this reads what the fixture has
            // already finished.
            const Vert vert = grid.GetVertOrIterate(v, {});
            if (vert.quadCount == -1) {
                // On the rim of the generated area: a patch that may hold it has no bit.
                EXPECT_GT(glm::length(GridGenerator::HexToPlane(v)), 15.0f);
                ++rim;
                continue;
            }
            ASSERT_GE(vert.quadCount, 1);
            ASSERT_LE(vert.quadCount, 6);
            // Counts the cells around the vertex independently of the lookup, by scanning the
            // whole list.
            const int owners = static_cast<int>(
                std::count_if(all->begin(), all->end(), [&](const Quad& c) { return c.ContainsVert(v); }));
            // The keys are angles in radians and never fall below -pi, so -10 lies under the first
            // one.
            float previous = -10.0f;
            for (int i = 0; i < vert.quadCount; ++i) {
                const Quad held = vert.GetQuad(i);
                EXPECT_TRUE(held.ContainsVert(v));
                const float key = vert.AngleKey(held);
                EXPECT_GE(key, previous);
                previous = key;
            }
            EXPECT_TRUE(vert.ContainsVert(v));
            if (vert.full()) {
                EXPECT_NEAR(vert.angle, 360.0f, 1.0f);
                // A closed ring must hold each cell that touches the vertex, including those from
                // neighbouring bits.
                EXPECT_EQ(vert.quadCount, owners);
                ++interior;
            } else {
                // Only the outer rim of the generated area is open.
                EXPECT_LT(vert.angle, 300.0f);
                EXPECT_GT(glm::length(vert.planePos), 15.0f);
                ++edge;
            }
        }
    }
    EXPECT_GT(interior, 2000);
    EXPECT_GT(rim, 50);
    // With the whole area generated, a vertex is either closed or refused with -1, so the open
    // branch above must never be taken.
    EXPECT_EQ(edge, 0);
}

// An open vertex: its one bit is finished but the cells around it are not all there (here the
// neighbouring bit's cells are taken away from its patch).
TEST(GridVertOrIterate, VertexWithMissingCellsIsNotFull) {
    GridFixture f;
    f.GenerateAll();
    const glm::ivec2 corner(72, -72);  // shared by three bits
    const Vert whole = f.grid.GetVertOrIterate(corner, {});
    ASSERT_TRUE(whole.full());
    HexPatch* neighbour = f.grid.FindPatch(glm::ivec2(144, -72));
    std::vector<uint8_t> kept;
    for (size_t q = 0; q < neighbour->quads.size(); q += 4) {
        bool touches = false;
        // A cell is dropped when any of its four corners is the shared vertex. Vertices stay in
        // place, so the remaining indices still point at the right entries.
        for (int c = 0; c < 4; ++c) touches = touches || neighbour->verts[neighbour->quads[q + c]] == corner;
        if (!touches) kept.insert(kept.end(), neighbour->quads.begin() + q, neighbour->quads.begin() + q + 4);
    }
    // Makes sure that something was really removed; otherwise the checks below would say nothing
    // about missing cells.
    ASSERT_LT(kept.size(), neighbour->quads.size());
    neighbour->quads = kept;
    const Vert open = f.grid.GetVertOrIterate(corner, {});
    EXPECT_TRUE(open.validPosition());
    EXPECT_GT(open.quadCount, 0);
    EXPECT_LT(open.quadCount, whole.quadCount);
    EXPECT_FALSE(open.full());
}

TEST(GridVertOrIterate, FailureCodesAndGenerationOnDemand) {
    GridFixture f;
    // Runs the focus work to its end. The bit at the centre then exists, but its patch has only
    // reached the Verts state, so a vertex lookup still has generation to do.
    while (f.grid.IterateFocus()) {
    }
    const glm::ivec2 centre(0);
    // Outside every bit.
    EXPECT_EQ(f.grid.GetVertOrIterate(glm::ivec2(900, -450), [] { return true; }).quadCount, -1);
    // No budget test: nothing is generated.
    GridBit* bit = f.grid.FindBit(centre);
    const GridBit::State before = bit->state;
    // The codes differ by cause: -1 when no usable bit holds the vertex, -2 when work is needed
    // but no budget function was given, -3 when the budget function said no.
    EXPECT_EQ(f.grid.GetVertOrIterate(centre, {}).quadCount, -2);
    EXPECT_EQ(bit->state, before);
    EXPECT_EQ(f.grid.FindPatch(centre)->state, HexPatch::State::Verts);
    // Budget already spent.
    EXPECT_EQ(f.grid.GetVertOrIterate(centre, [] { return false; }).quadCount, -3);
    // A budget that runs out part way leaves the work half done and says so.
    int allowance = 40;
    // The lambda holds the counter by reference, so it answers true 40 times in total and false
    // from then on.
    EXPECT_EQ(f.grid.GetVertOrIterate(centre, [&allowance] { return allowance-- > 0; }).quadCount, -3);
    EXPECT_FALSE(bit->done());
    // With budget, the bits that hold the vertex are finished on the spot.
    const Vert vert = f.grid.GetVertOrIterate(centre, [] { return true; });
    EXPECT_TRUE(vert.validPosition());
    EXPECT_TRUE(vert.full());
    EXPECT_TRUE(bit->done());
    // A vertex on a patch corner needs all three bits.
    const glm::ivec2 corner(72, -72);
    const Vert three = f.grid.GetVertOrIterate(corner, [] { return true; });
    EXPECT_TRUE(three.full());
    // The three patch positions around the corner are numbered 0 to 2, and each of their bits must
    // have been finished by the one call.
    for (int c = 0; c < 3; ++c) {
        EXPECT_TRUE(f.grid.FindBit(GridGenerator::GetClusterPatchPos(corner, c))->done());
    }
}

TEST(GridVertOrIterate, IdleBitCountsAsAbsent) {
    GridFixture f;
    f.GenerateAll();
    f.MoveTo(glm::ivec2(3000, -1500));
    while (f.grid.IterateFocus()) {
    }
    // Moving away leaves the bit findable but with no motivations, so finding a bit does not prove
    // that its cells may be used.
    const GridBit* idle = f.grid.FindBit(glm::ivec2(0));
    ASSERT_NE(idle, nullptr);
    ASSERT_EQ(idle->motivations, 0);
    // Its patch may already serve another place; the vertex must not be read from it.
    EXPECT_EQ(f.grid.GetVertOrIterate(glm::ivec2(0), [] { return true; }).quadCount, -1);
    // The failed lookup must not have claimed the bit again, even though its budget was unlimited.
    EXPECT_EQ(idle->motivations, 0);
    EXPECT_FALSE(f.grid.GetQuad(glm::vec2(0.1f, 0.1f)).IsValid());
}

TEST_F(GridLookup, CellByDirectedEdgeAndNeighbourAcrossAnEdge) {
    GridGenerator& grid = fixture->grid;
    int neighbours = 0, rims = 0;
    for (size_t i = 0; i < all->size(); i += 3) {
        const Quad& q = (*all)[i];
        // The integer mean of the four corners is a lattice position near the middle of the cell,
        // which tells the lookup where to search.
        const glm::ivec2 inside = q.hexPosSum() / 4;
        const Quad turned = grid.GetQuad(inside, q.v1, q.v2);
        ASSERT_TRUE(turned.IsValid());
        // Asking for the edge v1 to v2 must return the cell turned so that this edge comes first,
        // which is one Rotate of the original.
        Quad expected = q;
        expected.Rotate();
        expected.quadIndex = 0;
        EXPECT_EQ(turned, expected);

        const Quad n = grid.GetAdjecentQuad(q);
        if (!n.IsValid()) {
            // No cell lies across this edge, so the rest of the checks do not apply.
            ++rims;
            continue;
        }
        // The neighbour runs the shared edge the other way: (its 4th, v0, v3, its 3rd).
        EXPECT_EQ(n.v1, q.v0);
        EXPECT_EQ(n.v2, q.v3);
        // A neighbour in another bit has its own plane position for the shared corner, hence the
        // small tolerance.
        EXPECT_LE(glm::length(n.p1 - q.p0), 1e-5f);
        EXPECT_LE(glm::length(n.p2 - q.p3), 1e-5f);
        // Holding both far corners would mean that the lookup returned the starting cell itself.
        EXPECT_FALSE(n.ContainsVert(q.v1) && n.ContainsVert(q.v2));
        // The neighbour comes back turned, so it is matched by index and by its set of corners,
        // not by their order.
        const bool known = std::any_of(all->begin(), all->end(), [&](const Quad& c) {
            return c.quadIndex == n.quadIndex && c.ContainsVert(n.v0) && c.ContainsVert(n.v1) && c.ContainsVert(n.v2) &&
                   c.ContainsVert(n.v3);
        });
        EXPECT_TRUE(known);
        ++neighbours;
    }
    EXPECT_GT(neighbours, 700);
    EXPECT_GT(rims, 0);
    // These two positions are not joined by a cell edge, so no cell may be returned.
    EXPECT_FALSE(grid.GetQuad(glm::ivec2(0), glm::ivec2(0), glm::ivec2(1000, 0)).IsValid());
}

TEST(GridValues, QuadOperations) {
    Quad q;
    EXPECT_FALSE(q.IsValid());
    q.v0 = {0, 0};
    q.v1 = {0, 9};
    q.v2 = {9, 0};
    q.v3 = {9, -9};
    q.p0 = {0.0f, 0.0f};
    q.p1 = {0.0f, 1.0f};
    q.p2 = {1.0f, 1.0f};
    q.p3 = {1.0f, 0.0f};
    EXPECT_TRUE(q.IsValid());
    // Summed per component: 0 + 0 + 9 + 9 = 18 and 0 + 9 + 0 - 9 = 0.
    EXPECT_EQ(q.hexPosSum(), glm::ivec2(18, 0));
    EXPECT_EQ(q.planePos(), glm::vec2(0.5f, 0.5f));
    EXPECT_TRUE(q.ContainsVert({9, -9}));
    EXPECT_FALSE(q.ContainsVert({9, 9}));
    Quad r = q;
    r.Rotate();
    // One turn moves each corner down a place and the old v0 to the end; Rotate3 below does the
    // reverse and brings v3 to the front.
    EXPECT_EQ(Corners(r), (std::vector<glm::ivec2>{{0, 9}, {9, 0}, {9, -9}, {0, 0}}));
    EXPECT_EQ(r.p0, q.p1);
    Quad r3 = q;
    r3.Rotate3();
    EXPECT_EQ(Corners(r3), (std::vector<glm::ivec2>{{9, -9}, {0, 0}, {0, 9}, {9, 0}}));
    EXPECT_EQ(r3.p0, q.p3);
    Quad r2 = q;
    r2.Rotate2();
    r2.Rotate2();
    EXPECT_EQ(r2, q);
    Quad same = q;
    same.v1 = same.v0;
    EXPECT_FALSE(same.IsValid());  // v0 = v1 means no cell, whatever else is set
    EXPECT_EQ(q.GetVert(2), glm::ivec2(9, 0));
    EXPECT_EQ(q.GetPlanePos(3), glm::vec2(1.0f, 0.0f));
    EXPECT_EQ(q.ToString(),
              "Quad (int2(0, 0),int2(0, 9),int2(9, 0),int2(9, -9))\n"
              "(float2(0f, 0f),float2(0f, 1f),float2(1f, 1f),float2(1f, 0f))");

    // Echo is off while errors are provoked on purpose, and the capture still counts them. An
    // index outside 0 to 3 yields zero and logs one error per call.
    engine::Log::SetEcho(false);
    engine::LogCapture log;
    EXPECT_EQ(q.GetVert(4), glm::ivec2(0));
    EXPECT_EQ(q.GetPlanePos(-1), glm::vec2(0.0f));
    engine::Log::SetEcho(true);
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 2);
}

TEST(GridValues, VertKeepsCellsInAngleOrderAndAtMostSix) {
    Vert vert;
    vert.hexPos = {0, 0};
    vert.planePos = {0.0f, 0.0f};
    // Cell centres around the vertex, offered in a scrambled order.
    const float angles[7] = {100.0f, -170.0f, 10.0f, 60.0f, -60.0f, 170.0f, -100.0f};
    // Uses the first six angles. Distinct v1 values make the cells valid and tell them apart.
    for (int i = 0; i < 6; ++i) {
        Quad q;
        q.v0 = {0, 0};
        q.v1 = {i + 1, 0};
        const float a = angles[i] * 0.017453292f;
        const glm::vec2 c(std::sin(a), std::cos(a));  // key atan2(x, y) equals the angle
        // Putting the four corners on one point makes the cell's centre exactly that point, so its
        // key is the chosen angle.
        q.p0 = q.p1 = q.p2 = q.p3 = c;
        EXPECT_TRUE(vert.AddQuad(q));
    }
    EXPECT_EQ(vert.quadCount, 6);
    float previous = -10.0f;
    for (int i = 0; i < 6; ++i) {
        const float key = vert.AngleKey(vert.GetQuad(i));
        EXPECT_GT(key, previous);
        previous = key;
    }
    // A seventh cell is refused instead of overwriting the sixth.
    const Quad sixth = vert.GetQuad(5);
    Quad extra;
    extra.v0 = {0, 0};
    extra.v1 = {99, 0};
    // This centre lies at about -174 degrees, before the -170 of the first cell, so inserting it
    // would shift the whole list. A refusal must leave order and count alone.
    extra.p0 = extra.p1 = extra.p2 = extra.p3 = glm::vec2(-0.1f, -1.0f);
    engine::Log::SetEcho(false);
    engine::LogCapture log;
    EXPECT_FALSE(vert.AddQuad(extra));
    engine::Log::SetEcho(true);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 1);
    EXPECT_EQ(vert.quadCount, 6);
    EXPECT_EQ(vert.GetQuad(5), sixth);

    // Indices outside the list, on either side, give the same cell as index 5.
    EXPECT_EQ(vert.GetQuad(9), vert.GetQuad(5));
    EXPECT_EQ(vert.GetQuad(-1), vert.GetQuad(5));
    EXPECT_TRUE(vert.ContainsVert({3, 0}));
    EXPECT_FALSE(vert.ContainsVert({99, 0}));
    // A count outside the valid range must make ContainsVert answer no instead of reading past the
    // six cells.
    vert.quadCount = 7;
    EXPECT_FALSE(vert.ContainsVert({3, 0}));
    vert.quadCount = -1;
    EXPECT_FALSE(vert.validPosition());
    EXPECT_FALSE(vert.ContainsVert({3, 0}));

    Vert v;
    v.planePos = {2.0f, -3.0f};
    // The limit is 350 degrees and exclusive, which leaves room for rounding in the summed angles
    // of a closed ring.
    v.angle = 350.0f;
    EXPECT_FALSE(v.full());
    v.angle = 350.5f;
    EXPECT_TRUE(v.full());
    // The second plane coordinate becomes z, and the height is 0.
    EXPECT_EQ(v.worldPos(), glm::vec3(2.0f, 0.0f, -3.0f));
}

}  // namespace
}  // namespace Kestrow
