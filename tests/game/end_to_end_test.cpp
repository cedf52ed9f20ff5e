// Builds loaded the way the program loads a share code: through the hub, the real pipeline and
// the real renderer. Nothing may be logged as an error, no cell may be left without a fitting
// module, the graph must keep its invariants, every voxel of the code must stand in the world,
// and the small builds must look as they did. The program leaves unset only the references of the
// services that are not built yet.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "export/obj_exporter.h"
#include "game/default_town.h"
#include "game_fixture.h"
#include "obj_check.h"
#include "tests/world/graph/graph_rig.h"
#include "world/boot/boot_master.h"

namespace Kestrow::GameTest {
namespace {

struct Build {
    const char* name;
    std::function<Game::TownPlan(Game::TownSketch&)> make;
    bool golden;
};

const Build kBuilds[] = {
    {"one_voxel", [](Game::TownSketch& s) { return Game::OneVoxel(s); }, true},
    {"row", [](Game::TownSketch& s) { return Game::Row(s); }, true},
    {"block_3x3_three_storeys", [](Game::TownSketch& s) { return Game::Block3x3(s, 3); }, true},
    {"ring_with_courtyard", [](Game::TownSketch& s) { return Game::RingWithCourtyard(s); }, true},
    {"tower", [](Game::TownSketch& s) { return Game::Tower(s); }, true},
    {"seeded_town_2000", [](Game::TownSketch& s) { return Game::SeededTown(s, 3, 2000); }, false},
};

class EndToEnd : public ::testing::TestWithParam<Build> {};

TEST_P(EndToEnd, BuildsThroughTheRealPipeline) {
    const Build& build = GetParam();
    Game::TownPlan plan;
    {
        Game::TownSketch sketch(GridLibrary());
        plan = build.make(sketch);
    }
    ASSERT_GT(plan.voxelCount(), 0);

    GameRun run(320, 180);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    run.log.Clear();
    const Game::ShareCodeShot shot = run.Shoot(plan.ShareCode());
    ASSERT_EQ(shot.status(), Game::ShareCodeShot::Status::Done) << shot.error();

    EXPECT_EQ(ReportErrors(run.log), 0);
    EXPECT_FALSE(run.log.Contains("No Modules"));
    EXPECT_TRUE(GraphTest::CheckInvariants(run.graph()));
    EXPECT_EQ(run.graph().totalVoxelCount, static_cast<uint32_t>(plan.voxelCount()));

    // Every cell the solver was given settled on one module, and the builder shows it.
    int cells = 0;
    for (const Graphs::Square* square : run.graph().squares) {
        for (const Graphs::Qube* qube : square->cells) {
            if (qube->empty() || qube->fullyCovered()) continue;
            cells++;
            ASSERT_FALSE(qube->possibleModules.empty());
            EXPECT_EQ(qube->lastPropagation % 4, 3) << "a cell was left unsettled";
            if (qube->possibleModules[0].orientedModule.moduleIndex != 0) {
                EXPECT_GE(run.game().moduleBuilder->GetModuleContainerCount(*qube), 1)
                    << "a settled cell was not built";
            }
        }
    }
    EXPECT_GT(cells, 0);
    // Something was drawn: the build is more than sea.
    std::vector<glm::vec3> points;
    run.game().BuildPoints(points);
    EXPECT_GT(points.size(), 100u);

    if (build.golden) {
        ExpectMatchesGolden(shot.image(), build.name);
    } else {
        WriteImage(shot.image(), std::string("golden_actual/") + build.name + ".png");
    }

    // The build exports as the side menu's button exports it, into the run's data folder.
    const std::string obj = ExportThroughTheChooser(run);
    ASSERT_FALSE(obj.empty());
    const ObjSummary summary = CheckObj(ReadText(obj));
    EXPECT_EQ(summary.problem, "");
    EXPECT_GT(summary.faces, 0);
    EXPECT_EQ(summary.groups.back(), "Water");
}

INSTANTIATE_TEST_SUITE_P(Builds, EndToEnd, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& info) { return std::string(info.param.name); });

// The README's town, at the size the program writes by default.
TEST(EndToEndHarbour, DefaultTownLooksAsItDid) {
    GameRun run(640, 360);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    run.log.Clear();
    const Game::ShareCodeShot shot = run.Shoot(Game::kHarbourTownCode);
    ASSERT_EQ(shot.status(), Game::ShareCodeShot::Status::Done) << shot.error();
    EXPECT_EQ(ReportErrors(run.log), 0);
    EXPECT_FALSE(run.log.Contains("No Modules"));
    EXPECT_TRUE(GraphTest::CheckInvariants(run.graph()));
    ExpectMatchesGolden(shot.image(), "harbour_town");
}

// The file, its text made on as many threads as the machine gives, holds the text made on one
// thread, and so does the text made on several threads with small shares each.
void ExpectTheSameTextOnAnyThreads(GameRun& run, const std::string& obj) {
    Ui::ObjExporter& exporter = *run.game().objExporter;
    exporter.SetThreads(1);
    exporter.Do("Hamlo.mtl");
    const std::string one = exporter.outputString();
    EXPECT_TRUE(ReadText(obj) == one) << "the file is not the text made on one thread";
    exporter.SetThreads(5, 1000);
    exporter.Do("Hamlo.mtl");
    EXPECT_TRUE(exporter.outputString() == one) << "five threads made another text than one";
    exporter.SetThreads(0);
}

// The OBJ of the default town and of a 2,000-voxel town, read by an independent reader: assimp
// reads it without an error, finds each group with geometry as a mesh of as many faces as we
// wrote (raw, one vertex per face corner), and the one material "Hamlo" drawn from the colour image.
void ExpectAssimpReads(const std::string& obj) {
    if (!AssimpInstalled()) GTEST_SKIP() << "assimp is not installed (scripts/setup.sh installs assimp-utils)";
    const ObjSummary ours = CheckObj(ReadText(obj));
    ASSERT_EQ(ours.problem, "");

    const ToolRun info = RunTool("assimp info '" + obj + "'");
    ASSERT_TRUE(info.ran);
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_EQ(info.output.find("ERROR"), std::string::npos) << info.output;
    EXPECT_EQ(AssimpCount(info.output, "Materials:"), 1) << info.output;
    EXPECT_NE(info.output.find("'Hamlo'"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Texture Refs:\n    './HamloColor.png'"), std::string::npos) << info.output;

    const ToolRun raw = RunTool("assimp info '" + obj + "' -r");
    ASSERT_EQ(raw.exitCode, 0) << raw.output;
    std::vector<AssimpMesh> expected;
    for (size_t g = 0; g < ours.groups.size(); g++) {
        if (ours.groupFaces[g] > 0) expected.push_back({ours.groups[g], 3L * ours.groupFaces[g], ours.groupFaces[g]});
    }
    EXPECT_EQ(AssimpMeshes(raw.output), expected) << raw.output;
    EXPECT_EQ(AssimpCount(raw.output, "Faces:"), ours.faces);
    EXPECT_EQ(AssimpCount(raw.output, "Vertices:"), 3 * ours.faces);
}

TEST(EndToEndObj, TheDefaultTownOpensInAnIndependentReader) {
    GameRun run(320, 180);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    ASSERT_EQ(run.Shoot(Game::kHarbourTownCode).status(), Game::ShareCodeShot::Status::Done);
    const std::string obj = ExportThroughTheChooser(run);
    ASSERT_FALSE(obj.empty());
    ExpectTheSameTextOnAnyThreads(run, obj);
    ExpectAssimpReads(obj);
}

TEST(EndToEndObj, ATownOf2000VoxelsOpensInAnIndependentReader) {
    const Game::TownPlan plan = MakeSeededTown(3, 2000);
    GameRun run(320, 180);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    ASSERT_EQ(run.Shoot(plan.ShareCode()).status(), Game::ShareCodeShot::Status::Done);
    EXPECT_EQ(run.graph().totalVoxelCount, 2000u);
    const std::string obj = ExportThroughTheChooser(run);
    ASSERT_FALSE(obj.empty());
    ExpectTheSameTextOnAnyThreads(run, obj);
    ExpectAssimpReads(obj);
}

// A code that does not decode starts nothing: the world keeps what it showed.
TEST(EndToEndHarbour, ABadCodeChangesNothing) {
    GameRun run(160, 90);
    if (!run.ready()) GTEST_SKIP() << "no OpenGL 4 context";
    ASSERT_TRUE(run.Boot());
    const uint32_t before = run.graph().totalVoxelCount;
    const Game::ShareCodeShot shot = run.Shoot("this is not a share code!");
    EXPECT_EQ(shot.status(), Game::ShareCodeShot::Status::Failed);
    EXPECT_NE(shot.error().find("Character not supported"), std::string::npos) << shot.error();
    EXPECT_TRUE(shot.image().empty());
    for (int i = 0; i < 10; i++) run.Tick();
    EXPECT_EQ(run.world().state, WorldMaster::State::Done);
    EXPECT_EQ(run.graph().totalVoxelCount, before);
}

// The references of the orchestrator and the hub that the program leaves unset, because the
// services behind them are not built yet, in field order. Whoever builds one of these services
// sets its reference where the scenes are put together and removes its row here; once all are
// built the list is empty.
const std::vector<std::string> kNotBuiltYet = {};

TEST(EndToEndWiring, OnlyServicesNotBuiltYetAreUnset) {
    ProgramRun run(160, 90, false);
    ASSERT_TRUE(run.Boot());
    EXPECT_EQ(UnsetReferences(run.world(), run.hub()), kNotBuiltYet);
    EXPECT_FALSE(run.log.Contains("Boot: not wired yet"));
}

}  // namespace
}  // namespace Kestrow::GameTest
