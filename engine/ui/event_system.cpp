/*
 * Turns pointer and text input into events on interface objects. Process reads the input source,
 * raycasts through the canvases' hit lists, and sends each pointer through press, hover and drag
 * handling, then updates the selected object. What must outlast a frame, such as the pressed,
 * dragged and hovered objects, is kept per pointer id. Handlers can destroy objects at nearly any
 * point, so a hook on destruction clears those references, and several steps test them again after
 * calling out. The raycasts use the lists from the latest canvas update.
 */
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

namespace {
// Enabled systems in enabling order. The last one is current, so disabling it hands the role back
// to the one before.
std::vector<EventSystem*>& Systems() {
    static std::vector<EventSystem*> list;
    return list;
}
std::vector<GraphicRaycaster*> Raycasters() {
    std::vector<GraphicRaycaster*> out;
    for (Canvas* c : Canvas::allCanvases()) {
        if (GraphicRaycaster* r = c->GetComponent<GraphicRaycaster>(); r && r->isActiveAndEnabled()) out.push_back(r);
    }
    // The canvas drawn last is hit first.
    std::stable_sort(out.begin(), out.end(), [](const GraphicRaycaster* a, const GraphicRaycaster* b) {
        return a->sortOrder() > b->sortOrder();
    });
    return out;
}
constexpr double kDoubleClickTime = 0.3;

// The nearest object that contains both, which may be a or b itself: for a label and the button
// holding it, the button. Null when either is null or they share no root.
GameObject* CommonRoot(GameObject* a, GameObject* b) {
    if (!a || !b) return nullptr;
    for (Transform* t = &a->transform(); t; t = t->parent()) {
        if (b->transform().IsChildOf(*t)) return &t->gameObject();
    }
    return nullptr;
}
}  // namespace

// ---- PointerEventData ----

void PointerEventData::Forget(const GameObject& o) {
    // Loops over the addresses of the members so that the members themselves can be set to null.
    for (GameObject** p : {&pointerEnter, &pointerPress, &rawPointerPress, &lastPress, &pointerDrag}) {
        if (*p == &o) *p = nullptr;
    }
    if (pointerCurrentRaycast.gameObject == &o) pointerCurrentRaycast = {};
    if (pointerPressRaycast.gameObject == &o) pointerPressRaycast = {};
    // The hover list must not keep the object either, since exit events are sent to what it holds.
    std::erase(hovered, &o);
}

// ---- ManualInput ----

PointerFrame ManualInput::ReadPointer() {
    // Hands out a copy and then clears what lasts for one read. Position and held buttons stay,
    // while down, up and scroll are reported once.
    PointerFrame f = pointer;
    for (int i = 0; i < 3; i++) {
        pointer.buttonDown[i] = false;
        pointer.buttonUp[i] = false;
    }
    pointer.scroll = glm::vec2(0.0f);
    // Touches that ended are gone; the others are stationary until moved.
    std::erase_if(pointer.touches, [](const PointerFrame::Touch& t) {
        return t.phase == PointerFrame::Phase::Ended || t.phase == PointerFrame::Phase::Canceled;
    });
    for (PointerFrame::Touch& t : pointer.touches) t.phase = PointerFrame::Phase::Stationary;
    return f;
}

TextFrame ManualInput::ReadText() {
    TextFrame f = std::move(text);
    // A moved-from value is unspecified, so the text is reset explicitly.
    text = TextFrame{};
    return f;
}

void ManualInput::Press(int button) {
    pointer.buttonHeld[button] = true;
    // The down flag waits for the next ReadPointer. Press and Release before one read set both
    // flags, which ProcessPress handles as a complete click. button indexes the arrays unchecked
    // and must be 0 to 2.
    pointer.buttonDown[button] = true;
}

void ManualInput::Release(int button) {
    pointer.buttonHeld[button] = false;
    pointer.buttonUp[button] = true;
}

// ---- GraphicRaycaster ----

int GraphicRaycaster::sortOrder() const {
    const Canvas* c = GetComponent<Canvas>();
    return c ? c->sortingOrder : 0;
}

// Walks the draw order backwards, so the topmost graphic comes first. Results are appended, and
// order keeps counting from those of earlier canvases because RaycastAll passes the same vector
// on.
void GraphicRaycaster::Raycast(glm::vec2 point, std::vector<RaycastResult>& results) const {
    const Canvas* canvas = GetComponent<Canvas>();
    if (!canvas) return;
    const auto& order = canvas->raycastOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Graphic* g = it->graphic;
        // The list may be older than the current state: a graphic may since have been destroyed,
        // disabled or stopped being a target.
        if (!g || !g->isActiveAndEnabled() || !g->raycastTarget) continue;
        if (it->clipped && !it->clip.Contains(point)) continue;
        if (!g->Raycast(point)) continue;
        RaycastResult r;
        r.gameObject = &g->gameObject();
        r.graphic = g;
        r.screenPosition = point;
        r.order = static_cast<int>(results.size());
        results.push_back(r);
    }
}

