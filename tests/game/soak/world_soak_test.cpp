// A long soak of the real world (graph, grid, solver, module builder, combined meshes, sand banks
// and props, driven frame by frame as the program runs them): 100,000 random edits, undos, redos
// and clears in rounds that each start from the empty world. After every batch the world is let
// settle and the graph's invariants are checked; at the end of a round undoing everything must
// give back the empty world's meshes, and redoing everything the build and meshes of before.
//
// KESTROW_SOAK_EDITS sets a smaller number for a quick run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "persistence/save_data.h"
#include "tests/game/game_fixture.h"
#include "tests/world/graph/graph_rig.h"

namespace Kestrow::GameTest {
namespace {

// Every point of what is built and drawn, in a fixed order.
std::vector<glm::vec3> MeshPoints(const Game::GameWorld& game) {
    std::vector<glm::vec3> points;
    game.BuildPoints(points);
    std::sort(points.begin(), points.end(), [](const glm::vec3& a, const glm::vec3& b) {
        return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    });
    return points;
}

// The voxels standing, as a save holds them. (An empty world saves its centre instead, which
// depends on where the last build stood: that is not compared.)
SaveData Saved(Graphs::Graph& graph) {
    SaveData data;
    graph.Save(data);
    std::erase_if(data.corners, [](const SaveData::C& c) { return c.count == 0; });
    return data;
}

struct Figures {
    long edits = 0, adds = 0, removes = 0, paints = 0, undos = 0, redos = 0, clears = 0, refused = 0;
    long batches = 0, frames = 0, rounds = 0;
    int mostFramesToSettle = 0;
    size_t mostVoxels = 0, mostPoints = 0;
};

TEST(WorldSoak, RandomEditsUndoRedoAndClearKeepTheWorldWhole) {
    const char* asked = std::getenv("KESTROW_SOAK_EDITS");
    const long total = asked ? std::atol(asked) : 100000;
    constexpr long roundLength = 900;  // each op opens at most one group: the history holds 999

    ProgramRun run(160, 90, false);
    ASSERT_TRUE(run.Boot());
    // Whatever the boot built goes, and with it the history: the rounds start from nothing.
    run.maker().Clear();
    ASSERT_GT(run.RunUntilSettled(), 0);
    run.maker().ClearUndoQueue();
    ASSERT_EQ(run.graph().totalVoxelCount, 0u);
    const std::vector<glm::vec3> emptyMeshes = MeshPoints(run.game());

    // The columns a player near the middle could reach, and the edits picked among them.
    std::vector<glm::ivec2> columns;
    {
        const auto always = [] { return true; };
        const glm::vec2 centre = GridGenerator::HexToPlane(run.graph().bounds.c0);
        for (float x = -4.5f; x <= 4.5f; x += 0.5f) {
            for (float z = -4.5f; z <= 4.5f; z += 0.5f) {
                if (x * x + z * z > 4.5f * 4.5f) continue;
                const Quads::Vert probe = run.game().grid.GetClostestVertPosition(centre + glm::vec2(x, z));
                if (!probe.validPosition()) continue;
                const Quads::Vert v = run.game().grid.GetVertOrIterate(probe.hexPos, always);
                if (v.full() && std::find(columns.begin(), columns.end(), v.hexPos) == columns.end())
                    columns.push_back(v.hexPos);
            }
        }
    }
    ASSERT_GT(columns.size(), 20u);

    std::mt19937 rng(20261227);
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    Figures f;
    const auto started = std::chrono::steady_clock::now();

    auto settle = [&](const char* after) {
        const int frames = run.RunUntilSettled(5000);
        if (frames < 0) {
            ADD_FAILURE() << "the world did not settle after " << after << " (edit " << f.edits << ")";
            return false;
        }
        f.frames += frames;
        f.batches++;
        f.mostFramesToSettle = std::max(f.mostFramesToSettle, frames);
        f.mostVoxels = std::max<size_t>(f.mostVoxels, run.graph().totalVoxelCount);
        if (!GraphTest::CheckInvariants(run.graph())) {
            ADD_FAILURE() << "the graph broke after " << after << " (edit " << f.edits << ")";
            return false;
        }
        return true;
    };

    while (f.edits < total) {
        // One round from the empty world.
        const long end = std::min(total, f.edits + roundLength);
        while (f.edits < end) {
            const long batch = 1 + static_cast<long>(pick(6));
            for (long b = 0; b < batch && f.edits < end; b++, f.edits++) {
                Maker& maker = run.maker();
                Graphs::Graph& graph = run.graph();
                const unsigned roll = static_cast<unsigned>(pick(1000));
                // Adds go on top of a column near the middle; removes and repaints hit a voxel
                // that stands.
                std::vector<const Graphs::Corner*> built;
                for (const Graphs::Corner* corner : graph.corners) {
                    if (!corner->voxels.empty()) built.push_back(corner);
                }
                HoverData standing;
                if (!built.empty()) {
                    const Graphs::Corner* corner = built[pick(built.size())];
                    standing = run.At(corner->hexPos, corner->voxels[pick(corner->voxels.size())]->height);
                }
                bool done = false;
                if (roll < 450) {
                    done = maker.AddClick(run.AddOnTop(columns[pick(columns.size())]),
                                          static_cast<VoxelType>(pick(15))) != nullptr;
                    f.adds += done;
                } else if (roll < 700) {
                    done = standing.voxel && maker.RemoveClick(standing) != nullptr;
                    f.removes += done;
                } else if (roll < 800) {
                    const int32_t before = maker.actionId;
                    if (standing.voxel && standing.srcHeight > 0)
                        maker.PaintClick(standing, static_cast<VoxelType>(pick(15)));
                    done = maker.actionId != before;
                    f.paints += done;
                } else if (roll < 900) {
                    done = maker.Undo();
                    f.undos += done;
                } else if (roll < 998) {
                    done = maker.Redo();
                    f.redos += done;
                } else {
                    done = maker.Clear();
                    f.clears += done;
                }
                f.refused += !done;
            }
            if (!settle("a batch of edits")) return;
        }

        // Undo everything: the empty world, and its meshes; redo as much again (the history may
        // hold more that was undone before): the build again.
        const SaveData build = Saved(run.graph());
        const std::vector<glm::vec3> buildMeshes = MeshPoints(run.game());
        f.mostPoints = std::max(f.mostPoints, buildMeshes.size());
        int undone = 0;
        while (run.maker().Undo()) {
            undone++;
            if (!settle("an undo")) return;
        }
        ASSERT_EQ(run.graph().totalVoxelCount, 0u) << "round " << f.rounds;
        ASSERT_TRUE(MeshPoints(run.game()) == emptyMeshes)
            << "undoing everything left meshes behind, round " << f.rounds;
        for (int i = 0; i < undone; i++) ASSERT_TRUE(run.maker().Redo());
        if (!settle("redoing everything")) return;
        ASSERT_TRUE(Saved(run.graph()) == build) << "redoing everything gave another build, round " << f.rounds;
        ASSERT_TRUE(MeshPoints(run.game()) == buildMeshes)
            << "redoing everything gave other meshes, round " << f.rounds;

        // The next round starts from nothing again, with an empty history.
        run.maker().Clear();
        if (!settle("the clear between rounds")) return;
        run.maker().ClearUndoQueue();
        ASSERT_TRUE(MeshPoints(run.game()) == emptyMeshes);
        f.rounds++;
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "soak: %ld edits in %ld rounds (%ld adds, %ld removes, %ld repaints, %ld undos, %ld redos, %ld clears; "
        "%ld refused), %ld settles over %ld frames (at most %d for one), at most %zu voxels and %zu mesh points "
        "(the empty world %zu), %.0f s\n",
        f.edits, f.rounds, f.adds, f.removes, f.paints, f.undos, f.redos, f.clears, f.refused, f.batches, f.frames,
        f.mostFramesToSettle, f.mostVoxels, f.mostPoints, emptyMeshes.size(), seconds);
    // Without a renderer the bakers cannot draw and say so; nothing else may be an error.
    int errors = 0;
    for (const engine::LogEntry& e : run.log.Entries()) {
        if (e.level != engine::LogLevel::Error || e.text.find("no render context") != std::string::npos) continue;
        if (++errors <= 10) ADD_FAILURE() << "logged: " << e.text;
    }
    EXPECT_EQ(errors, 0);
}

}  // namespace
}  // namespace Kestrow::GameTest
