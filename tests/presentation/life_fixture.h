#pragma once
// A world for the flock tests: a runtime on a manual clock, an orchestrator (never stepped) holding
// both flocks as the game builds them, a prop placer whose collider chunks the flocks search, a
// recording sound service, and spots on little posts that are shown and hidden the way the prop
// graph shows and hides a prop. No graph: nothing counts as built matter.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "architecture/props/prop_collider.h"
#include "architecture/props/prop_node.h"
#include "architecture/props/prop_placer.h"
#include "engine/engine.h"
#include "presentation/life/bird_flock.h"
#include "presentation/life/butterfly_flock.h"
#include "presentation/life/life_setup.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "world/orchestrator/universal_stopwatch.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::LifeTest {

using Life::Bird;
using Life::BirdFlock;
using Life::BirdLanding;
using Life::BirdState;
using Life::Butterfly;
using Life::ButterflyFlock;
using Life::ButterflyLanding;
using Sound = IManySoundsManager::SoundType;

// Random spots are drawn from one square per spot.
class SpotSquares : public BirdFlock::ISquares {
public:
    std::vector<BirdLanding*> spots;
    int SquareCount() const override { return static_cast<int>(spots.size()); }
    void ActiveLandings(int square, std::vector<BirdLanding*>& out) const override {
        out.clear();
        BirdLanding* s = spots[static_cast<size_t>(square)];
        if (s->gameObject().activeInHierarchy()) out.push_back(s);
    }
};

class LifeRig : public ::testing::Test {
protected:
    LifeRig() : runtime(clock) {
        engine::Log::SetEcho(false);
        UniversalStopwatch::ResetForTests();
        WorldMaster::ResetForTests();
        world = &engine::GameObject::Create("World");
        master = &world->AddComponent<WorldMaster>();
        master->SetEnabled(false);
        master->manySoundsManager = &sounds;
        placer = &engine::GameObject::Create("PropPlacer", &world->transform()).AddComponent<Props::PropPlacer>();
        placer->master = master;
        placer->CreateContainers();
        master->propPlacer = placer;

        const Life::Flocks flocks = Life::BuildFlocks(*world, Life::LifeMaterials{});
        birds = flocks.birds;
        butterflies = flocks.butterflies;
        birds->master = master;
        birds->propPlacer = placer;
        birds->squares = &squares;
        birds->readAcceleration = nullptr;
        butterflies->master = master;
        butterflies->propPlacer = placer;
        master->flock = birds;
        master->butterflyFlock = butterflies;
        // Game time starts away from 0, as it does in play.
        Advance(5.0f);
    }
    ~LifeRig() override { engine::Log::SetEcho(true); }

    // A spot on a post of its own at pos, hidden until shown. A bird's spot is turned as the
    // landing markers are (its -x up); turned further about y by `yaw`, or laid on a wall facing
    // `wallNormal` when that is given.
    engine::GameObject& Post(const std::string& name, glm::vec3 pos) {
        engine::GameObject& o = engine::GameObject::Create(name, &world->transform());
        o.transform().SetPosition(pos);
        o.AddComponent<Props::PropNode>();
        Props::PropCollider& box = o.AddComponent<Props::PropCollider>();
        box.layer = Props::PropCollider::Layer::Self;
        box.localBounds.extents = glm::vec3(0.02f);
        o.SetActive(false);
        return o;
    }
    BirdLanding& BirdSpot(glm::vec3 pos, bool facingUp = true) {
        engine::GameObject& o = Post("BirdSpot" + std::to_string(squares.spots.size()), pos);
        // Up-facing as the markers are turned; otherwise a spot on a wall facing +z.
        const glm::mat3 frame = facingUp ? glm::mat3(glm::vec3(0, -1, 0), glm::vec3(0, 0, -1), glm::vec3(1, 0, 0))
                                         : glm::mat3(glm::vec3(0, 0, -1), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));
        o.transform().SetRotation(glm::quat_cast(frame));
        BirdLanding& l = o.AddComponent<BirdLanding>();
        squares.spots.push_back(&l);
        return l;
    }
    ButterflyLanding& ButterflySpot(glm::vec3 pos) {
        return Post("ButterflySpot", pos).AddComponent<ButterflyLanding>();
    }
    Props::PropNode& NodeOf(const engine::Component& c) const {
        return *c.gameObject().GetComponent<Props::PropNode>();
    }
    // Shown, or shown again after Hide.
    void Show(const engine::Component& c) {
        Props::PropNode& n = NodeOf(c);
        if (n.hideCount > 0) placer->ChangeHideCount(n, false);
        placer->RecursiveCheck(n);
    }
    void Hide(const engine::Component& c) {
        placer->ChangeHideCount(NodeOf(c), true);
        placer->RecursiveCheck(NodeOf(c));
    }
    // count spots on a grid of the given spacing in the plane y = 1, shown.
    std::vector<BirdLanding*> ShowBirdGrid(int count, float spacing, glm::vec3 origin = glm::vec3(0.0f, 1.0f, 0.0f)) {
        std::vector<BirdLanding*> out;
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
        for (int i = 0; i < count; i++) {
            BirdLanding& l = BirdSpot(origin + glm::vec3(spacing * static_cast<float>(i % side), 0.0f,
                                                         spacing * static_cast<float>(i / side)));
            Show(l);
            out.push_back(&l);
        }
        return out;
    }

    // Game time moves on by dt (and unscaled time with it, unless the time scale says otherwise).
    void Advance(float dt) { runtime.Tick(dt); }
    static float Now() { return static_cast<float>(engine::Time::time()); }

    engine::ManualClock clock;
    engine::Runtime runtime;
    Fakes::FakeManySoundsManager sounds;
    SpotSquares squares;
    engine::GameObject* world = nullptr;
    WorldMaster* master = nullptr;
    Props::PropPlacer* placer = nullptr;
    BirdFlock* birds = nullptr;
    ButterflyFlock* butterflies = nullptr;
};

}  // namespace Kestrow::LifeTest
