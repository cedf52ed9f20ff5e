#pragma once
// Every pressable control: BaseButton turns pointer events into a four-value state, three code
// events and a listener list, and asks ButtonAudio for its sound; sibling components give it a look
// or a job (StandardButton: press and hover scale, DisableableButton: the greyed look,
// ProgressBarButton: hold to confirm). ToolsButton is a self-contained animated button.
//
// Code events start with a handler that does nothing, so they are raised without tests; the
// listener list (onClick, onFull) runs after them.
#include <cstdint>
#include <functional>
#include <memory>

#include <glm/vec4.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/ui/events.h"
#include "world/hub/ui_master.h"
#include "world/hub/update_state.h"

namespace engine {
class AudioClip;
namespace ui {
class Graphic;
}
}  // namespace engine

namespace Kestrow::Ui {

class CornerImage;
class DistanceFieldSettings;

// The sound chooser: walks up from a control, lets every sound modifier on the way adjust one
// request (the control's own last, so they win), and plays it on the hub's interface sources.
struct ButtonAudio {
    enum class SoundType : int32_t {
        disabled = 0,
        buttonDown = 1,
        click = 2,
        all = 3,
        gamepadSelected = 4,
        mouseOver = 5
    };

    struct AudioData {
        std::shared_ptr<engine::AudioClip> clip;
        float pitch = 1.0f;
        float volume = 1.0f;
    };

    class IButtonAudioModifier {
    public:
        virtual ~IButtonAudioModifier() = default;
        virtual void ModifyAudioData(AudioData& audioData, SoundType soundType) = 0;
    };

