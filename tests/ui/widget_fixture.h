#pragma once
// The widget tests' interface: a hub with a screen-space canvas under it, the term table and the
// font, frames at a fixed step, and the pointer fed by hand to a real event system. With GL the
// canvas can be captured.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/loc/localization.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/font.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "world/hub/ui_master.h"
#include "world/orchestrator/time_manager.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui::Testing {

class WidgetTest : public ::testing::Test {
protected:
    static constexpr float kDt = 1.0f / 50.0f;

    void SetUp() override {
        UiMaster::ResetForTests();
        TimeManager::ResetForTests();
        engine::input::ResetForTests();
        engine::ui::Canvas::ResetForTests();
        engine::loc::LocalizationManager::ResetForTests();
        runtime = std::make_unique<engine::Runtime>(clock);
        engine::ui::Font::SetAssetDir(KESTROW_ASSET_DIR);
        ASSERT_TRUE(engine::loc::LocalizationManager::LoadTable(KESTROW_SOURCE_DIR "/assets/localization/terms.tsv"));
        engine::Screen::SetSize(960, 540);
        root = &engine::GameObject::Create("Ui");
        hub = &root->AddComponent<UiMaster>();
        engine::GameObject& events = engine::GameObject::Create("EventSystem", &root->transform());
        eventSystem = &events.AddComponent<engine::ui::EventSystem>();
        eventSystem->source = &pointer;
        hub->eventSystem = eventSystem;
        canvasObject = &engine::GameObject::Create("Canvas", &root->transform());
        canvasObject->AddComponent<engine::ui::RectTransform>();
        canvas = &canvasObject->AddComponent<engine::ui::Canvas>();
        canvasObject->AddComponent<engine::ui::GraphicRaycaster>();
        engine::ui::Canvas::UpdateAll();
        WorldMaster::expTSlow = std::exp(-5.0f * kDt);
        WorldMaster::expTMid = std::exp(-11.0f * kDt);
        WorldMaster::expTFast = std::exp(-17.0f * kDt);
    }
    void TearDown() override {
        runtime.reset();
        UiMaster::ResetForTests();
        TimeManager::ResetForTests();
        engine::input::ResetForTests();
        engine::ui::Canvas::ResetForTests();
        engine::loc::LocalizationManager::ResetForTests();
        engine::Screen::ResetForTests();
    }

    // The hub's two set-up passes over what was built under it.
    void SetUpHub() {
        hub->MaybeSetup();
        engine::ui::Canvas::UpdateAll();
    }
    void Frame() { runtime->Tick(kDt); }
    void Frames(int n) {
        for (int i = 0; i < n; i++) Frame();
    }
    void Seconds(float s) { Frames(static_cast<int>(std::nearbyint(s / kDt))); }
    // The centre of a rectangle on the screen.
    static glm::vec2 CentreOf(const engine::ui::RectTransform& rt) { return rt.WorldBounds().center(); }

    engine::ManualClock clock;
    std::unique_ptr<engine::Runtime> runtime;
    engine::ui::ManualInput pointer;
    engine::GameObject* root = nullptr;
    UiMaster* hub = nullptr;
    engine::ui::EventSystem* eventSystem = nullptr;
    engine::GameObject* canvasObject = nullptr;
    engine::ui::Canvas* canvas = nullptr;
};

}  // namespace Kestrow::Ui::Testing
