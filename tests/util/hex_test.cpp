/*
 * Checks hexagonal-grid maths in which a cell is a triple x, y, z summing to zero, or the pair x,
 * y with z derived. The tests go from the three plane axes to conversions between hex, plane and
 * world, then to rotation, rounding and clamping, with exact comparison wherever results must
 * match to the last bit. The later tests walk a spiral iterator outward from the centre and
 * compare its counters with closed formulas for ring, side and index. The neighbour table ties
 * both halves together, since its order gives the expected plane angles and also the walk of the
 * first ring.
 */
#include "util/hex.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <utility>

#include <gtest/gtest.h>

using Veln::Hex::HexMath;
using Veln::Hex::HexOnionIterator;

namespace {

// Comparing bit patterns is stricter than comparing floats: 0.0f and -0.0f compare equal as floats
// but differ here, and so do 0.5f and 0.49999997f.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Valid only for triples that sum to zero. The positive and negative parts are then equal, so the
// absolute sum is even and halving loses nothing: (2, -1, -1) gives 4 / 2 = 2.
int HexDistance(glm::ivec3 h) { return (std::abs(h.x) + std::abs(h.y) + std::abs(h.z)) / 2; }

// The order matters: entries run clockwise from the neighbour at -30 degrees, in steps of 60. The
// angle test and the ring-one test both index this table directly.
const glm::ivec3 kNeighbours[6] = {{1, -1, 0}, {0, -1, 1}, {-1, 0, 1}, {-1, 1, 0}, {0, 1, -1}, {1, 0, -1}};

}  // namespace

// The plane maps of saved grids depend on these exact bits, asymmetry included.
TEST(HexMath, AxesComeOutOfRotate2DBitExact) {
    EXPECT_EQ(Bits(HexMath::hexAxisLength), Bits(0.577350259f));
    EXPECT_EQ(Bits(HexMath::hexAxisX.x), Bits(0.577350259f));
    EXPECT_EQ(Bits(HexMath::hexAxisX.y), Bits(0.0f));
    EXPECT_EQ(Bits(HexMath::hexAxisY.x), Bits(-0.288675159f));
    EXPECT_EQ(Bits(HexMath::hexAxisY.y), Bits(0.49999997f));
    EXPECT_EQ(Bits(HexMath::hexAxisZ.x), Bits(-0.28867507f));
    EXPECT_EQ(Bits(HexMath::hexAxisZ.y), Bits(-0.5f));
    // Not the ideal symmetric values.
    EXPECT_NE(Bits(HexMath::hexAxisY.x), Bits(HexMath::hexAxisZ.x));
}

TEST(HexMath, Rotate2DTurnsCounterClockwise) {
    // The angle is in degrees. The cosine of 90 degrees is not exactly zero in float, so x gets a
    // tolerance.
    const glm::vec2 r = Veln::Utils::Rotate2D(glm::vec2(1.0f, 0.0f), 90.0f);
    EXPECT_NEAR(r.x, 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(r.y, 1.0f);
    // A zero angle has to return the input exactly, hence the plain equality.
    const glm::vec2 same = Veln::Utils::Rotate2D(glm::vec2(0.25f, -3.0f), 0.0f);
    EXPECT_EQ(same, glm::vec2(0.25f, -3.0f));
}

TEST(HexMath, TwoAndThreeNumberForms) {
    EXPECT_EQ(HexMath::GetHex3(glm::ivec2(2, 3)), glm::ivec3(2, 3, -5));
    for (glm::ivec2 p : {glm::ivec2(0, 0), glm::ivec2(2, 3), glm::ivec2(-7, 4), glm::ivec2(100, -1)})
        EXPECT_EQ(HexMath::GetHex2(HexMath::GetHex3(p)), p);
    EXPECT_EQ(HexMath::GetHex3(glm::vec2(0.5f, 1.25f)), glm::vec3(0.5f, 1.25f, -1.75f));
    // The pair form just drops z: 9.0 does not complete a zero sum with 0.5 and 1.25, and the
    // result is the same.
    EXPECT_EQ(HexMath::GetHex2(glm::vec3(0.5f, 1.25f, 9.0f)), glm::vec2(0.5f, 1.25f));
}

TEST(HexMath, NeighboursLieOneUnitAwayAtTheirAngles) {
    // std::atan2 reports angles between -180 and 180, so the clockwise step after -150 appears as
    // 150 rather than -210.
    const float angles[6] = {-30.0f, -90.0f, -150.0f, 150.0f, 90.0f, 30.0f};
    for (int i = 0; i < 6; i++) {
        const glm::vec2 p = HexMath::HexToPlane(glm::vec3(kNeighbours[i]));
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 1.0f, 1e-6f) << i;
        EXPECT_NEAR(std::atan2(p.y, p.x) * 57.29578f, angles[i], 1e-4f) << i;
    }
}

