#pragma once
// Touch gestures. Every finger has a tracker with a smoothed position and a short history. Only
// fingers that came down on the world view, away from the screen's edge, may drive the world. A
// finger that stays put is a press, handed to the clicker's touch rules (a short tap adds, a long
// press removes or takes the colour); one that moves past the drag threshold turns the camera and
// flings it when lifted; two fingers pan and pinch-zoom together.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "world/hub/ui_master.h"

namespace engine {
class GameObject;
namespace ui {
class GraphicRaycaster;
}
}  // namespace engine

namespace Kestrow::Ui {

class Toucher : public engine::Component, public UiMaster::IUiSetup {
public:
    // Degrees of camera turn per smoothed pixel.
    static constexpr float rotationMultiplier = 0.15f;
    static constexpr size_t maxSamples = 256;
    // Finger ids are small and reused; anything beyond this is not a finger we track.
    static constexpr int maxFingers = 32;

    enum class State : int32_t {
        Idle = 0,
        Rotating = 1,
        Zooming = 2,
        Panning = 4,
        ZoomingAndPanning = 6,
        Dragging = 7,  // the mask of the three gesture bits
        Pressing = 16,
    };

    struct Tracker {
        struct Data {
            glm::vec2 delta{0.0f};        // raw position minus the previous smoothed one
            glm::vec2 smoothDelta{0.0f};  // change of the smoothed position
            glm::vec2 pos{0.0f};          // raw, y from the top of the screen
            glm::vec2 invYPos{0.0f};      // raw, y from the bottom (the engine's screen points)
            glm::vec2 smoothPos{0.0f};    // y from the top
            int64_t frame = -1;
            double time = 0.0;  // unscaled seconds
        };
        int id = 0;
        bool active = false;  // sampled this frame
        Data startData;
        Data lastData;
        engine::GameObject* startHitObject = nullptr;
        bool draggable = false;
        std::deque<Data> datas;  // oldest first
    };

    Toucher();
    Toucher(const Toucher&) = delete;  // it holds a subscription

    // Finds the interface element under a touch (set in the scene).
    const engine::ui::GraphicRaycaster* graphicRaycaster = nullptr;
    engine::GameObject* draggableArea = nullptr;  // the world view: the clicker's object
    UiMaster* master = nullptr;
    State state = State::Idle;
    std::vector<Tracker> trackers;  // indexed by finger id
    std::vector<int> draggables;    // this frame's active, draggable fingers, by id
    int lastRotator = -1;

    void OnStart(UiMaster& hub) override;
    void OnSetup(UiMaster& hub) override;
    // Live while no blocking menu is open; a gesture cut off by one ends as if lifted (a rotation
    // flings, a press is cancelled).
    void OnMenuStateChange(MenuState oldState, MenuState newState);
    // The fling after a rotation: the last finger's smoothed travel over its last tenth of a second.
    void EndRotation();

    // The smoothed point follows the finger loosely while it creeps and wholly once it moves fast:
    // it never trails by more than 16 pixels and keeps up beyond 30.
    static glm::vec2 Smooth(glm::vec2 smoothed, glm::vec2 raw);
    // The drag threshold for a touch of this age: three times T while younger than 0.04 s, falling
    // to T at 0.1 s.
    static float DragThreshold(float threshold, double age);
    // The zoom factor of two fingers' moves: the change of their distance, weighed by how far apart
    // their directions are (parallel fingers only pan). Nothing for fingers on one spot.
    static std::optional<float> PinchMultiplier(glm::vec2 posA, glm::vec2 deltaA, glm::vec2 posB, glm::vec2 deltaB);

protected:
    // Before the camera is placed in the same frame, so a gesture shows at once.
    int ExecutionOrder() const override { return -100; }
    void LateUpdate() override;

private:
    void Sample();
    void Gesture();
    void Continue();
    bool AnyBeyondThreshold() const;
    glm::vec2 ToEngine(glm::vec2 fromTop) const;

    engine::ScopedConnection menuStateConnection;
};

constexpr Toucher::State operator&(Toucher::State a, Toucher::State b) {
    return static_cast<Toucher::State>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}

}  // namespace Kestrow::Ui
