/*
 * Drives the engine frame by frame for the single living Runtime. Tick runs a fixed order:
 * platform input, audio, scene loads, starts, updates, routines, late updates, rendering and
 * finally destruction. Components and objects are held as raw pointers in several lists, and
 * leaving one means writing null into the slot, so loops in progress keep their positions.
 * Callbacks may therefore add or remove components at any time. Destroyed objects handed to Bury
 * stay allocated until the end of the frame or the teardown.
 */
#include "engine/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "engine/application.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/clipboard.h"
#include "engine/game_object.h"
#include "engine/layers.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/raw_input.h"
#include "engine/shader.h"
#include "engine/time.h"

namespace engine {

namespace {
Runtime* current = nullptr;

// These settings are static and outlive a Runtime, so each new one puts them back to their
// starting values.
void ResetEngineStatics() {
    Time::ResetForTests();
    Screen::ResetForTests();
    Application::ResetForTests();
    QualitySettings::ResetForTests();
    Shader::ResetForTests();
    Clipboard::ResetForTests();
    Layers::ResetForTests();
    Camera::ResetForTests();
    MeshRenderer::ResetForTests();
    AudioSource::ResetForTests();
    AudioListener::ResetForTests();
    RawInput::ResetForTests();
}

// Keeps an exception inside the callback that threw it, so the remaining components still get
// their turn in the frame.
template <class F>
void Guarded(const Component& c, const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Log::Error(std::string(what) + " of '" + c.gameObject().name + "' failed: " + e.what());
    } catch (...) {
        Log::Error(std::string(what) + " of '" + c.gameObject().name + "' failed");
    }
}

// Depth first, parents before children. An inactive object cuts off its whole subtree; disabled
// components are collected too and left for the caller to filter.
void CollectLive(GameObject& o, std::vector<Component*>& out) {
    if (!o.activeInHierarchy()) return;
    for (int i = 0; i < o.componentCount(); i++) out.push_back(&o.GetComponentAt(i));
    Transform& t = o.transform();
    for (int i = 0; i < t.childCount(); i++) CollectLive(t.GetChild(i).gameObject(), out);
}
}  // namespace

Runtime::Runtime() : ownClock(std::make_unique<SteadyClock>()) { Init(*ownClock); }
// The clock is kept by pointer and must outlive the runtime.
Runtime::Runtime(Clock& clock) { Init(clock); }

void Runtime::Init(Clock& clock) {
    if (current) {
        std::fprintf(stderr, "engine::Runtime: a second runtime was made while one is alive\n");
        std::abort();
    }
    current = this;
    frameClock = &clock;
    previousRuntimeClock = &RuntimeClock();
    SetRuntimeClock(&clock);
    ResetEngineStatics();
    // The first TickFromClock thus measures from construction, not from the clock's zero.
    lastTickMicros = clock.NowMicros();
}

Runtime::~Runtime() {
    tearingDown = true;
    // Routines go first, as they may refer to components that the next step destroys. current
    // stays set until the end, so destructors can still reach the runtime.
    scheduler.StopEverything();
    sceneManager.DestroyAll();
    destroyQueue.clear();
    // A destructor may bury further objects. The swap lets them gather in a new list while this
    // one is freed, and the loop repeats until none are left.
    while (!graveyard.empty()) {
        std::vector<std::unique_ptr<GameObject>> dead;
        dead.swap(graveyard);
        dead.clear();
    }
    updatables.clear();
    starts.clear();
    SetRuntimeClock(previousRuntimeClock);
    current = nullptr;
}

Runtime& Runtime::Current() {
    if (!current) {
        std::fprintf(stderr, "engine::Runtime: no runtime is alive (make one before creating objects)\n");
        std::abort();
    }
    return *current;
}

Runtime* Runtime::TryCurrent() { return current; }

void Runtime::TickFromClock() {
    const int64_t now = frameClock->NowMicros();
    // A clock that steps back gives a frame of length 0. A step of 16667 microseconds becomes
    // 0.016667 seconds, divided in double before narrowing to float.
    const int64_t dt = std::max<int64_t>(0, now - lastTickMicros);
    lastTickMicros = now;
    Tick(static_cast<float>(static_cast<double>(dt) / 1e6));
}

