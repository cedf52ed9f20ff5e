// The real solver on random worlds with the generated library: nothing may be logged, every cell
// that is not covered settles on a candidate, and every settled cell fits its neighbours.
#include <gtest/gtest.h>

#include <random>

#include "architecture/support/toy_world.h"
#include "engine/log.h"
#include "tools/modgen/library.h"

namespace {

using namespace KestrowTest;
using Kestrow::Modules::Processing::GeneratedLibrary;
using Kestrow::Modules::Processing::GenerateLibrary;

// Generated once, on first use, and shared by the tests. It must be static because each solver is
// given a pointer to the library inside it.
const GeneratedLibrary& Generated() {
    static const GeneratedLibrary gen = GenerateLibrary();
    return gen;
}

// Grid, builder and solver hold pointers to one another, so a Soak has to stay where it was
// constructed. Copying or moving it would leave them pointing at the old members.
class Soak {
public:
    ToyGrid grid;
    RecordingBuilder builder;
    WaveFunctionCollapse solver;

    Soak(int width, int depth) : grid(width, depth) {
        grid.solver = &solver;
        grid.builder = &builder;
        solver.Setup(&Generated().library, &grid, &builder);
    }

    // Call this after each batch of edits, since the solver has not dealt with them before. The
    // propagation count moves on first, then the grid flushes its changes, and the pipeline works
    // on what was flushed.
    void Commit() {
        solver.IteratePropagationCount();
        grid.Flush();
        RunPipeline(solver);
    }
};

// Candidate 0 is a cell's main module and the ones after it are decor, which follow different
// rules. A failed ASSERT leaves this helper but not the calling test.
void ExpectSolved(const Soak& world) {
    const ModuleLibrary& lib = Generated().library;
    int mismatches = 0;
    for (const ToyQube* qube : world.grid.LiveCells()) {
        if (qube->fullyCovered()) continue;
        ASSERT_FALSE(qube->possibleModules.empty()) << qube->cornerValues.ToString();
        const OrientedModuleSides& main = qube->possibleModules[0];
        const QubeData::Relation6 relations = world.grid.GetQubeRelation6(*qube, 0x3F);
        for (int side = 0; side < 6; side++) {
            const uint16_t value = main.sides.Get0(side);
            const QubeData::Relation& rel = relations.r[side];
            if (!rel.exists()) {
                // Without a neighbour, the side must show what lies outside the world: water
                // around sea level, the solid value 1 below it, and the open value 0 elsewhere.
                if (qube->level == 0 && side < 4) {
                    EXPECT_TRUE(lib.IsWaterSide(value));
                } else if (qube->level == 0 && side == 4) {
                    EXPECT_EQ(value, 1);
                } else {
                    EXPECT_EQ(value, 0) << qube->cornerValues.ToString() << " side " << side;
                }
                continue;
            }
            // A fully covered cell is not required to have candidates, so its neighbour must
            // simply show the solid value 1 towards it.
            if (rel.qube->fullyCovered()) {
                EXPECT_EQ(value, 1);
                continue;
            }
            if (rel.qube->possibleModules.empty()) continue;
            // Compares this cell's value for the face with the value the neighbour shows from its
            // side, under the neighbour's own index for that face. Mismatches are summed and
            // reported once, to keep a badly solved world readable.
            if (value != rel.qube->possibleModules[0].sides.Get1(rel.indexInOther)) mismatches++;
        }
        // Decor that crosses a face meets the same decor across it.
        for (size_t d = 1; d < qube->possibleModules.size(); d++) {
            // Just the four horizontal sides are compared. A value of 0 means this decor does not
            // reach the face, so nothing has to meet it there.
            for (int side = 0; side < 4; side++) {
                const uint16_t value = qube->possibleModules[d].sides.Get0(side);
                if (value == 0) continue;
                const QubeData::Relation& rel = relations.r[side];
                ASSERT_TRUE(rel.exists());
                bool matched = false;
                for (size_t e = 1; e < rel.qube->possibleModules.size(); e++) {
                    // Decor has no fixed order in the list, so each of the neighbour's decor
                    // entries may be the match.
                    matched = matched || rel.qube->possibleModules[e].sides.Get1(rel.indexInOther) == value;
                }
                EXPECT_TRUE(matched) << "a ledge ends at a face on " << qube->cornerValues.ToString();
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Writes straight into the columns and refreshes the grid once at the end, so a caller still has
// to commit before the world is solved. Later voxels may land on earlier ones and recolour them.
void RandomWorld(Soak& world, std::mt19937& random, int voxels, int maxHeight) {
    ToyGrid& grid = world.grid;
    for (int i = 0; i < voxels; i++) {
        // The C++ standard fixes the output of mt19937, and a plain remainder keeps it so, whereas
        // the library distributions may differ between platforms. With a width of 12, x runs from
        // 1 to 11.
        const int x = 1 + static_cast<int>(random() % static_cast<uint32_t>(grid.width - 1));
        const int z = 1 + static_cast<int>(random() % static_cast<uint32_t>(grid.depth - 1));
        const int h = static_cast<int>(random() % static_cast<uint32_t>(maxHeight));
        // Mostly stacked columns, sometimes floating or gapped ones, in a handful of colours.
        const uint8_t colour = static_cast<uint8_t>(random() % 15u);
        grid.columns[grid.Vertex(x, z)][h] = h == 0 ? ModuleMath::groundByte : colour;
        // Three times in four the column is filled down to the ground. Slots that already hold a
        // voxel keep their colour, and level 0 gets the ground code.
        if (random() % 4u != 0) {
            for (int below = 0; below < h; below++) {
                uint8_t& v = grid.columns[grid.Vertex(x, z)][below];
                if (v == noVoxel) v = below == 0 ? ModuleMath::groundByte : colour;
            }
        }
    }
    grid.RefreshAll();
}

TEST(ModgenSoak, RandomWorldsSolveWithoutErrors) {
    for (uint32_t seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        engine::LogCapture log;
        engine::Log::SetEcho(false);
        Soak world(12, 12);
        std::mt19937 random(seed);
        // Seed 1 places 100 voxels up to 3 levels high, seed 5 places 140 up to 7, and seed 6
        // places 150 up to 2, so both flat and tall worlds are tried.
        RandomWorld(world, random, 90 + static_cast<int>(seed) * 10, 2 + static_cast<int>(seed % 6));
        world.Commit();
        ExpectSolved(world);
        EXPECT_GT(world.builder.builds, 100) << "the world is too small to test anything";
        // Edits on top: additions and removals, each solved as the world solves them.
        for (int edit = 0; edit < 40; edit++) {
            const int x = 1 + static_cast<int>(random() % 11u);
            const int z = 1 + static_cast<int>(random() % 11u);
            const int h = static_cast<int>(random() % 6u);
            // A filled cell is cleared and an empty one filled, so the edits include holes in
            // columns and voxels in mid-air.
            if (world.grid.HasVoxel(world.grid.Vertex(x, z), h)) {
                world.grid.ClearVoxel(x, z, h);
            } else {
                world.grid.SetVoxel(x, z, h, static_cast<uint8_t>(random() % 15u));
            }
            // Committing after each edit makes the solver start from the previous result rather
            // than from a fresh world. The neighbour rules are checked again after the fortieth
            // edit.
            world.Commit();
        }
        ExpectSolved(world);
        engine::Log::SetEcho(true);
        EXPECT_FALSE(log.Contains("No Modules"));
        EXPECT_FALSE(log.Contains("No inital modules"));
        EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);
    }
}

// Stops before solving and tests the lookup keys alone. 400 draws over 9 x 9 columns of up to 8
// levels pack the town densely, which gives many cells with hidden corners.
TEST(ModgenSoak, EveryCellOfATallTownFindsItsLookup) {
    Soak world(10, 10);
    std::mt19937 random(77);
    RandomWorld(world, random, 400, 8);
    for (const ToyQube* qube : world.grid.LiveCells()) {
        if (qube->fullyCovered()) continue;
        // Hidden corners are marked first and the colours numbered afterwards. The other way
        // round, a colour that nobody can see would take a number and change the key.
        const ByteQube key = ModuleMath::GetIndexedMaterials(ModuleMath::MarkHiddenCornersAmbigous(qube->cornerValues));
        EXPECT_GE(Generated().library.FindCornerLookup(key), 0) << qube->cornerValues.ToString();
    }
}

}  // namespace
