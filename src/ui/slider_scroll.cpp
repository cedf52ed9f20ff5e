/*
 * Turns pointer, wheel and stick input into two kinds of normalised number and moves the
 * rectangles to match. The slider computes everything in its track's local x, keeps a committed
 * value apart from the one being dragged, and reports both through the same event. The scroll area
 * holds a current and a target position: input changes the target or a velocity, and the late step
 * eases, coasts and writes the transform. During a drag that step stands aside; the drag writes
 * the transform itself, and its end converts the result back to normalised positions.
 */
#include "ui/slider_scroll.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/raw_input.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "input/input_mode_manager.h"
#include "ui/buttons.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

namespace {
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
glm::vec2 Clamp01(glm::vec2 v) { return glm::clamp(v, glm::vec2(0.0f), glm::vec2(1.0f)); }
constexpr float kFlickWindow = 0.2f;  // seconds of samples a flick's speed is taken from
}  // namespace

// ---- Slider ----

Slider::Slider(const Slider& other)
    : Component(other),
      sliderContainer(other.sliderContainer),
      sliderHandle(other.sliderHandle),
      sliderBackground0(other.sliderBackground0),
      sliderBackground1(other.sliderBackground1),
      oldValue(other.oldValue),
      newValue(other.newValue),
      pressedState(other.pressedState) {}

// The copy constructor takes the source's pointers as they are, so each must pass through the
// clone map here, or the copy would go on moving the source's rectangles. A new pointer field
// needs a line in both places.
void Slider::OnCloned(const engine::CloneMap& map) {
    sliderContainer = map.Remap(sliderContainer);
    sliderHandle = map.Remap(sliderHandle);
    sliderBackground0 = map.Remap(sliderBackground0);
    sliderBackground1 = map.Remap(sliderBackground1);
}

// Both are linear over different spans: Fraction runs between the track's edges, Value between the
// pivot's limits. A span of zero gives 0 instead of a division by zero.
float Slider::Travel::Fraction(float p) const { return b == a ? 0.0f : Clamp01((p - a) / (b - a)); }
float Slider::Travel::Value(float p) const { return hi == lo ? 0.0f : Clamp01((p - lo) / (hi - lo)); }

// The limits keep the whole handle inside the track. With a track from 0 to 200 and a handle
// reaching from -10 to 10 around its pivot, lo is 10 and hi is 190, so value 0 sits at fraction
// 0.05 and value 1 at 0.95.
Slider::Travel Slider::travel() const {
    Travel t;
    if (!sliderContainer) return t;
    const engine::ui::Rect track = sliderContainer->rect();
    t.a = track.xMin();
    t.b = track.xMax();
    const engine::ui::Rect handle = sliderHandle ? sliderHandle->rect() : engine::ui::Rect{};
    t.lo = t.a - handle.xMin();
    t.hi = t.b - handle.xMax();
    return t;
}

// Only the x anchors change. The right edge of one half, the left edge of the other and the handle
// get the same fraction, so the halves meet under the handle.
void Slider::PlaceAtFraction(float f) {
    if (sliderBackground0) sliderBackground0->SetAnchorMax({f, sliderBackground0->anchorMax().y});
    if (sliderBackground1) sliderBackground1->SetAnchorMin({f, sliderBackground1->anchorMin().y});
    if (sliderHandle) sliderHandle->SetAnchors({f, sliderHandle->anchorMin().y}, {f, sliderHandle->anchorMax().y});
}

// Commits the value and raises the event even when the value is unchanged, so a listener that
// calls back in here without a check would recurse.
void Slider::SetValue(float value) {
    value = Clamp01(value);  // a NaN would stay NaN; clamp puts it at neither end, so catch it
    if (std::isnan(value)) value = 0.0f;
    oldValue = value;
    const Travel t = travel();
    PlaceAtFraction(t.Fraction(t.lo + value * (t.hi - t.lo)));
    onValueChange.Invoke(value);
}

void Slider::OnStart(UiMaster& master) {
    if (!sliderContainer) return;
    // The fraction for a value depends on the track's width, so a resize has to place the handle
    // again. This also raises onValueChange with the same value. The -1 test keeps a slider that
    // was never set from being committed to 0.
    trackConnection = sliderContainer->onDimensionsChanged.AddScoped([this] {
        if (oldValue != -1.0f) SetValue(oldValue);
    });
}

