/*
 * The shadow baker holds the one true sun angle: pointer and gamepad input only write to it, and
 * the pad reads it back each frame to move its handles, so a change from elsewhere shows up the
 * same way. Sliders pass their pointer events to the pad with themselves as the argument, and the
 * pad tells by that which axis to set. The shading half works through four states whose target
 * changes switch the others off and start a fade, which runs on the hub's update event and writes
 * a global shader vector. Set-up must run first, since it makes the subscriptions that all of this
 * depends on.
 */
#include "panels/sun_shading.h"

#include <algorithm>
#include <cmath>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/input/input.h"
#include "engine/shader.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "input/input_mode_manager.h"
#include "input/orbital_camera.h"
#include "services/presentation/presentation_services.h"
#include "ui/buttons.h"
#include "ui/navigation.h"
#include "util/scene/scene_functions.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

namespace {

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Stays silent when the clip, the hub, the world or the audio pool is missing, so callers need no
// checks of their own.
void PlayOn(UiMaster* master, const std::shared_ptr<engine::AudioClip>& clip) {
    if (!clip || !master || !master->worldMaster || !master->worldMaster->uiAudioSourcePool) return;
    master->worldMaster->uiAudioSourcePool->Play(clip, true);
}

// The first graphic at or below an object, inactive ones included.
engine::ui::Graphic* FirstGraphic(engine::Transform* t) {
    return t ? t->gameObject().GetComponentInChildren<engine::ui::Graphic>(true) : nullptr;
}

}  // namespace

void SubscribeChoice(UpdateState& state, BaseButton& button) {
    engine::Transform* child = button.transform().childCount() > 0 ? &button.transform().GetChild(0) : nullptr;
    engine::ui::Graphic* graphic = button.GetComponent<engine::ui::Graphic>();
    // The raw child and graphic pointers are captured, so both must live as long as the state can
    // still notify. At v = 0.5 the child's scale is (0.95, 0.95, 0.9).
    state.Subscribe([child, graphic](float v) {
        const float c = std::clamp(v, 0.0f, 1.0f);
        const glm::vec3 small(0.8f, 0.8f, 0.7f);
        if (child) child->SetLocalScale(small + (glm::vec3(1.1f) - small) * c);
        // The alpha takes v as it comes; only the scale is held to 0..1.
        if (graphic) graphic->SetAlpha(v);
    });
}

// ---- SunButton ----

SunButton::SunButton() { WantCallbacks(kUpdate); }

float SunButton::WrapAzimuth(float azimuth) {
    // A floor modulo: a sun turned many times the other way still lands inside the pad.
    if (!std::isfinite(azimuth)) return 0.0f;
    // 2.3 gives 0.3, and -0.25 gives -0.25 - (-1) = 0.75.
    const float d = azimuth - std::floor(azimuth);
    // A tiny negative azimuth such as -1e-9 rounds to exactly 1.0 in float after the subtraction,
    // so it is folded to 0 to keep the result below 1.
    return d >= 1.0f ? 0.0f : d;
}

// The ghost shows fully at the wrap and is gone 0.08 away from it. A sun at 0.95 has its ghost at
// -0.05: (0.58 - 0.55) / 0.08 = 0.375. A sun at 0.5 has its ghost at 1.5, which clamps to 0.
float SunButton::GhostScale(float ghostAzimuth) { return Clamp01((0.58f - std::abs(ghostAzimuth - 0.5f)) / 0.08f); }

// The fraction is not clamped here, and the ghost needs that: -0.05 lands a twentieth of the pad's
// width outside its left edge. Without a pad the result is the world origin.
glm::vec3 SunButton::PadPoint(glm::vec2 fraction) const {
    if (!bothContainer) return glm::vec3(0.0f);
    const engine::ui::Rect r = bothContainer->rect();
    return bothContainer->transform().TransformPoint(glm::vec3(r.min() + fraction * r.size(), 0.0f));
}

