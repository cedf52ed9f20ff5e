// The OBJ export as the side menu's button runs it: Export settles the folder, ChooseObjPath names
// a new file in "ObjExports" under the data folder, Action writes the OBJ with "Hamlo.mtl" and
// "HamloColor.png" beside it. Every test runs in a temporary data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <unistd.h>

#include "engine/files.h"
#include "engine/image/image.h"
#include "engine/render/texture.h"
#include "export/obj_exporter.h"
#include "game/default_town.h"
#include "game_fixture.h"
#include "obj_check.h"
#include "tests/platform/test_support.h"
#include "util/extra_math.h"
#include "util/scene/scene_functions.h"

namespace Kestrow::GameTest {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr const char* kMtlText = "newmtl Hamlo\nmap_Kd ./HamloColor.png\n\n";

// The program with the harbour town loaded, in a data folder of its own.
class ObjExport : public ::testing::Test {
protected:
    void SetUp() override {
        run = std::make_unique<GameRun>(320, 180);
        if (!run->ready()) GTEST_SKIP() << "no OpenGL 4 context";
        ASSERT_TRUE(run->Boot());
        const Game::ShareCodeShot shot = run->Shoot(Game::kHarbourTownCode);
        ASSERT_EQ(shot.status(), Game::ShareCodeShot::Status::Done) << shot.error();
        exporter = run->game().objExporter;
        ASSERT_NE(exporter, nullptr);
        run->log.Clear();
    }
    void TearDown() override { engine::files::SetFaultForTests(nullptr); }

    SettingsData& settings() { return *run->world().settingsData(); }
    fs::path DefaultFolder() const { return exporter->DefaultFolder(); }

