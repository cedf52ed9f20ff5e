/*
 * Turns presses, typing and editing keys into the text of one input field and places a blinking
 * caret over the component that shows it. The decoded characters are the working copy: the filter,
 * the limit and the caret count in them, and Apply re-encodes them into the UTF-8 value.
 * Activation and deactivation bracket an edit and switch the event source's text input on and off;
 * in between, OnUpdateSelected applies the frame's input and keeps the blink going through
 * PlaceCaret.
 */
#include "engine/ui/input_field.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/time.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace engine::ui {

namespace {
// The caret is shown for this long, then hidden for as long: 0.6 after the blink started it is
// hidden, at 1.1 it is back.
constexpr double kBlinkHalfPeriod = 0.53;
}

// Focus, caret and event listeners are left out, so a copy starts unfocused with nobody
// subscribed.
InputField::InputField(const InputField& other)
    : Component(other),
      textComponent(other.textComponent),
      placeholder(other.placeholder),
      contentType(other.contentType),
      characterLimit(other.characterLimit),
      interactable(other.interactable),
      value(other.value),
      chars(other.chars) {}

void InputField::OnCloned(const CloneMap& map) {
    textComponent = map.Remap(textComponent);
    placeholder = map.Remap(placeholder);
    caretImage = nullptr;
}

std::u32string InputField::Filter(const std::u32string& in, size_t at, const std::u32string& current) const {
    std::u32string out;
    for (char32_t c : in) {
        if (c < 0x20 || c == 0x7F) continue;  // control characters never get in
        if (contentType == ContentType::IntegerNumber) {
            const bool digit = c >= U'0' && c <= U'9';
            // The minus must be the first character kept and land at position 0: "a-7" gives "-7",
            // while "1-7" gives "17".
            const bool leadingMinus = c == U'-' && at + out.size() == 0 && (current.empty() || current[0] != U'-');
            if (!digit && !leadingMinus) continue;
        }
        out.push_back(c);
    }
    return out;
}

void InputField::SetText(std::string text) {
    const std::u32string decoded = DecodeUtf8(text);
    // The whole text is replaced, so the filter starts at position 0 against an empty text.
    Apply(Filter(decoded, 0, U""), true);
}

void InputField::SetTextWithoutNotify(std::string text) { Apply(Filter(DecodeUtf8(text), 0, U""), false); }

void InputField::Apply(std::u32string text, bool notify) {
    if (characterLimit > 0 && static_cast<int>(text.size()) > characterLimit)
        text.resize(static_cast<size_t>(characterLimit));
    // Compared before the move. A listener that sets the same text again therefore raises no
    // further event.
    const bool changed = text != chars;
    chars = std::move(text);
    value.clear();
    for (char32_t c : chars) AppendUtf8(value, c);
    // A shorter text may have left the caret past its end; insert and erase rely on it staying
    // within 0..size.
    caret = std::clamp(caret, 0, static_cast<int>(chars.size()));
    Refresh();
    if (changed && notify) onValueChanged.Invoke(value);
}

void InputField::Refresh() {
    if (textComponent) textComponent->SetText(value);
    if (placeholder) placeholder->gameObject().SetActive(chars.empty() && !focused);
    PlaceCaret();
}

void InputField::EnsureCaret() {
    if (caretImage || !textComponent) return;
    GameObject& o = GameObject::Create("Caret", &textComponent->transform());
    RectTransform& rt = o.AddComponent<RectTransform>();
    rt.SetAnchors(glm::vec2(0.5f), glm::vec2(0.5f));
    caretImage = &o.AddComponent<Image>();
    caretImage->raycastTarget = false;
    caretImage->SetColor(textComponent->color());
    // Starts hidden to match caretShown, as PlaceCaret only switches the object when the wanted
    // state differs from that flag.
    o.SetActive(false);
}

void InputField::PlaceCaret() {
    if (!caretImage) return;
    const bool show =
        focused && std::fmod(Time::unscaledTime() - blinkStart, 2.0 * kBlinkHalfPeriod) < kBlinkHalfPeriod;
    if (show != caretShown) {
        caretShown = show;
        caretImage->gameObject().SetActive(show);
    }
    if (!show || !textComponent) return;
    // The layout is the one drawn; bring it up to date first.
    textComponent->Rebuild();
    const TextLayout& l = textComponent->layout();
    const std::shared_ptr<Font> font = textComponent->font();
    const float size = textComponent->settings().fontSize;
    glm::vec2 at(0.0f);
    if (static_cast<size_t>(caret) < l.caret.size()) at = l.caret[static_cast<size_t>(caret)];
    // Font metrics are in base pixels, so they scale by fontSize / 42: at size 14 an ascender of
    // 39 becomes 13.
    const float ascent = font ? font->ascender() * size / Font::kBaseSize : size;
    const float descent = font ? font->descender() * size / Font::kBaseSize : 0.0f;
    RectTransform& rt = caretImage->rectTransform();
    rt.SetSizeDelta({std::max(1.0f, size * 0.08f), ascent - descent});
    // Centres the bar between ascent and descent: with 13 and -4 it is 17 high and its middle sits
    // 4.5 above the baseline.
    rt.SetAnchoredPosition({at.x, at.y + (ascent + descent) * 0.5f});
}

