// The builder and the sand banks on the real voxel graph and grid, through the graph link, with the
// generated module library: an island with a house is solved, built and given its shore, then
// taken down again.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "architecture/graph_builder_link.h"
#include "architecture/module_library_file.h"
#include "support/geometry_world.h"
#include "tests/world/graph/graph_rig.h"

namespace KestrowTest {
namespace {

using Kestrow::VoxelType;
using Kestrow::Graphs::Graph;
using Kestrow::Graphs::GraphBuilderLink;
using Kestrow::Graphs::Square;

// The fixture joins three parts: the rig with builder, sand banks and meshes, the graph world, and
// the solver. SetUp ties them together by raw pointers, so these members have to live as long as a
// test runs. Tests edit world.graph and then call Rebuild to carry the edits through to the
// meshes.
class GraphGeometryTest : public ::testing::Test {
protected:
    // The library is loaded before anything is wired. If the load fails, the skip returns with
    // link still null, and gtest does not run the test body after a skip in SetUp.
    void SetUp() override {
        std::string error;
        const std::string path = std::string(KESTROW_ASSET_DIR) + "/modules/ModuleLibrary.kmlb";
        // The echo comes back on before the skip can return, so a missing library does not leave
        // it off for later tests.
        engine::Log::SetEcho(false);
        const bool loaded = Kestrow::Modules::ModuleLibraryFile::Load(path, geometry.library.lib, misc, error);
        engine::Log::SetEcho(true);
        if (!loaded) GTEST_SKIP() << "no generated module library at " << path;
        link = std::make_unique<GraphBuilderLink>(&world.graph);
        geometry.builder->graph = link.get();
        geometry.sandbanker->graph = link.get();
        geometry.builder->ResolveMaterials();
        solver.Setup(&geometry.library.lib, &world.graph, geometry.builder);
        world.graph.waveFunctionCollapse = &solver;
        world.graph.moduleBuilder = geometry.builder;
        world.graph.sandbanker = geometry.sandbanker;
    }

    // The edits' pipeline: graph work loop, the solver's passes, the sand banks.
    void Rebuild() {
        world.Settle();
        Kestrow::WaveFunctionCollapse& s = solver;
        // Each loop drains one pass until it reports no more work, and the next pass starts on the
        // finished result of the one before.
        while (s.Iterate0()) {
        }
        while (s.Iterate1()) {
        }
        while (s.IterateDecor()) {
        }
        s.ResetPropagationCounter();
        s.LaterUpdate();
        // Containers replaced during the solve wait in a holder. Draining it here is what lets the
        // test expect an empty holder after the teardown.
        while (geometry.builder->IterateDeconstructQubes()) {
        }
        while (geometry.sandbanker->Iterate()) {
        }
    }

    // Counts the vertex slots in use over the combined meshes: slots created minus slots free for
    // reuse. A mesh with 12 created and 12 free adds 0, so a full teardown must give 0 even though
    // the arrays keep their size.
    int LiveVertices() const {
        int n = 0;
        for (const BigMeshGroup* g : geometry.meshes->bigMeshGroups)
            for (const BigMesh* b : g->bigMeshes) n += b->createdCount - static_cast<int>(b->availableIndexes.size());
        return n;
    }

