// Prop instances and pools: first use, reuse, node links and mesh items of a new instance,
// removal from a container, return of anchors with their wires, the budgeted return and the
// re-registration when the placer is enabled.
#include <algorithm>

#include "architecture/module_container.h"
#include "core/layer_master.h"
#include "core/material_master.h"
#include "props_fixture.h"

namespace KestrowTest {
namespace {

using Kestrow::Graphs::ModuleContainer;
using Layer = PropCollider::Layer;

// Helpers for the pool tests. Instances come from the placer's GetProp, go through Place to be
// shown, and end in ReturnProp or in a container's removal.
class PropPools : public PropsTest {
protected:
    ModuleContainer& Container() {
        return engine::GameObject::Create("container", &world->transform()).AddComponent<ModuleContainer>();
    }
    // Adds the filter and renderer pair. Without a material the renderer gets no shared one, and
    // the tests below rely on that: such a part is batched, while one given hole0 keeps drawing by
    // itself.
    static engine::MeshFilter& MeshPart(engine::GameObject& o, std::shared_ptr<engine::Material> material = nullptr) {
        engine::MeshFilter& mf = o.AddComponent<engine::MeshFilter>();
        mf.sharedMesh = std::make_shared<engine::Mesh>(o.name);
        engine::MeshRenderer& r = o.AddComponent<engine::MeshRenderer>();
        if (material) r.SetSharedMaterial(std::move(material));
        return mf;
    }
    // Sets an instance's nodes up and shows its root the way placement does: a part starts with
    // one reason to hide per hidden parent.
    void Place(Prop& instance) {
        // The search has to include inactive objects, because instances leave GetProp hidden. The
        // instance needs at least one node, since the first one found is taken as the root's.
        std::vector<PropNode*> nodes;
        instance.gameObject().GetComponentsInChildren<PropNode>(true, nodes);
        // Clears whatever an earlier placement left before counting again. With one hidden parent
        // a node ends at hideCount 1; a root without parents stays at 0 and so can be shown.
        for (PropNode* node : nodes) {
            node->turnedOn = false;
            node->hideCount = 0;
            node->gameObject().SetActive(false);
            for (int q = 0; q < node->parentCount; q++) {
                if (!node->Parent(q)->turnedOn) placer->ChangeHideCount(*node, true);
            }
        }
        // Only the root is checked directly. The nodes below are reached from it, as their reason
        // to hide goes away once the parent is on.
        placer->RecursiveCheck(*nodes[0]);
    }
};

TEST_F(PropPools, FirstUseMakesTheHolderAndReturnedInstancesAreReused) {
    Prop& lamp = Template("Lamp", 0.5f);
    ModuleContainer& container = Container();
    EXPECT_TRUE(placer->srcProps.empty());

    Prop& a = placer->GetProp(lamp, &container.transform());
    ASSERT_EQ(placer->srcProps.size(), 1u);
    EXPECT_EQ(placer->srcProps[0], &lamp);
    // The lookup with at throws if GetProp made no holder for this template, so a missing pool
    // cannot pass unnoticed.
    engine::Transform* holder = placer->propPools.at(&lamp);
    EXPECT_EQ(holder->parent(), placer->propPoolContainer);
    EXPECT_EQ(a.srcProp, &lamp);
    EXPECT_EQ(&a.transform().parent()->gameObject(), &container.gameObject());

    Place(a);
    // Moves the priority away from the template's 0.5, so that reading 0.5 after the return proves
    // that ReturnProp restored it.
    a.GetComponent<PropNode>()->priority = 0.9f;
    placer->ReturnProp(a);
    EXPECT_EQ(a.transform().parent(), holder);
    EXPECT_FLOAT_EQ(a.GetComponent<PropNode>()->priority, 0.5f);
    EXPECT_FALSE(a.GetComponent<PropNode>()->hasBeenTurnedOn);

    // The pool held exactly one instance, so the second request has to yield the same object and
    // leave the holder empty. The template is already known, hence srcProps stays at one entry.
    Prop& b = placer->GetProp(lamp, &container.transform());
    EXPECT_EQ(&b, &a);
    EXPECT_EQ(holder->childCount(), 0);
    EXPECT_EQ(placer->srcProps.size(), 1u);
}

TEST_F(PropPools, FreshAndPooledInstancesComeOutHiddenAndDrawOnlyOnceShown) {
    Kestrow::MaterialMaster materials;
    auto hole = std::make_shared<engine::Material>("hole0");
    materials.hole0 = hole.get();
    placer->materialMaster = &materials;
    // The part uses the same material as materials.hole0, which keeps it out of batching. A
    // batched part would have its own renderer switched off and could never show up in the list.
    Prop& door = Template("Door", 0.5f);
    // Drawn by its own renderer, so the renderer list shows whether the part is live.
    const engine::MeshRenderer* templateRenderer =
        MeshPart(door.gameObject(), hole).GetComponent<engine::MeshRenderer>();
    ModuleContainer& container = Container();
    // Compares addresses only, so it can be asked about a renderer that is not in the list.
    auto listed = [](const engine::MeshRenderer* r) {
        const auto& all = engine::MeshRenderer::allRenderers();
        return std::find(all.begin(), all.end(), r) != all.end();
    };

    // The first round has an empty pool and makes a new instance. Its ReturnProp at the end fills
    // the pool, so the second round runs the same checks on a reused one.
    for (const char* round : {"fresh", "pooled"}) {
        Prop& p = placer->GetProp(door, &container.transform());
        const engine::MeshRenderer* r = p.GetComponent<engine::MeshRenderer>();
        ASSERT_NE(r, templateRenderer) << round;
        EXPECT_EQ(&p.transform().parent()->gameObject(), &container.gameObject()) << round;
        EXPECT_FALSE(p.gameObject().activeSelf()) << round;
        EXPECT_FALSE(listed(r)) << round;
        Place(p);
        EXPECT_TRUE(p.gameObject().activeInHierarchy()) << round;
        EXPECT_TRUE(listed(r)) << round;
        // Returning has to take the renderer off the list again; otherwise the hidden check at the
        // start of the second round would fail.
        placer->ReturnProp(p);
        EXPECT_FALSE(listed(r)) << round;
    }
}

TEST_F(PropPools, NewInstancesLinkNearestNodesAndListTheirMeshParts) {
    Kestrow::MaterialMaster materials;
    auto hole = std::make_shared<engine::Material>("hole0");
    materials.hole0 = hole.get();
    placer->materialMaster = &materials;

    Prop& house = Template("House");
    engine::GameObject& root = house.gameObject();
    MeshPart(root);                                       // batched
    engine::GameObject& plain = Part(root, "plain");      // no node: meshes go to the root's list
    MeshPart(plain, hole);                                // hole0: not batched
    engine::GameObject& shutter = Part(root, "shutter");  // a node of its own
    shutter.AddComponent<PropNode>().priority = 0.0f;
    engine::GameObject& hand = Part(shutter, "hand");
    // The layer alone keeps this mesh out of batching: the part has no hole0 material, yet it is
    // expected to keep its own renderer enabled.
    MeshPart(hand).gameObject().layer = Kestrow::LayerMaster::noShadowsLayer;

    Prop& instance = placer->GetProp(house, &Container().transform());
    PropNode& rootNode = *instance.GetComponent<PropNode>();
    // Child 1 is the shutter, because plain was attached to the root first and is child 0.
    PropNode& shutterNode = *instance.transform().GetChild(1).gameObject().GetComponent<PropNode>();
    // One child although the root has two child objects: plain carries no node, so it takes no
    // part in the links.
    EXPECT_EQ(rootNode.childCount, 1);
    EXPECT_EQ(rootNode.Child(0), &shutterNode);
    EXPECT_EQ(shutterNode.parentCount, 1);
    EXPECT_EQ(shutterNode.Parent(0), &rootNode);

    const PropMeshReference* rootRef = instance.GetComponent<PropMeshReference>();
    ASSERT_NE(rootRef, nullptr);
    EXPECT_FALSE(rootRef->enabled());
    // The root's own mesh and the one on plain. The hand lies below the shutter, whose node is
    // nearer, so its mesh goes to the shutter's list instead.
    ASSERT_EQ(rootRef->items.size(), 2u);
    EXPECT_EQ(&rootRef->items[0].mf->gameObject(), &instance.gameObject());
    EXPECT_TRUE(rootRef->items[0].shouldBeBatched);
    EXPECT_NE(rootRef->items[0].bigMeshPart, nullptr);
    // A batched item is drawn through its bigMeshPart, so its own renderer must be off or the mesh
    // would be drawn twice.
    EXPECT_FALSE(rootRef->items[0].mf->GetComponent<engine::MeshRenderer>()->enabled());
    EXPECT_FALSE(rootRef->items[1].shouldBeBatched);
    EXPECT_EQ(rootRef->items[1].bigMeshPart, nullptr);

    const PropMeshReference* shutterRef = shutterNode.GetComponent<PropMeshReference>();
    ASSERT_NE(shutterRef, nullptr);
    ASSERT_EQ(shutterRef->items.size(), 1u);
    EXPECT_FALSE(shutterRef->items[0].shouldBeBatched);
    EXPECT_TRUE(shutterRef->items[0].mf->GetComponent<engine::MeshRenderer>()->enabled());
    // The template is untouched.
    EXPECT_EQ(house.GetComponent<PropMeshReference>(), nullptr);
    // Batching switches renderers off on the instance only. Doing so on the template would hand
    // the change on to later copies.
    EXPECT_TRUE(house.GetComponent<engine::MeshRenderer>()->enabled());
}

TEST_F(PropPools, RemovingAContainersPropsStopsAtTheFirstChildWithoutANode) {
    Prop& flower = Template("Flower");
    ModuleContainer& container = Container();
    // Any nonzero value will do; it lets the reset to 0 be seen after the removal.
    container.propIndex = 7;
    Prop& early = placer->GetProp(flower, &container.transform());
    Part(container.gameObject(), "geometry");  // not a prop
    Prop& late0 = placer->GetProp(flower, &container.transform());
    Prop& late1 = placer->GetProp(flower, &container.transform());
    for (Prop* p : {&early, &late0, &late1}) Place(*p);

    // The children are early, geometry, late0, late1. Removal runs from the end: it takes late1
    // and late0, meets geometry, which has no node, and stops, so early stays shown and two
    // children remain.
    placer->RemovePropsFromContainer(container);
    EXPECT_EQ(container.propIndex, 0);
    EXPECT_EQ(container.transform().childCount(), 2);
    EXPECT_EQ(placer->deconstructionContainer->childCount(), 2);
    EXPECT_FALSE(late0.GetComponent<PropNode>()->turnedOn);
    EXPECT_TRUE(early.GetComponent<PropNode>()->turnedOn);

    // Removed props are only parked at first. One call with budget to spare moves both into the
    // template's pool and reports true; the next finds nothing parked and reports false.
    EXPECT_TRUE(placer->IterateDeconstructProps());
    EXPECT_EQ(placer->deconstructionContainer->childCount(), 0);
    EXPECT_EQ(placer->propPools.at(&flower)->childCount(), 2);
    EXPECT_FALSE(placer->IterateDeconstructProps());
}

TEST_F(PropPools, ReturningParkedPropsStopsWhenTheBudgetRunsOut) {
    Prop& flower = Template("Flower");
    ModuleContainer& container = Container();
    for (int i = 0; i < 3; i++) Place(placer->GetProp(flower, &container.transform()));
    placer->RemovePropsFromContainer(container);
    // With no budget the call still reports true, since props are waiting, but all three stay
    // parked. Callers can therefore loop on the result without losing any.
    budget = false;
    EXPECT_TRUE(placer->IterateDeconstructProps());
    EXPECT_EQ(placer->deconstructionContainer->childCount(), 3);
    budget = true;
    EXPECT_TRUE(placer->IterateDeconstructProps());
    EXPECT_FALSE(placer->IterateDeconstructProps());
}

// Two placed anchor props facing each other with a wire hung between them.
class PropWireReturn : public PropPools {
protected:
    // Set in SetUp, before each test body. The wire comes first because the anchor template stores
    // a pointer to its PropWire.
    Prop* wireTemplate = nullptr;
    Prop* anchorTemplate = nullptr;

