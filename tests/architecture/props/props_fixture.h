#pragma once
// A world for the prop tests: a runtime on a manual clock, an orchestrator (never stepped) with
// the placer, the mesh animator, the achievements and a recording sound service, and helpers that
// make templates, nodes and colliders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "architecture/module_container.h"
#include "architecture/module_library.h"
#include "architecture/props/prop_achievements.h"
#include "architecture/props/prop_animation.h"
#include "architecture/props/prop_collider.h"
#include "architecture/props/prop_modifiers.h"
#include "architecture/props/prop_node.h"
#include "architecture/props/prop_placement.h"
#include "architecture/props/prop_placer.h"
#include "architecture/props/prop_wires.h"
#include "engine/engine.h"
#include "props/cell_world.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "world/graph/graph_types.h"
#include "world/orchestrator/universal_stopwatch.h"
#include "world/orchestrator/world_master.h"

namespace KestrowTest {

using namespace Kestrow::Props;
using Kestrow::IManySoundsManager;
using Kestrow::WorldMaster;

// Writes its node's notifications into a shared journal as "name.First", "name.On", "name.Off".
class EnableJournal : public engine::Component, public IPropEnable {
public:
    explicit EnableJournal(std::vector<std::string>* journal = nullptr) : journal(journal) {}
    std::vector<std::string>* journal;
    void OnFirstEnable(WorldMaster*) override { Note("First"); }
    void OnEnable(WorldMaster*) override { Note("On"); }
    void OnDisable(WorldMaster*) override { Note("Off"); }

private:
    void Note(const char* what) {
        if (journal) journal->push_back(gameObject().name + "." + what);
    }
};

class PropsTest : public ::testing::Test {
protected:
    PropsTest() : runtime(clock) {
        engine::Log::SetEcho(false);
        Kestrow::UniversalStopwatch::ResetForTests();
        WorldMaster::ResetForTests();
        Window::ResetForTests();
        PropClock::ResetForTests();
        world = &engine::GameObject::Create("World");
        master = &world->AddComponent<WorldMaster>();
        master->SetEnabled(false);
        master->isDimmed = false;
        master->state = WorldMaster::State::NormalStart;
        master->manySoundsManager = &sounds;

        placer = &engine::GameObject::Create("PropPlacer", &world->transform()).AddComponent<PropPlacer>();
        placer->master = master;
        placer->keepGoing = [this] { return budget; };
        placer->CreateContainers();
        master->propPlacer = placer;

        achievements =
            &engine::GameObject::Create("PropAchievements", &world->transform()).AddComponent<PropAchievements>();
        achievements->OnStart();
        master->propAchievements = achievements;
    }
    ~PropsTest() override { engine::Log::SetEcho(true); }

    // A node object in the scene (under parent, else under the world).
    PropNode& Node(const std::string& name, float priority, engine::Transform* parent = nullptr) {
        engine::GameObject& o = engine::GameObject::Create(name, parent ? parent : &world->transform());
        PropNode& n = o.AddComponent<PropNode>();
        n.priority = priority;
        o.SetActive(false);
        return n;
    }
    // Shows a fresh node the way the placer does with a root.
    bool Show(PropNode& n) { return placer->RecursiveCheck(n); }
    void Hide(PropNode& n) {
        placer->ChangeHideCount(n, true);
        placer->RecursiveCheck(n);
    }
    // Takes a node out of the chunks as a returned instance leaves them: hidden first (a node that
    // could show would register itself again on the check that follows).
    void Unregister(PropNode& n) {
        placer->ChangeHideCount(n, true);
        placer->RemoveColliderFromDict(n);
    }
    static void Relate(PropNode& a, PropNode& b) {
        a.InserOverlap(&b);
        b.InserOverlap(&a);
    }
    PropCollider& Collider(PropNode& n, PropCollider::Layer layer, glm::vec3 center, glm::vec3 extents) {
        PropCollider& c = n.gameObject().AddComponent<PropCollider>();
        c.layer = layer;
        c.localBounds.center = center;
        c.localBounds.extents = extents;
        return c;
    }

