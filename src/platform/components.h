#pragma once
// Scene components of the platform layer: switching objects by a platform condition, and keeping
// an interface rectangle inside the screen's safe area.
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "platform/conditions.h"
#include "platform/os.h"

namespace engine {
class GameObject;
namespace ui {
class Canvas;
class RectTransform;
}  // namespace ui
}  // namespace engine

namespace CorvaneStudios::CorvaneSDK::Utils {

class ConditionalObjectActivation : public engine::Component {
public:
    ConditionalObjectActivation() { WantCallbacks(kUpdate); }
    ConditionalObjectActivation(const ConditionalObjectActivation&) = default;

    bool triggerOnCreate = true;
    bool triggerOnStart = false;
    bool triggerEveryUpdate = false;
    ConditionPtr condition;
    std::vector<engine::GameObject*> objectsToActiveIfSatisfied;
    std::vector<engine::GameObject*> objectsToDeactiveIfSatisfied;
    std::vector<engine::GameObject*> objectsToActiveIfNotSatisfied;
    std::vector<engine::GameObject*> objectsToDeactiveIfNotSatisfied;
    engine::Event<bool> satisfiedEvent;

    // Evaluates now: switches the lists for the outcome, then raises satisfiedEvent.
    void Trigger();
    engine::Connection AddListener(std::function<void(bool)> listener) {
        return satisfiedEvent.Add(std::move(listener));
    }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnCloned(const engine::CloneMap& map) override;
};

class SafeArea : public engine::Component {
public:
    static constexpr float REFRESH_FREQUENCY = 1.0f;
    static constexpr int DEBUG_AREAS_COUNT = 5;
    static constexpr int kDefaultTestKey = 16;  // the scancode of M
    static constexpr glm::vec4 kDebugColour{1.0f, 0.0f, 1.0f, 0.3f};

    SafeArea() { WantCallbacks(kUpdate); }
    SafeArea(const SafeArea& other);

    engine::Event<> onChange;
    bool testing = false;
    int testKey = kDefaultTestKey;
    bool drawSafeArea = false;
    // The interface rectangle of the component's object, and the canvas it lies in.
    engine::ui::RectTransform* rectTransform = nullptr;
    engine::ui::Canvas* parentCanvas = nullptr;

    // One frame: the periodic refresh from the back end, then the test key.
    void Step(double realNow, bool testKeyWentDown);
    // The bands outside the safe area, over the interface for this frame.
    void DrawDebugAreas() const;
    // Fits the rectangle to currentSafeArea; true when anything changed (and onChange was raised).
    bool Refresh();

    const ScreenRect& CurrentSafeArea() const { return currentSafeArea; }
    bool UsesDebugSafeArea() const { return useDebugSafeArea; }
    int DebugAreaIndex() const { return debugAreaIndex; }

    // The back end's safe area, or the whole screen without a back end.
    static ScreenRect PlatformSafeArea();
    static ScreenRect GetDebugSafeArea(int index, ScreenSize screen);

    struct DebugQuad {
        glm::vec2 from;  // viewport units, 0 to 1
        glm::vec2 to;
    };
    // The four bands between the screen's edges and the safe area; bands thinner than 0.001 are left out.
    static std::vector<DebugQuad> DebugQuads(const ScreenRect& safeArea, ScreenSize screen);

protected:
    void Awake() override;
    void Update() override;

private:
    ScreenRect ReadCanvasRect() const;

    double lastRefreshTime = 0.0;
    ScreenRect currentSafeArea;
    ScreenRect previousSafeArea;
    ScreenRect previousCanvasScreenRect;
    bool useDebugSafeArea = false;
    int debugAreaIndex = 0;
    bool testKeyWasDown = false;
};

}  // namespace CorvaneStudios::CorvaneSDK::Utils
