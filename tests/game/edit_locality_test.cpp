// Edits through the edit history on a built town rebuild only what they change: the solver hands
// the builder the cells around the edited voxel and nothing else, and only the combined meshes
// holding those cells are uploaded again.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game_fixture.h"
#include "tests/world/graph/graph_rig.h"
#include "world/orchestrator/universal_stopwatch.h"

namespace Kestrow::GameTest {
namespace {

using Graphs::QubeData;

// Sits between the solver and the real module builder and notes what it is asked to build.
class CountingBuilder : public WaveFunctionCollapse::IModuleBuilder {
public:
    explicit CountingBuilder(ModuleBuilder* real) : real(real) {}
    ModuleBuilder* real;
    std::vector<const QubeData*> applied;
    std::vector<const QubeData*> decorated;

    void ApplyModule(QubeData& qube, const Graphs::OrientedModuleSides& m) override {
        applied.push_back(&qube);
        real->ApplyModule(qube, m);
    }
    void ApplyDecor(QubeData& qube) override {
        decorated.push_back(&qube);
        real->ApplyDecor(qube);
    }
    int GetModuleContainerCount(const QubeData& qube) const override { return real->GetModuleContainerCount(qube); }
    Modules::OrientedModule GetModuleContainerModule(const QubeData& qube, int position) const override {
        return real->GetModuleContainerModule(qube, position);
    }
    void MarkModuleContainerForDeconstruction(QubeData& qube, int position) override {
        real->MarkModuleContainerForDeconstruction(qube, position);
    }
    void Clear() {
        applied.clear();
        decorated.clear();
    }
};

class EditLocality : public ::testing::Test {
protected:
    void SetUp() override {
        plan = MakeSeededTown(11, 500);
        run = std::make_unique<GameRun>(160, 90);
        if (!run->ready()) GTEST_SKIP() << "no OpenGL 4 context";
        ASSERT_TRUE(run->Boot());
        ASSERT_EQ(run->Shoot(plan.ShareCode()).status(), Game::ShareCodeShot::Status::Done);
        counter = std::make_unique<CountingBuilder>(run->game().moduleBuilder);
        run->game().solver.Setup(&run->game().moduleLibrary, &run->graph(), counter.get(),
                                 &UniversalStopwatch::KeepGoing);
        run->log.Clear();
    }

    // The column nearest the middle of the town with at least `height` voxels.
    glm::ivec2 ColumnNearMiddle(int height) const {
        glm::ivec2 best(0);
        float bestDistance = 1e30f;
        for (const Graphs::Corner* c : run->graph().corners) {
            if (static_cast<int>(c->voxels.size()) < height) continue;
            const float d = glm::length(glm::vec2(c->position.x, c->position.z));
            if (d < bestDistance) {
                bestDistance = d;
                best = c->hexPos;
            }
        }
        return best;
    }

    std::map<const BigMesh*, uint64_t> Revisions() const {
        std::map<const BigMesh*, uint64_t> out;
        for (const BigMeshGroup* g : run->game().bigMeshMaster->bigMeshGroups)
            for (const BigMesh* m : g->bigMeshes) out[m] = m->mesh ? m->mesh->revision : 0;
        return out;
    }

    struct Outcome {
        int applied = 0;
        int outside = 0;  // cells built that are not around the edited corner
        int uploaded = 0;
        int meshes = 0;
        int frames = 0;
    };

    // Runs an edit and the world after it; the cells built must be in the squares of the corner,
    // at the voxel's level and the one above.
    template <class Edit>
    Outcome Measure(glm::ivec2 hex, int height, Edit&& edit) {
        counter->Clear();
        const auto before = Revisions();
        edit();
        Outcome o;
        o.frames = run->RunUntilSettled();
        const Graphs::Corner* corner = run->graph().cornerDict.count(hex) ? run->graph().cornerDict.at(hex) : nullptr;
        std::set<const Graphs::Square*> around;
        if (corner) around.insert(corner->squares.begin(), corner->squares.end());
        for (const QubeData* q : counter->applied) {
            const Graphs::Qube& cell = Graphs::Graph::AsQube(*q);
            const bool near =
                cell.square && around.count(cell.square) && (cell.level == height || cell.level == height + 1);
            o.outside += near ? 0 : 1;
        }
        o.applied = static_cast<int>(counter->applied.size());
        for (const auto& [mesh, revision] : Revisions()) {
            o.meshes++;
            const auto found = before.find(mesh);
            if (found == before.end() || found->second != revision) o.uploaded++;
        }
        return o;
    }

