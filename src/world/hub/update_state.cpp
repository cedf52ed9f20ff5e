/*
 * Eases a number toward its target and tells listeners along the way. Setters and UpdateBy both
 * lead to CheckUpdating, which compares the remaining distance with the updating flag and picks
 * the events to raise, so easing to the target and snapping to it end a move in the same way. The
 * Subscribe functions turn those events into alpha, volume, scale or enabled state, and call a new
 * handler at once so that a bound object starts in step.
 */
#include "world/hub/update_state.h"

#include <algorithm>
#include <cmath>

#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "world/hub/ui_master.h"

namespace Kestrow {

UpdateState::UpdateState(const UpdateState& other)
    : speed(other.speed), _current(other._current), _target(other._target), updating(other.updating) {}

// Keeps this value's own subscribers and raises no event for the new numbers; PushValue can
// announce them afterwards.
UpdateState& UpdateState::operator=(const UpdateState& other) {
    if (this != &other) {
        speed = other.speed;
        _current = other._current;
        _target = other._target;
        updating = other.updating;
    }
    return *this;
}

UpdateState::~UpdateState() {
    if (inHub) UiMaster::ForgetState(this);
}

void UpdateState::SetCurrent(float value) {
    if (value == _current) return;
    _current = value;
    CheckUpdating();
}

void UpdateState::SetTarget(float value) {
    if (value == _target) return;
    _target = value;
    onTargetChange.Invoke(value);
    CheckUpdating();
}

void UpdateState::SetCurrentBool(bool value) {
    const float v = value ? 1.0f : 0.0f;
    if (v == _current) return;
    _current = v;
    CheckUpdating();
}

// When flag and distance agree, only the value is announced. A beginning move raises onStart and
// then the value, an ending one the value and then onStop. The flag is written first, so handlers
// already see the new state.
void UpdateState::CheckUpdating() {
    // Written so that a NaN distance counts as at rest.
    const bool moving = std::fabs(_current - _target) > kSettleDistance;
    if (moving == updating) {
        onValueChanged.Invoke(_current);
        return;
    }
    updating = moving;
    if (moving) {
        onStart.Invoke();
        onValueChanged.Invoke(_current);
    } else {
        // Drops the remaining distance: 0.99995 on the way to 1 becomes exactly 1, which
        // currentBool tests for.
        _current = _target;
        onValueChanged.Invoke(_target);
        onStop.Invoke();
    }
}

void UpdateState::Update() { UpdateBy(engine::Time::unscaledDeltaTime()); }

void UpdateState::UpdateBy(float dt) {
    if (!updating) return;
    // Share of the distance left after dt, independent of how time is cut into frames. At speed 16
    // and dt 1/60 it is about 0.77, so 0 toward 1 gives 0.23. The cap keeps a negative dt from
    // driving the value away.
    const float k = std::min(std::exp(-speed * dt), 1.0f);
    const float next = _target + (_current - _target) * k;
    if (next != _current) {
        _current = next;
        CheckUpdating();
    }
}

// Writes the target directly, so onTargetChange stays silent and only value and stop events can
// follow.
UpdateState& UpdateState::SnapTo(float newValue) {
    _target = newValue;
    if (_current != newValue) {
        _current = newValue;
        CheckUpdating();
    } else if (updating) {
        // Already sitting on the new target while still flagged as moving: settle now, or the value
        // would stay in the tick list forever and never announce its stop.
        CheckUpdating();
    }
    return *this;
}

UpdateState& UpdateState::Snap() {
    if (_current != _target) {
        _current = _target;
        CheckUpdating();
    } else if (updating) {
        CheckUpdating();
    }
    return *this;
}

UpdateState& UpdateState::Follow(float newValue) {
    // Read before SetTarget changes the answer. A resting value jumps along with its target; a
    // moving one keeps easing, toward the new target.
    const bool atRest = _current == _target;
    SetTarget(newValue);
    if (atRest && _current != newValue) {
        _current = newValue;
        CheckUpdating();
    }
    return *this;
}

// Jumps when moving, eases when at rest. At 0.3 on the way to 1, a call with 0 sets the current
// value to 0, then SetTarget finds no distance left and ends the move.
void UpdateState::SetCurrentOrTarget(float value) {
    if (updating && _current != value) {
        _current = value;
        CheckUpdating();
    }
    SetTarget(value);
}

UpdateState& UpdateState::PushValue() {
    onValueChanged.Invoke(_current);
    onTargetChange.Invoke(_target);
    return *this;
}

UpdateState& UpdateState::Subscribe(std::function<void(float)> handler) {
    handler(_current);
    onValueChanged.Add(std::move(handler));
    return *this;
}

UpdateState& UpdateState::SubscribeToTarget(std::function<void(float)> handler) {
    handler(_target);
    onTargetChange.Add(std::move(handler));
    return *this;
}

UpdateState& UpdateState::Subscribe(engine::ui::CanvasGroup& group) {
    engine::ui::CanvasGroup* g = &group;
    Subscribe([g](float v) {
        g->alpha = v;
        g->gameObject().SetActive(v > 0.0f);
    });
    // Input follows the target, not the alpha: a panel at 0.4 fading toward 0 is still visible but
    // no longer blocks raycasts.
    onTargetChange.Add([g](float t) { g->blocksRaycasts = t > 0.0f; });
    g->gameObject().SetActive(_current > 0.0f);
    g->blocksRaycasts = _target > 0.0f;
    return *this;
}

UpdateState& UpdateState::Subscribe(engine::ui::Graphic& graphic) {
    engine::ui::Graphic* g = &graphic;
    return Subscribe([g](float v) {
        g->SetAlpha(v);
        g->gameObject().SetActive(v > 0.0f);
    });
}

UpdateState& UpdateState::Subscribe(engine::AudioSource& source) {
    engine::AudioSource* s = &source;
    return Subscribe([s](float v) {
        s->volume = v;
        if (v > 0.0f) {
            if (!s->isPlaying()) s->Play();
        } else if (s->isPlaying()) {
            s->Stop();
        }
    });
}

UpdateState& UpdateState::SubscribeToTarget(engine::Component& component) {
    engine::Component* c = &component;
    return SubscribeToTarget([c](float t) { c->SetEnabled(t == 1.0f); });
}

UpdateState& UpdateState::SubscribeTick(engine::GameObject& object) {
    engine::ui::CanvasGroup* group = object.GetComponentInChildren<engine::ui::CanvasGroup>(true);
    if (!group) {
        engine::Log::Error("SubscribeTick: no canvas group under " + object.name);
        return *this;
    }
    Subscribe([group](float v) {
        engine::GameObject& o = group->gameObject();
        o.SetActive(v > 0.0f);
        group->alpha = v;
        // Gives 0.8 at value 0, 0.9 at 0.5 and full size at 1; a value above 1 enlarges it no
        // further.
        const float s = std::clamp(0.8f + 0.2f * v, 0.0f, 1.0f);
        engine::Transform& t = o.transform();
        t.SetLocalScale(glm::vec3(s, s, t.localScale().z));
    });
    return SubscribeToTarget([group](float t) {
        group->interactable = t == 1.0f;
        group->blocksRaycasts = t == 1.0f;
    });
}

UpdateState& UpdateState::SubscribeScale(engine::Transform& transform, Axis axis, float scale0, float scale1) {
    engine::Transform* t = &transform;
    return Subscribe([t, axis, scale0, scale1](float v) {
        const float s = scale0 + (scale1 - scale0) * v;
        // Read afresh on each event, so axes not named keep the scale they have by then.
        glm::vec3 scale = t->localScale();
        if (HasAxis(axis, Axis::X)) scale.x = s;
        if (HasAxis(axis, Axis::Y)) scale.y = s;
        if (HasAxis(axis, Axis::Z)) scale.z = s;
        t->SetLocalScale(scale);
    });
}

}  // namespace Kestrow
