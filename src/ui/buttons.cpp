/*
 * Turns presses by pointer or gamepad into button states, sounds, looks and actions. BaseButton
 * keeps the state and raises the events; StandardButton, DisableableButton and ProgressBarButton
 * listen to the one beside them and steer animated values for scale, colour or fill.
 * ProgressBarButton reads in OnSetup the button that OnStart found, so OnStart has to run first.
 * ToolsButton shares none of this and eases its own values each frame.
 */
#include "ui/buttons.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio.h"
#include "engine/game_object.h"
#include "engine/runtime.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/ui/graphic.h"
#include "services/presentation/presentation_services.h"
#include "ui/interface_graphics.h"
#include "world/orchestrator/time_manager.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow::Ui {

namespace {
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

// ---- ButtonAudio ----

ButtonAudio::AudioData ButtonAudio::Resolve(engine::Transform& transform, SoundType soundType, float volume,
                                            UiMaster** hub) {
    // The walk gathers modifiers from the control upwards, so the control's own come first in the
    // list.
    std::vector<IButtonAudioModifier*> modifiers, level;
    UiMaster* found = nullptr;
    for (engine::Transform* t = &transform; t; t = t->parent()) {
        t->gameObject().GetComponents(level);
        modifiers.insert(modifiers.end(), level.begin(), level.end());
        // A hub higher up replaces one found lower.
        if (UiMaster* m = t->gameObject().GetComponent<UiMaster>()) found = m;
    }
    AudioData data;
    data.volume = volume;
    // Read backwards, so the topmost modifier runs first and later ones build on it: a parent that
    // sets pitch 1.2 and a child that adds -0.1 end at 1.1.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) (*it)->ModifyAudioData(data, soundType);
    if (hub) *hub = found;
    return data;
}

void ButtonAudio::Play(engine::Transform& transform, SoundType soundType, float volume) {
    if (!transform.gameObject().activeInHierarchy()) return;
    UiMaster* hub = nullptr;
    const AudioData data = Resolve(transform, soundType, volume, &hub);
    // AudioData starts without a clip, so a control is silent until some modifier on the way up
    // supplies one.
    if (!data.clip || !hub || !hub->worldMaster || !hub->worldMaster->uiAudioSourcePool) return;
    engine::AudioSource* source = hub->worldMaster->uiAudioSourcePool->Play(data.clip, false);
    if (!source) return;
    // The mixer reads pitch and volume when it next runs, so they apply to this very play.
    source->pitch = data.pitch * TimeManager::slowmoScale();
    source->volume = data.volume;
}

void ButtonAudio_Clip::ModifyAudioData(ButtonAudio::AudioData& audioData, ButtonAudio::SoundType type) {
    if (soundType == ButtonAudio::SoundType::all || soundType == type) audioData.clip = clip;
}

// A sound that does not match returns before the draw and leaves the random sequence untouched.
// With the default range in Add mode, a request at 1.0 ends between 0.9 and 1.1.
void ButtonAudio_Pitch::ModifyAudioData(ButtonAudio::AudioData& audioData, ButtonAudio::SoundType type) {
    if (soundType != ButtonAudio::SoundType::all && soundType != type) return;
    const float r = engine::Runtime::Current().random().Range(min, max);
    audioData.pitch = mode == Mode::Set ? r : audioData.pitch + r;
}

// ---- BaseButton ----

BaseButton::BaseButton(const BaseButton& other)
    : Component(other), pointerInside(other.pointerInside), current(other.current), _disabled(other._disabled) {}

// Setting the same state again raises nothing. The state is stored before the event, so a handler
// that calls state() reads the new one.
void BaseButton::SetState(State state) {
    if (state == current) return;
    current = state;
    onStateChange.Invoke(state);
}

// The event carries the current state, not the flag, so handlers have to read disabled(), which is
// already up to date.
void BaseButton::SetDisabled(bool disabled) {
    if (disabled == _disabled) return;
    _disabled = disabled;
    onStateChange.Invoke(current);
}

// Goes on counting after the release; before the first press holdTime is 0, so the result is the
// whole unscaled time.
double BaseButton::timeHeld() const { return engine::Time::unscaledTime() - holdTime; }

// The call comes before the move, since a function that was moved from may be empty.
engine::ScopedConnection BaseButton::Subscribe(std::function<void(State)> handler) {
    handler(current);
    return onStateChange.AddScoped(std::move(handler));
}

// The sound comes before the handlers: Play skips inactive objects, so a handler that hides the
// button would otherwise mute its click.
void BaseButton::Click() {
    ButtonAudio::Play(transform(), _disabled ? ButtonAudio::SoundType::disabled : ButtonAudio::SoundType::click, 1.0f);
    onClickAction.Invoke();
    onClick.Invoke();
}

// Time and flag are stored before the events, so handlers can already use timeHeld() and
// buttonDown.
void BaseButton::OnPointerDown(engine::ui::PointerEventData& e) {
    holdTime = engine::Time::unscaledTime();
    buttonDown = true;
    onButtonDownChange.Invoke(true);
    SetState(State::Pressed);
}

void BaseButton::OnPointerUp(engine::ui::PointerEventData& e) {
    eventData = e;
    buttonDown = false;
    onButtonDownChange.Invoke(false);
    if (e.dragging) SetState(State::None);
    else SetState(pointerInside ? State::Hover : State::None);
}

void BaseButton::OnPointerExit(engine::ui::PointerEventData& e) { onButtonDownChange.Invoke(false); }

void BaseButton::OnPointerClick(engine::ui::PointerEventData& e) {
    eventData = e;
    e.Use();  // widgets underneath stand back
    Click();
}

// ---- StandardButton ----

StandardButton::StandardButton() { scaleZ.speed = 24.0f; }

StandardButton::StandardButton(const StandardButton& other)
    : Component(other), scaleZ(other.scaleZ), scaleXY(other.scaleXY) {}

void StandardButton::OnSetup(UiMaster& master) {
    engine::Transform& t = transform();
    // Snapping to the transform's own scale lets the first easing start from what the object shows
    // now.
    scaleZ.SubscribeScale(t, UpdateState::Axis::Z, 0.0f, 1.0f).SnapTo(t.localScale().z);
    scaleXY.SubscribeScale(t, UpdateState::Axis::XY, 0.0f, 1.0f).SnapTo(t.localScale().x);
    UiMaster::AddState(scaleZ);
    UiMaster::AddState(scaleXY);
    BaseButton* button = GetComponent<BaseButton>();
    if (!button) return;
    connections.push_back(button->onStateChange.AddScoped([this, button](BaseButton::State state) {
        float xy = 1.0f, z = 1.0f;
        if (state == BaseButton::State::Pressed) {
            xy = 0.98f;
            z = 0.95f;
        } else if (state == BaseButton::State::Hover && !button->disabled()) {
            xy = 1.02f;
            z = 1.2f;
        }
        // The disabled factor multiplies what the state chose: 1.0 * 0.94 = 0.94 at rest, 0.98 *
        // 0.94 = 0.9212 when pressed.
        if (button->disabled()) xy *= 0.94f;
        scaleXY.SetTarget(xy);
        scaleZ.SetTarget(z);
    }));
    // Every click, a gamepad's too, shows a press that eases back.
    connections.push_back(button->onClickAction.AddScoped([this] {
        // The current value jumps while the target stays where the last state put it, and that is
        // where the scale eases back to.
        scaleXY.SetCurrent(0.98f);
        scaleZ.SetCurrent(0.95f);
    }));
    // Runs the handler above once, so a button that starts disabled is narrowed without waiting
    // for a change.
    button->PushState();
}

// ---- DisableableButton ----

DisableableButton::DisableableButton(const DisableableButton& other)
    : Component(other),
      icon(other.icon),
      text(other.text),
      background(other.background),
      disabledState(other.disabledState),
      bgColor0(other.bgColor0),
      bgColor1(other.bgColor1) {}

// The copied pointers still name the source's parts; without the remap a clone would grey out the
// original.
void DisableableButton::OnCloned(const engine::CloneMap& map) {
    icon = map.Remap(icon);
    text = map.Remap(text);
    background = map.Remap(background);
}

void DisableableButton::OnStart(UiMaster& master) {
    if (!background) return;
    bgColor0 = background->color();
    // The weights add up to 1, so a grey background keeps its level, while pure red turns to 0.2
    // in each channel. The colour must be read before Apply changes it, because Apply blends from
    // it.
    const float level = 0.2f * bgColor0.r + 0.7f * bgColor0.g + 0.1f * bgColor0.b;
    bgColor1 = glm::vec4(level, level, level, bgColor0.a);
}

// d runs from 0 (enabled) to 1 (disabled). Halfway, the fill is 0.5, the outline 0.3 + 0.7 * 0.5 =
// 0.65, the text alpha 0.75 and the background midway to grey.
void DisableableButton::Apply(float d) {
    const float c = Clamp01(d);
    if (icon) {
        icon->SetFill(1.0f - d);
        icon->SetOutline(0.3f + 0.7f * Clamp01(1.0f - d));
        icon->SetShadow(1.0f - d);
    }
    if (text) text->SetAlpha(1.0f - 0.5f * c);
    if (background) background->SetColor(bgColor0 + (bgColor1 - bgColor0) * c);
}

void DisableableButton::OnSetup(UiMaster& master) {
    disabledState.Subscribe([this](float d) { Apply(d); });
    if (BaseButton* button = GetComponent<BaseButton>()) {
        stateConnection =
            button->Subscribe([this, button](BaseButton::State) { disabledState.SetTargetBool(button->disabled()); });
    }
    UiMaster::AddState(disabledState);
}

// ---- ProgressBarButton ----

ProgressBarButton::ProgressBarButton() {
    pressed.speed = 12.0f;
    WantCallbacks(kUpdate);
}

ProgressBarButton::ProgressBarButton(const ProgressBarButton& other)
    : Component(other), holdTime(other.holdTime), bar(other.bar), pressed(other.pressed) {}

void ProgressBarButton::OnStart(UiMaster& master) {
    // Update is needed just during a hold, so the component sleeps until a press enables it.
    SetEnabled(false);
    baseButton = GetComponent<BaseButton>();
}

void ProgressBarButton::OnSetup(UiMaster& master) {
    if (bar) pressed.Subscribe(*bar);
    if (baseButton) {
        stateConnection = baseButton->Subscribe([this](BaseButton::State state) {
            if (state == BaseButton::State::Pressed) {
                hasBeenInvoked = false;
                gamepadPressTime = engine::Time::unscaledTime();
                pressedByMouse = true;
                pressed.SetTarget(1.0f);
                SetEnabled(true);
            } else {
                // The bar is not reset here: the next Update finds both flags down and does that,
                // unless the gamepad still holds.
                pressedByMouse = false;
            }
        });
    }
    UiMaster::AddState(pressed);
}

void ProgressBarButton::OnCloned(const engine::CloneMap& map) { bar = map.Remap(bar); }

void ProgressBarButton::GamepadPress() {
    const int64_t frame = engine::Time::frameCount();
    // A gap of more than one frame starts a new hold. Calls in frames 10, 11 and 12 keep the start
    // of frame 10; a call in frame 14 finds 12 < 13 and begins again.
    if (gamepadPressFrame < frame - 1) {
        hasBeenInvoked = false;
        gamepadPressTime = engine::Time::unscaledTime();
    }
    gamepadPressFrame = frame;
    pressed.SetTarget(1.0f);
    pressedByGamepad = true;
    SetEnabled(true);
}

void ProgressBarButton::Update() {
    if (!pressedByMouse && !pressedByGamepad) {
        hasBeenInvoked = false;
        pressed.SetTarget(0.0f);
        SetEnabled(false);
        return;
    }
    pressedByGamepad = false;  // a gamepad hold is renewed every frame
    const float held = static_cast<float>(engine::Time::unscaledTime() - gamepadPressTime);
    // With a holdTime of 5, 2.5 seconds give 0.2 + 0.8 * 0.5 = 0.6. A holdTime of zero or less is
    // full at the first Update.
    const float p = 0.2f + 0.8f * Clamp01(holdTime > 0.0f ? held / holdTime : 1.0f);
    if (bar) bar->SetProgress(p);
    if (p >= 1.0f && !hasBeenInvoked) {
        // Keeps onFull to one call per hold while the bar stays full.
        hasBeenInvoked = true;
        onFull.Invoke();
    }
}

// ---- ToolsButton ----

ToolsButton::ToolsButton() { WantCallbacks(kUpdate); }

// Both shapes take the mean of their two colours and then differ in depth, at the values Step
// settles on when no flag is set.
void ToolsButton::Setup() {
    engine::ui::Graphic* fg = foreground ? foreground->GetComponent<engine::ui::Graphic>() : nullptr;
    engine::ui::Graphic* bg = backround ? backround->GetComponent<engine::ui::Graphic>() : nullptr;
    if (fg && bg) {
        const glm::vec4 mid = (fg->color() + bg->color()) * 0.5f;
        fg->SetColor(mid);
        bg->SetColor(mid);
    }
    if (foreground) {
        glm::vec3 s = foreground->transform().localScale();
        foreground->transform().SetLocalScale({s.x, s.y, 1.2f});
    }
    if (backround) {
        glm::vec3 s = backround->transform().localScale();
        backround->transform().SetLocalScale({s.x, s.y, 0.9f});
    }
}

void ToolsButton::Step(float dt) {
    // The factor is the share of the distance still left: at dt = 0.016, exp(-0.256) is about
    // 0.77. Two short frames thus move as far as one long one, and dt = 0 moves nothing.
    const float k = std::min(std::exp(-16.0f * dt), 1.0f);
    const float k2 = std::min(std::exp(-24.0f * dt), 1.0f);
    auto follow = [](float value, bool flag, float factor) {
        const float target = flag ? 1.0f : 0.0f;
        return target + factor * (value - target);
    };
    hoverLerp = follow(hoverLerp, hovered, k);
    downLerp = follow(downLerp, down, k);
    selectedLerp = follow(selectedLerp, selected, k);
    disabledLerp = follow(disabledLerp, disabled, k2);

    const glm::vec3 dip(0.0f, -Clamp01(downLerp), 0.0f);
    const float D = Clamp01(disabledLerp);
    const float B = 1.2f + 0.8f * hoverLerp;
    // Disabling pulls towards 0.9 twice, here and where the scale is set. At rest with D = 0.5, A
    // is 1.05 and the depth 0.975; with D = 1 it is 0.9 whatever the hover.
    const float A = 0.2f * selectedLerp + (B + D * (0.9f - B));
    if (foreground) {
        engine::Transform& t = foreground->transform();
        t.SetLocalPosition(dip);
        const glm::vec3 s = t.localScale();
        t.SetLocalScale({s.x, s.y, A + D * (0.9f - A)});
    }
    if (backround) {
        engine::Transform& t = backround->transform();
        t.SetLocalPosition(dip);
        const glm::vec3 s = t.localScale();
        t.SetLocalScale({s.x, s.y, 0.9f + 0.1f * hoverLerp + 0.1f * selectedLerp});
    }
    const float c = 0.5f - 0.1f * Clamp01(hoverLerp);
    if (foreground && foreground->cutoff() != c) {
        foreground->SetCutoff(c);
        if (backround) backround->SetCutoff(c);
    }
}

void ToolsButton::Update() { Step(engine::Time::deltaTime()); }

void ToolsButton::OnPointerEnter(engine::ui::PointerEventData& e) {
    // A drag passing over does not light the button; OnDrop does so if it ends here.
    if (!e.dragging) hovered = true;
}

void ToolsButton::OnPointerUp(engine::ui::PointerEventData& e) {
    // OnPointerExit clears hovered, so sliding off before letting go cancels the click.
    if (hovered && !disabled) onClicked.Invoke();
    hovered = true;
    down = false;
}

}  // namespace Kestrow::Ui
