#pragma once
// Pointer events: the data every handler gets, the handler interfaces a component implements,
// and the delivery helpers. A handler is found from the object hit up through its parents: the
// first object with an active and enabled component of that interface takes the event.
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/component.h"
#include "engine/game_object.h"

namespace engine::ui {

class Graphic;

struct RaycastResult {
    GameObject* gameObject = nullptr;
    Graphic* graphic = nullptr;
    glm::vec2 screenPosition{0.0f};
    int order = 0;  // 0 is the topmost hit
    bool isValid() const { return gameObject != nullptr; }
};

class BaseEventData {
public:
    virtual ~BaseEventData() = default;
    // Marks the event as dealt with; handlers further along may test it and stand back.
    void Use() { usedFlag = true; }
    bool used() const { return usedFlag; }
    void Reset() { usedFlag = false; }

private:
    bool usedFlag = false;
};

class PointerEventData : public BaseEventData {
public:
    enum class InputButton { Left = 0, Right = 1, Middle = 2 };
    // Mouse pointers carry -1 (left), -2 (right) and -3 (middle); touches 0 and up.
    static constexpr int kMouseLeft = -1, kMouseRight = -2, kMouseMiddle = -3;

    int pointerId = kMouseLeft;
    InputButton button = InputButton::Left;
    glm::vec2 position{0.0f};  // screen pixels from the bottom left
    glm::vec2 delta{0.0f};     // since the previous frame
    glm::vec2 pressPosition{0.0f};
    glm::vec2 scrollDelta{0.0f};
    double clickTime = 0.0;  // unscaled seconds of the last press
    int clickCount = 0;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;

    GameObject* pointerEnter = nullptr;     // the object the pointer is over
    GameObject* pointerPress = nullptr;     // the object that took the press
    GameObject* rawPointerPress = nullptr;  // the object hit at the press, handler or not
    GameObject* lastPress = nullptr;
    GameObject* pointerDrag = nullptr;  // the object that takes the drag
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    std::vector<GameObject*> hovered;  // every object entered, from the hit up

    bool IsPointerMoving() const { return delta.x * delta.x + delta.y * delta.y > 0.0f; }
    // Drops every reference to an object that is going away.
    void Forget(const GameObject& o);
};

class IPointerEnterHandler {
public:
    virtual ~IPointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& e) = 0;
};
class IPointerExitHandler {
public:
    virtual ~IPointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& e) = 0;
};
class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& e) = 0;
};
class IInitializePotentialDragHandler {
public:
    virtual ~IInitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& e) = 0;
};
class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& e) = 0;
};
class IDropHandler {
public:
    virtual ~IDropHandler() = default;
    virtual void OnDrop(PointerEventData& e) = 0;
};
class IScrollHandler {
public:
    virtual ~IScrollHandler() = default;
    virtual void OnScroll(PointerEventData& e) = 0;
};
class ISelectHandler {
public:
    virtual ~ISelectHandler() = default;
    virtual void OnSelect(BaseEventData& e) = 0;
};
class IDeselectHandler {
public:
    virtual ~IDeselectHandler() = default;
    virtual void OnDeselect(BaseEventData& e) = 0;
};
// Called every frame on the selected object (the input field takes its typing here).
class IUpdateSelectedHandler {
public:
    virtual ~IUpdateSelectedHandler() = default;
    virtual void OnUpdateSelected(BaseEventData& e) = 0;
};

struct ExecuteEvents {
    // Calls fn on every active, enabled component of the object implementing H; true when any did.
    template <class H, class D>
    static bool Execute(GameObject* target, D& data, void (H::*fn)(D&)) {
        if (!target || target->isDestroyed()) return false;
        std::vector<H*> handlers;
        target->GetComponents(handlers);
        bool any = false;
        for (H* h : handlers) {
            Component* c = dynamic_cast<Component*>(h);
            if (!c || !c->isActiveAndEnabled()) continue;
            (h->*fn)(data);
            any = true;
        }
        return any;
    }
    template <class H>
    static bool CanHandle(const GameObject& o) {
        std::vector<H*> handlers;
        o.GetComponents(handlers);
        for (H* h : handlers) {
            const Component* c = dynamic_cast<const Component*>(h);
            if (c && c->isActiveAndEnabled()) return true;
        }
        return false;
    }
    // The first object from root up that handles H.
    template <class H>
    static GameObject* GetEventHandler(GameObject* root) {
        for (Transform* t = root ? &root->transform() : nullptr; t; t = t->parent()) {
            if (CanHandle<H>(t->gameObject())) return &t->gameObject();
        }
        return nullptr;
    }
    // Delivers to the first handler from root up; returns it.
    template <class H, class D>
    static GameObject* ExecuteHierarchy(GameObject* root, D& data, void (H::*fn)(D&)) {
        GameObject* handler = GetEventHandler<H>(root);
        if (handler) Execute<H>(handler, data, fn);
        return handler;
    }
};

}  // namespace engine::ui
