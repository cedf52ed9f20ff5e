#include "game/game_world.h"

#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "architecture/module_library_file.h"
#include "core/house_swatches.h"
#include "core/layer_master.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/image/image.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/particles/particle_system.h"
#include "engine/render/texture.h"
#include "engine/scene.h"
#include "engine/transform.h"
#include "game/scenes.h"
#include "persistence/slots/save_camera.h"
#include "persistence/slots/save_system.h"
#include "presentation/audio/ambience.h"
#include "presentation/audio/audio_source_pool.h"
#include "presentation/audio/clip_bank.h"
#include "presentation/audio/many_sounds_manager.h"
#include "presentation/click_particles.h"
#include "presentation/sea_plane.h"
#include "ui/screen_layout.h"
#include "util/packed.h"
#include "world/hub/ui_master.h"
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
engine::MeshFilter& MeshObject(const char* name, engine::GameObject& parent,
                               std::shared_ptr<engine::Material> material) {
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
    // A prop's mesh reference is enabled exactly while the animator grows it in; without an
    // animator no reference is ever enabled.
    return !propMeshAnimator || !propMeshAnimator->AnyShownGrowing();
}

void GameWorld::BuildPoints(std::vector<glm::vec3>& out) const {
    out.clear();
    if (bigMeshMaster) {
        // Each vertex once, however many triangles share it: the callers look for the extremes of
        // the set, and a town's triangles name every vertex about six times.
        std::vector<bool> used;
        for (const BigMeshGroup* group : bigMeshMaster->bigMeshGroups) {
            for (const BigMesh* mesh : group->bigMeshes) {
                used.assign(mesh->verts.size(), false);
                // Combined meshes are in world space; a freed triangle stays as (0, 0, 0).
                for (size_t t = 0; t + 2 < mesh->tris.size(); t += 3) {
                    const int32_t a = mesh->tris[t], b = mesh->tris[t + 1], c = mesh->tris[t + 2];
                    if (a == b && b == c) continue;
                    for (const int32_t i : {a, b, c}) {
                        if (i >= 0 && static_cast<size_t>(i) < used.size()) used[static_cast<size_t>(i)] = true;
                    }
                }
                for (size_t i = 0; i < used.size(); i++) {
                    if (used[i]) out.push_back(mesh->verts[i]);
                }
            }
        }
    }
    for (const engine::MeshFilter* mf :
         {sandbanker ? sandbanker->sandMf : nullptr, sandbanker ? sandbanker->waterMf : nullptr}) {
        if (!mf || !mf->sharedMesh) continue;
        out.insert(out.end(), mf->sharedMesh->vertices.begin(), mf->sharedMesh->vertices.end());
    }
}

namespace {

// What every wiring step needs: the world's root object, the orchestrator, the game's own holder,
// the asset folder and the frame budget. Each step makes one subsystem's objects under the root,
// in the order the world's hierarchy has them, and records each service once with the
// orchestrator (and with GameWorld where the game reads it by its own type).
struct WorldWiring {
    engine::GameObject& root;
    WorldMaster& world;
    GameWorld& game;
    std::string assets;
    KeepGoingTest keepGoing;
};

// Materials and the textures they draw from; the link publishes the colours before the textures
// bake the palette, as the hierarchy order of the two decides.
void WireMaterials(WorldWiring& w) {
    w.game.palette = MakePalette();
    w.world.palette = &w.game.palette;
    w.world.worldMeshes = &w.game.worldMeshes;
    w.game.materials = WorldMaterials::Make();

    engine::GameObject& materials = Child("Materials", w.root);
    MaterialMaster& mm = materials.AddComponent<MaterialMaster>();
    w.game.materials.AssignTo(mm);
    mm.backgroundColor = glm::vec4(0.33f, 0.58f, 0.7f, 1.0f);
    mm.grassColor = glm::vec4(0.53f, 0.72f, 0.32f, 1.0f);
    mm.roofColor = glm::vec4(0.74f, 0.34f, 0.24f, 1.0f);
    w.game.materialMaster = &mm;
    MaterialMasterLink& link = materials.AddComponent<MaterialMasterLink>();
    link.materials = &mm;
    w.world.materialMaster = &link;
    TexturePngMaster& textures = materials.AddComponent<TexturePngMaster>();
    textures.materialMaster = &mm;
    textures.houseTex.srcTex =
        TextureOrPlain(w.assets + "/" + kHouseTextureFile, "HouseTex", glm::vec4(0.95f, 0.93f, 0.88f, 1.0f));
    textures.typeTex.srcTex =
        TextureOrPlain(w.assets + "/" + kTypeTextureFile, "TypeTex", glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));
    w.world.texturePngMaster = &textures;
    w.game.textures = &textures;
}

