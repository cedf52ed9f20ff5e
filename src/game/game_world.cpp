#include "game/game_world.h"

#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "architecture/module_library_file.h"
#include "core/layer_master.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/image/image.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/render/texture.h"
#include "engine/scene.h"
#include "engine/transform.h"
#include "game/placeholders.h"
#include "game/scenes.h"
#include "game/town_camera.h"
#include "presentation/sea_plane.h"
#include "util/packed.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/material_master_link.h"
#include "world/orchestrator/universal_stopwatch.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Game {

GameWorld* GameWorld::instance = nullptr;

namespace {

engine::GameObject& Child(const char* name, engine::GameObject& parent) {
    return engine::GameObject::Create(name, &parent.transform());
}

std::shared_ptr<engine::Texture2D> LoadPngTexture(const std::string& path, const char* name) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    engine::Image image;
    std::string error;
    if (!engine::DecodePng(bytes, image, &error)) {
        engine::Log::Error("Cannot read the texture " + path + ": " + error);
        return nullptr;
    }
    auto texture = std::make_shared<engine::Texture2D>(image.width, image.height);
    texture->name = name;
    texture->SetFilterMode(engine::FilterMode::Bilinear);
    const std::span<const glm::u8vec4> pixels(reinterpret_cast<const glm::u8vec4*>(image.pixels.data()),
                                              image.pixels.size() / 4);
    texture->SetPixels32(pixels);
    texture->Apply();
    return texture;
}

// Without the generated textures the houses are plain plaster wholly tinted by their colour, so a
// build still reads as what it is.
std::shared_ptr<engine::Texture2D> PlainTexture(const char* name, glm::vec4 colour) {
    auto texture = std::make_shared<engine::Texture2D>(4, 4);
    texture->name = name;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) texture->SetPixel(x, y, colour);
    texture->Apply();
    return texture;
}

std::shared_ptr<engine::Texture2D> TextureOrPlain(const std::string& path, const char* name, glm::vec4 plain) {
    if (auto texture = LoadPngTexture(path, name)) return texture;
    engine::Log::Warning("No texture at " + path + ": drawing with a plain one");
    return PlainTexture(name, plain);
}

// A mesh filter and renderer drawing with one material.
engine::MeshFilter& MeshObject(const char* name, engine::GameObject& parent, std::shared_ptr<engine::Material> material) {
    engine::GameObject& o = Child(name, parent);
    engine::MeshFilter& mf = o.AddComponent<engine::MeshFilter>();
    engine::MeshRenderer& mr = o.AddComponent<engine::MeshRenderer>();
    mr.SetSharedMaterial(std::move(material));
    return mf;
}

}  // namespace

GameWorld::GameWorld() { instance = this; }

GameWorld::~GameWorld() {
    if (instance == this) instance = nullptr;
}

void GameWorld::OnDestroy() {
    if (instance == this) instance = nullptr;
}

bool GameWorld::BuildSettled() const {
    if (!master || master->state != WorldMaster::State::Done) return false;
    if (bigMeshMaster) {
        for (const BigMeshGroup* group : bigMeshMaster->bigMeshGroups) {
            for (const BigMesh* mesh : group->bigMeshes) {
                if (mesh->dirty) return false;
            }
        }
    }
    if (sandbanker && sandbanker->state != Sandbanker::State::Done) return false;
    if (!solver.IsIdle()) return false;
    // A prop's mesh reference is enabled exactly while it grows in.
    std::vector<Props::PropMeshReference*> growing;
    gameObject().GetComponentsInChildren<Props::PropMeshReference>(false, growing);
    for (const Props::PropMeshReference* ref : growing) {
        if (ref->enabled()) return false;
    }
    return true;
}

