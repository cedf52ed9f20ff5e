#pragma once
// Sounds driven by the application's focus and the dim layer: the ambient loop, the mixer's
// in-focus and out-of-focus snapshots, and the sea that follows the shore. Each rests (disabled)
// until there is work and wakes itself on a focus change.
#include "engine/component.h"
#include "engine/event.h"
#include "world/hub/ui_master.h"

namespace engine {
class AudioMixerSnapshot;
class AudioSource;
class Camera;
}  // namespace engine

namespace Kestrow {

class Sandbanker;

// Fades its loop to half volume while the application has focus and to silence without it, at
// 0.25 per second of unscaled time.
class AmbientSound : public engine::Component {
public:
    static constexpr float kFocusedVolume = 0.5f;
    static constexpr float kFadeSpeed = 0.25f;

    engine::AudioSource* audioSource = nullptr;

    AmbientSound() { WantCallbacks(kUpdate); }

protected:
    void Update() override;
    void OnApplicationFocus(bool) override { SetEnabled(true); }
};

// Half a second's move to the in-focus snapshot while the window has focus and no dim is up;
// to the out-of-focus one otherwise.
class AudioSnapshotManager : public engine::Component, public UiMaster::IUiSetup {
public:
    static constexpr float kTransitionSeconds = 0.5f;

    engine::AudioMixerSnapshot* inFocusSnapshot = nullptr;
    engine::AudioMixerSnapshot* outOfFocusSnapshot = nullptr;
    bool windowFocused = true;
    bool alphaDim = true;  // until the dim first reports a clear target

    AudioSnapshotManager() { WantCallbacks(kUpdate); }
    AudioSnapshotManager(const AudioSnapshotManager&) = delete;

    void OnStart(UiMaster&) override {}
    void OnSetup(UiMaster& master) override;

protected:
    void Update() override;
    void OnApplicationFocus(bool hasFocus) override;

private:
    engine::ScopedConnection dimTarget;
};

// Keeps its object, the carrier of the sea's sound, on the shore vertex nearest to the camera.
class WaterSound : public engine::Component {
public:
    const Sandbanker* sandbanker = nullptr;
    engine::Camera* mainCamera = nullptr;

    WaterSound() { WantCallbacks(kUpdate); }

protected:
    void Update() override;
};

}  // namespace Kestrow
