#pragma once
// Two input widgets of the interface's own. Slider: a horizontal value from 0 to 1 whose handle and
// two background halves are placed by anchors; a click jumps, a drag moves relative to the value
// at its start. BetterScrollRect: moves its content rectangle inside the parent rectangle (the
// viewport) by dragging with inertia, by the wheel, by the right stick and by code that sets a
// normalised target; the content eases toward the target, and a drag past an end springs back.
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/ui/events.h"
#include "engine/ui/rect_transform.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace Kestrow::Ui {

class Slider : public engine::Component,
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
    Slider() = default;
    Slider(const Slider& other);

    engine::Event<float> onValueChange;
    bool pointerInside = false;
    bool buttonDown = false;
    bool dragging = false;
    engine::ui::RectTransform* sliderContainer = nullptr;  // the track
    engine::ui::RectTransform* sliderHandle = nullptr;
    engine::ui::RectTransform* sliderBackground0 = nullptr;  // left of the handle
    engine::ui::RectTransform* sliderBackground1 = nullptr;  // right of it
    float oldValue = -1.0f;                                  // the committed value; -1: never set
    float newValue = 0.0f;                                   // the value during a drag
    UpdateState pressedState{0.0f};

    float GetValue() const { return oldValue; }
    void SetValue(float value);

    // The handle's travel in the track's local x: its pivot moves from lo to hi.
    struct Travel {
        float a = 0.0f, b = 0.0f;       // the track's edges
        float lo = 0.0f, hi = 0.0f;     // the pivot's range
        float Fraction(float p) const;  // anchor fraction of a pivot position
        float Value(float p) const;     // value of a pivot position
    };
    Travel travel() const;
    // Places the handle and the two halves at an anchor fraction.
    void PlaceAtFraction(float f);

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;

    void OnPointerDown(engine::ui::PointerEventData& e) override;
    void OnPointerUp(engine::ui::PointerEventData& e) override;
    void OnPointerEnter(engine::ui::PointerEventData& e) override { pointerInside = true; }
    void OnPointerExit(engine::ui::PointerEventData& e) override { pointerInside = false; }
    void OnPointerClick(engine::ui::PointerEventData& e) override;
    void OnBeginDrag(engine::ui::PointerEventData& e) override { dragging = true; }
    void OnDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;

protected:
    void OnCloned(const engine::CloneMap& map) override;

private:
    float TrackX(glm::vec2 screen) const;
    engine::ScopedConnection trackConnection;
};

class BetterScrollRect : public engine::Component,
                         public UiMaster::IUiSetup,
                         public engine::ui::IBeginDragHandler,
                         public engine::ui::IDragHandler,
                         public engine::ui::IEndDragHandler,
                         public engine::ui::IPointerEnterHandler,
                         public engine::ui::IPointerExitHandler {
public:
    enum class Mode : int32_t { None = 0, Horizontal = 1, Vertical = 2, Both = 3 };

    // What one computation needs, made afresh each time: the rectangles in world space (the
    // lower-left corner and the size to the upper-right one).
    struct Context {
        engine::ui::RectTransform* contentRt = nullptr;
        engine::ui::RectTransform* parentRt = nullptr;
        engine::ui::Rect contentRect;
        engine::ui::Rect parentRect;
        bool horizontalNow = false;
        bool verticalNow = false;
    };

    BetterScrollRect();
    BetterScrollRect(const BetterScrollRect& other);

    UiMaster* master = nullptr;
    Mode mode = Mode::Vertical;
    bool snap = false;
    glm::vec2 unclampedAnchor{0.5f};
    glm::vec2 normPosCurrent{0.5f};
    glm::vec2 normPosTarget{0.5f};
    glm::vec2 velocity{0.0f};
    std::vector<glm::vec3> drags;  // pointer x, y and unscaled time of the running drag
    bool dragging = false;
    bool hovered = false;
    int dragPointerId = 0;
    engine::Event<> onBeginDrag;
    engine::Event<> onEndDrag;
    engine::Event<> onScroll;

    bool MakeContext(Context& context) const;
    void GetWorldPos(glm::vec2 normalizedPos, glm::vec3& worldPos, const Context& context) const;
    void GetNormalizedPos(glm::vec3 worldPos, glm::vec2& normalizedPos, const Context& context) const;
    glm::vec2 GetScrollableSize() const;

    // One late frame: easing, wheel and inertia (wheel in notches, dt scaled, udt unscaled).
    void Step(glm::vec2 wheel, float dt, float udt);
    // The gamepad's right stick for one frame of udt seconds (s: the smoothed stick).
    void StepGamepad(glm::vec2 s, float udt);

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override { this->master = &master; }

    void OnBeginDrag(engine::ui::PointerEventData& e) override;
    void OnDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;
    void OnPointerEnter(engine::ui::PointerEventData& e) override { hovered = true; }
    void OnPointerExit(engine::ui::PointerEventData& e) override { hovered = false; }

protected:
    void Update() override;
    void LateUpdate() override;
    void OnDisable() override { velocity = glm::vec2(0.0f); }

private:
    void DropOldSamples(double now);
    glm::vec2 lastDragPosition{0.0f};
};

constexpr bool HasMode(BetterScrollRect::Mode set, BetterScrollRect::Mode one) {
    return (static_cast<int32_t>(set) & static_cast<int32_t>(one)) != 0;
}

}  // namespace Kestrow::Ui