// ---- EventSystem ----

EventSystem::EventSystem() { WantCallbacks(kUpdate); }

EventSystem::~EventSystem() { std::erase(Systems(), this); }

EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().back(); }

void EventSystem::OnEnable() {
    Systems().push_back(this);
    // The hook captures this, so OnDisable has to disconnect it. While disabled, the system is not
    // told of destroyed objects.
    destroyedHook = GameObject::onDestroyed().AddScoped([this](const GameObject& o) { Forget(o); });
}

void EventSystem::OnDisable() {
    std::erase(Systems(), this);
    destroyedHook.Disconnect();
}

// A destroyed selection is cleared silently, without a deselect event.
void EventSystem::Forget(const GameObject& o) {
    for (auto& [id, data] : pointers) data.Forget(o);
    if (selected == &o) selected = nullptr;
}

void EventSystem::RaycastAll(glm::vec2 point, std::vector<RaycastResult>& results) const {
    results.clear();
    for (const GraphicRaycaster* r : Raycasters()) r->Raycast(point, results);
}

// Answers from the pointer's last raycast instead of casting again. An unknown id gives false, and
// ignore excludes that one object but not its children.
bool EventSystem::IsPointerOverUi(int pointerId, const GameObject* ignore) const {
    const auto it = pointers.find(pointerId);
    if (it == pointers.end()) return false;
    const GameObject* over = it->second.pointerCurrentRaycast.gameObject;
    return over && over != ignore;
}

const PointerEventData* EventSystem::PointerData(int pointerId) const {
    const auto it = pointers.find(pointerId);
    return it == pointers.end() ? nullptr : &it->second;
}

PointerEventData& EventSystem::Data(int id) {
    auto [it, made] = pointers.try_emplace(id);
    if (made) it->second.pointerId = id;
    return it->second;
}

// The new selection is stored before the events go out, so handlers that ask see it already.
void EventSystem::SetSelectedGameObject(GameObject* object) {
    if (object == selected) return;
    BaseEventData e;
    GameObject* old = selected;
    selected = object;
    ExecuteEvents::Execute<IDeselectHandler>(old, e, &IDeselectHandler::OnDeselect);
    // OnDeselect may have selected something else or destroyed the object, in which case the
    // select event would be out of date.
    if (selected == object) ExecuteEvents::Execute<ISelectHandler>(object, e, &ISelectHandler::OnSelect);
}

// Keeps the selection when the press lands on something whose select handler is the selected
// object; otherwise clears it. Selecting the new object is not done here.
void EventSystem::DeselectIfSelectionChanged(GameObject* currentOver) {
    GameObject* handler = ExecuteEvents::GetEventHandler<ISelectHandler>(currentOver);
    if (handler != selected) SetSelectedGameObject(nullptr);
}

void EventSystem::Process() {
    if (!source) return;
    const PointerFrame frame = source->ReadPointer();
    // Stored before events are sent, so the selected object's update below finds this frame's
    // text.
    text = source->ReadText();
    if (frame.mousePresent) ProcessMouse(frame);
    ProcessTouches(frame);
    // Runs after the pointers, so an object selected by this frame's press gets its update in the
    // same frame.
    if (selected) {
        BaseEventData e;
        ExecuteEvents::Execute<IUpdateSelectedHandler>(selected, e, &IUpdateSelectedHandler::OnUpdateSelected);
    }
}

void EventSystem::ProcessMouse(const PointerFrame& frame) {
    std::vector<RaycastResult> hits;
    RaycastAll(frame.mousePosition, hits);
    const RaycastResult top = hits.empty() ? RaycastResult{} : hits.front();
    // The first reading has no earlier position, so it counts as no movement instead of a jump
    // from the initial value.
    const glm::vec2 delta = mouseSeen ? frame.mousePosition - lastMouse : glm::vec2(0.0f);
    lastMouse = frame.mousePosition;
    mouseSeen = true;
    static constexpr int kIds[3] = {PointerEventData::kMouseLeft, PointerEventData::kMouseRight,
                                    PointerEventData::kMouseMiddle};
    // All three buttons get their data before any event is sent, so a handler looking at another
    // button sees this frame's position and hit. One raycast serves them all.
    for (int b = 0; b < 3; b++) {
        PointerEventData& d = Data(kIds[b]);
        d.Reset();
        d.button = static_cast<PointerEventData::InputButton>(b);
        d.position = frame.mousePosition;
        d.delta = delta;
        d.scrollDelta = frame.scroll;
        d.pointerCurrentRaycast = top;
    }
    for (int b = 0; b < 3; b++) {
        PointerEventData& d = Data(kIds[b]);
        ProcessPress(d, frame.buttonDown[b], frame.buttonUp[b]);
        // Hover belongs to the left pointer.
        if (b == 0) ProcessMove(d);
        ProcessDrag(d);
    }
    PointerEventData& left = Data(PointerEventData::kMouseLeft);
    // The three pointers carry the same scroll, so it is sent through the left one alone to arrive
    // once.
    if (frame.scroll != glm::vec2(0.0f)) {
        ExecuteEvents::ExecuteHierarchy<IScrollHandler>(top.gameObject, left, &IScrollHandler::OnScroll);
    }
}

