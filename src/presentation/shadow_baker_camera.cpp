/*
 * Listens for finished cameras only between enable and disable, since the handler holds this, and
 * switches off its own one.
 */
#include "presentation/shadow_baker_camera.h"

#include "engine/camera.h"
#include "engine/render/render_context.h"

namespace Kestrow {

void ShadowBakerCamera::OnEnable() {
    cameraEnd = engine::RenderPipelineManager::endCameraRendering().AddScoped(
        [this](engine::RenderContext& context, engine::Camera& camera) { OnCameraEnd(context, camera); });
}

void ShadowBakerCamera::OnDisable() { cameraEnd.Disconnect(); }

void ShadowBakerCamera::OnCameraEnd(engine::RenderContext&, engine::Camera& camera) {
    // Matched by address; a null cam switches nothing off.
    if (cam && &camera == cam) cam->SetEnabled(false);
}

}  // namespace Kestrow
