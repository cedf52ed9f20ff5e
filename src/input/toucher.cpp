/*
 * Turns finger touches into a press for the clicker or a rotation, pan or pinch for the camera. In
 * each late update Sample files the frame's touches into trackers and smooths them, LateUpdate
 * lists the fingers that may drag, and Gesture decides between press and drag. Continue then
 * drives the camera, and EndRotation leaves it spinning when a rotation stops. The state carries
 * the decision from frame to frame, so a gesture once begun needs no threshold again.
 */
#include "input/toucher.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/raw_input.h"
#include "engine/time.h"
#include "engine/ui/event_system.h"
#include "input/master_clicker.h"
#include "input/orbital_camera.h"

namespace Kestrow::Ui {

namespace {

float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
float LengthSquared(glm::vec2 v) { return v.x * v.x + v.y * v.y; }
bool HasGesture(Toucher::State s) { return (s & Toucher::State::Dragging) != Toucher::State::Idle; }

}  // namespace

Toucher::Toucher() { WantCallbacks(kLateUpdate); }

// --- Set-up ----------------------------------------------------------------------------------------

void Toucher::OnStart(UiMaster& hub) {
    master = &hub;
    if (hub.masterClicker) draggableArea = &hub.masterClicker->gameObject();
}

void Toucher::OnSetup(UiMaster& hub) {
    master = &hub;
    OnMenuStateChange(hub.menuState, hub.menuState);
    menuStateConnection =
        hub.onMenuStateChange.AddScoped([this](MenuState o, MenuState n) { OnMenuStateChange(o, n); });
}

void Toucher::OnMenuStateChange(MenuState, MenuState newState) {
    if (!HasAny(newState, MenuState::KeyInputBlockingMask)) {
        SetEnabled(true);
        return;
    }
    if (!enabled()) return;
    // A rotation cut off here still leaves its spin, while a press ends with false, as it does
    // when it turns into a drag; a plain lift passes true. Both tests need the old state, so it is
    // reset after them.
    if (state == State::Rotating) EndRotation();
    if (state == State::Pressing && master && master->masterClicker) master->masterClicker->TouchUp(false);
    state = State::Idle;
    SetEnabled(false);
}

// --- The maths ---------------------------------------------------------------------------------------

glm::vec2 Toucher::Smooth(glm::vec2 s, glm::vec2 p) {
    const float d = std::sqrt(LengthSquared(p - s));
    // Up to 4 pixels away the smoothed point covers 0.3 of the gap, which damps jitter. At 17
    // pixels it covers 0.3 + 0.7 * 0.5 = 0.65, and from 30 on it lands on the finger.
    const float creep = 0.3f + 0.7f * Clamp01((d - 4.0f) / 26.0f);
    const float keepUp = d > 0.0f ? Clamp01((d - 16.0f) / d) : 0.0f;
    const float k = Clamp01(std::max(creep, keepUp));
    return s + (p - s) * k;
}

// A young touch must travel farther before it counts as a drag, so the jolt of a tap does not
// start one. A threshold of 10 pixels is 30 up to an age of 0.04 seconds, 20 at 0.07 and 10 from
// 0.1 on.
float Toucher::DragThreshold(float threshold, double age) {
    return threshold * (1.0f + 2.0f * Clamp01(static_cast<float>((0.1 - age) / 0.06)));
}

std::optional<float> Toucher::PinchMultiplier(glm::vec2 posA, glm::vec2 deltaA, glm::vec2 posB, glm::vec2 deltaB) {
    const float apart = std::sqrt(LengthSquared(posA - posB));
    // Fingers on one spot have no distance to compare with: 0 / 0.
    if (!(apart >= 1e-3f)) return std::nullopt;
    const auto unit = [](glm::vec2 v) {
        const float len = std::sqrt(LengthSquared(v));
        return len < 1e-5f ? glm::vec2(0.0f) : v / len;
    };
    const glm::vec2 a = unit(deltaA), b = unit(deltaB);
    // Weighs the zoom by how far the fingers' directions differ. Parallel movement has a dot
    // product of 1 and gives no zoom, a product of 0.6 gives half, and 0.4 or less gives all of
    // it, as when one finger rests. Spreading from 100 to 200 pixels makes r 0.5; at half weight
    // the result is 0.75.
    const float w = Clamp01((0.8f - (a.x * b.x + a.y * b.y)) / 0.4f);
    const float before = std::sqrt(LengthSquared((posA - deltaA) - (posB - deltaB)));
    const float r = before / apart;
    return 1.0f + (r - 1.0f) * w;
}

glm::vec2 Toucher::ToEngine(glm::vec2 fromTop) const {
    return glm::vec2(fromTop.x, static_cast<float>(engine::Screen::height) - fromTop.y);
}

// --- Frames ------------------------------------------------------------------------------------------

void Toucher::LateUpdate() {
    Sample();
    const int64_t frame = engine::Time::frameCount();
    draggables.clear();
    for (Tracker& t : trackers) {
        // A finger missing from this frame's touches drops out here, but its tracker and samples
        // stay, and EndRotation reads them after the lift.
        t.active = t.lastData.frame == frame;
        if (t.active && t.draggable) draggables.push_back(t.id);
    }
    Gesture();
}

void Toucher::Sample() {
    const int64_t frame = engine::Time::frameCount();
    const double now = engine::Time::unscaledTime();
    const float width = static_cast<float>(engine::Screen::width);
    const float height = static_cast<float>(engine::Screen::height);
    for (const engine::Touch& touch : engine::RawInput::touches()) {
        const int id = touch.fingerId;
        if (id < 0 || id >= maxFingers) continue;
        // Keeps each tracker's index equal to its finger id, which the lookups through draggables
        // rely on.
        while (static_cast<int>(trackers.size()) <= id) {
            trackers.emplace_back();
            trackers.back().id = static_cast<int>(trackers.size()) - 1;
        }
        Tracker& t = trackers[static_cast<size_t>(id)];
        const glm::vec2 q = touch.position;
        const glm::vec2 p(q.x, height - q.y);
        if (touch.phase == engine::TouchPhase::Began) {
            t.startData = Tracker::Data{glm::vec2(0.0f), glm::vec2(0.0f), p, q, p, frame, now};
            // A finger id can be used again; old samples would distort the speed of the new touch.
            t.datas.clear();
            t.startHitObject = nullptr;
            if (graphicRaycaster) {
                std::vector<engine::ui::RaycastResult> hits;
                graphicRaycaster->Raycast(q, hits);
                if (!hits.empty()) t.startHitObject = hits.front().gameObject;
            }
            const float dpi = engine::Screen::dpi;
            // Touches that begin in a border strip cannot drag, and this is settled at the start
            // for the whole touch. The strip is the smaller of 1.1 * dpi and a twentieth of the
            // side: at 400 dpi and a width of 2000 it is 100 pixels, not 440.
            const float bx = std::min(1.1f * dpi, 0.05f * width);
            const float by = std::min(1.1f * dpi, 0.05f * height);
            t.draggable = t.startHitObject && t.startHitObject == draggableArea && bx <= p.x && p.x < width - bx &&
                          by <= p.y && p.y < height - by;
            t.lastData = t.startData;
        } else {
            const glm::vec2 s = t.lastData.smoothPos;
            const glm::vec2 n = Smooth(s, p);
            t.lastData = Tracker::Data{p - s, n - s, p, q, n, frame, now};
        }
        t.datas.push_back(t.lastData);
        while (t.datas.size() > maxSamples) t.datas.pop_front();
    }
}

bool Toucher::AnyBeyondThreshold() const {
    const float threshold =
        master && master->eventSystem ? static_cast<float>(master->eventSystem->pixelDragThreshold) : 0.0f;
    const double now = engine::Time::unscaledTime();
    for (const Tracker& t : trackers) {
        if (!t.active || !t.draggable || t.datas.size() < 2) continue;
        // A finger at rest does not start a drag, even if it has crept past the threshold since it
        // went down.
        if (LengthSquared(t.lastData.smoothDelta) < 1e-10f) continue;
        const float moved = std::sqrt(LengthSquared(t.lastData.smoothPos - t.startData.smoothPos));
        if (moved > DragThreshold(threshold, now - t.startData.time)) return true;
    }
    return false;
}

void Toucher::Gesture() {
    MasterClicker* clicker = master ? master->masterClicker : nullptr;
    OrbitalCamera* camera = master ? master->orbitalCamera : nullptr;
    const size_t n = draggables.size();
    if (n == 0) {
        if (state == State::Pressing && clicker) clicker->TouchUp(true);
        if (state == State::Rotating) EndRotation();
        state = State::Idle;
        return;
    }
    // Below the threshold a touch is at most a press. It begins in the frame the single finger
    // lands, so a finger left over from a cancelled two-finger press does not start another, and a
    // finger that lands also stops a running spin.
    if (!HasGesture(state) && !AnyBeyondThreshold()) {
        if (state == State::Idle) {
            if (camera) camera->StopRotation();
            const Tracker& only = trackers[static_cast<size_t>(draggables[0])];
            if (n == 1 && only.startData.frame == engine::Time::frameCount()) {
                if (clicker) clicker->TouchDown(only.startData.invYPos);
                state = State::Pressing;
            }
        } else if (state == State::Pressing && n >= 2) {
            if (clicker) clicker->TouchUp(false);
            state = State::Idle;
        }
        return;
    }
    if (state == State::Pressing) {
        if (clicker) clicker->TouchUp(false);
        state = State::Idle;
    }
    Continue();
}

void Toucher::Continue() {
    OrbitalCamera* camera = master ? master->orbitalCamera : nullptr;
    const size_t n = draggables.size();
    const auto flip = [](glm::vec2 d) { return glm::vec2(d.x, -d.y); };
    // The draggable finger with the lowest id leads. A third finger does not disturb a rotation,
    // but two fingers switch to zooming and panning whatever came before, and that switch leaves
    // no spin.
    if (n == 1 || (n >= 3 && state == State::Rotating)) {
        const Tracker& t = trackers[static_cast<size_t>(draggables[0])];
        if (state == State::Idle) state = State::Rotating;
        if (state == State::Rotating) {
            lastRotator = t.id;
            if (camera) camera->RotateCamera(t.lastData.smoothDelta * rotationMultiplier);
        }
        // A two-finger gesture that lost a finger goes on panning with the other.
        if ((state & State::Panning) != State::Idle && camera) {
            camera->PanCamera(ToEngine(t.lastData.smoothPos), flip(t.lastData.smoothDelta));
        }
        return;
    }
    if (n != 2) return;
    state = State::ZoomingAndPanning;
    const Tracker::Data& a = trackers[static_cast<size_t>(draggables[0])].lastData;
    const Tracker::Data& b = trackers[static_cast<size_t>(draggables[1])].lastData;
    if (!camera) return;
    // The midpoint of the fingers drags the world. The smoothed values have y from the top and
    // PanCamera expects it from the bottom, so position and delta are both turned over.
    camera->PanCamera(ToEngine((a.smoothPos + b.smoothPos) * 0.5f), flip((a.smoothDelta + b.smoothDelta) * 0.5f));
    if (const std::optional<float> zoom = PinchMultiplier(a.smoothPos, a.smoothDelta, b.smoothPos, b.smoothDelta)) {
        camera->PinchZoom(*zoom);
    }
}

void Toucher::EndRotation() {
    // Nothing has rotated yet.
    if (lastRotator < 0 || lastRotator >= static_cast<int>(trackers.size())) return;
    const Tracker& t = trackers[static_cast<size_t>(lastRotator)];
    if (t.datas.size() < 3) return;
    const Tracker::Data& newest = t.datas.back();
    const Tracker::Data* from = &t.datas.front();
    // Walks back from the newest sample to the first one more than 0.1 seconds older, or else uses
    // the oldest kept. The spin thus reflects the last moments: 30 pixels in 0.12 seconds is 250
    // pixels a second before the multiplier, while a finger that rested before lifting leaves
    // none.
    for (size_t i = t.datas.size() - 1; i-- > 0;) {
        if (newest.time - t.datas[i].time > 0.1) {
            from = &t.datas[i];
            break;
        }
    }
    const glm::vec2 travel = newest.smoothPos - from->smoothPos;
    const double seconds = newest.time - from->time;
    // Samples of one instant give no speed.
    if (LengthSquared(travel) < 1e-10f || !(seconds > 0.0)) return;
    if (master && master->orbitalCamera) {
        master->orbitalCamera->SetRotationSpeed(travel / static_cast<float>(seconds) * rotationMultiplier);
    }
}

}  // namespace Kestrow::Ui
