#include "util/intersections.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Veln::Utils {
namespace {

glm::mat4 Box(glm::vec3 centre, glm::vec3 halfExtents, glm::quat rotation = glm::quat(1, 0, 0, 0)) {
    return glm::translate(glm::mat4(1.0f), centre) * glm::mat4_cast(rotation) *
           glm::scale(glm::mat4(1.0f), halfExtents);
}

glm::quat Turn(float degrees, glm::vec3 axis) { return glm::angleAxis(glm::radians(degrees), glm::normalize(axis)); }

TEST(OrientedBoxOrientedBox, FacesTouchingOverlapAndAGapSeparates) {
    struct Case {
        float distance;
        bool overlaps;
    };
    for (const Case c : {Case{2.0f, true}, Case{2.001f, false}, Case{1.0f, true}, Case{0.0f, true}}) {
        const glm::mat4 a = Box(glm::vec3(0.0f), glm::vec3(1.0f));
        const glm::mat4 b = Box(glm::vec3(c.distance, 0.0f, 0.0f), glm::vec3(1.0f));
        TestedAxes axes;
        EXPECT_EQ(Intersections::OrientedBoxOrientedBoxInternal(a, b, axes), c.overlaps) << c.distance;
        EXPECT_EQ(Intersections::OrientedBoxOrientedBox(b, a), c.overlaps) << c.distance;
        if (!c.overlaps) {
            // The first face axis (x of box0) already separates.
            EXPECT_EQ(axes.count, 0);
        }
    }
}

TEST(OrientedBoxOrientedBox, RepeatedAxesAreTestedOnce) {
    const glm::mat4 a = Box(glm::vec3(0.0f), glm::vec3(1.0f));
    TestedAxes axes;
    // Some stale content must not leak into the next test.
    axes.Add(glm::vec3(1, 0, 0));
    ASSERT_TRUE(Intersections::OrientedBoxOrientedBoxInternal(a, a, axes));
    // x, y, z of box0; box1's identical faces skipped; the cross products give the zero axis once
    // and -y, -z, -x (x cross y = z is a repeat, x cross z = -y is not).
    EXPECT_EQ(axes.count, 7);
    for (int i = 0; i < axes.count; i++) {
        for (int j = i + 1; j < axes.count; j++) {
            EXPECT_NE(axes.axes[static_cast<size_t>(i)], axes.axes[static_cast<size_t>(j)]);
        }
    }
}

// Box a is turned 45 degrees about z, so its +x extreme is an edge along z; box b is turned 45
// degrees about y, so its -x extreme is an edge along y. The two edges cross at right angles at
// a centre distance of 2 sqrt 2. None of the six face normals has x, so only the cross product
// of the two edge directions (z cross y = -x) separates them.
TEST(OrientedBoxOrientedBox, OnlyAnEdgeCrossEdgeAxisSeparates) {
    const glm::mat4 a = Box(glm::vec3(0.0f), glm::vec3(1.0f), Turn(45.0f, {0, 0, 1}));
    const float touching = 2.0f * std::sqrt(2.0f);
    for (const float gap : {0.01f, -0.01f}) {
        const glm::mat4 b = Box(glm::vec3(touching + gap, 0.0f, 0.0f), glm::vec3(1.0f), Turn(45.0f, {0, 1, 0}));
        TestedAxes axes;
        const bool overlaps = Intersections::OrientedBoxOrientedBoxInternal(a, b, axes);
        EXPECT_EQ(overlaps, gap < 0.0f) << gap;
        if (!overlaps) {
            // Every face axis passed before the edge axis separated.
            EXPECT_GE(axes.count, 6);
        }
    }
}

// Boxes with the same orientation but different sizes: all nine cross products are parallel to a
// face axis or zero, so the answer must be that of the plain axis-aligned test, touching included.
TEST(OrientedBoxOrientedBox, ParallelBoxesAgreeWithTheAxisAlignedTest) {
    const glm::vec3 half0(1.0f, 0.5f, 2.0f);
    const glm::vec3 half1(0.5f, 1.5f, 0.25f);
    const float steps[] = {-3.0f, -2.25f, -1.5f, -0.75f, 0.0f, 1.0f, 1.5f, 2.0f, 2.25f, 2.5f};
    int overlapping = 0;
    for (float x : steps) {
        for (float y : steps) {
            for (float z : steps) {
                const glm::vec3 c(x, y, z);
                const bool aligned = Intersections::BoxBox(-half0, half0, c - half1, c + half1);
                EXPECT_EQ(Intersections::OrientedBoxOrientedBox(Box(glm::vec3(0.0f), half0), Box(c, half1)), aligned)
                    << x << "," << y << "," << z;
                overlapping += aligned ? 1 : 0;
            }
        }
    }
    EXPECT_GT(overlapping, 0);
    EXPECT_LT(overlapping, 1000);
}

// A separation claim is a promise: no point of one box may lie inside the other.
TEST(OrientedBoxOrientedBox, NeverSeparatesBoxesThatShareAPoint) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> size(0.2f, 1.5f);
    int separated = 0;
    int overlapping = 0;
    for (int trial = 0; trial < 300; trial++) {
        const glm::mat4 a = Box(glm::vec3(0.0f), glm::vec3(size(rng), size(rng), size(rng)),
                                Turn(180.0f * unit(rng), {unit(rng), unit(rng), unit(rng) + 2.0f}));
        const glm::mat4 b =
            Box(2.0f * glm::vec3(unit(rng), unit(rng), unit(rng)), glm::vec3(size(rng), size(rng), size(rng)),
                Turn(180.0f * unit(rng), {unit(rng) + 2.0f, unit(rng), unit(rng)}));
        const bool overlaps = Intersections::OrientedBoxOrientedBox(a, b);
        EXPECT_EQ(overlaps, Intersections::OrientedBoxOrientedBox(b, a)) << trial;
        if (overlaps) {
            overlapping++;
            continue;
        }
        separated++;
        const glm::mat4 bInverse = glm::inverse(b);
        for (int i = 0; i <= 6; i++) {
            for (int j = 0; j <= 6; j++) {
                for (int k = 0; k <= 6; k++) {
                    const glm::vec3 local(i / 3.0f - 1.0f, j / 3.0f - 1.0f, k / 3.0f - 1.0f);
                    const glm::vec3 inB = glm::vec3(bInverse * (a * glm::vec4(local, 1.0f)));
                    ASSERT_FALSE(std::fabs(inB.x) < 0.999f && std::fabs(inB.y) < 0.999f && std::fabs(inB.z) < 0.999f)
                        << "trial " << trial;
                }
            }
        }
    }
    EXPECT_GT(separated, 20);
    EXPECT_GT(overlapping, 20);
}

