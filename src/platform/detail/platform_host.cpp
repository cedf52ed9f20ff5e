/*
 * Keeps one scene object whose component forwards the engine's update, late update and quit calls
 * to Platform. EnsureHostObject creates that object or adopts one already in the persistent scene,
 * and hostObject remembers it between calls. Destroying it shuts the platform down and clears the
 * pointer, so a later EnsureHostObject can build a new host.
 */
#include "platform/detail/platform_host.h"

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/runtime.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "platform/platform.h"

namespace CorvaneStudios::CorvaneSDK::detail {

namespace {

engine::GameObject* hostObject = nullptr;

class PlatformHost : public engine::Component {
public:
    PlatformHost() { WantCallbacks(kUpdate | kLateUpdate); }
    PlatformHost(const PlatformHost&) = delete;  // one host steps the platform, never a copy

protected:
    // Early, so that requests queued by game components in a frame are stepped in the next one
    // in the order they were made.
    int ExecutionOrder() const override { return -1000; }
    void Update() override { Platform::Update(); }
    void LateUpdate() override { Platform::LateUpdate(engine::Time::unscaledDeltaTime()); }
    void OnApplicationQuit() override { Platform::Shutdown(); }
    void OnDestroy() override {
        Platform::Shutdown();
        // The test keeps the end of an old host from clearing the pointer to a newer one.
        if (hostObject == &gameObject()) {
            hostObject = nullptr;
        }
    }
};

engine::GameObject* FindHost() {
    engine::Runtime* runtime = engine::Runtime::TryCurrent();
    if (!runtime) {
        return nullptr;
    }
    for (engine::GameObject* root : runtime->scenes().persistentScene().GetRootGameObjects()) {
        if (root->name == Platform::kHostObjectName && !root->isDestroyed()) {
            return root;
        }
    }
    return nullptr;
}

}  // namespace

void EnsureHostObject(bool reload) {
    if (!engine::Runtime::TryCurrent()) {
        return;
    }
    // A reload searches the scene before trusting the remembered pointer; when nothing is found,
    // the ordinary path below decides.
    if (reload) {
        if (engine::GameObject* existing = FindHost()) {
            hostObject = existing;
            return;
        }
    }
    if (hostObject && !hostObject->isDestroyed()) {
        return;
    }
    engine::GameObject& host = engine::GameObject::Create(Platform::kHostObjectName);
    // FindHost looks only in the persistent scene, so a host left in an ordinary scene would not
    // be found on a reload.
    engine::DontDestroyOnLoad(host);
    host.AddComponent<PlatformHost>();
    hostObject = &host;
}

void ForgetHostObject() { hostObject = nullptr; }

}  // namespace CorvaneStudios::CorvaneSDK::detail
