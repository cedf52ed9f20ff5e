#pragma once
// The panels' tests: the widget kit's test interface (a hub over a canvas, the term table, the
// pointer by hand) with a world of recording fakes behind the hub, the real dim, the mouse
// clicker, the input modes over the real action table with keys and a pad fed as raw events, a
// list of save slots that behaves as the save system's does, and the interface sounds recorded.
#include <memory>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/input/input.h"
#include "engine/raw_input.h"
#include "engine/render/texture.h"
#include "input/input_mode_manager.h"
#include "input/master_clicker.h"
#include "services/save/save_services.h"
#include "tests/support/fakes/fake_world.h"
#include "ui/screen_services.h"
#include "ui/widgets.h"
#include "widget_fixture.h"

namespace Kestrow::Ui::Testing {

// Save slots kept as the save system keeps them: components on objects under a container, in
// display order, hidden ones inactive and pooled ones moved out; the menu's calls act on them.
class SlotList : public Fakes::FakeSaveSystem {
public:
    engine::GameObject* container = nullptr;
    engine::GameObject* pool = nullptr;
    State refresh = State::Done;
    Fakes::Repeat refreshSteps;
    int total = 0;
    int requests = 0;
    bool waiting = false;  // the refresh waits for the disk

    // The containers, once the runtime exists.
    void Make() {
        container = &engine::GameObject::Create("Slots");
        pool = &engine::GameObject::Create("SlotPool");
    }

    // A slot on disk (or not yet) with its share code and a small thumbnail.
    MetaSave& AddSlot(const std::string& code, MetaSave::State state = MetaSave::State::UpToDate) {
        engine::GameObject& o = engine::GameObject::Create("Slot", &container->transform());
        MetaSave& slot = o.AddComponent<MetaSave>();
        slot.saveData.saveString = code;
        slot.existsOnDisk = state != MetaSave::State::NotYetSaved;
        slot.texture = std::make_shared<engine::Texture2D>(8, 8);
        onNewMetaSave().Invoke(slot);
        ChangeState(slot, state);
        if (slot.existsOnDisk) total++;
        return slot;
    }
    void ChangeState(MetaSave& slot, MetaSave::State state) {
        slot.state = state;
        slot.onStateChange.Invoke();
        slot.gameObject().SetActive(slot.shouldBeVisible());
        if (slot.shouldBeInPool()) slot.transform().SetParent(&pool->transform(), false);
    }
    void SetSiblingIndex(MetaSave& slot, int i) {
        slot.transform().SetSiblingIndex(i);
        slot.onIndexChange.Invoke(i);
    }

    State refreshState() const override { return refresh; }
    bool refreshWaiting() const override { return waiting; }
    bool IterateRefresh(const KeepGoingTest&) override {
        Record("SaveSystem.IterateRefresh");
        const bool more = refreshSteps.Next();
        if (!more) refresh = State::Done;
        return more;
    }
    int GetMetaSaveCount() const override { return container->transform().childCount(); }
    MetaSave* GetMetaSave(int i) const override {
        return i >= 0 && i < GetMetaSaveCount()
                   ? container->transform().GetChild(i).gameObject().GetComponent<MetaSave>()
                   : nullptr;
    }
    int validMetaSaveCount() const override {
        int n = 0;
        for (int i = 0; i < GetMetaSaveCount(); i++) n += GetMetaSave(i)->shouldBeVisible() ? 1 : 0;
        return n;
    }
    int totalSaveGameCount() const override { return total; }
    int activeRequestsCounter() const override { return requests; }
    void OnSaveMenuOpen() override { Record("SaveSystem.OnSaveMenuOpen"); }
    void DuplicateSave(MetaSave& old) override {
        Record("SaveSystem.DuplicateSave");
        MetaSave& copy = AddSlot(old.saveData.saveString.value_or(""), MetaSave::State::NewFromDuplicate);
        SetSiblingIndex(copy, old.transform().GetSiblingIndex() + 1);
    }
    bool DeleteMetaSaveFromDisk(MetaSave& slot, bool& wasCurrent) override {
        Record("SaveSystem.DeleteMetaSaveFromDisk");
        wasCurrent = &slot == current;
        if (wasCurrent) current = nullptr;
        ChangeState(slot, MetaSave::State::Deleted);
        total--;
        return true;
    }
};

class PanelTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        WorldMaster::expTFaster = std::exp(-21.0f * kDt);
        ASSERT_TRUE(engine::input::LoadConfiguration(KESTROW_SOURCE_DIR "/assets/input/actions.xml"));
        runtime->onPollPlatform = [this] {
            engine::input::ProcessFrame(pending);
            pending.clear();
        };
        world = std::make_unique<Fakes::FakeWorld>();
        slots.Make();
        slots.log = &world->log;
        slots.master = &world->master;
        world->master.saveSystem = &slots;
        world->master.uiMaster = hub;
        engine::GameObject& speaker = engine::GameObject::Create("Speaker", &root->transform());
        sounds = std::make_unique<Fakes::FakeUiAudio>(speaker.AddComponent<engine::AudioSource>());
        world->master.uiAudioSourcePool = sounds.get();
        hub->worldMaster = &world->master;

        engine::GameObject& input = engine::GameObject::Create("Input", &root->transform());
        modes = &input.AddComponent<InputModeManager>();
        modes->master = hub;
        hub->inputModeManager = modes;
        engine::GameObject& view = Widgets::Stretched(*canvasObject, "WorldView");
        clicker = &view.AddComponent<MasterClicker>();
        clicker->master = hub;
        hub->masterClicker = clicker;
        dim = &Widgets::MakeDim(*canvasObject);
        hub->dim = dim;
    }
    void TearDown() override {
        world.reset();
        WidgetTest::TearDown();
    }

    // The hub's set-up, then the dim cleared as at the first frame of play.
    void StartPlay() {
        SetUpHub();
        dim->SetState(IDim::State::Clear);
        Seconds(1.0f);
    }
    void Press(std::vector<engine::RawEvent> events) {
        pending = std::move(events);
        Frame();
    }
    static engine::RawEvent Key(engine::KeyCode k, bool down = true) { return engine::RawEvent::Key(k, down); }
    // The mouse pressed at a point, held for some seconds and let go there.
    void ClickAt(glm::vec2 at, float heldSeconds = 0.1f, int button = 0) {
        pointer.MoveMouse(at);
        Frame();
        pointer.Press(button);
        Frame();
        Seconds(heldSeconds);
        pointer.Release(button);
        Frame();
    }

    std::unique_ptr<Fakes::FakeWorld> world;
    SlotList slots;
    std::unique_ptr<Fakes::FakeUiAudio> sounds;
    std::vector<engine::RawEvent> pending;
    InputModeManager* modes = nullptr;
    MasterClicker* clicker = nullptr;
    Dim* dim = nullptr;
};

}  // namespace Kestrow::Ui::Testing
