// The prop templates: what every kind carries, the meshes and boxes they are made of, the names
// the library uses, the extra placements, and anchors that find each other across a narrow
// street only.
#include <set>

#include "architecture/module_builder.h"
#include "architecture/props/prop_templates.h"
#include "architecture/props/prop_world.h"
#include "core/layer_master.h"
#include "core/material_master.h"
#include "props_fixture.h"

namespace KestrowTest {
namespace {

using Layer = PropCollider::Layer;

// Builds the full set of templates and gives the placer a material master that refers to the same
// material objects, so comparisons by pointer, such as the one for hole0, hold for the instances
// made from them.
class PropTemplatesTest : public PlacementTest {
protected:
    // Materials is static because it runs in the initializer list, before the fixture's own
    // members exist.
    PropTemplatesTest() : templates(Materials()) {
        // The master takes plain pointers, while the shared ownership stays with templates. The
        // materials are valid for as long as templates keeps them.
        materials.hole0 = templates.materials().hole0.get();
        materials.windowMaterial = templates.materials().window.get();
        placer->materialMaster = &materials;
    }
    static PropMaterials Materials() {
        PropMaterials m;
        m.props = std::make_shared<engine::Material>("Props", "props");
        m.window = std::make_shared<engine::Material>("Window", "props");
        m.hole0 = std::make_shared<engine::Material>("Hole", "props");
        m.door = std::make_shared<engine::Material>("Door", "door");
        return m;
    }
    Kestrow::MaterialMaster materials;
    PropTemplates templates;
};

// Collects the components on the root itself and everything below it. The flag includes inactive
// objects, so hidden parts are checked too. The result may be empty, in which case loops over it
// check nothing.
template <class T>
std::vector<T*> All(const engine::GameObject& root) {
    std::vector<T*> out;
    root.GetComponentsInChildren<T>(true, out);
    return out;
}

TEST_F(PropTemplatesTest, EveryTemplateIsAPropWithANodeAndSoundParts) {
    const char* expected[] = {"Window",  "WindowShutters", "Door",       "ChurchDoor",    "Grass",      "Flowers",
                              "Chimney", "Lamp",           "FlagAnchor", "LaundryAnchor", "Vane",       "Spire",
                              "Clock",   "Lighthouse",     "Propeller",  "FlagWire",      "LaundryWire"};
    for (const char* name : expected) EXPECT_NE(templates.Find(name), nullptr) << name;
    // Together with the lookups above, the equal count means that no template exists beyond the 17
    // names listed.
    EXPECT_EQ(templates.all().size(), std::size(expected));

    for (Prop* p : templates.all()) {
        const engine::GameObject& root = p->gameObject();
        SCOPED_TRACE(root.name);
        ASSERT_NE(root.GetComponent<PropNode>(), nullptr);
        // 255 has all eight low bits set, so the template itself excludes none of the voxel types
        // those bits stand for.
        EXPECT_EQ(p->voxelTypeMask, 255);
        EXPECT_TRUE(root.isPrefab());
        for (PropCollider* c : All<PropCollider>(root)) {
            // Colliders are registered through their node, as AddColliderToDict takes a PropNode,
            // so a box on an object without one could not be entered.
            EXPECT_NE(c->GetComponent<PropNode>(), nullptr) << c->gameObject().name;
            // A zero extent on one axis would leave a flat box with no volume.
            EXPECT_GT(c->localBounds.extents.x, 0.0f);
            EXPECT_GT(c->localBounds.extents.y, 0.0f);
            EXPECT_GT(c->localBounds.extents.z, 0.0f);
        }
        for (engine::MeshFilter* mf : All<engine::MeshFilter>(root)) {
            ASSERT_NE(mf->sharedMesh, nullptr) << mf->gameObject().name;
            EXPECT_TRUE(mf->sharedMesh->Validate());
            EXPECT_FALSE(mf->sharedMesh->normals.empty());
            ASSERT_NE(mf->GetComponent<engine::MeshRenderer>(), nullptr);
            // Fronts wind clockwise as seen: cross(b - a, c - a) points along the normal.
            const auto& m = *mf->sharedMesh;
            // Adding 2 to the index, rather than taking 2 from the unsigned size, keeps the test
            // right for an empty index list, where the subtraction would wrap around to a huge
            // number.
            for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
                const glm::vec3 a = m.vertices[m.triangles[t]], b = m.vertices[m.triangles[t + 1]],
                                c = m.vertices[m.triangles[t + 2]];
                const glm::vec3 face = glm::cross(b - a, c - a);
                // A triangle with no area has a zero cross product and so no facing; its dot
                // product would be 0 and fail the check below for no reason.
                if (glm::length(face) < 1e-9f) continue;
                // For example, b - a = (0, 1, 0) and c - a = (1, 0, 0) give (0, 0, -1), so the
                // normal has to lean towards -z. Only the first corner's normal is compared.
                EXPECT_GT(glm::dot(face, m.normals[m.triangles[t]]), 0.0f)
                    << mf->gameObject().name << " triangle " << t / 3;
            }
            // Colour variants shift by whole atlas cells: sources stay in cell 0.
            for (const glm::vec2& uv : mf->sharedMesh->uv) {
                EXPECT_GE(uv.x, 0.0f);
                // A cell is a quarter of the texture wide and high. The upper bound is strict
                // because 0.25 is already the start of the next cell.
                EXPECT_LT(uv.x, 0.25f);
                EXPECT_GE(uv.y, 0.0f);
                EXPECT_LT(uv.y, 0.25f);
            }
        }
        // A node object notifies only its first IPropEnable: perches stand on nodes of their own.
        for (PropLandingSpot* spot : All<PropLandingSpot>(root)) {
            // The spot needs a node on its own object and no mesh there, as a mesh part would
            // bring a second component to be notified on the same object.
            EXPECT_NE(spot->GetComponent<PropNode>(), nullptr);
            EXPECT_EQ(spot->GetComponent<engine::MeshFilter>(), nullptr);
        }
    }
}

TEST_F(PropTemplatesTest, WindowsCarryFrameThenHoleAndNoColouredParts) {
    for (const char* name : {"Window", "WindowShutters"}) {
        Prop& w = *templates.Find(name);
        ASSERT_NE(w.GetComponent<Window>(), nullptr);
        EXPECT_EQ(w.GetComponent<PropColoredMesh>(), nullptr);
        EXPECT_EQ(w.GetComponent<engine::MeshRenderer>()->sharedMaterial(), templates.materials().window);
        // An instance lists the root's mesh first and the hole later.
        Prop& instance = placer->GetProp(w, &world->transform());
        // The list is built on the instance, so the order has to be read from a copy made by the
        // placer, not from the template.
        const PropMeshReference& ref = *instance.GetComponent<PropMeshReference>();
        ASSERT_GE(ref.items.size(), 2u);
        EXPECT_EQ(&ref.items[0].mf->gameObject(), &instance.gameObject());
        bool hole = false;
        // Starts at 1 because item 0 is the frame on the root, checked just above. The hole may
        // stand at any later place.
        for (size_t i = 1; i < ref.items.size(); i++) {
            const auto* r = ref.items[i].mf->GetComponent<engine::MeshRenderer>();
            if (r->sharedMaterial() == templates.materials().hole0) {
                hole = true;
                // A coloured part would shift the texture coordinates of the hole, which is not
                // meant to follow the colour variants.
                EXPECT_EQ(ref.items[i].mf->GetComponent<PropColoredMesh>(), nullptr);
            }
        }
        EXPECT_TRUE(hole);
        bool inWall = false;
        // Gathers over all colliders, so one box in the wall is enough, whatever other layers the
        // window uses.
        for (PropCollider* c : All<PropCollider>(w.gameObject())) inWall |= c->layer == Layer::InWall;
        EXPECT_TRUE(inWall);
    }
    // A door knocks windows out with a box in the wall besides its own door box.
    std::set<Layer> doorLayers;
    for (PropCollider* c : All<PropCollider>(templates.Find("Door")->gameObject())) doorLayers.insert(c->layer);
    // Comparing whole sets also fails on an extra layer, while several boxes on the same layer
    // count once.
    EXPECT_EQ(doorLayers, (std::set<Layer>{Layer::Door, Layer::InWall}));
}

// A combined mesh is fixed once built, so a part that turns has to keep its own renderer. The
// noShadows layer is what marks such parts.
TEST_F(PropTemplatesTest, MovingPartsAreLeftOutOfTheCombinedMeshes) {
    const int noShadows = Kestrow::LayerMaster::noShadowsLayer;
    const PropClock* clock = templates.Find("Clock")->gameObject().GetComponentInChildren<PropClock>(true);
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->hour->gameObject().layer, noShadows);
    EXPECT_EQ(clock->minute->gameObject().layer, noShadows);
    const WindVane* vane = templates.Find("Vane")->GetComponent<WindVane>();
    ASSERT_NE(vane, nullptr);
    EXPECT_EQ(vane->rotator->gameObject().layer, noShadows);
    const PropPropeller* propeller =
        templates.Find("Propeller")->gameObject().GetComponentInChildren<PropPropeller>(true);
    ASSERT_NE(propeller, nullptr);
    EXPECT_EQ(propeller->gameObject().layer, noShadows);
    ASSERT_NE(propeller->waterSplashEffect, nullptr);
    // A child would take on the propeller's rotation, so the splash has to hang elsewhere in the
    // template.
    EXPECT_FALSE(propeller->waterSplashEffect->transform().IsChildOf(propeller->transform()));

