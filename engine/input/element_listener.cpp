/*
 * Waits for the player to press or move something on one controller and binds it to an action.
 * Start notes what is already held and enters the listener in a registry, and RunListeners polls
 * the registered ones. Poll takes the first acceptable element from NextCandidate, settles
 * conflicts with other bindings, and Bind stores the result, raises mapped and ends the session.
 * The filter and the event handlers may stop or restart the listener while it is being polled, so
 * a session number taken beforehand tells whether the work in progress still counts.
 */
#include "engine/input/element_listener.h"

#include <algorithm>
#include <cmath>

#include "engine/input/detail/frame_hooks.h"
#include "engine/time.h"

namespace engine::input {

namespace {

// An axis counts as pressed once it passes half-way.
constexpr float kAxisPress = 0.5f;
// Pixels of pointer travel in one frame that count as moving a mouse axis.
constexpr float kMouseAxisPress = 20.0f;

// Holds plain pointers and owns nothing; the destructor takes a listener out, so no entry outlives
// its object.
std::vector<ElementListener*>& Registry() {
    static std::vector<ElementListener*> listeners;
    return listeners;
}

// Adding a listener twice has no effect, so it is not polled twice in one pass.
void Register(ElementListener* l) {
    auto& r = Registry();
    if (std::find(r.begin(), r.end(), l) == r.end()) r.push_back(l);
}

void Unregister(ElementListener* l) { std::erase(Registry(), l); }

bool Registered(ElementListener* l) {
    const auto& r = Registry();
    return std::find(r.begin(), r.end(), l) != r.end();
}

// Finds the player by comparing addresses, without reading through the pointer. Null means no
// current player has this map.
Player* OwnerOf(const ControllerMap* map) {
    for (Player* p : Players()) {
        for (const auto& m : p->maps()) {
            if (m.get() == map) return p;
        }
    }
    return nullptr;
}

// Buttons clash whenever the element is the same. Axes clash unless they use opposite halves:
// Positive against Negative on one stick axis is no conflict, Full against either is.
bool RangesOverlap(const Binding& b, const ElementCandidate& c) {
    if (b.element != c.element) return false;
    if (b.element.type == ElementType::Button) return true;
    return b.range == AxisRange::Full || c.range == AxisRange::Full || b.range == c.range;
}

// For the keyboard the element's index is the key code, so key is filled in only there.
ElementCandidate Candidate(ControllerType type, int controllerId, ElementRef element, AxisRange range) {
    ElementCandidate c;
    c.controllerType = type;
    c.controllerId = controllerId;
    c.element = element;
    c.range = range;
    if (type == ControllerType::Keyboard) c.key = static_cast<KeyCode>(element.index);
    c.name = ElementName(element);
    return c;
}

float PadAxis(const Gamepad& pad, int axis) { return pad.axes[static_cast<size_t>(axis)]; }

}  // namespace

namespace detail {

// Works on a copy because handlers may start, stop or destroy listeners during the pass.
// Registered is asked before the pointer is used, so a listener destroyed by an earlier handler is
// skipped. One first registered during the pass waits for the next.
void RunListeners() {
    const std::vector<ElementListener*> listeners = Registry();
    for (ElementListener* l : listeners) {
        if (Registered(l) && l->isListening()) l->Poll();
    }
}

void ForgetListeners() {
    for (ElementListener* l : Registry()) l->Forget();
    Registry().clear();
}

}  // namespace detail

ElementListener::ElementListener() = default;

// Leaves the registry without raising stopped.
ElementListener::~ElementListener() { Unregister(this); }

void ElementListener::RemoveAllHandlers() {
    mapped.Clear();
    stopped.Clear();
    conflictFound.Clear();
}

bool ElementListener::StillHeld(const ElementRef& e, int controllerId) const {
    switch (e.controller) {
    case ControllerType::Keyboard: return RawInput::Key(static_cast<KeyCode>(e.index));
    case ControllerType::Mouse: return e.type == ElementType::Button && RawInput::MouseButton(e.index);
    case ControllerType::Joystick: {
        const Gamepad* pad = RawInput::GetPad(controllerId);
        if (!pad) return false;
        if (e.type == ElementType::Button) return (pad->held & (1u << e.index)) != 0;
        return std::fabs(PadAxis(*pad, e.index)) >= kAxisPress;
    }
    }
    return false;
}

// Ends a running session first, which raises stopped, even if the new context is then refused. A
// context without a map, with an unknown action or with a map no player owns leaves the listener
// idle.
void ElementListener::Start(const Context& c) {
    Stop();
    if (!c.map || c.actionId < 0 || !GetConfiguration().GetAction(c.actionId)) return;
    player = OwnerOf(c.map);
    if (!player) return;
    context = c;
    // Poll looks the map up by this id each time instead of keeping the pointer, because the map
    // may vanish with its controller.
    mapId = c.map->id;
    startTime = Time::unscaledTime();
    // Whatever is held now must be let go before it can be chosen. Otherwise the press that opened
    // the rebinding screen could be taken as the answer.
    heldAtStart.clear();
    lastAxes.clear();
    const ControllerMap& map = *c.map;
    switch (map.type) {
    case ControllerType::Keyboard:
        for (int k = 1; k < 256; k++) {
            if (RawInput::Key(static_cast<KeyCode>(k))) heldAtStart.push_back(KeyElement(static_cast<KeyCode>(k)));
        }
        break;
    case ControllerType::Mouse:
        for (int b = 0; b < kMouseButtonCount; b++) {
            if (RawInput::MouseButton(b)) heldAtStart.push_back(MouseButtonElement(b));
        }
        break;
    case ControllerType::Joystick:
        if (const Gamepad* pad = RawInput::GetPad(map.controllerId)) {
            for (int b = 0; b < kGamepadButtonCount; b++) {
                if (pad->held & (1u << b)) heldAtStart.push_back(PadButtonElement(static_cast<GamepadButton>(b)));
            }
            for (int a = 0; a < kGamepadAxisCount; a++) {
                if (std::fabs(PadAxis(*pad, a)) >= kAxisPress)
                    heldAtStart.push_back(PadAxisElement(static_cast<GamepadAxis>(a)));
            }
            // Starting from the current values keeps an axis that is already past half-way from
            // looking like a fresh push on the first poll.
            lastAxes.assign(pad->axes.begin(), pad->axes.end());
        }
        break;
    }
    listening = true;
    // Each successful Start gets a new number, which lets code that called a handler notice a
    // restart even though listening is true again.
    session++;
    Register(this);
}

// The flag and the registry entry are cleared before the event, so a handler may call Start again
// at once. Calling it while idle raises nothing.
void ElementListener::Stop() {
    if (!listening) return;
    listening = false;
    Unregister(this);
    stopped.Invoke();
}

// Gathers this frame's presses in a fixed order and returns the first one the filter accepts, so
// buttons come before axes and the wheel before pointer movement. It also updates heldAtStart and
// lastAxes, so it must run on each poll even when nothing comes of it.
bool ElementListener::NextCandidate(const ControllerMap& map, ElementCandidate& out) {
    using T = RawEvent::Type;
    const bool wholeAxis = context.range == AxisRange::Full;
    std::vector<ElementCandidate> found;

    // True as well for an element that was not held at the start, as only those are in the list.
    auto releasedSinceStart = [this](const ElementRef& e) {
        auto it = std::find(heldAtStart.begin(), heldAtStart.end(), e);
        if (it == heldAtStart.end()) return true;
        return false;
    };
    auto letGo = [this](const ElementRef& e) { std::erase(heldAtStart, e); };

    switch (map.type) {
    case ControllerType::Keyboard:
        for (const RawEvent& e : RawInput::frameEvents()) {
            const ElementRef element = KeyElement(e.key);
            // Releases are handled in event order, so a key held at the start that goes up and
            // down again within one frame is accepted.
            if (e.type == T::KeyUp) letGo(element);
            // A key cannot stand for a whole axis, so with a Full range it is ignored; buttons are
            // treated the same way below.
            if (e.type != T::KeyDown || e.repeat || e.key == KeyCode::None || wholeAxis) continue;
            if (!releasedSinceStart(element)) continue;
            if (options.ignoreModifierKeys && IsModifierKey(e.key)) continue;
            found.push_back(Candidate(ControllerType::Keyboard, 0, element, AxisRange::Full));
        }
        break;
    case ControllerType::Mouse: {
        for (const RawEvent& e : RawInput::frameEvents()) {
            const ElementRef element = MouseButtonElement(e.button);
            if (e.type == T::MouseUp) letGo(element);
            if (e.type != T::MouseDown || wholeAxis || !releasedSinceStart(element)) continue;
            found.push_back(Candidate(ControllerType::Mouse, 0, element, AxisRange::Full));
        }
        // Leaves the switch, not the function: buttons already found are still offered.
        if (options.ignoreMouseAxes) break;
        const glm::vec2 moved = RawInput::mouseDelta();
        const glm::vec2 wheel = RawInput::mouseScrollDelta();
        auto offerAxis = [&](MouseAxis axis, float v) {
            const AxisRange side = v > 0.0f ? AxisRange::Positive : AxisRange::Negative;
            found.push_back(
                Candidate(ControllerType::Mouse, 0, MouseAxisElement(axis), wholeAxis ? AxisRange::Full : side));
        };
        if (wheel.y != 0.0f) offerAxis(MouseAxis::Wheel, wheel.y);
        // Movement has to reach the threshold within one frame. With moved.x at -25 the horizontal
        // axis is offered, as Negative, or as Full when a whole axis is wanted; at -15 it is not.
        if (std::fabs(moved.x) >= kMouseAxisPress) offerAxis(MouseAxis::Horizontal, moved.x);
        if (std::fabs(moved.y) >= kMouseAxisPress) offerAxis(MouseAxis::Vertical, moved.y);
        break;
    }
    case ControllerType::Joystick: {
        const Gamepad* pad = RawInput::GetPad(map.controllerId);
        if (!pad) break;
        for (int b = 0; b < kGamepadButtonCount; b++) {
            const uint32_t bit = 1u << b;
            const ElementRef element = PadButtonElement(static_cast<GamepadButton>(b));
            // The up bit is tested besides held because a button released and pressed again within
            // one frame is held once more by now.
            if (!releasedSinceStart(element) && ((pad->up & bit) || !(pad->held & bit))) letGo(element);
            if (!(pad->down & bit) || wholeAxis || !releasedSinceStart(element)) continue;
            found.push_back(Candidate(ControllerType::Joystick, map.controllerId, element, AxisRange::Full));
        }
        // Fills in zeros only when there are too few values, as when Start found no pad; values
        // already stored are kept.
        lastAxes.resize(kGamepadAxisCount, 0.0f);
        for (int a = 0; a < kGamepadAxisCount; a++) {
            const float v = PadAxis(*pad, a);
            const float before = lastAxes[static_cast<size_t>(a)];
            lastAxes[static_cast<size_t>(a)] = v;
            const ElementRef element = PadAxisElement(static_cast<GamepadAxis>(a));
            // An axis held at the start is crossed off once it drops below half-way, and can be
            // chosen only by a later push.
            if (!releasedSinceStart(element)) {
                if (std::fabs(v) < kAxisPress) letGo(element);
                continue;
            }
            // Only the crossing counts: 0.3 followed by -0.7 offers the axis, as Negative unless a
            // whole axis is wanted, while 0.6 followed by 0.8 offers nothing.
            if (std::fabs(v) < kAxisPress || std::fabs(before) >= kAxisPress) continue;
            const AxisRange side = v > 0.0f ? AxisRange::Positive : AxisRange::Negative;
            found.push_back(
                Candidate(ControllerType::Joystick, map.controllerId, element, wholeAxis ? AxisRange::Full : side));
        }
        break;
    }
    }

    // The filter is outside code and may call Stop or Start. A changed session means these
    // candidates belong to an earlier request and are dropped.
    const uint64_t mine = session;
    for (ElementCandidate& c : found) {
        if (options.isElementAllowed) {
            const bool allowed = options.isElementAllowed(c);
            if (!listening || session != mine) return false;  // the filter stopped us
            if (!allowed) continue;
        }
        out = std::move(c);
        return true;
    }
    return false;
}

void ElementListener::Poll() {
    if (!listening) return;
    ControllerMap* map = player ? player->GetMapById(mapId) : nullptr;
    if (!map) {  // its controller went away
        Stop();
        return;
    }
    // A timeout of 0 or less means no limit. With 5, a session started at 12 ends at the first
    // poll at 17 or later, before that frame's input is looked at.
    if (options.timeout > 0.0f && Time::unscaledTime() - startTime >= options.timeout) {
        Stop();
        return;
    }
    const uint64_t mine = session;
    ElementCandidate candidate;
    if (!NextCandidate(*map, candidate)) return;

    if (options.checkForConflicts) {
        ElementConflict conflict;
        conflict.candidate = candidate;
        conflict.actionId = context.actionId;
        for (const auto& m : player->maps()) {
            // Conflicts are sought on the same controller and within the same category, but across
            // all its layouts.
            if (m->type != map->type || m->controllerId != map->controllerId || m->categoryId != map->categoryId)
                continue;
            for (const Binding& b : m->bindings) {
                // The binding about to be replaced does not conflict with its own successor.
                if (b.id == context.bindingToReplace || !RangesOverlap(b, candidate)) continue;
                conflict.conflicts.push_back({m->id, b.id, b.actionId});
            }
        }
        if (!conflict.conflicts.empty()) {
            conflictFound.Invoke(conflict);
            // A handler that stopped or restarted the listener has made its own decision, so the
            // candidate is dropped and the response is not read.
            if (!listening || session != mine) return;
            switch (conflict.Response()) {
            case ConflictResponse::Cancel: Stop(); return;
            case ConflictResponse::Replace:
                for (const ConflictingBinding& c : conflict.conflicts) {
                    // Each owner is looked up again by id, because the handler may have changed
                    // the player's maps.
                    if (ControllerMap* owner = player->GetMapById(c.mapId)) owner->DeleteBinding(c.bindingId);
                }
                break;
            case ConflictResponse::Add: break;
            }
            // The pointer from before the event may be stale for the same reason, so it is fetched
            // anew before binding.
            map = player->GetMapById(mapId);
            if (!map) {
                Stop();
                return;
            }
        }
    }
    Bind(*map, candidate);
}

// The requested range picks the direction the action is pushed, while the candidate's range says
// which part of the device axis does it. Asking for Negative and pressing a key gives a Full
// binding that contributes Negative.
void ElementListener::Bind(ControllerMap& map, const ElementCandidate& candidate) {
    const Pole pole = context.range == AxisRange::Negative ? Pole::Negative : Pole::Positive;
    const AxisRange range = candidate.element.type == ElementType::Axis ? candidate.range : AxisRange::Full;
    int bindingId = 0;
    // Changing the binding in place keeps its id. If it has been deleted meanwhile, a new one is
    // added instead.
    if (Binding* existing = context.bindingToReplace >= 0 ? map.GetBinding(context.bindingToReplace) : nullptr) {
        existing->element = candidate.element;
        existing->range = range;
        existing->contribution = pole;
        existing->invert = false;
        bindingId = existing->id;
    } else {
        Binding b;
        b.actionId = context.actionId;
        b.element = candidate.element;
        b.range = range;
        b.contribution = pole;
        bindingId = map.AddBinding(b).id;
    }
    MappedInfo info;
    info.map = &map;
    info.bindingId = bindingId;
    info.actionId = context.actionId;
    info.element = candidate;
    // mapped comes before stopped. If its handler started listening for the next action, the
    // session differs and that new session is left running; if it only stopped, the Stop here does
    // nothing.
    const uint64_t mine = session;
    mapped.Invoke(info);
    if (session == mine) Stop();
}

}  // namespace engine::input