    platform_test::DataHome home;  // before the program, after it
    std::unique_ptr<GameRun> run;
    Ui::ObjExporter* exporter = nullptr;
};

TEST_F(ObjExport, TheChooserNamesANewFileInTheDataFolderAndTheExportWritesAllThree) {
    // The platform names no default folder: the exports go under the data folder.
    EXPECT_EQ(run->hub().DefaultPath("ObjExports"), "");
    EXPECT_EQ(DefaultFolder().parent_path().parent_path().parent_path(), home.Path());
    EXPECT_EQ(DefaultFolder().filename(), "ObjExports");

    exporter->Export();
    EXPECT_TRUE(fs::is_directory(DefaultFolder()));
    std::string error;
    const fs::path obj = exporter->ChooseObjPath(&error);
    ASSERT_FALSE(obj.empty()) << error;
    EXPECT_EQ(obj.parent_path(), DefaultFolder());
    EXPECT_TRUE(std::regex_match(obj.filename().string(), std::regex(R"(Vorlenby \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.obj)")))
        << obj.filename();
    ASSERT_TRUE(exporter->Action(obj.string(), &error)) << error;
    EXPECT_EQ(ReportErrors(run->log), 0);

    const std::string text = ReadAll(obj);
    EXPECT_EQ(text, exporter->outputString());
    EXPECT_EQ(text.rfind("# Behold, a Quenmark from Vorlenby\n\nmtllib Hamlo.mtl\n", 0), 0u);
    const ObjSummary summary = CheckObj(text);
    EXPECT_EQ(summary.problem, "");
    EXPECT_EQ(summary.groups, (std::vector<std::string>{"Houses", "Ground", "Props", "Sand", "Water"}));
    EXPECT_GT(summary.faces, 10000);
    // The build sits around the origin: its middle on the plane is near 0.
    const auto [minX, maxX] = std::minmax_element(summary.xs.begin(), summary.xs.end());
    const auto [minZ, maxZ] = std::minmax_element(summary.zs.begin(), summary.zs.end());
    EXPECT_LT(std::abs(*minX + *maxX), 0.25f * (*maxX - *minX));
    EXPECT_LT(std::abs(*minZ + *maxZ), 0.25f * (*maxZ - *minZ));

    EXPECT_EQ(ReadAll(obj.parent_path() / "Hamlo.mtl"), kMtlText);
    engine::Image colours;
    const std::string png = ReadAll(obj.parent_path() / "HamloColor.png");
    ASSERT_TRUE(engine::DecodePng(std::vector<uint8_t>(png.begin(), png.end()), colours));
    const engine::RenderTexture& baked = *run->game().textures->bakedTex;
    EXPECT_EQ(colours.width, baked.width());
    EXPECT_EQ(colours.height, baked.height());
    // The palette is in it: one cell of the atlas per colour, each tinted differently.
    std::set<uint32_t> distinct;
    for (size_t i = 0; i + 3 < colours.pixels.size(); i += 4) {
        distinct.insert(colours.pixels[i] | colours.pixels[i + 1] << 8 | colours.pixels[i + 2] << 16 | uint32_t{colours.pixels[i + 3]} << 24);
    }
    EXPECT_GT(distinct.size(), 40u);
    // The default folder is remembered as the empty text.
    EXPECT_EQ(settings().objExport.path, "");
}

TEST_F(ObjExport, ASecondExportGetsItsOwnNameAndOverwritesTheSideFiles) {
    exporter->Export();
    const fs::path first = exporter->ChooseObjPath();
    ASSERT_TRUE(exporter->Action(first.string()));
    std::ofstream(first.parent_path() / "Hamlo.mtl") << "stale";
    std::ofstream(first.parent_path() / "HamloColor.png") << "stale";
    const fs::path second = exporter->ChooseObjPath();
    EXPECT_NE(second, first);
    ASSERT_TRUE(exporter->Action(second.string()));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_EQ(ReadAll(second.parent_path() / "Hamlo.mtl"), kMtlText);
    EXPECT_EQ(ReadAll(second.parent_path() / "HamloColor.png").rfind("\x89PNG", 0), 0u);
}

// Another folder is remembered and chosen next time while it exists; exporting into the default
// folder again forgets it.
TEST_F(ObjExport, AChosenFolderIsRememberedUntilItGoes) {
    const fs::path elsewhere = home.Path() / "models";
    fs::create_directories(elsewhere);
    ASSERT_TRUE(exporter->Action((elsewhere / "harbour.obj").string()));
    EXPECT_EQ(settings().objExport.path, elsewhere.string());
    EXPECT_TRUE(fs::exists(elsewhere / "Hamlo.mtl"));
    EXPECT_TRUE(fs::exists(elsewhere / "HamloColor.png"));

    exporter->Export();
    EXPECT_FALSE(fs::exists(DefaultFolder())) << "the remembered folder exists: nothing to make";
    EXPECT_EQ(fs::path(exporter->ChooseObjPath()).parent_path(), elsewhere);

    fs::remove_all(elsewhere);
    const fs::path next = exporter->ChooseObjPath();
    EXPECT_EQ(next.parent_path(), DefaultFolder());
    ASSERT_TRUE(exporter->Action(next.string()));
    EXPECT_EQ(settings().objExport.path, "");
    // The same folder spelt another way is still the default one.
    settings().objExport.path = "x";
    ASSERT_TRUE(exporter->Action(DefaultFolder().string() + "/./again.obj"));
    EXPECT_EQ(settings().objExport.path, "");
}

// A folder that is missing, a full disk, a bare file name and an empty path: reported or harmless,
// never thrown, and the side files never land at the root.
TEST_F(ObjExport, FileSystemFailuresAreLoggedAndReported) {
    std::string error;
    const fs::path missing = home.Path() / "no such folder" / "town.obj";
    EXPECT_FALSE(exporter->Action(missing.string(), &error));
    EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
    EXPECT_TRUE(run->log.Contains(engine::LogLevel::Error, "OBJ export: "));

    const fs::path folder = home.Path() / "full";
    fs::create_directories(folder);
    engine::files::SetFaultForTests([](engine::files::Step step, const std::string& path) {
        return step == engine::files::Step::Write && path.ends_with("Hamlo.mtl") ? ENOSPC : 0;
    });
    EXPECT_FALSE(exporter->Action((folder / "town.obj").string(), &error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(folder / "Hamlo.mtl"));
    engine::files::SetFaultForTests(nullptr);

    const fs::path cwd = fs::current_path();
    fs::current_path(folder);
    const bool bare = exporter->Action("bare.obj", &error);
    fs::current_path(cwd);
    EXPECT_TRUE(bare) << error;
    EXPECT_TRUE(fs::exists(folder / "bare.obj"));
    EXPECT_EQ(ReadAll(folder / "Hamlo.mtl"), kMtlText);
    EXPECT_TRUE(fs::exists(folder / "HamloColor.png"));

    run->log.Clear();
    EXPECT_FALSE(exporter->Action(""));
    EXPECT_TRUE(run->log.Entries().empty());
}

// What the exporter gathers beyond the combined meshes: a prop part drawn on its own, placed by
// its transform, and the flock's birds after the water, both centred as the build is.
TEST_F(ObjExport, PropPartsAndBirdsArePlacedAndCentred) {
    const glm::vec2 plane =
        GridGenerator::HexToPlane(Veln::Utils::ExtraMath::Center(run->world().graph->GetBounds()));
    const glm::vec3 centre(plane.x, 0.0f, plane.y);

    // A shown prop part that draws itself (a clock hand, a propeller) and an exported material.
    const engine::MeshFilter* part = nullptr;
    const engine::Material* props = run->game().materials.props.get();
    for (engine::Transform& t :
         Veln::Utils::SceneFunctions::EnumerateHirearchy(*run->game().moduleBuilder->moduleContainers, false)) {
        const auto* ref = t.gameObject().GetComponent<Props::PropMeshReference>();
        if (!ref) continue;
        for (const auto& item : ref->items) {
            const auto* r = item.mf ? item.mf->gameObject().GetComponent<engine::MeshRenderer>() : nullptr;
            if (!part && !item.shouldBeBatched && item.mf->sharedMesh && r && r->sharedMaterial().get() == props) part = item.mf;
        }
    }
    ASSERT_NE(part, nullptr) << "the harbour town has props that draw themselves";
    const glm::vec3 first = part->sharedMesh->vertices[part->sharedMesh->triangles[0]];
    const glm::vec3 placed = glm::vec3(part->transform().localToWorldMatrix() * glm::vec4(first, 1.0f)) - centre;

    auto bird = std::make_shared<engine::Mesh>();
    bird->vertices = {{0, 0, 0}, {0.2f, 0, 0}, {0, 0.1f, 0.1f}, {0, 0, 0}, {0, 0.1f, 0.1f}, {0.2f, 0, 0}};
    bird->uv = std::vector<glm::vec2>(6, glm::vec2(0.3f, 0.6f));
    bird->normals = std::vector<glm::vec3>(6, glm::vec3(0, 1, 0));
    bird->triangles = {0, 1, 2, 3, 4, 5};
    const glm::vec3 perch = centre + glm::vec3(1.5f, 4.0f, -2.0f);
    exporter->shownBirds = [&](std::vector<Ui::ObjExporter::BirdPose>& out) {
        out.push_back({bird.get(), glm::translate(glm::mat4(1.0f), perch)});
    };
    exporter->Do("Hamlo.mtl");
    const std::string text = exporter->outputString();
    const auto line = [](glm::vec3 p) {
        return "v " + ObjWriter::FormatNumber(p.x) + " " + ObjWriter::FormatNumber(p.y) + " " + ObjWriter::FormatNumber(p.z) + "\n";
    };
    EXPECT_NE(text.find(line(placed)), std::string::npos) << line(placed);
    const size_t birds = text.find("g Birds\nusemtl Hamlo\n");
    ASSERT_NE(birds, std::string::npos);
    EXPECT_GT(birds, text.find("g Water\n"));
    EXPECT_EQ(text.find("v 1.500000 4.000000 -2.000000\n", birds), birds + 21);
    EXPECT_EQ(CheckObj(text).problem, "");
}

}  // namespace
}  // namespace Kestrow::GameTest