    // Copies of a template point at their own parts.
    Prop& copy = placer->GetProp(*templates.Find("Clock"), &world->transform());
    const PropClock* copied = copy.gameObject().GetComponentInChildren<PropClock>(true);
    // The hand pointers have to be redirected when the template is copied. If they still led to
    // the template, the copy's clock would turn hands that are not its own.
    EXPECT_TRUE(copied->hour->IsChildOf(copy.transform()));
}

TEST_F(PropTemplatesTest, EveryKindOfAchievementHasATemplate) {
    std::set<PropAchievements::Achievement> kinds;
    for (Prop* p : templates.all()) {
        // Nodes below the root count as well, since a template can carry its achievement on an
        // inner part.
        for (PropNode* n : All<PropNode>(p->gameObject())) kinds.insert(n->achievement);
    }
    // Kind 0 is left out of the range, so no template is required to carry it. The number is
    // streamed to name the kind that is missing.
    for (int k = 1; k <= 7; k++) EXPECT_TRUE(kinds.count(static_cast<PropAchievements::Achievement>(k))) << k;
}

TEST_F(PropTemplatesTest, AnchorsPointTheirXIntoTheWallAndLaundryHangsBelowTheLine) {
    for (const char* name : {"FlagAnchor", "LaundryAnchor"}) {
        Prop& a = *templates.Find(name);
        const PropWireAnchor* anchor = a.gameObject().GetComponentInChildren<PropWireAnchor>(true);
        ASSERT_NE(anchor, nullptr);
        // The template's +z points out of the wall, so into the wall is -z.
        const glm::vec3 right = anchor->transform().right();
        // The anchor's own x axis is tested, wherever it sits in the template. The tolerance
        // allows for rounding in the rotation that turns x to -z.
        EXPECT_NEAR(right.z, -1.0f, 1e-5f);
        ASSERT_NE(anchor->wireConnectorNode, nullptr);
        EXPECT_EQ(anchor->wireConnectorNode->motivations, 0);
        EXPECT_TRUE(anchor->wireConnectorNode->transform().IsChildOf(anchor->transform()));
        ASSERT_NE(anchor->srcWire, nullptr);
        // The placer makes wires with GetProp, which takes a Prop, so the source wire has to be a
        // template in its own right and not a bare component.
        EXPECT_NE(anchor->srcWire->GetComponent<Prop>(), nullptr);
        EXPECT_NE(anchor->GetComponent<PropCollider>(), nullptr);
    }
    ASSERT_FALSE(templates.italianMeshes().empty());
    for (const auto& mesh : templates.italianMeshes()) {
        EXPECT_TRUE(mesh->Validate());
        for (const glm::vec3& v : mesh->vertices) {
            // The line runs along z at height 0, from -0.5 to 0.5, so a mesh is at most one unit
            // long. The small slack only absorbs rounding.
            EXPECT_LE(v.y, 1e-6f);
            EXPECT_GE(v.z, -0.5f - 1e-6f);
            EXPECT_LE(v.z, 0.5f + 1e-6f);
        }
    }
}

