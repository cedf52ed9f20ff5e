// Sand banks and shore water: gathering the waterline, the state machine, the smoothing steps and
// the two meshes.
#include <climits>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "support/geometry_world.h"

namespace KestrowTest {
namespace {

using State = Sandbanker::State;

// A level-0 ground module for a square whose sides in seaSides (bit k: the side from corner k to
// k + 1) face the sea: each such side cut into `segments` triangles with their edges on the
// waterline (cube height 0.1) and their tips inland and higher.
uint16_t ShoreModule(GeometryLibrary& lib, int seaSides, int segments) {
    const glm::vec3 corner[4] = {glm::vec3(-0.5f, 0.1f, -0.5f), glm::vec3(0.5f, 0.1f, -0.5f),
                                 glm::vec3(0.5f, 0.1f, 0.5f), glm::vec3(-0.5f, 0.1f, 0.5f)};
    MeshSpec piece;
    piece.material = GeometryLibrary::ground;
    for (int k = 0; k < 4; k++) {
        if (!(seaSides & (1 << k))) continue;
        for (int g = 0; g < segments; g++) {
            const uint8_t base = static_cast<uint8_t>(piece.verts.size());
            const float f0 = static_cast<float>(g) / static_cast<float>(segments);
            const float f1 = static_cast<float>(g + 1) / static_cast<float>(segments);
            piece.verts.push_back(glm::mix(corner[k], corner[(k + 1) % 4], f0));
            piece.verts.push_back(glm::mix(corner[k], corner[(k + 1) % 4], f1));
            piece.verts.push_back(glm::vec3(0.0f, 0.3f, 0.0f));
            piece.tris.insert(piece.tris.end(), {base, uint8_t(base + 1), uint8_t(base + 2)});
        }
    }
    return lib.Module({OrientedModule(lib.Mesh(piece), 0)});
}

class SandbankerTest : public ::testing::Test {
protected:
    GeometryRig rig;
    Sandbanker& banks = *rig.sandbanker;

    // A w x d island of unit squares with corner 0 of square (i, j) at (x0 + i, z0 + j), each sea
    // side cut into `segments` waterline edges. Corners carry angle x ground coverage = 2880 x
    // cornerCoverage when ground stands on the cells.
    void Island(int w, int d, int segments = 4, float cornerCoverage = 1.0f, bool groundOnTop = true, float x0 = 0.0f,
                float z0 = 0.0f) {
        for (int j = 0; j < d; j++) {
            for (int i = 0; i < w; i++) {
                const int sea = (j == 0 ? 1 : 0) | (i == w - 1 ? 2 : 0) | (j == d - 1 ? 4 : 0) | (i == 0 ? 8 : 0);
                FakeCell& cell = rig.graph.AddCell(0, x0 + static_cast<float>(i), z0 + static_cast<float>(j));
                cell.voxelCount = groundOnTop ? 0xFF : 0x0F;
                cell.possibleModules = {Candidate(ShoreModule(rig.library, sea, segments), 0)};
                ShoreSquare square;
                square.qube = &cell;
                glm::vec3 centroid;
                square.frames = UnitFrames(x0 + static_cast<float>(i), z0 + static_cast<float>(j), &centroid);
                square.localToWorld = glm::translate(glm::mat4(1.0f), centroid);
                for (int c = 0; c < 4; c++) {
                    square.cornerAngle[c] = 360.0f;
                    square.cornerGroundCoverage[c] = 8;
                }
                square.cornerAngle[0] = 360.0f * cornerCoverage;
                square.cornerAngle[1] = square.cornerAngle[2] = square.cornerAngle[3] = square.cornerAngle[0];
                rig.graph.squares.push_back(square);
            }
        }
    }

