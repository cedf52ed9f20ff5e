#pragma once
// Pointer event delivery. Each frame the event system reads one frame of plain pointer data (the
// mouse and its three buttons, the wheel, the touches) and of typing from its input source, hits
// the interface through the ray casters, and sends enter and exit, press, drag, release, click,
// drop and scroll to the handlers found up the hierarchy from the topmost hit. On release the
// order is up, click (while the press is still eligible), drop, end drag. A drag starts once the
// pointer has moved the drag threshold from the press; when the drag handler differs from the
// press handler, the press gets its up then and loses its click.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/ui/events.h"

namespace engine::ui {

class Canvas;

// One frame of input as the event system needs it: plain data, fed by the input layer's raw
// queries in the program and by hand in tests.
struct PointerFrame {
    bool mousePresent = true;
    glm::vec2 mousePosition{0.0f};               // pixels from the bottom left
    bool buttonHeld[3] = {false, false, false};  // left, right, middle
    bool buttonDown[3] = {false, false, false};  // went down this frame
    bool buttonUp[3] = {false, false, false};    // went up this frame
    glm::vec2 scroll{0.0f};

    enum class Phase { Began, Moved, Stationary, Ended, Canceled };
    struct Touch {
        int id = 0;
        glm::vec2 position{0.0f};
        Phase phase = Phase::Began;
    };
    std::vector<Touch> touches;
};

enum class EditKey { Backspace, Delete, Left, Right, Home, End, Submit };

struct TextFrame {
    std::string typed;          // UTF-8 text typed this frame
    std::vector<EditKey> keys;  // editing keys pressed this frame, in order
};

class InputSource {
public:
    virtual ~InputSource() = default;
    virtual PointerFrame ReadPointer() = 0;
    virtual TextFrame ReadText() = 0;
    // Asks the platform to deliver typing (and show a keyboard where there is one).
    virtual void SetTextInput(bool active) {}
};

// An input source filled by hand: each Read hands out what was set and clears the edges.
class ManualInput : public InputSource {
public:
    PointerFrame pointer;
    TextFrame text;
    bool textInputActive = false;

    PointerFrame ReadPointer() override;
    TextFrame ReadText() override;
    void SetTextInput(bool active) override { textInputActive = active; }

    // Helpers for tests: the mouse moves, a button goes down or up (edges last one read).
    void MoveMouse(glm::vec2 p) { pointer.mousePosition = p; }
    void Press(int button = 0);
    void Release(int button = 0);
};

// Hits the graphics of its canvas (on the same object) in reverse draw order: raycast targets only,
// under groups that block, inside their masks, on active objects.
class GraphicRaycaster : public Component {
public:
    void Raycast(glm::vec2 screenPoint, std::vector<RaycastResult>& results) const;
    int sortOrder() const;
};

class EventSystem : public Component {
public:
    EventSystem();
    ~EventSystem() override;
    EventSystem(const EventSystem&) = delete;

    static EventSystem* current();

    int pixelDragThreshold = 10;
    // Where the frames come from; nothing is delivered without one. Not owned.
    InputSource* source = nullptr;

    // Every enabled ray caster's hits, topmost first.
    void RaycastAll(glm::vec2 screenPoint, std::vector<RaycastResult>& results) const;
    // Whether the pointer is over an interface element (the world clickers ask, ignoring their
    // own full-screen target when they pass it).
    bool IsPointerOverUi(int pointerId = PointerEventData::kMouseLeft, const GameObject* ignore = nullptr) const;
    // The pointer's data of the last frame, or nullptr for an unknown pointer.
    const PointerEventData* PointerData(int pointerId) const;

    GameObject* currentSelectedGameObject() const { return selected; }
    void SetSelectedGameObject(GameObject* object);
    // The typing of this frame, for the selected object.
    const TextFrame& textThisFrame() const { return text; }

    // One frame of input now (the component's update calls it).
    void Process();

protected:
    void Update() override { Process(); }
    int ExecutionOrder() const override { return -1000; }
    void OnEnable() override;
    void OnDisable() override;

private:
    PointerEventData& Data(int id);
    void ProcessMouse(const PointerFrame& frame);
    void ProcessTouches(const PointerFrame& frame);
    void ProcessPress(PointerEventData& data, bool pressed, bool released);
    void ProcessDrag(PointerEventData& data);
    void ProcessMove(PointerEventData& data);
    void HandleExitAndEnter(PointerEventData& data, GameObject* newEnter);
    void ReleasePointer(PointerEventData& data, GameObject* currentOver);
    void DeselectIfSelectionChanged(GameObject* currentOver);
    void Forget(const GameObject& o);

    std::unordered_map<int, PointerEventData> pointers;
    std::vector<int> liveTouches;
    GameObject* selected = nullptr;
    TextFrame text;
    glm::vec2 lastMouse{0.0f};
    bool mouseSeen = false;
    ScopedConnection destroyedHook;
};

}  // namespace engine::ui
