#pragma once
// The world scene "Kestrow" as the program runs it: the orchestrator with the real voxel graph,
// grid generator, solver, module builder, combined meshes, sand banks and shore water, materials
// and textures, the props, the occlusion and sun bakers, the sea, the main camera and the
// screenshot capture, the save slots and their thumbnail camera, the birds and butterflies, and
// the OBJ export.
//
// GameWorld sits on the world's root object and owns what is not a scene component itself.
#include <memory>
#include <string>
#include <vector>

#include "architecture/big_mesh.h"
#include "architecture/graph_builder_link.h"
#include "architecture/module_builder.h"
#include "architecture/module_library.h"
#include "architecture/props/prop_achievements.h"
#include "architecture/props/prop_animation.h"
#include "architecture/props/prop_cells.h"
#include "architecture/props/prop_placer.h"
#include "architecture/props/prop_templates.h"
#include "architecture/sandbanker.h"
#include "architecture/wave_function_collapse.h"
#include "core/material_master.h"
#include "core/palette.h"
#include "engine/component.h"
#include "engine/physics/physics_world.h"
#include "export/obj_exporter.h"
#include "game/world_links.h"
#include "input/hover_targeting.h"
#include "presentation/ao_baker.h"
#include "presentation/audio/clip_bank.h"
#include "presentation/border_drawer.h"
#include "presentation/click_effect.h"
#include "presentation/hover_hightlight.h"
#include "presentation/life/life_setup.h"
#include "presentation/screenshot_camera.h"
#include "presentation/shadow_baker.h"
#include "presentation/texture_png_master.h"
#include "presentation/voxel_bob_effect.h"
#include "presentation/world_materials.h"
#include "world/graph/graph.h"
#include "world/grid/custom_grid_library.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/world_meshes.h"

namespace engine {
class Camera;
class GameObject;
class Scene;
}  // namespace engine

namespace Kestrow {
class WorldMaster;
class SaveSystem;
class SaveCamera;
}  // namespace Kestrow

namespace Kestrow::Game {

// Where the generated assets are (the build's asset folder, or the one shipped with the program).
struct GameConfig {
    std::string assetDir;
    // Whether the main camera draws to the screen; a headless run has nobody to show it to, and
    // its pictures are rendered on demand.
    bool drawScreen = true;
    // Whether the player's own key bindings are read (a run for a person); tests and picture runs
    // leave them alone.
    bool userBindings = false;
};

// Files inside the asset folder.
inline constexpr const char* kModuleLibraryFile = "modules/ModuleLibrary.kmlb";
inline constexpr const char* kHouseTextureFile = "textures/HouseTex.png";
inline constexpr const char* kTypeTextureFile = "textures/TypeTex.png";
inline constexpr const char* kGridLibraryFile = "grid/CustomGridLibrary.txt";
inline constexpr const char* kActionTableFile = "input/actions.xml";

class GameWorld : public engine::Component {
public:
    GameWorld();
    ~GameWorld() override;
    GameWorld(const GameWorld&) = delete;

    // The one in the loaded world scene, if any.
    static GameWorld* instance;
    static void ResetForTests() { instance = nullptr; }

    Palette palette;
    WorldMeshes worldMeshes;
    Quads::GridGeneration::CustomGridLibrary gridLibrary;
    Modules::ModuleLibrary moduleLibrary;
    MiscReferences miscReferences;
    bool moduleLibraryLoaded = false;
    WorldMaterials materials;
    engine::physics::PhysicsWorld physics;
    HoverTargeting hoverTargeting;
    GridGenerator grid;
    Graphs::Graph graph;
    WaveFunctionCollapse solver;

    Graphs::GraphBuilderLink builderGraph{&graph};
    TextSaveLink textSave;
    std::unique_ptr<Props::PropTemplates> propTemplates;
    std::unique_ptr<Props::PropCellLink> propCells;

    // Scene components, set by BuildWorldScene.
    WorldMaster* master = nullptr;
    MaterialMaster* materialMaster = nullptr;
    TexturePngMaster* textures = nullptr;
    BigMeshMaster* bigMeshMaster = nullptr;
    ModuleBuilder* moduleBuilder = nullptr;
    Sandbanker* sandbanker = nullptr;
    ScreenshotCamera* screenshots = nullptr;
    SaveSystem* saves = nullptr;
    SaveCamera* saveCamera = nullptr;
    Props::PropPlacer* propPlacer = nullptr;
    Props::PropMeshAnimator* propMeshAnimator = nullptr;
    AoBaker* aoBaker = nullptr;
    ShadowBaker* shadowBaker = nullptr;
    engine::Camera* mainCamera = nullptr;
    HoverHightlight* hoverHightlight = nullptr;
    ClickEffect* clickEffect = nullptr;
    VoxelBobEffect* voxelBobEffect = nullptr;
    BorderDrawer* borderDrawer = nullptr;
    Life::BirdFlock* birds = nullptr;
    Life::ButterflyFlock* butterflies = nullptr;
    // Where the birds draw random spots from.
    std::unique_ptr<Life::BuiltSquares> builtSquares;
    Ui::ObjExporter* objExporter = nullptr;
    // The synthesised clips, from the asset folder's sound folder.
    std::unique_ptr<Audio::ClipBank> clipBank;

    // True once nothing built is waiting to reach the screen: the pipeline is idle, every
    // combined mesh and the sand banks are uploaded and no prop is still growing in.
    bool BuildSettled() const;
    // Every world-space point of what is built and drawn: the vertices of the live triangles of
    // the combined meshes (each once), the sand banks and the shore water.
    void BuildPoints(std::vector<glm::vec3>& out) const;

protected:
    void OnDestroy() override;
};

// The save system's objects under parent (the slot pool with its template, and the container of
// the slots shown), linked both ways with the orchestrator.
SaveSystem& AddSaveSystem(engine::GameObject& parent, WorldMaster& world);

// The scene builder; the config is read when the scene is built.
void BuildWorldScene(engine::Scene& scene, const GameConfig& config);

}  // namespace Kestrow::Game
