#pragma once
// Two small panels of the side menu that change how the world is lit. The sun pad shows and sets
// the sun: across is the azimuth as a fraction of a turn (it wraps), up the elevation (0..1). It
// has three handles, each a SunSlider: a strip for the azimuth alone, one for the elevation alone
// and the pad itself for both; a ghost handle shows the sun on the other side of the wrap near an
// edge. With a gamepad the pad takes a focus in which the stick turns the sun (SunButtonGamepad).
// The shading buttons choose among four shading modes and fade the shader vector toward the
// chosen one.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/ui/events.h"
#include "presentation/shadow_baker.h"
#include "services/ui/ui_services.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine {
class AudioClip;
namespace ui {
class CanvasGroup;
class Graphic;
class RectTransform;
}  // namespace ui
}  // namespace engine

namespace Kestrow::Ui {

class BaseButton;
class NavigableButton;
class SunSlider;

// The look of one choice among several: the button's first child grows from (0.8, 0.8, 0.7) to
// (1.1, 1.1, 1.1) and its own graphic shows as the choice's value rises.
void SubscribeChoice(UpdateState& state, BaseButton& button);

class SunButton : public engine::Component, public UiMaster::IUiSetup {
public:
    SunButton();
    SunButton(const SunButton&) = delete;

    engine::ui::RectTransform* bothContainer = nullptr;  // the pad: its area maps to 0..1 both ways
    engine::Transform* handleBoth = nullptr;
    engine::Transform* handleBoth1 = nullptr;  // the ghost
    engine::Transform* circle0 = nullptr;      // halos, each with a canvas group
    engine::Transform* circle1 = nullptr;
    engine::Transform* handleX = nullptr;  // the azimuth on its strip, and its ghost
    engine::Transform* handleX1 = nullptr;
    engine::Transform* handleY = nullptr;  // the elevation on its strip
    engine::Transform* horizontalLine = nullptr;
    SunSlider* sliderX = nullptr;
    SunSlider* sliderY = nullptr;
    SunSlider* sliderBoth = nullptr;
    ColorGradient bulbColor;  // over the elevation

    UiMaster* master = nullptr;
    glm::vec2 current{-1.0f};  // (azimuth, elevation) as last read from the baker
    glm::vec2 start{0.0f};     // at the start of a drag
    UpdateState handle0scale{1.0f};
    UpdateState handle1scale{0.0f};
    SunSlider* currentSlider = nullptr;
    float scale1 = 0.0f;  // how much the ghost shows

    void OnStart(UiMaster& master) override { this->master = &master; }
    void OnSetup(UiMaster& master) override;

    void OnClick(const engine::ui::PointerEventData& e, SunSlider& slider);
    void OnBeginDrag(const engine::ui::PointerEventData& e, SunSlider& slider);
    void OnDrag(const engine::ui::PointerEventData& e, SunSlider& slider);
    void OnEndDrag(const engine::ui::PointerEventData& e, SunSlider& slider);
    void SetGamepad(bool isEnabled) { currentSlider = isEnabled ? sliderBoth : nullptr; }
    void PushValues();
    void PushBulbColors();
    // Reads the baker and places the handles; every frame.
    void ImportSunValues();

    // The azimuth shown on the pad: wrapped into 0..1 for any azimuth, however far it was turned.
    static float WrapAzimuth(float azimuth);
    // The ghost's azimuth for a shown one, on the other side of the wrap.
    static float GhostAzimuth(float wrapped) { return wrapped > 0.5f ? wrapped - 1.0f : wrapped + 1.0f; }
    // How much the ghost shows: fully within 0.08 of a turn from the edge on its side.
    static float GhostScale(float ghostAzimuth);

