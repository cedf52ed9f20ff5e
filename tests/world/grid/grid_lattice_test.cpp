/*
 * Checks the lattice arithmetic and the random draws under the grid generator, mostly by comparing
 * static functions with fixed numbers. Hex positions are cube coordinates whose parts sum to zero,
 * so the two-component forms drop z. Patch centres lie on a lattice stepped by 144 and 72, and
 * clusters sit at the corners where three patch hexagons meet. One test builds real patches
 * through a fixture and compares the arithmetic with the vertices they hold; the others need no
 * grid.
 */
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "grid/grid_test_support.h"
#include "util/hex.h"
#include "world/grid/grid_generator.h"
#include "world/grid/grid_random.h"

namespace Kestrow {
namespace {

using GridTest::GridFixture;
using Quads::GridGeneration::GridRandom;
using Quads::GridGeneration::HashCube;
using Quads::GridGeneration::HashPair;
using Veln::Hex::HexMath;

TEST(GridLattice, PlaneScaleRoundTrips) {
    const glm::vec2 plane = GridGenerator::HexToPlane(glm::ivec2(1, -1));
    // The length of one hex step on the plane fixes the scale. The way back is compared with a
    // tolerance because both directions run in floating point.
    EXPECT_NEAR(std::sqrt(plane.x * plane.x + plane.y * plane.y), 0.121654496f, 1e-7f);
    const glm::vec3 back = GridGenerator::PlaneToHex(plane);
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.y, -1.0f, 1e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1e-5f);
    // All four overloads agree.
    const glm::vec2 fromCube = GridGenerator::HexToPlane(glm::ivec3(37, -12, -25));
    // These compare exactly, so the integer and float overloads must compute the same value to the
    // last bit.
    EXPECT_EQ(fromCube, GridGenerator::HexToPlane(glm::ivec2(37, -12)));
    EXPECT_EQ(fromCube, GridGenerator::HexToPlane(glm::vec2(37.0f, -12.0f)));
    EXPECT_EQ(fromCube, GridGenerator::HexToPlane(glm::vec3(37.0f, -12.0f, -25.0f)));
    EXPECT_EQ(GridGenerator::GetVertCost(glm::vec2(37.0f, -12.0f)), fromCube.y);
}

TEST(GridLattice, PatchAndClusterCentres) {
    struct Case {
        glm::ivec3 hex;
        glm::ivec3 patch;
    };
    const Case patchCases[] = {
        {{0, 0, 0}, {0, 0, 0}},      {{144, -72, -72}, {144, -72, -72}},
        {{72, -36, -36}, {0, 0, 0}},  // the midpoint between two centres rounds half to even
        {{30, -10, -20}, {0, 0, 0}}, {{-140, 70, 70}, {-144, 72, 72}},
    };
    for (const Case& c : patchCases) {
        EXPECT_EQ(GridGenerator::HexToPatchHex(glm::vec3(c.hex)), c.patch) << c.hex.x << "," << c.hex.y;
        // The integer overload must pick the same centre as the float one, also on the tie at (72,
        // -36, -36).
        EXPECT_EQ(GridGenerator::HexToPatchHex(glm::ivec2(c.hex.x, c.hex.y)), glm::ivec2(c.patch.x, c.patch.y));
    }

    // A step of one hex from the patch centre already selects a corner: the direction (1, 0, -1)
    // leads to (72, 0, -72), 72 being the hexagon's reach.
    EXPECT_EQ(GridGenerator::GetClosestClusterPos(glm::ivec3(1, 0, -1)), glm::ivec3(72, 0, -72));
    // At a patch centre the cluster lookup is degenerate: the centre itself, offset zero, so all
    // three candidates of the cell lookup are that one patch.
    EXPECT_EQ(GridGenerator::GetClosestClusterPos(glm::ivec3(0, 0, 0)), glm::ivec3(0, 0, 0));
    EXPECT_EQ(GridGenerator::GetPatchOffset(glm::ivec2(0, 0)), glm::ivec2(0, 0));

    // The offset is (72, 0, -72) in cube form. Shifting its parts cyclically gives (0, -72, 72)
    // and (-72, 72, 0); added to the cluster at (72, -72) these produce the three patch centres
    // below, in index order.
    EXPECT_EQ(GridGenerator::GetPatchOffset(glm::ivec2(72, -72)), glm::ivec2(72, 0));
    EXPECT_EQ(GridGenerator::GetClusterPatchPos(glm::ivec2(72, -72), 0), glm::ivec2(144, -72));
    EXPECT_EQ(GridGenerator::GetClusterPatchPos(glm::ivec2(72, -72), 1), glm::ivec2(72, -144));
    EXPECT_EQ(GridGenerator::GetClusterPatchPos(glm::ivec2(72, -72), 2), glm::ivec2(0, 0));

    // The six clusters of a bit, and every cluster's three patches are bit centres around it.
    for (int i = 0; i < 6; ++i) {
        const glm::ivec2 cluster = GridGenerator::GetBitClusterPos(glm::ivec2(0, 0), i);
        const glm::ivec3 k = HexMath::GetHex3(cluster);
        EXPECT_EQ(GridGenerator::GetClosestClusterPos(k), k);
        bool holdsOrigin = false;
        for (int p = 0; p < 3; ++p) {
            // Each centre must map to itself, and one of the three must be the bit that listed the
            // cluster; otherwise bit and cluster would disagree about who shares it.
            const glm::ivec2 centre = GridGenerator::GetClusterPatchPos(cluster, p);
            EXPECT_EQ(GridGenerator::HexToPatchHex(centre), centre);
            holdsOrigin = holdsOrigin || centre == glm::ivec2(0, 0);
        }
        EXPECT_TRUE(holdsOrigin) << i;
    }

    EXPECT_EQ(GridGenerator::GetStartingHex(0), glm::ivec2(0, 0));
    // Index 0 is the centre and the first ring holds six, so index 7 opens the second ring, at
    // twice the position of index 1.
    EXPECT_EQ(GridGenerator::GetStartingHex(1), glm::ivec2(72, -144));
    EXPECT_EQ(GridGenerator::GetStartingHex(7), glm::ivec2(144, -288));
}

TEST(GridLattice, PatchCandidatesOfBorderPoints) {
    struct Case {
        glm::ivec3 hex;
        uint8_t mask;
        std::set<std::pair<int, int>> centres;
    };
    // Bit i of the mask says that centres[i] counts. An edge point has two owners and a corner
    // three, but the slots used need not be adjacent: mask 5 means slots 0 and 2.
    const Case cases[] = {
        {{72, -36, -36}, 5, {{144, -72}, {0, 0}}},
        {{72, -72, 0}, 7, {{72, -144}, {144, -72}, {0, 0}}},
        {{10, 5, -15}, 1, {{0, 0}}},
        {{-36, 72, -36}, 3, {{-72, 144}, {0, 0}}},
    };
    for (const Case& c : cases) {
        const GridGenerator::PatchCandidates got = GridGenerator::HexToPatchHexes(c.hex);
        EXPECT_EQ(got.mask, c.mask) << c.hex.x << "," << c.hex.y;
        std::set<std::pair<int, int>> centres;
        for (int i = 0; i < 3; ++i) {
            if (got.mask & (1 << i)) centres.insert({got.centres[i].x, got.centres[i].y});
        }
        EXPECT_EQ(centres, c.centres) << c.hex.x << "," << c.hex.y;
    }
}

// Every vertex of every generated patch: the candidates are exactly the patches that hold it,
// border vertices included. IsBorder marks exactly the vertices on a patch hexagon's edge.
TEST(GridLattice, CandidatesAreTheOwningPatches) {
    GridFixture f;
    std::map<std::pair<int, int>, std::set<std::pair<int, int>>> owners;
    Veln::Hex::HexOnionIterator spiral;
    while (spiral.layerIndex() <= 4) {
        const glm::ivec2 centre = spiral.dualPos2() * 72;
        const GridGenerator::HexPatch* patch = f.MakePatch(centre);
        ASSERT_TRUE(patch->done());
        // Border vertices are stored by every patch that touches them, so one key can gather
        // several owners. Pairs serve as keys because glm vectors have no ordering.
        for (const glm::ivec2 v : patch->verts) owners[{v.x, v.y}].insert({centre.x, centre.y});
        spiral.Increment();
    }
    int checked = 0;
    for (const auto& [v, holders] : owners) {
        const GridGenerator::PatchCandidates got =
            GridGenerator::HexToPatchHexes(HexMath::GetHex3(glm::ivec2(v.first, v.second)));
        std::set<std::pair<int, int>> generated;
        for (int i = 0; i < 3; ++i) {
            if (!(got.mask & (1 << i))) continue;
            // Vertices on the outer rim also name patches beyond the spiral. Those were not
            // generated and cannot be among the holders, so they are left out before comparing.
            if (f.grid.FindPatch(glm::ivec2(got.centres[i].x, got.centres[i].y)))
                generated.insert({got.centres[i].x, got.centres[i].y});
        }
        EXPECT_EQ(generated, holders) << v.first << "," << v.second;
        ++checked;
    }
    // Guards against passing on an empty or nearly empty map.
    EXPECT_GT(checked, 4000);
}

TEST(GridLattice, BorderIsExactOnTheNineLattice) {
    int borders = 0;
    for (int a = -40; a <= 40; ++a) {
        for (int b = -40; b <= 40; ++b) {
            const glm::ivec2 h(9 * a, 9 * b);
            // The largest cube component of the offset is 72 exactly on the hexagon's edge. For h
            // = (72, -36) the offset is (72, -36, -36) from the origin or (-72, 36, 36) from (144,
            // -72), so the way a tie rounds does not change the result.
            const glm::ivec3 d = HexMath::GetHex3(h) - HexMath::GetHex3(GridGenerator::HexToPatchHex(h));
            const int reach = std::max(std::abs(d.x), std::max(std::abs(d.y), std::abs(d.z)));
            EXPECT_EQ(GridGenerator::IsBorder(h), reach == 72) << h.x << "," << h.y;
            borders += reach == 72;
        }
    }
    EXPECT_GT(borders, 100);
}

TEST(GridLattice, CentroidsAndSubdivisionLevels) {
    EXPECT_EQ(GridGenerator::HexToGridCentroid(glm::ivec3(0, 0, 0)), glm::ivec3(0, 2160, -2160));
    // Every centroid owns itself; a point near one belongs to it.
    const glm::ivec3 c = GridGenerator::HexToGridCentroid(glm::ivec3(5000, -3000, -2000));
    // Looking up a centroid must return it unchanged, or points of one region could be assigned to
    // different centroids.
    EXPECT_EQ(GridGenerator::HexToGridCentroid(c), c);
    EXPECT_EQ(GridGenerator::HexToGridCentroid(c + glm::ivec3(72, -72, 0)), c);
    EXPECT_EQ(c.x + c.y + c.z, 0);

    struct Case {
        glm::ivec2 hex;
        int level;
    };
    // The levels depend on (|a| - 1) modulo 4: remainder 0 gives level 1, remainder 1 gives 3 and
    // remainder 3 gives 2. So a = 6 matches a = 2, since 5 modulo 4 is 1, and a = 13 matches a =
    // 1. The sign of a makes no difference.
    const Case cases[] = {
        {{0, 0}, 3},      // a = 6
        {{-72, 0}, 2},    // a = 0: (|a| - 1) wraps to 3
        {{-61, 0}, 1},    // a = 1
        {{-50, 0}, 3},    // a = 2
        {{-83, 0}, 1},    // a = -1
        {{-94, 0}, 3},    // a = -2
        {{144, -72}, 1},  // a = 13
    };
    for (const Case& k : cases) EXPECT_EQ(GridGenerator::GetSubdivisions(k.hex), k.level) << k.hex.x;
}

TEST(GridLattice, HashesAndDraws) {
    EXPECT_EQ(HashCube(glm::ivec3(0, 0, 0)), 0xD21D0945u);
    EXPECT_EQ(HashCube(glm::ivec3(1, 2, -3)), 0xAE9677D1u);
    EXPECT_EQ(HashPair(glm::ivec2(0, 0)), 0xA9D919BFu);
    EXPECT_EQ(HashPair(glm::ivec2(1, -1)), 0xAA505DCDu);

    // The value agrees with xorshift steps of 13, 17 and 5: 1 becomes 0x2001, the right shift adds
    // nothing, and the last step gives 0x42021.
    EXPECT_EQ(GridRandom(1).state, 0x42021u);  // created from a seed: advanced once
    EXPECT_EQ(GridRandom(0x12345678).state, 0x87985AA5u);
    GridRandom random(7);
    const uint32_t expected[4] = {0, 1, 10, 8};
    // Pins the sequence as well as the values. Seed 7 starts at state 0x1CE0E7, whose product with
    // 12 stays below 2^32, hence the first 0.
    for (const uint32_t e : expected) EXPECT_EQ(random.Draw(12), e);

    GridRandom top(0);
    top.state = 0x80000000u;
    EXPECT_EQ(top.Draw(12), 6u);  // (s * n) >> 32
    // Drawing advances the state, so it is set again. The signed draw is centred on 2^31: this
    // state gives 0 and state 0 gives INT32_MIN.
    top.state = 0x80000000u;
    EXPECT_EQ(top.SignedDraw(), 0);

    // A zero seed stays zero: the signed draw is the most negative value. Its magnitude must not
    // overflow, and the merge scan start stays inside the triangle bytes.
    GridRandom zero(0);
    EXPECT_EQ(zero.SignedDraw(), INT32_MIN);
    // The magnitude 2^31 does not fit a signed 32-bit integer, so the remainder is taken unsigned:
    // 2147483648 modulo 288 is 128.
    EXPECT_EQ(zero.DrawStart(288), 2147483648u % 288u);
    for (uint32_t n : {3u, 6u, 288u, 75u}) {
        GridRandom r(0xDEADBEEF + n);
        for (int i = 0; i < 100; ++i) EXPECT_LT(r.DrawStart(n), n);
    }
}

}  // namespace
}  // namespace Kestrow
