#pragma once
// The program's boot scene and its interface scene "FlatscreenUi", put together in code, and what
// the world scene takes from the game: its palette and the default build. The boot scene is loaded
// first; its BootMaster loads the world scene "Kestrow" (game_world.h) and the interface scene
// beside it. Every panel, sound and input component is wired here or in the world scene.
#include <string>

#include "core/palette.h"
#include "engine/scene.h"
#include "services/save/save_services.h"

namespace Kestrow::Game {

inline constexpr const char* kBootSceneName = "Boot";

// The boot scene's platform manager initialises the platform with the shipped settings file
// (assetDir/platform/MainGamePlatformSettings.xml). Without a screen (drawScreen false) the
// loading logo does not play its animation.
void BuildBootScene(engine::Scene& scene, const std::string& assetDir, bool drawScreen);
// The interface loads its sounds from <assetDir>/sound.
void BuildFlatscreenUiScene(engine::Scene& scene, const std::string& assetDir);

// The fifteen voxel colours of the world scene.
Palette MakePalette();

// The build a first run starts from.
const SaveDataScripableObject& DefaultBuild();

}  // namespace Kestrow::Game
