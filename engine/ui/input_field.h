#pragma once
// A single-line text input. A press selects it (the event system's selection) and places the caret;
// while selected it takes the frame's typing and editing keys, shows a blinking caret, and ends the
// edit on the submit key or when the selection moves away, raising onEndEdit with the text. In the
// integer mode only digits and a leading minus get in.
#include <string>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/ui/event_system.h"
#include "engine/ui/events.h"

namespace engine::ui {

class Text;
class Image;

class InputField : public Component,
                   public IPointerDownHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IUpdateSelectedHandler {
public:
    enum class ContentType { Standard, IntegerNumber };

    InputField() = default;
    InputField(const InputField& other);

    Text* textComponent = nullptr;   // shows the text; its rectangle is the field's
    Graphic* placeholder = nullptr;  // shown while the text is empty and not being edited
    ContentType contentType = ContentType::Standard;
    int characterLimit = 0;  // characters; 0 for none
    bool interactable = true;

    const std::string& text() const { return value; }
    // Replaces the text (filtered by the content type); raises onValueChanged when it changed.
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);
    bool isFocused() const { return focused; }
    int caretPosition() const { return caret; }  // in characters

    void ActivateInputField();
    void DeactivateInputField();

    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;

    void OnPointerDown(PointerEventData& e) override;
    void OnSelect(BaseEventData& e) override;
    void OnDeselect(BaseEventData& e) override;
    void OnUpdateSelected(BaseEventData& e) override;

protected:
    void OnDisable() override;
    void OnCloned(const CloneMap& map) override;

private:
    std::u32string Filter(const std::u32string& in, size_t at, const std::u32string& current) const;
    void Apply(std::u32string text, bool notify);
    void Refresh();
    void PlaceCaret();
    void EnsureCaret();

    std::string value;
    std::u32string chars;
    int caret = 0;
    bool focused = false;
    double blinkStart = 0.0;
    Image* caretImage = nullptr;
    bool caretShown = false;
};

}  // namespace engine::ui