glm::vec2 SunButton::PadFraction(glm::vec2 screen) const {
    if (!bothContainer) return glm::vec2(0.0f);
    glm::vec2 local(0.0f);
    if (!bothContainer->ScreenPointToLocal(screen, local)) return glm::vec2(0.0f);
    const engine::ui::Rect r = bothContainer->rect();
    glm::vec2 f(0.0f);
    // An axis of zero size yields 0 instead of a division by zero.
    for (int a = 0; a < 2; a++) f[a] = r.size()[a] != 0.0f ? Clamp01((local[a] - r.min()[a]) / r.size()[a]) : 0.0f;
    return f;
}

void SunButton::OnSetup(UiMaster& hub) {
    master = &hub;
    // Each state drives one set of handles: the pad handle grows in x and y, the strip handle in x
    // alone, and the halo fades with the same value. The z scale is read anew each time because
    // the sliders may animate it separately.
    auto bind = [](UpdateState& state, engine::Transform* both, engine::Transform* x, engine::Transform* circle) {
        engine::ui::CanvasGroup* halo = circle ? circle->gameObject().GetComponent<engine::ui::CanvasGroup>() : nullptr;
        state.Subscribe([both, x, halo](float v) {
            if (both) both->SetLocalScale(glm::vec3(v, v, both->localScale().z));
            if (x) x->SetLocalScale(glm::vec3(v, 1.0f, x->localScale().z));
            if (halo) halo->alpha = v;
        });
        UiMaster::AddState(state);
    };
    bind(handle0scale, handleBoth, handleX, circle0);
    bind(handle1scale, handleBoth1, handleX1, circle1);
}

// Null until both the hub and its world are there; each caller checks before using it.
IShadowBaker* SunButton::baker() const {
    return master && master->worldMaster ? master->worldMaster->shadowBaker : nullptr;
}

void SunButton::Update() {
    if (master) ImportSunValues();
}

void SunButton::ImportSunValues() {
    IShadowBaker* sun = baker();
    if (!sun) return;
    const glm::vec2 b = sun->currentAngle();
    // The ghost may show only while a handle that moves the azimuth is held, or while the gamepad
    // has the focus, which sets the current slider to the pad's own.
    const bool a = currentSlider && currentSlider != sliderY;
    const glm::vec2 diff = current - b;
    // Handles move only when the angle differs by at least about 1e-5 from the last one read. The
    // starting value of -1 on both axes lets the first real reading through.
    if (glm::dot(diff, diff) >= 1e-10f) {
        // The unwrapped azimuth is kept, so the comparison above is made against what the baker
        // returns; wrapping is for display only. It also has to be stored before the bulb colours
        // are pushed, as they read the elevation from it.
        current = b;
        const float d = WrapAzimuth(b.x);
        const glm::vec3 point = PadPoint(glm::vec2(Clamp01(d), Clamp01(b.y)));
        const float ghost = GhostAzimuth(d);
        const glm::vec3 ghostPoint = PadPoint(glm::vec2(ghost, b.y));
        if (handleBoth) handleBoth->SetPosition(point);
        if (circle0) circle0->SetPosition(point);
        // Moves a handle along its strip: the world point is brought into the parent's space and
        // only x is taken, leaving y and z where the layout put them.
        auto setX = [](engine::Transform* t, const glm::vec3& world) {
            if (!t || !t->parent()) return;
            glm::vec3 p = t->localPosition();
            p.x = t->parent()->InverseTransformPoint(world).x;
            t->SetLocalPosition(p);
        };
        auto setY = [](engine::Transform* t, const glm::vec3& world) {
            if (!t || !t->parent()) return;
            glm::vec3 p = t->localPosition();
            p.y = t->parent()->InverseTransformPoint(world).y;
            t->SetLocalPosition(p);
        };
        setX(handleX, point);
        setY(handleY, point);
        setY(horizontalLine, point);
        if (handleBoth1) handleBoth1->SetPosition(ghostPoint);
        if (circle1) circle1->SetPosition(ghostPoint);
        if (handleX1 && handleX && handleX->parent()) {
            glm::vec3 p = handleX->localPosition();
            // The ghost takes its y and z from the main strip handle and its x from that handle's
            // parent space, so the two are expected to share a parent.
            p.x = handleX->parent()->InverseTransformPoint(ghostPoint).x;
            handleX1->SetLocalPosition(p);
        }
        PushBulbColors();
        // An elevation drag leaves the last ghost amount alone, as the azimuth is not what is
        // being moved.
        if (currentSlider != sliderY || !sliderY) scale1 = GhostScale(ghost);
    }
    // Done every frame, outside the angle test, so that the ghost also fades after a drag ends
    // with the sun at rest.
    if (a) handle1scale.SetCurrentOrTarget(scale1);
    else handle1scale.SetTarget(0.0f);
}