// The plain test and the one that records its axes give one answer, on random boxes that often
// just touch.
TEST(OrientedBoxOrientedBox, AgreesWithTheRecordingTest) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int overlaps = 0;
    for (int i = 0; i < 2000; i++) {
        const auto box = [&] {
            const glm::vec3 centre = glm::round(glm::vec3(unit(random), unit(random), unit(random)) * 4.0f) * 0.5f;
            const glm::vec3 half(0.1f + std::fabs(unit(random)), 0.1f + std::fabs(unit(random)),
                                 0.1f + std::fabs(unit(random)));
            const glm::quat turn =
                i % 3 == 0 ? glm::quat(1, 0, 0, 0) : Turn(180.0f * unit(random), {unit(random), 1.0f, unit(random)});
            return Box(centre, half, turn);
        };
        const glm::mat4 a = box(), b = box();
        TestedAxes axes;
        const bool recorded = Intersections::OrientedBoxOrientedBoxInternal(a, b, axes);
        ASSERT_EQ(Intersections::OrientedBoxOrientedBox(a, b), recorded) << i;
        overlaps += recorded;
    }
    EXPECT_GT(overlaps, 200);
    EXPECT_LT(overlaps, 1800);
}

// The grid form must give the pairwise answer for every cell, boxes grazing cell faces, edges and
// corners included: boxes at random turns and sizes (flat ones too) against the 2-unit cells
// around them, and the diamond form of a turned box, on whole and half coordinates.
TEST(OrientedBoxAgainstCells, AgreesWithThePairwiseTestCellByCell) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // 2-unit cells, and for every other box cells of 1 x 0.5 x 1.5 units.
    glm::vec3 half(1.0f);
    const auto cell = [&](int x, int y, int z) {
        return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, z) * 2.0f * half + half) *
               glm::scale(glm::mat4(1.0f), half);
    };
    int overlaps = 0, tested = 0;
    for (int b = 0; b < 300; b++) {
        glm::vec3 centre(unit(random) * 3.0f, unit(random) * 3.0f, unit(random) * 3.0f);
        if (b % 3 == 0) centre = glm::round(centre * 2.0f) * 0.5f;
        glm::vec3 extents(0.05f + std::fabs(unit(random)), 0.05f + std::fabs(unit(random)),
                          0.05f + std::fabs(unit(random)));
        if (b % 5 == 0) extents.y = 1e-4f;
        const glm::quat turn = b % 4 == 0
                                   ? glm::quat(1, 0, 0, 0)
                                   : Turn(180.0f * unit(random), {unit(random), unit(random) + 1.5f, unit(random)});
        glm::mat4 box = Box(centre, extents, turn);
        if (b % 7 == 0) {
            const glm::vec4 c0 = box[0], c2 = box[2];
            box[0] = (c0 + c2) * 0.5f;
            box[2] = (c2 - c0) * 0.5f;
        }
        half = b % 2 == 0 ? glm::vec3(1.0f) : glm::vec3(0.5f, 0.25f, 0.75f);
        const OrientedBoxAgainstCells cells(box, cell(0, 0, 0));
        for (int z = -3; z <= 2; z++)
            for (int y = -3; y <= 2; y++)
                for (int x = -3; x <= 2; x++) {
                    const bool pairwise = Intersections::OrientedBoxOrientedBox(cell(x, y, z), box);
                    ASSERT_EQ(cells.Overlaps(cell(x, y, z)), pairwise)
                        << "box " << b << " cell " << x << " " << y << " " << z;
                    overlaps += pairwise;
                    tested++;
                }
    }
    // Both answers came up often.
    EXPECT_GT(overlaps, 1000);
    EXPECT_LT(overlaps, tested / 2);
}