void WireEditHistory(WorldWiring& w) {
    Maker& maker = Child("Maker", w.root).AddComponent<Maker>();
    maker.master = &w.world;
    w.world.maker = &maker;
}

// The module library and the grid's authored patches.
void LoadLibraries(WorldWiring& w) {
    std::string error;
    w.game.moduleLibraryLoaded = Modules::ModuleLibraryFile::Load(w.assets + "/" + kModuleLibraryFile,
                                                                  w.game.moduleLibrary, w.game.miscReferences, error);
    if (!w.game.moduleLibraryLoaded) engine::Log::Error("No module library: nothing will be built (" + error + ")");
    w.world.moduleLibrary = &w.game.moduleLibrary;
    w.world.miscReferences = &w.game.miscReferences;
    w.game.gridLibrary = Quads::GridGeneration::CustomGridLibrary::LoadFromFile(w.assets + "/" + kGridLibraryFile);
}

// Combined meshes, one group per material a module piece may use.
void WireBigMeshes(WorldWiring& w) {
    BigMeshMaster& bigMeshes = Child("BigMeshes", w.root).AddComponent<BigMeshMaster>();
    bigMeshes.worldMeshes = &w.game.worldMeshes;
    bigMeshes.keepGoing = w.keepGoing;
    const WorldMaterials& wm = w.game.materials;
    struct GroupSpec {
        const char* name;
        std::shared_ptr<engine::Material> material;
        bool exportable;
    };
    const GroupSpec groups[] = {
        {"House", wm.house, true},  {"MirrorHouse", wm.mirrorHouse, false},
        {"Fence", wm.fence, true},  {"Ground", wm.ground, true},
        {"Door", wm.door, true},    {"Window", wm.window, true},
        {"Hole", wm.hole0, false},  {"Props", wm.props, true},
        {"Water", wm.water, false},
    };
    for (const GroupSpec& g : groups) bigMeshes.AddGroup(g.name, g.material, LayerMaster::defaultLayer, g.exportable);
    w.world.bigMeshMaster = &bigMeshes;
    w.game.bigMeshMaster = &bigMeshes;
}

// Sand banks and the shore water.
void WireSandbanks(WorldWiring& w) {
    engine::GameObject& sandObject = Child("Sandbanks", w.root);
    Sandbanker& sand = sandObject.AddComponent<Sandbanker>();
    sand.moduleLibrary = &w.game.moduleLibrary;
    sand.graph = &w.game.builderGraph;
    sand.worldMeshes = &w.game.worldMeshes;
    sand.keepGoing = w.keepGoing;
    sand.sandMf = &MeshObject("Sand", sandObject, w.game.materials.sand);
    sand.waterMf = &MeshObject("Shore", sandObject, w.game.materials.water);
    // The sand swatch's cell of the house texture, with the shore water's colours beside it.
    sand.uvPos = Veln::Utils::ByteFloat2(Modules::SandCellCorner());
    sand.uvSize = Veln::Utils::ByteFloat2(1.0f / Modules::kSwatchGrid, 1.0f / Modules::kSwatchGrid);
    w.world.sandbanker = &sand;
    w.game.sandbanker = &sand;
}