TEST_F(PropTemplatesTest, ExtendingPlacementsAddsEachKindOnceAndNamesResolve) {
    library.propNames = {"Window", "FlagAnchor", "Vane", "Lamp", "Door"};
    const uint16_t m = Module();
    // The first argument is an index into propNames: one Window, two FlagAnchors and one Vane. The
    // second FlagAnchor is there to show that a kind is added once per module, not once per match.
    library.modules[m].propPlacements = {At(0, glm::vec3(0.0f)), At(1, glm::vec3(0.0f, 0.3f, 0.5f), {}, 4),
                                         At(1, glm::vec3(0.5f, 0.3f, 0.0f)), At(2, glm::vec3(0.5f))};
    library.decorModules.emplace_back();
    library.decorModules[0].propPlacements = {At(3, glm::vec3(0.2f))};
    // Three additions: a clock and a lighthouse in the module, and a propeller in the decor
    // module. The second call finds them present and adds nothing, so extending a library twice
    // does no harm.
    EXPECT_EQ(PropTemplates::ExtendPlacements(library), 3);
    EXPECT_EQ(PropTemplates::ExtendPlacements(library), 0);
    const auto& added = library.modules[m].propPlacements;
    ASSERT_EQ(added.size(), 6u);
    // New placements go to the end, so the four given ones keep indices 0 to 3. The clock follows
    // the first FlagAnchor, sharing its corner 4 but sitting lower.
    EXPECT_EQ(library.propNames[added[4].prop], "Clock");
    EXPECT_EQ(added[4].corner, 4);
    EXPECT_LT(glm::vec3(added[4].pos).y, glm::vec3(added[1].pos).y);
    EXPECT_EQ(library.propNames[added[5].prop], "Lighthouse");
    EXPECT_EQ(library.propNames[library.decorModules[0].propPlacements[1].prop], "Propeller");

    // Installing comes after extending because it resolves propNames by index, and extending has
    // appended names that placements now refer to.
    templates.Install(*placer, library);
    for (uint16_t i = 0; i < library.propNames.size(); i++) {
        ASSERT_NE(placer->GetPlacementProp(i), nullptr) << library.propNames[i];
        EXPECT_EQ(placer->GetPlacementProp(i)->gameObject().name, library.propNames[i]);
    }
    EXPECT_EQ(placer->italianMeshes.size(), templates.italianMeshes().size());
}