void Slider::OnSetup(UiMaster& master) {
    if (sliderHandle) {
        // The scale is read once, so each press shrinks from the original size and the 5% never
        // compounds.
        const glm::vec3 s = sliderHandle->transform().localScale();
        engine::Transform* handle = &sliderHandle->transform();
        pressedState.Subscribe([handle, s](float v) { handle->SetLocalScale(s * (1.0f - 0.05f * Clamp01(v))); });
    }
    UiMaster::AddState(pressedState);
}

float Slider::TrackX(glm::vec2 screen) const {
    glm::vec2 local(0.0f);
    if (sliderContainer) sliderContainer->ScreenPointToLocal(screen, local);
    return local.x;
}

void Slider::OnPointerDown(engine::ui::PointerEventData& e) {
    buttonDown = true;
    ButtonAudio::Play(transform(), ButtonAudio::SoundType::buttonDown);
    pressedState.SetTarget(1.0f);
}

void Slider::OnPointerUp(engine::ui::PointerEventData& e) {
    buttonDown = false;
    ButtonAudio::Play(transform(), ButtonAudio::SoundType::click);
    pressedState.SetTarget(0.0f);
}

void Slider::OnPointerClick(engine::ui::PointerEventData& e) {
    // The release that ends a drag must not count as a jump: dragging is still set if the click
    // comes first, and OnEndDrag marks its event used.
    if (e.used() || dragging) return;
    e.Use();
    const Travel t = travel();
    // The bounds are ordered with min and max because a handle wider than the track makes lo
    // greater than hi, which std::clamp does not allow.
    const float p = std::clamp(TrackX(e.position), std::min(t.lo, t.hi), std::max(t.lo, t.hi));
    PlaceAtFraction(t.Fraction(p));
    newValue = oldValue = t.Value(p);
    onValueChange.Invoke(oldValue);
    engine::Log::Info("click " + std::to_string(oldValue));
}

void Slider::OnDrag(engine::ui::PointerEventData& e) {
    const Travel t = travel();
    // The distance is measured from the press, and oldValue stays put during the drag, so nothing
    // accumulates and the handle doesn't jump to the pointer. With lo 10, hi 190 and oldValue 0.5,
    // moving 45 to the right gives 145, which is value 0.75.
    const float d = TrackX(e.position) - TrackX(e.pressPosition);
    const float p =
        std::clamp(t.lo + (t.hi - t.lo) * Clamp01(oldValue) + d, std::min(t.lo, t.hi), std::max(t.lo, t.hi));
    PlaceAtFraction(t.Fraction(p));
    newValue = t.Value(p);
    onValueChange.Invoke(newValue);
}

void Slider::OnEndDrag(engine::ui::PointerEventData& e) {
    dragging = false;
    // GetValue returns the value from before the drag until this line. No event is raised, since
    // OnDrag has already sent its values.
    oldValue = newValue;
    e.Use();
}

// ---- BetterScrollRect ----

BetterScrollRect::BetterScrollRect() { WantCallbacks(kUpdate | kLateUpdate); }

// Copies settings and scroll position only. Velocity, samples, drag state and listeners start
// afresh, and master stays null until OnSetup.
BetterScrollRect::BetterScrollRect(const BetterScrollRect& other)
    : Component(other),
      mode(other.mode),
      snap(other.snap),
      unclampedAnchor(other.unclampedAnchor),
      normPosCurrent(other.normPosCurrent),
      normPosTarget(other.normPosTarget) {}