    void SetUp() override {
        wireTemplate = &Template("Wire");
        wireTemplate->gameObject().AddComponent<PropWire>();
        anchorTemplate = &Template("Anchor");
        engine::GameObject& root = anchorTemplate->gameObject();
        PropCollider& c = root.AddComponent<PropCollider>();
        c.layer = Layer::Anchor;
        // Extents are half sizes, so the box is 3 wide in x. Two anchors placed 2 apart overlap,
        // which lets them find each other when their colliders are registered.
        c.localBounds.extents = glm::vec3(1.5f, 0.2f, 1.5f);
        PropWireAnchor& a = root.AddComponent<PropWireAnchor>();
        a.srcWire = wireTemplate->GetComponent<PropWire>();
        engine::GameObject& connector = Part(root, "connector");
        PropNode& cn = connector.AddComponent<PropNode>();
        // With no motivation of its own the connector stays hidden until a shown wire, linked to
        // it as a motevee, gives it one.
        cn.motivations = 0;
        a.wireConnectorNode = &cn;
    }
};

TEST_F(PropWireReturn, ReturningAnAnchorReturnsItsWiresAndUpdatesTheOtherAnchor) {
    ModuleContainer& container = Container();
    Prop& left = placer->GetProp(*anchorTemplate, &container.transform());
    Prop& right = placer->GetProp(*anchorTemplate, &container.transform());
    left.transform().SetPositionAndRotation(glm::vec3(0.0f, 0.5f, 0.5f), engine::Euler(0.0f, 180.0f, 0.0f));
    right.transform().SetPositionAndRotation(glm::vec3(2.0f, 0.5f, 0.5f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // The instance's connector is its own, not the template's.
    EXPECT_NE(left.GetComponent<PropWireAnchor>()->wireConnectorNode,
              anchorTemplate->GetComponent<PropWireAnchor>()->wireConnectorNode);

    PropNode& ln = *left.GetComponent<PropNode>();
    PropNode& rn = *right.GetComponent<PropNode>();
    // Both poses are set before this, so the boxes are compared where the anchors stand.
    // Registering the right one also updates the left one, whose anchorCount becomes 1.
    placer->AddColliderToDict(ln);
    placer->AddColliderToDict(rn);
    ASSERT_EQ(ln.anchorCount, 1);

    // Hang the wire by hand the way placement does.
    Prop& wireProp = placer->GetProp(*wireTemplate, placer->secondaryPropsContainer);
    PropWire& wire = *wireProp.GetComponent<PropWire>();
    PropNode& wn = *wireProp.GetComponent<PropNode>();
    PropWireAnchor& la = *left.GetComponent<PropWireAnchor>();
    PropWireAnchor& ra = *right.GetComponent<PropWireAnchor>();
    // A wire is linked both ways: it knows its two anchors, each anchor lists it, and its node has
    // both anchor nodes as parents and both connectors as motevees. The return has to undo each of
    // these.
    wire.anchor0 = &la;
    wire.anchor1 = &ra;
    la.propWires.push_back(&wire);
    ra.propWires.push_back(&wire);
    ln.AddChild(&wn);
    rn.AddChild(&wn);
    wn.AddParent(&ln);
    wn.AddParent(&rn);
    wn.AddMotevee(la.wireConnectorNode);
    wn.AddMotevee(ra.wireConnectorNode);
    // Once per parent, as both anchors are still hidden. The wire sits outside the two anchors, so
    // Place does not reset its count: Place(left) takes away one reason, Place(right) the other.
    placer->ChangeHideCount(wn, true);
    placer->ChangeHideCount(wn, true);
    Place(left);
    Place(right);
    ASSERT_TRUE(wn.turnedOn);
    ASSERT_TRUE(ra.wireConnectorNode->turnedOn);

    // The wire is not in this container. It goes off because its parents do.
    placer->RemovePropsFromContainer(container);
    EXPECT_FALSE(wn.turnedOn);
    while (placer->IterateDeconstructProps()) {
    }
    EXPECT_TRUE(la.propWires.empty());
    EXPECT_TRUE(ra.propWires.empty());
    EXPECT_EQ(wire.anchor0, nullptr);
    EXPECT_EQ(wn.parentCount, 0);
    EXPECT_EQ(wn.moteveeCount, 0);
    EXPECT_EQ(ln.childCount, 1);  // only its connector is left
    EXPECT_EQ(rn.childCount, 1);
    EXPECT_EQ(rn.anchorCount, 0);
    // The wire goes back to the pool of its own template, not to that of the anchor whose return
    // released it.
    EXPECT_EQ(wireProp.transform().parent(), placer->propPools.at(wireTemplate));
    // Without the wire the connector has lost its only motivation and is hidden again.
    EXPECT_FALSE(ra.wireConnectorNode->turnedOn);
    EXPECT_TRUE(placer->colliderDict.empty());
}

TEST_F(PropPools, EnablingReregistersTheNodesThatSayTheyAreRegistered) {
    Prop& lamp = Template("Lamp");
    PropCollider& c = lamp.gameObject().AddComponent<PropCollider>();
    // The box spans 0.3 to 0.7 on each axis, small enough to land in a single entry of
    // colliderDict, which keeps the counts below at one.
    c.localBounds.center = glm::vec3(0.5f);
    c.localBounds.extents = glm::vec3(0.2f);
    Prop& a = placer->GetProp(lamp, &Container().transform());
    Place(a);
    ASSERT_TRUE(a.GetComponent<PropNode>()->inDict);
    ASSERT_EQ(placer->colliderDict.size(), 1u);

    // Enabling rebuilds the dictionary from nodes whose inDict is set. The entry must still hold
    // one collider afterwards: a second one would mean the old registration was kept beside the
    // new.
    placer->SetEnabled(false);
    placer->SetEnabled(true);
    ASSERT_EQ(placer->colliderDict.size(), 1u);
    EXPECT_EQ(placer->colliderDict.begin()->second->size(), 1u);
    // The template's holder is found again as the first child of the pool container, so enabling
    // does not lose the link between a template and its pool.
    EXPECT_EQ(placer->propPools.at(&lamp), &placer->propPoolContainer->GetChild(0));
}

}  // namespace
}  // namespace KestrowTest