void InputField::ActivateInputField() {
    if (focused || !interactable) return;
    // Set before Refresh, which hides the placeholder and shows the caret by this flag.
    focused = true;
    blinkStart = Time::unscaledTime();
    caret = static_cast<int>(chars.size());
    EnsureCaret();
    if (EventSystem* es = EventSystem::current(); es && es->source) es->source->SetTextInput(true);
    Refresh();
}

void InputField::DeactivateInputField() {
    // Deselection, disabling and submit can all end the same edit; this check lets onEndEdit fire
    // for the first one only.
    if (!focused) return;
    focused = false;
    if (EventSystem* es = EventSystem::current(); es && es->source) es->source->SetTextInput(false);
    Refresh();
    onEndEdit.Invoke(value);
}

void InputField::OnPointerDown(PointerEventData& e) {
    if (!interactable) return;
    if (EventSystem* es = EventSystem::current()) es->SetSelectedGameObject(&gameObject());
    // Does nothing if the selection has already activated the field, but is needed when there is
    // no event system. Activation puts the caret at the end, so the press position has to be
    // applied afterwards.
    ActivateInputField();
    // The caret goes to the character boundary nearest the press.
    if (textComponent && !chars.empty()) {
        glm::vec2 local;
        textComponent->Rebuild();
        if (textComponent->rectTransform().ScreenPointToLocal(e.position, local)) {
            const auto& carets = textComponent->layout().caret;
            int best = 0;
            float bestDistance = 1e30f;
            for (size_t i = 0; i < carets.size(); i++) {
                // Only x counts, as there is a single line. With boundaries at 0, 10 and 20 a
                // press at 13 picks 1; a tie keeps the left one.
                const float d = std::abs(carets[i].x - local.x);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = static_cast<int>(i);
                }
            }
            caret = best;
        }
    }
    blinkStart = Time::unscaledTime();
    PlaceCaret();
}

void InputField::OnSelect(BaseEventData&) { ActivateInputField(); }

void InputField::OnDeselect(BaseEventData&) { DeactivateInputField(); }

void InputField::OnDisable() { DeactivateInputField(); }

void InputField::OnUpdateSelected(BaseEventData&) {
    if (!focused) return;
    EventSystem* es = EventSystem::current();
    if (!es) return;
    const TextFrame& frame = es->textThisFrame();
    // Edits gather in a copy, so a frame with several keys raises onValueChanged at most once.
    // Typed text goes in before the keys are applied.
    std::u32string next = chars;
    bool submit = false;
    const std::u32string typed = Filter(DecodeUtf8(frame.typed), static_cast<size_t>(caret), next);
    if (!typed.empty()) {
        std::u32string insert = typed;
        if (characterLimit > 0) {
            // Cuts the insertion itself, since the cut in Apply would drop the end of the existing
            // text. With limit 5 and "abc", typing "xyz" inserts "xy".
            const int room = std::max(0, characterLimit - static_cast<int>(next.size()));
            if (static_cast<int>(insert.size()) > room) insert.resize(static_cast<size_t>(room));
        }
        next.insert(static_cast<size_t>(caret), insert);
        caret += static_cast<int>(insert.size());
    }
    for (EditKey k : frame.keys) {
        switch (k) {
        case EditKey::Backspace:
            // Steps back first, then erases there: a caret at 3 removes character 2 and ends at 2.
            if (caret > 0) next.erase(static_cast<size_t>(--caret), 1);
            break;
        case EditKey::Delete:
            if (caret < static_cast<int>(next.size())) next.erase(static_cast<size_t>(caret), 1);
            break;
        case EditKey::Left: caret = std::max(caret - 1, 0); break;
        case EditKey::Right: caret = std::min(caret + 1, static_cast<int>(next.size())); break;
        case EditKey::Home: caret = 0; break;
        case EditKey::End: caret = static_cast<int>(next.size()); break;
        case EditKey::Submit: submit = true; break;
        }
    }
    // Restarts the blink, so the caret stays visible while the user types or moves it.
    if (!typed.empty() || !frame.keys.empty()) blinkStart = Time::unscaledTime();
    // Apply places the caret through Refresh; without a change it still has to be placed for key
    // moves and the blink.
    if (next != chars) Apply(std::move(next), true);
    else PlaceCaret();
    // Comes after Apply, so onEndEdit carries this frame's typing too.
    if (submit) {
        // The selection moves away, which ends the edit once.
        if (es->currentSelectedGameObject() == &gameObject()) es->SetSelectedGameObject(nullptr);
        else DeactivateInputField();
    }
}

}  // namespace engine::ui
