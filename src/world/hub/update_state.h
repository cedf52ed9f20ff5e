#pragma once
// The animated number behind every fading, scaling and opening thing of the interface. The current
// value eases toward the target in unscaled time and settles exactly on it; subscribers hear about
// every change and about starting and stopping. A value never ticks itself: the interface hub keeps
// the moving ones in its tick list (UiMaster::AddState).
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/event.h"

namespace engine {
class AudioSource;
class Component;
class GameObject;
class Transform;
namespace ui {
class CanvasGroup;
class Graphic;
}  // namespace ui
}  // namespace engine

namespace Kestrow {

class UpdateState {
public:
    enum class Axis : uint8_t { X = 1, Y = 2, Z = 4, XY = 3, XZ = 5, YZ = 6 };

    // Closer than this to the target counts as arrived.
    static constexpr float kSettleDistance = 1e-4f;
    static constexpr float kDefaultSpeed = 16.0f;

    UpdateState() = default;
    explicit UpdateState(float value) : _current(value), _target(value) {}
    // A copy takes the numbers only: no subscribers, and it is not in the hub's tick list.
    UpdateState(const UpdateState& other);
    UpdateState& operator=(const UpdateState& other);
    // Leaves the hub's tick list, so a destroyed panel is never ticked.
    ~UpdateState();

    float current() const { return _current; }
    float target() const { return _target; }
    bool isUpdating() const { return updating; }
    bool targetBool() const { return _target == 1.0f; }
    bool currentBool() const { return _current == 1.0f; }

    void SetCurrent(float value);
    void SetTarget(float value);
    void SetTargetBool(bool value) { SetTarget(value ? 1.0f : 0.0f); }
    void SetCurrentBool(bool value);

    void CheckUpdating();
    // One tick with the engine's unscaled frame time.
    void Update();
    // One tick of dt seconds.
    void UpdateBy(float dt);

    UpdateState& SnapTo(float newValue);
    UpdateState& Snap();
    UpdateState& Follow(float newValue);
    void SetCurrentOrTarget(float value);
    UpdateState& PushValue();

    UpdateState& Subscribe(std::function<void(float)> handler);
    UpdateState& SubscribeToTarget(std::function<void(float)> handler);

    // Ready-made bindings. The driven object must outlive this value (in practice both belong to the
    // same component).
    UpdateState& Subscribe(engine::ui::CanvasGroup& group);
    UpdateState& Subscribe(engine::ui::Graphic& graphic);
    UpdateState& Subscribe(engine::AudioSource& source);
    UpdateState& SubscribeToTarget(engine::Component& component);
    UpdateState& SubscribeTick(engine::GameObject& object);
    UpdateState& SubscribeScale(engine::Transform& transform, Axis axis, float scale0, float scale1);

    float speed = kDefaultSpeed;

    engine::Event<float> onValueChanged;
    engine::Event<float> onTargetChange;
    engine::Event<> onStart;
    engine::Event<> onStop;

    // Handlers this value keeps on other objects' events (the hub's menu-state binding); they go
    // when the value goes.
    std::vector<engine::ScopedConnection> subscriptions;

private:
    friend class UiMaster;

    float _current = 0.0f;
    float _target = 0.0f;
    bool updating = false;
    bool inHub = false;  // registered with UiMaster::AddState at least once
};

constexpr bool HasAxis(UpdateState::Axis set, UpdateState::Axis one) {
    return (static_cast<uint8_t>(set) & static_cast<uint8_t>(one)) != 0;
}

}  // namespace Kestrow