    Game::TownPlan plan;
    std::unique_ptr<GameRun> run;
    std::unique_ptr<CountingBuilder> counter;
};

TEST_F(EditLocality, AddRemoveUndoRedoRebuildOnlyAroundTheVoxel) {
    const glm::ivec2 hex = ColumnNearMiddle(2);
    const int top = static_cast<int>(run->graph().cornerDict.at(hex)->voxels.size());
    Maker& maker = run->maker();
    const std::function<void()> steps[] = {
        [&] { ASSERT_NE(maker.AddClick(run->AddOnTop(hex), VoxelType::Color7), nullptr); },
        [&] { ASSERT_NE(maker.RemoveClick(run->At(hex, top)), nullptr); },
        [&] { ASSERT_TRUE(maker.Undo()); },
        [&] { ASSERT_TRUE(maker.Redo()); },
    };
    const char* names[] = {"add", "remove", "undo the removal", "redo the removal"};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(names[i]);
        const Outcome o = Measure(hex, top, steps[i]);
        EXPECT_GT(o.frames, 0) << "the world did not settle";
        EXPECT_GT(o.applied, 0) << "nothing was rebuilt";
        // A voxel is a corner of at most six squares, each with two cells at its height.
        EXPECT_LE(o.applied, 12);
        EXPECT_EQ(o.outside, 0) << o.outside << " cells away from the voxel were rebuilt";
        EXPECT_GT(o.uploaded, 0);
        EXPECT_LT(o.uploaded * 3, o.meshes) << o.uploaded << " of " << o.meshes << " combined meshes were uploaded";
        EXPECT_TRUE(GraphTest::CheckInvariants(run->graph()));
    }
    EXPECT_EQ(run->graph().cornerDict.at(hex)->voxels.size(), static_cast<size_t>(top));
    EXPECT_EQ(ReportErrors(run->log), 0);
    EXPECT_FALSE(run->log.Contains("No Modules"));
}

TEST_F(EditLocality, RepaintRebuildsOnlyAroundTheVoxel) {
    const glm::ivec2 hex = ColumnNearMiddle(3);
    const int h = static_cast<int>(run->graph().cornerDict.at(hex)->voxels.size()) - 1;
    Maker& maker = run->maker();
    const std::function<void()> steps[] = {
        [&] { maker.PaintClick(run->At(hex, h), VoxelType::Color9); },
        [&] { ASSERT_TRUE(maker.Undo()); },
        [&] { ASSERT_TRUE(maker.Redo()); },
    };
    const char* names[] = {"paint", "undo the paint", "redo the paint"};
    int recoloured = 0;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(names[i]);
        const Outcome o = Measure(hex, h, steps[i]);
        EXPECT_GT(o.frames, 0) << "the world did not settle";
        EXPECT_GT(o.applied, 0) << "the solver was not asked about the cells";
        EXPECT_LE(o.applied, 12);
        EXPECT_EQ(o.outside, 0) << o.outside << " cells away from the voxel were rebuilt";
        EXPECT_LT(o.uploaded * 3, o.meshes);
        recoloured += o.uploaded > 0 ? 1 : 0;
        EXPECT_TRUE(GraphTest::CheckInvariants(run->graph()));
    }
    EXPECT_EQ(run->graph().GetVoxel(hex, h)->type, VoxelType::Color9);
    EXPECT_EQ(ReportErrors(run->log), 0);
    // A new colour must reach the combined meshes even when the cell keeps its module's shape.
    EXPECT_EQ(recoloured, 3);
}

}  // namespace
}  // namespace Kestrow::GameTest