bool BetterScrollRect::MakeContext(Context& c) const {
    c.contentRt = GetComponent<engine::ui::RectTransform>();
    engine::Transform* parent = transform().parent();
    c.parentRt = parent ? parent->gameObject().GetComponent<engine::ui::RectTransform>() : nullptr;
    if (!c.contentRt || !c.parentRt) return false;
    auto worldRect = [](const engine::ui::RectTransform& rt) {
        const engine::ui::Rect r = rt.rect();
        const glm::vec3 lo = rt.transform().TransformPoint(glm::vec3(r.xMin(), r.yMin(), 0.0f));
        const glm::vec3 hi = rt.transform().TransformPoint(glm::vec3(r.xMax(), r.yMax(), 0.0f));
        return engine::ui::Rect{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
    };
    c.contentRect = worldRect(*c.contentRt);
    c.parentRect = worldRect(*c.parentRt);
    // An axis scrolls only if the mode has it and the content is strictly larger than the
    // viewport.
    c.horizontalNow = HasMode(mode, Mode::Horizontal) && c.parentRect.width < c.contentRect.width;
    c.verticalNow = HasMode(mode, Mode::Vertical) && c.parentRect.height < c.contentRect.height;
    return true;
}

// L is the pivot position at which the lower edges of content and viewport meet; adding span makes
// the upper edges meet. With a viewport from 0 to 400 and content 1000 high around a central
// pivot, L is 500 and span -600, so 0 maps to 500 and 1 to -100. Content that fits is placed by
// unclampedAnchor instead. The context must match the transform's present position.
void BetterScrollRect::GetWorldPos(glm::vec2 normalizedPos, glm::vec3& worldPos, const Context& c) const {
    const glm::vec3 pivot = transform().position();
    for (int axis = 0; axis < 2; axis++) {
        const float contentMin = axis == 0 ? c.contentRect.xMin() : c.contentRect.yMin();
        const float parentMin = axis == 0 ? c.parentRect.xMin() : c.parentRect.yMin();
        const float contentSize = axis == 0 ? c.contentRect.width : c.contentRect.height;
        const float parentSize = axis == 0 ? c.parentRect.width : c.parentRect.height;
        const float off = contentMin - pivot[axis];
        const float L = parentMin - off;
        const float span = parentSize - contentSize;
        worldPos[axis] = contentSize > parentSize ? L + normalizedPos[axis] * span : L + span * unclampedAnchor[axis];
    }
}

// The inverse of GetWorldPos, deliberately unclamped: in the same example a pivot at 620 gives
// -0.2, past the end. An axis whose content fits keeps the value passed in.
void BetterScrollRect::GetNormalizedPos(glm::vec3 worldPos, glm::vec2& normalizedPos, const Context& c) const {
    const glm::vec3 pivot = transform().position();
    for (int axis = 0; axis < 2; axis++) {
        const float contentMin = axis == 0 ? c.contentRect.xMin() : c.contentRect.yMin();
        const float parentMin = axis == 0 ? c.parentRect.xMin() : c.parentRect.yMin();
        const float contentSize = axis == 0 ? c.contentRect.width : c.contentRect.height;
        const float parentSize = axis == 0 ? c.parentRect.width : c.parentRect.height;
        const float span = parentSize - contentSize;
        if (!(contentSize > parentSize) || span == 0.0f) continue;
        const float L = parentMin - (contentMin - pivot[axis]);
        normalizedPos[axis] = (worldPos[axis] - L) / span;
    }
}

glm::vec2 BetterScrollRect::GetScrollableSize() const {
    Context c;
    if (!MakeContext(c)) return glm::vec2(0.0f);
    return {std::max(0.0f, c.contentRect.width - c.parentRect.width),
            std::max(0.0f, c.contentRect.height - c.parentRect.height)};
}

void BetterScrollRect::DropOldSamples(double now) {
    // Samples are in time order, so the search can stop at the first one young enough.
    const auto old = std::find_if(drags.begin(), drags.end(), [now](const glm::vec3& s) {
        return !(static_cast<double>(s.z) < now - kFlickWindow);
    });
    drags.erase(drags.begin(), old);
}

void BetterScrollRect::OnBeginDrag(engine::ui::PointerEventData& e) {
    if (dragging) return;
    drags.clear();
    dragging = true;
    dragPointerId = e.pointerId;
    lastDragPosition = e.position;
    onBeginDrag.Invoke();
}

void BetterScrollRect::OnDrag(engine::ui::PointerEventData& e) {
    if (!dragging || e.pointerId != dragPointerId) return;
    const float now = static_cast<float>(engine::Time::unscaledTime());
    if (!drags.empty() && drags.back().z == now) return;  // one move per frame
    DropOldSamples(now);
    Context c;
    if (MakeContext(c)) {
        // An event skipped above leaves lastDragPosition alone, so its movement is included in the
        // next accepted one. Nothing is clamped here, which lets the content go past its ends.
        const glm::vec2 moved = e.position - lastDragPosition;
        glm::vec3 p = transform().position();
        if (c.horizontalNow) p.x += moved.x;
        if (c.verticalNow) p.y += moved.y;
        transform().SetPosition(p);
    }
    lastDragPosition = e.position;
    drags.emplace_back(e.position.x, e.position.y, now);
}

void BetterScrollRect::OnEndDrag(engine::ui::PointerEventData& e) {
    if (!dragging || e.pointerId != dragPointerId) return;
    Context c;
    const bool ok = MakeContext(c);
    if (drags.size() >= 2) {
        DropOldSamples(engine::Time::unscaledTime());
        if (drags.size() >= 2) {
            const glm::vec3 first = drags.front(), last = drags.back();
            const float dt = last.z - first.z;
            if (dt > 0.0f) {
                // Average speed over the remaining samples: 200 units in 0.1 s gives 2000 per
                // second. Axes that can't scroll are zeroed.
                velocity = (glm::vec2(last) - glm::vec2(first)) / dt;
                if (!c.horizontalNow) velocity.x = 0.0f;
                if (!c.verticalNow) velocity.y = 0.0f;
            }
        }
    }
    if (ok) {
        // LateUpdate resumes from these numbers, so without this the content would return to where
        // it was before the drag.
        GetNormalizedPos(transform().position(), normPosCurrent, c);
        normPosTarget = Clamp01(normPosCurrent);  // dragged past an end: it springs back
    }
    dragging = false;
    drags.clear();
    onEndDrag.Invoke();
}

void BetterScrollRect::StepGamepad(glm::vec2 s, float udt) {
    Context c;
    if (!MakeContext(c)) return;
    // Empty content has no height to scroll by.
    const float r = c.contentRect.height > 0.0f ? 1.3f * c.parentRect.height / c.contentRect.height : 0.0f;
    // Input up to 0.1 is ignored as a dead zone. Only the target moves; Step does the easing.
    if (mode == Mode::Horizontal && std::abs(s.x) > 0.1f) normPosTarget.x = Clamp01(normPosTarget.x - r * s.x * udt);
    if (mode == Mode::Vertical && std::abs(s.y) > 0.1f) normPosTarget.y = Clamp01(normPosTarget.y - r * s.y * udt);
}

void BetterScrollRect::Update() {
    if (!master || !master->player || !master->inputModeManager) return;
    if (master->inputModeManager->mode != InputModeManager::Mode::Gamepad) return;
    if (!master->player->GetAnyButton() && !master->player->GetAnyNegativeButton()) return;
    StepGamepad(master->GetSmoothAxis2D("Right Stick X", "Right Stick Y"), engine::Time::unscaledDeltaTime());
}

void BetterScrollRect::Step(glm::vec2 wheel, float dt, float udt) {
    Context c;
    if (!MakeContext(c)) return;
    // The exponential makes easing independent of frame rate: at 60 frames per second k is about
    // 0.83, so some 17% of the gap closes each frame. Unscaled time keeps it running when game
    // time is stopped.
    const float k = std::min(std::exp(-11.0f * udt), 1.0f);
    normPosCurrent = normPosTarget + (normPosCurrent - normPosTarget) * k;
    glm::vec3 pc = transform().position(), pt = pc;
    GetWorldPos(normPosCurrent, pc, c);
    GetWorldPos(normPosTarget, pt, c);
    if (hovered && glm::dot(wheel, wheel) >= 1e-10f) {
        // One notch is a tenth of the screen's height, 108 at 1080. It shifts the target at once
        // and adds to the velocity, whose block below turns pt back into normPosTarget.
        const float step = static_cast<float>(engine::Screen::height) * 0.1f;
        const glm::vec2 d(c.horizontalNow ? -wheel.x * step : 0.0f, c.verticalNow ? -wheel.y * step : 0.0f);
        pt += glm::vec3(d, 0.0f);
        velocity += d;
        onScroll.Invoke();
    }
    if (glm::dot(velocity, velocity) >= 1e-10f) {
        if (!c.horizontalNow) velocity.x = 0.0f;
        if (!c.verticalNow) velocity.y = 0.0f;
        // Both points shift together, which preserves the easing gap. Only the target is clamped,
        // so content coasting past an end is pulled back by later steps.
        pc += glm::vec3(velocity * dt, 0.0f);
        pt += glm::vec3(velocity * dt, 0.0f);
        GetNormalizedPos(pc, normPosCurrent, c);
        GetNormalizedPos(pt, normPosTarget, c);
        normPosTarget = Clamp01(normPosTarget);
        velocity *= std::clamp(WorldMaster::expTSlow, 0.0f, 1.0f);
    }
    transform().SetPosition(pc);
}

void BetterScrollRect::LateUpdate() {
    // Step would pull the content back toward the old target while the pointer holds it.
    if (dragging) return;
    Step(engine::RawInput::mouseScrollDelta(), engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
}

}  // namespace Kestrow::Ui
