/*
 * Draws the cameras of a frame in depth order and submits the work once at the end. Render filters
 * and sorts them; RenderCamera then culls, clears, draws the passes and, with multisampling on,
 * copies the result to the camera's own target. Commands are recorded in one pooled buffer held in
 * cmd, while Draw goes straight to the context, so a buffer must be ended before the next Draw for
 * the two to stay in order. Two small components follow: one pins a camera's projection, the other
 * shows the frame rate.
 */
#include "presentation/render_pipeline.h"

#include <algorithm>
#include <cmath>

#include "engine/application.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/render/conventions.h"
#include "engine/shader.h"
#include "engine/time.h"
#include "engine/transform.h"

namespace Kestrow::HamloRenderPipeline {

using namespace engine;

// ---- HRPAsset ----

std::unique_ptr<RenderPipeline> HRPAsset::CreatePipeline() { return std::make_unique<HRP>(this); }

std::shared_ptr<Mesh> HRPAsset::MakeSkyboxMesh() {
    auto mesh = std::make_shared<Mesh>("Skybox");
    // Clip-space corners of one triangle over the whole screen, clockwise as seen.
    mesh->vertices = {{-1.0f, -1.0f, 0.0f}, {-1.0f, 3.0f, 0.0f}, {3.0f, -1.0f, 0.0f}};
    // The corners reach past the screen, and the coordinates with them: u runs from 0 to 2 while x
    // runs from -1 to 3, so at the screen's right edge, x = 1, u is exactly 1. The same holds for
    // v going up.
    mesh->uv = {{0.0f, 0.0f}, {0.0f, 2.0f}, {2.0f, 0.0f}};
    mesh->triangles = {0, 1, 2};
    mesh->RecalculateBounds();
    mesh->UploadMeshData();
    return mesh;
}

std::shared_ptr<HRPAsset> HRPAsset::MakeDefault() {
    auto asset = std::make_shared<HRPAsset>();
    asset->skyboxMesh = MakeSkyboxMesh();
    asset->skyboxMaterial = std::make_shared<Material>("Skybox", "sky");
    return asset;
}

// ---- HRP ----

void HRP::ApplyMsaaRule(int q) {
    // A reference to the global setting, so the rule writes it in place. Once it is positive,
    // later calls leave it, even if the quality setting has changed since.
    int32_t& msaaCount = RenderSettings::msaaCount;
    if (msaaCount > 0) return;
    if (q <= 0) msaaCount = 1;
    else if (q <= 3) msaaCount = 4;
    else msaaCount = q;
}

HRP::HRP(HRPAsset* a) : asset(a) {
    cams.reserve(4);
    ApplyMsaaRule(QualitySettings::antiAliasing);
}

void HRP::Render(RenderContext& context, std::span<Camera* const> cameras) {
    RenderPipelineManager::beginFrameRendering().Invoke(context, cameras);
    cams.clear();
    for (Camera* c : cameras) {
        // The object's own flag is tested here, one of the two that RenderOnce switches on. The
        // begin and end events still receive the full, unfiltered span.
        if (c && c->enabled() && c->gameObject().activeSelf()) cams.push_back(c);
    }
    // Lower depth draws first, and equal depths keep the order they came in: depths 1, 0, 0 draw
    // as second, third, first.
    std::stable_sort(cams.begin(), cams.end(), [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    for (Camera* c : cams) RenderCamera(context, *c);
    RenderPipelineManager::endFrameRendering().Invoke(context, cameras);
    context.Submit();
}

bool HRP::SetupCameraAndCulling(RenderContext& context, Camera& camera, CullingResults& culling) {
    CullingParameters parameters;
    context.TryGetCullingParameters(camera, parameters);
    const bool stereo = (parameters.cullingOptions & CullingStereo) != 0;
    // Replaces the options the context proposed; of those, only the stereo bit is carried over.
    parameters.cullingOptions = CullingDisablePerObjectCulling | (stereo ? CullingStereo : 0u);
    culling = context.Cull(parameters);
    context.SetupCameraProperties(camera, stereo);
    return stereo;
}

void HRP::BeginCommandBuffer(const std::string& name) { cmd = CommandBufferPool::Get(name); }

// Does nothing when no buffer is open. The buffer is executed before it goes back to the pool,
// where it may be handed out again, and cmd is cleared so it can't be used after that.
void HRP::EndCommandBuffer(RenderContext& context) {
    if (!cmd) return;
    context.ExecuteCommandBuffer(*cmd);
    CommandBufferPool::Release(cmd);
    cmd = nullptr;
}

void HRP::RenderCamera(RenderContext& context, Camera& camera) {
    CullingResults culling;
    SetupCameraAndCulling(context, camera, culling);
    const bool skyCamera = camera.clearFlags == CameraClearFlags::Skybox;
    const bool shadowCamera = camera.gameObject().CompareTag(SHADOWS_TAG);

    // A camera with a target texture takes that texture's sample count, any other the global
    // setting. The count is then capped by the context: 8 wanted with at most 4 available gives 4.
    // The inner max keeps it at 1 or more if the context reports 0. Below 2 samples, or with
    // allowMSAA off, the camera draws directly to its target.
    int samples = camera.targetTexture ? camera.targetTexture->targetSamples() : RenderSettings::msaaCount;
    samples = std::min(samples, std::max(1, context.maxSamples()));
    const bool msaa = camera.allowMSAA && samples >= 2;

    BeginCommandBuffer(camera.gameObject().name);
    if (msaa) {
        RenderTextureDescriptor d;
        d.width = static_cast<int>(std::nearbyint(camera.pixelWidth()));
        d.height = static_cast<int>(std::nearbyint(camera.pixelHeight()));
        d.depthBufferBits = 32;
        d.filterMode = FilterMode::Bilinear;
        d.colorFormat = TextureFormat::RGBA8;
        d.msaaSamples = samples;
        cmd->GetTemporaryRT(MSAA_TEX, d);
        // Bound before the clear, so that the clear and the passes after it land in the
        // multisample target.
        cmd->SetRenderTarget(RenderTargetIdentifier::Temporary(MSAA_TEX));
    }
    // Depth is cleared for every camera. Colour is skipped for a skybox camera because the sky is
    // drawn over the screen later.
    cmd->ClearRenderTarget(true, !skyCamera, camera.backgroundColor);
    EndCommandBuffer(context);

    RenderPipelineManager::beginCameraRendering().Invoke(context, camera);

    if (shadowCamera) {
        DrawShadows(culling, context, camera);
    } else {
        DrawOpaque(culling, context, camera);
        if (skyCamera) {
            // Ended before DrawLateOpaque, otherwise the late pass would reach the context ahead
            // of the sky.
            BeginCommandBuffer("Skybox");
            SkyboxClear(*cmd, camera);
            EndCommandBuffer(context);
        }
        DrawLateOpaque(culling, context, camera);
    }

    // Uses the same msaa flag as the setup above, so the temporary target is released exactly when
    // it was taken. This comes before the end event, so listeners find the finished picture in the
    // camera's target.
    if (msaa) {
        BeginCommandBuffer("Finalize");
        cmd->Blit(RenderTargetIdentifier::Temporary(MSAA_TEX), RenderTargetIdentifier::CameraTarget());
        cmd->ReleaseTemporaryRT(MSAA_TEX);
        EndCommandBuffer(context);
    }

    RenderPipelineManager::endCameraRendering().Invoke(context, camera);
}

void HRP::Draw(const CullingResults& culling, RenderContext& context, Camera& camera, const std::string& tag,
               SortingCriteria sorting, RenderQueueRange range) {
    DrawingSettings drawing;
    drawing.passTags = {tag};
    drawing.sorting = sorting;
    drawing.enableInstancing = true;
    drawing.enableDynamicBatching = false;
    FilteringSettings filtering;
    filtering.renderQueueRange = range;
    filtering.layerMask = camera.cullingMask;
    filtering.renderingLayerMask = 0xFFFFFFFFu;
    context.DrawRenderers(culling, drawing, filtering);
}

void HRP::DrawShadows(const CullingResults& culling, RenderContext& context, Camera& camera) {
    Draw(culling, context, camera, SHADOWS_TAG, SortingCriteria::OptimizeStateChanges, RenderQueueRange::opaque());
}

void HRP::DrawOpaque(const CullingResults& culling, RenderContext& context, Camera& camera) {
    // Each tag is a full round over the renderers, so everything with the default pass is drawn
    // before the first door pass, and the door passes follow in this order.
    for (const std::string* tag : {&DEFAULT_TAG, &DOOR_STENCIL_TAG, &DOOR_HOLE_TAG, &DOOR_COLOR_TAG}) {
        Draw(culling, context, camera, *tag, SortingCriteria::OptimizeStateChanges, RenderQueueRange::opaque());
    }
}

void HRP::DrawLateOpaque(const CullingResults& culling, RenderContext& context, Camera& camera) {
    // Sorts by render queue first, unlike the other opaque passes, so materials can set their
    // order within the late pass.
    Draw(culling, context, camera, LATE_TAG, SortingCriteria::RenderQueueThenStateChanges, RenderQueueRange::opaque());
}

void HRP::DrawTransparent(const CullingResults& culling, RenderContext& context, Camera& camera) {
    Draw(culling, context, camera, DEFAULT_TAG, SortingCriteria::CommonTransparent, RenderQueueRange::transparent());
}

void HRP::SkyboxClear(CommandBuffer& buffer, Camera& camera) {
    if (!asset || !asset->skyboxMesh || !asset->skyboxMaterial) return;
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 10.0f));
    const glm::mat4 view = conventions::ViewMatrix(camera);
    // The sky takes its angle from the asset and only the aspect from the camera, so a change in
    // the camera's field of view leaves this projection alone.
    const glm::mat4 proj = conventions::Perspective(asset->skyboxFOV, camera.aspect(), 1.0f, 100.0f);
    buffer.SetViewProjectionMatrices(view, proj);
    buffer.DrawMesh(asset->skyboxMesh.get(), model, asset->skyboxMaterial.get(), 0, 0);
    buffer.DrawMesh(asset->skyboxMesh.get(), model, asset->skyboxMaterial.get(), 0, 1);
    // Puts the camera's own projection back, since the late pass draws after the sky.
    buffer.SetViewProjectionMatrices(view, conventions::ProjectionMatrix(camera));
}

bool HRP::RenderSingle(Camera& camera) { return RenderPipelineManager::RenderSingleCamera(camera); }

bool HRP::RenderOnce(Camera& camera) {
    // Render skips a camera that is disabled or whose object is off, so both flags go on for the
    // draw. The old values are saved first, so a camera that was already on stays on.
    const bool wasActive = camera.gameObject().activeSelf();
    const bool wasEnabled = camera.enabled();
    camera.gameObject().SetActive(true);
    camera.SetEnabled(true);
    const bool drawn = RenderSingle(camera);
    camera.SetEnabled(wasEnabled);
    camera.gameObject().SetActive(wasActive);
    return drawn;
}

// ---- CustomCameraProjection ----

void CustomCameraProjection::Start() {
    if (Camera* c = GetComponent<Camera>()) originalProjection = c->projectionMatrix();
    started = true;
    Hold();
}

void CustomCameraProjection::Hold() {
    // Before Start has read the real projection, originalProjection is still the identity and must
    // not reach the camera. Holding in both Update and LateUpdate also undoes a change made
    // between the two.
    if (!started) return;
    if (Camera* c = GetComponent<Camera>()) c->SetProjectionMatrix(originalProjection);
}

void CustomCameraProjection::Update() { Hold(); }
void CustomCameraProjection::LateUpdate() { Hold(); }

// ---- TextFps ----

float TextFps::SampleFps(float dt) {
    // Written as a negation so that NaN gives 0 as well, along with zero and negative times.
    if (!(dt > 0.0f)) return 0.0f;
    // Rounds to hundredths first, then to a whole number, with ties going to the even one. For dt
    // = 0.016807 the rate is 59.499, which becomes 59.50 and then 60; rounding once would give 59.
    const double hundredths = std::nearbyint(1.0 / static_cast<double>(dt) * 100.0);
    return static_cast<float>(std::nearbyint(hundredths / 100.0));
}

namespace {
Routine FpsRoutine(TextFps* self) {
    for (;;) {
        // The rate of this single frame, not an average over the wait.
        self->currentFps = TextFps::SampleFps(Time::unscaledDeltaTime());
        const double until = Time::time() + 0.15;
        while (Time::time() < until) co_yield false;
    }
}
}  // namespace

void TextFps::Start() { StartCoroutine(FpsRoutine(this)); }

void TextFps::Update() {
    // The cast drops the decimals: to_string on the float itself would show 60.000000.
    text = std::to_string(static_cast<long long>(currentFps)) + " FPS";
    if (textComponent) *textComponent = text;
}

}  // namespace Kestrow::HamloRenderPipeline
