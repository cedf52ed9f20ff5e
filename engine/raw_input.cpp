/*
 * Turns a stream of raw keyboard, mouse, touch, gamepad, text and focus events into state that can
 * be polled at any point in a frame. All of it lives in one State object, reached through S(). A
 * frame starts with BeginFrame, which drops what belonged to the last frame; Push then applies
 * each event at once, and the query functions only read the result. Held keys and buttons,
 * positions and pad axes carry over from frame to frame, while downs, ups, deltas, text and pad
 * connections last for one. Pushing events before BeginFrame would wipe those one-frame values
 * before they are read.
 */
#include "engine/raw_input.h"

#include <algorithm>
#include <utility>

#include "engine/application.h"

namespace engine {

namespace {

struct KeyNameEntry {
    KeyCode key;
    std::string_view name;
};

// Serves both directions of lookup, so a name from KeyName leads back to its key. KeyCode::None
// has no entry, and a key left out here has no name.
constexpr KeyNameEntry kKeyNames[] = {
    {KeyCode::Backspace, "Backspace"},
    {KeyCode::Tab, "Tab"},
    {KeyCode::Return, "Return"},
    {KeyCode::Escape, "Escape"},
    {KeyCode::Space, "Space"},
    {KeyCode::Exclaim, "Exclaim"},
    {KeyCode::DoubleQuote, "DoubleQuote"},
    {KeyCode::Hash, "Hash"},
    {KeyCode::Dollar, "Dollar"},
    {KeyCode::Percent, "Percent"},
    {KeyCode::Ampersand, "Ampersand"},
    {KeyCode::Quote, "Quote"},
    {KeyCode::LeftParen, "LeftParen"},
    {KeyCode::RightParen, "RightParen"},
    {KeyCode::Asterisk, "Asterisk"},
    {KeyCode::Plus, "Plus"},
    {KeyCode::Comma, "Comma"},
    {KeyCode::Minus, "Minus"},
    {KeyCode::Period, "Period"},
    {KeyCode::Slash, "Slash"},
    {KeyCode::Alpha0, "Alpha0"},
    {KeyCode::Alpha1, "Alpha1"},
    {KeyCode::Alpha2, "Alpha2"},
    {KeyCode::Alpha3, "Alpha3"},
    {KeyCode::Alpha4, "Alpha4"},
    {KeyCode::Alpha5, "Alpha5"},
    {KeyCode::Alpha6, "Alpha6"},
    {KeyCode::Alpha7, "Alpha7"},
    {KeyCode::Alpha8, "Alpha8"},
    {KeyCode::Alpha9, "Alpha9"},
    {KeyCode::Colon, "Colon"},
    {KeyCode::Semicolon, "Semicolon"},
    {KeyCode::Less, "Less"},
    {KeyCode::Equals, "Equals"},
    {KeyCode::Greater, "Greater"},
    {KeyCode::Question, "Question"},
    {KeyCode::At, "At"},
    {KeyCode::LeftBracket, "LeftBracket"},
    {KeyCode::Backslash, "Backslash"},
    {KeyCode::RightBracket, "RightBracket"},
    {KeyCode::Caret, "Caret"},
    {KeyCode::Underscore, "Underscore"},
    {KeyCode::BackQuote, "BackQuote"},
    {KeyCode::A, "A"},
    {KeyCode::B, "B"},
    {KeyCode::C, "C"},
    {KeyCode::D, "D"},
    {KeyCode::E, "E"},
    {KeyCode::F, "F"},
    {KeyCode::G, "G"},
    {KeyCode::H, "H"},
    {KeyCode::I, "I"},
    {KeyCode::J, "J"},
    {KeyCode::K, "K"},
    {KeyCode::L, "L"},
    {KeyCode::M, "M"},
    {KeyCode::N, "N"},
    {KeyCode::O, "O"},
    {KeyCode::P, "P"},
    {KeyCode::Q, "Q"},
    {KeyCode::R, "R"},
    {KeyCode::S, "S"},
    {KeyCode::T, "T"},
    {KeyCode::U, "U"},
    {KeyCode::V, "V"},
    {KeyCode::W, "W"},
    {KeyCode::X, "X"},
    {KeyCode::Y, "Y"},
    {KeyCode::Z, "Z"},
    {KeyCode::LeftCurlyBracket, "LeftCurlyBracket"},
    {KeyCode::Pipe, "Pipe"},
    {KeyCode::RightCurlyBracket, "RightCurlyBracket"},
    {KeyCode::Tilde, "Tilde"},
    {KeyCode::Delete, "Delete"},
    {KeyCode::Keypad0, "Keypad0"},
    {KeyCode::Keypad1, "Keypad1"},
    {KeyCode::Keypad2, "Keypad2"},
    {KeyCode::Keypad3, "Keypad3"},
    {KeyCode::Keypad4, "Keypad4"},
    {KeyCode::Keypad5, "Keypad5"},
    {KeyCode::Keypad6, "Keypad6"},
    {KeyCode::Keypad7, "Keypad7"},
    {KeyCode::Keypad8, "Keypad8"},
    {KeyCode::Keypad9, "Keypad9"},
    {KeyCode::KeypadPeriod, "KeypadPeriod"},
    {KeyCode::KeypadDivide, "KeypadDivide"},
    {KeyCode::KeypadMultiply, "KeypadMultiply"},
    {KeyCode::KeypadMinus, "KeypadMinus"},
    {KeyCode::KeypadPlus, "KeypadPlus"},
    {KeyCode::KeypadEnter, "KeypadEnter"},
    {KeyCode::KeypadEquals, "KeypadEquals"},
    {KeyCode::UpArrow, "UpArrow"},
    {KeyCode::DownArrow, "DownArrow"},
    {KeyCode::RightArrow, "RightArrow"},
    {KeyCode::LeftArrow, "LeftArrow"},
    {KeyCode::Insert, "Insert"},
    {KeyCode::Home, "Home"},
    {KeyCode::End, "End"},
    {KeyCode::PageUp, "PageUp"},
    {KeyCode::PageDown, "PageDown"},
    {KeyCode::F1, "F1"},
    {KeyCode::F2, "F2"},
    {KeyCode::F3, "F3"},
    {KeyCode::F4, "F4"},
    {KeyCode::F5, "F5"},
    {KeyCode::F6, "F6"},
    {KeyCode::F7, "F7"},
    {KeyCode::F8, "F8"},
    {KeyCode::F9, "F9"},
    {KeyCode::F10, "F10"},
    {KeyCode::F11, "F11"},
    {KeyCode::F12, "F12"},
    {KeyCode::F13, "F13"},
    {KeyCode::F14, "F14"},
    {KeyCode::F15, "F15"},
    {KeyCode::Numlock, "Numlock"},
    {KeyCode::CapsLock, "CapsLock"},
    {KeyCode::ScrollLock, "ScrollLock"},
    {KeyCode::Clear, "Clear"},
    {KeyCode::Print, "Print"},
    {KeyCode::Pause, "Pause"},
    {KeyCode::Menu, "Menu"},
    {KeyCode::LeftShift, "LeftShift"},
    {KeyCode::RightShift, "RightShift"},
    {KeyCode::LeftControl, "LeftControl"},
    {KeyCode::RightControl, "RightControl"},
    {KeyCode::LeftAlt, "LeftAlt"},
    {KeyCode::RightAlt, "RightAlt"},
    {KeyCode::LeftCommand, "LeftCommand"},
    {KeyCode::RightCommand, "RightCommand"},
};

// Ties the id that events carry (device) to the small fingerId inside touch, which is what readers
// see.
struct TouchSlot {
    Touch touch;
    int64_t device = 0;
    bool endPending = false;  // lifted in the frame it began: reported Ended a frame later
};

// A slot outlives its pad: unplugging only clears connected, so the ids of the other pads, which
// are their positions in the list, don't shift.
struct PadSlot {
    bool connected = false;
    int64_t device = 0;
    Gamepad pad;
};

// The Held fields last until a release or a loss of focus, while Down and Up record what happened
// this frame. A key pressed and released within one frame therefore has both Down and Up set and
// Held clear.
struct State {
    std::vector<RawEvent> events;
    glm::vec2 mousePosition{0.0f};
    glm::vec2 mouseDelta{0.0f};
    glm::vec2 scroll{0.0f};
    // One bit per mouse button, made by Bit.
    uint8_t mouseHeld = 0, mouseDown = 0, mouseUp = 0;
    std::array<uint8_t, 256> keyHeld{}, keyDown{}, keyUp{};
    // Number of nonzero entries in keyHeld, kept in step so that anyKey needs no scan.
    int keysHeld = 0;
    bool anyKeyDown = false;
    std::string text;
    std::vector<TouchSlot> touchSlots;
    std::vector<Touch> touches;  // the public view, rebuilt when the slots change
    std::vector<PadSlot> pads;   // indexed by small id
    std::vector<PadConnection> connections;
};

// Built on the first call, so it doesn't depend on the order in which other globals are
// initialised.
State& S() {
    static State state;
    return state;
}

// Callers check the button against kMouseButtonCount first; only buttons 0 to 7 have a bit in a
// uint8_t.
uint8_t Bit(int button) { return static_cast<uint8_t>(1u << button); }
// The result is used as an array index unchecked, so a key must be below 256, the size of the key
// arrays.
size_t Index(KeyCode key) { return static_cast<size_t>(key); }

// The public list holds copies, so it must be rebuilt after each change to a slot. Sorting is
// needed because slots stand in order of arrival: if finger 0 lifts while finger 1 stays, the next
// touch takes id 0 but is stored behind 1.
void RebuildTouches(State& s) {
    s.touches.clear();
    for (const TouchSlot& t : s.touchSlots) s.touches.push_back(t.touch);
    std::sort(s.touches.begin(), s.touches.end(),
              [](const Touch& a, const Touch& b) { return a.fingerId < b.fingerId; });
}

// Finds the touch that is still down for this device id. Slots that have ended, or are about to,
// are passed over, so the same finger can land again and get a new slot while its old touch is
// still being reported.
TouchSlot* FindTouch(State& s, int64_t device) {
    for (TouchSlot& t : s.touchSlots) {
        if (t.device == device && t.touch.phase != TouchPhase::Ended && t.touch.phase != TouchPhase::Canceled &&
            !t.endPending)
            return &t;
    }
    return nullptr;
}

// With ids 0 and 2 in use this gives 1. A finished touch keeps its id until BeginFrame erases its
// slot, so no two listed touches share one. The loop ends because the slots are finite.
int LowestFreeFingerId(const State& s) {
    for (int id = 0;; id++) {
        const bool used = std::any_of(s.touchSlots.begin(), s.touchSlots.end(),
                                      [id](const TouchSlot& t) { return t.touch.fingerId == id; });
        if (!used) return id;
    }
}

// Unplugged slots still hold their old device id, hence the check on connected.
PadSlot* FindPad(State& s, int64_t device) {
    for (PadSlot& p : s.pads) {
        if (p.connected && p.device == device) return &p;
    }
    return nullptr;
}

// Held input is turned into releases, so code waiting for an up sees one this frame. The up flags
// must be taken from the held ones before those are cleared. Touches become Canceled rather than
// Ended and go away at the next BeginFrame.
void ReleaseEverything(State& s) {
    for (size_t i = 0; i < s.keyHeld.size(); i++) {
        if (s.keyHeld[i]) s.keyUp[i] = 1;
        s.keyHeld[i] = 0;
    }
    s.keysHeld = 0;
    s.mouseUp |= s.mouseHeld;
    s.mouseHeld = 0;
    for (TouchSlot& t : s.touchSlots) t.touch.phase = TouchPhase::Canceled;
    for (PadSlot& p : s.pads) {
        p.pad.up |= p.pad.held;
        p.pad.held = 0;
    }
}

}  // namespace

// The view points at a string literal and stays valid for good. It is empty for a key that isn't
// in the table.
std::string_view KeyName(KeyCode key) {
    for (const KeyNameEntry& e : kKeyNames) {
        if (e.key == key) return e.name;
    }
    return {};
}

// The match is exact, including case: "Space" is found, "space" gives None.
KeyCode KeyFromName(std::string_view name) {
    for (const KeyNameEntry& e : kKeyNames) {
        if (e.name == name) return e.key;
    }
    return KeyCode::None;
}

// Tests a numeric range, so it depends on the order of the KeyCode values: whatever lies between
// the two ends counts as a modifier.
bool IsModifierKey(KeyCode key) { return key >= KeyCode::LeftShift && key <= KeyCode::RightCommand; }

// These builders set only the fields their event type uses and leave the rest at their defaults.
// Designated initialisers must follow the order in which RawEvent declares its fields.
RawEvent RawEvent::Key(KeyCode key, bool down, bool repeat) {
    return {.type = down ? Type::KeyDown : Type::KeyUp, .key = key, .repeat = repeat};
}
RawEvent RawEvent::Mouse(int button, bool down, glm::vec2 position) {
    return {.type = down ? Type::MouseDown : Type::MouseUp, .button = button, .position = position};
}
RawEvent RawEvent::MouseMoveTo(glm::vec2 position) { return {.type = Type::MouseMove, .position = position}; }
RawEvent RawEvent::Wheel(glm::vec2 notches) { return {.type = Type::MouseWheel, .delta = notches}; }
RawEvent RawEvent::TouchAt(Type type, int64_t finger, glm::vec2 position) {
    return {.type = type, .position = position, .device = finger};
}
RawEvent RawEvent::PadAdd(int64_t device, std::string name, std::string guid) {
    return {.type = Type::PadAdded, .device = device, .text = std::move(name), .guid = std::move(guid)};
}
RawEvent RawEvent::PadRemove(int64_t device) { return {.type = Type::PadRemoved, .device = device}; }
RawEvent RawEvent::PadButtonEvent(int64_t device, GamepadButton button, bool down) {
    return {
        .type = down ? Type::PadButtonDown : Type::PadButtonUp, .button = static_cast<int>(button), .device = device};
}
RawEvent RawEvent::PadAxisEvent(int64_t device, GamepadAxis axis, float value) {
    return {.type = Type::PadAxis, .axis = static_cast<int>(axis), .value = value, .device = device};
}
RawEvent RawEvent::TextInput(std::string text) { return {.type = Type::Text, .text = std::move(text)}; }
RawEvent RawEvent::FocusChange(bool focused) { return {.type = Type::Focus, .focused = focused}; }

// The mouse position is kept, since the next mouse event measures its delta from it.
void RawInput::BeginFrame() {
    State& s = S();
    s.events.clear();
    s.mouseDelta = glm::vec2(0.0f);
    s.scroll = glm::vec2(0.0f);
    s.mouseDown = s.mouseUp = 0;
    s.keyDown.fill(0);
    s.keyUp.fill(0);
    s.anyKeyDown = false;
    s.text.clear();
    s.connections.clear();
    for (PadSlot& p : s.pads) p.pad.down = p.pad.up = 0;

    // Finished touches must go before the loop below marks delayed ones Ended; the other way
    // round, those would be erased before anyone saw them end.
    std::erase_if(s.touchSlots, [](const TouchSlot& t) {
        return t.touch.phase == TouchPhase::Ended || t.touch.phase == TouchPhase::Canceled;
    });
    for (TouchSlot& t : s.touchSlots) {
        t.touch.deltaPosition = glm::vec2(0.0f);
        // A tap pushed whole in frame 1 reads Began in frame 1, Ended in frame 2, and is gone in
        // frame 3.
        if (t.endPending) {
            t.touch.phase = TouchPhase::Ended;
            t.endPending = false;
        } else {
            // Holds until a move arrives; a finger that rests sends no events.
            t.touch.phase = TouchPhase::Stationary;
        }
    }
    RebuildTouches(s);
}

// Applies one event to the state right away, so the order of calls matters.
void RawInput::Push(const RawEvent& e) {
    State& s = S();
    // Recorded before any filtering, so frameEvents also shows events ignored below, such as key
    // repeats.
    s.events.push_back(e);
    using T = RawEvent::Type;
    switch (e.type) {
    case T::KeyDown: {
        // Auto-repeat must not look like a new press.
        if (e.key == KeyCode::None || e.repeat) break;
        const size_t i = Index(e.key);
        // Counted only on the change from up to down, so a second down for the same key doesn't
        // upset keysHeld.
        if (!s.keyHeld[i]) s.keysHeld++;
        s.keyHeld[i] = 1;
        s.keyDown[i] = 1;
        s.anyKeyDown = true;
        break;
    }
    case T::KeyUp: {
        if (e.key == KeyCode::None) break;
        const size_t i = Index(e.key);
        // An up for a key that isn't held, say after focus was lost, still sets keyUp but leaves
        // the count alone.
        if (s.keyHeld[i]) s.keysHeld--;
        s.keyHeld[i] = 0;
        s.keyUp[i] = 1;
        break;
    }
    case T::MouseDown:
    case T::MouseUp: {
        // Each event adds its step from the last known position, so moves from x = 10 to 12 and
        // then 15 give a delta of 5. A click may bring a new position too, and it is taken even if
        // the button is out of range.
        s.mouseDelta += e.position - s.mousePosition;
        s.mousePosition = e.position;
        if (e.button < 0 || e.button >= kMouseButtonCount) break;
        if (e.type == T::MouseDown) {
            s.mouseHeld |= Bit(e.button);
            s.mouseDown |= Bit(e.button);
        } else {
            s.mouseHeld &= static_cast<uint8_t>(~Bit(e.button));
            s.mouseUp |= Bit(e.button);
        }
        break;
    }
    case T::MouseMove:
        s.mouseDelta += e.position - s.mousePosition;
        s.mousePosition = e.position;
        break;
    case T::MouseWheel: s.scroll += e.delta; break;
    case T::TouchDown: {
        if (FindTouch(s, e.device)) break;  // a second down for a finger that is down
        TouchSlot slot;
        slot.device = e.device;
        slot.touch.fingerId = LowestFreeFingerId(s);
        slot.touch.position = e.position;
        slot.touch.phase = TouchPhase::Began;
        s.touchSlots.push_back(slot);
        RebuildTouches(s);
        break;
    }
    case T::TouchMove:
    case T::TouchUp: {
        TouchSlot* t = FindTouch(s, e.device);
        if (!t) break;
        // The step must be added before the position is overwritten.
        t->touch.deltaPosition += e.position - t->touch.position;
        t->touch.position = e.position;
        if (e.type == T::TouchUp) {
            // Going straight to Ended would hide Began from code that polls once a frame, so the
            // end waits for the next BeginFrame.
            if (t->touch.phase == TouchPhase::Began) t->endPending = true;
            else t->touch.phase = TouchPhase::Ended;
        } else if (t->touch.phase != TouchPhase::Began) {
            t->touch.phase = TouchPhase::Moved;
        }
        RebuildTouches(s);
        break;
    }
    case T::PadAdded: {
        if (FindPad(s, e.device)) break;
        size_t id = 0;
        while (id < s.pads.size() && s.pads[id].connected) id++;
        // Lowest unplugged slot first: if pads 0 and 1 are present and 0 is pulled out, the next
        // pad becomes 0. The list grows only when every slot is taken.
        if (id == s.pads.size()) s.pads.emplace_back();
        PadSlot& slot = s.pads[id];
        // Clears buttons and axes left by the slot's previous pad.
        slot = PadSlot();
        slot.connected = true;
        slot.device = e.device;
        slot.pad.id = static_cast<int>(id);
        slot.pad.name = e.text;
        slot.pad.guid = e.guid;
        s.connections.push_back({static_cast<int>(id), true});
        break;
    }
    case T::PadRemoved: {
        PadSlot* p = FindPad(s, e.device);
        if (!p) break;
        // From here on GetPad returns nullptr for this id, and further events from the device are
        // dropped.
        p->connected = false;
        s.connections.push_back({p->pad.id, false});
        break;
    }
    case T::PadButtonDown:
    case T::PadButtonUp: {
        PadSlot* p = FindPad(s, e.device);
        // The range check also keeps the shift below within bounds; events from a pad that was
        // never added are ignored.
        if (!p || e.button < 0 || e.button >= kGamepadButtonCount) break;
        const uint32_t bit = 1u << e.button;
        if (e.type == T::PadButtonDown) {
            p->pad.held |= bit;
            p->pad.down |= bit;
        } else {
            p->pad.held &= ~bit;
            p->pad.up |= bit;
        }
        break;
    }
    case T::PadAxis: {
        PadSlot* p = FindPad(s, e.device);
        if (!p || e.axis < 0 || e.axis >= kGamepadAxisCount) break;
        p->pad.axes[static_cast<size_t>(e.axis)] = e.value;
        break;
    }
    case T::Text: s.text += e.text; break;
    case T::Focus:
        Application::isFocused = e.focused;
        // Keys released while another window has focus never reach us: let go of everything.
        if (!e.focused) {
            ReleaseEverything(s);
            RebuildTouches(s);
        }
        break;
    }
}

// The span looks straight into the event list, so it is good only until the next Push or
// BeginFrame.
std::span<const RawEvent> RawInput::frameEvents() { return S().events; }

glm::vec2 RawInput::mousePosition() { return S().mousePosition; }
glm::vec2 RawInput::mouseDelta() { return S().mouseDelta; }
glm::vec2 RawInput::mouseScrollDelta() { return S().scroll; }

bool RawInput::MouseButton(int button) {
    return button >= 0 && button < kMouseButtonCount && (S().mouseHeld & Bit(button)) != 0;
}
bool RawInput::MouseButtonDown(int button) {
    return button >= 0 && button < kMouseButtonCount && (S().mouseDown & Bit(button)) != 0;
}
bool RawInput::MouseButtonUp(int button) {
    return button >= 0 && button < kMouseButtonCount && (S().mouseUp & Bit(button)) != 0;
}

// Names must match exactly, and an unknown one reads 0. The wheel is scaled, so three notches give
// 0.3.
float RawInput::Axis(std::string_view name) {
    const State& s = S();
    if (name == "Mouse X") return s.mouseDelta.x;
    if (name == "Mouse Y") return s.mouseDelta.y;
    if (name == "Mouse ScrollWheel") return s.scroll.y * 0.1f;
    return 0.0f;
}

bool RawInput::Key(KeyCode key) { return key != KeyCode::None && S().keyHeld[Index(key)] != 0; }
bool RawInput::KeyDown(KeyCode key) { return key != KeyCode::None && S().keyDown[Index(key)] != 0; }
bool RawInput::KeyUp(KeyCode key) { return key != KeyCode::None && S().keyUp[Index(key)] != 0; }
// Covers keys and mouse buttons, not touches or pads. A key tapped within one frame shows up in
// anyKeyDown but not here.
bool RawInput::anyKey() { return S().keysHeld > 0 || S().mouseHeld != 0; }
bool RawInput::anyKeyDown() { return S().anyKeyDown || S().mouseDown != 0; }
const std::string& RawInput::inputString() { return S().text; }

std::span<const Touch> RawInput::touches() { return S().touches; }
int RawInput::touchCount() { return static_cast<int>(S().touches.size()); }

std::span<const PadConnection> RawInput::padConnections() { return S().connections; }

// The pointer leads into the slot list, which may move when a pad is added, so fetch it again
// rather than keeping it.
const Gamepad* RawInput::GetPad(int id) {
    State& s = S();
    if (id < 0 || static_cast<size_t>(id) >= s.pads.size() || !s.pads[static_cast<size_t>(id)].connected)
        return nullptr;
    return &s.pads[static_cast<size_t>(id)].pad;
}

// Ids come out in ascending order, because a slot's id is its position in the list.
std::vector<int> RawInput::padIds() {
    std::vector<int> ids;
    for (const PadSlot& p : S().pads) {
        if (p.connected) ids.push_back(p.pad.id);
    }
    return ids;
}

bool RawInput::HasFocus() { return Application::isFocused; }
float RawInput::dpi() { return Screen::dpi; }

// Application::isFocused lies outside State and keeps its value.
void RawInput::ResetForTests() { S() = State(); }

}  // namespace engine