// Two flag anchors on facing walls: the prop's +z points out of its wall (placement yaw 270 for
// a wall facing +x, 90 for one facing -x).
TEST_F(PropTemplatesTest, AnchorsOnFacingWallsOfANarrowStreetOnlyAreStrung) {
    templates.Install(*placer, library);
    library.propNames = {"FlagAnchor"};
    // The placements below use index 0, which has to mean FlagAnchor, so this call must follow the
    // assignment of propNames.
    templates.Install(*placer, library);
    struct Case {
        float gap;
        bool strung;
    } cases[] = {{1.0f, true}, {2.0f, false}};
    float x0 = 0.0f;
    for (const Case& c : cases) {
        const uint16_t west = Module();
        library.modules[west].propPlacements = {At(0, glm::vec3(0.45f, 0.3f, 0.0f), {0.0f, 270.0f, 0.0f}, 5)};
        const uint16_t east = Module();
        library.modules[east].propPlacements = {At(0, glm::vec3(-0.45f, 0.3f, 0.0f), {0.0f, 90.0f, 0.0f}, 4)};
        CellWorld::Cell& a = Cell(glm::vec2(x0, 0.5f));
        // The anchors sit 0.45 inside their cells' facing sides, so the extra 0.9 cancels out and
        // the distance between them is exactly the gap. For gap 1 they stand at 0.45 and 1.45 from
        // x0.
        CellWorld::Cell& b = Cell(glm::vec2(x0 + 0.9f + c.gap, 0.5f));
        a.qube->possibleModules = {Candidate(west)};
        b.qube->possibleModules = {Candidate(east)};
        a.qube->cornerValues = ByteQube(3);
        b.qube->cornerValues = ByteQube(8);
        placer->PlacePropsInQube(*a.qube);
        // The wire can only be hung in this second call, when the other anchor already stands. It
        // is then listed by the first anchor too, which is the one examined.
        placer->PlacePropsInQube(*b.qube);
        const std::vector<Prop*> pa = PropsOf(*a.containers[0]);
        ASSERT_EQ(pa.size(), 1u);
        const PropWireAnchor* anchor = pa[0]->gameObject().GetComponentInChildren<PropWireAnchor>(true);
        ASSERT_NE(anchor, nullptr);
        EXPECT_EQ(anchor->propWires.size(), c.strung ? 1u : 0u) << c.gap;
        // The expectation above does not end the test when it fails, so the list is checked again
        // before its first element is used.
        if (c.strung && !anchor->propWires.empty()) {
            const PropWire& wire = *anchor->propWires[0];
            EXPECT_TRUE(wire.GetComponent<PropNode>()->turnedOn);
            const auto& mesh = wire.GetComponent<engine::MeshFilter>()->sharedMesh;
            ASSERT_NE(mesh, nullptr);
            // Flags along about a metre of wire.
            EXPECT_EQ(mesh->vertexCount(), 8 * (2 * PropWireFlagMesh::PairCount(0.91f) + 1));
        }
        // Moves the next street well away, so the anchors of the first case cannot be found by
        // those of the second.
        x0 += 10.0f;
    }
}

}  // namespace
}  // namespace KestrowTest

