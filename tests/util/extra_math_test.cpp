/*
 * Checks integer boxes, the inverse bilinear map, binary searches, barycentric weights and small
 * scalar and vector helpers against results worked out by hand. Many tests walk a local table of
 * cases and stream the case's input or label into the failure message. The inverse bilinear map is
 * also checked in a round trip through the forward map defined here, on fixed cells and on seeded
 * random ones. The tests share no state and can run in any order. Results that floats can hold
 * exactly are compared with equality, rounded ones mostly with a tolerance.
 */
#include "util/extra_math.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace Veln::Utils {
namespace {

// --- Integer boxes -------------------------------------------------------------------------

TEST(ExtraMathBounds, CenterTruncatesTowardZero) {
    // On x the sum is -3 and half of it is -1.5, which must become -1; rounding down would give
    // -2. The next line does the same with -3.5 to -3, 4.5 to 4 and 0.5 to 0.
    EXPECT_EQ(ExtraMath::Center(int3x2({-3, 0, 1}, {0, 0, 2})), glm::ivec3(-1, 0, 1));
    EXPECT_EQ(ExtraMath::Center(int3x2({-5, 3, -7}, {-2, 6, 8})), glm::ivec3(-3, 4, 0));
    // Corners near the integer limits do not overflow.
    EXPECT_EQ(ExtraMath::Center(int3x2({INT_MAX - 2, INT_MIN, 0}, {INT_MAX, INT_MIN + 2, 0})),
              glm::ivec3(INT_MAX - 1, INT_MIN + 1, 0));
}

// Both corners belong to the box. OnEdge needs the point to be contained as well as to lie in a
// face's plane. ClosestPoint clamps each axis on its own, so (9, -9, 0) becomes (2, 0, 1).
TEST(ExtraMathBounds, ContainsOnEdgeAndClosestPoint) {
    const int3x2 box({-2, 0, 1}, {2, 4, 3});
    struct Case {
        glm::ivec3 pos;
        bool contains;
        bool onEdge;
        glm::ivec3 closest;
    };
    const Case cases[] = {
        {{0, 2, 2}, true, false, {0, 2, 2}},     // inside, on no face
        {{-2, 4, 3}, true, true, {-2, 4, 3}},    // a corner
        {{2, 1, 2}, true, true, {2, 1, 2}},      // on the +x face
        {{-2, 5, 2}, false, false, {-2, 4, 2}},  // in the -x face's plane but above the box
        {{9, -9, 0}, false, false, {2, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtraMath::Contains(box, c.pos), c.contains) << c.pos.x << "," << c.pos.y << "," << c.pos.z;
        // The float overload must agree with the integer one on whole-number points.
        EXPECT_EQ(ExtraMath::Contains(box, glm::vec3(c.pos)), c.contains);
        EXPECT_EQ(ExtraMath::OnEdge(box, c.pos), c.onEdge) << c.pos.x << "," << c.pos.y << "," << c.pos.z;
        EXPECT_EQ(ExtraMath::ClosestPoint(box, c.pos), c.closest);
    }
    // The float test is inclusive at the integer corners and exact in between.
    EXPECT_TRUE(ExtraMath::Contains(box, glm::vec3(2.0f, 4.0f, 3.0f)));
    // A conversion to integers before the comparison would turn 2.0001 into 2 and wrongly accept
    // the point.
    EXPECT_FALSE(ExtraMath::Contains(box, glm::vec3(2.0001f, 4.0f, 3.0f)));
    EXPECT_TRUE(ExtraMath::Contains(box, glm::vec3(-1.5f, 0.25f, 2.75f)));
}

// Boxes include their corners, so sharing the single plane x = 3 already counts as an
// intersection, while a box that starts at x = 4 has no integer point in common with a.
TEST(ExtraMathBounds, BoxAgainstBox) {
    const int3x2 a({0, 0, 0}, {3, 3, 3});
    struct Case {
        int3x2 b;
        bool intersects;
        bool aContainsB;
    };
    const Case cases[] = {
        {int3x2({3, 0, 0}, {5, 3, 3}), true, false},   // shares only a face
        {int3x2({3, 3, 3}, {4, 4, 4}), true, false},   // shares only a corner
        {int3x2({4, 0, 0}, {5, 3, 3}), false, false},  // one apart on x
        {int3x2({1, 1, 1}, {3, 2, 3}), true, true},    // inside, touching the faces
        {int3x2({0, 0, 0}, {3, 3, 3}), true, true},    // itself
        {int3x2({-1, 1, 1}, {2, 2, 2}), true, false},  // sticks out below
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtraMath::Intersects(a, c.b), c.intersects);
        // Intersection must not depend on the order of the arguments. Containment does, so it is
        // asked in one direction only.
        EXPECT_EQ(ExtraMath::Intersects(c.b, a), c.intersects);
        EXPECT_EQ(ExtraMath::Contains(a, c.b), c.aContainsB);
    }
}

TEST(ExtraMathBounds, Encapsulate) {
    const int3x2 box({0, 0, 0}, {1, 1, 1});
    // Each axis grows only as far as needed: x reaches down to -2, y up to 5, and z stays because
    // 1 is already inside.
    EXPECT_EQ(ExtraMath::Encapsulate(box, glm::ivec3(-2, 5, 1)), int3x2({-2, 0, 0}, {1, 5, 1}));
    EXPECT_EQ(ExtraMath::Encapsulate(box, int3x2({3, -1, 0}, {4, 0, 7})), int3x2({0, -1, 0}, {4, 1, 7}));
    // Here a vec2 is a range with its minimum in x and its maximum in y. The value 5 raises the
    // maximum and -5 lowers the minimum.
    EXPECT_EQ(ExtraMath::Encapsulate(glm::vec2(1.0f, 2.0f), 5.0f), glm::vec2(1.0f, 5.0f));
    EXPECT_EQ(ExtraMath::Encapsulate(glm::vec2(1.0f, 2.0f), -5.0f), glm::vec2(-5.0f, 2.0f));
}

// --- Inverse bilinear ----------------------------------------------------------------------

glm::vec2 Bilinear(const glm::vec2 q[4], glm::vec2 uv) {
    // The corners go around the cell: q[0] at (0, 0), q[1] at u = 1, q[2] at (1, 1) and q[3] at v
    // = 1. The last term is how far the cell is from a parallelogram, and it vanishes for one.
    return q[0] + uv.x * (q[1] - q[0]) + uv.y * (q[3] - q[0]) + uv.x * uv.y * (q[0] - q[1] + q[2] - q[3]);
}

TEST(InvBilinear, FindsTheParametersOrReportsOutside) {
    struct Case {
        const char* what;
        glm::vec2 q[4];
        glm::vec2 p;
        glm::vec2 uv;
    };
    // A result of (-1, -1) means the point has no parameters in the cell. In the first case p is
    // the mean of the four corners, (0.55, 0.625), which is where u = v = 0.5 lands. For the
    // vertical first edge, x = -v gives v = 0.5, then y = 1.1u = 0.5 gives u = 0.4545. The
    // degenerate cell reports outside even for the point its corners share.
    const Case cases[] = {
        {"general quad, middle", {{0, 0}, {1, 0}, {1, 1}, {0.2f, 1.5f}}, {0.55f, 0.625f}, {0.5f, 0.5f}},
        {"general quad, p0", {{0, 0}, {1, 0}, {1, 1}, {0.2f, 1.5f}}, {0, 0}, {0, 0}},
        {"general quad, p2", {{0, 0}, {1, 0}, {1, 1}, {0.2f, 1.5f}}, {1, 1}, {1, 1}},
        {"general quad, far", {{0, 0}, {1, 0}, {1, 1}, {0.2f, 1.5f}}, {2, 2}, {-1, -1}},
        // Its p0-p1 edge and the defect vector have zero x: the x form of u divides by zero.
        {"vertical first edge", {{0, 0}, {0, 1}, {-1, 1.2f}, {-1, 0}}, {-0.5f, 0.5f}, {0.4545454f, 0.5f}},
        {"unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0.25f, 0.75f}, {0.25f, 0.75f}},
        {"unit square, outside", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {1.25f, 0.5f}, {-1, -1}},
        {"parallelogram", {{0, 0}, {2, 0}, {3, 1}, {1, 1}}, {1.5f, 0.5f}, {0.5f, 0.5f}},
        {"parallelogram, edge", {{0, 0}, {2, 0}, {3, 1}, {1, 1}}, {2.5f, 1.0f}, {0.75f, 1.0f}},
        {"parallelogram, outside", {{0, 0}, {2, 0}, {3, 1}, {1, 1}}, {0.2f, 0.5f}, {-1, -1}},
        {"degenerate cell", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {1, 1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        const glm::vec2 uv = ExtraMath::InvBilinear(c.q[0], c.q[1], c.q[2], c.q[3], c.p);
        EXPECT_NEAR(uv.x, c.uv.x, 1e-5f) << c.what;
        EXPECT_NEAR(uv.y, c.uv.y, 1e-5f) << c.what;
        // A negative u is the outside marker, and mapping it forward would not give p back.
        if (uv.x >= 0.0f) {
            const glm::vec2 back = Bilinear(c.q, uv);
            EXPECT_NEAR(back.x, c.p.x, 1e-5f) << c.what;
            EXPECT_NEAR(back.y, c.p.y, 1e-5f) << c.what;
        }
    }
}

// Random convex cells, close to and far from parallelograms, in every orientation: mapping a
// (u, v) forward and back must give it again.
TEST(InvBilinear, InvertsTheForwardMapOfRandomConvexCells) {
    // The fixed seed repeats the same sequence of numbers on each run, so a failing cell number
    // can be looked at again.
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    // The samples stay 0.02 away from the borders, where rounding could push a result over to the
    // outside marker.
    std::uniform_real_distribution<float> unit(0.02f, 0.98f);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
    std::uniform_real_distribution<float> offset(-50.0f, 50.0f);
    int checked = 0;
    for (int cell = 0; cell < 400; cell++) {
        // Every fourth cell is an exact parallelogram (p2 = p1 + p3 - p0).
        const bool parallelogram = cell % 4 == 0;
        // Braced lists are evaluated from left to right, so the order of the random draws is
        // defined.
        glm::vec2 q[4] = {
            {0, 0}, {1 + jitter(rng), jitter(rng)}, {1 + jitter(rng), 1 + jitter(rng)}, {jitter(rng), 1 + jitter(rng)}};
        if (parallelogram) {
            // This makes the cross term of Bilinear zero. The rotation and shift below may round
            // it to a tiny non-zero value, so the inverse also has to cope with almost parallel
            // cells.
            q[2] = q[1] + q[3] - q[0];
        }
        const float a = angle(rng);
        const float c = std::cos(a);
        const float s = std::sin(a);
        const glm::vec2 shift(offset(rng), offset(rng));
        for (glm::vec2& corner : q) {
            // A rotation followed by a shift keeps the cell's shape. Offsets of up to 50 cost
            // float precision, which is one reason the tolerance below is wider than in the fixed
            // cases.
            corner = glm::vec2(corner.x * c - corner.y * s, corner.x * s + corner.y * c) + shift;
        }
        // Quarter turns make edges exactly axis-parallel.
        if (cell % 7 == 0) {
            // This cell replaces the random one, even when that was a parallelogram. The draws
            // above have already happened, so the sequence for later cells does not shift.
            q[0] = {0, 0};
            q[1] = {0, 1};
            q[2] = {-1, 1.3f};
            q[3] = {-1, 0};
        }
        for (int sample = 0; sample < 10; sample++) {
            const glm::vec2 uv(unit(rng), unit(rng));
            const glm::vec2 p = Bilinear(q, uv);
            const glm::vec2 found = ExtraMath::InvBilinear(q[0], q[1], q[2], q[3], p);
            // A fatal failure leaves the test at the first bad sample instead of reporting up to
            // 4000 of them.
            ASSERT_NEAR(found.x, uv.x, 2e-3f) << "cell " << cell;
            ASSERT_NEAR(found.y, uv.y, 2e-3f) << "cell " << cell;
            checked++;
        }
    }
    // 400 cells with 10 samples each; the count shows that the loops really ran.
    EXPECT_EQ(checked, 4000);
}

// --- Searches ------------------------------------------------------------------------------

TEST(BinarySearch, IndexOrComplementOfTheInsertionIndex) {
    const std::vector<int> list = {10, 20, 30, 40, 50};
    struct Case {
        int value;
        int result;
    };
    // A value that is missing gives the complement of the index where it would be inserted. 15
    // belongs at index 1, so the result is ~1, which is -2. Even index 0 gives a negative number,
    // -1, so the sign alone tells found from missing.
    const Case cases[] = {
        {10, 0}, {30, 2},  {50, 4},  // found
        {5, ~0}, {15, ~1}, {35, ~3}, {45, ~4}, {55, ~5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtraMath::BinarySearch(list, c.value), c.result) << c.value;
    }
    EXPECT_EQ(ExtraMath::BinarySearch(std::vector<int>{}, 3), -1);
    EXPECT_EQ(ExtraMath::BinarySearch(std::vector<int>{7}, 7), 0);
    EXPECT_EQ(ExtraMath::BinarySearch(std::vector<int>{7}, 8), ~1);
}

TEST(BinarySearch, MarginsKeepTheSearchAndInsertionInsideTheRange) {
    // Elements 0 and 4 are outside the searched range and deliberately out of order.
    const int keys[5] = {999, 20, 30, 40, -999};
    struct Case {
        int value;
        int result;
    };
    // 999 and -999 are in the array but outside the range, so they count as missing. Their
    // insertion indices stop at the ends of the range, 4 and 1, which keeps the outer elements in
    // place.
    const Case cases[] = {{20, 1}, {40, 3}, {5, ~1}, {25, ~2}, {35, ~3}, {999, ~4}, {-999, ~1}};
    for (const Case& c : cases) {
        // The bounds are checked inside the callback, so the count must be above zero for those
        // checks to mean anything.
        int compared = 0;
        const int result = ExtraMath::BinarySearchRange(
            5,
            [&](int i) {
                EXPECT_GE(i, 1);
                EXPECT_LE(i, 3);
                compared++;
                return detail::CompareValues(keys[i], c.value);
            },
            1, 1);
        EXPECT_EQ(result, c.result) << c.value;
        EXPECT_GT(compared, 0);
    }
}

// With nothing to search, the result is the complement of the leading margin, limited to between 0
// and the count. For a count of 2 and a margin of 5 that is ~2.
TEST(BinarySearch, EmptyRangeInsertsAtItsStart) {
    // The callback has to return an int to fit the search, but reaching it at all is the failure.
    const auto never = [](int) -> int {
        ADD_FAILURE() << "nothing may be compared";
        return 0;
    };
    struct Case {
        int count, marginMin, marginMax, result;
    };
    const Case cases[] = {
        {0, 0, 0, -1},                                 // empty list: complement of 0
        {1, 1, 0, ~1},                                 // one fixed leading element: insert after it
        {3, 1, 2, ~1}, {2, 2, 0, ~2},  {0, 1, 0, ~0},  // margin larger than the list: never past the end
        {2, 5, 0, ~2}, {4, -3, 9, ~0},                 // negative margins count as 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtraMath::BinarySearchRange(c.count, never, c.marginMin, c.marginMax), c.result)
            << c.count << " " << c.marginMin << " " << c.marginMax;
    }
}

struct Slot {
    int order;
    // Returns 5 and -5 rather than 1 and -1, so the search may rely only on the sign of a
    // comparison.
    int CompareTo(int value) const { return order < value ? -5 : (order > value ? 5 : 0); }
};

TEST(BinarySearch, ElementsCompareThemselvesOrThroughPointers) {
    const std::vector<Slot> slots = {{1}, {4}, {9}};
    EXPECT_EQ(ExtraMath::BinarySearch(slots, 4), 1);
    EXPECT_EQ(ExtraMath::BinarySearch(slots, 5), ~2);

    Slot a{2}, b{3}, c{8};
    // The search has to compare the slots pointed to and not the addresses, whose order says
    // nothing about the values.
    const std::vector<const Slot*> pointers = {&a, &b, &c};
    EXPECT_EQ(ExtraMath::BinarySearch(pointers, 8), 2);
    EXPECT_EQ(ExtraMath::BinarySearch(pointers, 0), ~0);

    // NaN sorts before every number, so a sorted list may hold it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> floats = {nan, -1.0f, 0.5f, 2.0f};
    EXPECT_EQ(ExtraMath::BinarySearch(floats, 0.5f), 2);
    // NaN has to compare equal to NaN here, unlike with the == operator, or it could never be
    // found.
    EXPECT_EQ(ExtraMath::BinarySearch(floats, nan), 0);
    EXPECT_EQ(ExtraMath::BinarySearch(floats, 1.0f), ~3);
}

// --- Triangles -----------------------------------------------------------------------------

TEST(Barycentric, WeightsOfProjectedPointsClampedAndNormalised) {
    // With legs of length 2 along the axes, a point's weight for p1 is x / 2, for p2 it is y / 2,
    // and p0 gets the rest. For (2, 2, 0) that gives (-1, 1, 1), which clamps to (0, 1, 1) and is
    // divided by its sum to (0, 0.5, 0.5).
    const glm::vec3 p0(0, 0, 0), p1(2, 0, 0), p2(0, 2, 0);
    struct Case {
        glm::vec3 point;
        glm::vec3 weights;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.0f}, {0.5f, 0.25f, 0.25f}},
        {{0.5f, 0.5f, 7.0f}, {0.5f, 0.25f, 0.25f}},  // off the plane: projected
        {{2.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{3.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},  // beyond p1: v 1.5, u -0.5 clamp to (0, 1, 0)
        {{2.0f, 2.0f, 0.0f}, {0.0f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        const glm::vec3 b = ExtraMath::GetBarycentric(c.point, p0, p1, p2);
        EXPECT_NEAR(b.x, c.weights.x, 1e-6f);
        EXPECT_NEAR(b.y, c.weights.y, 1e-6f);
        EXPECT_NEAR(b.z, c.weights.z, 1e-6f);
    }
    const glm::vec3 closest = ExtraMath::ClosestPointOnTriangle(glm::vec3(0.5f, 0.5f, 3.0f), p0, p1, p2);
    EXPECT_NEAR(closest.x, 0.5f, 1e-6f);
    EXPECT_NEAR(closest.y, 0.5f, 1e-6f);
    // All three vertices have z = 0, so z can be compared exactly.
    EXPECT_EQ(closest.z, 0.0f);
}

TEST(Barycentric, DegenerateTrianglesWeighTheNearestVertex) {
    struct Case {
        const char* what;
        glm::vec3 p0, p1, p2, point, weights;
    };
    // These triangles have no area to divide by, so the full weight goes to one vertex. The point
    // at x = 1.2 is 0.2 from p1 but 1.2 from p0, so p1 gets it. When all vertices are equally
    // near, p0 wins.
    const Case cases[] = {
        {"collinear, near p2", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {2.9f, 1, 0}, {0, 0, 1}},
        {"collinear, near p1", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1.2f, 0, 0}, {0, 1, 0}},
        {"one point", {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {0, 0, 0}, {1, 0, 0}},
        {"two equal vertices", {0, 0, 0}, {0, 0, 0}, {0, 4, 0}, {0, 3, 1}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        const glm::vec3 b = ExtraMath::GetBarycentric(c.point, c.p0, c.p1, c.p2);
        // The weights are exactly 0 or 1 here, so no tolerance is needed.
        EXPECT_EQ(b, c.weights) << c.what;
        const glm::vec3 closest = ExtraMath::ClosestPointOnTriangle(c.point, c.p0, c.p1, c.p2);
        EXPECT_TRUE(std::isfinite(closest.x) && std::isfinite(closest.y) && std::isfinite(closest.z)) << c.what;
    }
}

// --- Scalars -------------------------------------------------------------------------------

TEST(ExtraMathScalars, PowWrapsIn32Bits) {
    struct Case {
        int x;
        uint32_t pow;
        int result;
    };
    // An exponent of 0 gives 1 even for base 0. 2^31 wraps to INT_MIN and 2^32 to 0. The exponent
    // is unsigned, so 4000000001 is valid, and being odd it keeps the sign of -1.
    const Case cases[] = {
        {3, 0, 1},
        {0, 0, 1},
        {2, 10, 1024},
        {-2, 3, -8},
        {-3, 4, 81},
        {7, 1, 7},
        {2, 31, INT_MIN},
        {2, 32, 0},
        {3, 21, 1870418611},  // 3^21 mod 2^32
        {-1, 4000000001u, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtraMath::Pow(c.x, c.pow), c.result) << c.x << "^" << c.pow;
    }
    // 65536 squared is 2^32, whose low 32 bits are all zero.
    EXPECT_EQ(ExtraMath::Pow2(65536), 0);
    EXPECT_EQ(ExtraMath::Pow2(-46341), -2147479015);  // 2147488281 wrapped
    // The float overload keeps the fraction, and an int conversion on the way would lose it.
    EXPECT_EQ(ExtraMath::Pow2(-1.5f), 2.25f);
}

TEST(ExtraMathScalars, InverseLerpClampedMagnitudeAndPitch) {
    // Equal ends give 0 instead of a division by zero. The next result goes past 1 because nothing
    // is clamped, and the third range runs downwards: (3 - 4) / (2 - 4) = 0.5.
    EXPECT_EQ(ExtraMath::InverseLerpUnclamped(2, 2, 5), 0.0f);
    EXPECT_EQ(ExtraMath::InverseLerpUnclamped(0, 2, 5), 2.5f);
    EXPECT_EQ(ExtraMath::InverseLerpUnclamped(4, 2, 3), 0.5f);

    // A vector exactly at the limit stays as it is. Over the limit it is scaled as a whole and
    // keeps its direction: length 5 with limit 2.5 halves each component.
    EXPECT_EQ(ExtraMath::GetClampedMagnitude(glm::vec3(3, 0, 4), 5.0f), glm::vec3(3, 0, 4));
    EXPECT_EQ(ExtraMath::GetClampedMagnitude(glm::vec3(3, 0, 4), 2.5f), glm::vec3(1.5f, 0.0f, 2.0f));
    EXPECT_EQ(ExtraMath::GetClampedMagnitudeOne(glm::vec3(0.6f, 0.0f, 0.0f)), glm::vec3(0.6f, 0.0f, 0.0f));
    EXPECT_EQ(ExtraMath::GetClampedMagnitudeOne(glm::vec3(0, -4, 0)), glm::vec3(0, -1, 0));
    EXPECT_EQ(ExtraMath::Clamp01(glm::vec2(-1.0f, 0.5f)), glm::vec2(0.0f, 0.5f));

    EXPECT_EQ(ExtraMath::ToneOffsetToPitch(0.0f), 1.0f);
    // Twelve steps double the pitch and twelve steps down halve it, so one step multiplies it by
    // the twelfth root of 2.
    EXPECT_NEAR(ExtraMath::ToneOffsetToPitch(12.0f), 2.0f, 1e-5f);
    EXPECT_NEAR(ExtraMath::ToneOffsetToPitch(-12.0f), 0.5f, 1e-6f);
    EXPECT_EQ(ExtraMath::toneScale, static_cast<float>(std::pow(2.0, 1.0 / 12.0)));
    EXPECT_EQ(ExtraMath::third, 1.0f / 3.0f);
    EXPECT_EQ(ExtraMath::invMaxByte, 1.0f / 255.0f);
}

TEST(ExtraMathVectors, TurnsAndRotationFactors) {
    const glm::vec2 v(3.0f, -2.0f);
    // The turn maps (x, y) to (y, -x).
    EXPECT_EQ(ExtraMath::Rotate2D90(v), glm::vec2(-2.0f, -3.0f));  // clockwise
    EXPECT_EQ(ExtraMath::Rotate2D90(ExtraMath::Rotate2D90(v)), ExtraMath::Rotate2D180(v));
    EXPECT_EQ(ExtraMath::Rotate2D270(ExtraMath::Rotate2D90(v)), v);
    // y stays, while x takes the old z and z takes the negated old x.
    EXPECT_EQ(ExtraMath::Rotate90Y(glm::vec3(1, 2, 3)), glm::vec3(3, 2, -1));

    const glm::vec2 f = ExtraMath::GetRotate2DFactors(0.5f);
    // The factors are the cosine in x and the sine in y, for an angle in radians.
    EXPECT_EQ(f.x, static_cast<float>(std::cos(0.5)));
    EXPECT_EQ(f.y, static_cast<float>(std::sin(0.5)));
    // A quarter turn by factors is counter-clockwise, the opposite of Rotate2D90.
    const glm::vec2 turned = ExtraMath::ApplyRotate2DFactors(v, glm::vec2(0.0f, 1.0f));
    EXPECT_EQ(turned, ExtraMath::Rotate2D270(v));

    // The two extra arguments are y and w, in that order, and y goes between the two given
    // components.
    EXPECT_EQ(ExtraMath::GetXYZWfromXZ(glm::vec2(1, 2), 3, 4), glm::vec4(1, 3, 2, 4));
    EXPECT_EQ(ExtraMath::GetXZ(ExtraMath::XZtoXYZ(glm::vec2(5, 6), 9)), glm::vec2(5, 6));
    // Without a second argument the alpha becomes 0.
    EXPECT_EQ(ExtraMath::SetA(glm::vec4(0.1f, 0.2f, 0.3f, 0.4f)), glm::vec4(0.1f, 0.2f, 0.3f, 0.0f));
    EXPECT_EQ(ExtraMath::SetW(glm::vec3(1, 2, 3), 1.0f), glm::vec4(1, 2, 3, 1));
}

TEST(ExtraMathSwap, RotatesValuesLeft) {
    int a = 1, b = 2, c = 3, d = 4;
    ExtraMath::Swap(a, b);
    EXPECT_EQ(glm::ivec2(a, b), glm::ivec2(2, 1));
    // The previous call left a and b exchanged, so each step sets its values again. c and d still
    // hold 3 and 4 until a call uses them.
    a = 1, b = 2;
    ExtraMath::Swap(a, b, c);
    EXPECT_EQ(glm::ivec3(a, b, c), glm::ivec3(2, 3, 1));
    a = 1, b = 2, c = 3;
    // Each variable takes the value of the next one and the last takes the first: 1, 2, 3, 4
    // becomes 2, 3, 4, 1.
    ExtraMath::Swap(a, b, c, d);
    EXPECT_EQ(glm::ivec4(a, b, c, d), glm::ivec4(2, 3, 4, 1));

    glm::vec3 x(1), y(2), z(3);
    ExtraMath::Swap(x, y, z);
    // z must hold the old x, which shows that the first value was kept before x was overwritten.
    EXPECT_EQ(z, glm::vec3(1));
}

}  // namespace
}  // namespace Veln::Utils
