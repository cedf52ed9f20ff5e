// The OBJ export as the side menu's button runs it: Export settles the folder, ChooseObjPath names
// a new file in "ObjExports" under the data folder, Action writes the OBJ with "Hamlo.mtl" and
// "HamloColor.png" beside it. Every test runs in a temporary data folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/camera.h"
#include "engine/files.h"
#include "engine/image/image.h"
#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "export/obj_exporter.h"
#include "game/default_town.h"
#include "game_fixture.h"
#include "obj_check.h"
#include "panels/side_menu.h"
#include "presentation/life/bird_flock.h"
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

    platform_test::DataHome home;  // folders of the tests' own beside the program's data folder
    std::unique_ptr<GameRun> run;
    Ui::ObjExporter* exporter = nullptr;
};

// "Vorlenby YYYY-MM-DD hh-mm-ss.obj", checked by hand rather than with std::regex, whose inlined
// automaton sets off a false uninitialised-use warning in GCC's sanitizer builds.
bool StampedName(const std::string& name) {
    const std::string shape = "Vorlenby 0000-00-00 00-00-00.obj";
    if (name.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); i++) {
        const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
        if (shape[i] == '0' ? !digit : name[i] != shape[i]) return false;
    }
    return true;
}
TEST_F(ObjExport, TheChooserNamesANewFileInTheDataFolderAndTheExportWritesAllThree) {
    // The exports go under the data folder.
    EXPECT_EQ(DefaultFolder(), fs::path(run->hub().DefaultPath("ObjExports")));
    EXPECT_EQ(DefaultFolder(), run->ownData.Data() / "ObjExports");

    exporter->Export();
    EXPECT_TRUE(fs::is_directory(DefaultFolder()));
    std::string error;
    const fs::path obj = exporter->ChooseObjPath(&error);
    ASSERT_FALSE(obj.empty()) << error;
    EXPECT_EQ(obj.parent_path(), DefaultFolder());
    EXPECT_TRUE(StampedName(obj.filename().string())) << obj.filename();
    ASSERT_TRUE(exporter->Action(obj.string(), &error)) << error;
    EXPECT_EQ(ReportErrors(run->log), 0);

    const std::string text = ReadAll(obj);
    exporter->Do("Hamlo.mtl");
    EXPECT_TRUE(text == exporter->outputString()) << "the file holds the text the exporter builds";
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
        distinct.insert(colours.pixels[i] | colours.pixels[i + 1] << 8 | colours.pixels[i + 2] << 16 |
                        uint32_t{colours.pixels[i + 3]} << 24);
    }
    EXPECT_GT(distinct.size(), 40u);
    // The default folder is remembered as the empty text.
    EXPECT_EQ(settings().objExport.path, "");
}

// The side menu's button exports as the chooser does and tells the new file's name.
TEST_F(ObjExport, TheSideMenusButtonWritesANewFile) {
    auto* menu = dynamic_cast<Ui::SideMenu*>(run->hub().sideMenu);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->exportObj, nullptr);
    const std::string told = menu->exportObj(run->world());
    EXPECT_TRUE(told.starts_with("Vorlenby ") && told.ends_with(".obj")) << told;
    EXPECT_TRUE(fs::exists(DefaultFolder() / told));
    EXPECT_TRUE(fs::exists(DefaultFolder() / "Hamlo.mtl"));
    EXPECT_TRUE(fs::exists(DefaultFolder() / "HamloColor.png"));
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

    // A remembered folder that is no absolute path (a settings file edited by hand) is passed
    // over, even where it names a folder from where the program happens to run.
    fs::create_directories(elsewhere);
    const fs::path cwd = fs::current_path();
    fs::current_path(home.Path());
    settings().objExport.path = "models";
    const fs::path chosen = exporter->ChooseObjPath();
    fs::current_path(cwd);
    EXPECT_EQ(chosen.parent_path(), DefaultFolder());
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
    const glm::vec2 plane = GridGenerator::HexToPlane(Veln::Utils::ExtraMath::Center(run->world().graph->GetBounds()));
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
            if (!part && !item.shouldBeBatched && item.mf->sharedMesh && r && r->sharedMaterial().get() == props)
                part = item.mf;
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
        return "v " + ObjWriter::FormatNumber(p.x) + " " + ObjWriter::FormatNumber(p.y) + " " +
               ObjWriter::FormatNumber(p.z) + "\n";
    };
    EXPECT_NE(text.find(line(placed)), std::string::npos) << line(placed);
    const size_t birds = text.find("g Birds\nusemtl Hamlo\n");
    ASSERT_NE(birds, std::string::npos);
    EXPECT_GT(birds, text.find("g Water\n"));
    EXPECT_EQ(text.find("v 1.500000 4.000000 -2.000000\n", birds), birds + 21);
    EXPECT_EQ(CheckObj(text).problem, "");
}

