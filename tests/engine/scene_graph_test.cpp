/*
 * Tests the object tree: placement under parents, sibling order, component lookup, activation,
 * copying of templates, destruction and layer names. Most tests build a small hierarchy, change
 * one link or flag and check what that does further down. Lifecycle callbacks are read from the
 * journal that Recorder components write, so tests empty it before the step they measure. Tests
 * that provoke errors on purpose turn the log's echo off and on again around them, and read the
 * messages through a LogCapture.
 */
#include <glm/gtc/epsilon.hpp>

#include "engine_fixture.h"

namespace engine::testing {
namespace {

::testing::AssertionResult Near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-4f) {
    // Compares each component with the tolerance on its own. Returning an AssertionResult instead
    // of a bool lets a failure print both vectors.
    if (glm::all(glm::epsilonEqual(a, b, eps))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

using TransformTest = EngineTest;

TEST_F(TransformTest, ParentingKeepsWorldPlacementWhenAsked) {
    GameObject& parent = GameObject::Create("parent");
    // Position, turn and scale all differ from the identity, so leaving out any one of them when
    // converting gives a wrong result below.
    parent.transform().SetLocalPosition({10, 0, 5});
    parent.transform().SetLocalRotation(Euler(0, 90, 0));
    parent.transform().SetLocalScale({2, 2, 2});

    GameObject& kept = GameObject::Create("kept");
    kept.transform().SetLocalPosition({1, 2, 3});
    kept.transform().SetLocalRotation(Euler(0, 30, 0));
    // Without a second argument the world placement is kept, and the local values are worked out
    // anew from the parent's.
    kept.transform().SetParent(&parent.transform());
    EXPECT_TRUE(Near(kept.transform().position(), {1, 2, 3}));
    EXPECT_TRUE(Near(kept.transform().forward(), Euler(0, 30, 0) * glm::vec3(0, 0, 1)));
    EXPECT_TRUE(Near(kept.transform().lossyScale(), {1, 1, 1}));
    // (1,2,3) relative to the parent: minus (10,0,5) is (-9,2,-2); undo the turn and the scale.
    EXPECT_TRUE(Near(kept.transform().localPosition(), {1.0f, 1.0f, -4.5f}));

    GameObject& local = GameObject::Create("local");
    local.transform().SetLocalPosition({1, 2, 3});
    // With false the local values stay and the world placement follows from them: (1, 2, 3) is
    // scaled to (2, 4, 6), turned to (6, 4, -2) and moved to (16, 4, 3).
    local.transform().SetParent(&parent.transform(), false);
    EXPECT_TRUE(Near(local.transform().localPosition(), {1, 2, 3}));
    // +90 about y turns +z into +x (left-handed, clockwise seen from above).
    EXPECT_TRUE(Near(local.transform().position(), {10 + 6, 4, 5 - 2}));

    // And back out to the root again.
    kept.transform().SetParent(nullptr);
    // At the root local and world are the same, so the first position must come back.
    EXPECT_TRUE(Near(kept.transform().localPosition(), {1, 2, 3}));
    EXPECT_EQ(kept.transform().parent(), nullptr);
}

TEST_F(TransformTest, WorldMatricesFollowAncestorChanges) {
    GameObject& a = GameObject::Create("a");
    GameObject& b = GameObject::Create("b", &a.transform());
    GameObject& c = GameObject::Create("c", &b.transform());
    c.transform().SetLocalPosition({0, 0, 1});
    // Reading the position before each change matters: it lets the matrices be cached, so the next
    // read would show an old one that was not renewed.
    EXPECT_TRUE(Near(c.transform().position(), {0, 0, 1}));
    a.transform().SetLocalPosition({5, 0, 0});  // the cached matrices below must notice
    EXPECT_TRUE(Near(c.transform().position(), {5, 0, 1}));
    // A turn of -90 about y takes +z to -x, so the child's offset (0, 0, 1) becomes (-1, 0, 0).
    // Added to the (5, 0, 0) of the topmost object, that gives (4, 0, 0).
    b.transform().SetLocalRotation(Euler(0, -90, 0));
    EXPECT_TRUE(Near(c.transform().position(), {4, 0, 0}));
    EXPECT_TRUE(Near(c.transform().InverseTransformPoint(c.transform().TransformPoint({1, 2, 3})), {1, 2, 3}));
    // Sets a world position under a turned and moved ancestor, so it has to be converted to a
    // local one to read back the same.
    c.transform().SetPosition({7, 7, 7});
    EXPECT_TRUE(Near(c.transform().position(), {7, 7, 7}));
}

TEST_F(TransformTest, RefusesCycles) {
    LogCapture log;
    Log::SetEcho(false);
    GameObject& a = GameObject::Create("a");
    GameObject& b = GameObject::Create("b", &a.transform());
    // The new parent is already a child of this object, so accepting it would close a loop. The
    // next line tries the shortest loop, an object under itself. Each attempt logs one error and
    // leaves the links as they were.
    a.transform().SetParent(&b.transform());
    a.transform().SetParent(&a.transform());
    Log::SetEcho(true);
    EXPECT_EQ(a.transform().parent(), nullptr);
    EXPECT_EQ(b.transform().parent(), &a.transform());
    EXPECT_EQ(log.Count(LogLevel::Error), 2);
}

TEST_F(TransformTest, SiblingOrder) {
    GameObject& root = GameObject::Create("root");
    std::vector<GameObject*> kids;
    for (const char* n : {"a", "b", "c", "d"}) kids.push_back(&GameObject::Create(n, &root.transform()));
    // Reads the children anew on each call, so it shows the order at that moment.
    auto names = [&] {
        std::string s;
        for (int i = 0; i < root.transform().childCount(); i++) s += root.transform().GetChild(i).gameObject().name;
        return s;
    };
    EXPECT_EQ(names(), "abcd");
    EXPECT_EQ(kids[2]->transform().GetSiblingIndex(), 2);
    // The kids list keeps the order of creation: kids[3] is the object named d wherever it now
    // stands among its siblings.
    kids[3]->transform().SetSiblingIndex(0);
    EXPECT_EQ(names(), "dabc");
    kids[3]->transform().SetSiblingIndex(99);  // clamped
    EXPECT_EQ(names(), "abcd");
    kids[0]->transform().SetAsLastSibling();
    EXPECT_EQ(names(), "bcda");
    // This is c, which moves from second place in bcda to the front.
    kids[2]->transform().SetAsFirstSibling();
    EXPECT_EQ(names(), "cbda");
    // Reparenting appends; moving out closes the gap.
    GameObject& other = GameObject::Create("other");
    GameObject& x = GameObject::Create("x", &other.transform());
    x.transform().SetParent(&root.transform());
    EXPECT_EQ(names(), "cbdax");
    // This is b. The object named x has already left the other parent, so b arrives there as its
    // only child, with index 0.
    kids[1]->transform().SetParent(&other.transform());
    EXPECT_EQ(names(), "cdax");
    EXPECT_EQ(kids[1]->transform().GetSiblingIndex(), 0);
    // Four children are left, with indices 0 to 3, so 4 is the first one out of range.
    EXPECT_THROW(root.transform().GetChild(4), std::out_of_range);
    // Roots are ordered within their scene too.
    EXPECT_EQ(root.transform().GetSiblingIndex(), 0);
    // The other root was created later and so stood behind; index 0 puts it first in the scene's
    // list.
    other.transform().SetSiblingIndex(0);
    EXPECT_EQ(runtime.scenes().GetActiveScene().GetRootGameObjects()[0], &other);
}

// Not a Component, but polymorphic through its virtual destructor, which lets a lookup find it
// with a run-time cast.
struct Marker {
    virtual ~Marker() = default;
};
struct Plain : Component {};
// Its Marker part lies at another address than its Component part, so a lookup has to return an
// adjusted pointer, not the component's address under another type.
struct Marked : Component, Marker {};

TEST_F(EngineTest, ComponentLookUp) {
    // The tree is root with children a and b, and a1 below a. Root, a1 and b carry Marked, while a
    // carries only Plain.
    GameObject& root = GameObject::Create("root");
    GameObject& a = GameObject::Create("a", &root.transform());
    GameObject& a1 = GameObject::Create("a1", &a.transform());
    GameObject& b = GameObject::Create("b", &root.transform());
    Marked& m0 = root.AddComponent<Marked>();
    Marked& m1 = a1.AddComponent<Marked>();
    Marked& m2 = b.AddComponent<Marked>();
    Plain& p = a.AddComponent<Plain>();

    EXPECT_EQ(root.GetComponent<Marker>(), static_cast<Marker*>(&m0));  // through a mixin interface
    EXPECT_EQ(root.GetComponent<Plain>(), nullptr);
    // Casts are remembered per type: later objects of each type get their own pointers.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(a1.GetComponent<Marker>(), static_cast<Marker*>(&m1));
        EXPECT_EQ(b.GetComponent<Marker>(), static_cast<Marker*>(&m2));
        EXPECT_EQ(a.GetComponent<Marker>(), nullptr);
        // Asking for the base type must give the component's own pointer, even after the same
        // object was looked up as Marker.
        EXPECT_EQ(b.GetComponent<Component>(), static_cast<Component*>(&m2));
    }
    EXPECT_EQ(root.GetComponentInChildren<Plain>(), &p);
    EXPECT_EQ(a1.GetComponentInParent<Plain>(), &p);

    std::vector<Marked*> found{&m0};  // the list is cleared first
    root.GetComponentsInChildren(false, found);
    EXPECT_EQ(found, (std::vector<Marked*>{&m0, &m1, &m2}));  // pre-order

    // Switching off a takes a1 out of the search as well, although a1's own flag is still on.
    a.SetActive(false);
    root.GetComponentsInChildren(false, found);
    EXPECT_EQ(found, (std::vector<Marked*>{&m0, &m2}));
    root.GetComponentsInChildren(true, found);
    EXPECT_EQ(found, (std::vector<Marked*>{&m0, &m1, &m2}));
    EXPECT_EQ(root.GetComponentInChildren<Plain>(), nullptr);
    EXPECT_EQ(root.GetComponentInChildren<Plain>(true), &p);
    // A disabled component is still found; only inactive objects are skipped.
    m2.SetEnabled(false);
    // Gives two entries, root's and b's: b's component counts though disabled, and a1's is missing
    // because a is still inactive.
    root.GetComponentsInChildren(false, found);
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(EngineTest, ActivationFlowsDownTheHierarchy) {
    GameObject& a = GameObject::Create("a");
    GameObject& b = GameObject::Create("b", &a.transform());
    GameObject& c = GameObject::Create("c", &b.transform());
    c.AddComponent<Recorder>("c", 0);
    TakeJournal();

    // Only the object's own flag changes here. The child below keeps activeSelf true but is no
    // longer active in the hierarchy.
    b.SetActive(false);
    EXPECT_TRUE(a.activeInHierarchy());
    EXPECT_FALSE(b.activeInHierarchy());
    EXPECT_FALSE(c.activeInHierarchy());
    EXPECT_TRUE(c.activeSelf());
    a.SetActive(false);
    b.SetActive(true);  // still under an inactive parent: nothing wakes
    EXPECT_FALSE(c.activeInHierarchy());
    // One OnDisable for three changes: the object was already inactive when its topmost ancestor
    // went off, and switching the middle one on changed nothing for it. Callbacks follow the
    // effective state, not each flag.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"c.OnDisable"}));
    a.SetActive(true);
    EXPECT_TRUE(c.activeInHierarchy());
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"c.OnEnable"}));