TEST(HexMath, HexToPlaneSumsInTheStatedOrder) {
    // The sum is exactly zero, which lets the pair form at the end of the test be compared with
    // the same result.
    const glm::vec3 h(3.0f, -7.5f, 4.5f);
    const glm::vec2 p = HexMath::HexToPlane(h);
    const glm::vec2 X = HexMath::hexAxisX, Y = HexMath::hexAxisY, Z = HexMath::hexAxisZ;
    // Storing each product in a volatile rounds it to float first, so the compiler cannot fuse a
    // multiplication with an addition and change the last bit. The brackets below matter too,
    // because float addition is not associative.
    volatile float xa = X.x * h.x, xb = Y.x * h.y, xc = Z.x * h.z;
    volatile float ya = X.y * h.x, yb = Y.y * h.y, yc = Z.y * h.z;
    EXPECT_EQ(Bits(p.x), Bits((xa + xb) + xc));
    EXPECT_EQ(Bits(p.y), Bits((ya + yb) + yc));
    // The pair form is the cube form of (x, y, -x - y).
    EXPECT_EQ(HexMath::HexToPlane(glm::vec2(3.0f, -7.5f)), p);
}

TEST(HexMath, PlaneToHexInvertsHexToPlane) {
    for (int x = -40; x <= 40; x += 3) {
        for (int y = -40; y <= 40; y += 5) {
            const glm::vec3 h(float(x), float(y), float(-x - y));
            const glm::vec3 back = HexMath::PlaneToHex(HexMath::HexToPlane(h));
            EXPECT_NEAR(back.x, h.x, 1e-4f);
            EXPECT_NEAR(back.y, h.y, 1e-4f);
            EXPECT_NEAR(back.z, h.z, 1e-4f);
            // The small error of the round trip must vanish on rounding, giving back the exact
            // starting cell.
            EXPECT_EQ(HexMath::HexRound(back), glm::ivec3(x, y, -x - y));
        }
    }
}

TEST(HexMath, PlaneAndWorld) {
    // Plane y becomes world z, and world y is the height, which is 0 when not given.
    EXPECT_EQ(HexMath::PlaneToWorld(glm::vec2(1.5f, -2.0f)), glm::vec3(1.5f, 0.0f, -2.0f));
    EXPECT_EQ(HexMath::PlaneToWorld(glm::vec2(1.5f, -2.0f), 3.0f), glm::vec3(1.5f, 3.0f, -2.0f));
    EXPECT_EQ(HexMath::WorldToPlane(glm::vec3(1.5f, 3.0f, -2.0f)), glm::vec2(1.5f, -2.0f));
}

TEST(HexMath, RotationIdentities) {
    // Each sample sums to zero. The pair comparisons below need this, because GetHex3 rebuilds z
    // from x and y.
    const glm::ivec3 samples[] = {{1, -1, 0}, {2, 3, -5}, {-7, 4, 3}, {0, 0, 0}, {11, -20, 9}};
    for (const glm::ivec3 h : samples) {
        glm::ivec3 r = h;
        for (int i = 0; i < 6; i++) r = HexMath::RotateCW(r);
        EXPECT_EQ(r, h);
        EXPECT_EQ(HexMath::RotateCW(HexMath::RotateCCW(h)), h);
        EXPECT_EQ(HexMath::RotateCCW(HexMath::RotateCW(h)), h);

        const glm::ivec2 p = HexMath::GetHex2(h);
        glm::ivec2 q = p;
        // Each call turns by two sixths, so three calls make the full turn that takes six single
        // steps above.
        for (int i = 0; i < 3; i++) q = HexMath::RotateCW2(q);
        EXPECT_EQ(q, p);
        // Pair forms agree with the cube forms.
        EXPECT_EQ(HexMath::GetHex3(HexMath::RotateCW(p)), HexMath::RotateCW(h));
        EXPECT_EQ(HexMath::GetHex3(HexMath::RotateCCW(p)), HexMath::RotateCCW(h));
        EXPECT_EQ(HexMath::RotateCW2(p), HexMath::RotateCW(HexMath::RotateCW(p)));
        EXPECT_EQ(HexMath::RotateCCW2(p), HexMath::RotateCCW(HexMath::RotateCCW(p)));
        // Float cube forms do the same.
        EXPECT_EQ(HexMath::RotateCW(glm::vec3(h)), glm::vec3(HexMath::RotateCW(h)));
        EXPECT_EQ(HexMath::RotateCCW(glm::vec3(h)), glm::vec3(HexMath::RotateCCW(h)));
    }
    // Clockwise in the plane: the -30 degree neighbour goes to -90.
    EXPECT_EQ(HexMath::RotateCW(glm::ivec3(1, -1, 0)), glm::ivec3(0, -1, 1));
}

