#pragma once
// The game's own render pipeline. Every camera is drawn the same way: clear, the four opaque pass
// tags, the sky for cameras that clear to the skybox, the late pass, through a multisample target
// when that is on; a camera tagged "ShadowBaker" draws its one pass only. Lighting, shadows and
// occlusion come from global shader values, not from the pipeline.
//
// The frame loop makes this the active pipeline once (RenderPipelineManager::SetPipelineAsset) and
// then calls RenderPipelineManager::RenderFrame() from the runtime's onRender hook, after which it
// presents the frame.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "core/render_settings.h"
#include "engine/component.h"
#include "engine/render/command_buffer.h"
#include "engine/render/render_context.h"

namespace engine {
class Camera;
class Material;
class Mesh;
}  // namespace engine

namespace Kestrow::HamloRenderPipeline {

class HRPAsset : public engine::RenderPipelineAsset {
public:
    std::shared_ptr<engine::Mesh> skyboxMesh;
    std::shared_ptr<engine::Material> skyboxMaterial;  // pass 0, then pass 1
    float skyboxFOV = 60.0f;

    std::unique_ptr<engine::RenderPipeline> CreatePipeline() override;

    // The sky mesh (one triangle that covers the screen; the sky shader places it) and the
    // material of the shader "sky".
    static std::shared_ptr<engine::Mesh> MakeSkyboxMesh();
    static std::shared_ptr<HRPAsset> MakeDefault();
};

class HRP : public engine::RenderPipeline {
public:
    static inline const std::string DEFAULT_TAG = "SRPDefaultUnlit";
    static inline const std::string DOOR_STENCIL_TAG = "DoorStencil";
    static inline const std::string DOOR_HOLE_TAG = "DoorHole";
    static inline const std::string DOOR_COLOR_TAG = "DoorColor";
    static inline const std::string LATE_TAG = "LateOpaque";
    static inline const std::string SHADOWS_TAG = "ShadowBaker";
    static inline const std::string MSAA_TEX = "_MSAATex";

    // The creation rule for RenderSettings::msaaCount: a count of 0 or less is taken from the
    // quality setting q (q <= 0: 1, 1 to 3: 4, 4 and up: q); any other count is kept.
    static void ApplyMsaaRule(int qualityAntiAliasing);

    explicit HRP(HRPAsset* asset);

    HRPAsset* asset = nullptr;
    engine::CommandBuffer* cmd = nullptr;
    std::vector<engine::Camera*> cams;

    void Render(engine::RenderContext& context, std::span<engine::Camera* const> cameras) override;
    void RenderCamera(engine::RenderContext& context, engine::Camera& camera);
    // Culls for the camera and sets its view and projection; returns the stereo flag.
    bool SetupCameraAndCulling(engine::RenderContext& context, engine::Camera& camera, engine::CullingResults& culling);
    void BeginCommandBuffer(const std::string& name);
    void EndCommandBuffer(engine::RenderContext& context);
    void DrawShadows(const engine::CullingResults& culling, engine::RenderContext& context, engine::Camera& camera);
    void DrawOpaque(const engine::CullingResults& culling, engine::RenderContext& context, engine::Camera& camera);
    void DrawLateOpaque(const engine::CullingResults& culling, engine::RenderContext& context, engine::Camera& camera);
    void DrawTransparent(const engine::CullingResults& culling, engine::RenderContext& context, engine::Camera& camera);
    void SkyboxClear(engine::CommandBuffer& buffer, engine::Camera& camera);

    // One camera drawn now through the active pipeline and context (the capture cameras).
    static bool RenderSingle(engine::Camera& camera);
    // A camera kept switched off drawn now: it and its object are on for the draw, then as they
    // were.
    static bool RenderOnce(engine::Camera& camera);

private:
    void Draw(const engine::CullingResults& culling, engine::RenderContext& context, engine::Camera& camera,
              const std::string& tag, engine::SortingCriteria sorting, engine::RenderQueueRange range);
};

// Holds a camera on the projection it had when the component started, whatever the engine would
// recompute (an aspect change, for one).
class CustomCameraProjection : public engine::Component {
public:
    CustomCameraProjection() { WantCallbacks(kUpdate | kLateUpdate); }
    glm::mat4 originalProjection{1.0f};

protected:
    void Start() override;
    void Update() override;
    void LateUpdate() override;

private:
    void Hold();
    bool started = false;
};

// A frame-rate label: every 0.15 s the rate is sampled, every frame it is shown as "<n> FPS".
class TextFps : public engine::Component {
public:
    TextFps() { WantCallbacks(kUpdate); }
    float currentFps = 0.0f;
    std::string* textComponent = nullptr;  // the label's text; may be unset
    std::string text;                      // what the label shows

    static float SampleFps(float unscaledDeltaTime);

protected:
    void Start() override;
    void Update() override;
};

}  // namespace Kestrow::HamloRenderPipeline