    // Moving under an inactive parent deactivates; out again reactivates.
    GameObject& off = GameObject::Create("off");
    off.SetActive(false);
    c.transform().SetParent(&off.transform());
    EXPECT_FALSE(c.activeInHierarchy());
    c.transform().SetParent(nullptr);
    EXPECT_TRUE(c.activeInHierarchy());
    // Neither move touched the object's own flag; the change of parent alone caused both
    // callbacks.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"c.OnDisable", "c.OnEnable"}));
}

// Has one member for each case of copying: a plain value, pointers that must be redirected, and an
// event whose subscriptions stay behind.
struct Counter : Component {
    int value = 0;
    Counter* partner = nullptr;
    Transform* child = nullptr;
    Event<int> changed;
    // A copied component starts with the template's pointers. Remap turns a pointer to something
    // inside the template into its counterpart in the copy and returns a pointer to anything else
    // unchanged. Without this step the copy would still refer to the template.
    void OnCloned(const CloneMap& map) override {
        partner = map.Remap(partner);
        child = map.Remap(child);
    }
};
// The deleted copy constructor makes this a component that Instantiate cannot duplicate.
struct Unique : Component {
    Unique() = default;
    Unique(const Unique&) = delete;
    std::unique_ptr<int> p;
};

TEST_F(EngineTest, InstantiateCopiesTheTemplateDeeply) {
    // The test owns the template through this pointer. It is not active in the hierarchy, while a
    // copy made from it is.
    std::unique_ptr<GameObject> prefab = GameObject::CreatePrefab("prefab");
    prefab->layer = 3;
    prefab->transform().SetLocalPosition({1, 0, 0});
    // Creating an object under the template's transform makes it part of the template, so it is
    // copied along.
    GameObject& kid = GameObject::Create("kid", &prefab->transform());
    kid.SetActive(false);
    Counter& top = prefab->AddComponent<Counter>();
    Counter& inner = kid.AddComponent<Counter>();
    top.value = 7;
    // These two references point inside the template and must lead to the copied child afterwards.
    top.partner = &inner;
    top.child = &kid.transform();
    GameObject& outside = GameObject::Create("outside");
    Counter& far = outside.AddComponent<Counter>();
    inner.partner = &far;  // outside the template: kept as is
    int calls = 0;
    top.changed.Add([&](int) { calls++; });
    EXPECT_TRUE(prefab->isPrefab());
    EXPECT_FALSE(prefab->activeInHierarchy());

    GameObject& copy = Instantiate(*prefab);
    EXPECT_FALSE(copy.isPrefab());
    EXPECT_TRUE(copy.activeInHierarchy());
    EXPECT_EQ(copy.layer, 3);
    EXPECT_EQ(copy.transform().position(), glm::vec3(1, 0, 0));
    ASSERT_EQ(copy.transform().childCount(), 1);
    GameObject& copyKid = copy.transform().GetChild(0).gameObject();
    EXPECT_FALSE(copyKid.activeSelf());
    Counter* c = copy.GetComponent<Counter>();
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, &top);
    EXPECT_EQ(c->value, 7);
    // Compares with the copied child's component: a pointer left at the template's child would
    // fail here.
    EXPECT_EQ(c->partner, copyKid.GetComponent<Counter>());
    EXPECT_EQ(c->child, &copyKid.transform());
    EXPECT_EQ(copyKid.GetComponent<Counter>()->partner, &far);
    c->changed.Invoke(1);  // subscriptions are not copied
    EXPECT_EQ(calls, 0);

    // The component form hands back the copy's counterpart.
    GameObject& parent = GameObject::Create("parent");
    parent.transform().SetLocalPosition({0, 5, 0});
    // Copies the object that holds the component, here the child alone, and places it under the
    // given parent. Its local position is zero, so it ends up at the parent's (0, 5, 0).
    Counter* innerCopy = Instantiate(inner, &parent.transform());
    ASSERT_NE(innerCopy, nullptr);
    EXPECT_EQ(innerCopy->gameObject().transform().parent(), &parent.transform());
    EXPECT_EQ(innerCopy->gameObject().transform().position(), glm::vec3(0, 5, 0));

    LogCapture log;
    Log::SetEcho(false);
    prefab->AddComponent<Unique>();
    // The copy is still made: only the component that cannot be duplicated is left out, and an
    // error tells of it.
    GameObject& partial = Instantiate(*prefab);
    Log::SetEcho(true);
    EXPECT_EQ(partial.GetComponent<Unique>(), nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "cannot be copied"));
}

