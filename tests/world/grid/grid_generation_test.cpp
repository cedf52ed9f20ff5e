#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "engine/log.h"
#include "grid/grid_test_support.h"
#include "util/extra_math.h"
#include "util/hex.h"
#include "world/grid/grid_generator.h"

namespace Kestrow {
namespace {

using GridTest::GridFixture;
using Veln::Hex::HexMath;
using HexPatch = GridGenerator::HexPatch;
using HexCluster = GridGenerator::HexCluster;

std::set<std::pair<int, int>> MotivatedBitCentres(const GridFixture& f) {
    std::set<std::pair<int, int>> centres;
    for (const GridBit* bit : f.LiveBits()) centres.insert({bit->hexPos.x, bit->hexPos.y});
    return centres;
}

int MotivatedPatches(const GridFixture& f) {
    int n = 0;
    for (const auto& patch : f.grid.patches) n += patch->motivations.count > 0;
    return n;
}

int MotivatedClusters(const GridFixture& f) {
    int n = 0;
    for (const auto& cluster : f.grid.clusters) n += cluster->motivations.count > 0;
    return n;
}

// Every bit centre whose hexagon can reach the bounds grown by 84 on each axis, found without
// the spiral: a brute scan of the patch lattice.
std::set<std::pair<int, int>> ExpectedFocus(const Veln::Utils::int3x2& bounds) {
    const Veln::Utils::int3x2 grown(bounds.c0 - 84, bounds.c1 + 84);
    std::set<std::pair<int, int>> centres;
    for (int a = -12; a <= 12; ++a) {
        for (int b = -12; b <= 12; ++b) {
            const glm::ivec3 c =
                a * glm::ivec3(144, -72, -72) + b * glm::ivec3(-72, 144, -72) +
                HexMath::GetHex3(GridGenerator::HexToPatchHex(glm::ivec2(Veln::Utils::ExtraMath::Center(bounds))));
            if (Veln::Utils::ExtraMath::Contains(grown, c)) centres.insert({c.x, c.y});
        }
    }
    return centres;
}

TEST(GridFocus, EmptyWorldFocusesTheBitsAroundItsCentre) {
    struct Case {
        glm::ivec2 centre;
        size_t bits;
    };
    const Case cases[] = {{{0, 0}, 7}, {{40, -10}, 0}, {{-300, 500}, 0}, {{72, -72}, 0}};
    for (const Case& c : cases) {
        GridFixture f(c.centre);
        ASSERT_TRUE(f.grid.IterateFocus());
        EXPECT_FALSE(f.grid.IterateFocus());  // nothing new until the graph says so
        EXPECT_EQ(f.grid.hexOrigo, GridGenerator::HexToPatchHex(c.centre));
        const auto expected = ExpectedFocus(f.graph.genBounds);
        EXPECT_EQ(MotivatedBitCentres(f), expected) << c.centre.x << "," << c.centre.y;
        if (c.bits) {
            EXPECT_EQ(expected.size(), c.bits);
        }
        EXPECT_EQ(f.grid.bitProcessIndex, 0);
        for (const GridBit* bit : f.LiveBits()) {
            EXPECT_EQ(bit->motivations, 1);
            EXPECT_FALSE(bit->active);  // shown once finished
        }
    }
    GridFixture wide;
    wide.graph.SetWidestWorld(glm::ivec2(0));
    ASSERT_TRUE(wide.grid.IterateFocus());
    EXPECT_EQ(MotivatedBitCentres(wide), ExpectedFocus(wide.graph.genBounds));
    EXPECT_EQ(wide.LiveBits().size(), 13u);  // the centre, its ring and the six bits across its corners
}

TEST(GridFocus, GeneratingFinishesEveryFocusedBitAndReleasesTheClusters) {
    GridFixture f;
    f.GenerateAll();
    const auto live = f.LiveBits();
    ASSERT_EQ(live.size(), 7u);
    for (const GridBit* bit : live) {
        EXPECT_TRUE(bit->done());
        EXPECT_TRUE(bit->patchDone);
        EXPECT_TRUE(bit->active);
        EXPECT_EQ(bit->relaxationSteps, 64);
        EXPECT_EQ(bit->clusterCount, 6);
        EXPECT_FALSE(bit->meshes.children.empty());
    }
    // A live finished bit holds only its own patch; finished clusters hold nothing.
    EXPECT_EQ(MotivatedPatches(f), 7);
    EXPECT_EQ(MotivatedClusters(f), 0);
    for (const auto& cluster : f.grid.clusters) {
        EXPECT_TRUE(cluster->done);
        EXPECT_EQ(cluster->relaxationSteps, 64);
    }
    EXPECT_EQ(f.grid.clusters.size(), 24u);  // 6 around the centre bit, 3 more for each of 6 neighbours
}

TEST(GridFocus, AwayAndBackReusesFinishedBitsAndLeaksNothing) {
    GridFixture f;
    f.GenerateAll();
    GridBit* centre = f.grid.FindBit(glm::ivec2(0));
    ASSERT_NE(centre, nullptr);
    const std::vector<glm::vec2> relaxed = centre->verts;
    const size_t meshCount = centre->meshes.children.size();

    // A small move: the bits on one side leave the focus but nothing needs their pieces yet.
    f.MoveTo(glm::ivec2(300, -150));
    while (f.grid.IterateFocus()) {
    }
    EXPECT_EQ(centre->motivations, 0);
    EXPECT_FALSE(centre->active);
    f.MoveTo(glm::ivec2(0));
    while (f.grid.IterateFocus()) {
    }
    EXPECT_EQ(f.grid.FindBit(glm::ivec2(0)), centre);
    EXPECT_EQ(centre->motivations, 1);
    EXPECT_FALSE(centre->patchDone);
    // Coming back shows it as soon as its patch is complete, without relaxing again.
    int steps = 0;
    while (!centre->patchDone && steps++ < 100) f.grid.IterateBit(centre, [] { return true; });
    EXPECT_TRUE(centre->active);
    EXPECT_TRUE(centre->done());
    EXPECT_EQ(centre->verts, relaxed);
    EXPECT_EQ(centre->meshes.children.size(), meshCount);

    // Far away: every old piece drops out of motivation and is reused for the new place.
    f.MoveTo(glm::ivec2(3000, -1500));
    f.GenerateAll();
    for (const GridBit* bit : f.LiveBits()) EXPECT_TRUE(bit->done());
    const GridBit* old = f.grid.FindBit(glm::ivec2(0));
    EXPECT_TRUE(old == nullptr || old->motivations == 0);
    EXPECT_EQ(f.LiveBits().size(), 7u);
    EXPECT_EQ(MotivatedPatches(f), 7);
    EXPECT_EQ(MotivatedClusters(f), 0);
    for (const auto& patch : f.grid.patches) {
        const glm::ivec3 d = HexMath::GetHex3(patch->hexPos - glm::ivec2(3000, -1500));
        if (std::max({std::abs(d.x), std::abs(d.y), std::abs(d.z)}) > 600) {
            EXPECT_EQ(patch->motivations.count, 0);
        }
    }

    // Back and forth: identical grid every time, and the pieces are recycled, not made anew.
    size_t sizes[3] = {0, 0, 0};
    for (int trip = 0; trip < 4; ++trip) {
        f.MoveTo(glm::ivec2(0));
        f.GenerateAll();
        GridBit* again = f.grid.FindBit(glm::ivec2(0));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->verts, relaxed);
        EXPECT_EQ(MotivatedClusters(f), 0);
        EXPECT_EQ(MotivatedPatches(f), 7);
        f.MoveTo(glm::ivec2(3000, -1500));
        f.GenerateAll();
        if (trip == 1) {
            sizes[0] = f.grid.bits.size();
            sizes[1] = f.grid.patches.size();
            sizes[2] = f.grid.clusters.size();
        } else if (trip > 1) {
            EXPECT_EQ(f.grid.bits.size(), sizes[0]);
            EXPECT_EQ(f.grid.patches.size(), sizes[1]);
            EXPECT_EQ(f.grid.clusters.size(), sizes[2]);
        }
    }
    EXPECT_LE(f.grid.bits.size(), 21u);
}

TEST(GridFocus, SharedClusterIsRelaxedOnce) {
    GridFixture f;
    while (f.grid.IterateFocus()) {
    }
    // Finish the centre bit alone: its six clusters are relaxed and kept by their other bits.
    while (f.grid.IterateGenerateCenter()) {
    }
    const glm::ivec2 shared = GridGenerator::GetBitClusterPos(glm::ivec2(0), 0);
    HexCluster* cluster = f.grid.FindCluster(shared);
    ASSERT_NE(cluster, nullptr);
    ASSERT_TRUE(cluster->done);
    EXPECT_EQ(cluster->motivations.count, 2);  // the two neighbours that share it
    const std::vector<glm::vec2> relaxed = cluster->relaxedVerts;
    const size_t clusterObjects = f.grid.clusters.size();

    const KeepGoingTest always = [] { return true; };
    while (f.grid.IterateBits(always)) {
    }
    EXPECT_EQ(f.grid.FindCluster(shared), cluster);
    EXPECT_EQ(cluster->relaxationSteps, 64);
    EXPECT_EQ(cluster->relaxedVerts, relaxed);
    EXPECT_EQ(cluster->motivations.count, 0);
    EXPECT_EQ(f.grid.clusters.size(), clusterObjects);  // all 24 were made by the focus
}

TEST(GridFocus, CentreStepKeepsItsMotivationBounded) {
    GridFixture f;
    engine::LogCapture log;
    while (f.grid.IterateFocus()) {
    }
    // Tight budget: one unit of work per call, so the centre needs many calls.
    int budget = 0;
    f.grid.masterKeepGoing = [&budget] { return (budget++ % 2) == 0; };
    GridBit* centre = f.grid.FindBit(f.grid.hexOrigo);
    ASSERT_NE(centre, nullptr);
    for (int calls = 0; calls < 300; ++calls) {
        EXPECT_TRUE(f.grid.IterateGenerateCenter());
        ASSERT_EQ(centre->motivations, 1);
    }
    f.grid.masterKeepGoing = [] { return true; };
    int calls = 0;
    while (f.grid.IterateGenerateCenter() && calls < 100000) ++calls;
    EXPECT_TRUE(centre->done());
    EXPECT_EQ(centre->motivations, 1);
    EXPECT_FALSE(f.grid.IterateGenerateCenter());
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);

