/*
 * Turns active mesh renderers into an ordered list of draws and hands cameras to the current
 * pipeline. Cull collects renderers by layer and mesh, SelectDraws expands them to one item per
 * pass tag and matching material, and InstanceRuns cuts that list into stretches a back end can
 * draw as one instanced call. The items point into the CullingResults, which must therefore
 * outlive them. The rest keeps one shared asset, pipeline and context; rendering and the Graphics
 * helpers fail until the ones they need have been set.
 */
#include "engine/render/render_context.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/render/shader_asset.h"
#include "engine/shader.h"

namespace engine {

// The base version accepts every camera and passes on only its mask; a back end overrides it to
// add to this or to turn a camera down.
bool RenderContext::TryGetCullingParameters(const Camera& camera, CullingParameters& out) {
    out = CullingParameters{};
    out.camera = &camera;
    out.cullingMask = camera.cullingMask;
    return true;
}

// No test against the view volume is made, so renderers outside the view are returned too. The
// results borrow the renderer and mesh pointers: destroying either before the draws are done
// leaves them dangling.
CullingResults RenderContext::Cull(const CullingParameters& parameters) {
    CullingResults r;
    r.camera = parameters.camera;
    for (MeshRenderer* mr : MeshRenderer::allRenderers()) {
        if (!mr || !mr->isActiveAndEnabled()) continue;
        const GameObject& o = mr->gameObject();
        // The range check must come first, since shifting a 32-bit value by a negative amount or
        // by 32 or more is undefined. Layer 3 tests bit 8 of the mask.
        if (o.layer < 0 || o.layer > 31 || !(parameters.cullingMask & (1u << o.layer))) continue;
        const MeshFilter* mf = o.GetComponent<MeshFilter>();
        if (!mf || !mf->sharedMesh || mf->sharedMesh->triangles.empty()) continue;
        VisibleRenderer v;
        v.renderer = mr;
        v.mesh = mf->sharedMesh.get();
        // The matrix is a snapshot: moving the object after culling does not move this draw.
        v.localToWorld = mr->transform().localToWorldMatrix();
        v.layer = o.layer;
        r.visibleRenderers.push_back(v);
    }
    return r;
}

namespace {

// Within each stretch of draws that share program and material, draws of one mesh are moved
// together (in the order the meshes first appear) so that they can be one instanced draw. Only
// where the order cannot show: a blended pass or one that ignores depth keeps the renderers'
// order.
void GatherMeshes(std::vector<DrawItem>& items) {
    using Key = std::pair<const Mesh*, const Material*>;
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<const void*>()(k.first) * 31u + std::hash<const void*>()(k.second);
        }
    };
    // Maps a mesh and property block to its rank, the order of first appearance within the
    // stretch. The block is part of the key because InstanceRuns starts a new run where it
    // changes.
    std::unordered_map<Key, size_t, KeyHash> first;
    std::vector<std::pair<size_t, size_t>> order;  // (rank of the mesh, index)
    std::vector<DrawItem> gathered;
    size_t begin = 0;
    while (begin < items.size()) {
        size_t end = begin + 1;
        const DrawItem& a = items[begin];
        while (end < items.size() && items[end].shader == a.shader && items[end].passIndex == a.passIndex &&
               items[end].material == a.material)
            end++;
        const RenderState& state = a.shader->pass(a.passIndex).state;
        // One or two items cannot be grouped any better than they already are, so such stretches
        // skip the work.
        if (end - begin > 2 && !state.blend && state.zTest != CompareFunction::Always) {
            first.clear();
            order.clear();
            for (size_t i = begin; i < end; i++) {
                const Key key{items[i].visible->mesh, items[i].visible->renderer->propertyBlock.get()};
                // The size is read before the insertion, so the first key gets rank 0, and a key
                // seen before keeps its old rank. Meshes A B A C B get ranks 0 1 0 2 1 and end up
                // as A A B B C.
                const size_t rank = first.try_emplace(key, first.size()).first->second;
                order.emplace_back(rank, i);
            }
            std::stable_sort(order.begin(), order.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            // The items are collected apart first, because writing them straight back would
            // overwrite some that are still to be read.
            gathered.clear();
            for (const auto& [rank, i] : order) gathered.push_back(items[i]);
            std::copy(gathered.begin(), gathered.end(), items.begin() + static_cast<std::ptrdiff_t>(begin));
        }
        begin = end;
    }
}

}  // namespace