// A template larger than the map's first table: every reference inside it still reaches its
// copy after the table has grown several times.
TEST_F(EngineTest, InstantiateRemapsLargeTemplates) {
    std::unique_ptr<GameObject> prefab = GameObject::CreatePrefab("prefab");
    std::vector<Counter*> counters;
    Transform* parent = &prefab->transform();
    for (int i = 0; i < 300; i++) {
        GameObject& o = GameObject::Create("o" + std::to_string(i), parent);
        Counter& c = o.AddComponent<Counter>();
        c.value = i;
        counters.push_back(&c);
        // Each seventh object becomes the parent of those after it: 0 to 6 hang on the template
        // itself, 7 to 13 on object 6, and so on.
        if (i % 7 == 6) parent = &o.transform();  // some depth as well as breadth
    }
    for (size_t i = 0; i < counters.size(); i++) {
        // 37 and 53 share no factor with 300, so each object is the partner of exactly one other
        // entry, and likewise for child. The references run forwards and backwards: 0 points to
        // 11, and 8 to (296 + 11) % 300 = 7. The remapping therefore cannot rely on the target
        // having been copied earlier.
        counters[i]->partner = counters[(i * 37 + 11) % counters.size()];
        counters[i]->child = &counters[(i * 53 + 5) % counters.size()]->transform();
    }
    GameObject& copy = Instantiate(*prefab);
    std::vector<Counter*> copies;
    copy.GetComponentsInChildren<Counter>(true, copies);
    ASSERT_EQ(copies.size(), counters.size());
    std::vector<Counter*> byValue(copies.size(), nullptr);
    // The copied value is the index of the original, so the copies can be lined up without relying
    // on the order of the search.
    for (Counter* c : copies) byValue[static_cast<size_t>(c->value)] = c;
    for (size_t i = 0; i < byValue.size(); i++) {
        // An empty place would mean that a copy is missing or that two share a value.
        ASSERT_NE(byValue[i], nullptr);
        EXPECT_EQ(byValue[i]->partner, byValue[(i * 37 + 11) % byValue.size()]) << i;
        EXPECT_EQ(byValue[i]->child, &byValue[(i * 53 + 5) % byValue.size()]->transform()) << i;
    }
}

