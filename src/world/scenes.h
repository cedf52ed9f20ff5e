#pragma once
// The program's three scenes, put together in code: the boot scene, the world scene "Kestrow" and
// the interface scene "FlatscreenUi". The boot scene is loaded first; its BootMaster loads the other
// two beside it. Services that are not built yet are stand-ins (world/stand_ins.h).
#include "core/palette.h"
#include "engine/scene.h"
#include "services/save/save_services.h"

namespace Kestrow::Scenes {

inline constexpr const char* kBootSceneName = "Boot";

void BuildBootScene(engine::Scene& scene);
void BuildWorldScene(engine::Scene& scene);
void BuildFlatscreenUiScene(engine::Scene& scene);

// Registers the three builders and the scene preparation hook with the scene manager.
void RegisterScenes(engine::SceneManager& scenes);
// Only the scene preparation: platform filtering, and the two hubs stored inactive.
void InstallScenePreparation(engine::SceneManager& scenes);

// What a program run calls once its Runtime exists (and after the platform back ends registered
// themselves): names the project's layers, registers the scenes and queues the boot scene. The boot
// then runs over the following frames.
void StartProgram();

// The fifteen voxel colours of the world scene.
Palette MakePalette();

// The build a first run starts from.
const SaveDataScripableObject& DefaultBuild();

}  // namespace Kestrow::Scenes
