// Butterflies: how many there are as spots are shown and hidden, where a new one starts, what a
// hidden spot does to its butterfly, and the reset after a step that went wrong.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "engine/mesh.h"
#include "life_fixture.h"

namespace Kestrow::LifeTest {
namespace {

// With `live` butterflies, the spot count at which a shown spot adds one and at which a hidden one
// parks one. Single precision, halves to even: 100 * 0.05f * 0.9f rounds to 4, so the fifth comes
// at 101.
TEST(ButterflyPopulation, TheCountFollowsTheSpotsWithAMargin) {
    struct Row {
        int live, addsAt, removesAt;  // removesAt 0: never
    };
    const Row rows[] = {{0, 12, 0}, {1, 34, 9}, {2, 56, 27}, {4, 101, 63}, {8, 189, 136}, {15, 345, 263}};
    for (const Row& r : rows) {
        EXPECT_GT(ButterflyFlock::AddTarget(r.addsAt), r.live) << r.live << " live";
        EXPECT_LE(ButterflyFlock::AddTarget(r.addsAt - 1), r.live) << r.live << " live";
        if (r.removesAt > 0) {
            EXPECT_LT(ButterflyFlock::RemoveTarget(r.removesAt), r.live) << r.live << " live";
            EXPECT_GE(ButterflyFlock::RemoveTarget(r.removesAt + 1), r.live) << r.live << " live";
        }
    }
    EXPECT_EQ(ButterflyFlock::AddTarget(11), 0);  // 0.495
    EXPECT_EQ(ButterflyFlock::AddTarget(100), 4);
    EXPECT_EQ(ButterflyFlock::AddTarget(101), 5);
    EXPECT_LT(ButterflyFlock::RemoveTarget(281), 16);
    EXPECT_GE(ButterflyFlock::RemoveTarget(282), 16);
}

class ButterflyFlockTest : public LifeRig {
protected:
    // Spots 2 apart on a line, each far from the others' reach.
    std::vector<ButterflyLanding*> ShowSpots(int count, float x0 = 0.0f) {
        std::vector<ButterflyLanding*> out;
        for (int i = 0; i < count; i++) {
            ButterflyLanding& l = ButterflySpot({x0 + 2.0f * static_cast<float>(i), 1.0f, 0.0f});
            Show(l);
            out.push_back(&l);
        }
        return out;
    }
    Butterfly& Live(int i) const {
        return *butterflies->activeButterflies->GetChild(i).gameObject().GetComponent<Butterfly>();
    }
    // One step for every butterfly.
    void Step() {
        Advance(0.31f);
        butterflies->OnUpdate();
    }
};

TEST_F(ButterflyFlockTest, TheTwelfthSpotBringsTheFirstButterflyOntoItself) {
    const std::vector<ButterflyLanding*> spots = ShowSpots(11);
    EXPECT_EQ(butterflies->liveCount(), 0);
    ButterflyLanding& twelfth = ButterflySpot({100.0f, 1.0f, 0.0f});
    Show(twelfth);
    ASSERT_EQ(butterflies->liveCount(), 1);
    const Butterfly& b = Live(0);
    EXPECT_EQ(b.landing, &twelfth);
    EXPECT_EQ(twelfth.butterfly, &b);
    EXPECT_LT(glm::length(b.pos - twelfth.transform().position()), 1e-6f);
    // Flying with beating wings, or resting with closed or beating ones.
    if (b.state == ButterflyFlock::State::Flying) {
        EXPECT_EQ(b.slot->sharedMesh, butterflies->MeshFor(b, ButterflyFlock::Pose::Flap));
    } else {
        EXPECT_EQ(b.state, ButterflyFlock::State::Stopped);
        EXPECT_NE(b.slot->sharedMesh, butterflies->MeshFor(b, ButterflyFlock::Pose::Flap));
    }
    // Spots hidden again: it stays while ten are left and goes when nine are.
    Hide(*spots[10]);
    Hide(*spots[9]);
    EXPECT_EQ(butterflies->liveCount(), 1);
    Hide(*spots[8]);
    EXPECT_EQ(butterflies->landingCount, 9);
    EXPECT_EQ(butterflies->liveCount(), 0);
    EXPECT_EQ(butterflies->disabledButterflies->childCount(), 1);
}

TEST_F(ButterflyFlockTest, NoMoreThanSixteen) {
    ShowSpots(500);
    EXPECT_EQ(butterflies->liveCount(), ButterflyFlock::absoluteMaxButterflyCount);
    EXPECT_EQ(butterflies->disabledButterflies->childCount(), 0);
}

// A spot hidden under its butterfly lets it fly; at its next step it takes a free spot within reach
// or, with none, is parked.
TEST_F(ButterflyFlockTest, AHiddenSpotSendsItsButterflyToAnotherOrAway) {
    std::vector<ButterflyLanding*> spots = ShowSpots(34);  // two butterflies
    ASSERT_EQ(butterflies->liveCount(), 2);
    ButterflyLanding* neighbour = &ButterflySpot(spots[33]->transform().position() + glm::vec3(0.0f, 0.0f, 0.3f));
    Show(*neighbour);  // 35 spots; no third butterfly below 56
    ASSERT_EQ(butterflies->liveCount(), 2);

    auto onSpot = [&](ButterflyLanding* s) { return s->butterfly; };
    Butterfly* near = onSpot(spots[33]);
    ASSERT_NE(near, nullptr);
    Hide(*spots[33]);
    EXPECT_EQ(near->landing, nullptr);
    EXPECT_EQ(near->state, ButterflyFlock::State::Flying);
    EXPECT_EQ(near->slot->sharedMesh, butterflies->MeshFor(*near, ButterflyFlock::Pose::Flap));
    Step();
    EXPECT_EQ(near->landing, neighbour) << "the free spot within reach";

    Butterfly* lonely = onSpot(spots[11]);
    ASSERT_NE(lonely, nullptr);
    Hide(*spots[11]);
    Step();
    EXPECT_EQ(lonely->landing, nullptr);
    EXPECT_FALSE(lonely->gameObject().activeInHierarchy()) << "parked: no spot within reach";
}

// Whether it was flying or homing in to settle, the step that went wrong ends with the reset: the
// rest of it would carry the bad values into the next step (a homing butterfly's pull toward its
// spot is made from them).
TEST_F(ButterflyFlockTest, ANaNIsLoggedAndTheButterflyPutBackOnItsSpot) {
    const std::vector<ButterflyLanding*> spots = ShowSpots(12);
    Butterfly& b = Live(0);
    for (const ButterflyFlock::State state : {ButterflyFlock::State::Flying, ButterflyFlock::State::Stopping}) {
        engine::LogCapture log;
        b.state = state;
        b.velocityNext = glm::vec3(std::nanf(""), 0.0f, 0.0f);
        Step();
        EXPECT_TRUE(log.Contains("Butterfly Velocity is NaN (NaN, "));
        const glm::vec3 home = b.landing->transform().position();
        EXPECT_EQ(b.posMid, home);
        EXPECT_EQ(b.velocityNext, glm::vec3(0.0f));
        EXPECT_EQ(b.rotation1, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        for (int i = 0; i < 20; i++) {
            Step();
            ASSERT_TRUE(std::isfinite(b.posMid.x) && std::isfinite(b.posMid.y) && std::isfinite(b.posMid.z))
                << "step " << i << " after a NaN while "
                << (state == ButterflyFlock::State::Flying ? "flying" : "settling");
        }
    }
}

// Left to itself a flying butterfly hovers about its spot and settles on it in the end.
TEST_F(ButterflyFlockTest, AFlyingButterflyStaysNearItsSpotAndSettles) {
    ShowSpots(12);
    Butterfly& b = Live(0);
    b.state = ButterflyFlock::State::Flying;
    const glm::vec3 home = b.landing->transform().position();
    float farthest = 0.0f;
    bool settled = false;
    for (int i = 0; i < 3000 && !settled; i++) {
        Step();
        farthest = std::max(farthest, glm::length(b.posMid - home));
        settled = b.state == ButterflyFlock::State::Stopped;
    }
    ASSERT_TRUE(settled);
    EXPECT_LT(farthest, 1.5f);
    Step();  // the settling step's displacement brings it down
    EXPECT_LT(glm::length(b.posMid - (home + glm::vec3(0.0f, 0.01f, 0.0f))), 1e-4f);
}

}  // namespace
}  // namespace Kestrow::LifeTest
