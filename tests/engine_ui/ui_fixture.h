#pragma once
// Interface tests: a runtime with a screen of a chosen size and one canvas; helpers to make
// rectangles and to run the canvas update.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"

namespace kestrow_test {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime = std::make_unique<engine::Runtime>(clock);
        engine::ui::Canvas::ResetForTests();
        engine::ui::Font::SetAssetDir(KESTROW_ASSET_DIR);
        engine::Screen::SetSize(800, 600);
        canvasObject = &engine::GameObject::Create("Canvas");
        canvasObject->AddComponent<engine::ui::RectTransform>();
        canvas = &canvasObject->AddComponent<engine::ui::Canvas>();
        engine::ui::Canvas::UpdateAll();
    }
    void TearDown() override {
        runtime.reset();
        engine::ui::Canvas::ResetForTests();
        engine::Screen::ResetForTests();
    }

    // A child rectangle anchored at a point of its parent (anchors and pivot alike), of a size.
    engine::ui::RectTransform& Box(engine::GameObject& parent, const std::string& name, glm::vec2 size,
                                   glm::vec2 anchor = glm::vec2(0.5f), glm::vec2 position = glm::vec2(0.0f)) {
        engine::GameObject& o = engine::GameObject::Create(name, &parent.transform());
        auto& rt = o.AddComponent<engine::ui::RectTransform>();
        rt.SetAnchors(anchor, anchor);
        rt.SetPivot(anchor);
        rt.SetSizeDelta(size);
        rt.SetAnchoredPosition(position);
        return rt;
    }
    engine::ui::RectTransform& Box(const std::string& name, glm::vec2 size, glm::vec2 anchor = glm::vec2(0.5f),
                                   glm::vec2 position = glm::vec2(0.0f)) {
        return Box(*canvasObject, name, size, anchor, position);
    }
    void Frame() { engine::ui::Canvas::UpdateAll(); }

    engine::ManualClock clock;
    std::unique_ptr<engine::Runtime> runtime;
    engine::GameObject* canvasObject = nullptr;
    engine::ui::Canvas* canvas = nullptr;
};

}  // namespace kestrow_test