namespace KestrowTest {
namespace {

// The module builder, the placer and the templates together: a built cell queues its props, the
// builder's grass step places them, a rebuilt cell retires them to the pools.
class PropsWithBuilder : public PropTemplatesTest {
protected:
    PropsWithBuilder() {
        builder =
            &engine::GameObject::Create("ModuleBuilder", &world->transform()).AddComponent<Kestrow::ModuleBuilder>();
        // The graph and the library are set before OnStart, so they are in place when the builder
        // starts up. The placer is joined afterwards, and the link lets it reach the builder and
        // the cells.
        builder->graph = &cellWorld;
        builder->moduleLibrary = &library;
        builder->OnStart();
        builder->propPlacer = placer;
        link = std::make_unique<PropCellLink>(builder, &cellWorld);
        // The placer gets a plain pointer; the fixture keeps ownership of the link.
        placer->cells = link.get();
    }
    Kestrow::ModuleBuilder* builder = nullptr;
    std::unique_ptr<PropCellLink> link;
};

TEST_F(PropsWithBuilder, ABuiltCellGetsItsPropsAndARebuildReturnsThem) {
    library.propNames = {"Window", "Grass", "Vane"};
    templates.Install(*placer, library);
    const uint16_t a = Module();
    library.modules[a].propPlacements = {At(0, glm::vec3(0.0f, -0.3f, -0.5f), {}, 0),
                                         At(1, glm::vec3(-0.2f, -0.45f, 0.2f), {}, 1)};
    const uint16_t b = Module();
    library.modules[b].propPlacements = {At(2, glm::vec3(0.2f, 0.3f, 0.2f), {}, 5)};
    CellWorld::Cell& cell = cellWorld.AddCell(cellWorld.AddSquare(glm::vec2(0.5f)), 1, world->transform(), 0);
    cell.qube->cornerValues = ByteQube(4);

    cell.qube->possibleModules = {Candidate(a)};
    // Applying a module only queues the props: the cell is marked as awaiting grass. The builder's
    // Iterate places them and clears the mark, and returns false as no further work is left.
    builder->ApplyModule(*cell.qube, cell.qube->possibleModules[0]);
    EXPECT_TRUE(cell.qube->awaitingGrass);
    EXPECT_FALSE(builder->Iterate());
    EXPECT_FALSE(cell.qube->awaitingGrass);
    Kestrow::Graphs::ModuleContainer* first = builder->GetModuleContainer(*cell.qube, 0);
    ASSERT_NE(first, nullptr);
    std::vector<Prop*> placed = PropsOf(*first);
    ASSERT_EQ(placed.size(), 2u);
    for (Prop* p : placed) EXPECT_TRUE(p->GetComponent<PropNode>()->turnedOn) << p->gameObject().name;
    // Props stand where the cell is.
    EXPECT_NEAR(placed[0]->transform().position().x, 0.5f, 1e-4f);
    EXPECT_NEAR(placed[0]->transform().position().z, 0.0f, 1e-4f);

    cell.qube->possibleModules = {Candidate(b)};
    // Applying another module empties the old container at once, before the builder iterates. The
    // two old props wait parked until IterateDeconstructProps moves them to their pools.
    builder->ApplyModule(*cell.qube, cell.qube->possibleModules[0]);
    EXPECT_EQ(first->propIndex, 0);
    EXPECT_TRUE(PropsOf(*first).empty());
    EXPECT_TRUE(placer->IterateDeconstructProps());
    EXPECT_FALSE(placer->IterateDeconstructProps());
    EXPECT_FALSE(builder->Iterate());
    // The container is asked for again, so the check does not depend on the rebuilt cell still
    // using the first one.
    placed = PropsOf(*builder->GetModuleContainer(*cell.qube, 0));
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0]->srcProp, templates.Find("Vane"));
    EXPECT_EQ(placer->propPools.at(templates.Find("Window"))->childCount(), 1);
}

}  // namespace
}  // namespace KestrowTest