    // The pad point (a fraction of its rectangle per axis) in world space, and back (clamped).
    glm::vec3 PadPoint(glm::vec2 fraction) const;
    glm::vec2 PadFraction(glm::vec2 screen) const;

protected:
    void Update() override;

private:
    IShadowBaker* baker() const;
};

// One handle's pointer input; the pad does the work.
class SunSlider : public engine::Component,
                  public UiMaster::IUiSetup,
                  public engine::ui::IPointerDownHandler,
                  public engine::ui::IPointerUpHandler,
                  public engine::ui::IPointerEnterHandler,
                  public engine::ui::IPointerExitHandler,
                  public engine::ui::IPointerClickHandler,
                  public engine::ui::IBeginDragHandler,
                  public engine::ui::IDragHandler,
                  public engine::ui::IEndDragHandler {
public:
    SunSlider();
    SunSlider(const SunSlider&) = delete;

    SunButton* sunButton = nullptr;
    std::shared_ptr<engine::AudioClip> buttonDownClip;
    std::shared_ptr<engine::AudioClip> buttonUpClip;
    std::vector<engine::Transform*> handlesToScale;
    UpdateState scaleZ{1.0f};
    UpdateState scaleXY{1.0f};
    bool hover = false;
    bool pressed = false;
    UiMaster* master = nullptr;

    void OnStart(UiMaster& master) override { this->master = &master; }
    void OnSetup(UiMaster& master) override;
    void SetHover(bool isActive) {
        hover = isActive;
        UpdateAnim();
    }
    void UpdateAnim();

    void OnPointerDown(engine::ui::PointerEventData& e) override;
    void OnPointerUp(engine::ui::PointerEventData& e) override;
    void OnPointerEnter(engine::ui::PointerEventData& e) override {}
    void OnPointerExit(engine::ui::PointerEventData& e) override {}
    void OnPointerClick(engine::ui::PointerEventData& e) override;
    void OnBeginDrag(engine::ui::PointerEventData& e) override;
    void OnDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;
};

// The pad's gamepad focus: bound to the SunButton flag; while it holds, the stick turns the sun.
class SunButtonGamepad : public engine::Component, public UiMaster::IUiSetup {
public:
    SunButtonGamepad();
    SunButtonGamepad(const SunButtonGamepad&) = delete;

    UiMaster* master = nullptr;
    UpdateState focusedState{0.0f};
    engine::Transform* sideMenuTransform = nullptr;
    engine::Transform* translateTransform = nullptr;
    engine::ui::Graphic* selector = nullptr;
    std::shared_ptr<engine::AudioClip> openClip;
    std::shared_ptr<engine::AudioClip> closeClip;

    void OnStart(UiMaster& master) override { this->master = &master; }
    void OnSetup(UiMaster& master) override;
    void Toggle() { focusedState.SetTargetBool(!focusedState.targetBool()); }
    // One frame of focused input over udt unscaled seconds.
    void StepFocused(float udt);

protected:
    void Update() override;

private:
    void OnFocusTarget(float target, bool playSound);
    void ApplyVisuals(float x);
    int64_t focusFrame = -1;
    float translateRestX = 0.0f;  // the slide's place when unfocused
    std::vector<engine::ScopedConnection> connections;
};

class ShadingButtons : public engine::Component, public UiMaster::IUiSetup, public IShadingButtons {
public:
    enum class Mode : int { Texture = 0, Lit = 1, Light = 2, Stack = 3 };
    // (texture, light, stack) of each mode.
    static constexpr glm::vec4 kVectors[4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 1, 0}};

    ShadingButtons();
    ShadingButtons(const ShadingButtons&) = delete;

    UiMaster* master = nullptr;
    BaseButton* buttons[4] = {};  // texture, lit, light, stack
    UpdateState states[4] = {UpdateState(0.0f), UpdateState(1.0f), UpdateState(0.0f), UpdateState(0.0f)};
    glm::vec4 shadingCurrent{0.0f};
    glm::vec4 shadingTarget{0.0f};
    bool isUpdating = false;

    void OnStart(UiMaster& master) override { this->master = &master; }
    void OnSetup(UiMaster& master) override;

    void Button_Texture() { Choose(Mode::Texture); }
    void Button_Lit() override { Choose(Mode::Lit); }
    void Button_Light() { Choose(Mode::Light); }
    void Button_Stack() { Choose(Mode::Stack); }
    void Choose(Mode mode) { states[static_cast<int>(mode)].SetTarget(1.0f); }
    // The mode whose target is 1; Lit when none is.
    Mode chosen() const;

    void SetShadingTarget(float tex, float light, float stack);
    // One step of the fade; the hub's per-frame event calls it while the fade runs.
    void OnUpdate();
    // The gamepad's sideways steps and submit: Texture, Lit and Light in a cycle; Stack stays.
    void Step(int step);

private:
    void SetStackLayer(bool on);
    void Publish() const;
    std::vector<engine::ScopedConnection> connections;
    engine::ScopedConnection updating;
    engine::ScopedConnection untilWorldRuns;
};

}  // namespace Kestrow::Ui
