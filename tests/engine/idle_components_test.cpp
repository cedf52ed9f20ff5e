// Many idle components (parked pool objects, disabled behaviours) must cost a frame nothing, and
// switching many renderers off must not cost a pass over all of them each: the update order and
// the renderer order stay what they were.
#include <algorithm>
#include <chrono>

#include "engine_fixture.h"

namespace engine::testing {
namespace {

class IdleComponentsTest : public EngineTest {};

TEST_F(IdleComponentsTest, ReEnabledComponentsKeepTheirCreationOrder) {
    GameObject& a = GameObject::Create("a");
    GameObject& b = GameObject::Create("b");
    GameObject& c = GameObject::Create("c");
    a.AddComponent<Recorder>("a", Component::kUpdate);
    Recorder& rb = b.AddComponent<Recorder>("b", Component::kUpdate);
    c.AddComponent<Recorder>("c", Component::kUpdate);
    Frame();
    Journal().clear();
    // b leaves the update list and comes back after c was listed: it still runs between a and c.
    rb.SetEnabled(false);
    b.SetActive(false);
    Frame();
    b.SetActive(true);
    rb.SetEnabled(true);
    Journal().clear();
    Frame();
    EXPECT_EQ(Journal(), (std::vector<std::string>{"a.Update", "b.Update", "c.Update"}));
}

// A listed component that asks for a further callback gets it from the next phase on.
class LateJoiner : public Recorder {
public:
    LateJoiner() : Recorder("j", Component::kUpdate) {}
    void AskForLateUpdate() { WantCallbacks(kLateUpdate); }
};

TEST_F(IdleComponentsTest, CallbacksAskedForLaterAreCalled) {
    LateJoiner& j = GameObject::Create("j").AddComponent<LateJoiner>();
    Frame();
    TakeJournal();
    Frame();
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"j.Update"}));
    j.AskForLateUpdate();
    Frame();
    EXPECT_EQ(TakeJournal(), (std::vector<std::string>{"j.Update", "j.LateUpdate"}));
}

TEST_F(IdleComponentsTest, SwitchingOnAndOffWithinAFrameLeavesOneEntry) {
    GameObject& o = GameObject::Create("o");
    Recorder& r = o.AddComponent<Recorder>("r", Component::kUpdate);
    Frame();
    for (const bool last : {false, true}) {
        r.SetEnabled(false);
        r.SetEnabled(true);
        r.SetEnabled(false);
        r.SetEnabled(true);
        r.SetEnabled(last);
        Journal().clear();
        Frame();
        const std::vector<std::string> updates(last ? 1 : 0, "r.Update");
        std::vector<std::string> seen;
        for (const std::string& line : Journal()) {
            if (line == "r.Update") seen.push_back(line);
        }
        EXPECT_EQ(seen, updates) << (last ? "left on" : "left off");
    }
}

TEST_F(IdleComponentsTest, ParkedComponentsDoNotSlowTheFrame) {
    GameObject& pool = GameObject::Create("pool");
    for (int i = 0; i < 200000; i++) {
        GameObject& o = GameObject::Create("parked", &pool.transform());
        o.AddComponent<Recorder>("p", Component::kUpdate | Component::kLateUpdate);
    }
    pool.SetActive(false);
    GameObject::Create("live").AddComponent<Recorder>("live", Component::kUpdate);
    Frame();
    Journal().clear();
    const auto t0 = std::chrono::steady_clock::now();
    Frames(100);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(std::count(Journal().begin(), Journal().end(), "live.Update"), 100);
    EXPECT_EQ(Journal().size(), 100u);
    // A hundred frames over 200,000 listed components would take far longer than this.
    EXPECT_LT(ms, 50.0);
}

TEST_F(IdleComponentsTest, RenderersSwitchedOffLeaveTheOthersInEnablingOrder) {
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 6; i++) renderers.push_back(&GameObject::Create("r").AddComponent<MeshRenderer>());
    renderers[1]->SetEnabled(false);
    renderers[4]->gameObject().SetActive(false);
    renderers[1]->SetEnabled(true);  // back at the end
    EXPECT_EQ(MeshRenderer::allRenderers(),
              (std::vector<MeshRenderer*>{renderers[0], renderers[2], renderers[3], renderers[5], renderers[1]}));
    // Disabling again after the list was read finds each renderer at its new place.
    renderers[5]->SetEnabled(false);
    renderers[0]->SetEnabled(false);
    EXPECT_EQ(MeshRenderer::allRenderers(), (std::vector<MeshRenderer*>{renderers[2], renderers[3], renderers[1]}));
}

}  // namespace
}  // namespace engine::testing