TEST(HexMath, HexRoundTiesAndFixUp) {
    struct Case {
        glm::vec3 in;
        glm::ivec3 out;
    };
    // Each axis is rounded with halves to even, then the one with the largest error is recomputed
    // from the other two. For (1.4, -0.7, -0.7) rounding gives (1, -1, -1) with errors 0.4, 0.3,
    // 0.3, so x becomes 1 + 1 = 2. On equal errors the later axis is recomputed; the tied inputs
    // are binary fractions, so those ties are exact.
    const Case cases[] = {
        {{0.5f, -0.5f, 0.0f}, {0, 0, 0}},          // x and y tie: y is recomputed
        {{1.4f, -0.7f, -0.7f}, {2, -1, -1}},       // x has the largest error
        {{2.5f, -1.5f, -1.0f}, {2, -1, -1}},       // halves to even give (2, -2, -1), then y
        {{-0.25f, 0.625f, -0.375f}, {0, 1, -1}},   // y and z tie: z is recomputed
        {{0.375f, 0.375f, -0.75f}, {0, 1, -1}},    // x and y tie ahead of z
        {{0.3125f, 0.3125f, -0.625f}, {0, 0, 0}},  // z has the largest error
        {{-3.5f, 1.5f, 2.0f}, {-4, 2, 2}},        {{3.0f, -4.0f, 1.0f}, {3, -4, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(HexMath::HexRound(c.in), c.out) << c.in.x << ", " << c.in.y << ", " << c.in.z;
}

TEST(HexMath, HexRoundXDerivesX) {
    // The input x of 9 is ignored: y rounds to 0 and z to -2, both halves to even, so x is 2.
    EXPECT_EQ(HexMath::HexRoundX(glm::vec3(9.0f, 0.5f, -1.5f)), glm::ivec3(2, 0, -2));
    EXPECT_EQ(HexMath::HexRoundX(glm::vec3(0.0f, 2.5f, 3.5f)), glm::ivec3(-6, 2, 4));
}

TEST(HexMath, HexRoundFarOutsideStaysDefined) {
    // Huge values pin to the int range instead of converting out of range; the sum still wraps
    // to zero.
    const glm::ivec3 r = HexMath::HexRound(glm::vec3(1e30f, -1e30f, 0.0f));
    // The sum is taken unsigned because it wraps modulo 2^32, whereas signed overflow would be
    // undefined.
    EXPECT_EQ(uint32_t(r.x) + uint32_t(r.y) + uint32_t(r.z), 0u);
    EXPECT_EQ(HexMath::HexRound(glm::vec3(NAN, 0.0f, 0.0f)), glm::ivec3(0, 0, 0));
}

// Every row of the clamp table, with min (-1, -2, -3) and max (1, 2, 3).
TEST(HexMath, HexClampTable) {
    const glm::vec3 mn(-1.0f, -2.0f, -3.0f), mx(1.0f, 2.0f, 3.0f);
    const float B = -10.0f, A = 10.0f;  // below / above on any axis
    struct Case {
        glm::vec3 in;
        glm::vec3 out;
    };
    // With two axes out of range, both are pinned and the third becomes minus their sum, even
    // beyond its own bounds: x = -1 and z = -3 give y = 4. With one axis out, d is the bound minus
    // the input, and half of d is taken from each other axis: x = -3 gives d = 2, so (1, 2)
    // becomes (0, 1). The one-axis case keeps the input's sum, whether or not that is zero.
    const Case cases[] = {
        // x below
        {{B, B, 0.5f}, {-1, -2, 3}},
        {{B, A, 0.5f}, {-1, 2, -1}},
        {{B, 0.5f, B}, {-1, 4, -3}},
        {{B, 0.5f, A}, {-1, -2, 3}},
        {{-3.0f, 1.0f, 2.0f}, {-1.0f, 0.0f, 1.0f}},  // d = 2
        // x above
        {{A, B, 0.5f}, {1, -2, 1}},
        {{A, A, 0.5f}, {1, 2, -3}},
        {{A, 0.5f, B}, {1, 2, -3}},
        {{A, 0.5f, A}, {1, -4, 3}},
        {{3.0f, -1.0f, -2.0f}, {1.0f, 0.0f, -1.0f}},  // d = -2
        // x in, y below
        {{0.5f, B, B}, {5, -2, -3}},
        {{0.5f, B, A}, {-1, -2, 3}},
        {{0.5f, -4.0f, 0.5f}, {-0.5f, -2.0f, -0.5f}},  // d = 2
        // x in, y above
        {{0.5f, A, B}, {1, 2, -3}},
        {{0.5f, A, A}, {-5, 2, 3}},
        {{0.5f, 4.0f, 0.5f}, {1.5f, 2.0f, 1.5f}},  // d = -2: x may end outside its range
        // x and y in
        {{0.5f, 0.5f, -5.0f}, {-0.5f, -0.5f, -3.0f}},  // d = 2
        {{0.5f, 0.5f, 5.0f}, {1.5f, 1.5f, 3.0f}},      // d = -2
        {{0.25f, -1.5f, 1.25f}, {0.25f, -1.5f, 1.25f}},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const glm::vec3 r = HexMath::HexClamp(cases[i].in, mn, mx);
        EXPECT_EQ(r, cases[i].out) << "row " << i;
    }
}

TEST(HexMath, HexClampTwoPinnedKeepsSumZero) {
    const glm::vec3 mn(-1.3f, -2.7f, -3.1f), mx(1.9f, 2.3f, 3.7f);
    const glm::vec3 r = HexMath::HexClamp(glm::vec3(5.0f, 6.0f, -11.0f), mn, mx);
    EXPECT_EQ(r.x, mx.x);
    EXPECT_EQ(r.y, mx.y);
    // This is about -4.2, below the minimum of -3.1, so the derived axis is not clamped again.
    EXPECT_EQ(r.z, -mx.x - mx.y);
}

TEST(HexMath, HexClampInsideIsUnchangedBitForBit) {
    const glm::vec3 p(0.1f, -0.30000001f, 0.2f);  // sum not exactly 0 in float: still untouched
    const glm::vec3 r = HexMath::HexClamp(p, glm::vec3(-1.0f), glm::vec3(1.0f));
    EXPECT_EQ(Bits(r.x), Bits(p.x));
    EXPECT_EQ(Bits(r.y), Bits(p.y));
    EXPECT_EQ(Bits(r.z), Bits(p.z));
    // On a bound is inside: the tests are strict.
    EXPECT_EQ(HexMath::HexClamp(glm::vec3(1.0f, -1.0f, 0.0f), glm::vec3(-1.0f), glm::vec3(1.0f)),
              glm::vec3(1.0f, -1.0f, 0.0f));
}

TEST(HexOnionIterator, FirstCellsAndDualPositions) {
    struct Cell {
        uint32_t index;
        glm::ivec3 pos;
        // In every row below this equals (x - z, y - x) of pos: (2, -1, -1) gives (3, -3).
        glm::ivec2 dual;
    };
    // Rows must stay in ascending index order, because the loop moves through them with a single
    // forward cursor. Indices without a row only have their counter and returned position checked.
    const Cell cells[] = {
        {0, {0, 0, 0}, {0, 0}},    {1, {1, -1, 0}, {1, -2}},  {2, {0, -1, 1}, {-1, -1}},  {3, {-1, 0, 1}, {-2, 1}},
        {4, {-1, 1, 0}, {-1, 2}},  {5, {0, 1, -1}, {1, 1}},   {6, {1, 0, -1}, {2, -1}},   {7, {2, -2, 0}, {2, -4}},
        {8, {1, -2, 1}, {0, -3}},  {9, {0, -2, 2}, {-2, -2}}, {10, {-1, -1, 2}, {-3, 0}}, {18, {2, -1, -1}, {3, -3}},
        {19, {3, -3, 0}, {3, -6}},
    };
    HexOnionIterator it;
    size_t next = 0;
    for (uint32_t i = 0; i <= 19; i++) {
        if (i > 0) {
            const glm::ivec3 returned = it.Increment();
            EXPECT_EQ(returned, it.hexPos3());
        }
        EXPECT_EQ(it.vertIndex(), i);
        if (next < std::size(cells) && cells[next].index == i) {
            EXPECT_EQ(it.hexPos3(), cells[next].pos) << "index " << i;
            EXPECT_EQ(it.hexPos2(), glm::ivec2(cells[next].pos.x, cells[next].pos.y)) << "index " << i;
            EXPECT_EQ(it.dualPos2(), cells[next].dual) << "index " << i;
            next++;
        }
    }
    // Catches a row that was skipped, for instance one placed out of order, which the loop would
    // otherwise pass over silently.
    EXPECT_EQ(next, std::size(cells));
}

TEST(HexOnionIterator, RingsStartWhereExpectedAndCoverEachCellOnce) {
    const int rings = 12;
    HexOnionIterator it;
    std::set<std::pair<int, int>> seen;
    // The centre is added by hand, since the loop records a cell only after an Increment.
    seen.insert({0, 0});
    EXPECT_EQ(it.layerIndex(), 0u);
    for (int n = 1; n <= rings; n++) {
        for (int k = 0; k < 6 * n; k++) {
            const glm::ivec3 h = it.Increment();
            // Ring n holds 6n cells and starts at index 3n(n - 1) + 1, so ring 2 starts at 7. Its
            // cell k = 3 has index 10 and lies on side 3 / 2 = 1 at place 3 % 2 = 1.
            const uint32_t index = 3u * n * (n - 1) + 1 + k;
            ASSERT_EQ(it.vertIndex(), index);
            if (k == 0) {
                EXPECT_EQ(h, glm::ivec3(n, -n, 0)) << "ring " << n;
            }
            EXPECT_EQ(h.x + h.y + h.z, 0);
            EXPECT_EQ(HexDistance(h), n);
            EXPECT_EQ(it.layerIndex(), uint32_t(n));
            EXPECT_EQ(it.vertCountInSide(), uint32_t(n));
            EXPECT_EQ(it.sideIndex(), uint32_t(k / n)) << "ring " << n << " cell " << k;
            EXPECT_EQ(it.vertIndexInSide(), uint32_t(k % n)) << "ring " << n << " cell " << k;
            // x and y identify a cell because z follows from them; insert reports false for a
            // repeat.
            EXPECT_TRUE(seen.insert({h.x, h.y}).second) << "visited twice";
        }
        // After 3n(n + 1) steps the walk is still on ring n.
        EXPECT_EQ(it.vertIndex(), 3u * n * (n + 1));
        EXPECT_EQ(it.layerIndex(), uint32_t(n));
    }
    // The rings add up to 3 * 12 * 13 = 468 cells, and the centre makes 469.
    EXPECT_EQ(seen.size(), size_t(3 * rings * (rings + 1) + 1));
}

TEST(HexOnionIterator, RingOneRunsClockwise) {
    HexOnionIterator it;
    for (int i = 0; i < 6; i++) EXPECT_EQ(it.Increment(), kNeighbours[i]);
}

TEST(HexOnionIterator, GetAndIncrementAndCopies) {
    HexOnionIterator it;
    // Returns the position before the step, whereas Increment returns the one after it.
    EXPECT_EQ(it.GetAndIncrement(), glm::ivec3(0, 0, 0));
    EXPECT_EQ(it.hexPos3(), glm::ivec3(1, -1, 0));
    EXPECT_EQ(it.vertIndex(), 1u);

    HexOnionIterator copy = it;
    // The copy goes from index 1 to 6, the last cell of ring 1, so its next step enters ring 2 at
    // (2, -2, 0). The original must stay at index 1 meanwhile.
    for (int i = 0; i < 5; i++) copy.Increment();
    EXPECT_EQ(it.hexPos3(), glm::ivec3(1, -1, 0));
    EXPECT_EQ(it.Increment(), glm::ivec3(0, -1, 1));
    EXPECT_EQ(copy.hexPos3(), glm::ivec3(1, 0, -1));
    EXPECT_EQ(copy.Increment(), glm::ivec3(2, -2, 0));
}