    // The focus moving on releases the centre bit completely.
    f.MoveTo(glm::ivec2(5000, -2500));
    while (f.grid.IterateFocus()) {
    }
    EXPECT_EQ(centre->motivations, 0);

    // Called before any focus: the centre bit is motivated once, and the first focus balances it.
    GridFixture early;
    EXPECT_TRUE(early.grid.IterateGenerateCenter());
    EXPECT_TRUE(early.grid.IterateGenerateCenter());
    EXPECT_EQ(early.grid.FindBit(glm::ivec2(0))->motivations, 1);
    while (early.grid.IterateFocus()) {
    }
    EXPECT_EQ(early.grid.FindBit(glm::ivec2(0))->motivations, 1);
}

TEST(GridFocus, ComposedBitMotivatedAgainTakesNoClusters) {
    GridFixture f;
    GridBit* bit = f.grid.MotivateBit(glm::ivec2(0));
    const KeepGoingTest always = [] { return true; };
    for (int i = 0; i < 100000 && bit->state != GridBit::State::Mesh; ++i) f.grid.IterateBit(bit, always);
    ASSERT_EQ(bit->state, GridBit::State::Mesh);
    EXPECT_EQ(MotivatedClusters(f), 0);  // released when composing

    f.grid.UnmotivateBit(bit);
    EXPECT_EQ(bit->motivations, 0);
    EXPECT_EQ(f.grid.MotivateBit(glm::ivec2(0)), bit);
    EXPECT_EQ(MotivatedClusters(f), 0);
    for (int i = 0; i < 100 && !bit->done(); ++i) f.grid.IterateBit(bit, always);
    EXPECT_TRUE(bit->done());
    EXPECT_EQ(MotivatedClusters(f), 0);
    EXPECT_EQ(MotivatedPatches(f), 1);

    // A second motivation changes nothing else; releasing both leaves nothing held.
    EXPECT_EQ(f.grid.MotivateBit(glm::ivec2(0)), bit);
    EXPECT_EQ(bit->motivations, 2);
    EXPECT_EQ(MotivatedPatches(f), 1);
    f.grid.UnmotivateBit(bit);
    f.grid.UnmotivateBit(bit);
    EXPECT_EQ(MotivatedPatches(f), 0);
}

