// The flock's frame: steps on each bird's own phase, the smooth path between them, flocking
// through the x-sorted list, parking of Leaving birds, perched poses and turns, the shake and the
// pose cross-fade.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <glm/geometric.hpp>

#include "engine/camera.h"
#include "engine/mesh.h"
#include "life_fixture.h"

namespace Kestrow::LifeTest {
namespace {

class BirdFlightTest : public LifeRig {
protected:
    // A bird perched on a spot of its own, far from the others.
    Bird& Perched(glm::vec3 at, bool facingUp = true) {
        BirdLanding& s = BirdSpot(at, facingUp);
        Show(s);
        birds->PerchBird(s);
        return *birds->birds.back();
    }
    // A bird in free flight at pos with the given velocity per step, its step just begun.
    Bird& Flying(glm::vec3 pos, glm::vec3 velocity, BirdState state = BirdState::Boiding) {
        Bird& b = Perched(pos + glm::vec3(0.0f, 50.0f, 0.0f));
        birds->SetLanding(b, nullptr);
        b.stateNext = b.statePrev = state;
        b.pos = b.posMid = pos;
        b.velocityPrev = b.velocityNext = velocity;
        b.time = Now();
        b.lastActionTime = Now();
        return b;
    }
    static float Yaw(glm::quat q) {
        const glm::vec3 f = q * glm::vec3(0.0f, 0.0f, 1.0f);
        return std::atan2(f.x, f.z) * 57.29578f;
    }
    static float AngleBetween(float a, float b) {
        float d = std::fmod(a - b + 540.0f, 360.0f) - 180.0f;
        return std::abs(d);
    }
};

TEST_F(BirdFlightTest, ALaggingBirdCatchesUpOneStepPerFrame) {
    Bird& b = Perched({0.0f, 1.0f, 0.0f});
    const float start = Now() - 3.0f;  // ten steps behind
    b.time = start;
    for (int frame = 1; frame <= 4; frame++) {
        birds->OnUpdate();
        EXPECT_FLOAT_EQ(b.time, start + 0.3f * static_cast<float>(frame)) << "frame " << frame;
        // Still behind: drawn at the end of its step.
        EXPECT_LT(glm::length(b.pos - (b.posMid + b.velocityNext * 0.5f)), 1e-5f);
    }
}

// Drawn every 1/60 s over many steps, a flying bird never jumps: its path runs on from where each
// step ended.
TEST_F(BirdFlightTest, ThePathIsContinuousFromStepToStep) {
    Bird& b = Flying({0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    birds->orbitPos = birds->orbitTarget = glm::vec3(6.0f, 3.0f, 2.0f);
    birds->lastOrbitTime = Now() + 1000.0f;
    birds->OnUpdate();
    glm::vec3 last = b.pos;
    float largest = 0.0f;
    for (int frame = 0; frame < 240; frame++) {
        Advance(1.0f / 60.0f);
        birds->OnUpdate();
        largest = std::max(largest, glm::length(b.pos - last));
        last = b.pos;
        ASSERT_TRUE(std::isfinite(b.pos.x) && std::isfinite(b.pos.y) && std::isfinite(b.pos.z));
    }
    // About one unit per 0.3 s step: 0.056 a frame, a little more in turns; a jump would be far more.
    EXPECT_LT(largest, 0.12f);
    EXPECT_GT(largest, 0.03f);
}

// Two birds less than 2 apart align with each other whichever of them comes first in the list; a
// third far off along x is no neighbour.
TEST_F(BirdFlightTest, NeighboursAreFoundBothWaysInTheList) {
    auto stepped = [this](glm::vec3 otherAt) {
        for (Bird* b : birds->birds) b->gameObject().SetActive(true);
        birds->OnReset();
        Bird& a = Flying({0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
        Bird& o = Flying(otherAt, {1.0f, 0.0f, 0.0f});
        birds->orbitPos = birds->orbitTarget = glm::vec3(0.0f, 3.0f, 30.0f);
        birds->lastOrbitTime = Now() + 1000.0f;
        a.time = o.time = Now() - 0.31f;
        birds->OnUpdate();
        return std::make_pair(a.velocityNext, o.velocityNext);
    };
    const auto alone = stepped({30.0f, 3.0f, 0.0f});
    const auto after = stepped({1.0f, 3.0f, 0.0f});    // the other is later in the list
    const auto before = stepped({-1.0f, 3.0f, 0.0f});  // and earlier
    EXPECT_GT(glm::length(after.first - alone.first), 0.05f) << "the neighbour above in the list";
    EXPECT_GT(glm::length(before.first - alone.first), 0.05f) << "the neighbour below in the list";
    // Aligning with a neighbour flying along +x turns the bird toward +x.
    EXPECT_GT(after.first.x, alone.first.x);
    EXPECT_GT(before.first.x, alone.first.x);
}

// Two birds at one point have no direction to keep apart along: they are no neighbours, and the
// flight stays a number.
TEST_F(BirdFlightTest, BirdsOnTopOfEachOtherStayFinite) {
    Bird& a = Flying({0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    Bird& b = Flying({0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    a.time = b.time = Now() - 0.31f;
    birds->OnUpdate();
    for (const Bird* x : {&a, &b}) {
        EXPECT_TRUE(std::isfinite(x->posMid.x) && std::isfinite(x->velocityNext.x) &&
                    std::isfinite(x->velocityNext.y) && std::isfinite(x->velocityNext.z));
    }
}

TEST_F(BirdFlightTest, ALeavingBirdIsParkedOnceOutOfSight) {
    engine::GameObject& eye = engine::GameObject::Create("Eye", &world->transform());
    engine::Camera& camera = eye.AddComponent<engine::Camera>();
    camera.fieldOfView = 40.0f;
    eye.transform().SetPosition({0.0f, 3.0f, -10.0f});  // looking along +z at the origin
    birds->mainCamera = &camera;
    birds->lastOrbitTime = Now() + 1000.0f;

    Bird& seen = Flying({0.0f, 3.0f, 0.0f}, {1.0f, 0.4f, 0.0f}, BirdState::Leaving);
    Bird& gone = Flying({0.0f, 3.0f, -20.0f}, {1.0f, 0.0f, 0.0f}, BirdState::Leaving);
    seen.time = gone.time = Now() - 0.31f;
    birds->OnUpdate();
    EXPECT_EQ(std::count(birds->birds.begin(), birds->birds.end(), &gone), 0);
    EXPECT_FALSE(gone.gameObject().activeInHierarchy());
    ASSERT_EQ(std::count(birds->birds.begin(), birds->birds.end(), &seen), 1);
    // Still in view: it keeps its heading and flattens out.
    EXPECT_GT(seen.velocityNext.x, 0.9f);
    EXPECT_LT(std::abs(seen.velocityNext.y), 0.4f * 0.7f);
}

// Perched on a spot facing up a bird stands or sits and turns up to 40 degrees either way; on a
// wall spot it half-sits or sits and turns up to 20.
TEST_F(BirdFlightTest, PerchedBirdsTurnAndShiftWithinTheirLimits) {
    for (const bool up : {true, false}) {
        Bird& b = Perched({up ? 0.0f : 40.0f, 1.0f, 0.0f}, up);
        // Unturned, a perched bird looks away from its spot's up axis and out along its normal.
        const glm::vec3 n(b.landing->normal.x, 0.0f, b.landing->normal.z);
        const glm::vec3 u = b.landing->transform().up();
        const float base = std::atan2(n.x - u.x, n.z - u.z) * 57.29578f;
        std::set<const engine::Mesh*> poses;
        float widest = 0.0f;
        b.time = Now() - 0.31f;
        birds->OnUpdate();  // Stopping to Stopped
        for (int i = 0; i < 400; i++) {
            b.lastActionTime = Now() - 4.0f;
            b.time = Now() - 0.31f;
            birds->OnUpdate();
            ASSERT_EQ(b.stateNext, BirdState::Stopped);
            poses.insert(b.mf1->sharedMesh.get());
            widest = std::max(widest, AngleBetween(Yaw(b.rotation1), base));
        }
        const float limit = up ? 40.0f : 20.0f;
        EXPECT_LE(widest, limit + 0.01f) << (up ? "up" : "wall");
        EXPECT_GT(widest, limit - 5.0f) << (up ? "up" : "wall");
        if (up) {
            EXPECT_TRUE(poses.count(birds->standMesh.get()));
        } else {
            EXPECT_FALSE(poses.count(birds->standMesh.get()));
            EXPECT_TRUE(poses.count(birds->halfSitMesh.get()));
        }
        EXPECT_TRUE(poses.count(birds->sitMesh.get()));
    }
}

TEST_F(BirdFlightTest, TheShakeRunsOnUnscaledTime) {
    Bird& b = Perched({0.0f, 1.0f, 0.0f});
    birds->readAcceleration = [] { return glm::vec3(0.0f, 2.5f, 0.0f); };  // (2.5 g)^2 > (2 g)^2
    engine::Time::SetTimeScale(0.0f);
    const float gameTime = Now();
    Advance(1.0f);
    birds->OnUpdate();
    const float first = static_cast<float>(engine::Time::unscaledTime());
    EXPECT_FLOAT_EQ(birds->timeSinceLastShake, first);
    EXPECT_EQ(b.stateNext, BirdState::Boiding) << "shaken off its spot";
    Advance(0.5f);
    birds->OnUpdate();
    EXPECT_FLOAT_EQ(birds->timeSinceLastShake, first) << "too soon for another";
    Advance(0.5f);
    birds->OnUpdate();
    EXPECT_FLOAT_EQ(birds->timeSinceLastShake, first + 1.0f);
    EXPECT_FLOAT_EQ(Now(), gameTime) << "game time stood still throughout";
    engine::Time::SetTimeScale(1.0f);
}

// When the pose changes in a step the old one shrinks as 1 - t^3 while the new grows as
// 1 - (1 - t)^3; when it stays, one slot shows it at full size.
TEST_F(BirdFlightTest, PosesCrossFadeOnlyWhenTheyChange) {
    Bird& b = Perched({0.0f, 1.0f, 0.0f});
    b.mf1->sharedMesh = birds->landMesh;
    b.time = Now() - 0.31f;
    birds->OnUpdate();  // Stopping: the land pose gives way to half-sitting
    ASSERT_EQ(b.mf1->sharedMesh, birds->halfSitMesh);
    ASSERT_EQ(b.mf0->sharedMesh, birds->landMesh);
    ASSERT_TRUE(b.mf0->gameObject().activeSelf());
    b.time = Now() - 0.15f;  // half way
    birds->OnUpdate();
    EXPECT_NEAR(b.mf0->transform().localScale().x, 1.0f - 0.125f, 1e-4f);
    EXPECT_NEAR(b.mf1->transform().localScale().x, 1.0f - 0.125f, 1e-4f);
    b.time = Now() - 0.24f;  // t = 0.8
    birds->OnUpdate();
    EXPECT_NEAR(b.mf0->transform().localScale().x, 1.0f - 0.512f, 1e-4f);
    EXPECT_NEAR(b.mf1->transform().localScale().x, 1.0f - 0.008f, 1e-4f);

    b.lastActionTime = Now();  // nothing to do in the next step
    b.time = Now() - 0.31f;
    birds->OnUpdate();
    EXPECT_FALSE(b.mf0->gameObject().activeSelf());
    EXPECT_FLOAT_EQ(b.mf1->transform().localScale().x, 1.0f);
}

// A bird flying free for more than 8 s takes a free spot ahead of it and comes down onto it.
TEST_F(BirdFlightTest, AFreeBirdChoosesASpotAheadAndLands) {
    BirdLanding& spot = BirdSpot({0.0f, 1.0f, 3.0f});
    Show(spot);
    Bird& b = Flying({0.0f, 1.3f, 0.0f}, {0.0f, 0.0f, 1.0f});
    birds->orbitPos = birds->orbitTarget = glm::vec3(0.0f, 1.3f, 40.0f);
    birds->lastOrbitTime = Now() + 1000.0f;
    b.lastActionTime = Now() - 9.0f;
    bool landed = false;
    for (int frame = 0; frame < 600 && !landed; frame++) {
        Advance(1.0f / 60.0f);
        birds->OnUpdate();
        landed = b.stateNext == BirdState::Stopped;
    }
    ASSERT_TRUE(landed);
    EXPECT_EQ(b.landing, &spot);
    EXPECT_LT(glm::length(b.posMid - birds->GetLandingPos(b)), 1e-4f);
}

}  // namespace
}  // namespace Kestrow::LifeTest
