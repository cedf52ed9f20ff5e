/*
 * Keeps the borders of the world view and decides from input and time which pieces of the
 * interface stay on screen. The border accessors work on the offsets of one stretched rectangle,
 * and two read-only methods turn it into camera fractions and pixels. On touch screens a per-frame
 * step pins or releases panels through the same value that hovering feeds, so a hovered panel
 * outlasts its release. The undo and redo icon is woken by a command, fades by the clock and
 * switches its own object off.
 */
#include "ui/screen_layout.h"

#include <algorithm>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/raw_input.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/canvas.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

// ---- GameViewRect ----

float GameViewRect::left() const { return sliding ? sliding->offsetMin().x : 0.0f; }
float GameViewRect::bottom() const { return sliding ? sliding->offsetMin().y : 0.0f; }
// The offset from the far corner is negative inside the screen, hence the sign flip here and in
// SetRight and SetTop: SetRight(300) stores -300 and right() returns 300.
float GameViewRect::right() const { return sliding ? -sliding->offsetMax().x : 0.0f; }
float GameViewRect::top() const { return sliding ? -sliding->offsetMax().y : 0.0f; }

void GameViewRect::SetLeft(float v) {
    if (sliding) sliding->SetOffsetMin({v, sliding->offsetMin().y});
}
void GameViewRect::SetBottom(float v) {
    if (sliding) sliding->SetOffsetMin({sliding->offsetMin().x, v});
}
void GameViewRect::SetRight(float v) {
    if (sliding) sliding->SetOffsetMax({-v, sliding->offsetMax().y});
}
void GameViewRect::SetTop(float v) {
    if (sliding) sliding->SetOffsetMax({sliding->offsetMax().x, -v});
}

glm::vec4 GameViewRect::GetRelativeRect() const {
    const float w = static_cast<float>(engine::Screen::width), h = static_cast<float>(engine::Screen::height);
    if (!sliding || !(w > 0.0f) || !(h > 0.0f)) return {0.0f, 0.0f, 1.0f, 1.0f};
    const engine::ui::Rect r = sliding->rect();
    // The scale turns canvas units into pixels before the division: a width of 1600 units at scale
    // 0.5 on a screen 1000 pixels wide gives 0.8.
    const glm::vec3 s = sliding->transform().lossyScale();
    return {r.x * s.x / w, r.y * s.y / h, r.width * s.x / w, r.height * s.y / h};
}

glm::vec4 GameViewRect::ScreenPixels() const {
    if (!sliding)
        return {0.0f, 0.0f, static_cast<float>(engine::Screen::width), static_cast<float>(engine::Screen::height)};
    const engine::ui::Rect r = sliding->WorldBounds();
    return {r.x, r.y, r.width, r.height};
}

// ---- PinnedUi ----

void PinnedUi::Setup() {
    Check();
    std::vector<engine::ui::CanvasGroup*> groups;
    gameObject().GetComponentsInChildren<engine::ui::CanvasGroup>(true, groups);
    if (!groups.empty()) {
        engine::ui::CanvasGroup* group = groups.front();
        state.Subscribe([group](float v) { group->alpha = v; });
    }
    UiMaster::AddState(state);
}

// ---- PinnedUiMobile ----

PinnedUiMobile::PinnedUiMobile() { WantCallbacks(kUpdate); }

void PinnedUiMobile::OnStart(UiMaster& hub) {
    // PinnedUi is not an IUiSetup, so the pins added here are set up by hand in OnSetup.
    if (palettePinTarget) palettePin = &palettePinTarget->AddComponent<PinnedUi>();
    if (sideMenu) sidePin = &sideMenu->AddComponent<PinnedUi>();
    // It runs once the settings switch that hides the interface on phones turns it on.
    gameObject().SetActive(false);
}

void PinnedUiMobile::OnSetup(UiMaster& hub) {
    master = &hub;
    if (palettePin) palettePin->Setup();
    if (sidePin) sidePin->Setup();
}

bool PinnedUiMobile::isInputReceived() const {
    if (master && master->player && (master->player->GetAnyButton() || master->player->GetAnyNegativeButton()))
        return true;
    return engine::RawInput::touchCount() > 0;
}

void PinnedUiMobile::SetPinnedUi(bool pinned) {
    if (palettePin) palettePin->SetPinned(pinned);
    if (sidePin) sidePin->SetPinned(pinned);
    if (undoRedoPinTarget) undoRedoPinTarget->SetActive(pinned);
}

void PinnedUiMobile::Step(double now, bool input) {
    // Input, or a side menu whose target is open, cancels the countdown. The first idle frame
    // starts it, so idling from 10 s releases the panels at 13 s. The timer gets its -1 by
    // assignment, so the exact comparison below is dependable.
    if (input || (sideMenuOpen && sideMenuOpen->targetBool())) {
        pinUiTimer = -1.0;
        SetPinnedUi(true);
        return;
    }
    if (pinUiTimer == -1.0) pinUiTimer = now + PIN_UI_SECONDS;
    if (now >= pinUiTimer) SetPinnedUi(false);
}

void PinnedUiMobile::Update() { Step(engine::Time::unscaledTime(), isInputReceived()); }

// ---- CommandFeedbacker ----

CommandFeedbacker::CommandFeedbacker() { WantCallbacks(kUpdate); }

void CommandFeedbacker::OnStart(UiMaster& hub) {
    master = &hub;
    canvasGroup = GetComponent<engine::ui::CanvasGroup>();
}

void CommandFeedbacker::Feedback() {
    const double now = engine::Time::unscaledTime();
    lastFeedbackTime = now;
    scaleAmount = 1.0f;
    alphaAmount = 1.0f;
    if (!gameObject().activeSelf()) {
        enableTime = now;
        gameObject().SetActive(true);
    }
}

float CommandFeedbacker::AlphaAt(double now) const {
    // The range runs backwards, from gone to full, so t falls as time passes. At 0.75 s after the
    // feedback t is -0.35 / -0.7 = 0.5, the smoothstep gives 0.5 and squaring it leaves 0.25.
    const double start = lastFeedbackTime + 1.1, full = lastFeedbackTime + 0.4;
    const float t = std::clamp(static_cast<float>((now - start) / (full - start)), 0.0f, 1.0f);
    const float s = t * t * (3.0f - 2.0f * t);
    return s * s;
}

void CommandFeedbacker::Step(double now) {
    const float alpha = AlphaAt(now);
    if (alpha < 0.01f) {
        gameObject().SetActive(false);
        return;
    }
    // At the moment of feedback this is 0.9 + 0.1 + 0.1 = 1.1; it sinks toward 1.0 as scaleAmount
    // shrinks and toward 0.9 as the alpha goes too.
    const float v = 0.9f + 0.1f * scaleAmount + 0.1f * alpha;
    if (scaler) scaler->SetLocalScale({v, v, 1.0f});
    if (canvasGroup) canvasGroup->alpha = alpha;
    scaleAmount *= WorldMaster::expTMid;
    alphaAmount *= WorldMaster::expTSlow;
}

void CommandFeedbacker::Update() { Step(engine::Time::unscaledTime()); }

// ---- UndoRedoFeedback ----

void UndoRedoFeedback::OnSetup(UiMaster& hub) {
    if (auto* rt = GetComponent<engine::ui::RectTransform>()) safeArea = UiMaster::SubscribeToSafeArea(*rt);
}

}  // namespace Kestrow::Ui
