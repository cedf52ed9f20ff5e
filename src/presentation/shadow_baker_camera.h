#pragma once
// Sits on the sun camera: once the pipeline has finished that camera, the camera is switched off
// again, so the shadow map is only redrawn when the shadow baker asks for it.
#include "engine/component.h"
#include "engine/event.h"

namespace engine {
class Camera;
class RenderContext;
}  // namespace engine

namespace Kestrow {

class ShadowBakerCamera : public engine::Component {
public:
    ShadowBakerCamera() = default;
    ShadowBakerCamera(const ShadowBakerCamera&) = delete;
    ShadowBakerCamera& operator=(const ShadowBakerCamera&) = delete;

    engine::Camera* cam = nullptr;

    // Any other camera is ignored.
    void OnCameraEnd(engine::RenderContext& context, engine::Camera& camera);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::ScopedConnection cameraEnd;
};

}  // namespace Kestrow
