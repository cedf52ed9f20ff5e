#pragma once
// Where the world shows and which parts of the head-up display stay visible. GameViewRect is the
// part of the screen left to the 3D view once side panels take their space; PinnedUi shows a panel
// while it is pinned or hovered; PinnedUiMobile hides the palette, the side tab and the undo and
// redo buttons after three seconds without input on touch screens; CommandFeedbacker flashes the
// undo or redo icon when the gamepad's command runs; UndoRedoFeedback keeps it in the safe area.
#include <vector>

#include <glm/vec4.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/ui/events.h"
#include "engine/ui/rect_transform.h"
#include "services/ui/ui_services.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine::ui {
class CanvasGroup;
}

namespace Kestrow::Ui {

class GameViewRect : public engine::Component {
public:
    GameViewRect() = default;
    GameViewRect(const GameViewRect& other) : Component(other), uiMaster(other.uiMaster), sliding(other.sliding) {}

    UiMaster* uiMaster = nullptr;
    engine::ui::RectTransform* sliding = nullptr;  // stretched over the screen; its insets are the borders

    // Distances from each screen edge inward; each setter writes its one offset.
    float left() const;
    float bottom() const;
    float right() const;
    float top() const;
    void SetLeft(float v);
    void SetBottom(float v);
    void SetRight(float v);
    void SetTop(float v);

    // The sliding rectangle as fractions of the screen (x, y, width, height) for the camera; the
    // whole screen while the screen has no size (a minimised window).
    glm::vec4 GetRelativeRect() const;
    // The sliding rectangle in screen pixels (x, y, width, height), for the screenshot capture.
    glm::vec4 ScreenPixels() const;
};

class PinnedUi : public engine::Component,
                 public engine::ui::IPointerEnterHandler,
                 public engine::ui::IPointerExitHandler {
public:
    PinnedUi() = default;
    PinnedUi(const PinnedUi& other) : Component(other), state(other.state), pinned(other.pinned) {}

    UpdateState state{1.0f};
    bool pinned = true;
    bool hovered = false;

    void Setup();
    void Check() { state.SetTargetBool(pinned || hovered); }
    void SetPinned(bool value) {
        pinned = value;
        Check();
    }
    void OnPointerEnter(engine::ui::PointerEventData& e) override {
        hovered = true;
        Check();
    }
    void OnPointerExit(engine::ui::PointerEventData& e) override {
        hovered = false;
        Check();
    }
};

class PinnedUiMobile : public engine::Component, public UiMaster::IUiSetup {
public:
    static constexpr float PIN_UI_SECONDS = 3.0f;

    PinnedUiMobile();
    PinnedUiMobile(const PinnedUiMobile&) = delete;

    UiMaster* master = nullptr;
    engine::GameObject* palettePinTarget = nullptr;
    engine::GameObject* sideMenu = nullptr;     // the side menu's object, which gets a pin
    const UpdateState* sideMenuOpen = nullptr;  // the side menu's open value
    engine::GameObject* undoRedoPinTarget = nullptr;
    PinnedUi* palettePin = nullptr;
    PinnedUi* sidePin = nullptr;
    double pinUiTimer = -1.0;  // when the countdown runs out; -1: none running

    bool isInputReceived() const;
    void SetPinnedUi(bool pinned);
    // One frame at unscaled time now, with or without input.
    void Step(double now, bool input);

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;

protected:
    void Update() override;
};

class CommandFeedbacker : public engine::Component, public UiMaster::IUiSetup, public ICommandFeedbacker {
public:
    CommandFeedbacker();
    CommandFeedbacker(const CommandFeedbacker& other) : Component(other), scaler(other.scaler) {}

    UiMaster* master = nullptr;
    double lastFeedbackTime = -1e9;
    double enableTime = -1e9;
    engine::ui::CanvasGroup* canvasGroup = nullptr;
    engine::Transform* scaler = nullptr;
    float scaleAmount = 0.0f;
    float alphaAmount = 0.0f;

    void Feedback() override;
    // Opacity at unscaled time now: full until 0.4 s after the feedback, gone at 1.1 s.
    float AlphaAt(double now) const;
    void Step(double now);

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override {}

protected:
    void Update() override;
};

class UndoRedoFeedback : public engine::Component, public UiMaster::IUiSetup {
public:
    UndoRedoFeedback() = default;
    UndoRedoFeedback(const UndoRedoFeedback& other) : Component(other) {}

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;

private:
    engine::ScopedConnection safeArea;
};

}  // namespace Kestrow::Ui
