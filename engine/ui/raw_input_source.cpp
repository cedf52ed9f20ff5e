/*
 * Copies the engine's input state into the plain records the event system works on. ReadPointer
 * gathers mouse, wheel and touches, ReadText the typed characters and editing keys. Each call
 * builds a fresh record and nothing is kept between calls.
 */
#include "engine/ui/raw_input_source.h"

#include "engine/raw_input.h"

namespace engine::ui {

PointerFrame RawInputSource::ReadPointer() {
    PointerFrame f;
    f.mousePresent = RawInput::mousePresent();
    f.mousePosition = RawInput::mousePosition();
    for (int b = 0; b < 3; b++) {
        f.buttonHeld[b] = RawInput::MouseButton(b);
        f.buttonDown[b] = RawInput::MouseButtonDown(b);
        f.buttonUp[b] = RawInput::MouseButtonUp(b);
    }
    f.scroll = RawInput::mouseScrollDelta();
    for (const Touch& t : RawInput::touches()) {
        PointerFrame::Touch out;
        out.id = t.fingerId;
        out.position = t.position;
        // The phase crosses over by its number, so both enums must keep their phases in the same
        // order. A phase inserted in only one of them would still compile and mislabel touches.
        out.phase = static_cast<PointerFrame::Phase>(static_cast<int>(t.phase));
        f.touches.push_back(out);
    }
    return f;
}

TextFrame RawInputSource::ReadText() {
    TextFrame f;
    f.typed = RawInput::inputString();
    for (const RawEvent& e : RawInput::frameEvents()) {
        if (e.type != RawEvent::Type::KeyDown) continue;
        switch (e.key) {
        case KeyCode::Backspace: f.keys.push_back(EditKey::Backspace); break;
        case KeyCode::Delete: f.keys.push_back(EditKey::Delete); break;
        case KeyCode::LeftArrow: f.keys.push_back(EditKey::Left); break;
        case KeyCode::RightArrow: f.keys.push_back(EditKey::Right); break;
        case KeyCode::Home: f.keys.push_back(EditKey::Home); break;
        case KeyCode::End: f.keys.push_back(EditKey::End); break;
        case KeyCode::Return:
        case KeyCode::KeypadEnter:
            // Submit fires once per press, while the keys above also pass their repeats on.
            if (!e.repeat) f.keys.push_back(EditKey::Submit);
            break;
        default: break;
        }
    }
    return f;
}

}  // namespace engine::ui
