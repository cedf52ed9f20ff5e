/*
 * Casts rays at boxes and upright prisms and checks what PhysicsWorld reports. The small scenes
 * have answers that can be worked out by hand, covering nearest hits, masks, limits, handle reuse
 * and shapes that cannot be hit. The last test has no such answers, so it compares a crowded world
 * with a search that casts at one shape at a time. Column supplies the prism points, relative to
 * the position given to AddConvexMesh.
 */
#include "engine/physics/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <glm/geometric.hpp>

namespace engine::physics {
namespace {

// A column like the world's: a ring of n points at two heights straight above each other.
std::vector<glm::vec3> Column(int n, float radius, float y0 = -0.7f, float y1 = 0.3f, float phase = 0.0f) {
    std::vector<glm::vec3> points;
    // Each step adds a lower and an upper point at the same angle, 2n in all. With the default
    // heights a column placed at y = 0.5 reaches from -0.2 to 0.8.
    for (int k = 0; k < n; k++) {
        const float a = phase + 6.2831853f * static_cast<float>(k) / static_cast<float>(n);
        points.emplace_back(radius * std::cos(a), y0, radius * std::sin(a));
        points.emplace_back(radius * std::cos(a), y1, radius * std::sin(a));
    }
    return points;
}

// Only the four corners of the 2 by 2 square may remain: (1, 0) and (2, 1) lie on edges, (1, 1)
// lies inside and (0, 0) is listed twice.
TEST(ConvexHull2D, DropsInnerCollinearAndRepeatedPoints) {
    const std::vector<glm::vec2> points = {{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}, {1, 1}, {0, 0}, {2, 1}};
    const std::vector<glm::vec2> hull = ConvexHull2D(points);
    ASSERT_EQ(hull.size(), 4u);
    float area = 0.0f;
    for (size_t i = 0; i < hull.size(); i++) {
        const glm::vec2 a = hull[i], b = hull[(i + 1) % hull.size()];
        // Each edge adds a cross product, and the sum is twice the signed area: here 0 + 4 + 4 + 0
        // = 8, so 4 after halving. The modulo above closes the loop, and a clockwise hull would
        // give -4.
        area += a.x * b.y - a.y * b.x;
    }
    EXPECT_FLOAT_EQ(area * 0.5f, 4.0f);  // counter-clockwise: positive
    // Points on one line enclose no area, so fewer than three corners come back.
    EXPECT_LT(ConvexHull2D(std::vector<glm::vec2>{{0, 0}, {1, 1}, {2, 2}}).size(), 3u);
}

TEST(PhysicsWorld, BoxAndPrismHitsWithDistanceAndNormal) {
    PhysicsWorld world;
    int boxTag = 0, prismTag = 0;
    world.AddBox(glm::vec3(0, -1, 0), glm::vec3(10, 2, 10), 9, &boxTag);
    // The phase of an eighth turn puts the corners on the diagonals, so the sides face along x and
    // z at cos 45° = 0.7071 from the axis. Placed at y = 2.5 the prism spans 2 to 3, which makes
    // the first distance 10 - 3 = 7.
    const std::vector<glm::vec3> column = Column(4, 1.0f, -0.5f, 0.5f, 0.785398f);  // a square of half side 0.7071
    world.AddConvexMesh(column, glm::vec3(0, 2.5f, 0), 8, &prismTag);

    struct Case {
        glm::vec3 origin, dir;
        void* tag;
        float distance;
        glm::vec3 normal;
    };
    const float s = 0.70710677f;
    const Case cases[] = {
        {{0, 10, 0}, {0, -1, 0}, &prismTag, 7.0f, {0, 1, 0}},         // top cap of the prism
        {{3, 0.5f, 3}, {0, -1, 0}, &boxTag, 0.5f, {0, 1, 0}},         // slab top beside the prism
        {{-5, 2.5f, 0}, {1, 0, 0}, &prismTag, 5.0f - s, {-1, 0, 0}},  // prism side
        {{0, 2.5f, -9}, {0, 0, 2}, &prismTag, 9.0f - s, {0, 0, -1}},  // direction need not be unit
        {{0, -1, 9}, {0, 0, -1}, &boxTag, 4.0f, {0, 0, 1}},           // box side
    };
    for (const Case& c : cases) {
        const auto hit = world.Raycast(Ray{c.origin, c.dir});
        ASSERT_TRUE(hit.has_value());
        EXPECT_EQ(hit->userData, c.tag);
        // Distances are in world units whatever the length of the direction: the case with
        // direction (0, 0, 2) still expects 9 - s, not half of it.
        EXPECT_NEAR(hit->distance, c.distance, 1e-5f);
        EXPECT_NEAR(glm::length(hit->normal - c.normal), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::length(hit->point - (c.origin + glm::normalize(c.dir) * c.distance)), 0.0f, 1e-4f);
    }
}

TEST(PhysicsWorld, MasksDistanceInsideStartsAndDisabledColliders) {
    PhysicsWorld world;
    const ColliderId column = world.AddConvexMesh(Column(6, 0.6f), glm::vec3(0, 0.5f, 0), 8);
    const Ray down{glm::vec3(0, 5, 0), glm::vec3(0, -1, 0)};
    EXPECT_TRUE(world.Raycast(down, 1u << 8).has_value());
    EXPECT_FALSE(world.Raycast(down, 1u << 9).has_value());
    EXPECT_FALSE(world.Raycast(down, 4.0f, 1u << 8).has_value());  // top at 0.8, 4.2 away
    EXPECT_TRUE(world.Raycast(down, 4.2f, 1u << 8).has_value());
    EXPECT_FALSE(world.Raycast(Ray{glm::vec3(0, 0.5f, 0), glm::vec3(0, -1, 0)}).has_value());  // starts inside
    // A zero direction is a miss, not an error.
    EXPECT_FALSE(world.Raycast(Ray{glm::vec3(0, 5, 0), glm::vec3(0)}).has_value());
    EXPECT_FALSE(world.Raycast(Ray{glm::vec3(0, 5, 0), glm::vec3(0, 1, 0)}).has_value());  // behind
    world.SetEnabled(column, false);
    EXPECT_FALSE(world.Raycast(down).has_value());
    // Enabled again first, so the miss after the layer change cannot come from the disabled state.
    world.SetEnabled(column, true);
    world.SetLayer(column, 40);  // not a layer: never hit
    EXPECT_FALSE(world.Raycast(down).has_value());
}

TEST(PhysicsWorld, RemovedHandlesGoStaleAndSlotsAreReused) {
    PhysicsWorld world;
    const ColliderId a = world.AddBox(glm::vec3(0), glm::vec3(1), 0);
    world.Remove(a);
    EXPECT_FALSE(world.IsValid(a));
    EXPECT_EQ(world.colliderCount(), 0);
    const ColliderId b = world.AddBox(glm::vec3(5, 0, 5), glm::vec3(1), 0);
    // The slot is the same but the handles differ, so an old handle cannot reach the collider that
    // now uses its slot.
    EXPECT_EQ(b.index, a.index);
    EXPECT_NE(b, a);
    // Had this reached b, the box would cover x = 0 and the first ray below would hit.
    world.SetBox(a, glm::vec3(0), glm::vec3(100));  // stale: ignored
    world.Remove(a);
    EXPECT_TRUE(world.IsValid(b));
    EXPECT_FALSE(world.Raycast(Ray{glm::vec3(0, 5, 0), glm::vec3(0, -1, 0)}).has_value());
    EXPECT_TRUE(world.Raycast(Ray{glm::vec3(5, 5, 5), glm::vec3(0, -1, 0)}).has_value());
    // A move has to take effect at both ends: found at the new place and no longer at the old one.
    world.SetPosition(b, glm::vec3(0));
    EXPECT_TRUE(world.Raycast(Ray{glm::vec3(0, 5, 0), glm::vec3(0, -1, 0)}).has_value());
    EXPECT_FALSE(world.Raycast(Ray{glm::vec3(5, 5, 5), glm::vec3(0, -1, 0)}).has_value());
}

TEST(PhysicsWorld, DegenerateAndNonFiniteShapesAreNeverHit) {
    PhysicsWorld world;
    // All z are 0, so seen from above the points form a line and the prism has no outline to hit.
    const std::vector<glm::vec3> line = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 1, 0}};
    world.AddConvexMesh(line, glm::vec3(0), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    world.AddBox(glm::vec3(nan, 0, 0), glm::vec3(1), 0);
    // Both shapes are still accepted and counted; they just never answer a ray.
    EXPECT_EQ(world.colliderCount(), 2);
    // Steps of 0.25 are exact in binary, so the sweep includes both ends and passes along the
    // whole line.
    for (float x = -1.0f; x <= 3.0f; x += 0.25f) {
        EXPECT_FALSE(world.Raycast(Ray{glm::vec3(x, 5, 0.0f), glm::vec3(0, -1, 0)}).has_value());
    }
}

// The grid must find exactly what testing every collider finds, and look at far fewer of them.
TEST(PhysicsWorld, GridCastsAgreeWithTestingEveryCollider) {
    // The fixed seed repeats the same scene and rays on every run of a build, so a failing cast
    // number can be looked up again.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    struct Shape {
        std::vector<glm::vec3> points;
        glm::vec3 position;
        int layer;
    };
    std::vector<Shape> shapes;
    PhysicsWorld world(1.0f);
    for (int i = 0; i < 3000; i++) {
        Shape shape;
        shape.points =
            Column(3 + static_cast<int>(unit(rng) * 4.0f), 0.4f + 0.3f * unit(rng), -0.7f, 0.3f, unit(rng) * 6.28f);
        // Heights are whole levels plus 0.5, and a column is 1 high, so columns on neighbouring
        // levels meet: the lowest ends at 0.8, where the next begins.
        shape.position =
            glm::vec3(40.0f * unit(rng) - 20.0f, static_cast<float>(static_cast<int>(unit(rng) * 8.0f)) + 0.5f,
                      40.0f * unit(rng) - 20.0f);
        shape.layer = unit(rng) < 0.9f ? 8 : 16;
        // Tags start at 1 because null is kept for the floor box.
        world.AddConvexMesh(shape.points, shape.position, shape.layer,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)));
        shapes.push_back(shape);
    }
    world.AddBox(glm::vec3(0, -1, 0), glm::vec3(100, 2, 100), 9, nullptr);

    // Holds one collider at a time, added and removed around each cast, so no other shape can
    // affect the answer.
    PhysicsWorld single(1.0f);
    long gridTested = 0;
    for (int cast = 0; cast < 400; cast++) {
        const glm::vec3 origin(60.0f * unit(rng) - 30.0f, 5.0f + 20.0f * unit(rng), 60.0f * unit(rng) - 30.0f);
        const glm::vec3 target(30.0f * unit(rng) - 15.0f, 0.0f, 30.0f * unit(rng) - 15.0f);
        const Ray ray{origin, target - origin};
        // Every third cast sees layer 8 alone. It passes through the floor and the layer 16
        // columns, and so may hit nothing.
        const uint32_t mask = cast % 3 == 0 ? (1u << 8) : PhysicsWorld::allLayers;
        const auto hit = world.Raycast(ray, mask);
        // Read straight after the cast, as the count belongs to the latest one. The casts below go
        // to the other world and leave it alone.
        gridTested += world.lastTestedCount();

        // Brute force: one world per shape is too slow, so test each shape in a world of its own kind.
        float best = std::numeric_limits<float>::infinity();
        void* bestTag = nullptr;
        for (size_t i = 0; i < shapes.size(); i++) {
            if (((mask >> shapes[i].layer) & 1u) == 0) continue;
            const ColliderId id = single.AddConvexMesh(shapes[i].points, shapes[i].position, shapes[i].layer);
            if (const auto h = single.Raycast(ray, mask); h && h->distance < best) {
                best = h->distance;
                bestTag = reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1));
            }
            single.Remove(id);
        }
        // The floor is on layer 9, so it takes part only when the mask includes that bit.
        if ((mask >> 9) & 1u) {
            const ColliderId id = single.AddBox(glm::vec3(0, -1, 0), glm::vec3(100, 2, 100), 9);
            if (const auto h = single.Raycast(ray, mask); h && h->distance < best) {
                best = h->distance;
                bestTag = nullptr;
            }
            single.Remove(id);
        }
        if (!std::isfinite(best)) {
            EXPECT_FALSE(hit.has_value()) << cast;
            continue;
        }
        ASSERT_TRUE(hit.has_value()) << cast;
        EXPECT_FLOAT_EQ(hit->distance, best) << cast;
        // EXPECT_FLOAT_EQ allows a few units in the last place. Distances that are not exactly
        // equal may come from a near tie between two shapes, so the tags are compared only on an
        // exact match.
        if (hit->distance != best) continue;
        if (bestTag) {
            EXPECT_EQ(hit->userData, bestTag) << cast;
        }
    }
    // The average per cast, rounded down, so the 400 casts together must test fewer than 80000
    // colliders.
    EXPECT_LT(gridTested / 400, 200);  // of 3001
}

}  // namespace
}  // namespace engine::physics