TEST(GridFocus, BitReleasedBeforeComposingReleasesItsClusters) {
    GridFixture f;
    GridBit* bit = f.grid.MotivateBit(glm::ivec2(0));
    EXPECT_EQ(MotivatedClusters(f), 6);
    EXPECT_EQ(MotivatedPatches(f), 7);  // its own and, through the clusters, its six neighbours'
    const KeepGoingTest always = [] { return true; };
    for (int i = 0; i < 100000 && bit->state != GridBit::State::Clusters; ++i) f.grid.IterateBit(bit, always);
    for (int i = 0; i < 50; ++i) f.grid.IterateBit(bit, always);
    f.grid.UnmotivateBit(bit);
    EXPECT_EQ(MotivatedClusters(f), 0);
    EXPECT_EQ(MotivatedPatches(f), 0);

    // Motivated again at once: unfinished clusters restart their patch phase; the bit goes back
    // to the first cluster that is not finished.
    GridBit* again = f.grid.MotivateBit(glm::ivec2(0));
    EXPECT_EQ(again, bit);
    EXPECT_EQ(MotivatedClusters(f), 6);
    for (int i = 0; i < 100000 && !bit->done(); ++i) f.grid.IterateBit(bit, always);
    EXPECT_TRUE(bit->done());
    EXPECT_EQ(MotivatedClusters(f), 0);
}

