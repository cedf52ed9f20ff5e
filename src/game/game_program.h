#pragma once
// The program's start-up: its boot, world and interface scenes (game/scenes.h, game/game_world.h),
// and the renderer the frames are drawn with.
#include <memory>
#include <string>

#include "engine/render/gl_render_context.h"
#include "game/game_world.h"

namespace engine {
class SceneManager;
}  // namespace engine

namespace Kestrow::HamloRenderPipeline {
class HRPAsset;
}

namespace Kestrow::Game {

// Registers the three scenes (the world scene built with config) and the scene preparation.
void RegisterScenes(engine::SceneManager& scenes, const GameConfig& config);

// What a program run calls once its Runtime exists and the platform back ends registered
// themselves: names the layers, registers the scenes and queues the boot scene.
void StartProgram(const GameConfig& config);

// Every process-wide value the program's components keep, back to its start (tests run many
// programs in one process).
void ResetForTests();

// The asset folder: KESTROW_ASSET_DIR when set, else the given build folder when it exists, else
// the folder shipped beside the program.
std::string FindAssetDir(const std::string& buildAssetDir);

// The game's renderer on the GL context that is current when it starts: the render pipeline, the
// world shaders and the start values of their globals.
class GameRenderer {
public:
    GameRenderer();
    ~GameRenderer();
    GameRenderer(const GameRenderer&) = delete;
    GameRenderer& operator=(const GameRenderer&) = delete;

    // False (logged) without a usable GL context or without the shaders.
    bool Start(const std::string& assetDir);
    bool ready() const { return started; }
    // Every enabled camera through the pipeline, into the screen.
    void RenderFrame();
    // What the context has drawn so far (nullptr before a successful start).
    engine::GLRenderContext::Stats* stats() { return context ? &context->stats : nullptr; }

private:
    std::unique_ptr<engine::GLRenderContext> context;
    std::shared_ptr<HamloRenderPipeline::HRPAsset> asset;
    bool started = false;
};

}  // namespace Kestrow::Game
