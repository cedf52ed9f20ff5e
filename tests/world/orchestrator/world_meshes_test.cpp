#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/runtime.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow {
namespace {

TEST(WorldMeshes, MeshesComeBackClearedAndLastInFirstOut) {
    WorldMeshes pools;
    std::shared_ptr<engine::Mesh> a = pools.GetMesh();
    std::shared_ptr<engine::Mesh> b = pools.GetMesh();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->isDynamic());
    a->vertices.push_back(glm::vec3(1.0f));
    a->triangles.push_back(0);
    pools.ReturnMesh(a);
    pools.ReturnMesh(b);
    EXPECT_TRUE(a->vertices.empty() && a->triangles.empty());
    EXPECT_EQ(pools.GetMesh(), b);
    EXPECT_EQ(pools.GetMesh(), a);
    EXPECT_EQ(pools.CreatedMeshCount(), 2);
}

// Mesh objects are scene objects: handed out under their holder's scene object, parked inactive on
// the default layer under the pool's own, and handed out again before anything new is made.
TEST(WorldMeshes, MeshObjectsAreParkedAndHandedOutAgain) {
    engine::ManualClock clock;
    engine::Runtime runtime(clock);
    WorldMeshes pools;
    engine::GameObject& holderObject = engine::GameObject::Create("Holder");
    MeshHolder parent;
    parent.sceneParent = &holderObject.transform();
    MeshObject* object = pools.GetMeshFilter(&parent);
    ASSERT_NE(object->sharedMesh(), nullptr);
    EXPECT_EQ(object->parent, &parent);
    EXPECT_EQ(parent.children, std::vector<MeshObject*>{object});
    engine::GameObject& o = *object->gameObject;
    EXPECT_EQ(o.transform().parent(), &holderObject.transform());
    EXPECT_TRUE(o.activeInHierarchy());
    EXPECT_EQ(o.GetComponent<engine::MeshFilter>(), object->filter);
    EXPECT_EQ(o.GetComponent<engine::MeshRenderer>(), object->renderer);
    o.layer = 7;
    o.transform().SetLocalPosition(glm::vec3(1.0f, 2.0f, 3.0f));
    o.transform().SetLocalScale(glm::vec3(0.5f));
    std::shared_ptr<engine::Mesh> mesh = object->sharedMesh();
    mesh->vertices.push_back(glm::vec3(1.0f));

    pools.ReturnMeshFilter(object);
    EXPECT_TRUE(parent.children.empty());
    EXPECT_FALSE(o.activeSelf());
    EXPECT_NE(o.transform().parent(), &holderObject.transform());
    EXPECT_EQ(o.layer, 0);
    EXPECT_EQ(o.transform().localPosition(), glm::vec3(0.0f));
    EXPECT_EQ(o.transform().localScale(), glm::vec3(1.0f));
    EXPECT_EQ(object->sharedMesh(), nullptr);
    EXPECT_EQ(pools.ParkedMeshFilterCount(), 1);
    EXPECT_EQ(pools.PooledMeshCount(), 1);
    EXPECT_TRUE(mesh->vertices.empty());

    // The parked object and the pooled mesh are reused before anything new is made; a holder
    // without a scene object of its own keeps its objects under the pool's.
    MeshHolder other;
    MeshObject* again = pools.GetMeshFilter(&other);
    EXPECT_EQ(again, object);
    EXPECT_TRUE(again->gameObject->activeInHierarchy());
    EXPECT_EQ(again->sharedMesh(), mesh);
    EXPECT_EQ(pools.CreatedMeshFilterCount(), 1);

    // Returning only the object keeps its mesh on it.
    pools.ReturnMeshFilterOnly(again);
    EXPECT_EQ(again->sharedMesh(), mesh);
    MeshObject* only = pools.GetMeshFilterOnly(&other);
    EXPECT_EQ(only->sharedMesh(), mesh);

    // Returning a container's objects empties it, last child first.
    MeshObject* second = pools.GetMeshFilter(&other);
    pools.ReturnMeshFilters(&other);
    EXPECT_TRUE(other.children.empty());
    EXPECT_EQ(pools.ParkedMeshFilterCount(), 2);
    EXPECT_EQ(pools.GetMeshFilterOnly(&other), only);  // parked last
    (void)second;
}

TEST(WorldMeshes, RefillTopsBothPoolsUpToTenWithinTheBudget) {
    engine::ManualClock clock;
    engine::Runtime runtime(clock);
    WorldMeshes pools;
    int allowed = 4;
    const KeepGoingTest budget = [&allowed] { return allowed-- > 0; };
    EXPECT_TRUE(pools.IterateRefillPools(budget));
    EXPECT_EQ(pools.ParkedMeshFilterCount(), 5);
    EXPECT_EQ(pools.PooledMeshCount(), 0);
    allowed = 100;
    EXPECT_FALSE(pools.IterateRefillPools(budget));
    EXPECT_EQ(pools.ParkedMeshFilterCount(), 10);
    EXPECT_EQ(pools.PooledMeshCount(), 10);
    EXPECT_FALSE(pools.IterateRefillPools(budget));
    EXPECT_EQ(pools.CreatedMeshCount(), 10);
}

}  // namespace
}  // namespace Kestrow
