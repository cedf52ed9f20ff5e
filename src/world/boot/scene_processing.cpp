#include "world/boot/scene_processing.h"

#include <vector>

#include "engine/game_object.h"
#include "engine/scene.h"

namespace Kestrow::SceneProcessing {

void PlatformDependent::OnScenePostProcess(bool isBuild, TargetPlatformFlags platform) {
    if (SharesFlag(platform, targetPlatformFlags)) {
        // The object stays; its marker has done its work and does nothing more.
        SetEnabled(false);
        return;
    }
    gameObject().DestroyImmediate();
}

void PostProcessScene(engine::Scene& scene, bool isBuild, TargetPlatformFlags platform) {
    std::vector<IOnScenePostProcess*> hooks;
    std::vector<IOnScenePostProcess*> found;
    for (engine::GameObject* root : scene.GetRootGameObjects()) {
        root->GetComponentsInChildren<IOnScenePostProcess>(true, found);
        hooks.insert(hooks.end(), found.begin(), found.end());
    }
    for (IOnScenePostProcess* hook : hooks) {
        // An earlier hook may have removed this one's object; its memory lives until the frame ends.
        const auto* c = dynamic_cast<const engine::Component*>(hook);
        if (c && (c->isDestroyed() || c->gameObject().isDestroyed())) continue;
        hook->OnScenePostProcess(isBuild, platform);
    }
}

void InstallScenePostProcess(engine::SceneManager& scenes, TargetPlatformFlags platform) {
    scenes.onScenePostProcess.Add([platform](engine::Scene& scene) { PostProcessScene(scene, true, platform); });
}

}  // namespace Kestrow::SceneProcessing
