// The save menu with a gamepad: a cursor frame on one card that the stick moves over the grid, and
// two markers on the focus view's selected button that the stick moves to the nearest button in
// the pushed direction.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "input/input_mode_manager.h"
#include "panels/save_menu.h"
#include "ui/buttons.h"
#include "ui/slider_scroll.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

namespace {
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

bool AnyAction(const engine::input::Player& player) { return player.GetAnyButton() || player.GetAnyNegativeButton(); }

glm::vec2 Normalised(glm::vec2 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    return length < 1e-5f ? glm::vec2(0.0f) : v / length;
}
}  // namespace

void SaveMenu::SetGamepadCard(SaveCard* card) { gamepadCard = card; }

void SaveMenu::AttachGamepadCursor() {
    if (!gamepadCursor || !gamepadCard) return;
    engine::Transform& cursor = gamepadCursor->transform();
    cursor.SetParent(&gamepadCard->transform(), false);
    const glm::vec3 p = cursor.localPosition();
    cursor.SetLocalPosition({0.0f, 0.0f, p.z});
}

// Alpha is v itself, while the scale shrinks from 1.1 to 1 as the cursor appears: v = 0.5 gives
// 1.05. Beyond 0 and 1 the scale holds its end value, and at 0 or below the object is switched
// off.
void SaveMenu::ApplyGamepadCursor(float v) {
    if (!gamepadCursor) return;
    gamepadCursor->alpha = v;
    gamepadCursor->gameObject().SetActive(v > 0.0f);
    const float s = v < 0.0f ? 1.1f : 1.1f - 0.1f * std::min(v, 1.0f);
    engine::Transform& t = gamepadCursor->transform();
    t.SetLocalScale({s, s, t.localScale().z});
}

// Reads targets and not shown values, so the grid cursor starts to leave as soon as the focus view
// is asked for. The test on focusCardState keeps this state and focusGamepadState from both being
// sent to 1 for the same situation.
void SaveMenu::GridGamepadCheck() {
    const UpdateState* pad = inputGamepadState();
    const bool on = visibleState.target() == 1.0f && pad && pad->target() == 1.0f && focusCardState.target() != 1.0f;
    gamepadState.SetTargetBool(on);
}

void SaveMenu::FocusGamepadCheck() {
    const UpdateState* pad = inputGamepadState();
    focusGamepadState.SetTargetBool(focusCardState.target() == 1.0f && pad && pad->target() == 1.0f);
}

void SaveMenu::GamepadUpdate() {
    ISaveSystem* s = saves();
    // Nothing to move over: no shown slot, or no card under the cursor yet.
    if (!s || !gamepadCard || !saveCardContainer) return;
    const int n = s->validMetaSaveCount();
    if (n <= 0) return;
    const int c = std::max(columns, 1);
    // The card's place among its siblings is its place in the grid, held to the last valid slot.
    // With 10 slots in 4 columns there are 3 rows, the last row has 2 cards, and card 6 is at row
    // 1, column 2.
    const int i = std::min(gamepadCard->transform().GetSiblingIndex(), n - 1);
    const int rows = (n + c - 1) / c;
    const int last = n - (rows - 1) * c;
    int row = i / c;
    int col = i % c;

    // The scroll target is 1 for the first row and 0 for the last, so the middle of 3 rows gives
    // 0.5; a single row would divide by zero. Being ahead of the input test, it also runs in
    // frames without a press.
    if (cardsListScrollRect) {
        cardsListScrollRect->normPosTarget.y =
            rows < 2 ? 0.5f : Clamp01(static_cast<float>(row - (rows - 1)) / static_cast<float>(0 - (rows - 1)));
    }

    if (!master || !master->player || !AnyAction(*master->player)) return;
    const engine::input::Player& player = *master->player;
    if (player.GetButtonDown("UiSubmit")) {
        if (gamepadCard->metaSave) master->LoadMetaSave(*gamepadCard->metaSave);
        return;
    }
    if (player.GetButtonDown("UiSecondary")) {
        OpenFocus(*gamepadCard);
        return;
    }
    if (player.GetButtonDown("UiCancel") || player.GetButtonDown("ToggleMenu")) {
        BackToSideMenu();
        return;
    }
    glm::vec2 stick(player.GetAxis("UiHorizontal"), player.GetAxis("UiVertical"));
    if (!(stick.x * stick.x + stick.y * stick.y > 0.04f) || !rapidGamepadButton.Press(1.0f)) return;
    stick = Normalised(stick);

    // Wrapping round a row's or a column's end takes a firm push; a slanted one stops there.
    if (std::abs(stick.x) > 0.5f) {
        // The last row may be short, so it ends at its own card count. With 10 slots in 4 columns,
        // a straight push right on card 9 wraps to card 8; with x at 0.6 it stays on card 9.
        const int length = row == rows - 1 ? last : c;
        if (stick.x > 0.0f) col = col + 1 >= length ? (stick.x > 0.7f ? 0 : length - 1) : col + 1;
        else col = col - 1 < 0 ? (stick.x < -0.7f ? length - 1 : 0) : col - 1;
    }
    if (std::abs(stick.y) > 0.5f) {
        // Uses the column after the sideways move, since a diagonal push changes both. Columns
        // beyond a short last row have one row fewer: in the same grid a straight push down from
        // card 6 wraps to card 2.
        const int reachable = col >= last ? rows - 1 : rows;
        if (stick.y > 0.0f) row = row + 1 >= reachable ? (stick.y > 0.7f ? 0 : reachable - 1) : row + 1;
        else row = row - 1 < 0 ? (stick.y < -0.7f ? reachable - 1 : 0) : row - 1;
    }
    const int next = col + c * row;
    if (next < 0 || next >= saveCardContainer->childCount()) return;
    SaveCard* card = saveCardContainer->GetChild(next).gameObject().GetComponent<SaveCard>();
    if (!card) return;
    SetGamepadCard(card);
    if (gamepadCursor && gridSizeScaling) gamepadCursor->transform().SetParent(&gridSizeScaling->transform(), true);
    ButtonAudio::Play(card->transform(), ButtonAudio::SoundType::gamepadSelected);
}

