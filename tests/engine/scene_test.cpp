/*
 * Drives the scene manager through its public calls and checks what each load leaves behind. A
 * test registers a builder under a name, asks for that scene, and calls Frame() to let the queued
 * load run; the builder makes its objects with GameObject::Create, which places them in the scene
 * being loaded. Recorder components write their lifecycle calls to one shared journal, and
 * TakeJournal() hands the entries over and empties it, so each comparison covers only what
 * happened since the last take.
 */
#include "engine_fixture.h"

namespace engine::testing {
namespace {

using Lines = std::vector<std::string>;
using SceneTest = EngineTest;

// A type of its own lets the post-process handler find hubs by type without also catching the
// plain Recorder on the root.
struct Hub : Recorder {
    Hub() : Recorder("hub", kUpdate) {}
};

// The scene argument goes unused because Create already targets the scene under construction, as
// the root's scene() check in the first test shows.
void BuildWorld(Scene&) {
    GameObject& root = GameObject::Create("WorldRoot");
    root.AddComponent<Recorder>("world", Component::kUpdate);
    GameObject::Create("Master", &root.transform()).AddComponent<Hub>();
}

TEST_F(SceneTest, AdditiveLoadBuildsNextFramePostProcessesThenWakes) {
    runtime.scenes().Register("Kestrow", BuildWorld);
    // The handler runs after the builder but before any Awake. Switching the hub off here is
    // therefore early enough to keep every "hub." entry out of the first journal.
    runtime.scenes().onScenePostProcess.Add([](Scene& s) {
        Journal().push_back("post " + s.name());
        // The hub is stored inactive, so nothing of it runs until someone activates it.
        std::vector<Hub*> hubs;
        for (GameObject* r : s.GetRootGameObjects()) {
            r->GetComponentsInChildren(true, hubs);
            for (Hub* h : hubs) h->gameObject().SetActive(false);
        }
    });
    auto op = runtime.scenes().LoadSceneAsync("Kestrow");
    // The call only queues the work: until a frame runs, the scene cannot be found and no
    // component has been called.
    EXPECT_FALSE(op->isDone);
    EXPECT_EQ(runtime.scenes().GetSceneByName("Kestrow"), nullptr);
    EXPECT_TRUE(Journal().empty());

    Frame();
    EXPECT_TRUE(op->isDone);
    EXPECT_FALSE(op->failed);
    EXPECT_EQ(TakeJournal(), (Lines{"post Kestrow", "world.Awake", "world.OnEnable", "world.Start", "world.Update"}));
    Scene* scene = runtime.scenes().GetSceneByName("Kestrow");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(op->scene, scene);
    EXPECT_TRUE(scene->isLoaded());
    ASSERT_EQ(scene->rootCount(), 1);
    EXPECT_EQ(scene->GetRoot(0).name, "WorldRoot");
    EXPECT_EQ(scene->GetRoot(0).scene(), scene);
    EXPECT_NE(&runtime.scenes().GetActiveScene(), scene);  // additive loads leave the active scene

    // The true argument includes inactive objects; the hub is still switched off at this point.
    Hub* hub = scene->GetRoot(0).GetComponentInChildren<Hub>(true);
    hub->gameObject().SetActive(true);
    // Awake and OnEnable run inside SetActive itself, with no frame in between. Start has not run
    // yet.
    EXPECT_EQ(TakeJournal(), (Lines{"hub.Awake", "hub.OnEnable"}));
}

TEST_F(SceneTest, RoutinesWaitForTheLoad) {
    runtime.scenes().Register("Kestrow", BuildWorld);
    runtime.scenes().Register("FlatscreenUi", [](Scene&) { GameObject::Create("UiRoot"); });
    struct Boot : Component {};
    Component& boot = GameObject::Create("Boot").AddComponent<Boot>();
    int doneAtFrame = -1;
    // The pointers come in as parameters because a coroutine copies those into its frame, whereas
    // captures would stay behind in the lambda object.
    auto routine = [](SceneManager* sm, int* doneAt) -> Routine {
        auto world = sm->LoadSceneAsync("Kestrow");
        auto ui = sm->LoadSceneAsync("FlatscreenUi");
        while (!world->isDone || !ui->isDone) co_yield false;
        *doneAt = static_cast<int>(Time::frameCount());
    };
    boot.StartCoroutine(routine(&runtime.scenes(), &doneAtFrame));
    Frame();
    EXPECT_EQ(doneAtFrame, 1);  // loads run before routines resume in the same frame
    EXPECT_NE(runtime.scenes().GetSceneByName("FlatscreenUi"), nullptr);
}

TEST_F(SceneTest, SingleLoadKeepsOnlyWhatWasKeptAcrossLoads) {
    runtime.scenes().Register("Boot", [](Scene&) {
        GameObject& keep = GameObject::Create("PlatformSDK");
        keep.AddComponent<Recorder>("keep", 0);
        GameObject::Create("Temp").AddComponent<Recorder>("temp", 0);
    });
    runtime.scenes().Register("Next", [](Scene&) { GameObject::Create("Fresh"); });
    GameObject::Create("InUntitled").AddComponent<Recorder>("untitled", 0);
    runtime.scenes().LoadSceneAsync("Boot", LoadSceneMode::Single);
    Frame();
    EXPECT_EQ(runtime.scenes().GetActiveScene().name(), "Boot");
    Scene* boot = runtime.scenes().GetSceneByName("Boot");
    ASSERT_NE(boot, nullptr);
    GameObject& keep = boot->GetRoot(0);
    // This moves the object out of "Boot", so unloading that scene no longer reaches it.
    DontDestroyOnLoad(keep);
    EXPECT_EQ(keep.scene(), &runtime.scenes().persistentScene());
    EXPECT_TRUE(keep.activeInHierarchy());
    // Drops the entries of the first load, including those of the "untitled" object, so the next
    // check sees the second load alone.
    TakeJournal();

    runtime.scenes().LoadSceneAsync("Next", LoadSceneMode::Single);
    Frame();
    EXPECT_EQ(TakeJournal(), (Lines{"temp.OnDisable", "temp.OnDestroy"}));
    EXPECT_EQ(runtime.scenes().GetSceneByName("Boot"), nullptr);
    // The persistent scene is not counted, although it still holds the kept object.
    EXPECT_EQ(runtime.scenes().sceneCount(), 1);
    EXPECT_EQ(runtime.scenes().GetActiveScene().GetRoot(0).name, "Fresh");
    EXPECT_EQ(keep.name, "PlatformSDK");  // still alive
    GameObject& made = GameObject::Create("AfterLoad");
    EXPECT_EQ(made.scene()->name(), "Next");
}

TEST_F(SceneTest, UnknownSceneFailsAtOnceAndIsLogged) {
    LogCapture log;
    Log::SetEcho(false);
    auto op = runtime.scenes().LoadSceneAsync("Nowhere");
    Log::SetEcho(true);
    // No frame has run, so the failure is settled within the call.
    EXPECT_TRUE(op->isDone);
    EXPECT_TRUE(op->failed);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Nowhere"));
}

TEST_F(SceneTest, ABuilderThatThrowsKeepsWhatItMade) {
    // The throw comes after "Made" exists, so the load finishes with a scene of one root and the
    // exception's text goes to the log.
    runtime.scenes().Register("Broken", [](Scene&) {
        GameObject::Create("Made");
        throw std::runtime_error("asset missing");
    });
    LogCapture log;
    Log::SetEcho(false);
    auto op = runtime.scenes().LoadSceneAsync("Broken");
    Frame();
    Log::SetEcho(true);
    EXPECT_TRUE(op->isDone);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "asset missing"));
    ASSERT_NE(runtime.scenes().GetSceneByName("Broken"), nullptr);
    EXPECT_EQ(runtime.scenes().GetSceneByName("Broken")->rootCount(), 1);
}

}  // namespace
}  // namespace engine::testing