// The main camera. The orbit camera of the interface scene places it every frame; it finds it
// through the orchestrator.
void WireMainCamera(WorldWiring& w, bool drawScreen) {
    engine::GameObject& cameraObject = Child("Main Camera", w.root);
    cameraObject.tag = "MainCamera";
    engine::Camera& camera = cameraObject.AddComponent<engine::Camera>();
    camera.fieldOfView = 35.0f;
    camera.nearClipPlane = 0.3f;
    camera.farClipPlane = 2000.0f;
    camera.clearFlags = engine::CameraClearFlags::Skybox;
    // The occlusion quads are for the baking camera; casters on OnlyShadows for the sun's.
    camera.cullingMask = ~static_cast<uint32_t>(LayerMaster::GetMask({"Ao", "AoStack", "OnlyShadows"}));
    camera.SetEnabled(drawScreen);
    w.game.mainCamera = &camera;
    w.world.mainCamera = &camera;
}

void WireModuleBuilder(WorldWiring& w) {
    ModuleBuilder& builder = Child("ModuleBuilder", w.root).AddComponent<ModuleBuilder>();
    builder.moduleLibrary = &w.game.moduleLibrary;
    builder.bigMeshMaster = w.game.bigMeshMaster;
    builder.materialMaster = w.game.materialMaster;
    builder.sandbanker = w.game.sandbanker;
    builder.graph = &w.game.builderGraph;
    builder.worldMeshes = &w.game.worldMeshes;
    builder.keepGoing = w.keepGoing;
    builder.isDimmed = &w.world.isDimmed;
    builder.mainCamera = w.game.mainCamera;
    w.world.moduleBuilder = &builder;
    w.game.moduleBuilder = &builder;
}

// The grid, the voxel graph and the solver, which GameWorld owns.
void WireGridGraphAndSolver(WorldWiring& w) {
    GridGenerator& grid = w.game.grid;
    w.game.worldMeshes.SetRoot(w.root.transform());
    grid.worldMeshes = &w.game.worldMeshes;
    grid.bitContainer = &Child("Grid", w.root).transform();
    grid.customGridLibrary = &w.game.gridLibrary;
    grid.masterKeepGoing = w.keepGoing;
    grid.gridMaterial = w.game.materials.grid;
    w.world.grid = &grid;

    Graphs::Graph& graph = w.game.graph;
    graph.grid = &grid;
    graph.worldMeshes = &w.game.worldMeshes;
    graph.maker = w.world.maker;
    graph.waveFunctionCollapse = &w.game.solver;
    graph.moduleBuilder = w.game.moduleBuilder;
    graph.sandbanker = w.game.sandbanker;
    graph.physics = &w.game.physics;
    graph.voxelLayer = LayerMaster::voxelLayer;
    graph.groundLayer = LayerMaster::groundLayer;
    graph.keepGoing = w.keepGoing;
    w.world.graph = &graph;

    w.game.solver.Setup(&w.game.moduleLibrary, &graph, w.game.moduleBuilder, w.keepGoing);
    w.world.waveFunctionCollapse = &w.game.solver;
}

// Occlusion and sun shadows.
void WireBakers(WorldWiring& w) {
    AoBaker& ao = Child("AoBaker", w.root).AddComponent<AoBaker>();
    ao.master = &w.world;
    ao.graph = &w.game.graph;
    w.game.graph.aoBaker = &ao;
    w.world.aoBaker = &ao;
    w.game.aoBaker = &ao;
    ShadowBaker& sun = Child("ShadowBaker", w.root).AddComponent<ShadowBaker>();
    sun.master = &w.world;
    sun.graph = &w.game.graph;
    w.world.shadowBaker = &sun;
    w.game.shadowBaker = &sun;
}

// The sea under everything, following the camera; and the screenshot capture.
void WireSeaAndScreenshots(WorldWiring& w) {
    SeaPlane& sea = Child("Sea", w.root).AddComponent<SeaPlane>();
    sea.material = w.game.materials.sea;
    sea.follow = w.game.mainCamera;

    ScreenshotCamera& shots = Child("Screenshots", w.root).AddComponent<ScreenshotCamera>();
    shots.master = &w.world;
    w.world.screenshotCamera = &shots;
    w.game.screenshots = &shots;
    // The interface scene's game view, once the boot has linked it.
    shots.gameViewRect = []() -> std::optional<ScreenRect> {
        const UiMaster* hub = UiMaster::instance;
        if (!hub || !hub->gameViewRect) return std::nullopt;
        const glm::vec4 r = hub->gameViewRect->ScreenPixels();
        return ScreenRect{r.x, r.y, r.z, r.w};
    };
}

