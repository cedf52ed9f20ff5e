// Whole solves on synthetic grids: every settled cell must fit its neighbours, nothing may be
// logged, and edits must leave the world as consistent as a fresh solve.
#include <gtest/gtest.h>

#include <random>

#include "engine/log.h"
#include "support/toy_world.h"

namespace KestrowTest {
namespace {

class ToySolve {
public:
    ToyGrid grid;
    ToyLibrary toy;
    RecordingBuilder builder;
    WaveFunctionCollapse solver;

    ToySolve(int width, int depth) : grid(width, depth) {
        grid.solver = &solver;
        grid.builder = &builder;
        solver.Setup(&toy.lib, &grid, &builder);
    }

    // An edit as the world handles it: a new epoch, the graph's hand-over, the solver's states.
    void Commit() {
        solver.IteratePropagationCount();
        toy.EnsureAll(grid);
        grid.Flush();
        RunPipeline(solver);
    }
};

// What must hold for every live cell once the pipeline has run.
void ExpectSettledAndFitting(const ToySolve& world) {
    const ModuleLibrary& lib = world.toy.lib;
    for (const ToyQube* qube : world.grid.LiveCells()) {
        SCOPED_TRACE("cell at square " + std::to_string(qube->square) + " level " + std::to_string(qube->level) + " " +
                     qube->cornerValues.ToString());
        if (qube->fullyCovered()) {
            EXPECT_TRUE(qube->possibleModules.empty());
            continue;
        }
        ASSERT_FALSE(qube->possibleModules.empty());
        const OrientedModuleSides& main = qube->possibleModules[0];
        int style = 0;
        EXPECT_TRUE(ToyLibrary::StyleOf(main.sides, qube->cornerValues, style) || main.orientedModule.moduleIndex == 0)
            << "settled module does not belong to the cell's pattern";
        EXPECT_EQ(qube->lastPropagation % 4, 3) << "decor not filled";

        // The builder shows what the cell settled on.
        if (qube->voxelCount != 0 && main.orientedModule.moduleIndex != 0) {
            const auto it = world.builder.containers.find(qube);
            ASSERT_NE(it, world.builder.containers.end());
            ASSERT_FALSE(it->second.empty());
            EXPECT_EQ(it->second[0], main.orientedModule);
            EXPECT_EQ(it->second.size(), qube->possibleModules.size());
        }

        const QubeData::Relation6 relations = world.grid.GetQubeRelation6(*qube, 0x3F);
        for (int side = 0; side < 6; side++) {
            const uint16_t value = main.sides.Get0(side);
            const QubeData::Relation& rel = relations.r[side];
            if (!rel.exists()) {
                if (qube->level == 0 && side < 4) {
                    EXPECT_TRUE(lib.IsWaterSide(value)) << "side " << side;
                } else if (qube->level == 0 && side == 4) {
                    EXPECT_EQ(value, 1);
                } else {
                    EXPECT_EQ(value, 0) << "side " << side;
                }
                continue;
            }
            if (rel.qube->fullyCovered()) {
                EXPECT_EQ(value, 1) << "side " << side;
                continue;
            }
            ASSERT_FALSE(rel.qube->possibleModules.empty());
            EXPECT_EQ(value, rel.qube->possibleModules[0].sides.Get1(rel.indexInOther)) << "side " << side;
        }

        // Decor: the cheaper of the two overlapping pieces, on every module with geometry.
        if (main.orientedModule.moduleIndex != 0) {
            ASSERT_EQ(qube->possibleModules.size(), 2u);
            EXPECT_EQ(qube->possibleModules[1].orientedModule.moduleIndex, ToyLibrary::flagDecor);
        } else {
            EXPECT_EQ(qube->possibleModules.size(), 1u);
        }
    }
    EXPECT_TRUE(world.solver.IsIdle());
}

TEST(SolverEndToEnd, SixBySixTownSettlesEveryCellAndLogsNothing) {
    engine::LogCapture log;
    ToySolve world(6, 6);
    // Heights of the inner vertices; the border stays open sea.
    const int heights[7][7] = {{0, 0, 0, 0, 0, 0, 0}, {0, 3, 3, 1, 0, 0, 0}, {0, 2, 4, 2, 1, 0, 0},
                               {0, 1, 2, 5, 1, 1, 0}, {0, 0, 1, 1, 2, 3, 0}, {0, 1, 0, 0, 2, 2, 0},
                               {0, 0, 0, 0, 0, 0, 0}};
    for (int z = 0; z <= 6; z++) {
        for (int x = 0; x <= 6; x++) {
            for (int h = 0; h < heights[z][x]; h++) world.grid.SetVoxel(x, z, h, static_cast<uint8_t>((x + h) % 3));
        }
    }
    world.Commit();

    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);
    ExpectSettledAndFitting(world);
    // Both styles exist in the library and the neighbourhoods disagree about which is cheaper;
    // still every group of joined faces ends up in one style (checked above through the fit).
    EXPECT_GT(world.builder.builds, 0);
}

TEST(SolverEndToEnd, EditsKeepTheWorldFittingWithoutErrors) {
    engine::LogCapture log;
    ToySolve world(8, 8);
    BuildRandomTown(world.grid, 1234, 150, 6);
    world.Commit();
    ASSERT_EQ(log.Count(engine::LogLevel::Error), 0);
    ExpectSettledAndFitting(world);

    std::mt19937 random(99);
    for (int edit = 0; edit < 120; edit++) {
        const int x = 1 + static_cast<int>(random() % 7);
        const int z = 1 + static_cast<int>(random() % 7);
        const int v = world.grid.Vertex(x, z);
        int top = -1;
        for (int h = 0; h < 64; h++)
            if (world.grid.HasVoxel(v, h)) top = h;
        const bool add = top < 0 || (random() % 3 != 0 && top < 7);
        if (add) {
            world.grid.SetVoxel(x, z, top + 1, static_cast<uint8_t>(random() % 4));
        } else {
            world.grid.ClearVoxel(x, z, top);
        }
        // Every few edits, two edits land before the pipeline runs, as with fast clicking.
        if (edit % 5 == 4) continue;
        world.Commit();
        ASSERT_EQ(log.Count(engine::LogLevel::Error), 0) << "after edit " << edit;
        ExpectSettledAndFitting(world);
        if (HasFailure()) break;
    }
}

TEST(SolverEndToEnd, RemovingEverythingLeavesNoCellAndNoWork) {
    engine::LogCapture log;
    ToySolve world(3, 3);
    world.grid.SetVoxel(1, 1, 0, 0);
    world.grid.SetVoxel(1, 1, 1, 2);
    world.grid.SetVoxel(2, 1, 0, 0);
    world.Commit();
    ExpectSettledAndFitting(world);

    world.grid.ClearVoxel(1, 1, 1);
    world.grid.ClearVoxel(1, 1, 0);
    world.grid.ClearVoxel(2, 1, 0);
    world.Commit();
    EXPECT_TRUE(world.grid.LiveCells().empty());
    EXPECT_TRUE(world.solver.IsIdle());
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);
    for (const auto& [qube, list] : world.builder.containers) EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace KestrowTest