TEST(BoxBox, TouchingCountsAsOverlap) {
    const glm::vec3 min0(0, 0, 0), max0(1, 1, 1);
    EXPECT_TRUE(Intersections::BoxBox(min0, max0, glm::vec3(1, 0, 0), glm::vec3(2, 1, 1)));
    EXPECT_TRUE(Intersections::BoxBox(min0, max0, glm::vec3(0.2f), glm::vec3(0.3f)));
    EXPECT_FALSE(Intersections::BoxBox(min0, max0, glm::vec3(1.01f, 0, 0), glm::vec3(2, 1, 1)));
    EXPECT_FALSE(Intersections::BoxBox(min0, max0, glm::vec3(0, 0, -2), glm::vec3(1, 1, -0.01f)));
}

TEST(TriangleRay, HitsOnlyInFrontAndOutOfPlane) {
    const glm::vec3 p1(0, 0, 0), p2(1, 0, 0), p3(0, 1, 0);
    struct Case {
        const char* what;
        Ray ray;
        bool hit;
    };
    const Case cases[] = {
        {"straight through", {{0.2f, 0.2f, -1.0f}, {0, 0, 1}}, true},
        {"from the other side", {{0.2f, 0.2f, 1.0f}, {0, 0, -3}}, true},
        {"pointing away", {{0.2f, 0.2f, 1.0f}, {0, 0, 1}}, false},
        {"beside the triangle", {{0.8f, 0.8f, -1.0f}, {0, 0, 1}}, false},
        {"through a vertex", {{1.0f, 0.0f, -1.0f}, {0, 0, 1}}, true},
        {"in the plane", {{-1.0f, 0.2f, 0.0f}, {1, 0, 0}}, false},
        {"starting on the triangle", {{0.2f, 0.2f, 0.0f}, {0, 0, 1}}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Intersections::TriangleRay(p1, p2, p3, c.ray), c.hit) << c.what;
    }
}