    // A template outside every scene, with a Prop and a PropNode on its root.
    Prop& Template(const std::string& name, float priority = 0.0f) {
        prefabs.push_back(engine::GameObject::CreatePrefab(name));
        engine::GameObject& root = *prefabs.back();
        Prop& p = root.AddComponent<Prop>();
        root.AddComponent<PropNode>().priority = priority;
        return p;
    }
    static engine::GameObject& Part(engine::GameObject& parent, const std::string& name) {
        return engine::GameObject::Create(name, &parent.transform());
    }

    engine::ManualClock clock;
    engine::Runtime runtime;
    Kestrow::Fakes::FakeManySoundsManager sounds;
    engine::GameObject* world = nullptr;
    WorldMaster* master = nullptr;
    PropPlacer* placer = nullptr;
    PropAchievements* achievements = nullptr;
    bool budget = true;
    std::vector<std::unique_ptr<engine::GameObject>> prefabs;
};

}  // namespace KestrowTest

// --- A hand-wired cell world for placement ------------------------------------------------

namespace KestrowTest {

using Kestrow::ByteQube;
using Kestrow::PropPlacement;
using Kestrow::SideProfile;
using Kestrow::Graphs::ModuleContainer;
using Kestrow::Graphs::OrientedModuleSides;
using Kestrow::Graphs::QubeData;
using Kestrow::Modules::ModuleLibrary;
using Kestrow::Modules::OrientedModule;

class PlacementTest : public PropsTest {
protected:
    PlacementTest() {
        library.modules.emplace_back();  // index 0: the empty module
        placer->moduleLibrary = &library;
        placer->cells = &cellWorld;
    }

    // A module whose placements the test fills; returns its index.
    uint16_t Module() {
        library.modules.emplace_back();
        return static_cast<uint16_t>(library.modules.size() - 1);
    }
    // Registers a template under a library prop name; returns its index.
    uint16_t Name(Prop& prop) {
        library.propNames.push_back(prop.gameObject().name);
        const uint16_t index = static_cast<uint16_t>(library.propNames.size() - 1);
        placer->SetPropTemplate(index, &prop);
        return index;
    }
    static PropPlacement At(uint16_t prop, glm::vec3 pos, glm::vec3 degrees = glm::vec3(0.0f), int8_t corner = -1,
                            uint8_t prioAdd = 0, glm::vec3 scale = glm::vec3(0.5f)) {
        PropPlacement p;
        p.pos = Veln::Utils::SbyteFloat3(pos);
        p.scale = Veln::Utils::ByteFloat3(scale);
        PropPlacementMath::set_rotation(p, degrees);
        p.prop = prop;
        p.corner = corner;
        p.prioAdd = prioAdd;
        return p;
    }
    static OrientedModuleSides Candidate(uint16_t module, int orientation = 0, SideProfile sides = SideProfile()) {
        OrientedModuleSides c;
        c.orientedModule = OrientedModule(module, static_cast<uint8_t>(orientation));
        c.sides = sides;
        return c;
    }
    CellWorld::Cell& Cell(glm::vec2 centre = glm::vec2(0.5f), int level = 1, int containers = 1) {
        return cellWorld.AddCell(cellWorld.AddSquare(centre), level, world->transform(), containers);
    }
    // The props placed under a container, in child order.
    static std::vector<Prop*> PropsOf(const ModuleContainer& c) {
        std::vector<Prop*> out;
        for (int i = 0; i < c.transform().childCount(); i++) {
            if (Prop* p = c.transform().GetChild(i).gameObject().GetComponent<Prop>()) out.push_back(p);
        }
        return out;
    }

    ModuleLibrary library;
    CellWorld cellWorld;
};

}  // namespace KestrowTest