TEST(GridFocus, StoredGridDataIsRebuiltAtStart) {
    GridFixture f;
    f.GenerateAll();
    GridBit* bad = f.grid.bits[1].get();
    bad->state = GridBit::State::Clusters;
    bad->relaxationSteps = 63;
    f.grid.bitDict.clear();
    f.grid.patchDict.clear();
    f.grid.clusterDict.clear();

    engine::Log::SetEcho(false);
    engine::LogCapture log;
    f.grid.OnEnable();
    engine::Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(engine::LogLevel::Warning, "Wrongly relaxed grid bit: 63 instead of 64"));
    EXPECT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(bad->state, GridBit::State::Verts);
    EXPECT_EQ(bad->relaxationSteps, 0);
    EXPECT_TRUE(bad->verts.empty());
    EXPECT_EQ(f.grid.bitDict.size(), f.grid.bits.size());
    EXPECT_EQ(f.grid.patchDict.size(), f.grid.patches.size());
    EXPECT_EQ(f.grid.clusterDict.size(), f.grid.clusters.size());
    EXPECT_EQ(f.grid.FindBit(bad->hexPos), bad);

    // The rebuilt bit takes its clusters again, finishes and matches a fresh grid, with every
    // motivation released in balance.
    const KeepGoingTest always = [] { return true; };
    bad->patchDone = false;
    engine::LogCapture finishing;
    for (int i = 0; i < 100000 && !bad->done(); ++i) f.grid.IterateBit(bad, always);
    EXPECT_TRUE(finishing.Entries().empty());
    EXPECT_EQ(MotivatedClusters(f), 0);
    GridFixture fresh;
    fresh.GenerateAll();
    EXPECT_EQ(bad->verts, fresh.grid.FindBit(bad->hexPos)->verts);
}

TEST(GridFocus, BitStepsFollowTheBudget) {
    GridFixture f;
    while (f.grid.IterateFocus()) {
    }
    GridBit* bit = f.grid.FindBit(glm::ivec2(0));
    const KeepGoingTest never = [] { return false; };
    const KeepGoingTest always = [] { return true; };
    for (int i = 0; i < 1000 && bit->state != GridBit::State::Relax; ++i) f.grid.IterateBit(bit, always);
    // No budget: relaxation does not start.
    f.grid.IterateBit(bit, never);
    EXPECT_EQ(bit->relaxationSteps, 0);
    int allowed = 5;
    f.grid.IterateBit(bit, [&allowed] { return allowed-- > 0; });
    EXPECT_EQ(bit->relaxationSteps, 5);
    f.grid.IterateBit(bit, always);
    EXPECT_EQ(bit->relaxationSteps, 64);
    EXPECT_EQ(bit->state, GridBit::State::Relax);
    f.grid.IterateBit(bit, always);
    EXPECT_EQ(bit->state, GridBit::State::Clusters);

    // IterateBits passes finished and idle bits and stops after the last.
    GridFixture g;
    g.GenerateAll();
    g.grid.bitProcessIndex = 0;
    int calls = 0;
    while (g.grid.IterateBits(always)) ++calls;
    EXPECT_EQ(calls, static_cast<int>(g.grid.bits.size()));
}

TEST(GridFocus, MotivationCountsSaturateInsteadOfWrapping) {
    engine::Log::SetEcho(false);
    engine::LogCapture log;
    Quads::GridGeneration::MotivationCounter counter;
    for (int i = 0; i < 300; ++i) counter.AddMotivation(glm::ivec2(0));
    EXPECT_EQ(counter.count, 255);
    for (int i = 0; i < 300; ++i) counter.RemoveMotivation(glm::ivec2(0));
    EXPECT_EQ(counter.count, 0);

    GridFixture f;
    GridBit* bit = f.grid.MotivateBit(glm::ivec2(0));
    for (int i = 0; i < 300; ++i) f.grid.MotivateBit(glm::ivec2(0));
    EXPECT_EQ(bit->motivations, 255);
    for (int i = 0; i < 300; ++i) f.grid.UnmotivateBit(bit);
    EXPECT_EQ(bit->motivations, 0);
    // Releases past zero were refused, so the pieces it held were released exactly once.
    EXPECT_EQ(MotivatedClusters(f), 0);
    EXPECT_EQ(MotivatedPatches(f), 0);
    engine::Log::SetEcho(true);
    EXPECT_GT(log.Count(engine::LogLevel::Error), 0);
}

}  // namespace
}  // namespace Kestrow