void SaveMenu::GamepadCursorMotion() {
    if (!gamepadCard || !gamepadCursor || !gridSizeScaling) return;
    engine::Transform& cursor = gamepadCursor->transform();
    engine::Transform& card = gamepadCard->transform();
    if (cursor.parent() == &card) return;
    engine::Transform& area = gridSizeScaling->transform();
    if (cursor.parent() != &area) cursor.SetParent(&area, true);
    const glm::vec3 goal = area.InverseTransformPoint(card.position());
    const glm::vec3 now = cursor.localPosition();
    const glm::vec3 d = now - goal;
    // Within 1 unit the glide ends and the cursor becomes the card's child. From then on it moves
    // with the card, and the parent test above returns early.
    if (glm::dot(d, d) < 1.0f) {
        cursor.SetParent(&card, true);
        cursor.SetLocalPosition(glm::vec3(0.0f));
        return;
    }
    // The factor is the part of the gap that stays: 0.8 turns a distance of 10 into 8. The clamp
    // keeps the cursor from passing its goal or drifting away from it.
    cursor.SetLocalPosition(goal + d * Clamp01(WorldMaster::expTFast));
}

BaseButton* SaveMenu::NearestFocusButton(glm::vec2 d) const {
    if (!selectedFocusButton) return nullptr;
    const glm::vec3 from = selectedFocusButton->transform().position();
    BaseButton* best = nullptr;
    float bestScore = std::numeric_limits<float>::infinity();
    for (auto it = focusButtons.rbegin(); it != focusButtons.rend(); ++it) {
        BaseButton* b = *it;
        if (b == selectedFocusButton) continue;
        glm::vec3 v = b->transform().position() - from;
        v.y *= 2.0f;
        const float along = d.x * v.x + d.y * v.y;
        const float length = glm::length(v);
        // Square to the push (a score without end, and -0 would make it minus one) or behind it.
        if (!(along > 0.0f) || !(length > 0.0f)) continue;
        // Distance divided by the cosine of the angle to the push, so buttons off to the side cost
        // more. Pushing right, a button 100 to the right scores 100; one at (60, 40) has its
        // height doubled to 80, giving length 100 and a score of about 167.
        const float score = length / (along / length);
        if (score < bestScore) {
            bestScore = score;
            best = b;
        }
    }
    return best;
}

void SaveMenu::FocusGamepadUpdate() {
    if (!selectedFocusButton) {
        if (!focusButtons.empty()) selectedFocusButton = focusButtons.front();
        else if (focusCanvasGroup)
            selectedFocusButton = focusCanvasGroup->gameObject().GetComponentInChildren<BaseButton>(true);
    }
    if (!selectedFocusButton || !master || !master->player || !AnyAction(*master->player)) return;
    const engine::input::Player& player = *master->player;
    ProgressBarButton* hold = selectedFocusButton->GetComponent<ProgressBarButton>();
    if (player.GetButtonDown("UiSubmit")) {
        selectedFocusButton->Click();
    } else if (player.GetButton("UiSubmit") && hold) {
        // Reached only while submit stays down after its first frame, because that frame goes to
        // Click above.
        hold->GamepadPress();
    } else if (player.GetButtonDown("UiCancel")) {
        SetUIState(StatusUIState::Open);
    } else if (player.GetButtonDown("MenuTuggle")) {
        BackToSideMenu();
    } else {
        const glm::vec2 stick(player.GetAxis("UiHorizontal"), player.GetAxis("UiVertical"));
        if (!(stick.x * stick.x + stick.y * stick.y > 0.04f) || !rapidGamepadButton.Press(1.0f)) return;
        // The stick's down is the screen's minus y.
        if (BaseButton* next = NearestFocusButton(Normalised({stick.x, -stick.y}))) {
            selectedFocusButton = next;
            ButtonAudio::Play(next->transform(), ButtonAudio::SoundType::gamepadSelected);
        }
    }
}

void SaveMenu::FocusGamepadCursorMotion() {
    if (!selectedFocusButton) return;
    const auto* rt = selectedFocusButton->GetComponent<engine::ui::RectTransform>();
    if (!rt) return;
    const engine::ui::Rect r = rt->rect();
    const glm::vec3 ends[2] = {rt->transform().TransformPoint({r.xMin(), r.center().y, 0.0f}),
                               rt->transform().TransformPoint({r.xMax(), r.center().y, 0.0f})};
    engine::ui::Graphic* cursors[2] = {focusGamepadCursor0, focusGamepadCursor1};
    // This part of the gap to the button's two side edges stays, so 0 puts the markers right on
    // them. The flag is cleared only after a placement; with no button selected it stays set, and
    // the first real placement still snaps.
    const float k = snapFocusGamepad ? 0.0f : Clamp01(WorldMaster::expTFaster);
    for (int i = 0; i < 2; i++) {
        if (!cursors[i]) continue;
        engine::Transform& t = cursors[i]->transform();
        t.SetPosition(ends[i] + (t.position() - ends[i]) * k);
    }
    snapFocusGamepad = false;
}

}  // namespace Kestrow::Ui