void EventSystem::ProcessTouches(const PointerFrame& frame) {
    std::vector<int> seen;
    for (const PointerFrame::Touch& t : frame.touches) {
        seen.push_back(t.id);
        PointerEventData& d = Data(t.id);
        d.Reset();
        const bool pressed = t.phase == PointerFrame::Phase::Began;
        const bool released = t.phase == PointerFrame::Phase::Ended || t.phase == PointerFrame::Phase::Canceled;
        // Uses the position of the previous frame and must come before the assignment below. A new
        // touch has none, so its delta is zero.
        d.delta = pressed ? glm::vec2(0.0f) : t.position - d.position;
        d.position = t.position;
        d.button = PointerEventData::InputButton::Left;
        std::vector<RaycastResult> hits;
        RaycastAll(t.position, hits);
        d.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
        // A finger does not hover before it lands, so enter events are sent here, ahead of pointer
        // down.
        if (pressed) HandleExitAndEnter(d, d.pointerCurrentRaycast.gameObject);
        ProcessPress(d, pressed, released);
        if (released) {
            HandleExitAndEnter(d, nullptr);
            pointers.erase(t.id);
            // The entry d refers to has just been erased, so nothing below may use it.
            continue;
        }
        ProcessMove(d);
        ProcessDrag(d);
    }
    // A touch that vanished without an end (focus lost) is released where it was.
    for (auto it = pointers.begin(); it != pointers.end();) {
        // Negative ids are passed over, so just pointers with touch ids can be released by this
        // sweep.
        if (it->first >= 0 && std::find(seen.begin(), seen.end(), it->first) == seen.end()) {
            ProcessPress(it->second, false, true);
            HandleExitAndEnter(it->second, nullptr);
            // erase returns the next iterator; the old one is no longer valid.
            it = pointers.erase(it);
        } else {
            ++it;
        }
    }
}

// Press is handled before release, so both in one frame still make a whole click.
void EventSystem::ProcessPress(PointerEventData& d, bool pressed, bool released) {
    GameObject* over = d.pointerCurrentRaycast.gameObject;
    if (pressed) {
        d.eligibleForClick = true;
        d.delta = glm::vec2(0.0f);
        d.dragging = false;
        d.useDragThreshold = true;
        d.pressPosition = d.position;
        d.pointerPressRaycast = d.pointerCurrentRaycast;
        // Comes before pointer down: a handler that selects itself there would otherwise be
        // deselected again at once.
        DeselectIfSelectionChanged(over);
        GameObject* press =
            ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(over, d, &IPointerDownHandler::OnPointerDown);
        // Objects that handle clicks but not pointer down still become the pressed object, which
        // ReleasePointer needs to send the click.
        if (!press) press = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
        const double now = Time::unscaledTime();
        // Each press restarts the interval, so presses on one object at 1.0, 1.2 and 1.4 seconds
        // count 1, 2, 3. Unscaled time keeps this working while the game is paused or slowed.
        if (press && press == d.lastPress && now - d.clickTime < kDoubleClickTime) d.clickCount++;
        else d.clickCount = 1;
        d.clickTime = now;
        d.pointerPress = press;
        d.rawPointerPress = over;
        d.lastPress = press;
        // Found separately from the press: a button inside a scrolling list can be pressed while
        // the list is what would be dragged.
        d.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(over);
        if (d.pointerDrag) {
            // The handler receives d and can switch useDragThreshold off before ProcessDrag first
            // tests it.
            ExecuteEvents::Execute<IInitializePotentialDragHandler>(
                d.pointerDrag, d, &IInitializePotentialDragHandler::OnInitializePotentialDrag);
        }
    }
    if (released) ReleasePointer(d, over);
}