void Runtime::Tick(float unscaledDt) {
    if (ticking) {
        Log::Error("Runtime::Tick was called from inside a frame; ignored");
        return;
    }
    ticking = true;
    // Timed on the frame clock, so that budgets can leave room for the rest of the frame.
    const int64_t start = frameClock->NowMicros();
    Time::BeginFrame(unscaledDt);
    Time::SetFrameTiming(start, lastWorkMicros);
    if (onPollPlatform) onPollPlatform();
    mixer.RenderUntil(Time::unscaledTime());
    sceneManager.ProcessPendingLoads();
    RunStarts();
    RunPhase(Component::kUpdate);
    scheduler.ResumeAll(Time::frameCount());
    RunPhase(Component::kLateUpdate);
    int64_t renderMicros = 0;
    if (onRender) {
        const int64_t renderStart = frameClock->NowMicros();
        onRender();
        renderMicros = frameClock->NowMicros() - renderStart;
    }
    // Comes after rendering, so objects queued for destruction during this frame still exist while
    // it is drawn.
    RunDestroys();
    // Rendering time is taken out: 9000 microseconds in all with 4000 in onRender gives 5000. The
    // next frame passes this to Time.
    lastWorkMicros = std::max<int64_t>(0, frameClock->NowMicros() - start - renderMicros);
    ticking = false;
}

void Runtime::RunStarts() {
    // Starts queued by a Start run in this same phase.
    for (size_t i = 0; i < starts.size(); i++) {
        Component* c = starts[i];
        if (!c) continue;
        starts[i] = nullptr;
        c->startQueued = false;
        if (c->destroyed || c->started || !c->isActiveAndEnabled()) continue;  // re-queued on its next OnEnable
        // Set before the call, so QueueStart refuses the component from here on. A Start that
        // throws is not repeated, and the component still receives updates.
        c->started = true;
        Guarded(*c, "Start", [&] { c->Start(); });
    }
    starts.clear();
}

void Runtime::RunPhase(uint8_t which) {
    // Walks a copy, so components registered during the phase wait for a later one and the sorted
    // list may change freely underneath.
    snapshot.clear();
    for (const Updatable& u : updatables) {
        if (u.component && (u.callbacks & which)) snapshot.push_back(u.component);
    }
    for (size_t i = 0; i < snapshot.size(); i++) {
        Component* c = snapshot[i];
        // Checked again at its turn, because an earlier callback may have disabled or destroyed
        // it. One enabled during Update has not started yet and waits for the next frame's
        // RunStarts.
        if (!c || c->destroyed || !c->started || !c->isActiveAndEnabled()) continue;
        if (watcher) watcher->Before(*c, which);
        if (which == Component::kUpdate) Guarded(*c, "Update", [&] { c->Update(); });
        else Guarded(*c, "LateUpdate", [&] { c->LateUpdate(); });
        if (watcher) watcher->After(*c, which);
    }
    snapshot.clear();
    if (updatablesHoles) {
        // Holes are closed here in one pass, after the callbacks, which keeps each Unregister from
        // shifting the list.
        std::erase_if(updatables, [](const Updatable& u) { return !u.component; });
        updatablesHoles = false;
    }
}

void Runtime::RunDestroys() {
    // Destroying one object may queue others, which this loop reaches too. ForgetDestroy nulls
    // entries for objects that no longer need it.
    for (size_t i = 0; i < destroyQueue.size(); i++) {
        GameObject* o = destroyQueue[i];
        if (!o) continue;
        o->destroyQueued = false;
        o->DestroyImmediate();
    }
    destroyQueue.clear();
    // Freeing runs destructors that may queue or bury more.
    while (!graveyard.empty()) {
        std::vector<std::unique_ptr<GameObject>> dead;
        dead.swap(graveyard);
        dead.clear();
    }
}

namespace {
// Lower order goes first and creation breaks ties: order -1 with id 9 comes before order 0 with id
// 5.
bool UpdateOrderLess(int orderA, uint64_t idA, int orderB, uint64_t idB) {
    return orderA != orderB ? orderA < orderB : idA < idB;
}
}  // namespace

Runtime::Updatable* Runtime::FindUpdatable(const Component& c) {
    const auto at =
        std::lower_bound(updatables.begin(), updatables.end(), c, [](const Updatable& u, const Component& key) {
            return UpdateOrderLess(u.order, u.creationId, key.executionOrder, key.creationId);
        });
    // A hole the component left earlier may still carry its key, just before its new entry.
    for (auto it = at; it != updatables.end() && it->creationId == c.creationId && it->order == c.executionOrder;
         ++it) {
        if (it->component == &c) return &*it;
    }
    return nullptr;
}