TEST(TriangleTriangle, SeparatedByBoxesPlanesOrEdgesUnlessCloseEnough) {
    const glm::vec3 p0(1, 0, 0), p1(0, 1, 0), p2(0, 0, 1);
    // Crossing the first triangle.
    EXPECT_TRUE(Intersections::TriangleTriangle(p0, p1, p2, {0.3f, 0.3f, -1}, {0.3f, 0.3f, 2}, {-1, -1, 0.5f}));
    // Sharing a vertex.
    EXPECT_TRUE(Intersections::TriangleTriangle(p0, p1, p2, p0, {2, 0, 0}, {2, 1, 0}));
    // Far away: the boxes do not even meet.
    EXPECT_FALSE(Intersections::TriangleTriangle(p0, p1, p2, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}));
    // Parallel and 0.4 below the first: the boxes overlap, the plane separates, a large enough
    // distance closes the gap.
    const glm::vec3 w0(0.3f, 0, 0), w1(0, 0.3f, 0), w2(0, 0, 0.3f);
    EXPECT_FALSE(Intersections::TriangleTriangle(p0, p1, p2, w0, w1, w2));
    EXPECT_FALSE(Intersections::TriangleTriangle(w0, w1, w2, p0, p1, p2));
    EXPECT_TRUE(Intersections::TriangleTriangle(p0, p1, p2, w0, w1, w2, 0.5f));
    // In the same plane, inside the bounding box, but past the long edge.
    const glm::vec3 q0(0, 0, 0), q1(2, 0, 0), q2(0, 2, 0);
    EXPECT_FALSE(Intersections::TriangleTriangle(q0, q1, q2, {1.2f, 1.2f, 0}, {2, 1.5f, 0}, {1.5f, 2, 0}));
    EXPECT_TRUE(Intersections::TriangleTriangle(q0, q1, q2, {0.9f, 0.9f, 0}, {2, 1.5f, 0}, {1.5f, 2, 0}));
}

TEST(OrientedBoxTriangle, OverlapsUnlessSomeAxisSeparates) {
    const glm::mat4 box = Box(glm::vec3(0.0f), glm::vec3(1.0f));
    // Through the middle, beside a face, and touching a face.
    EXPECT_TRUE(Intersections::OrientedBoxTriangle(box, {-3, -3, 0}, {3, -3, 0}, {0, 3, 0}));
    EXPECT_FALSE(Intersections::OrientedBoxTriangle(box, {1.5f, -3, 0}, {1.5f, 3, 0}, {5, 0, 0}));
    EXPECT_TRUE(Intersections::OrientedBoxTriangle(box, {1, -3, -3}, {1, 3, -3}, {1, 0, 3}));
    // A large triangle across the corner (1, 1, 1) in the plane x + y + z = s: only its own plane
    // can separate it from the box.
    for (const float s : {3.01f, 2.99f}) {
        const float big = s + 4.0f;
        EXPECT_EQ(Intersections::OrientedBoxTriangle(box, {big, -2, -2}, {-2, big, -2}, {-2, -2, big}), s < 3.0f) << s;
    }
    // A turned box: its corner reaches sqrt 2 along x.
    const glm::mat4 turned = Box(glm::vec3(0.0f), glm::vec3(1.0f), Turn(45.0f, {0, 0, 1}));
    EXPECT_TRUE(Intersections::OrientedBoxTriangle(turned, {1.4f, -3, -3}, {1.4f, 3, -3}, {1.4f, 0, 3}));
    EXPECT_FALSE(Intersections::OrientedBoxTriangle(turned, {1.42f, -3, -3}, {1.42f, 3, -3}, {1.42f, 0, 3}));
}

}  // namespace
}  // namespace Veln::Utils