void GameWorld::BuildPoints(std::vector<glm::vec3>& out) const {
    out.clear();
    if (bigMeshMaster) {
        for (const BigMeshGroup* group : bigMeshMaster->bigMeshGroups) {
            for (const BigMesh* mesh : group->bigMeshes) {
                // Combined meshes are in world space; a freed triangle stays as (0, 0, 0).
                for (size_t t = 0; t + 2 < mesh->tris.size(); t += 3) {
                    const int32_t a = mesh->tris[t], b = mesh->tris[t + 1], c = mesh->tris[t + 2];
                    if (a == b && b == c) continue;
                    for (const int32_t i : {a, b, c}) {
                        if (i >= 0 && static_cast<size_t>(i) < mesh->verts.size()) out.push_back(mesh->verts[static_cast<size_t>(i)]);
                    }
                }
            }
        }
    }
    for (const engine::MeshFilter* mf : {sandbanker ? sandbanker->sandMf : nullptr, sandbanker ? sandbanker->waterMf : nullptr}) {
        if (!mf || !mf->sharedMesh) continue;
        out.insert(out.end(), mf->sharedMesh->vertices.begin(), mf->sharedMesh->vertices.end());
    }
}

void BuildWorldScene(engine::Scene& scene, const GameConfig& config) {
    engine::GameObject& root = engine::GameObject::Create("World", nullptr, &scene);
    WorldMaster& world = root.AddComponent<WorldMaster>();
    GameWorld& game = root.AddComponent<GameWorld>();
    game.master = &world;
    world.isDimmed = true;
    world.defaultSaveData = &DefaultBuild();

    const std::string assets = config.assetDir.empty() ? std::string(".") : config.assetDir;
    game.palette = MakePalette();
    world.palette = &game.palette;
    world.worldMeshes = &game.worldMeshes;
    game.materials = WorldMaterials::Make();

    // Materials and the textures they draw from; the link publishes the colours before the
    // textures bake the palette, as the hierarchy order of the two decides.
    engine::GameObject& materials = Child("Materials", root);
    MaterialMaster& mm = materials.AddComponent<MaterialMaster>();
    game.materials.AssignTo(mm);
    mm.backgroundColor = glm::vec4(0.33f, 0.58f, 0.7f, 1.0f);
    mm.grassColor = glm::vec4(0.53f, 0.72f, 0.32f, 1.0f);
    mm.roofColor = glm::vec4(0.74f, 0.34f, 0.24f, 1.0f);
    game.materialMaster = &mm;
    MaterialMasterLink& link = materials.AddComponent<MaterialMasterLink>();
    link.materials = &mm;
    world.materialMaster = &link;
    TexturePngMaster& textures = materials.AddComponent<TexturePngMaster>();
    textures.materialMaster = &mm;
    textures.houseTex.srcTex = TextureOrPlain(assets + "/" + kHouseTextureFile, "HouseTex", glm::vec4(0.95f, 0.93f, 0.88f, 1.0f));
    textures.typeTex.srcTex = TextureOrPlain(assets + "/" + kTypeTextureFile, "TypeTex", glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));
    game.textures = &textures;

    engine::GameObject& makerObject = Child("Maker", root);
    Maker& maker = makerObject.AddComponent<Maker>();
    maker.master = &world;
    world.maker = &maker;

    // The module library and the grid's authored patches.
    std::string error;
    game.moduleLibraryLoaded = Modules::ModuleLibraryFile::Load(assets + "/" + kModuleLibraryFile, game.moduleLibrary,
                                                                game.miscReferences, error);
    if (!game.moduleLibraryLoaded) engine::Log::Error("No module library: nothing will be built (" + error + ")");
    // WorldMaster::moduleLibrary names a library type of its own that nothing reads; the services
    // that need the library hold it themselves.
    world.miscReferences = &game.miscReferences;
    game.gridLibrary = Quads::GridGeneration::CustomGridLibrary::LoadFromFile(assets + "/" + kGridLibraryFile);

    const KeepGoingTest keepGoing = &UniversalStopwatch::KeepGoing;

    // Combined meshes, one group per material a module piece may use.
    engine::GameObject& bigMeshObject = Child("BigMeshes", root);
    BigMeshMaster& bigMeshes = bigMeshObject.AddComponent<BigMeshMaster>();
    bigMeshes.worldMeshes = &game.worldMeshes;
    bigMeshes.keepGoing = keepGoing;
    const WorldMaterials& wm = game.materials;
    struct GroupSpec {
        const char* name;
        std::shared_ptr<engine::Material> material;
        bool exportable;
    };
    const GroupSpec groups[] = {
        {"House", wm.house, true},   {"MirrorHouse", wm.mirrorHouse, false}, {"Fence", wm.fence, true},
        {"Ground", wm.ground, true}, {"Door", wm.door, true},                {"Window", wm.window, true},
        {"Hole", wm.hole0, false},   {"Props", wm.props, true},              {"Water", wm.water, false},
    };
    for (const GroupSpec& g : groups) bigMeshes.AddGroup(g.name, g.material, LayerMaster::defaultLayer, g.exportable);
    world.bigMeshMaster = &bigMeshes;
    game.bigMeshMaster = &bigMeshes;

    // Sand banks and the shore water.
    engine::GameObject& sandObject = Child("Sandbanks", root);
    Sandbanker& sand = sandObject.AddComponent<Sandbanker>();
    sand.moduleLibrary = &game.moduleLibrary;
    sand.graph = &game.builderGraph;
    sand.worldMeshes = &game.worldMeshes;
    sand.keepGoing = keepGoing;
    sand.sandMf = &MeshObject("Sand", sandObject, wm.sand);
    sand.waterMf = &MeshObject("Shore", sandObject, wm.water);
    // The sand swatch of the house texture (row 2, column 5 of its 8 x 8 swatches).
    sand.uvPos = Veln::Utils::ByteFloat2(0.625f, 0.25f);
    sand.uvSize = Veln::Utils::ByteFloat2(0.125f, 0.125f);
    world.sandbanker = &sand;
    game.sandbanker = &sand;

    // The main camera; the orbit camera will drive it, until then it stays where it is put.
    engine::GameObject& cameraObject = Child("Main Camera", root);
    cameraObject.tag = "MainCamera";
    engine::Camera& camera = cameraObject.AddComponent<engine::Camera>();
    camera.fieldOfView = 35.0f;
    camera.nearClipPlane = 0.3f;
    camera.farClipPlane = 2000.0f;
    camera.clearFlags = engine::CameraClearFlags::Skybox;
    // The occlusion quads are for the baking camera; casters on OnlyShadows for the sun's.
    camera.cullingMask = ~static_cast<uint32_t>(LayerMaster::GetMask({"Ao", "AoStack", "OnlyShadows"}));
    camera.SetEnabled(config.drawScreen);
    // Until the orbit camera drives it, it looks at the middle of the world as a picture would.
    const glm::vec3 middle[2] = {glm::vec3(-6.0f, 0.0f, -6.0f), glm::vec3(6.0f, 3.0f, 6.0f)};
    const CameraPose start = FramePoints(middle, camera.fieldOfView, 16.0f / 9.0f);
    cameraObject.transform().SetPosition(start.position);
    cameraObject.transform().SetRotation(start.rotation);
    game.mainCamera = &camera;

    engine::GameObject& builderObject = Child("ModuleBuilder", root);
    ModuleBuilder& builder = builderObject.AddComponent<ModuleBuilder>();
    builder.moduleLibrary = &game.moduleLibrary;
    builder.bigMeshMaster = &bigMeshes;
    builder.materialMaster = &mm;
    builder.sandbanker = &sand;
    builder.graph = &game.builderGraph;
    builder.worldMeshes = &game.worldMeshes;
    builder.keepGoing = keepGoing;
    builder.isDimmed = &world.isDimmed;
    builder.mainCamera = &camera;
    world.moduleBuilder = &builder;
    game.moduleBuilder = &builder;

    // The grid, the graph and the solver.
    GridGenerator& grid = game.grid;
    grid.worldMeshes = &game.worldMeshes;
    grid.customGridLibrary = &game.gridLibrary;
    grid.masterKeepGoing = keepGoing;
    grid.gridMaterial = wm.grid.get();
    world.grid = &game.gridLink;

    game.graphSolver = std::make_unique<Graphs::GraphSolverLink<WaveFunctionCollapse>>(&game.solver);
    game.graphBuilder = std::make_unique<Graphs::GraphModuleBuilderLink<ModuleBuilder>>(&builder);
    game.graphSandbanks = std::make_unique<Graphs::GraphSandbanksLink<Sandbanker>>(&sand);
    Graphs::Graph& graph = game.graph;
    graph.grid = &grid;
    graph.worldMeshes = &game.worldMeshes;
    graph.maker = &maker;
    graph.waveFunctionCollapse = game.graphSolver.get();
    graph.moduleBuilder = game.graphBuilder.get();
    graph.sandbanker = game.graphSandbanks.get();
    graph.physics = &game.physics;
    graph.voxelLayer = LayerMaster::voxelLayer;
    graph.groundLayer = LayerMaster::groundLayer;
    graph.keepGoing = keepGoing;
    world.graph = &graph;

    // Occlusion and sun shadows.
    engine::GameObject& aoObject = Child("AoBaker", root);
    AoBaker& ao = aoObject.AddComponent<AoBaker>();
    ao.master = &world;
    ao.graph = &graph;
    graph.aoBaker = &ao;
    world.aoBaker = &ao;
    game.aoBaker = &ao;
    engine::GameObject& sunObject = Child("ShadowBaker", root);
    ShadowBaker& sun = sunObject.AddComponent<ShadowBaker>();
    sun.master = &world;
    sun.graph = &graph;
    world.shadowBaker = &sun;
    game.shadowBaker = &sun;

    game.solver.Setup(&game.moduleLibrary, &graph, &builder, keepGoing);
    world.waveFunctionCollapse = &game.solverLink;
    world.textSaveSystem = &game.textSave;

    // The sea under everything, following the camera.
    engine::GameObject& seaObject = Child("Sea", root);
    SeaPlane& sea = seaObject.AddComponent<SeaPlane>();
    sea.material = wm.sea;
    sea.follow = &camera;

    engine::GameObject& shotObject = Child("Screenshots", root);
    ScreenshotCamera& shots = shotObject.AddComponent<ScreenshotCamera>();
    shots.master = &world;
    world.screenshotCamera = &shots;
    game.screenshots = &shots;

    // Props: the templates of the library's prop names, their placement and their animation.
    if (game.moduleLibraryLoaded) Props::PropTemplates::ExtendPlacements(game.moduleLibrary);
    game.propTemplates = std::make_unique<Props::PropTemplates>(Props::PropMaterials{wm.props, wm.window, wm.hole0, wm.door});
    game.propCells = std::make_unique<Props::PropCellLink>(&builder, &graph);
    engine::GameObject& propObject = Child("Props", root);
    Props::PropPlacer& props = propObject.AddComponent<Props::PropPlacer>();
    props.master = &world;
    props.moduleLibrary = &game.moduleLibrary;
    props.cells = game.propCells.get();
    props.materialMaster = &mm;
    props.keepGoing = keepGoing;
    game.propTemplates->Install(props, game.moduleLibrary);
    builder.propPlacer = &props;
    world.propPlacer = &props;
    game.propPlacer = &props;
    Props::PropMeshAnimator& animator = propObject.AddComponent<Props::PropMeshAnimator>();
    animator.master = &world;
    animator.bigMeshMaster = &bigMeshes;
    animator.mainCamera = &camera;
    world.propMeshAnimator = &animator;
    game.propMeshAnimator = &animator;
    world.propAchievements = &propObject.AddComponent<Props::PropAchievements>();

    // What is not built yet.
    engine::GameObject& services = Child("Services", root);
    world.flock = &services.AddComponent<Placeholders::BirdFlock>();
    world.butterflyFlock = &services.AddComponent<Placeholders::ButterflyFlock>();
    Placeholders::SaveSystem& saves = services.AddComponent<Placeholders::SaveSystem>();
    saves.master = &world;
    world.saveSystem = &saves;
}

}  // namespace Kestrow::Game
