#pragma once
// The gamepad's pointer: a mark the left stick moves over the screen. Pushed against the edge of
// its field (or anywhere while "Panning" is held) it stays and the camera pans instead, with an
// arrow showing which way. "Add" builds at the cursor and, held, keeps building cell by cell along
// the stick; "Remove" removes and, held, keeps removing; "Focus" moves the camera's pivot onto the
// point under the cursor; "Color Pick" takes the colour there. The mark fades two seconds after
// the stick was last moved. Live only in gamepad mode with no menu open.
#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/ui/rect_transform.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine::ui {
class CanvasGroup;
}

namespace Kestrow::Ui {

class GamepadScreenCursor : public engine::Component, public UiMaster::IUiSetup {
public:
    // The cursor crosses this share of the screen's diagonal per second at full deflection.
    static constexpr float speedPerDiagonal = 0.4f;
    static constexpr float fadeDelay = 2.0f;
    static constexpr float marginShare = 0.2f;  // of the field's smaller side

    GamepadScreenCursor();
    GamepadScreenCursor(const GamepadScreenCursor&) = delete;  // it holds subscriptions

    UiMaster* master = nullptr;
    // Set in the scene: where the cursor may go, the mark, the edge-pan arrow and the arrow's
    // scaled part. Without a field the whole screen is the field.
    engine::ui::RectTransform* field = nullptr;
    engine::ui::RectTransform* cursor = nullptr;
    engine::ui::RectTransform* arrow = nullptr;
    engine::ui::RectTransform* arrowScale = nullptr;

    UpdateState openState;     // on while the component is enabled
    UpdateState visibleState;  // the mark
    UpdateState arrowState;

    int actionCount = -1;  // edits of the current hold; -1 while no edit button is held
    float actionT = 0.0f;  // progress toward the next repeated edit
    double disappearTime = 0.0;
    bool isAdding = false;  // a held add repeats this frame (the camera keeps its pivot)

    // Pans the camera with the stick, toward it (the side menu's navigator, while "Panning" is held).
    void Pan();
    // The camera was turned or zoomed with the sticks: the mark fades now.
    void OnCameraRotate() { disappearTime = 0.0; }

    void OnStart(UiMaster& hub) override {}
    void OnSetup(UiMaster& hub) override;
    void OnMenuStateChange(MenuState oldState, MenuState newState);

    // Into the field, softly: free within the field less a margin, and into the margin up to its
    // width, round arcs at the corners.
    static glm::vec2 SoftClamp(glm::vec2 point, const engine::ui::Rect& field);
    // One move of the cursor from p toward wanted: where it goes, and what it was held back from
    // (the camera pans by that). While panning it stays and the whole move is held back.
    struct Step {
        glm::vec2 position{0.0f};
        glm::vec2 heldBack{0.0f};
        bool pans = false;
    };
    static Step MoveToward(glm::vec2 p, glm::vec2 wanted, const engine::ui::Rect& field, bool panning);
    engine::ui::Rect FieldRect() const;
    glm::vec2 ScreenPosition() const;
    void SetScreenPosition(glm::vec2 position);

protected:
    void Update() override;

private:
    void Move(glm::vec2 stick, glm::vec2& position);
    void AddStep(bool pressed, glm::vec2 position, glm::vec2 stick);
    void RemoveStep(bool pressed, glm::vec2 position, glm::vec2 stick);
    void Refresh(glm::vec2 position);
    void Shown(double now);
    static void Bind(UpdateState& state, engine::ui::RectTransform* shown, engine::ui::RectTransform* scaled);

    engine::ScopedConnection menuStateConnection;
};

}  // namespace Kestrow::Ui
