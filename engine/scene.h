#pragma once
// Scenes are authored as code: a builder registered under the scene's name creates the objects.
// LoadSceneAsync queues the load; at the start of the next frame the builder runs with the scene's
// callbacks held back, then onScenePostProcess runs (the game prepares the scene there, e.g. stores
// objects inactive), then the scene counts as loaded, Awake/OnEnable go to what is active, and the
// operation is done. Single mode first removes every loaded scene but the one kept across loads.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/event.h"

namespace engine {

class GameObject;
namespace detail {
struct SceneGraph;
}

class Scene {
public:
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return sceneName; }
    bool isLoaded() const { return loaded; }
    int rootCount() const { return static_cast<int>(roots.size()); }
    GameObject& GetRoot(int index) const { return *roots.at(static_cast<size_t>(index)); }
    std::vector<GameObject*> GetRootGameObjects() const;
    void GetRootGameObjects(std::vector<GameObject*>& out) const;  // clears out

private:
    friend class SceneManager;
    friend class GameObject;
    friend class Transform;
    friend class Runtime;
    friend struct detail::SceneGraph;
    explicit Scene(std::string name);

    std::string sceneName;
    std::vector<std::unique_ptr<GameObject>> roots;
    bool loaded = false;
    bool building = false;  // callbacks held back while the builder and post-process run
};

struct AsyncOperation {
    bool isDone = false;
    float progress = 0.0f;
    bool failed = false;  // the scene was not registered
    Scene* scene = nullptr;
    Event<> completed;
};

enum class LoadSceneMode { Single, Additive };

class SceneManager {
public:
    using Builder = std::function<void(Scene&)>;

    SceneManager();
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    void Register(std::string name, Builder builder);  // replaces an earlier builder of that name
    bool IsRegistered(std::string_view name) const;
    // An unregistered name is logged and gives an operation that is already done and failed.
    std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name, LoadSceneMode mode = LoadSceneMode::Additive);

    Scene* GetSceneByName(std::string_view name) const;  // first loaded scene of that name
    Scene& GetActiveScene() const { return *active; }
    void SetActiveScene(Scene& scene);
    int sceneCount() const { return static_cast<int>(scenes.size()); }  // loaded scenes
    Scene& GetSceneAt(int index) const { return *scenes.at(static_cast<size_t>(index)); }
    Scene& persistentScene() const { return *persistent; }  // "DontDestroyOnLoad"

    // Called with each scene after its builder, before it counts as loaded.
    Event<Scene&> onScenePostProcess;

    // Runtime::Tick runs the queued loads.
    void ProcessPendingLoads();
    // The scene new roots go to: the one being built, else the active one.
    Scene& CreationScene() const { return building ? *building : *active; }
    // Destroys every scene and object (Runtime teardown).
    void DestroyAll();

private:
    struct Pending {
        std::string name;
        LoadSceneMode mode;
        std::shared_ptr<AsyncOperation> op;
    };
    void Unload(Scene& scene);

    std::map<std::string, Builder, std::less<>> builders;
    std::vector<Pending> pending;
    std::vector<std::unique_ptr<Scene>> scenes;  // loaded, in load order; the untitled start scene first
    std::vector<std::unique_ptr<Scene>> unloaded;
    std::unique_ptr<Scene> persistent;
    Scene* active = nullptr;
    Scene* building = nullptr;
};

}  // namespace engine