TEST_F(EngineTest, DestroyWaitsForTheEndOfTheFrame) {
    GameObject& a = GameObject::Create("a");
    GameObject& b = GameObject::Create("b", &a.transform());
    a.AddComponent<Recorder>("a", 0);
    b.AddComponent<Recorder>("b", 0);
    Frame();
    TakeJournal();
    // Only marks the object: it still counts as a root and no callback has run until the next
    // frame is over.
    a.Destroy();
    EXPECT_EQ(runtime.scenes().GetActiveScene().rootCount(), 1);
    EXPECT_TRUE(Journal().empty());
    Frame();
    EXPECT_EQ(runtime.scenes().GetActiveScene().rootCount(), 0);
    // The whole subtree is disabled before anything in it is destroyed, and parents come before
    // children in both passes.
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"a.OnDisable", "b.OnDisable", "a.OnDestroy", "b.OnDestroy"}));

    GameObject& c = GameObject::Create("c");
    c.AddComponent<Recorder>("c", 0);
    TakeJournal();
    // Does all of it inside the call, with no frame needed.
    c.DestroyImmediate();
    EXPECT_EQ(runtime.scenes().GetActiveScene().rootCount(), 0);
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"c.OnDisable", "c.OnDestroy"}));
}

TEST_F(EngineTest, LayersByName) {
    EXPECT_EQ(Layers::NameToLayer("Default"), 0);
    EXPECT_EQ(Layers::NameToLayer("UI"), 5);
    EXPECT_EQ(Layers::NameToLayer("Nope"), -1);
    Layers::SetName(9, "Props");
    EXPECT_EQ(Layers::NameToLayer("Props"), 9);
    // The unknown name adds no bit. Its layer number would be -1, which cannot be used as a shift,
    // so the mask is 1 + 512 = 513.
    EXPECT_EQ(Layers::GetMask({"Default", "Props", "Nope"}), (1u << 0) | (1u << 9));
    EXPECT_EQ(Layers::LayerToName(9), "Props");
    // A number that has no layer gives an empty name instead of failing.
    EXPECT_EQ(Layers::LayerToName(40), "");
}

}  // namespace
}  // namespace engine::testing