// What a modelling program shows of an export, drawn by our own renderer from the written files
// alone: the OBJ's triangles with their texture coordinates into the PNG, v running up the image
// as OBJ has it, lit plainly from their normals (the face's own where the file gives none) and
// opaque, as a reader that knows only the MTL's one colour image draws them.
constexpr const char* kImportedModelShader = R"(
uniform mat4 uModel;
uniform mat4 uView;
uniform mat4 uProj;
#pass SRPDefaultUnlit
#state Cull Off
#vertex
in vec3 aPosition;
in vec3 aNormal;
in vec2 aUV0;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vNormal = aNormal;
    vUv = aUV0;
    gl_Position = uProj * uView * uModel * vec4(aPosition, 1.0);
}
#fragment
uniform sampler2D _MainTex;
in vec3 vNormal;
in vec2 vUv;
out vec4 fragColor;
void main() {
    float light = 0.6 + 0.4 * abs(dot(normalize(vNormal), normalize(vec3(0.4, 0.8, -0.3))));
    fragColor = vec4(texture(_MainTex, vUv).rgb * light, 1.0);
}
)";

constexpr int kImportLayer = 30;  // drawn by the import's camera alone

// The imported groups as scene objects on their own layer, in meshes of at most 65,535 corners.
void AddImportedModel(const std::vector<ImportedGroup>& groups, const std::shared_ptr<engine::Material>& material,
                      engine::Transform& parent) {
    for (const ImportedGroup& g : groups) {
        const size_t perMesh = engine::Mesh::kMaxVertices / 3 * 3;
        for (size_t first = 0; first < g.positions.size(); first += perMesh) {
            const size_t count = std::min(perMesh, g.positions.size() - first);
            auto mesh = std::make_shared<engine::Mesh>(g.name);
            mesh->vertices.assign(g.positions.begin() + first, g.positions.begin() + first + count);
            mesh->normals.assign(g.normals.begin() + first, g.normals.begin() + first + count);
            mesh->uv.assign(g.uvs.begin() + first, g.uvs.begin() + first + count);
            for (size_t i = 0; i < count; i++) mesh->triangles.push_back(static_cast<uint16_t>(i));
            mesh->RecalculateBounds();
            engine::GameObject& object = engine::GameObject::Create(g.name, &parent);
            object.layer = kImportLayer;
            object.AddComponent<engine::MeshFilter>().sharedMesh = mesh;
            object.AddComponent<engine::MeshRenderer>().sharedMaterials = {material};
        }
    }
}

// The camera at `distance` from a point, looking down at it from the south-west.
void LookAt(engine::Camera& camera, glm::vec3 target, float distance) {
    const glm::vec3 dir = glm::normalize(glm::vec3(0.6f, 0.55f, -0.6f));
    camera.transform().SetPosition(target + dir * distance);
    camera.transform().SetRotation(glm::quatLookAtLH(-dir, glm::vec3(0.0f, 1.0f, 0.0f)));
    camera.nearClipPlane = distance * 0.05f;
    camera.farClipPlane = distance * 4.0f;
}