std::vector<DrawItem> SelectDraws(const CullingResults& culling, const DrawingSettings& drawing,
                                  const FilteringSettings& filtering) {
    // Each tag is collected and sorted on its own, then appended, so all draws of an earlier tag
    // come before those of a later one whatever their queue or distance.
    std::vector<DrawItem> out;
    glm::vec3 eye(0.0f);
    if (culling.camera) eye = culling.camera->transform().position();
    for (const std::string& tag : drawing.passTags) {
        std::vector<DrawItem> items;
        for (const VisibleRenderer& v : culling.visibleRenderers) {
            if (v.layer < 0 || v.layer > 31 || !(filtering.layerMask & (1u << v.layer))) continue;
            for (const auto& m : v.renderer->sharedMaterials) {
                if (!m) continue;
                // Both bounds are inclusive.
                if (m->renderQueue < filtering.renderQueueRange.lowerBound ||
                    m->renderQueue > filtering.renderQueueRange.upperBound)
                    continue;
                std::shared_ptr<ShaderAsset> shader = ShaderAsset::Find(m->shader);
                if (!shader) continue;
                // A negative index means the shader has no pass for this tag; the material is then
                // left out for this tag but can still be drawn for another.
                const int pass = shader->FindPass(tag);
                if (pass < 0) continue;
                items.push_back(DrawItem{&v, m.get(), shader.get(), pass, tag});
            }
        }
        // Shaders are ordered by name, which does not depend on where they were allocated.
        // Materials are ordered by address, which groups equal ones but gives no meaningful order
        // between them.
        auto stateKey = [](const DrawItem& a, const DrawItem& b) {
            if (a.shader != b.shader) return a.shader->name() < b.shader->name();
            if (a.passIndex != b.passIndex) return a.passIndex < b.passIndex;
            return a.material < b.material;
        };
        switch (drawing.sorting) {
        case SortingCriteria::None: break;
        case SortingCriteria::OptimizeStateChanges: std::stable_sort(items.begin(), items.end(), stateKey); break;
        case SortingCriteria::RenderQueueThenStateChanges:
            std::stable_sort(items.begin(), items.end(), [&](const DrawItem& a, const DrawItem& b) {
                if (a.material->renderQueue != b.material->renderQueue)
                    return a.material->renderQueue < b.material->renderQueue;
                return stateKey(a, b);
            });
            break;
        case SortingCriteria::CommonTransparent:
            std::stable_sort(items.begin(), items.end(), [&](const DrawItem& a, const DrawItem& b) {
                if (a.material->renderQueue != b.material->renderQueue)
                    return a.material->renderQueue < b.material->renderQueue;
                // Distance runs from the eye to the object's origin (the matrix's translation
                // column), not to its nearest surface. Within a queue the farther goes first: 9
                // units before 5. Without a camera the eye is the world origin.
                const float da = glm::length(glm::vec3(a.visible->localToWorld[3]) - eye);
                const float db = glm::length(glm::vec3(b.visible->localToWorld[3]) - eye);
                return da > db;
            });
            break;
        }
        // Gathering would undo the back-to-front order, so that sorting is excluded. Queue order
        // survives it, since items are only moved among draws of the same material.
        if (drawing.enableInstancing && drawing.sorting != SortingCriteria::CommonTransparent) GatherMeshes(items);
        out.insert(out.end(), items.begin(), items.end());
    }
    return out;
}

// Only neighbours are joined, so the order stays and each item falls in exactly one run. Meshes A
// A B A with all else equal give the runs (0, 2), (2, 1) and (3, 1). Property blocks are compared
// by pointer: two blocks with equal contents still split a run.
std::vector<DrawRun> InstanceRuns(std::span<const DrawItem> items) {
    std::vector<DrawRun> runs;
    for (size_t i = 0; i < items.size(); i++) {
        if (!runs.empty()) {
            const DrawItem& a = items[runs.back().first];
            const DrawItem& b = items[i];
            if (a.visible->mesh == b.visible->mesh && a.material == b.material && a.shader == b.shader &&
                a.passIndex == b.passIndex &&
                a.visible->renderer->propertyBlock == b.visible->renderer->propertyBlock) {
                runs.back().count++;
                continue;
            }
        }
        runs.push_back(DrawRun{i, 1});
    }
    return runs;
}

// ---- RenderPipelineManager ----