void SunButton::PushBulbColors() {
    // White stands in when the gradient has no keys. Alpha is forced to 1 below, so the gradient
    // can tint the bulbs but not hide them.
    const glm::vec4 c = bulbColor.keys.empty() ? glm::vec4(1.0f) : bulbColor.Evaluate(current.y);
    for (engine::Transform* handle : {handleBoth, handleBoth1}) {
        if (engine::ui::Graphic* g = FirstGraphic(handle)) g->SetColor(glm::vec4(glm::vec3(c), 1.0f));
    }
}

void SunButton::PushValues() {
    if (IShadowBaker* sun = baker()) sun->SetAngle(current);
}

// A click jumps the sun to the clicked place. The strips set one axis and leave the other to the
// baker; the pad sets both.
void SunButton::OnClick(const engine::ui::PointerEventData& e, SunSlider& slider) {
    IShadowBaker* sun = baker();
    if (!sun) return;
    const glm::vec2 f = PadFraction(e.position);
    if (&slider == sliderX) sun->SetX(f.x);
    else if (&slider == sliderY) sun->SetY(f.y);
    else sun->SetAngle(f);
}

// The drag starts from the handle's place, not from the pointer, so grabbing a handle off its
// centre does not make the sun jump. The axis a strip does not move keeps its last read value.
void SunButton::OnBeginDrag(const engine::ui::PointerEventData& e, SunSlider& slider) {
    glm::vec2 f = handleBoth ? PadFraction(glm::vec2(handleBoth->position())) : glm::vec2(0.0f);
    if (&slider == sliderY) f.x = current.x;
    if (&slider == sliderX) f.y = current.y;
    start = f;
    currentSlider = &slider;
}

void SunButton::OnDrag(const engine::ui::PointerEventData& e, SunSlider& slider) {
    IShadowBaker* sun = baker();
    if (!sun || !bothContainer) return;
    glm::vec2 now(0.0f), pressed(0.0f);
    // If either point cannot be projected onto the pad, the sun keeps its angle for this event.
    if (!bothContainer->ScreenPointToLocal(e.position, now) ||
        !bothContainer->ScreenPointToLocal(e.pressPosition, pressed))
        return;
    const glm::vec2 size = bothContainer->rect().size();
    glm::vec2 d(0.0f);
    // The offset is measured from the press point in pad widths and heights, and added to the
    // start, so rounding does not build up over a long drag.
    for (int a = 0; a < 2; a++) d[a] = size[a] != 0.0f ? (now[a] - pressed[a]) / size[a] : 0.0f;
    if (&slider == sliderX) {
        // The azimuth is left free to pass the edge: a start of 0.9 dragged a quarter of the width
        // right sends 1.15, which the pad shows at 0.15.
        sun->SetX(start.x + d.x);
    } else if (&slider == sliderY) {
        sun->SetY(Clamp01(start.y + d.y));
    } else {
        // The elevation stays on the pad: below 0 the saved sun byte would wrap to an evening sky
        // high up.
        sun->SetAngle(glm::vec2(start.x + d.x, Clamp01(start.y + d.y)));
    }
}

void SunButton::OnEndDrag(const engine::ui::PointerEventData& e, SunSlider& slider) {
    start = current;
    handle0scale.SetTarget(1.0f);
    handle1scale.SetTarget(0.0f);
    currentSlider = nullptr;
}

