/*
 * Each frame Update moves the mark by the left stick, settles whether it stays visible, and then
 * runs at most one of add, remove and focus at the new position. Move relies on MoveToward to
 * split the wish into a part the cursor travels and a part the camera pans. The edits go through
 * the master clicker, while HoverData holds the target cell, so the target has to be refreshed
 * before a click. A hold is tracked by actionCount and actionT: the press itself edits at once,
 * and later frames repeat only if that first edit succeeded.
 */
#include "input/gamepad_screen_cursor.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"
#include "input/master_clicker.h"
#include "input/orbital_camera.h"
#include "services/input/input_services.h"
#include "services/presentation/presentation_services.h"
#include "world/orchestrator/maker.h"
#include "world/orchestrator/world_master.h"
#include "world/orchestrator/world_master_services.h"

namespace Kestrow::Ui {

namespace {

// In pixels; a 1920 by 1080 screen gives about 2203, so at a speedPerDiagonal of 0.4 the cursor
// covers about 881 pixels per second.
float ScreenDiagonal() {
    const float w = static_cast<float>(engine::Screen::width), h = static_cast<float>(engine::Screen::height);
    return std::sqrt(w * w + h * h);
}

float Length(glm::vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

GamepadScreenCursor::GamepadScreenCursor() { WantCallbacks(kUpdate); }

// --- Set-up ----------------------------------------------------------------------------------------

void GamepadScreenCursor::Bind(UpdateState& state, engine::ui::RectTransform* shown,
                               engine::ui::RectTransform* scaled) {
    if (!shown) return;
    engine::GameObject* object = &shown->gameObject();
    engine::ui::CanvasGroup* group = object->GetComponent<engine::ui::CanvasGroup>();
    engine::Transform* scale = scaled ? &scaled->transform() : &shown->transform();
    // The callback keeps raw pointers, so the bound objects have to live as long as the state can
    // still call it.
    state.Subscribe([object, group, scale](float x) {
        // The scale runs from one half at x = 0 to full size at x = 1, and the clamp keeps an x
        // outside that range from changing the size further.
        const float s = 0.5f + 0.5f * std::clamp(x, 0.0f, 1.0f);
        const glm::vec3 old = scale->localScale();
        scale->SetLocalScale(glm::vec3(s, s, old.z));
        if (group) group->alpha = x;
        object->SetActive(x > 0.0f);
    });
}

void GamepadScreenCursor::OnSetup(UiMaster& hub) {
    master = &hub;
    OnMenuStateChange(hub.menuState, hub.menuState);
    menuStateConnection =
        hub.onMenuStateChange.AddScoped([this](MenuState o, MenuState n) { OnMenuStateChange(o, n); });
    Bind(visibleState, cursor, nullptr);
    Bind(arrowState, arrow, arrowScale);
    UiMaster::AddState(openState);
    UiMaster::AddState(visibleState);
    UiMaster::AddState(arrowState);
}

void GamepadScreenCursor::OnMenuStateChange(MenuState oldState, MenuState newState) {
    // An equality, not a flag test: one more flag beside Gamepad, such as an open menu, already
    // switches the cursor off.
    const bool live = newState == MenuState::Gamepad;
    SetEnabled(live);
    openState.SetTargetBool(live);
    if (live) {
        glm::vec2 start = ScreenPosition();
        // Coming from the mouse, the cursor takes over where the mouse was.
        if (HasAny(oldState, MenuState::MouseAndTouch) && master && master->masterClicker) {
            start = master->masterClicker->pointerPosition;
        }
        SetScreenPosition(SoftClamp(start, FieldRect()));
        return;
    }
    // Update no longer runs once the component is disabled, so the mark, the arrow and the add
    // flag have to be put down here.
    visibleState.SetTargetBool(false);
    arrowState.SetTargetBool(false);
    isAdding = false;
}

// --- Geometry ----------------------------------------------------------------------------------------

glm::vec2 GamepadScreenCursor::SoftClamp(glm::vec2 p, const engine::ui::Rect& f) {
    const float m = marginShare * std::min(f.width, f.height);
    const glm::vec2 lo = f.min() + glm::vec2(m), hi = f.max() - glm::vec2(m);
    // The inner maximum keeps the bounds in order for clamp, which would matter from a marginShare
    // above one half.
    const glm::vec2 c = glm::clamp(p, lo, glm::max(lo, hi));
    const float out = Length(p - c);
    if (out > m) return c + (p - c) * (m / out);
    return p;
}

engine::ui::Rect GamepadScreenCursor::FieldRect() const {
    if (field) return field->WorldBounds();
    return engine::ui::Rect{0.0f, 0.0f, static_cast<float>(engine::Screen::width),
                            static_cast<float>(engine::Screen::height)};
}

glm::vec2 GamepadScreenCursor::ScreenPosition() const {
    if (!cursor) return glm::vec2(0.0f);
    const glm::vec3 p = cursor->transform().position();
    return glm::vec2(p.x, p.y);
}

void GamepadScreenCursor::SetScreenPosition(glm::vec2 position) {
    if (!cursor) return;
    const glm::vec3 old = cursor->transform().position();
    cursor->transform().SetPosition(glm::vec3(position, old.z));
}

// --- Frames ------------------------------------------------------------------------------------------

void GamepadScreenCursor::Pan() {
    if (!master || !master->orbitalCamera) return;
    const glm::vec2 s = master->GetSmoothAxis2D("Left Stick X", "Left Stick Y");
    if (s == glm::vec2(0.0f)) return;
    const glm::vec2 centre(static_cast<float>(engine::Screen::width) * 0.5f,
                           static_cast<float>(engine::Screen::height) * 0.5f);
    // The stick is negated to match Move, where the held-back part handed to PanCamera also points
    // against the stick.
    master->orbitalCamera->PanCamera(centre,
                                     -s * speedPerDiagonal * ScreenDiagonal() * engine::Time::unscaledDeltaTime());
}

GamepadScreenCursor::Step GamepadScreenCursor::MoveToward(glm::vec2 p, glm::vec2 wanted, const engine::ui::Rect& f,
                                                          bool panning) {
    Step step;
    // In a field of 1000 by 500, going from (990, 250) toward (1010, 250) stops at (1000, 250)
    // with (-10, 0) held back, and the camera pans by that.
    step.position = panning ? p : SoftClamp(wanted, f);
    step.heldBack = step.position - wanted;
    // Differences up to a hundredth of a pixel count as rounding, so they start no pan and the
    // cursor takes the wanted point exactly.
    step.pans = std::fabs(step.heldBack.x) > 0.01f || std::fabs(step.heldBack.y) > 0.01f;
    if (!step.pans) {
        step.position = wanted;
        step.heldBack = glm::vec2(0.0f);
    }
    return step;
}

void GamepadScreenCursor::Move(glm::vec2 s, glm::vec2& p) {
    if (s == glm::vec2(0.0f)) {
        arrowState.SetTargetBool(false);
        return;
    }
    const glm::vec2 wanted = p + speedPerDiagonal * ScreenDiagonal() * s * engine::Time::unscaledDeltaTime();
    const bool panning = master->player && master->player->GetButton("Panning");
    const Step step = MoveToward(p, wanted, FieldRect(), panning);
    if (step.pans) {
        // What the cursor could not go, the camera goes.
        if (master->orbitalCamera) master->orbitalCamera->PanCamera(step.position, step.heldBack);
        if (arrow) {
            arrow->transform().SetPosition(glm::vec3(step.position, arrow->transform().position().z));
            // A push to the right holds back (-10, 0), an angle of 180 degrees; the added half
            // turn makes 360, so the arrow points right.
            const float degrees = std::atan2(step.heldBack.y, step.heldBack.x) * OrbitalCamera::radToDeg;
            // The arrow is drawn pointing right; it points the way the view travels, against the
            // held-back part.
            arrow->transform().SetRotation(engine::Euler(0.0f, 0.0f, degrees + 180.0f));
        }
        arrowState.SetTargetBool(true);
    } else {
        arrowState.SetTargetBool(false);
    }
    SetScreenPosition(step.position);
    // The caller's position is updated too, so that this frame's edit aims where the cursor now
    // stands.
    p = step.position;
}

void GamepadScreenCursor::Shown(double now) {
    visibleState.SetTargetBool(true);
    disappearTime = now + fadeDelay;
}

void GamepadScreenCursor::Refresh(glm::vec2 position) {
    HoverData* hover = master->hoverData();
    const Maker* maker = master->maker();
    if (hover) hover->SetHover(position, maker ? maker->actionId : 0);
}

void GamepadScreenCursor::Update() {
    if (!master) return;
    const double now = engine::Time::unscaledTime();
    const glm::vec2 s = master->GetSmoothAxis2D("Left Stick X", "Left Stick Y");
    glm::vec2 q = ScreenPosition();
    Move(s, q);

    if (s != glm::vec2(0.0f)) Shown(now);
    else if (now > disappearTime) visibleState.SetTargetBool(false);
    // Cleared each frame and set again only by a repeating AddStep, so it drops as soon as the
    // button is released.
    isAdding = false;

    const engine::input::Player* player = master->player;
    if (!player) return;
    // Add comes before Remove and Remove before Focus when several are held together.
    if (player->GetButton("Add")) {
        AddStep(player->GetButtonDown("Add"), q, s);
    } else if (player->GetButton("Remove")) {
        RemoveStep(player->GetButtonDown("Remove"), q, s);
    } else if (player->GetButtonDown("Focus")) {
        Refresh(q);
        HoverData* hover = master->hoverData();
        if (hover && master->orbitalCamera) master->orbitalCamera->Focus(hover->pointerHitPos);
    } else {
        // A faded mark neither refreshes the target nor draws the highlight.
        if (visibleState.targetBool()) {
            Refresh(q);
            if (master->worldMaster && master->worldMaster->hoverHightlight)
                master->worldMaster->hoverHightlight->Draw();
        }
        actionCount = -1;
    }

    if (player->GetButtonDown("Color Pick")) {
        // Shown for as long as after any other action, not for the one frame before the fade
        // rule sees the old time; and picked where the cursor is now, since a faded cursor has
        // not refreshed the target.
        Shown(now);
        Refresh(q);
        if (master->masterClicker) master->masterClicker->ColorPick();
    }
}

void GamepadScreenCursor::AddStep(bool pressed, glm::vec2 q, glm::vec2 s) {
    const double now = engine::Time::unscaledTime();
    MasterClicker* clicker = master->masterClicker;
    HoverData* hover = master->hoverData();
    if (!clicker || !hover) return;
    if (pressed) {
        actionCount = 0;
        actionT = 0.0f;
        Refresh(q);
        // The refresh above decides validAdd for the cell under the cursor, and only a valid cell
        // is clicked. Success makes the added cell the starting point of the repeats.
        if (hover->validAdd && clicker->AddClick()) {
            hover->JumpForwardOnAdd();
            actionCount++;
            Shown(now);
        } else {
            // A refused add only extends the time; a mark that has already faded stays hidden,
            // unlike after Shown.
            disappearTime = now + fadeDelay;
        }
        return;
    }
    // A first add that failed leaves nothing to repeat until the button is pressed again.
    if (actionCount <= 0) return;
    isAdding = true;
    disappearTime = now + fadeDelay;
    const float dtu = engine::Time::unscaledDeltaTime();
    // A repeat is due once actionT passes 1. Full deflection adds 1.1 * 16 = 17.6 per second,
    // about 0.06 s per cell, and a resting stick 1.6 per second, about 0.63 s.
    float step = (Length(s) + 0.1f) * 16.0f * dtu;
    if (actionCount == 1) step = std::min(step, 3.0f * dtu);  // the first repeat waits a third of a second
    actionT += step;
    // Runs on every frame of the hold, due or not, so the target keeps following the stick. While
    // no valid cell turns up actionT is not reset and grows past 1, which lets the search widen at
    // 3 and 4.
    hover->GamepadAddMove(q, s, actionT);
    if (!hover->validAdd || !(actionT > 1.0f)) return;
    const IGraph* graph = master->graph();
    // The graph is asked once more just before the click; a filled cell is logged and left alone,
    // and since actionT stays as it is the next frame tries again.
    if (graph && graph->CheckVoxel(hover->dstHexPos(), hover->dstHeight)) {
        engine::Log::Error("Last check failed");
        return;
    }
    if (clicker->AddClick()) {
        actionCount++;
        actionT = 0.0f;
        hover->OnGamepadMoveAdd();
    }
}

void GamepadScreenCursor::RemoveStep(bool pressed, glm::vec2 q, glm::vec2 s) {
    const double now = engine::Time::unscaledTime();
    MasterClicker* clicker = master->masterClicker;
    HoverData* hover = master->hoverData();
    if (!clicker || !hover) return;
    if (pressed) {
        actionCount = 0;
        actionT = 0.0f;
        Refresh(q);
        if (clicker->RemoveClick()) {
            hover->OnGamepadRemove();
            actionCount++;
            Shown(now);
        } else {
            disappearTime = now + fadeDelay;
        }
        return;
    }
    if (actionCount <= 0) return;
    disappearTime = now + fadeDelay;
    actionT += 8.0f * engine::Time::unscaledDeltaTime();
    // The target is picked afresh under the cursor each frame, whereas a held add walks on from
    // the last added cell.
    Refresh(q);
    // Every eighth of a second while the stick steers, every half second while it rests.
    const bool due = actionT > 4.0f || (actionT > 1.0f && s != glm::vec2(0.0f));
    // With nothing removable under the cursor actionT keeps growing, so the next voxel the cursor
    // reaches can go at once.
    if (hover->validRemove && due && clicker->RemoveClick()) {
        actionCount++;
        actionT = 0.0f;
        hover->OnGamepadRemove();
    }
}

}  // namespace Kestrow::Ui