// Sends up, click, drop and end drag in that order, with dragging still set during the drop.
void EventSystem::ReleasePointer(PointerEventData& d, GameObject* over) {
    ExecuteEvents::Execute<IPointerUpHandler>(d.pointerPress, d, &IPointerUpHandler::OnPointerUp);
    GameObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
    // A click needs the release to find the same handler as the press. Sliding off before letting
    // go gives pointer up but no click.
    if (d.pointerPress && d.pointerPress == clickHandler && d.eligibleForClick) {
        ExecuteEvents::Execute<IPointerClickHandler>(d.pointerPress, d, &IPointerClickHandler::OnPointerClick);
    }
    if (d.pointerDrag && d.dragging) ExecuteEvents::ExecuteHierarchy<IDropHandler>(over, d, &IDropHandler::OnDrop);
    d.eligibleForClick = false;
    d.pointerPress = nullptr;
    d.rawPointerPress = nullptr;
    // Tested again because the drop handler may have destroyed the dragged object.
    if (d.pointerDrag && d.dragging)
        ExecuteEvents::Execute<IEndDragHandler>(d.pointerDrag, d, &IEndDragHandler::OnEndDrag);
    d.dragging = false;
    d.pointerDrag = nullptr;
    // The pointer may have left its press object while held: hover catches up now.
    if (d.pointerId == PointerEventData::kMouseLeft && over != d.pointerEnter) {
        // Leaving to null first sends exit to everything hovered, so the second call enters the
        // whole chain, shared ancestors included.
        HandleExitAndEnter(d, nullptr);
        HandleExitAndEnter(d, over);
    }
}

void EventSystem::ProcessMove(PointerEventData& d) { HandleExitAndEnter(d, d.pointerCurrentRaycast.gameObject); }

// Starts a drag once the pointer has moved far enough, then sends a drag event for each frame with
// movement.
void EventSystem::ProcessDrag(PointerEventData& d) {
    if (!d.pointerDrag || !d.IsPointerMoving()) return;
    if (!d.dragging) {
        const glm::vec2 moved = d.pressPosition - d.position;
        const float threshold = static_cast<float>(pixelDragThreshold);
        // Compares squares to avoid a root. With a threshold of 10, a move of (6, 8) gives 100,
        // which is not below 100, so the drag begins.
        if (d.useDragThreshold && moved.x * moved.x + moved.y * moved.y < threshold * threshold) return;
        ExecuteEvents::Execute<IBeginDragHandler>(d.pointerDrag, d, &IBeginDragHandler::OnBeginDrag);
        d.dragging = true;
    }
    // OnBeginDrag may have destroyed the object, and Forget then cleared this pointer.
    if (!d.pointerDrag) return;
    // When one object is both pressed and dragged, it keeps its press and can still be clicked on
    // release.
    if (d.pointerPress != d.pointerDrag) {
        // The press loses its click to the drag.
        ExecuteEvents::Execute<IPointerUpHandler>(d.pointerPress, d, &IPointerUpHandler::OnPointerUp);
        d.eligibleForClick = false;
        d.pointerPress = nullptr;
        d.rawPointerPress = nullptr;
    }
    ExecuteEvents::Execute<IDragHandler>(d.pointerDrag, d, &IDragHandler::OnDrag);
}

// Moves the hover from one object to another, telling just the parts of the tree that change. From
// button A to button B in one panel, A gets exit, B gets enter and the panel nothing. A null
// newEnter empties the hover.
void EventSystem::HandleExitAndEnter(PointerEventData& d, GameObject* newEnter) {
    if (!newEnter || !d.pointerEnter) {
        std::vector<GameObject*> leaving;
        // The list is emptied before the handlers run, so they do not see the old hover in the
        // event data.
        leaving.swap(d.hovered);
        for (GameObject* o : leaving)
            ExecuteEvents::Execute<IPointerExitHandler>(o, d, &IPointerExitHandler::OnPointerExit);
        if (!newEnter) {
            d.pointerEnter = nullptr;
            return;
        }
    }
    if (d.pointerEnter == newEnter) return;
    GameObject* common = CommonRoot(d.pointerEnter, newEnter);
    if (d.pointerEnter) {
        for (Transform* t = &d.pointerEnter->transform(); t && &t->gameObject() != common; t = t->parent()) {
            ExecuteEvents::Execute<IPointerExitHandler>(&t->gameObject(), d, &IPointerExitHandler::OnPointerExit);
            std::erase(d.hovered, &t->gameObject());
        }
    }
    d.pointerEnter = newEnter;
    // Goes from the object upwards and stops below the shared ancestor. With no previous hover
    // common is null, so it reaches the root. Moving from a child to its own ancestor sends no
    // enter, since that ancestor was already hovered.
    for (Transform* t = newEnter ? &newEnter->transform() : nullptr; t && &t->gameObject() != common; t = t->parent()) {
        ExecuteEvents::Execute<IPointerEnterHandler>(&t->gameObject(), d, &IPointerEnterHandler::OnPointerEnter);
        d.hovered.push_back(&t->gameObject());
    }
}

}  // namespace engine::ui
