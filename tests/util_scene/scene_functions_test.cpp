/*
 * Exercises the scene helpers on small object trees built anew in each test: walking a hierarchy,
 * creating objects, testing visibility, switching camera layers, collecting components and
 * searching sorted children. The fixture owns the clock and the engine runtime, which live as long
 * as one test. Expected results are exact, including the order of visited nodes and the complement
 * codes returned by searches that find nothing.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "util/scene/scene_functions.h"

namespace Veln::Utils {
namespace {

using engine::GameObject;
using engine::Transform;

class SceneFunctionsTest : public ::testing::Test {
protected:
    SceneFunctionsTest() : runtime(clock) {}
    // Members are built in declaration order, so the clock has to stay above the runtime that is
    // constructed from it.
    engine::ManualClock clock;
    engine::Runtime runtime;
};

// Joins the visited names with spaces, so one string comparison checks both the order and the set
// of nodes.
std::string Walk(Transform& root, bool includeInactive) {
    std::string s;
    for (Transform& t : SceneFunctions::EnumerateHirearchy(root, includeInactive)) {
        if (!s.empty()) s += " ";
        s += t.gameObject().name;
    }
    return s;
}

TEST_F(SceneFunctionsTest, HierarchyWalkIsPreOrderWithoutTheRoot) {
    GameObject& root = GameObject::Create("root");
    EXPECT_EQ(Walk(root.transform(), false), "");  // leafless root
    GameObject& a = GameObject::Create("A", &root.transform());
    GameObject& a1 = GameObject::Create("A1", &a.transform());
    GameObject::Create("A1x", &a1.transform());
    GameObject::Create("A2", &a.transform());
    GameObject& b = GameObject::Create("B", &root.transform());
    GameObject::Create("B1", &b.transform());
    EXPECT_EQ(Walk(root.transform(), false), "A A1 A1x A2 B B1");

    a.SetActive(false);  // pruned with its subtree, unless asked
    EXPECT_EQ(Walk(root.transform(), false), "B B1");
    EXPECT_EQ(Walk(root.transform(), true), "A A1 A1x A2 B B1");
    a.SetActive(true);
    a1.SetActive(false);
    b.SetActive(false);
    // A1x and B1 are active themselves but vanish with their inactive parents.
    EXPECT_EQ(Walk(root.transform(), false), "A A2");

    // Walking a subtree stays inside it, and each enumeration starts over.
    auto range = SceneFunctions::EnumerateHirearchy(a.transform(), true);
    int first = 0, second = 0;
    // The condition holds for every node, so this simply counts them: A1, A1x and A2. A1 is
    // inactive here and is included because the range was asked for inactive nodes.
    for (Transform& t : range) first += t.childCount() >= 0;
    for (Transform& t : range) second += t.childCount() >= 0;
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 3);

    SceneFunctions::HirearchyEnumerator e(root.transform(), true);
    ASSERT_TRUE(e.MoveNext());
    ASSERT_TRUE(e.MoveNext());
    // Two steps lead to A and then A1, the first of A's two children. After Dispose the numbers
    // stay and only the names turn to null.
    EXPECT_EQ(e.ToString(), "2, 0/2, A > A1");
    e.Dispose();
    EXPECT_EQ(e.ToString(), "2, 0/2, null > null");
}

TEST_F(SceneFunctionsTest, NewObjectsSitAtTheParentsOrigin) {
    GameObject& parent = GameObject::Create("parent");
    parent.transform().SetLocalPosition({4, 5, 6});
    parent.transform().SetLocalRotation(engine::Euler(0, 45, 0));
    GameObject& o = SceneFunctions::GetNewSceneObject("child", &parent.transform());
    EXPECT_EQ(o.transform().parent(), &parent.transform());
    EXPECT_EQ(o.transform().localPosition(), glm::vec3(0));
    EXPECT_EQ(o.transform().localScale(), glm::vec3(1));
    // A zero local offset lands on the parent's position, whatever the parent's rotation.
    EXPECT_EQ(o.transform().position(), glm::vec3(4, 5, 6));
    engine::Camera& cam = SceneFunctions::GetNewObject<engine::Camera>(&parent.transform());
    EXPECT_EQ(cam.gameObject().name, "GameObject");
    EXPECT_EQ(SceneFunctions::GetNewObject<engine::Camera>("named", nullptr).gameObject().name, "named");
}

TEST_F(SceneFunctionsTest, InViewIsStrict) {
    engine::Camera& cam = GameObject::Create("cam").AddComponent<engine::Camera>();
    cam.orthographic = true;  // viewport x = 0.5 + world x / 20 with size 5 and aspect 2
    cam.orthographicSize = 5.0f;
    cam.aspectOverride = 2.0f;
    // Size 5 and aspect 2 give a half width of 10, and both edges count as outside. A margin of
    // 0.1 widens the open range to -0.1 to 1.1: x = -11 maps to -0.05 and is in view, x = -13 maps
    // to -0.15 and is not. The margin does not loosen depth, so a point behind the camera stays
    // out even with 0.5.
    struct Case {
        glm::vec3 p;
        float margin;
        bool inView;
    } cases[] = {
        {{0, 0, 5}, 0, true},      {{-10, 0, 5}, 0, false},  // x exactly 0
        {{10, 0, 5}, 0, false},                              // x exactly 1
        {{-10, 0, 5}, 0.1f, true}, {{0, 5, 5}, 0, false},    // y exactly 1
        {{0, 0, 0}, 0, false},                               // depth 0 is not in front
        {{0, 0, -1}, 0.5f, false}, {{-11, 0, 5}, 0.1f, true}, {{-13, 0, 5}, 0.1f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SceneFunctions::InView(cam, c.p, c.margin), c.inView) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST_F(SceneFunctionsTest, SetSingleLayerTouchesOnlyThatLayer) {
    engine::Layers::SetName(8, "Props");
    engine::Camera& cam = GameObject::Create("cam").AddComponent<engine::Camera>();
    // Starts with bits 0 and 3. "Props" adds bit 8, "Default" clears bit 0, and an unknown name
    // leaves the mask as it is.
    cam.cullingMask = 0b1001;
    Extensions::SetSingleLayer(cam, "Props", true);
    EXPECT_EQ(cam.cullingMask, 0b1001u | (1u << 8));
    Extensions::SetSingleLayer(cam, "Default", false);
    EXPECT_EQ(cam.cullingMask, 0b1000u | (1u << 8));
    Extensions::SetSingleLayer(cam, "NoSuchLayer", false);
    EXPECT_EQ(cam.cullingMask, 0b1000u | (1u << 8));
}

struct Marked : engine::Component {
    int key = 0;
    // Comparing instead of subtracting keeps the sign right even when the keys are too far apart
    // for an int difference.
    int CompareTo(const Marked& other) const { return key < other.key ? -1 : (key > other.key ? 1 : 0); }
};

TEST_F(SceneFunctionsTest, ComponentListsComeFromThePoolWithInactiveOnes) {
    GameObject& root = GameObject::Create("root");
    root.AddComponent<Marked>();
    GameObject& off = GameObject::Create("off", &root.transform());
    off.AddComponent<Marked>();
    off.SetActive(false);
    // Counts the root's own component as well as the inactive child's. The list is borrowed, so it
    // has to go back to the pool after use.
    std::vector<Marked*>* list = GetListOfComponentsInChildren<Marked>(root);
    EXPECT_EQ(list->size(), 2u);
    ReturnToPool(list);
}

TEST_F(SceneFunctionsTest, BinarySearchOverChildren) {
    GameObject& parent = GameObject::Create("parent");
    const float xs[] = {1, 3, 5, 7, 9};
    for (float x : xs) {
        // Children are added in ascending x, and their keys match, because a binary search needs
        // sorted input.
        GameObject& c = GameObject::Create("c", &parent.transform());
        c.transform().SetLocalPosition({x, 0, 0});
        c.AddComponent<Marked>().key = static_cast<int>(x);
    }
    // A hit gives the child index, a miss the complement of the insertion index: 4 falls between 3
    // and 5, so it gives ~2 = -3. With margins 1/1 only 3, 5 and 7 are compared, so 9 is not found
    // though it exists and gives ~4. With margins 3/2 the range starts and ends at 3, hence ~3. A
    // leading margin of 9 is limited to the child count, hence ~5.
    struct Case {
        float x;
        int marginMin, marginMax, expected;
    } cases[] = {
        {5, 0, 0, 2},
        {1, 0, 0, 0},
        {9, 0, 0, 4},
        {0, 0, 0, -1},   // below all: ~0
        {10, 0, 0, ~5},  // above all n: ~n
        {4, 0, 0, ~2},
        // Margins 1/1: only children 1..3 are compared, insertion indices stay within 1..4.
        {1, 1, 1, ~1},
        {0, 1, 1, ~1},
        {9, 1, 1, ~4},
        {7, 1, 1, 3},
        {6, 1, 1, ~3},
        // An empty range gives the complement of its start, so a leading margin is kept.
        {5, 3, 2, ~3},
        {5, 0, 5, ~0},
        {5, 9, 0, ~5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " margins " << c.marginMin << "/" << c.marginMax);
        EXPECT_EQ(ExtraMathScene::BinarySearchTransformX(parent.transform(), c.x, c.marginMin, c.marginMax),
                  c.expected);
        Marked probe;
        probe.key = static_cast<int>(c.x);
        // Keys are ints, so the component search is compared only for whole x, which every row
        // here has. Both searches must then agree.
        if (static_cast<float>(probe.key) == c.x) {
            EXPECT_EQ(ExtraMathScene::BinarySearchComponent(parent.transform(), probe, c.marginMin, c.marginMax),
                      c.expected);
        }
    }
    GameObject& empty = GameObject::Create("empty");
    // With no children the insertion index is 0, and ~0 is -1.
    EXPECT_EQ(ExtraMathScene::BinarySearchTransformX(empty.transform(), 1.0f), -1);
}

}  // namespace
}  // namespace Veln::Utils