// ---- SunSlider ----

SunSlider::SunSlider() { scaleZ.speed = 24.0f; }

void SunSlider::OnSetup(UiMaster& hub) {
    master = &hub;
    // Walked backwards so that the first non-null handle is snapped to last, and its scale is what
    // both states start from.
    for (auto it = handlesToScale.rbegin(); it != handlesToScale.rend(); ++it) {
        engine::Transform* t = *it;
        if (!t) continue;
        scaleZ.SnapTo(t->localScale().z);
        scaleXY.SnapTo(t->localScale().x);
        // Each callback rereads the axes it does not own, so the z and xy animations can run
        // together on one transform without undoing each other.
        scaleZ.Subscribe([t](float v) { t->SetLocalScale(glm::vec3(t->localScale().x, t->localScale().y, v)); });
        scaleXY.Subscribe([t](float v) { t->SetLocalScale(glm::vec3(v, v, t->localScale().z)); });
    }
    UiMaster::AddState(scaleZ);
    UiMaster::AddState(scaleXY);
}

void SunSlider::UpdateAnim() {
    // Pressed wins over hover. The targets are absolute scales, not factors on the handle's
    // original one.
    const float xy = pressed ? 0.98f : hover ? 1.02f : 1.0f;
    const float z = pressed ? 0.95f : hover ? 1.2f : 1.0f;
    scaleXY.SetTarget(xy);
    scaleZ.SetTarget(z);
}

void SunSlider::OnPointerDown(engine::ui::PointerEventData& e) {
    PlayOn(master, buttonDownClip);
    pressed = true;
    UpdateAnim();
}

void SunSlider::OnPointerUp(engine::ui::PointerEventData& e) {
    PlayOn(master, buttonUpClip);
    pressed = false;
    UpdateAnim();
}

void SunSlider::OnPointerClick(engine::ui::PointerEventData& e) {
    // A click that comes at the end of a drag is dropped, otherwise the sun would jump to the
    // release point.
    if (!e.dragging && sunButton) sunButton->OnClick(e, *this);
}

void SunSlider::OnBeginDrag(engine::ui::PointerEventData& e) {
    if (sunButton) sunButton->OnBeginDrag(e, *this);
}

void SunSlider::OnDrag(engine::ui::PointerEventData& e) {
    if (sunButton) sunButton->OnDrag(e, *this);
}

void SunSlider::OnEndDrag(engine::ui::PointerEventData& e) {
    if (sunButton) sunButton->OnEndDrag(e, *this);
}

// ---- SunButtonGamepad ----

SunButtonGamepad::SunButtonGamepad() { WantCallbacks(kUpdate); }

void SunButtonGamepad::OnSetup(UiMaster& hub) {
    master = &hub;
    // The rest position must be read before the visuals are subscribed, since they compute the
    // slide from it.
    if (translateTransform) translateRestX = translateTransform->localPosition().x;
    focusedState.Subscribe([this](float x) { ApplyVisuals(x); });
    focusedState.onTargetChange.Add([this](float t) { OnFocusTarget(t, true); });
    if (NavigableButton* navigable = GetComponent<NavigableButton>()) {
        // A sideways step in either direction gives the pad the focus; submit toggles it.
        connections.push_back(navigable->onHorizontal.AddScoped([this](int step, float) {
            if (step != 0) focusedState.SetTarget(1.0f);
        }));
        connections.push_back(navigable->onSubmit.AddScoped([this] { Toggle(); }));
    }
    // Leaving the side menu or switching away from the gamepad takes the focus away, so the stick
    // cannot go on turning the sun unseen.
    hub.SubscribeToMenuState([this](MenuState, MenuState next) {
        if (!HasAny(next, MenuState::SideMenu) || !HasAny(next, MenuState::Gamepad)) focusedState.SetTarget(0.0f);
    });
    hub.AddMenuStateState(focusedState, MenuState::SunButton);
    UiMaster::AddState(focusedState);
    // The set-up pass only settles the pad unfocused; there is nothing to hear yet.
    OnFocusTarget(focusedState.target(), false);
}