    // Runs steps until the machine is in `until`; returns the states it ran.
    std::vector<State> RunTo(State until) {
        std::vector<State> ran;
        for (int guard = 0; guard < 1000 && banks.state != until; guard++) {
            ran.push_back(banks.state);
            banks.Iterate();
        }
        return ran;
    }
    std::vector<State> RunAll() {
        std::vector<State> ran;
        for (int guard = 0; guard < 1000; guard++) {
            const State s = banks.state;
            if (!banks.Iterate()) break;
            ran.push_back(s);
        }
        return ran;
    }
};

TEST_F(SandbankerTest, PointKeysRoundHalfToEven) {
    EXPECT_EQ(Sandbanker::PointKey(glm::vec3(0.125f, 5.0f, 0.375f)), 12 * 6101 + 38 * 6113);
    EXPECT_EQ(Sandbanker::PointKey(glm::vec3(-0.125f, 0.0f, 0.0f)), -12 * 6101);
    // Points closer than the 0.01 grid share a key.
    EXPECT_EQ(Sandbanker::PointKey(glm::vec3(1.0f, 0.0f, 2.0f)), Sandbanker::PointKey(glm::vec3(1.001f, 0.0f, 1.999f)));
    EXPECT_NE(Sandbanker::PointKey(glm::vec3(1.0f, 0.0f, 2.0f)), Sandbanker::PointKey(glm::vec3(1.01f, 0.0f, 2.0f)));
    // Not finite, or beyond 32 bits: the lowest integer, wrapping in the sums.
    EXPECT_EQ(Sandbanker::PointKey(glm::vec3(NAN, 0.0f, 0.0f)), INT32_MIN);
    EXPECT_EQ(Sandbanker::PointKey(glm::vec3(0.0f, 0.0f, INFINITY)), INT32_MIN);
    EXPECT_EQ(Sandbanker::PointKey(glm::vec3(1e30f, 0.0f, 0.0f)), INT32_MIN);
}

TEST_F(SandbankerTest, SquareIslandGivesAClosedRing) {
    Island(1, 1, 1);
    RunTo(State::Smooth0);
    // Four corners, four edges; every end met its second edge.
    EXPECT_TRUE(banks.dict.empty());
    ASSERT_EQ(banks.verts.size(), 8u);
    ASSERT_EQ(banks.tris.size(), 24u);
    ASSERT_EQ(banks.coverage.size(), 4u);
    for (size_t k = 0; k < 4; k++) {
        EXPECT_EQ(banks.verts[2 * k], banks.verts[2 * k + 1]);
        EXPECT_EQ(banks.verts[2 * k].y, 0.0f);
        EXPECT_NEAR(banks.coverage[k], 1.0f, 1e-6f);
    }
    for (size_t j = 0; j < 24; j += 6) {
        const int32_t a = banks.tris[j], b = banks.tris[j + 1];
        EXPECT_EQ(std::vector<int32_t>(banks.tris.begin() + j, banks.tris.begin() + j + 6),
                  (std::vector<int32_t>{a, b, b + 1, b + 1, a + 1, a}));
    }
    // The corners of the unit square at (0, 0), and the bounds widened by 2 on x and z.
    EXPECT_NEAR(banks.bounds.min().x, -2.0f, 1e-5f);
    EXPECT_NEAR(banks.bounds.max().z, 3.0f, 1e-5f);
    EXPECT_NEAR(banks.bounds.extents.y, 0.0f, 1e-6f);
}

TEST_F(SandbankerTest, OuterRingIsPushedByCoverage) {
    struct Case {
        const char* name;
        float cornerCoverage;
        bool groundOnTop;
        float push;
    };
    const Case cases[] = {
        {"fully surrounded", 1.0f, true, 0.2f},
        {"more than fully", 1.5f, true, 0.2f},
        {"open water", 0.0f, true, 0.8f},
        {"no ground on top", 1.0f, false, 0.8f - 0.6f * 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.graph.squares.clear();
        Island(1, 1, 1, c.cornerCoverage, c.groundOnTop);
        banks.Reset();
        RunTo(State::Smooth1);
        const std::vector<glm::vec3> before = banks.verts;
        banks.Iterate();
        for (size_t k = 0; k < 4; k++) {
            // Each corner sums the outward unit directions of its two edges.
            const glm::vec3 p = before[2 * k];
            const glm::vec3 outward(p.x < 0.5f ? -1.0f : 1.0f, 0.0f, p.z < 0.5f ? -1.0f : 1.0f);
            EXPECT_NEAR(glm::distance(banks.verts[2 * k], p + outward * c.push), 0.0f, 1e-5f);
            EXPECT_EQ(banks.verts[2 * k + 1], before[2 * k + 1]);
            EXPECT_NEAR(glm::length(banks.normals[k]), 1.0f, 1e-6f);
        }
    }
}

TEST_F(SandbankerTest, StatesRunInOrderWithRepeatedSmoothingPasses) {
    Island(2, 2);
    const std::vector<State> ran = RunAll();
    const std::vector<State> expected = {State::Reset,       State::Gather,      State::Smooth0,     State::Smooth1,
                                         State::Smooth2,     State::Smooth2,     State::Smooth2,     State::Smooth2,
                                         State::Smooth2,     State::Smooth2,     State::Smooth3,     State::Smooth4,
                                         State::Smooth5,     State::Smooth5,     State::Smooth5,     State::Smooth6,
                                         State::Smooth7,     State::ApplyWater0, State::ApplyWater1, State::ApplyWater2,
                                         State::ApplyWater3, State::ApplyWater4, State::ApplySand0,  State::ApplySand1};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(banks.state, State::Done);
    EXPECT_FALSE(banks.Iterate());
    // A reset in the middle of a rebuild starts it over.
    banks.Reset();
    RunTo(State::Smooth2);
    banks.Iterate();
    banks.Reset();
    EXPECT_EQ(RunAll().size(), expected.size());
}

TEST_F(SandbankerTest, GatherStopsBetweenSquaresWhenTheBudgetIsSpent) {
    Island(3, 1, 1);
    RunTo(State::Gather);
    int allowed = 1;
    banks.keepGoing = [&] { return allowed-- > 0; };
    EXPECT_TRUE(banks.Iterate());
    EXPECT_EQ(banks.state, State::Gather);
    EXPECT_EQ(banks.index, 1);
    banks.keepGoing = {};
    banks.Iterate();
    EXPECT_EQ(banks.state, State::Smooth0);
    EXPECT_EQ(banks.verts.size(), 16u);  // 8 points round a 3 x 1 island
    EXPECT_TRUE(banks.dict.empty());
}

TEST_F(SandbankerTest, OnlyTheFirstWaterlineEdgeOfATriangleCounts) {
    // Edges (P1, P2) and (P2, P0) both lie on the waterline, (P0, P1) does not: (P1, P2) is taken.
    MeshSpec piece;
    piece.material = GeometryLibrary::ground;
    piece.verts = {glm::vec3(-0.5f, 0.4f, -0.5f), glm::vec3(0.5f, 0.1f, -0.5f), glm::vec3(0.5f, 0.1f, 0.5f)};
    piece.tris = {0, 1, 2};
    const uint16_t module = rig.library.Module({OrientedModule(rig.library.Mesh(piece), 0)});
    FakeCell& cell = rig.graph.AddCell(0);
    cell.possibleModules = {Candidate(module, 0)};
    ShoreSquare square;
    square.qube = &cell;
    glm::vec3 centroid;
    square.frames = UnitFrames(0.0f, 0.0f, &centroid);
    square.localToWorld = glm::translate(glm::mat4(1.0f), centroid);
    rig.graph.squares.push_back(square);
    RunTo(State::Smooth0);
    ASSERT_EQ(banks.verts.size(), 4u);
    // Orientation 0 does not mirror, so the edge is stored from P2 to P1; its two ends stay open.
    EXPECT_NEAR(glm::distance(banks.verts[0], glm::vec3(1.0f, 0.0f, 1.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(banks.verts[2], glm::vec3(1.0f, 0.0f, 0.0f)), 0.0f, 1e-5f);
    EXPECT_EQ(banks.dict.size(), 2u);
}

TEST_F(SandbankerTest, SandMeshIsTheStripDoubledWithNegatedNoise) {
    Island(2, 2);
    RunTo(State::ApplySand1);
    const size_t n = banks.verts.size();
    const size_t triangles = banks.tris.size();
    const std::vector<glm::vec3> strip = banks.verts;
    banks.Iterate();
    const engine::Mesh& sand = banks.sandMesh();
    ASSERT_EQ(sand.vertices.size(), 2 * n);
    EXPECT_EQ(sand.triangles.size(), 2 * triangles);
    EXPECT_TRUE(sand.normals.empty());
    EXPECT_TRUE(sand.uv.empty());
    ASSERT_EQ(sand.tangents.size(), 2 * n);
    for (size_t i = 0; i < n; i += 2) {
        EXPECT_EQ(sand.vertices[n + i], strip[i]);
        const float s = sand.tangents[i].w;
        EXPECT_EQ(sand.tangents[i + 1].w, s);
        EXPECT_EQ(sand.tangents[n + i].w, -s);
        EXPECT_EQ(sand.tangents[n + i + 1].w, -s);
        // The copies of a pair come in the order i + 1, i.
        EXPECT_EQ(glm::vec3(sand.tangents[n + i]), glm::vec3(sand.tangents[i + 1]));
        EXPECT_EQ(glm::vec3(sand.tangents[n + i + 1]), glm::vec3(sand.tangents[i]));
    }
    for (size_t t = 0; t < triangles; t++) EXPECT_EQ(sand.triangles[triangles + t], sand.triangles[t] + n);
    EXPECT_EQ(sand.bounds.center, banks.bounds.center);
}

TEST_F(SandbankerTest, WaterMeshHasTwoVerticesPerPointAndOnePerEdge) {
    Island(2, 2);
    RunTo(State::ApplyWater0);
    const size_t points = banks.verts.size() / 2, quads = banks.tris.size() / 6;
    RunTo(State::ApplySand0);
    const engine::Mesh& water = banks.waterMesh();
    EXPECT_EQ(water.vertices.size(), 2 * points + quads);
    EXPECT_EQ(water.triangles.size(), 9 * quads);
    EXPECT_EQ(water.uv.size(), water.vertices.size());
    EXPECT_TRUE(water.normals.empty() && water.tangents.empty());
    for (size_t k = 0; k < points; k++) EXPECT_NEAR(water.uv[2 * k + 1].x - water.uv[2 * k].x, 1.0f, 1e-6f);
    for (size_t q = 0; q < quads; q++) {
        const int32_t a = banks.tris[6 * q], b = banks.tris[6 * q + 1];
        EXPECT_NEAR(water.uv[2 * points + q].x,
                    (water.uv[static_cast<size_t>(a)].x + water.uv[static_cast<size_t>(b)].x) * 0.5f, 1e-6f);
    }
}

// An open, straight strip along x: points (k, 0, 0), edges from k to k + 1.
void StraightShore(Sandbanker& banks, const std::vector<float>& coverage) {
    banks.verts.clear();
    banks.tris.clear();
    banks.coverage = coverage;
    for (size_t k = 0; k < coverage.size(); k++) {
        banks.verts.push_back(glm::vec3(static_cast<float>(k), 0.0f, 0.0f));
        banks.verts.push_back(glm::vec3(static_cast<float>(k), 0.0f, 0.0f));
    }
    for (int32_t k = 0; k + 1 < static_cast<int32_t>(coverage.size()); k++) {
        const int32_t a = 2 * k, b = 2 * k + 2;
        banks.tris.insert(banks.tris.end(), {a, b, b + 1, b + 1, a + 1, a});
    }
}

TEST_F(SandbankerTest, ShoreWaterIsPushedOutByOpenness) {
    StraightShore(banks, {0.5f, 1.0f, 0.0f, 2.0f, -1.0f, 0.5f});
    banks.state = State::ApplyWater0;
    banks.Iterate();
    banks.Iterate();
    // Inner points sum half the unit side direction of each of their two edges.
    const float push[] = {0.3f, 2.0f, 0.3f, 2.0f};
    for (size_t k = 1; k <= 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(glm::distance(banks.vs[2 * k], banks.verts[2 * k] + glm::vec3(0.0f, 0.0f, push[k - 1])), 0.0f,
                    1e-6f);
        EXPECT_EQ(banks.vs[2 * k + 1], banks.verts[2 * k]);
    }
    // The ends have one edge: half the push.
    EXPECT_NEAR(banks.vs[0].z, 0.5f * (2.0f - 1.7f * 0.5f), 1e-6f);
    // One midpoint per edge, nine indices per edge.
    EXPECT_EQ(banks.vs.size(), 12u + 5u);
    EXPECT_EQ(banks.ts.size(), 45u);
    EXPECT_EQ(std::vector<int32_t>(banks.ts.begin(), banks.ts.begin() + 9),
              (std::vector<int32_t>{12, 3, 1, 0, 12, 1, 12, 2, 3}));
}

TEST_F(SandbankerTest, RelaxingTheWaterEdgeLeavesTheSandSideAlone) {
    StraightShore(banks, {0.0f, 1.0f, 0.0f, 1.0f, 0.0f});
    banks.state = State::ApplyWater0;
    banks.Iterate();
    banks.Iterate();
    const std::vector<glm::vec3> before = banks.vs;
    banks.Iterate();  // ApplyWater2
    bool moved = false;
    for (size_t i = 0; i < 10; i++) {
        if (i % 2 == 1) {
            EXPECT_EQ(banks.vs[i], before[i]) << i;  // only the first triangle of a group touches these
        } else {
            moved |= banks.vs[i] != before[i];
        }
    }
    EXPECT_TRUE(moved);
}

TEST_F(SandbankerTest, EmptyShoreEmptiesBothMeshes) {
    Island(1, 1);
    RunAll();
    ASSERT_FALSE(banks.sandMesh().vertices.empty());
    ASSERT_FALSE(banks.waterMesh().vertices.empty());
    const uint64_t revision = banks.sandMesh().revision;

    // The last ground cell went: nothing at the waterline any more.
    rig.graph.squares.clear();
    banks.Reset();
    RunAll();
    EXPECT_TRUE(banks.sandMesh().vertices.empty());
    EXPECT_TRUE(banks.sandMesh().triangles.empty());
    EXPECT_TRUE(banks.waterMesh().vertices.empty());
    EXPECT_GT(banks.sandMesh().revision, revision);

    // Clear empties them too and restarts the machine.
    Island(1, 1);
    banks.Reset();
    RunAll();
    banks.Clear();
    EXPECT_EQ(banks.state, State::Reset);
    EXPECT_TRUE(banks.sandMesh().vertices.empty());
    EXPECT_TRUE(banks.waterMesh().vertices.empty());
}

TEST_F(SandbankerTest, StripTooLongForSixteenBitsIsLeftEmpty) {
    // The sand mesh doubles the strip of two vertices per point: past 16383 points its 16-bit
    // indices would wrap.
    banks.verts.assign(2 * 32800, glm::vec3(1.0f, 0.0f, 1.0f));
    banks.tris = {0, 2, 3, 3, 1, 0};
    banks.vertCount = static_cast<int32_t>(banks.verts.size());
    banks.state = State::ApplySand1;
    engine::LogCapture log;
    engine::Log::SetEcho(false);
    banks.Iterate();
    engine::Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Error, "sand"));
    EXPECT_TRUE(banks.sandMesh().vertices.empty());
    EXPECT_TRUE(banks.sandMesh().triangles.empty());
    EXPECT_EQ(banks.state, State::Done);
}

TEST_F(SandbankerTest, SmallIslandKeepsItsShape) {
    // A fixed 3 x 2 island, half surrounded: the finished meshes as this code made them when the
    // steps above were checked one by one. A change here means the shore looks different.
    Island(3, 2, 4, 0.5f, true, 2.0f, -1.0f);
    RunAll();
    const engine::Mesh& sand = banks.sandMesh();
    const engine::Mesh& water = banks.waterMesh();
    ASSERT_EQ(sand.vertices.size(), 160u);
    ASSERT_EQ(water.vertices.size(), 120u);
    ASSERT_EQ(water.triangles.size(), 360u);
    // The island is symmetric about its centre, so distances from it tell more than sums.
    const glm::vec3 centre(3.5f, 0.0f, 0.0f);
    float sandReach = 0.0f, sandHeight = 0.0f, waterReach = 0.0f;
    glm::vec2 uvSum(0.0f);
    for (const glm::vec3& v : sand.vertices) {
        sandReach += glm::distance(v, centre);
        sandHeight += v.y;
    }
    for (const glm::vec3& v : water.vertices) waterReach += glm::distance(v, centre);
    for (const glm::vec2& v : water.uv) uvSum += v;
    EXPECT_EQ(sand.triangles.size(), 432u);
    EXPECT_NEAR(sandReach, 240.19928f, 1e-3f);
    EXPECT_NEAR(sandHeight, 6.26901f, 1e-4f);
    EXPECT_NEAR(waterReach, 279.95535f, 1e-3f);
    EXPECT_NEAR(uvSum.x, 90.87231f, 1e-3f);
    EXPECT_NEAR(uvSum.y, 134.84477f, 1e-3f);
    // The outer ring lies on the sea, the inner one above it.
    for (size_t i = 0; i < 80; i += 2) EXPECT_EQ(sand.vertices[i].y, 0.0f);
}

}  // namespace
}  // namespace KestrowTest
