#include <gtest/gtest.h>

#include "grid/grid_test_support.h"
#include "util/hex.h"
#include "world/grid/grid_generator.h"

namespace Kestrow {
namespace {

using GridTest::Fnv1a;
using GridTest::GridFixture;
using GridTest::TopologyHash;

// The topology of the seven central patches, pinned: any change to the lattice maths, the
// draws, the merge order, the subdivision or the sort shows here. (Positions are checked for
// exact repeatability below, not pinned: they may differ in the last bits between compilers.)
TEST(GridGolden, CentralPatchTopology) {
    struct Golden {
        glm::ivec2 centre;
        size_t verts;
        size_t cells;
        uint64_t hash;
    };
    const Golden golden[7] = {
        {{0, 0}, 217, 192, 0x3a6c1b560ec66950ull},     {{72, -144}, 233, 208, 0x11788e9184b37ab7ull},
        {{-72, -72}, 217, 192, 0xf625b01a0345a50cull}, {{-144, 72}, 233, 208, 0xe3c905498be60dd0ull},
        {{-72, 144}, 229, 204, 0x487820127fbd3ca2ull}, {{72, 72}, 233, 208, 0x11e5b9ea95c03d56ull},
        {{144, -72}, 225, 200, 0x0f819173614d8f89ull},
    };
    GridFixture f;
    f.GenerateAll();
    for (const Golden& g : golden) {
        const GridGenerator::HexPatch* patch = f.grid.FindPatch(g.centre);
        ASSERT_NE(patch, nullptr);
        ASSERT_TRUE(patch->done());
        EXPECT_EQ(patch->verts.size(), g.verts) << g.centre.x << "," << g.centre.y;
        EXPECT_EQ(patch->quads.size() / 4, g.cells) << g.centre.x << "," << g.centre.y;
        EXPECT_EQ(TopologyHash(*patch), g.hash) << g.centre.x << "," << g.centre.y;
    }
}

uint64_t PositionHash(const GridFixture& f) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const GridBit* bit : f.LiveBits()) {
        const int32_t centre[2] = {bit->hexPos.x, bit->hexPos.y};
        hash = Fnv1a(hash, centre, sizeof(centre));
        hash = Fnv1a(hash, bit->verts.data(), bit->verts.size() * sizeof(glm::vec2));
    }
    return hash;
}

// Rebuilding gives the same grid bit for bit: in a fresh generator, after the pieces were
// recycled for another place, and under a budget that cuts the work into many small slices.
TEST(GridGolden, RebuildIsDeterministic) {
    GridFixture first;
    first.graph.SetWidestWorld(glm::ivec2(0));
    first.GenerateAll();
    const uint64_t expected = PositionHash(first);

    GridFixture sliced;
    sliced.graph.SetWidestWorld(glm::ivec2(0));
    int calls = 0;
    const KeepGoingTest stingy = [&calls] { return (calls++ % 3) != 0; };
    sliced.grid.masterKeepGoing = stingy;
    while (sliced.grid.IterateFocus()) {
    }
    while (sliced.grid.IterateGenerateCenter()) {
    }
    while (sliced.grid.IterateBits(stingy)) {
    }
    EXPECT_EQ(PositionHash(sliced), expected);

    GridFixture recycled;
    recycled.graph.SetWidestWorld(glm::ivec2(0));
    recycled.GenerateAll();
    recycled.graph.SetWidestWorld(glm::ivec2(2000, -1000));
    recycled.grid.focusUpdated = true;
    recycled.GenerateAll();
    recycled.graph.SetWidestWorld(glm::ivec2(0));
    recycled.grid.focusUpdated = true;
    recycled.GenerateAll();
    EXPECT_EQ(PositionHash(recycled), expected);
}

}  // namespace
}  // namespace Kestrow
