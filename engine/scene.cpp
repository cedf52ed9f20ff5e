/*
 * Keeps the scenes by name and turns queued load requests into live scenes. A load goes through
 * two steps: LoadSceneAsync only records it, and ProcessPendingLoads later runs the builder and
 * the post-processing with callbacks held back, then refreshes the roots, which sends what was
 * held. Unloading tears the roots down and hands them to the runtime to free. The persistent scene
 * lives outside the list of loaded scenes, so only DestroyAll empties it.
 */
#include "engine/scene.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"

namespace engine {

namespace detail {
void RefreshSceneTree(GameObject& o);
void TeardownObject(GameObject& o);
}  // namespace detail

Scene::Scene(std::string name) : sceneName(std::move(name)) {}
Scene::~Scene() = default;

std::vector<GameObject*> Scene::GetRootGameObjects() const {
    std::vector<GameObject*> out;
    GetRootGameObjects(out);
    return out;
}

void Scene::GetRootGameObjects(std::vector<GameObject*>& out) const {
    out.clear();
    out.reserve(roots.size());
    for (const auto& r : roots) out.push_back(r.get());
}

SceneManager::SceneManager() {
    persistent.reset(new Scene("DontDestroyOnLoad"));
    persistent->loaded = true;
    scenes.emplace_back(new Scene("Untitled"));
    scenes.back()->loaded = true;
    active = scenes.back().get();
}

SceneManager::~SceneManager() = default;

void SceneManager::Register(std::string name, Builder builder) { builders[std::move(name)] = std::move(builder); }

bool SceneManager::IsRegistered(std::string_view name) const { return builders.find(name) != builders.end(); }

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
    auto op = std::make_shared<AsyncOperation>();
    if (!IsRegistered(name)) {
        Log::Error("Scene '" + std::string(name) + "' couldn't be loaded because it has not been registered");
        op->failed = true;
        op->isDone = true;
        op->progress = 1.0f;
        return op;
    }
    pending.push_back({std::string(name), mode, op});
    return op;
}

Scene* SceneManager::GetSceneByName(std::string_view name) const {
    for (const auto& s : scenes) {
        if (s->loaded && s->sceneName == name) return s.get();
    }
    return nullptr;
}

void SceneManager::SetActiveScene(Scene& scene) {
    if (!scene.loaded || &scene == persistent.get()) {
        Log::Error("SetActiveScene: '" + scene.sceneName + "' is not a loaded scene");
        return;
    }
    active = &scene;
}

void SceneManager::Unload(Scene& scene) {
    // Teardown callbacks may touch other roots; take them one at a time from the back.
    Runtime& rt = Runtime::Current();
    while (!scene.roots.empty()) {
        GameObject& root = *scene.roots.back();
        // A root already flagged as destroyed gets no second teardown, but it is still taken off
        // the list and buried.
        if (!root.isDestroyed()) detail::TeardownObject(root);
        std::unique_ptr<GameObject> owned = std::move(scene.roots.back());
        scene.roots.pop_back();
        owned->ownerScene = nullptr;
        rt.Bury(std::move(owned));
    }
    scene.loaded = false;
}

void SceneManager::ProcessPendingLoads() {
    if (pending.empty()) return;
    // Loads queued by what runs here wait for the next frame.
    std::vector<Pending> batch;
    batch.swap(pending);
    for (Pending& p : batch) {
        // Looked up when the load runs, so a builder registered again after LoadSceneAsync is the
        // one used.
        auto b = builders.find(p.name);
        if (b == builders.end()) {
            p.op->failed = true;
        } else {
            // Scenes made earlier in the same batch go too: with A additive and then B single
            // queued, A is built, completed and then unloaded by B.
            if (p.mode == LoadSceneMode::Single) {
                for (auto& s : scenes) {
                    Unload(*s);
                    unloaded.push_back(std::move(s));  // operations may still point at it
                }
                scenes.clear();
                active = nullptr;
            }
            scenes.emplace_back(new Scene(p.name));
            Scene& scene = *scenes.back();
            // An additive load leaves the active scene alone; after a single load the new scene
            // takes the empty place.
            if (!active) active = &scene;
            scene.building = true;
            building = &scene;
            try {
                // If the builder throws, the scene keeps what was made so far and still goes on to
                // post-processing and counts as loaded.
                b->second(scene);
            } catch (const std::exception& e) {
                Log::Error("Scene '" + p.name + "' failed while being built: " + e.what());
            }
            try {
                onScenePostProcess.Invoke(scene);
            } catch (const std::exception& e) {
                Log::Error("Scene '" + p.name + "' failed in post-processing: " + e.what());
            }
            building = nullptr;
            scene.building = false;
            scene.loaded = true;
            // The hold is lifted above, so this sends Awake and OnEnable. These may add roots,
            // hence the index and the size read anew each time.
            for (size_t i = 0; i < scene.roots.size(); i++) detail::RefreshSceneTree(*scene.roots[i]);
            p.op->scene = &scene;
        }
        p.op->progress = 1.0f;
        p.op->isDone = true;
        // Invoked last, so handlers find the operation done and its scene set; a failed load comes
        // here as well, with no scene.
        p.op->completed.Invoke();
    }
}

void SceneManager::DestroyAll() {
    // Operations dropped here never become done.
    pending.clear();
    for (auto& s : scenes) Unload(*s);
    Unload(*persistent);
}

}  // namespace engine
