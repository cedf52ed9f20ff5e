#pragma once
// The frame loop. One Runtime is alive at a time; it owns the scenes, the routines and the random
// source, points the engine's stopwatches at its clock, and resets the engine's static state when
// it is made (so every test starts clean).
//
// Tick(unscaledDt), in this order:
//   1. frame counter and times advance          5. routines resume (not those started this frame)
//   2. onPollPlatform (window, input), then     6. LateUpdate
//      the mixer renders up to the unscaled     7. onRender
//      time (its taps hear it)                  8. deferred destroys; freed objects released
//   3. queued scene loads, then pending Starts
//   4. Update
// So a sound started in a frame's Update begins in the next frame's block, at that frame's time.
// Update and LateUpdate walk the opted-in components sorted by (ExecutionOrder, creation order),
// as they stood when the phase began, each rechecked for isActiveAndEnabled.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/audio_mixer.h"
#include "engine/clock.h"
#include "engine/random.h"
#include "engine/routines.h"
#include "engine/scene.h"

namespace engine {

class Component;
class GameObject;

class Runtime {
public:
    Runtime();  // on the steady clock
    explicit Runtime(Clock& clock);
    ~Runtime();  // OnDisable and OnDestroy to everything, then frees it
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    static Runtime& Current();  // aborts when none is alive
    static Runtime* TryCurrent();

    Clock& clock() const { return *frameClock; }
    SceneManager& scenes() { return sceneManager; }
    Random& random() { return rng; }
    RoutineScheduler& routines() { return scheduler; }
    AudioMixer& audio() { return mixer; }

    void Tick(float unscaledDt);
    // Tick with the time the clock moved since the previous TickFromClock (or since construction).
    void TickFromClock();
    bool inTick() const { return ticking; }

    // Platform events: focus to every component of an active object, quit to every active and
    // enabled one.
    void SendApplicationFocus(bool hasFocus);
    void SendApplicationQuit();

    std::function<void()> onPollPlatform;
    std::function<void()> onRender;

    // Sees every per-frame call (Update and LateUpdate) begin and end, for profiling; none unless
    // set. phase is Component::kUpdate or kLateUpdate.
    class UpdateWatcher {
    public:
        virtual ~UpdateWatcher() = default;
        virtual void Before(const Component& c, uint8_t phase) = 0;
        // c may be gone by then (destroyed by its own call): compare it, do not use it.
        virtual void After(const Component& c, uint8_t phase) = 0;
    };
    void SetUpdateWatcher(UpdateWatcher* w) { watcher = w; }

    // For the scene graph.
    // The update list holds the components with callbacks while they are enabled on a live
    // object: the scene graph registers them when it sends OnEnable and unregisters them with
    // OnDisable, so idle components cost a frame nothing.
    void Register(Component& c);
    void Unregister(Component& c);
    // A registered component asked for more callbacks.
    void CallbacksChanged(Component& c);
    void Forget(Component& c);  // a component going away: out of every list
    void ForgetDestroy(GameObject& o);
    void QueueStart(Component& c);
    void QueueDestroy(GameObject& o);
    void Bury(std::unique_ptr<GameObject> o);  // freed at the end of the frame
    uint64_t NextCreationId() { return nextCreationId++; }

private:
    UpdateWatcher* watcher = nullptr;
    void Init(Clock& clock);
    void RunStarts();
    void RunPhase(uint8_t which);
    void RunDestroys();
    // Components of active objects: the enabled ones, or with disabledToo all of them.
    void ForEachLive(const std::function<void(Component&)>& fn, bool disabledToo = false);

    std::unique_ptr<SteadyClock> ownClock;
    Clock* frameClock = nullptr;
    Clock* previousRuntimeClock = nullptr;
    int64_t lastTickMicros = 0;
    // How long the previous Tick worked without its render callback; -1 before the first.
    int64_t lastWorkMicros = -1;
    AudioMixer mixer;  // outlives the scenes, so voices of sources torn down can fade in it
    SceneManager sceneManager;
    RoutineScheduler scheduler;
    Random rng;

    // The enabled components with callbacks, sorted by (ExecutionOrder, creation id). A component
    // leaving it leaves its key behind with no component (a hole), so the list stays searchable;
    // holes are closed up after each phase.
    struct Updatable {
        Component* component;
        int order;
        uint64_t creationId;
        // The component's callbacks, kept here so that a phase passes over the components that
        // do not want it without touching them.
        uint8_t callbacks;
    };
    std::vector<Updatable> updatables;
    bool updatablesHoles = false;
    Updatable* FindUpdatable(const Component& c);
    std::vector<Component*> snapshot;
    std::vector<Component*> liveSnapshot;
    std::vector<Component*> starts;
    std::vector<GameObject*> destroyQueue;
    std::vector<std::unique_ptr<GameObject>> graveyard;
    uint64_t nextCreationId = 1;
    bool ticking = false;
    bool tearingDown = false;  // objects get their last callbacks, then go
};

}  // namespace engine
