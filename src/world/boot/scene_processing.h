#pragma once
// Preparing a scene for a build: objects meant for other platforms go, and the two hubs store
// themselves inactive so that only the boot sequence starts them.
#include <cstdint>

#include "engine/component.h"

namespace engine {
class Scene;
class SceneManager;
}  // namespace engine

namespace Kestrow::SceneProcessing {

enum class TargetPlatformFlags : int32_t {
    Unknown = 0,
    Web = 2,
    Stadia = 4,
    Windows = 32,
    Mac = 64,
    Linux = 128,
    Android = 1024,
    IOS = 2048,
    WindowsGameCore = 16384,
    XboxOne = 32768,
    XboxSeries = 65536,
    Playstation5 = 131072,
    Switch = 262144,
    OcculusQuest = 1048576,
    Editor = 1073741824,
};

constexpr TargetPlatformFlags operator|(TargetPlatformFlags a, TargetPlatformFlags b) {
    return static_cast<TargetPlatformFlags>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
constexpr bool SharesFlag(TargetPlatformFlags a, TargetPlatformFlags b) {
    return (static_cast<int32_t>(a) & static_cast<int32_t>(b)) != 0;
}

// The platform this program is built for.
constexpr TargetPlatformFlags kCurrentPlatform = TargetPlatformFlags::Linux;

class IOnScenePostProcess {
public:
    virtual ~IOnScenePostProcess() = default;
    virtual void OnScenePostProcess(bool isBuild, TargetPlatformFlags platform) = 0;
};

// Keeps its object only on the platforms named in targetPlatformFlags.
class PlatformDependent : public engine::Component, public IOnScenePostProcess {
public:
    TargetPlatformFlags targetPlatformFlags = TargetPlatformFlags::Unknown;
    void OnScenePostProcess(bool isBuild, TargetPlatformFlags platform) override;
};

// Calls OnScenePostProcess on every implementer in the scene, inactive objects included, in
// hierarchy order. Objects a hook removes are not visited afterwards.
void PostProcessScene(engine::Scene& scene, bool isBuild, TargetPlatformFlags platform);

// Hooks PostProcessScene into the scene manager, for every scene it loads.
void InstallScenePostProcess(engine::SceneManager& scenes, TargetPlatformFlags platform = kCurrentPlatform);

}  // namespace Kestrow::SceneProcessing