// The cursor highlight, the voxel bob, the click effect with its particle systems and their debris
// sounds, and the border drawer's preparation.
void WireEditFeedback(WorldWiring& w) {
    GameWorld& game = w.game;
    WorldMaster& world = w.world;
    engine::GameObject& root = w.root;
    const WorldMaterials& wm = game.materials;
    game.clipBank = std::make_unique<Audio::ClipBank>(w.assets + "/sound");
    Audio::ClipBank& clips = *game.clipBank;

    engine::GameObject& highlightObject = Child("HoverHightlight", root);
    HoverHightlight& highlight = highlightObject.AddComponent<HoverHightlight>();
    MeshObject("Outline", highlightObject, wm.highlight);
    highlight.master = &world;
    highlight.graph = &game.graph;
    highlight.moduleBuilder = game.moduleBuilder;
    highlight.houseMaterial = wm.house.get();
    world.hoverHightlight = &highlight;
    game.hoverHightlight = &highlight;

    VoxelBobEffect& bob = Child("VoxelBob", root).AddComponent<VoxelBobEffect>();
    world.voxelBobEffect = &bob;
    game.voxelBobEffect = &bob;

    engine::GameObject& clickObject = Child("ClickEffect", root);
    ClickEffect& click = clickObject.AddComponent<ClickEffect>();
    click.master = &world;
    const auto system = [&](const char* name, std::shared_ptr<engine::Material> material) -> engine::ParticleSystem& {
        engine::GameObject& o = Child(name, clickObject);
        engine::ParticleSystem& ps = o.AddComponent<engine::ParticleSystem>();
        o.AddComponent<engine::MeshRenderer>().SetSharedMaterial(std::move(material));
        return ps;
    };
    click.particle = &system("Burst", wm.chips);
    click.dust = &system("Dust", wm.dust);
    click.voxelSplash = &system("Splash", wm.foam);
    click.colorPickEffect = &system("ColorPick", wm.chips);
    ClickParticles::Burst(*click.particle, &game.physics, static_cast<uint32_t>(LayerMaster::voxelMask));
    ClickParticles::Dust(*click.dust);
    ClickParticles::Splash(*click.voxelSplash);
    ClickParticles::ColorPick(*click.colorPickEffect);
    click.addClips = clips.Group(Clips::clickAdd);
    click.addClips1 = clips.Group(Clips::clickAddTick);
    click.removeClips = clips.Group(Clips::clickRemove);
    click.removeClips1 = clips.Group(Clips::clickRemoveTick);
    click.splashClips = clips.Group(Clips::splash);
    click.colorPickClips = clips.Group(Clips::colorPick);
    ClickParticleSound& debris = click.particle->gameObject().AddComponent<ClickParticleSound>();
    debris.master = &world;
    debris.particles = click.particle;
    const Graphs::Graph* graph = &game.graph;
    debris.voxelOfCollider = [graph](engine::physics::ColliderId id) -> const Voxel* {
        return graph->VoxelOfCollider(id);
    };
    // Connect now that the particles are known.
    debris.SetEnabled(false);
    debris.SetEnabled(true);
    world.clickEffect = &click;
    game.graph.clickEffect = &click;
    game.clickEffect = &click;

    BorderDrawer& border = Child("BorderDrawer", root).AddComponent<BorderDrawer>();
    border.master = &world;
    border.aoBaker = game.aoBaker;
    border.material = wm.border;
    world.borderDrawer = &border;
    game.borderDrawer = &border;
}