    GeometryRig geometry;
    Kestrow::GraphTest::Rig world;
    Kestrow::MiscReferences misc;
    Kestrow::WaveFunctionCollapse solver;
    std::unique_ptr<GraphBuilderLink> link;
};

TEST_F(GraphGeometryTest, IslandWithAHouseIsBuiltGivenAShoreAndTakenDown) {
    const std::vector<Kestrow::Quads::Vert> verts = world.FullVerts(glm::vec2(0.0f), 2.6f, 0.5f);
    // Fatal, because verts[0] is read below.
    ASSERT_GE(verts.size(), 7u);
    // Called before each batch of edits, here and ahead of the removal. Rebuild resets the counter
    // once the passes are through.
    solver.IteratePropagationCount();
    for (const auto& v : verts) ASSERT_NE(world.graph.AddVoxel(v.hexPos, 0, VoxelType::Ground, true), nullptr);
    // Heights 1 and 2 stand on the ground voxel at height 0, so the first point carries a column
    // of three.
    for (int h = 1; h <= 2; h++)
        ASSERT_NE(world.graph.AddVoxel(verts[0].hexPos, static_cast<uint8_t>(h), VoxelType::Red, true), nullptr);
    Rebuild();

    // The link shows the graph's own squares and cells.
    ASSERT_EQ(link->GetSquareCount(), static_cast<int>(world.graph.squares.size()));
    for (int i = 0; i < link->GetSquareCount(); i++) {
        const Square& square = *world.graph.squares[static_cast<size_t>(i)];
        ShoreSquare shore;
        ASSERT_TRUE(link->GetShoreSquare(i, shore));
        // A square without cells must give a null qube.
        EXPECT_EQ(shore.qube, square.cells.empty() ? nullptr : square.cells[0]);
        EXPECT_EQ(shore.frames.m2, square.m2);
        // Column 3 of the matrix is its translation.
        EXPECT_EQ(glm::vec3(shore.localToWorld[3]), square.position);
        EXPECT_EQ(shore.cornerAngle[1], square.c1->angle);
        EXPECT_EQ(shore.cornerGroundCoverage[3], square.c3->groundCoverage);
        for (const Kestrow::Graphs::Qube* cell : square.cells) {
            EXPECT_EQ(link->GetLevel(*cell), cell->level);
            // One level is one unit of height: a cell at level 2 lies 2 above its square.
            EXPECT_EQ(link->GetWorldPosition(*cell),
                      square.position + glm::vec3(0.0f, static_cast<float>(cell->level), 0.0f));
            EXPECT_EQ(link->GetSquareFrames(*cell).m0, square.m0);
        }
    }
    // The count itself is one past the last valid index and must be refused.
    ShoreSquare none;
    EXPECT_FALSE(link->GetShoreSquare(link->GetSquareCount(), none));

    // Every cell with a module shows it; the geometry stays near its cell and is finite.
    int built = 0;
    for (const Square* square : world.graph.squares) {
        for (const Kestrow::Graphs::Qube* cell : square->cells) {
            // Three cases leave a cell bare: no candidates, module 0 in front, or a fully covered
            // cell. The empty test comes first because the next one reads possibleModules[0].
            if (cell->possibleModules.empty() || cell->possibleModules[0].orientedModule.moduleIndex == 0 ||
                cell->fullyCovered()) {
                EXPECT_EQ(geometry.builder->GetModuleContainerCount(*cell), 0);
                continue;
            }
            ASSERT_GE(geometry.builder->GetModuleContainerCount(*cell), 1);
            const ModuleContainer& container = *geometry.builder->GetModuleContainer(*cell, 0);
            EXPECT_EQ(container.orientedModule, cell->possibleModules[0].orientedModule);
            const glm::vec3 at = link->GetWorldPosition(*cell);
            for (const auto& part : container.bigMeshParts) {
                // A part can be without a mesh, as happens for pieces whose material is unknown.
                if (!part->bigMesh) continue;
                for (const uint16_t slot : part->vertIndexes) {
                    const glm::vec3 v = part->bigMesh->verts[slot];
                    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
                    EXPECT_LT(glm::length(glm::vec2(v.x - at.x, v.z - at.z)), 2.5f);
                    EXPECT_GT(v.y, at.y - 1.2f);
                    EXPECT_LT(v.y, at.y + 1.2f);
                }
            }
            built++;
        }
    }
    // Without this the loop above would also pass on a world where nothing was built.
    EXPECT_GT(built, 0);
    EXPECT_GT(LiveVertices(), 0);

    // A closed shore round the island: every waterline end found its second edge.
    EXPECT_TRUE(geometry.sandbanker->dict.empty());
    const engine::Mesh& sand = geometry.sandbanker->sandMesh();
    ASSERT_FALSE(sand.vertices.empty());
    for (const uint16_t index : sand.triangles) ASSERT_LT(index, sand.vertices.size());
    EXPECT_FALSE(geometry.sandbanker->waterMesh().vertices.empty());

    // Everything taken down again: no geometry, no shore.
    solver.IteratePropagationCount();
    // The voxels are gathered in full before the first removal, so the loop does not walk storage
    // that RemoveVoxel changes.
    std::vector<Kestrow::IGraph::VoxelAt> voxels;
    world.graph.GetVoxelsForClear(voxels);
    for (const auto& v : voxels) world.graph.RemoveVoxel(*v.voxel);
    // Starts the shore over, so that Rebuild's last loop works it out again from the emptied
    // graph.
    geometry.sandbanker->Reset();
    Rebuild();
    EXPECT_EQ(LiveVertices(), 0);
    EXPECT_TRUE(geometry.sandbanker->sandMesh().vertices.empty());
    EXPECT_EQ(geometry.builder->moduleContainersToDeconstruct->childCount(), 0);
}

}  // namespace
}  // namespace KestrowTest