    // The request as the modifiers leave it, and the hub above the control (nullptr: none).
    static AudioData Resolve(engine::Transform& transform, SoundType soundType, float volume, UiMaster** hub = nullptr);
    // Nothing plays for an inactive control, a request without a clip, or a control without a hub.
    static void Play(engine::Transform& transform, SoundType soundType, float volume = 1.0f);
};

// Sets the request's clip for one sound type (or all).
class ButtonAudio_Clip : public engine::Component, public ButtonAudio::IButtonAudioModifier {
public:
    std::shared_ptr<engine::AudioClip> clip;
    ButtonAudio::SoundType soundType = ButtonAudio::SoundType::click;
    void ModifyAudioData(ButtonAudio::AudioData& audioData, ButtonAudio::SoundType type) override;
};

// Draws a pitch from [min, max]: set it, or add it to what the modifiers above chose.
class ButtonAudio_Pitch : public engine::Component, public ButtonAudio::IButtonAudioModifier {
public:
    enum class Mode : int32_t { Add = 0, Set = 1 };
    ButtonAudio::SoundType soundType = ButtonAudio::SoundType::all;
    Mode mode = Mode::Add;
    float min = -0.1f;
    float max = 0.1f;
    void ModifyAudioData(ButtonAudio::AudioData& audioData, ButtonAudio::SoundType type) override;
};

class BaseButton : public engine::Component,
                   public engine::ui::IPointerDownHandler,
                   public engine::ui::IPointerUpHandler,
                   public engine::ui::IPointerEnterHandler,
                   public engine::ui::IPointerExitHandler,
                   public engine::ui::IPointerClickHandler {
public:
    enum class State : uint8_t { None = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    BaseButton() = default;
    BaseButton(const BaseButton& other);

    // Authored listeners, after the code events.
    engine::Event<> onClick;
    // Read when the pointer is released; nothing sets it.
    bool pointerInside = false;
    bool buttonDown = false;
    double holdTime = 0.0;  // unscaled time of the last press
    // The last pointer event of a release or a click; panels read its pointer id and drag flag.
    engine::ui::PointerEventData eventData;

    engine::Event<State> onStateChange;
    engine::Event<> onClickAction;
    engine::Event<bool> onButtonDownChange;

    State state() const { return current; }
    void SetState(State state);
    bool disabled() const { return _disabled; }
    // Every look hears the unchanged state again, so it re-evaluates.
    void SetDisabled(bool disabled);
    double timeHeld() const;

    // Calls the handler with the state now, then on every change.
    [[nodiscard]] engine::ScopedConnection Subscribe(std::function<void(State)> handler);
    void PushState() { onStateChange.Invoke(current); }
    // Sound (disabled or click), the click action, then the listeners; the disabled flag does not
    // stop them: listeners that must ignore disabled clicks test it themselves.
    void Click();
    void SetHover(bool isActive) { SetState(isActive ? State::Hover : State::None); }

    void OnPointerDown(engine::ui::PointerEventData& e) override;
    void OnPointerUp(engine::ui::PointerEventData& e) override;
    void OnPointerEnter(engine::ui::PointerEventData& e) override {}
    void OnPointerExit(engine::ui::PointerEventData& e) override;
    void OnPointerClick(engine::ui::PointerEventData& e) override;

private:
    State current = State::None;
    bool _disabled = false;
};

// Presses in and swells on hover: the x and y scale and the depth scale ease to the state's size.
class StandardButton : public engine::Component, public UiMaster::IUiSetup {
public:
    StandardButton();
    StandardButton(const StandardButton& other);

    UpdateState scaleZ{1.0f};
    UpdateState scaleXY{1.0f};

    void OnStart(UiMaster& master) override {}
    void OnSetup(UiMaster& master) override;

private:
    std::vector<engine::ScopedConnection> connections;
};

// The greyed look of a disabled button: icon, label and background follow one animated value.
class DisableableButton : public engine::Component, public UiMaster::IUiSetup {
public:
    DisableableButton() = default;
    DisableableButton(const DisableableButton& other);

    DistanceFieldSettings* icon = nullptr;
    engine::ui::Graphic* text = nullptr;
    engine::ui::Graphic* background = nullptr;
    UpdateState disabledState{0.0f};
    glm::vec4 bgColor0{1.0f};
    glm::vec4 bgColor1{1.0f};

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;
    void Apply(float d);

protected:
    void OnCloned(const engine::CloneMap& map) override;

private:
    engine::ScopedConnection stateConnection;
};

// Hold to confirm: a bar fills over holdTime while the mouse or the gamepad's submit holds the
// button, starting one fifth full, and onFull runs once when it is full.
class ProgressBarButton : public engine::Component, public UiMaster::IUiSetup {
public:
    ProgressBarButton();
    ProgressBarButton(const ProgressBarButton& other);

    float holdTime = 5.0f;
    engine::Event<> onFull;
    CornerImage* bar = nullptr;
    UpdateState pressed{0.0f};
    BaseButton* baseButton = nullptr;
    bool pressedByMouse = false;
    bool pressedByGamepad = false;
    bool hasBeenInvoked = false;
    double gamepadPressTime = 0.0;  // unscaled start of the current hold, by mouse or gamepad
    int64_t gamepadPressFrame = -2;

    void OnStart(UiMaster& master) override;
    void OnSetup(UiMaster& master) override;
    // Once per frame while the gamepad's submit is held on the button.
    void GamepadPress();

protected:
    void Update() override;
    void OnCloned(const engine::CloneMap& map) override;

private:
    engine::ScopedConnection stateConnection;
};

// A self-contained animated button: a foreground over a background, both distance-field shapes,
// that dip when pressed, swell when hovered or selected and shrink when disabled.
class ToolsButton : public engine::Component,
                    public engine::ui::IPointerEnterHandler,
                    public engine::ui::IPointerExitHandler,
                    public engine::ui::IPointerDownHandler,
                    public engine::ui::IPointerUpHandler,
                    public engine::ui::IPointerClickHandler,
                    public engine::ui::IDropHandler {
public:
    ToolsButton();
    ToolsButton(const ToolsButton& other) = default;

    bool hovered = false;
    bool down = false;
    bool selected = false;
    bool disabled = false;
    float hoverLerp = 0.0f;
    float downLerp = 0.0f;
    float selectedLerp = 0.0f;
    float disabledLerp = 0.0f;
    DistanceFieldSettings* backround = nullptr;
    DistanceFieldSettings* foreground = nullptr;
    engine::Event<> onClicked;

    void Setup();
    // One frame of dt seconds of game time.
    void Step(float dt);

    void OnPointerEnter(engine::ui::PointerEventData& e) override;
    void OnPointerExit(engine::ui::PointerEventData& e) override { hovered = false; }
    void OnPointerDown(engine::ui::PointerEventData& e) override { down = true; }
    void OnPointerUp(engine::ui::PointerEventData& e) override;
    void OnPointerClick(engine::ui::PointerEventData& e) override { downLerp = 1.0f; }
    void OnDrop(engine::ui::PointerEventData& e) override { hovered = true; }

protected:
    void Update() override;
};

}  // namespace Kestrow::Ui
