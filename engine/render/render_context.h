#pragma once
// The render-pipeline hook. A pipeline (RenderPipeline) is made from its asset and is called once a
// frame with a render context and the cameras; it culls, records command lists and draws renderers
// by pass tag through the context. The context is the back end: GLRenderContext draws with OpenGL,
// tests use a recording one. Drawing work outside a frame (blits, read-back) goes to the current
// context through Graphics.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/event.h"
#include "engine/image/image.h"
#include "engine/render/command_buffer.h"
#include "engine/render/render_types.h"

namespace engine {

class Camera;
class Material;
class Mesh;
class MeshRenderer;
class ShaderAsset;

enum CullingOptions : uint32_t {
    CullingNone = 0,
    CullingForceEvenIfCameraIsNotActive = 1,
    CullingOcclusionCull = 2,
    CullingNeedsLighting = 4,
    CullingNeedsReflectionProbes = 8,
    CullingStereo = 16,
    CullingDisablePerObjectCulling = 32,
    CullingShadowCasters = 64,
};

struct CullingParameters {
    const Camera* camera = nullptr;
    uint32_t cullingMask = 0xFFFFFFFFu;
    uint32_t cullingOptions = CullingNone;
};

struct VisibleRenderer {
    MeshRenderer* renderer = nullptr;
    const Mesh* mesh = nullptr;
    glm::mat4 localToWorld{1.0f};
    int layer = 0;
};

struct CullingResults {
    const Camera* camera = nullptr;
    std::vector<VisibleRenderer> visibleRenderers;
};

enum class SortingCriteria : uint8_t {
    None,
    OptimizeStateChanges,         // by program, then material
    RenderQueueThenStateChanges,  // by the material's queue, then as above
    CommonTransparent,            // queue, then back to front
};

struct DrawingSettings {
    std::vector<std::string> passTags;  // each renderer draws its first material pass with each tag, tag by tag
    SortingCriteria sorting = SortingCriteria::OptimizeStateChanges;
    bool enableInstancing = false;
    bool enableDynamicBatching = false;
};

struct RenderQueueRange {
    int lowerBound = 0;
    int upperBound = 5000;
    static RenderQueueRange opaque() { return {0, 2500}; }
    static RenderQueueRange transparent() { return {2501, 5000}; }
    static RenderQueueRange all() { return {0, 5000}; }
};

struct FilteringSettings {
    RenderQueueRange renderQueueRange = RenderQueueRange::opaque();
    uint32_t layerMask = 0xFFFFFFFFu;
    uint32_t renderingLayerMask = 0xFFFFFFFFu;
};

// One draw that DrawRenderers makes: a renderer's mesh with its material's pass.
struct DrawItem {
    const VisibleRenderer* visible = nullptr;
    const Material* material = nullptr;
    ShaderAsset* shader = nullptr;
    int passIndex = 0;
    std::string tag;
};

// The draws of DrawRenderers in the order they are made; shared by every back end so they agree.
// With instancing on, draws of one mesh with one material are moved next to each other where the
// pass's order cannot show (no blending, a depth test).
std::vector<DrawItem> SelectDraws(const CullingResults& culling, const DrawingSettings& drawing,
                                  const FilteringSettings& filtering);

// A stretch of consecutive draws of one mesh with one material pass and property block: one
// instanced draw where instancing is on.
struct DrawRun {
    size_t first = 0;
    size_t count = 0;
};
std::vector<DrawRun> InstanceRuns(std::span<const DrawItem> items);

class RenderContext {
public:
    virtual ~RenderContext() = default;

    // The camera's mask and no options; false only for a missing camera.
    virtual bool TryGetCullingParameters(const Camera& camera, CullingParameters& out);
    // Every enabled renderer on an active object with a mesh, whose layer is in the mask.
    virtual CullingResults Cull(const CullingParameters& parameters);
    // Binds the camera's target (or the screen) and sets its view and projection.
    virtual void SetupCameraProperties(const Camera& camera, bool stereo) = 0;
    virtual void ExecuteCommandBuffer(const CommandBuffer& buffer) = 0;
    virtual void DrawRenderers(const CullingResults& culling, const DrawingSettings& drawing,
                               const FilteringSettings& filtering) = 0;
    // The pixels of a rectangle of a target (the screen for nullptr); the parts outside stay black.
    virtual Image ReadPixels(RenderTexture* source, const RectInt& rect) = 0;
    virtual void Submit() = 0;
    virtual int maxSamples() const = 0;
    virtual int maxTextureSize() const = 0;
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
    virtual void Render(RenderContext& context, std::span<Camera* const> cameras) = 0;
};

class RenderPipelineAsset {
public:
    virtual ~RenderPipelineAsset() = default;
    virtual std::unique_ptr<RenderPipeline> CreatePipeline() = 0;
};

struct RenderPipelineManager {
    // Raised by the pipeline around each frame and each camera.
    static Event<RenderContext&, std::span<Camera* const>>& beginFrameRendering();
    static Event<RenderContext&, std::span<Camera* const>>& endFrameRendering();
    static Event<RenderContext&, Camera&>& beginCameraRendering();
    static Event<RenderContext&, Camera&>& endCameraRendering();

    // Makes the asset's pipeline the active one (nullptr: none).
    static void SetPipelineAsset(RenderPipelineAsset* asset);
    static RenderPipelineAsset* pipelineAsset();
    static RenderPipeline* currentPipeline();
    // The back end that frames and Graphics calls go to (not owned).
    static void SetContext(RenderContext* context);
    static RenderContext* currentContext();

    // One frame of every camera (Camera::allCameras) through the active pipeline; false without a
    // pipeline or a context.
    static bool RenderFrame();
    // One camera through the active pipeline, now (capture cameras).
    static bool RenderSingleCamera(Camera& camera);

    static void ResetForTests();
};

// Immediate drawing work on the current context.
struct Graphics {
    // Copies source into dest (nullptr: the screen) through a material's pass (nullptr: a plain copy).
    static bool Blit(Texture* source, RenderTexture* dest, const Material* material = nullptr, int pass = 0);
    static bool Execute(const CommandBuffer& buffer);
    static Image ReadPixels(RenderTexture* source, const RectInt& rect);
};

}  // namespace engine