namespace {
struct ManagerState {
    // The asset and the context are borrowed; only the pipeline is owned.
    RenderPipelineAsset* asset = nullptr;
    std::unique_ptr<RenderPipeline> pipeline;
    RenderContext* context = nullptr;
};
ManagerState& M() {
    // Built on first use, so it is ready even when called during static initialisation elsewhere.
    static ManagerState m;
    return m;
}
}  // namespace

// Neither RenderFrame nor RenderSingleCamera raises these four events. Each lives in a function
// static, so all callers share the same one.
Event<RenderContext&, std::span<Camera* const>>& RenderPipelineManager::beginFrameRendering() {
    static Event<RenderContext&, std::span<Camera* const>> e;
    return e;
}
Event<RenderContext&, std::span<Camera* const>>& RenderPipelineManager::endFrameRendering() {
    static Event<RenderContext&, std::span<Camera* const>> e;
    return e;
}
Event<RenderContext&, Camera&>& RenderPipelineManager::beginCameraRendering() {
    static Event<RenderContext&, Camera&> e;
    return e;
}
Event<RenderContext&, Camera&>& RenderPipelineManager::endCameraRendering() {
    static Event<RenderContext&, Camera&> e;
    return e;
}

void RenderPipelineManager::SetPipelineAsset(RenderPipelineAsset* asset) {
    ManagerState& m = M();
    // The old pipeline is destroyed before the new one is created, so the two never overlap.
    // Setting the same asset again rebuilds its pipeline; null leaves none, and RenderFrame then
    // returns false.
    m.pipeline.reset();
    m.asset = asset;
    if (asset) m.pipeline = asset->CreatePipeline();
}

RenderPipelineAsset* RenderPipelineManager::pipelineAsset() { return M().asset; }
RenderPipeline* RenderPipelineManager::currentPipeline() { return M().pipeline.get(); }
// The context is not owned; set null here before destroying it.
void RenderPipelineManager::SetContext(RenderContext* context) { M().context = context; }
RenderContext* RenderPipelineManager::currentContext() { return M().context; }

bool RenderPipelineManager::RenderFrame() {
    ManagerState& m = M();
    // Fails without logging, unlike RenderSingleCamera. Having no cameras is no failure: the
    // pipeline still runs, with an empty span.
    if (!m.pipeline || !m.context) return false;
    const std::vector<Camera*> cameras = Camera::allCameras();  // a copy: handlers may enable cameras
    m.pipeline->Render(*m.context, std::span<Camera* const>(cameras.data(), cameras.size()));
    return true;
}

bool RenderPipelineManager::RenderSingleCamera(Camera& camera) {
    ManagerState& m = M();
    if (!m.pipeline || !m.context) {
        Log::Error("RenderSingleCamera: no render pipeline or context is active");
        return false;
    }
    // The span refers to this local array, so it is valid only during the Render call.
    Camera* one[1] = {&camera};
    m.pipeline->Render(*m.context, std::span<Camera* const>(one, 1));
    return true;
}

void RenderPipelineManager::ResetForTests() {
    ManagerState& m = M();
    // The pipeline goes first, while the asset and context are still set for its destructor to
    // reach.
    m.pipeline.reset();
    m.asset = nullptr;
    m.context = nullptr;
    beginFrameRendering().Clear();
    endFrameRendering().Clear();
    beginCameraRendering().Clear();
    endCameraRendering().Clear();
}

// ---- Graphics ----

bool Graphics::Execute(const CommandBuffer& buffer) {
    RenderContext* c = RenderPipelineManager::currentContext();
    if (!c) {
        Log::Error("Graphics: no render context for '" + buffer.name + "'");
        return false;
    }
    // True means only that a context was there to take the buffer, not that its commands
    // succeeded.
    c->ExecuteCommandBuffer(buffer);
    return true;
}

bool Graphics::Blit(Texture* source, RenderTexture* dest, const Material* material, int pass) {
    if (!source) {
        Log::Error("Graphics::Blit: no source texture");
        return false;
    }
    CommandBuffer b("Blit");
    // A null destination means the camera target, not an error; only a null source is refused.
    b.Blit(RenderTargetIdentifier::Of(source),
           dest ? RenderTargetIdentifier::Of(dest) : RenderTargetIdentifier::CameraTarget(), material, pass);
    return Execute(b);
}

Image Graphics::ReadPixels(RenderTexture* source, const RectInt& rect) {
    RenderContext* c = RenderPipelineManager::currentContext();
    if (!c) {
        Log::Error("Graphics::ReadPixels: no render context");
        return Image();
    }
    return c->ReadPixels(source, rect);
}

}  // namespace engine
