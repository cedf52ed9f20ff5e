// The world-size budget, the boxes that follow the build, the ground slab, and the shadow quads.
#include <gtest/gtest.h>

#include "engine/log.h"
#include "engine/shader.h"
#include "graph/graph_rig.h"

namespace Kestrow::GraphTest {
namespace {

using Graphs::int3x2;

// Both corners are inclusive positions in cube coordinates, so a box with equal corners is a
// single point of extent 0, not an empty box.
int3x2 Box(glm::ivec3 c0, glm::ivec3 c1) { return int3x2(c0, c1); }

// A box whose largest cube-axis extent is `extent`.
int3x2 Wide(int extent) { return Box(glm::ivec3(0, 0, 0), glm::ivec3(extent, 0, 0)); }

TEST(GraphBudget, MaxExtentsTable) {
    struct Case {
        int extent, height, expectExtent, expectMaxHeight;
    };
    // The expected extent is a half width. The rows fit two fractions clamped to 0..1: hf =
    // (height - 8) / 56 and ef = (extent - 128) / 264. If their sum passes 1, both are divided by
    // it. The results are then 196 - 132 * hf, rounded, and 64 - 56 * ef, cut down. For {286, 52},
    // 44/56 and 158/264 sum to 1.384, giving 0.568 and 0.432, hence 121 and 39.8 cut to 39.
    const Case cases[] = {
        {128, 8, 196, 64},                        // both within what costs nothing
        {0, 0, 196, 64},      {20, 15, 180, 64},  // hf 0.125: 179.5 to the even neighbour
        {260, 3, 196, 36},                        // ef 0.5
        {286, 52, 121, 39},                       // hf 0.786, ef 0.598 scaled to 0.568 and 0.432
        {2000, 200, 130, 36},                     // both clamped to 1, then halved
        {392, 8, 196, 8},                         // the widest build: eight levels
        {128, 64, 64, 64},                        // the tallest: extent 128
    };
    for (const Case& c : cases) {
        const Graph::MaxExtents got = Graph::GetMaxExtents(Wide(c.extent), c.height);
        EXPECT_EQ(got.extent, c.expectExtent) << c.extent << " " << c.height;
        EXPECT_EQ(got.maxHeight, c.expectMaxHeight) << c.extent << " " << c.height;
    }
}

TEST(GraphBudget, AllowedCoordinates) {
    Graph g;
    g.bounds = Box(glm::ivec3(0), glm::ivec3(0));
    // Wide enough to hold every position in the table, 393 included, so that the budget alone
    // decides these cases.
    g.viewBounds = Box(glm::ivec3(-500), glm::ivec3(500));
    g.boundsHeight = 1;
    struct Case {
        glm::ivec2 hex;
        int height;
        bool allowed;
    };
    // Heights are zero-based, so height 63 needs a budget of 64 levels. The bounds are the origin
    // alone, which makes the extent the largest cube coordinate of the position, z = -x - y
    // included. At 393 the height budget would still be 8, so it is the width that refuses height
    // 7.
    const Case cases[] = {
        {{0, 0}, 63, true},                                // extent 0: full height
        {{0, 0}, 64, false},                               // never
        {{128, -64}, 63, true},                            // extent 128 with the position
        {{128, -128}, 63, true}, {{129, -64}, 63, false},  // 129
        {{392, -196}, 7, true},                            // widest at low height
        {{393, -196}, 7, false}, {{10, -10}, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.IsCoordinateAllowed(c.hex, c.height), c.allowed) << c.hex.x << " " << c.height;

    // Inside the bounds and below the top only the view box decides.
    g.bounds = Box(glm::ivec3(-300), glm::ivec3(300));
    g.boundsHeight = 40;
    // These bounds are 600 wide, past the 392 the budget grants, so a yes here means the budget is
    // not applied to a position the build already covers.
    EXPECT_TRUE(g.IsCoordinateAllowed(glm::ivec2(100, -100), 30));
    g.viewBounds = Box(glm::ivec3(-50), glm::ivec3(50));
    EXPECT_FALSE(g.IsCoordinateAllowed(glm::ivec2(100, -100), 30));
}

TEST(GraphFocus, AnEmptyWorldAroundItsCentre) {
    Rig rig;
    Graph& g = rig.graph;
    const glm::ivec2 centre(30, -12);
    const glm::ivec3 c(30, -12, -18);
    int raised = 0;
    const engine::ScopedConnection listen = g.onBoundsUpdated.AddScoped([&raised] { raised++; });
    const int bakes = rig.baker.bakes;
    // Cleared first so that the check further down sees a flag set by this focus pass and not one
    // left from building the rig.
    rig.grid.focusUpdated = false;
    g.SetEmptyBoundsCenter(centre);
    // One call does the whole update and the next finds nothing to do, so the single event and the
    // single bake counted below belong to that one pass.
    EXPECT_TRUE(g.IterateFocus());
    EXPECT_FALSE(g.IterateFocus());
    EXPECT_EQ(g.maxHeight, 64);
    // A build that is one point may still grow by the full 392 in either direction, so on x the
    // border runs from -362 to 422.
    EXPECT_EQ(g.border, Box(c - 392, c + 392));
    EXPECT_EQ(g.genBounds, Box(c - 96, c + 96));
    EXPECT_EQ(g.viewBounds, Box(c - 96, c + 96));
    EXPECT_EQ(engine::Shader::GetGlobalVector("_GridViewMin"), glm::vec4(glm::vec3(c - 96), 0.0f));
    EXPECT_EQ(engine::Shader::GetGlobalVector("_GridViewMax"), glm::vec4(glm::vec3(c + 96), 0.0f));
    EXPECT_EQ(engine::Shader::GetGlobalVector("_GridBorderMin"), glm::vec4(glm::vec3(c - 392), 0.0f));
    EXPECT_EQ(engine::Shader::GetGlobalVector("_GridBorderMax"), glm::vec4(glm::vec3(c + 392), 0.0f));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(rig.baker.bakes, bakes + 1);
    EXPECT_TRUE(rig.grid.focusUpdated);
    // Compares addresses: the grid reads the graph's own box, so that box has to stay in place for
    // as long as the grid uses it.
    EXPECT_EQ(rig.grid.genBounds, &g.genBounds);

    // The shadow box is the single point grown by two in the plane; the slab reaches 25 beyond it
    // with its top at y = 0.
    const glm::vec2 plane = GridGenerator::HexToPlane(c);
    EXPECT_NEAR(g.shadowMeshBounds.center.x, plane.x, 1e-4f);
    EXPECT_NEAR(g.shadowMeshBounds.extents.x, 2.0f, 1e-4f);
    EXPECT_NEAR(g.shadowMeshBounds.extents.z, 2.0f, 1e-4f);
    // The slab ends 2 + 25 = 27 from the centre. A ray at 26.9 must hit it, and the same ray moved
    // on by 0.2, to 27.1, must miss.
    const glm::vec3 over(plane.x + 26.9f, 5.0f, plane.y);
    const auto hit = rig.physics.Raycast(engine::physics::Ray{over, glm::vec3(0, -1, 0)}, 1u << g.groundLayer);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->point.y, 0.0f, 1e-5f);
    EXPECT_FALSE(
        rig.physics.Raycast(engine::physics::Ray{over + glm::vec3(0.2f, 0, 0), glm::vec3(0, -1, 0)}).has_value());
}

TEST(GraphFocus, BoundsFollowRemovalsAndTheHeightAchievement) {
    Rig rig;
    Graph& g = rig.graph;
    const std::vector<Quads::Vert> verts = rig.FullVerts(glm::vec2(0.0f), 3.0f, 0.6f);
    const Quads::Vert& a = verts.front();
    const Quads::Vert& b = verts.back();
    // Heights 0 to 63 fill the column to the full 64 levels, which is what raises the achievement.
    for (int h = 0; h < 64; h++)
        ASSERT_NE(g.AddVoxel(a.hexPos, static_cast<uint8_t>(h), VoxelType::Red, true), nullptr);
    Voxel* far = g.AddVoxel(b.hexPos, 0, VoxelType::Ground, true);
    rig.Settle();
    EXPECT_EQ(g.boundsHeight, 64);
    EXPECT_EQ(std::count(rig.achievements.begin(), rig.achievements.end(), "MaxHeight"), 1);
    // Forces another bounds pass with nothing changed. The second report shows that the graph
    // repeats the achievement on each such pass at full height and does not remember having sent
    // it.
    g.boundsUpdated = true;
    rig.Settle();
    EXPECT_EQ(std::count(rig.achievements.begin(), rig.achievements.end(), "MaxHeight"), 2);

    // Emptying a column on a face of the bounds shrinks them; removing the top lowers the height.
    g.RemoveVoxel(*far);
    g.RemoveVoxel(*g.GetVoxel(a.hexPos, 63));
    rig.Settle();
    const glm::ivec3 ha(a.hexPos.x, a.hexPos.y, -a.hexPos.x - a.hexPos.y);
    EXPECT_EQ(g.bounds, Box(ha, ha));
    // The height counts levels: the topmost voxel is now at 62, so the value is 63.
    EXPECT_EQ(g.boundsHeight, 63);
    EXPECT_TRUE(CheckInvariants(g));
}

TEST(GraphFocus, CornersWithoutVoxelsFallBackToTheCentre) {
    Graph g;
    g.bounds = Box(glm::ivec3(10, -4, -6), glm::ivec3(20, 0, -20));
    g.GetOrCreateCorner(glm::ivec2(99, 99));  // a corner, but no voxel anywhere
    // Set by hand because no voxel was removed here to ask for the recalculation.
    g.recalculateHexBounds = true;
    EXPECT_TRUE(g.IterateFocus());
    // With no voxel to measure, the bounds shrink to the midpoint of the old box: (10 + 20) / 2 =
    // 15, (-4 + 0) / 2 = -2, (-6 - 20) / 2 = -13. The sum stays 0, so it is still a valid cube
    // position.
    EXPECT_EQ(g.bounds, Box(glm::ivec3(15, -2, -13), glm::ivec3(15, -2, -13)));
}

// The member order matters: the reference and the vertex list are both initialised from the rig,
// so the rig has to be declared first.
class ShadowQuads : public ::testing::Test {
protected:
    Rig rig;
    Graph& g = rig.graph;
    std::vector<Quads::Vert> verts = rig.FullVerts(glm::vec2(0.0f), 3.0f, 0.5f);
};

TEST_F(ShadowQuads, OnlyRaisedCellsWithABottomCornerGetOne) {
    const Quads::Vert& v = verts[0];
    // A voxel at height 1 is a top corner of the level 1 cells and a bottom corner of the level 2
    // cells, so only level 2 can qualify for a shadow quad.
    g.AddVoxel(v.hexPos, 1, VoxelType::Blue, true);
    rig.Settle();
    const Corner* c = CornerAt(g, v.hexPos);
    for (const Square* s : c->squares) {
        EXPECT_LT(s->cells[0]->shadowIndex, 0);  // level 0: never
        EXPECT_LT(s->cells[1]->shadowIndex, 0);  // all four bottom codes empty
        const Qube& top = *s->cells[2];
        ASSERT_GE(top.shadowIndex, 0);
        // Digits 16 for empty corners, the colour where the voxel stands.
        const int i = s->CornerIndex(c);
        int pattern = 0;
        for (int k = 0; k < 4; k++) pattern += (k == i ? 2 : 16) * IAoBaker::powers[k];
        // Each pattern owns a block of two by two texels, hence the doubled index and the doubled
        // row. Index width + 4 lands on column 4, row 2, and the added 0.5 aims at the texel's
        // centre.
        const int index = 2 * pattern;
        const float uMin = rig.baker.texel.x * (static_cast<float>(index % rig.baker.width) + 0.5f);
        const float vMin = rig.baker.texel.y * (static_cast<float>(2 * (index / rig.baker.width)) + 0.5f);
        const IAoBaker::ShadowMeshSlot slot = rig.baker.GetShadowMesh(top.shadowIndex);
        const size_t first = static_cast<size_t>(slot.firstVertex);
        EXPECT_EQ(slot.mesh->shadowMeshUvs[first], glm::vec2(uMin, vMin));
        // The opposite corner of the quad lies one texel further on both axes. The extra 1.0 is a
        // whole number, so the fractional part still points at that texel.
        EXPECT_EQ(slot.mesh->shadowMeshUvs[first + 2],
                  glm::vec2(uMin + rig.baker.texel.x + 1.0f, vMin + rig.baker.texel.y + 1.0f));
        // The quad lies half a level below its cell: 2 - 0.5 = 1.5.
        EXPECT_EQ(slot.mesh->shadowMeshVerts[first], glm::vec3(s->c0->position.x, 1.5f, s->c0->position.z));
        EXPECT_TRUE(slot.mesh->dirty);
    }
    ASSERT_EQ(rig.baker.meshes.size(), 1u);
    // Two triangles for each square, since just one of its three cells has a quad.
    EXPECT_EQ(rig.baker.meshes[0]->shadowMeshTris.size(), 6 * c->squares.size());
}

TEST_F(ShadowQuads, FreedIndicesAreReusedLastFirst) {
    const Quads::Vert& v = verts[0];
    Voxel* voxel = g.AddVoxel(v.hexPos, 1, VoxelType::Blue, true);
    rig.Settle();
    const int32_t used = g.shadowMeshIndexIterator;
    ASSERT_GT(used, 0);
    g.RemoveVoxel(*voxel);
    rig.Settle();
    // The only voxel is gone, so every index ever handed out is back on the free list.
    EXPECT_EQ(g.shadowMeshIndexes.size(), static_cast<size_t>(used));
    const int32_t next = g.shadowMeshIndexes.back();
    // Freed quads keep their vertices but collapse to a point, so they draw nothing and their
    // slots can be filled again.
    for (const glm::vec3& p : rig.baker.meshes[0]->shadowMeshVerts) EXPECT_EQ(p, glm::vec3(0.0f));
    g.AddVoxel(v.hexPos, 1, VoxelType::Red, true);
    rig.Settle();
    EXPECT_EQ(g.shadowMeshIndexIterator, used);  // nothing new taken while freed ones remain
    bool reused = false;
    for (const Square* s : g.squares) {
        // Looks through all cells because the test does not fix which of them asks for an index
        // first.
        for (const Qube* q : s->cells) reused |= q->shadowIndex == next;
    }
    EXPECT_TRUE(reused);
    EXPECT_TRUE(CheckInvariants(g));
}

}  // namespace
}  // namespace Kestrow::GraphTest