// Props: the templates of the library's prop names, their placement and their animation.
void WireProps(WorldWiring& w) {
    GameWorld& game = w.game;
    const WorldMaterials& wm = game.materials;
    if (game.moduleLibraryLoaded) Props::PropTemplates::ExtendPlacements(game.moduleLibrary);
    game.propTemplates =
        std::make_unique<Props::PropTemplates>(Props::PropMaterials{wm.props, wm.window, wm.hole0, wm.door});
    game.propCells = std::make_unique<Props::PropCellLink>(game.moduleBuilder, &game.graph);
    engine::GameObject& propObject = Child("Props", w.root);
    Props::PropPlacer& props = propObject.AddComponent<Props::PropPlacer>();
    props.master = &w.world;
    props.moduleLibrary = &game.moduleLibrary;
    props.cells = game.propCells.get();
    props.materialMaster = game.materialMaster;
    props.keepGoing = w.keepGoing;
    game.propTemplates->Install(props, game.moduleLibrary);
    game.moduleBuilder->propPlacer = &props;
    w.world.propPlacer = &props;
    game.propPlacer = &props;
    Props::PropMeshAnimator& animator = propObject.AddComponent<Props::PropMeshAnimator>();
    animator.master = &w.world;
    animator.bigMeshMaster = game.bigMeshMaster;
    animator.mainCamera = game.mainCamera;
    w.world.propMeshAnimator = &animator;
    game.propMeshAnimator = &animator;
    w.world.propAchievements = &propObject.AddComponent<Props::PropAchievements>();
}

// A pool's template source: flat, on its bus, and played from where the pool puts it.
engine::AudioSource& PoolTemplate(engine::GameObject& pool, engine::AudioBus bus) {
    engine::AudioSource& source = Child("Source", pool).AddComponent<engine::AudioSource>();
    source.bus = bus;
    return source;
}

// How each kind of merged world sound behaves: its clips, how soon it may play again, and how much
// the pitch wobbles. Bells ring for seconds and wobble little; small things may come thick and fast.
struct ManySoundSpec {
    IManySoundsManager::SoundType kind;
    std::vector<std::shared_ptr<engine::AudioClip>> clips;
    float timeSpacing;
    float usePropPitch;
};