void Runtime::Register(Component& c) {
    if (c.registered) return;
    c.registered = true;
    // The value is stored once per registration. The list is sorted and searched by it, so it must
    // not change while the component is listed.
    c.executionOrder = c.ExecutionOrder();
    // Only enabled components on live objects are listed, so components come and go as they are
    // enabled and disabled; each goes to its place by (ExecutionOrder, creation). Holes keep their
    // keys, so the search needs no closing up first.
    const auto at =
        std::upper_bound(updatables.begin(), updatables.end(), c, [](const Component& key, const Updatable& u) {
            return UpdateOrderLess(key.executionOrder, key.creationId, u.order, u.creationId);
        });
    updatables.insert(at, Updatable{&c, c.executionOrder, c.creationId, c.callbacks});
}

// Takes effect from the next phase; the snapshot of a running one is already made.
void Runtime::CallbacksChanged(Component& c) {
    if (!c.registered) return;
    if (Updatable* u = FindUpdatable(c)) u->callbacks = c.callbacks;
}

void Runtime::Unregister(Component& c) {
    if (!c.registered) return;
    if (Updatable* u = FindUpdatable(c)) {
        // The slot keeps its order and id, so the list stays sorted for binary searches.
        u->component = nullptr;
        updatablesHoles = true;
    }
    c.registered = false;
}

// Must run before a component's memory goes away: it clears the raw pointers in the update list,
// both snapshots and the start queue.
void Runtime::Forget(Component& c) {
    Unregister(c);
    // A component switched off earlier in the running phase is still in its snapshot.
    std::replace(snapshot.begin(), snapshot.end(), &c, static_cast<Component*>(nullptr));
    if (c.startQueued) {
        std::replace(starts.begin(), starts.end(), &c, static_cast<Component*>(nullptr));
        c.startQueued = false;
    }
    std::replace(liveSnapshot.begin(), liveSnapshot.end(), &c, static_cast<Component*>(nullptr));
}

void Runtime::QueueStart(Component& c) {
    if (c.startQueued || c.started) return;
    c.startQueued = true;
    starts.push_back(&c);
}

void Runtime::QueueDestroy(GameObject& o) { destroyQueue.push_back(&o); }

void Runtime::ForgetDestroy(GameObject& o) {
    std::replace(destroyQueue.begin(), destroyQueue.end(), &o, static_cast<GameObject*>(nullptr));
}

void Runtime::Bury(std::unique_ptr<GameObject> o) { graveyard.push_back(std::move(o)); }

// Collects first and calls afterwards, so fn may change the hierarchy. The list is a member so
// that Forget can null a component destroyed by an earlier call.
void Runtime::ForEachLive(const std::function<void(Component&)>& fn, bool disabledToo) {
    liveSnapshot.clear();
    auto collect = [&](Scene& s) {
        for (int i = 0; i < s.rootCount(); i++) CollectLive(s.GetRoot(i), liveSnapshot);
    };
    for (int i = 0; i < sceneManager.sceneCount(); i++) collect(sceneManager.GetSceneAt(i));
    collect(sceneManager.persistentScene());
    for (size_t i = 0; i < liveSnapshot.size(); i++) {
        Component* c = liveSnapshot[i];
        // Tested again at each turn, since an earlier fn may have deactivated the object or
        // disabled the component.
        if (c && !c->destroyed && (disabledToo ? c->gameObject().activeInHierarchy() : c->isActiveAndEnabled())) fn(*c);
    }
    liveSnapshot.clear();
}

void Runtime::SendApplicationFocus(bool hasFocus) {
    // Set before the callbacks, so handlers that read it see the new state.
    Application::isFocused = hasFocus;
    // Disabled components hear it too: one that rests while idle can wake itself for it.
    ForEachLive([&](Component& c) { Guarded(c, "OnApplicationFocus", [&] { c.OnApplicationFocus(hasFocus); }); }, true);
}

void Runtime::SendApplicationQuit() {
    ForEachLive([&](Component& c) { Guarded(c, "OnApplicationQuit", [&] { c.OnApplicationQuit(); }); });
}

}  // namespace engine