// The town after some seconds of play, birds on its props, exported through the chooser and read
// back from the files: the picture of the imported model (left to be looked at, beside the game's
// own view from the same place) shows the houses in their palette colours, the sand banks, the
// shore water and the birds where the game has them.
TEST_F(ObjExport, TheImportedModelShowsTheTownInItsColours) {
    // Loaded again with its birds left to perch.
    ASSERT_EQ(run->Shoot(Game::kHarbourTownCode, 20000, false).status(), Game::ShareCodeShot::Status::Done);
    for (int i = 0; i < 120; i++) run->Tick();
    std::vector<Life::BirdFlock::ShownPose> birds;
    run->game().birds->ShownPoses(birds);

    exporter->Export();
    const fs::path obj = exporter->ChooseObjPath();
    ASSERT_TRUE(exporter->Action(obj.string()));
    const std::vector<ImportedGroup> groups = ImportObj(ReadAll(obj));
    std::vector<std::string> names;
    glm::vec3 lo(1e9f), hi(-1e9f);
    size_t birdCorners = 0;
    for (const ImportedGroup& g : groups) {
        names.push_back(g.name);
        if (g.name == "Birds") birdCorners = g.positions.size();
        if (g.name == "Birds" || g.name == "Water") continue;
        for (const glm::vec3& p : g.positions) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
    }
    EXPECT_EQ(names.back(), birds.empty() ? "Water" : "Birds");
    EXPECT_GT(birdCorners, 0u) << "the harbour town has birds on its props";
    const glm::vec2 plane = GridGenerator::HexToPlane(Veln::Utils::ExtraMath::Center(run->world().graph->GetBounds()));
    const glm::vec3 centre(plane.x, 0.0f, plane.y);
    // Every bird is where the game shows it: a corner of the birds group within its wingspan of
    // its body.
    for (const Life::BirdFlock::ShownPose& bird : birds) {
        const glm::vec3 body = glm::vec3(bird.bodyToWorld[3]) - centre;
        float nearest = 1e9f;
        for (const ImportedGroup& g : groups) {
            if (g.name != "Birds") continue;
            for (const glm::vec3& p : g.positions) nearest = std::min(nearest, glm::distance(p, body));
        }
        EXPECT_LT(nearest, 0.3f) << "a bird at " << body.x << " " << body.y << " " << body.z;
    }

    const std::string pngBytes = ReadAll(obj.parent_path() / "HamloColor.png");
    engine::Image colours;
    ASSERT_TRUE(engine::DecodePng(std::vector<uint8_t>(pngBytes.begin(), pngBytes.end()), colours));
    auto texture = std::make_shared<engine::Texture2D>(colours.width, colours.height);
    ASSERT_TRUE(texture->SetPixels32(std::span<const glm::u8vec4>(
        reinterpret_cast<const glm::u8vec4*>(colours.pixels.data()), colours.pixels.size() / 4)));
    texture->SetWrapMode(engine::TextureWrapMode::Repeat);
    texture->SetFilterMode(engine::FilterMode::Bilinear);
    texture->Apply();
    engine::ShaderAsset::Register(engine::ShaderAsset::Parse("imported_model", kImportedModelShader));
    auto material = std::make_shared<engine::Material>("Imported", "imported_model");
    material->SetTexture("_MainTex", texture);

    engine::GameObject& root = engine::GameObject::Create("ImportedModel");
    AddImportedModel(groups, material, root.transform());
    engine::GameObject& lens = engine::GameObject::Create("ImportCamera");
    engine::Camera& camera = lens.AddComponent<engine::Camera>();
    camera.SetEnabled(false);
    camera.cullingMask = 1u << kImportLayer;
    camera.clearFlags = engine::CameraClearFlags::SolidColor;
    camera.backgroundColor = glm::vec4(0.5f, 0.5f, 0.5f, 1.0f);
    engine::Camera& main = *run->game().mainCamera;
    camera.fieldOfView = main.fieldOfView;
    const glm::vec3 middle = 0.5f * (lo + hi);
    const float distance = 0.5f * glm::length(hi - lo) / std::tan(glm::radians(camera.fieldOfView * 0.5f));
    LookAt(camera, middle, distance);

    // Both pictures through the screenshot capture, at the window's shape.
    const int w = 4 * engine::Screen::width, h = 4 * engine::Screen::height;
    const ScreenRect whole{0.0f, 0.0f, static_cast<float>(engine::Screen::width),
                           static_cast<float>(engine::Screen::height)};
    const auto capture = [&](engine::Camera& c) {
        return run->game().screenshots->Capture(whole, w, h, engine::Screen::width, engine::Screen::height, c);
    };
    const engine::Image picture = capture(camera);
    ASSERT_FALSE(picture.empty());
    WriteImage(picture, ActualOutputPath("obj_import_harbour.png"));

    // The game from the same place, and both close up on a bird, for the eye.
    LookAt(main, middle + centre, distance);
    WriteImage(capture(main), ActualOutputPath("obj_import_harbour_game.png"));
    if (!birds.empty()) {
        const glm::vec3 bird(birds[0].bodyToWorld[3]);
        LookAt(camera, bird - centre, 1.0f);
        LookAt(main, bird, 1.0f);
        WriteImage(capture(camera), ActualOutputPath("obj_import_bird.png"));
        WriteImage(capture(main), ActualOutputPath("obj_import_bird_game.png"));
    }

    // Sand (warm, light), shore water (blue over red) and the model's own cover of the picture.
    int covered = 0, sand = 0, water = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const glm::ivec4 c(picture.GetPixel(x, y));
            if (c.r == 128 && c.g == 128 && c.b == 128) continue;
            covered++;
            sand += c.r > 150 && c.r > c.g && c.g > c.b && c.r - c.b > 35 && c.r - c.b < 90;
            water += c.b > c.r + 25 && c.g > c.r;
        }
    }
    const int all = w * h;
    EXPECT_GT(covered, all / 5);
    EXPECT_GT(sand, all / 300) << "no sand in the picture";
    EXPECT_GT(water, all / 100) << "no shore water in the picture";
}

}  // namespace
}  // namespace Kestrow::GameTest