// The world's sound: the listener on the main camera, the two source pools, the merged sounds with
// a child per kind, the sea at the shore, the wind over the town, and the undo and redo clips.
void WireSound(WorldWiring& w) {
    using Kind = IManySoundsManager::SoundType;
    Audio::ClipBank& bank = *w.game.clipBank;
    w.game.mainCamera->gameObject().AddComponent<engine::AudioListener>();

    engine::GameObject& poolObject = Child("AudioSourcePool", w.root);
    PoolTemplate(poolObject, engine::AudioBus::World);
    AudioSourcePool& pool = poolObject.AddComponent<AudioSourcePool>();
    w.world.audioSourcePool = &pool;

    engine::GameObject& uiObject = Child("UiAudio", w.root);
    PoolTemplate(uiObject, engine::AudioBus::Interface);
    w.world.uiAudioSourcePool = &uiObject.AddComponent<UiAudio>();

    engine::GameObject& soundsObject = Child("ManySoundsManager", w.root);
    const ManySoundSpec kinds[] = {
        {Kind::Prop, bank.Group(Clips::prop), 0.1f, 1.0f},
        {Kind::Plant, bank.Group(Clips::plant), 0.15f, 1.0f},
        {Kind::Tile, bank.Group(Clips::tile), 0.08f, 0.6f},
        {Kind::Propeller, bank.Group(Clips::propeller), 0.5f, 0.5f},
        {Kind::ItalianWire, bank.Group(Clips::italianWire), 0.3f, 0.6f},
        {Kind::Lighthouse, bank.Group(Clips::lighthouse), 2.0f, 0.2f},
        {Kind::BirdAppear, bank.Group(Clips::birdAppear), 0.2f, 0.8f},
        {Kind::BirdTakeoff, bank.Group(Clips::birdTakeoff), 0.2f, 0.8f},
        {Kind::BirdTakeoff1, bank.Group(Clips::birdTakeoffCall), 0.2f, 0.8f},
        {Kind::Window, bank.Group(Clips::window), 0.15f, 0.6f},
        {Kind::Debris, bank.Group(Clips::debris), 0.06f, 1.0f},
        {Kind::DebrisSplash, bank.Group(Clips::debrisSplash), 0.08f, 1.0f},
        {Kind::Spire, bank.Group(Clips::spire), 1.2f, 0.3f},
    };
    for (const ManySoundSpec& entry : kinds) {
        engine::GameObject& kind = Child(IManySoundsManager::SoundTypeName(entry.kind).c_str(), soundsObject);
        Audio::ManySound& sound = kind.AddComponent<Audio::ManySound>();
        sound.audioSourcePool = &pool;
        sound.clips = entry.clips;
        sound.timeSpacing = entry.timeSpacing;
        sound.usePropPitch = entry.usePropPitch;
    }
    Audio::ManySoundsManager& sounds = soundsObject.AddComponent<Audio::ManySoundsManager>();
    sounds.master = &w.world;
    sounds.mainCamera = w.game.mainCamera;
    sounds.graph = &w.game.graph;
    sounds.physics = &w.game.physics;
    w.world.manySoundsManager = &sounds;
    w.game.moduleBuilder->manySoundsManager = &sounds;

    // The sea is the one sound placed in the world: it sits on the shore nearest the camera and
    // fades with the distance to it.
    engine::GameObject& seaObject = Child("WaterSound", w.root);
    engine::AudioSource& sea = seaObject.AddComponent<engine::AudioSource>();
    sea.clip = bank.Get(Clips::seaLoop);
    sea.loop = true;
    sea.playOnAwake = true;
    sea.spatialBlend = 1.0f;
    sea.minDistance = 18.0f;
    sea.bus = engine::AudioBus::Ambience;
    WaterSound& water = seaObject.AddComponent<WaterSound>();
    water.sandbanker = w.game.sandbanker;
    water.mainCamera = w.game.mainCamera;

    engine::GameObject& windObject = Child("AmbientSound", w.root);
    engine::AudioSource& wind = windObject.AddComponent<engine::AudioSource>();
    wind.clip = bank.Get(Clips::windLoop);
    wind.loop = true;
    wind.playOnAwake = true;
    wind.volume = 0.0f;  // the ambience fades it in
    wind.bus = engine::AudioBus::Ambience;
    windObject.AddComponent<AmbientSound>().audioSource = &wind;

    w.world.maker->undoClip = bank.Get(Clips::uiUndo);
    w.world.maker->redoClip = bank.Get(Clips::uiRedo);
    // The edit clicks play on the world pool too.
    if (ClickEffect* click = w.game.clickEffect) click->getAudioSource = [p = &pool] { return p->GetAudioSource(); };
}

// The save slots, and the camera that takes each save's thumbnail with the main camera's layers.
void WireSaves(WorldWiring& w) {
    w.game.saves = &AddSaveSystem(w.root, w.world);
    engine::GameObject& cameraObject = Child("SaveCamera", w.root);
    SaveCamera& thumbnails = cameraObject.AddComponent<SaveCamera>();
    engine::GameObject& lens = Child("Lens", cameraObject);
    engine::Camera& camera = lens.AddComponent<engine::Camera>();
    camera.SetEnabled(false);
    if (const engine::Camera* main = w.game.mainCamera) {
        camera.nearClipPlane = main->nearClipPlane;
        camera.farClipPlane = main->farClipPlane;
        camera.clearFlags = main->clearFlags;
        camera.backgroundColor = main->backgroundColor;
        camera.cullingMask = main->cullingMask;
    }
    thumbnails.cam = &camera;
    thumbnails.master = &w.world;
    thumbnails.graph = &w.game.graph;
    w.world.saveCamera = &thumbnails;
    w.game.saveCamera = &thumbnails;
}