namespace KestrowTest {
namespace {

TEST_F(PropsWithBuilder, APropWorldIsLinkedToTheOrchestratorAndTheBuilder) {
    library.propNames = {"Vane"};
    const uint16_t m = Module();
    library.modules[m].propPlacements = {At(0, glm::vec3(0.5f))};
    // Create makes a placer of its own. The fixture had already given the builder another one, so
    // the comparison below shows that the builder's link was replaced.
    PropWorld props = PropWorld::Create(*master, world->transform(), library, builder, &materials, Materials());
    EXPECT_EQ(master->propPlacer, props.placer);
    EXPECT_EQ(master->propMeshAnimator, props.animator);
    EXPECT_EQ(master->propAchievements, props.achievements);
    EXPECT_EQ(builder->propPlacer, props.placer);
    EXPECT_EQ(props.placer->master, master);
    EXPECT_NE(props.placer->propPoolContainer, nullptr);
    // Objects under an inactive parent are inactive in the hierarchy, so pooled props stay hidden
    // whatever their own flags say.
    EXPECT_FALSE(props.placer->propPoolContainer->gameObject().activeSelf());
    // The library got its lighthouse, and every name has its template.
    EXPECT_EQ(library.modules[m].propPlacements.size(), 2u);
    for (uint16_t i = 0; i < library.propNames.size(); i++) EXPECT_NE(props.placer->GetPlacementProp(i), nullptr);
    EXPECT_EQ(props.placer->italianMeshes.size(), props.templates->italianMeshes().size());
}

}  // namespace
}  // namespace KestrowTest