void SunButtonGamepad::OnFocusTarget(float t, bool playSound) {
    const bool on = t == 1.0f;
    // Only exactly 1 counts as focused. Disabling the component stops its per-frame update, which
    // is what keeps the stick from being read while unfocused.
    SetEnabled(on);
    if (SunButton* pad = GetComponent<SunButton>()) pad->SetGamepad(on);
    if (playSound) PlayOn(master, on ? openClip : closeClip);
    focusFrame = engine::Time::frameCount();
}

void SunButtonGamepad::ApplyVisuals(float x) {
    const float b = std::clamp(x, 0.0f, 1.0f);
    // The pad's depth grows to 3 at full focus while the side menu's shrinks to 1/3, so the
    // product of the two z scales stays 1 throughout.
    transform().SetLocalScale(glm::vec3(1.0f + 0.02f * b, 1.0f + 0.02f * b, 1.0f + 2.0f * b));
    if (sideMenuTransform) {
        const glm::vec3 s = sideMenuTransform->localScale();
        sideMenuTransform->SetLocalScale(glm::vec3(s.x, s.y, 1.0f / (2.0f * b + 1.0f)));
    }
    if (translateTransform) {
        glm::vec3 p = translateTransform->localPosition();
        p.x = translateRestX - 40.0f * x;
        translateTransform->SetLocalPosition(p);
    }
    if (selector) {
        selector->SetAlpha(x);
        const glm::vec3 s = selector->transform().localScale();
        selector->transform().SetLocalScale(glm::vec3(0.9f + 0.1f * b, 0.9f + 0.1f * b, s.z));
        // Switched off completely at zero rather than left enabled with no alpha.
        selector->SetEnabled(x > 0.0f);
    }
}

void SunButtonGamepad::Update() {
    // The press that gave the focus is not read again as the one that ends it.
    if (engine::Time::frameCount() == focusFrame) return;
    StepFocused(engine::Time::unscaledDeltaTime());
}

void SunButtonGamepad::StepFocused(float udt) {
    if (!master || !master->player) return;
    const engine::input::Player& player = *master->player;
    if (player.GetButtonDown("UiSubmit") || player.GetButtonDown("UiCancel")) {
        focusedState.SetTarget(0.0f);
        return;
    }
    if (player.GetButtonDown("ToggleMenu")) {
        // The focus is not dropped here; the menu-state subscription does that once the side
        // menu's flag is gone.
        if (master->sideMenu) master->sideMenu->Close();
        return;
    }
    const glm::vec2 v(player.GetAxis("UiHorizontal"), player.GetAxis("UiVertical"));
    if (v == glm::vec2(0.0f)) return;
    if (IShadowBaker* sun = master->worldMaster ? master->worldMaster->shadowBaker : nullptr) {
        // Unscaled time keeps the speed the same when the game is slowed or paused. Full
        // deflection over a 1/60 s frame passes about 0.033.
        sun->RotateAngle(glm::vec2(2.0f * v.x * udt, -2.0f * v.y * udt));
    }
}

// ---- ShadingButtons ----

ShadingButtons::ShadingButtons() = default;

// While a choice is changing, two targets can be 1 for a moment; the lowest index then wins.
ShadingButtons::Mode ShadingButtons::chosen() const {
    for (int i = 0; i < 4; i++) {
        if (states[i].targetBool()) return static_cast<Mode>(i);
    }
    return Mode::Lit;
}

