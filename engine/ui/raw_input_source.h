#pragma once
// The event system's input from the engine's raw device state: the mouse, its three buttons and
// wheel, the touches, typed text and the editing keys of the frame (repeats included, so a held
// backspace keeps deleting).
#include "engine/ui/event_system.h"

namespace engine::ui {

class RawInputSource : public InputSource {
public:
    PointerFrame ReadPointer() override;
    TextFrame ReadText() override;
};

}  // namespace engine::ui