// Birds and butterflies: their spots go beside the landing markers of the prop templates before
// any template is copied into the world.
void WireLife(WorldWiring& w) {
    GameWorld& game = w.game;
    if (game.propTemplates) Life::AddLandings(game.propTemplates->all());
    const WorldMaterials& wm = game.materials;
    const Life::Flocks flocks = Life::BuildFlocks(w.root, Life::LifeMaterials{wm.props, wm.shade, wm.feathers});
    game.builtSquares = std::make_unique<Life::BuiltSquares>(&game.graph, game.moduleBuilder);

    Life::BirdFlock& birds = *flocks.birds;
    birds.master = &w.world;
    birds.propPlacer = game.propPlacer;
    birds.graph = &game.graph;
    birds.squares = game.builtSquares.get();
    birds.mainCamera = game.mainCamera;
    w.world.flock = &birds;
    game.birds = &birds;

    Life::ButterflyFlock& butterflies = *flocks.butterflies;
    butterflies.master = &w.world;
    butterflies.propPlacer = game.propPlacer;
    butterflies.graph = &game.graph;
    w.world.butterflyFlock = &butterflies;
    game.butterflies = &butterflies;
}

// The OBJ export: the building parts in four groups, the sand, the shore water and the birds.
void WireObjExport(WorldWiring& w) {
    GameWorld& game = w.game;
    const WorldMaterials& wm = game.materials;
    Ui::ObjExporter& exporter = Child("ObjExporter", w.root).AddComponent<Ui::ObjExporter>();
    exporter.master = &w.world;
    exporter.bigMeshMaster = game.bigMeshMaster;
    exporter.sandbanker = game.sandbanker;
    exporter.moduleBuilder = game.moduleBuilder;
    exporter.fenceMaterial = wm.fence.get();
    exporter.texturePngMaster = game.textures;
    exporter.materialsToExport = {
        {"Houses", true, true, {wm.house.get(), wm.door.get(), wm.window.get()}},
        {"Fence", true, true, {wm.fence.get()}},
        {"Ground", false, true, {wm.ground.get()}},
        {"Props", true, true, {wm.props.get()}},
    };
    if (const Life::BirdFlock* birds = game.birds) {
        exporter.shownBirds = [birds](std::vector<Ui::ObjExporter::BirdPose>& out) { birds->ShownPoses(out); };
    }
    w.world.objExporter = &exporter;
    game.objExporter = &exporter;
}

}  // namespace

// The edit target under the pointer: picks through the main camera against the voxel columns.
void WireHoverTargeting(WorldWiring& w) {
    HoverTargeting& targeting = w.game.hoverTargeting;
    targeting.graph = &w.game.graph;
    targeting.grid = &w.game.grid;
    targeting.physics = &w.game.physics;
    targeting.camera = w.game.mainCamera;
    targeting.clickMask = LayerMaster::clickMask;
    w.world.hoverData.targeting = &targeting;
}

void BuildWorldScene(engine::Scene& scene, const GameConfig& config) {
    engine::GameObject& root = engine::GameObject::Create("World", nullptr, &scene);
    WorldMaster& world = root.AddComponent<WorldMaster>();
    GameWorld& game = root.AddComponent<GameWorld>();
    game.master = &world;
    world.isDimmed = true;
    world.defaultSaveData = &DefaultBuild();
    world.textSaveSystem = &game.textSave;

    WorldWiring wiring{root, world, game, config.assetDir.empty() ? std::string(".") : config.assetDir,
                       &UniversalStopwatch::KeepGoing};
    WireMaterials(wiring);
    WireEditHistory(wiring);
    LoadLibraries(wiring);
    WireBigMeshes(wiring);
    WireSandbanks(wiring);
    WireMainCamera(wiring, config.drawScreen);
    WireModuleBuilder(wiring);
    WireGridGraphAndSolver(wiring);
    WireBakers(wiring);
    WireEditFeedback(wiring);
    WireSeaAndScreenshots(wiring);
    WireProps(wiring);
    WireHoverTargeting(wiring);
    WireSound(wiring);
    WireSaves(wiring);
    WireLife(wiring);
    WireObjExport(wiring);
}

SaveSystem& AddSaveSystem(engine::GameObject& parent, WorldMaster& world) {
    SaveSystem& saves = SaveSystem::AddTo(parent);
    saves.worldMaster = &world;
    world.saveSystem = &saves;
    return saves;
}

}  // namespace Kestrow::Game