void ShadingButtons::OnSetup(UiMaster& hub) {
    master = &hub;
    for (int i = 0; i < 4; i++) {
        BaseButton* button = buttons[i];
        if (button) {
            SubscribeChoice(states[i], *button);
            connections.push_back(button->onClickAction.AddScoped([this, i] { Choose(static_cast<Mode>(i)); }));
        }
        states[i].onTargetChange.Add([this, i](float t) {
            // Switching the others off raises this same event on them with 0, and this return ends
            // the chain there.
            if (t != 1.0f) return;
            for (int j = 0; j < 4; j++) {
                if (j != i) states[j].SetTarget(0.0f);
            }
            SetShadingTarget(kVectors[i].x, kVectors[i].y, kVectors[i].z);
        });
    }
    if (NavigableButton* navigable = GetComponent<NavigableButton>()) {
        connections.push_back(navigable->onHorizontal.AddScoped([this](int step, float) { Step(step); }));
        connections.push_back(navigable->onSubmit.AddScoped([this] { Step(1); }));
    }
    for (UpdateState& s : states) UiMaster::AddState(s);
    // The chosen mode is what the world shows from the start.
    const Mode mode = chosen();
    // The current value is set before the target, so the opening mode appears at once instead of
    // fading in from zero.
    shadingCurrent = kVectors[static_cast<int>(mode)];
    SetShadingTarget(kVectors[static_cast<int>(mode)].x, kVectors[static_cast<int>(mode)].y,
                     kVectors[static_cast<int>(mode)].z);
    // The world's start writes its own start value into the global, and a slow start lands frames
    // after this set-up: the value is written again in every hub update until the world runs.
    untilWorldRuns = UiMaster::onUpdate.AddScoped([this] {
        Publish();
        if (master && master->worldMaster && master->worldMaster->isActiveAndEnabled()) untilWorldRuns.Disconnect();
    });
}

void ShadingButtons::SetShadingTarget(float tex, float light, float stack) {
    shadingTarget = glm::vec4(tex, light, stack, 0.0f);
    // The stack layer must stay on while either end of the fade still uses it; leaving Stack, it
    // is turned off only when the fade ends.
    SetStackLayer(stack > 0.0f || shadingCurrent.z > 0.0f);
    // A choice made in mid-fade only moves the target. A second connection would step the fade
    // twice per frame.
    if (!isUpdating) {
        isUpdating = true;
        updating = UiMaster::onUpdate.AddScoped([this] { OnUpdate(); });
    }
}

void ShadingButtons::OnUpdate() {
    const float k = std::clamp(WorldMaster::expTFaster, 0.0f, 1.0f);
    // k is the share of the remaining gap kept this frame. From Stack to Light with k = 0.5, z
    // runs 1, 0.5, 0.25 and so on; the fifth step leaves 0.03125, whose square is under 0.001, so
    // it snaps to 0.
    shadingCurrent = shadingTarget + (shadingCurrent - shadingTarget) * k;
    const glm::vec4 d = shadingCurrent - shadingTarget;
    if (glm::dot(d, d) < 0.001f) {
        shadingCurrent = shadingTarget;
        updating.Disconnect();
        isUpdating = false;
        SetStackLayer(shadingCurrent.z > 0.0f);
    }
    // Published after the snap, so the last value written is the exact target.
    Publish();
}

void ShadingButtons::Publish() const { engine::Shader::SetGlobalVector(shadingGlobal, shadingCurrent); }

void ShadingButtons::SetStackLayer(bool on) {
    if (!master || !master->orbitalCamera || !master->orbitalCamera->cam) return;
    Veln::Utils::Extensions::SetSingleLayer(*master->orbitalCamera->cam, "AoStack", on);
}

void ShadingButtons::Step(int step) {
    const Mode mode = chosen();
    // Besides leaving Stack alone, this keeps its index 3 out of the three-entry tables below.
    if (mode == Mode::Stack || (step != 1 && step != -1)) return;
    // Texture -> Lit -> Light -> Texture forwards; the stack mode is for the pointer alone.
    static constexpr Mode next[3] = {Mode::Lit, Mode::Light, Mode::Texture};
    static constexpr Mode previous[3] = {Mode::Light, Mode::Texture, Mode::Lit};
    const Mode to = step == 1 ? next[static_cast<int>(mode)] : previous[static_cast<int>(mode)];
    // Going through the button lets its own click behaviour run too; without a button the mode is
    // set directly. From Lit, a step of -1 leads to Texture.
    if (BaseButton* button = buttons[static_cast<int>(to)]) button->Click();
    else Choose(to);
}

}  // namespace Kestrow::Ui
