#pragma once
// Listens for the next element the player presses and binds it to an action in one map: the core
// of every rebinding screen.
//
// Start(context) arms it. From then on, once per frame, it takes the first element pressed on the
// map's controller (an element held when listening started counts only after it was let go, so
// the press that opened the listening is not captured), drops modifier keys or mouse axes when
// the options say so, asks isElementAllowed, and for a whole-axis field takes only axes. Is the
// element bound already on the same controller in a map of the same category (the binding being
// replaced aside), conflictFound asks what to do; a handler answers with Respond, no answer
// cancels, and a cancel stops listening. Otherwise the binding is made (replacing the context's
// binding when the map holds it, else added), mapped is raised and listening stops.
// Stop() is safe at any time, also from inside a handler, and raises stopped once per listening.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/input/elements.h"
#include "engine/input/input.h"

namespace engine::input {

struct ElementCandidate {
    ControllerType controllerType = ControllerType::Keyboard;
    int controllerId = 0;
    ElementRef element;
    AxisRange range = AxisRange::Full;  // an axis pushed one way offers that side
    KeyCode key = KeyCode::None;        // for a keyboard element
    std::string name;                   // the element's name, "Q" or "Right Mouse Button"
};

enum class ConflictResponse { Cancel, Replace, Add };

struct ConflictingBinding {
    int mapId = 0;
    int bindingId = 0;
    int actionId = 0;
};

class ElementConflict {
public:
    ElementCandidate candidate;
    int actionId = -1;
    std::vector<ConflictingBinding> conflicts;

    // Replace removes the other bindings, Add keeps them beside the new one.
    void Respond(ConflictResponse r) {
        response = r;
        answered = true;
    }
    ConflictResponse Response() const { return answered ? response : ConflictResponse::Cancel; }

private:
    ConflictResponse response = ConflictResponse::Cancel;
    bool answered = false;
};

class ElementListener {
public:
    struct Context {
        int actionId = -1;
        ControllerMap* map = nullptr;
        AxisRange range = AxisRange::Positive;  // the field: a whole axis, or one side
        int bindingToReplace = -1;              // an id in the map; -1 adds a binding
    };
    struct Options {
        float timeout = 0.0f;  // unscaled seconds; 0 listens until stopped
        std::function<bool(const ElementCandidate&)> isElementAllowed;
        bool ignoreModifierKeys = false;
        bool ignoreMouseAxes = true;
        bool checkForConflicts = true;
    };
    struct MappedInfo {
        ControllerMap* map = nullptr;
        int bindingId = 0;
        int actionId = 0;
        ElementCandidate element;
    };

    Options options;
    engine::Event<const MappedInfo&> mapped;
    engine::Event<> stopped;
    engine::Event<ElementConflict&> conflictFound;

    ElementListener();
    ~ElementListener();
    ElementListener(const ElementListener&) = delete;
    ElementListener& operator=(const ElementListener&) = delete;

    // Stops a listening in progress first. A context without a map or action only stops.
    void Start(const Context& context);
    void Stop();
    bool isListening() const { return listening; }
    void RemoveAllHandlers();

    // Called by the frame step.
    void Poll();
    void Forget() { listening = false; }

private:
    bool NextCandidate(const ControllerMap& map, ElementCandidate& out);
    bool StillHeld(const ElementRef& element, int controllerId) const;
    void Bind(ControllerMap& map, const ElementCandidate& candidate);

    bool listening = false;
    uint64_t session = 0;  // a handler may stop and start again; what it started is left alone
    Player* player = nullptr;
    int mapId = 0;
    Context context;
    double startTime = 0.0;
    std::vector<ElementRef> heldAtStart;
    std::vector<float> lastAxes;  // the pad's axes last frame, to see one cross the half-way mark
};

}  // namespace engine::input
