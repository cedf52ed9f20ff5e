// The flock's population and its bookkeeping between birds and spots: bounds from the number of
// shown spots, clusters perched on free spots, neighbour counts, take-offs, the feather puff and
// the parking of birds on a reset.
#include <gtest/gtest.h>

#include <algorithm>

#include <glm/geometric.hpp>

#include "engine/mesh.h"
#include "engine/particles/particle_system.h"
#include "life_fixture.h"

namespace Kestrow::LifeTest {
namespace {

TEST(BirdPopulation, BoundsFollowTheShownSpots) {
    struct Row {
        int spots, ideal, min, max;
    };
    const Row rows[] = {
        {-3, 0, 0, 0}, {0, 0, 0, 0},  {1, 0, 0, 2},   {47, 0, 0, 2},     {48, 0, 0, 3},      {49, 1, 0, 3},
        {87, 3, 0, 5}, {88, 3, 1, 5}, {100, 4, 1, 6}, {400, 14, 10, 17}, {1444, 32, 26, 37}, {100000, 32, 26, 37},
    };
    for (const Row& r : rows) {
        const BirdFlock::PopulationBounds b = BirdFlock::BoundsFor(r.spots);
        EXPECT_EQ(b.ideal, r.ideal) << r.spots << " spots";
        EXPECT_EQ(b.min, r.min) << r.spots << " spots";
        EXPECT_EQ(b.max, r.max) << r.spots << " spots";
    }
}

class BirdFlockTest : public LifeRig {
protected:
    int Parked() const { return birds->disabledBirds->childCount(); }
};

TEST_F(BirdFlockTest, BelowEightyEightSpotsNoBirdIsMade) {
    ShowBirdGrid(87, 0.5f);
    EXPECT_EQ(birds->birdLandingCount, 87);
    EXPECT_FALSE(birds->IterateBirdCreation());
    EXPECT_TRUE(birds->birds.empty());

    BirdLanding& last = BirdSpot({10.0f, 1.0f, 10.0f});
    Show(last);
    for (int i = 0; i < 200 && birds->IterateBirdCreation(); i++) {
    }
    EXPECT_GE(birds->activeBirdsCount, 1);
    EXPECT_FALSE(birds->IterateBirdCreation()) << "the minimum is reached";
}

// Spots close together: one cluster fills the flock up to its maximum and stops there; every bird
// announces itself but the one that reached the maximum.
TEST_F(BirdFlockTest, AClusterStopsAtTheMaximumAndItsLastBirdIsSilent) {
    ShowBirdGrid(88, 0.02f);  // all within 0.19 of each other
    ASSERT_TRUE(birds->IterateBirdCreation());
    EXPECT_EQ(birds->activeBirdsCount, 5);
    EXPECT_EQ(birds->birds.size(), 5u);
    EXPECT_EQ(sounds.Count(Sound::BirdAppear), 4);
    EXPECT_EQ(birds->assignedBirdsCount, 5);
    for (const Bird* b : birds->birds) {
        ASSERT_NE(b->landing, nullptr);
        EXPECT_EQ(b->landing->bird, b);
        EXPECT_EQ(b->stateNext, BirdState::Stopping);
        // Perched just off the spot, outward (up).
        EXPECT_NEAR(b->pos.y - b->landing->pos().y, 0.04f * b->transform().localScale().x, 1e-5f);
        EXPECT_TRUE(b->mf1->sharedMesh == birds->landMesh || b->mf1->sharedMesh == birds->halfSitMesh ||
                    b->mf1->sharedMesh == birds->sitMesh);
        const float scale = b->transform().localScale().x;
        EXPECT_GE(scale, 0.8f);
        EXPECT_LE(scale, 1.2f);
    }
    EXPECT_FALSE(birds->IterateBirdCreation());
}

TEST_F(BirdFlockTest, NeighbourCountsCountOccupiedSpotsWithinReach) {
    for (const float apart : {1.0f, 1.2f}) {
        BirdLanding& a = BirdSpot({20.0f * apart, 1.0f, 0.0f});
        BirdLanding& b = BirdSpot({20.0f * apart + apart, 1.0f, 0.0f});
        Show(a);
        Show(b);
        birds->PerchBird(a);
        birds->PerchBird(b);
        const int both = apart < 1.1f ? 2 : 1;
        EXPECT_EQ(a.neighbourCount, both) << apart << " apart";
        EXPECT_EQ(b.neighbourCount, both) << apart << " apart";

        // The bird on a takes off: a no longer counts itself, b no longer counts a.
        birds->UprootBird(*a.bird, 1.0f);
        EXPECT_EQ(a.neighbourCount, both - 1) << apart << " apart";
        EXPECT_EQ(b.neighbourCount, 1) << apart << " apart";
        // b's prop goes: its bird takes off, a hears of it, b forgets all.
        Hide(b);
        EXPECT_EQ(a.neighbourCount, 0) << apart << " apart";
        EXPECT_EQ(b.neighbourCount, 0) << apart << " apart";
        // Shown again, b counts the occupied spots round it afresh.
        birds->PerchBird(a);
        Show(b);
        EXPECT_EQ(b.neighbourCount, both - 1) << apart << " apart";
    }
}

TEST_F(BirdFlockTest, ASpotHiddenUnderABirdStartlesItOrSendsItOffInFeathers) {
    const std::vector<BirdLanding*> spots = ShowBirdGrid(48, 3.0f);  // maximum 3
    birds->CalculateOptimalLandings();
    ASSERT_EQ(birds->maxBirdCount, 3);
    for (int i = 0; i < 3; i++) birds->PerchBird(*spots[static_cast<size_t>(i)]);
    for (Bird* b : birds->birds) b->stateNext = BirdState::Stopped;

    // 47 spots allow at most 2: the bird leaves in a puff of feathers where it sat.
    Bird* gone = spots[0]->bird;
    Hide(*spots[0]);
    EXPECT_EQ(birds->activeBirdsCount, 2);
    EXPECT_EQ(std::count(birds->birds.begin(), birds->birds.end(), gone), 0);
    EXPECT_EQ(&gone->transform().parent()->gameObject(), &birds->disabledBirds->gameObject());
    EXPECT_EQ(gone->landing, nullptr);
    EXPECT_TRUE(birds->featherEffect->isEmitting());
    EXPECT_LT(glm::length(birds->featherEffect->transform().position() - spots[0]->pos()), 1e-5f);
    EXPECT_EQ(sounds.Count(Sound::BirdTakeoff), 0);

    // 46 spots still allow 2: the bird takes off, outward from its spot, calling.
    Bird* startled = spots[1]->bird;
    Hide(*spots[1]);
    EXPECT_EQ(birds->activeBirdsCount, 2);
    EXPECT_EQ(startled->stateNext, BirdState::Boiding);
    EXPECT_EQ(startled->landing, nullptr);
    EXPECT_EQ(startled->mf1->sharedMesh, birds->flapMesh);
    EXPECT_GT(startled->velocityNext.y, 0.0f);
    EXPECT_EQ(sounds.Count(Sound::BirdTakeoff), 1);
    EXPECT_EQ(sounds.Count(Sound::BirdTakeoff1), 1);
    EXPECT_EQ(birds->birdLandingCount, 46);
}

// A perched bird's take-off path passes through where it is now, wherever in its step it is.
TEST_F(BirdFlockTest, ATakeOffStartsWhereTheBirdIs) {
    BirdLanding& spot = BirdSpot({0.0f, 1.0f, 0.0f});
    Show(spot);
    birds->PerchBird(spot);
    Bird& b = *birds->birds[0];
    b.stateNext = BirdState::Stopped;
    b.time = Now() - 0.1f;  // a third into its step
    const glm::vec3 before = b.pos;
    birds->UprootBird(b, 1.0f);
    birds->OnUpdate();  // draws the bird at the same moment
    EXPECT_LT(glm::length(b.pos - before), 1e-4f);
}

TEST_F(BirdFlockTest, UprootRadiusReachesTheBirdsWithinIt) {
    const float xs[] = {-3.0f, -0.9f, 0.0f, 0.5f, 0.99f, 1.5f};
    for (float x : xs) {
        BirdLanding& s = BirdSpot({x, 1.0f, 0.0f});
        Show(s);
        birds->PerchBird(s);
    }
    birds->OnUpdate();  // sorts them and draws them where they sit
    birds->UprootRadius({0.0f, 1.04f, 0.0f}, 1.0f, 1.0f);
    for (const Bird* b : birds->birds) {
        const bool within = std::abs(b->pos.x) <= 1.0f;
        EXPECT_EQ(b->landing == nullptr, within) << "bird at x " << b->pos.x;
    }
}

TEST_F(BirdFlockTest, AResetParksEveryBirdGlidingAndTheLastParkedFliesFirst) {
    const std::vector<BirdLanding*> spots = ShowBirdGrid(3, 3.0f);
    for (BirdLanding* s : spots) birds->PerchBird(*s);
    const Bird* first = birds->birds[0];
    birds->OnReset();
    EXPECT_TRUE(birds->birds.empty());
    EXPECT_EQ(birds->activeBirdsCount, 0);
    EXPECT_EQ(birds->assignedBirdsCount, 0);
    EXPECT_EQ(Parked(), 3);
    for (int i = 0; i < Parked(); i++) {
        const Bird& b = *birds->disabledBirds->GetChild(i).gameObject().GetComponent<Bird>();
        EXPECT_EQ(b.mf0->sharedMesh, birds->glideMesh);
        EXPECT_EQ(b.mf1->sharedMesh, birds->glideMesh);
        EXPECT_EQ(b.stateNext, BirdState::Leaving);
        EXPECT_FALSE(b.gameObject().activeInHierarchy());
    }
    // Parked from the last to the first, so the first bird is the last parked and comes back first.
    birds->PerchBird(*spots[2]);
    EXPECT_EQ(birds->birds[0], first);
    EXPECT_TRUE(first->gameObject().activeInHierarchy());
    EXPECT_EQ(birds->totalBirdCount, 3) << "no new bird was made";
}

// What the OBJ export writes for each bird: the pose shown larger with its body's placement.
TEST_F(BirdFlockTest, TheShownPosesAreTheLargerSlotOfEachBird) {
    const std::vector<BirdLanding*> spots = ShowBirdGrid(2, 3.0f);
    for (BirdLanding* s : spots) birds->PerchBird(*s);
    Bird& fading = *birds->birds[1];
    fading.mf0->sharedMesh = birds->standMesh;
    fading.mf0->gameObject().SetActive(true);
    fading.mf0->transform().SetLocalScale(glm::vec3(0.9f));
    fading.mf1->transform().SetLocalScale(glm::vec3(0.1f));
    std::vector<BirdFlock::ShownPose> poses;
    birds->ShownPoses(poses);
    ASSERT_EQ(poses.size(), 2u);
    EXPECT_EQ(poses[0].mesh, birds->standMesh.get()) << "last bird first";
    EXPECT_EQ(poses[1].mesh, birds->birds[0]->mf1->sharedMesh.get());
    EXPECT_EQ(poses[0].bodyToWorld, fading.body->localToWorldMatrix());
}

}  // namespace
}  // namespace Kestrow::LifeTest
