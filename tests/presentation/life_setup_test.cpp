// What the flocks are given: a spot beside every landing marker of the prop templates, and meshes
// whose second half of faces is the first half turned round (what the export leaves out).
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "architecture/props/prop_collider.h"
#include "architecture/props/prop_templates.h"
#include "engine/engine.h"
#include "presentation/life/bird_flock.h"
#include "presentation/life/butterfly_flock.h"
#include "presentation/life/life_meshes.h"
#include "presentation/life/life_setup.h"

namespace Kestrow::LifeTest {
namespace {

TEST(LifeSetup, EveryLandingMarkerOfTheTemplatesGetsItsSpot) {
    engine::ManualClock clock;
    engine::Runtime runtime(clock);
    Props::PropTemplates templates(Props::PropMaterials{});
    const int added = Life::AddLandings(templates.all());
    int birdSpots = 0, butterflySpots = 0;
    std::vector<Props::PropLandingSpot*> markers;
    for (const Props::Prop* p : templates.all()) {
        p->gameObject().GetComponentsInChildren<Props::PropLandingSpot>(true, markers);
        for (const Props::PropLandingSpot* m : markers) {
            const engine::GameObject& o = m->gameObject();
            const Props::PropCollider* box = o.GetComponent<Props::PropCollider>();
            ASSERT_NE(box, nullptr) << p->gameObject().name;
            EXPECT_EQ(box->layer, Props::PropCollider::Layer::Self) << "it must not push other props away";
            if (m->kind == Props::PropLandingSpot::Kind::Bird) {
                ASSERT_NE(o.GetComponent<Life::BirdLanding>(), nullptr);
                // Outward is up, relative to the prop; a perched bird faces the prop's +z.
                const glm::vec3 out =
                    glm::inverse(p->transform().rotation()) * o.transform().TransformDirection({-1, 0, 0});
                const glm::vec3 facing =
                    glm::inverse(p->transform().rotation()) * o.transform().TransformDirection({0, -1, 0});
                EXPECT_GT(out.y, 0.999f) << p->gameObject().name;
                EXPECT_GT(facing.z, 0.999f) << p->gameObject().name;
                birdSpots++;
            } else {
                ASSERT_NE(o.GetComponent<Life::ButterflyLanding>(), nullptr);
                butterflySpots++;
            }
        }
    }
    EXPECT_EQ(added, birdSpots + butterflySpots);
    EXPECT_GE(birdSpots, 6);       // chimneys, lamps, vanes, spires, lighthouses, hoists, sculptures
    EXPECT_GE(butterflySpots, 3);  // grass, flower beds, flower boxes
    EXPECT_EQ(Life::AddLandings(templates.all()), 0) << "a second pass adds nothing";
}

TEST(LifeMeshes, EachFaceOnceInTheFirstHalfAndItsBackInTheSecond) {
    const Life::GullPoses g = Life::MakeGullPoses();
    std::vector<std::shared_ptr<engine::Mesh>> meshes = {g.sit, g.halfSit, g.stand, g.land, g.flap, g.fly, g.glide};
    for (const auto& set : Life::MakeButterflyColourings())
        meshes.insert(meshes.end(), {set.flap, set.sit, set.sitFlap});
    for (const auto& m : meshes) {
        ASSERT_TRUE(m->Validate()) << m->name;
        const size_t half = m->triangles.size() / 2;
        ASSERT_EQ(half % 3, 0u) << m->name;
        const size_t halfVerts = m->vertices.size() / 2;
        for (size_t t = 0; t < half; t += 3) {
            // The back of a front triangle: the same corners, wound the other way, facing away.
            const uint16_t a = m->triangles[t], b = m->triangles[t + 1], c = m->triangles[t + 2];
            const uint16_t a2 = m->triangles[half + t], b2 = m->triangles[half + t + 1],
                           c2 = m->triangles[half + t + 2];
            ASSERT_EQ(m->vertices[a], m->vertices[a2]) << m->name;
            ASSERT_EQ(m->vertices[b], m->vertices[c2]) << m->name;
            ASSERT_EQ(m->vertices[c], m->vertices[b2]) << m->name;
            ASSERT_EQ(m->normals[a], -m->normals[a2]) << m->name;
            // The front faces where its winding says (the engine's fronts are clockwise on screen).
            const glm::vec3 n = glm::cross(m->vertices[b] - m->vertices[a], m->vertices[c] - m->vertices[a]);
            ASSERT_GT(glm::dot(glm::normalize(n), m->normals[a]), 0.5f) << m->name << " triangle " << t / 3;
            ASSERT_LT(a, halfVerts);
        }
        for (const glm::vec2& uv : m->uv)
            ASSERT_LE(uv.x, 1.0f) << m->name << ": u above 1.5 would cut faces from the export";
    }
    // Standing gulls reach down to their perch and no further.
    for (const auto& m : {g.stand, g.halfSit, g.sit}) {
        float low = 1.0f;
        for (const glm::vec3& v : m->vertices) low = std::min(low, v.y);
        EXPECT_NEAR(low, -0.04f, 0.006f) << m->name;
    }
}

}  // namespace
}  // namespace Kestrow::LifeTest
