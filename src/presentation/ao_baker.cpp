/*
 * Draws flat shadow quads, one tile per height layer, into a square atlas and then filters that
 * atlas into a second texture. OnStart makes the textures, materials and a disabled camera, and
 * has to run before shadow meshes are handed out. Callers get their quads' place from
 * GetShadowMesh, fill the record and mark it dirty. BakeAo does no drawing: it publishes the tile
 * layout to the shaders, uploads dirty meshes and switches the camera on. Once the pipeline has
 * rendered that camera, AfterCameraRender runs the filter pass and switches it off again.
 */
#include "presentation/ao_baker.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/layer_master.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/render/command_buffer.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "util/scoped_profiler.h"
#include "world/graph/graph.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {

using namespace engine;

// Built on first use and shared by all bakers, so a listener can subscribe before any baker
// exists. It outlives them too, which is why ResetForTests has to empty it.
engine::Event<RenderTexture*, RenderTexture*>& AoBaker::onTextures() {
    static engine::Event<RenderTexture*, RenderTexture*> event;
    return event;
}

void AoBaker::ResetForTests() { onTextures().Clear(); }

AoBaker::AoBaker() = default;
AoBaker::~AoBaker() = default;

// ---- Lookup texture ----

glm::u8vec4 AoBaker::DigitColor(int digit) {
    if (digit >= 16 || digit < 0) return uncoveredCol32;
    const double grey = (static_cast<double>(digit) + 0.5) / 16.0;
    const auto b = static_cast<uint8_t>(std::nearbyint(grey * 255.0));
    return glm::u8vec4(b, b, b, 0);
}

std::vector<glm::u8vec4> AoBaker::BuildMarchingSquaresPixels() {
    std::vector<glm::u8vec4> pixels(static_cast<size_t>(marchingSquaresWidth) * marchingSquaresHeight, glm::u8vec4(0));
    glm::u8vec4 colors[17];
    for (int d = 0; d < 17; d++) colors[d] = DigitColor(d);
    auto at = [&](int x, int y) -> glm::u8vec4& { return pixels[static_cast<size_t>(y) * marchingSquaresWidth + x]; };
    // The case number is four base-17 digits, one per corner of a 2x2 pixel block, running round
    // the block from (x, y). Case 5000 is 2 + 5*17 + 0*289 + 1*4913, so its digits are 2, 5, 0, 1;
    // its block starts at x = 2 * 392 = 784, y = 2 * 9 = 18.
    for (int i = 0; i < caseCount; i++) {
        const int d0 = i % 17, d1 = (i / 17) % 17, d2 = (i / 289) % 17, d3 = (i / 4913) % 17;
        const int x = 2 * (i % 512), y = 2 * (i / 512);
        at(x, y) = colors[d0];
        at(x + 1, y) = colors[d1];
        at(x + 1, y + 1) = colors[d2];
        at(x, y + 1) = colors[d3];
    }
    return pixels;
}

// ---- Atlas ----

AoBaker::AtlasLayout AoBaker::LayOut(float wx, float wz, int32_t layers) {
    const int32_t count = std::max(layers, 1);
    AtlasLayout layout;
    float best = FLT_MAX;
    for (int32_t n = 1; n <= count; n++) {
        const int32_t rows = (count + n - 1) / n;
        const float side = std::max(wx * static_cast<float>(n), wz * static_cast<float>(rows));
        if (!(side < best)) break;
        layout.countX = n;
        layout.countY = rows;
        best = side;
    }
    // Only a size that is not a number ends the search before its first step.
    layout.best = best < FLT_MAX ? best : 1.0f;
    return layout;
}

// ---- Life cycle ----

void AoBaker::OnStart() {
    RenderTextureDescriptor d;
    d.width = texSize;
    d.height = texSize;
    d.depthBufferBits = 24;
    renderTexture0 = std::make_shared<RenderTexture>(d, "Voxel texture");
    renderTexture1 = std::make_shared<RenderTexture>(d, "AO texture");
    onTextures().Invoke(renderTexture0.get(), renderTexture1.get());

    stackMaterial = std::make_shared<Material>("AoStack", stackShader);
    material = std::make_shared<Material>("AoVoxel", shader);
    spreaderMaterial = std::make_shared<Material>("AoSpreader", spreaderShader);
    marchingSquaresMaterial = std::make_shared<Material>("AoMarchingSquares", marchingSquaresShader);

    marchingSquaresTex = std::make_shared<Texture2D>(marchingSquaresWidth, marchingSquaresHeight);
    marchingSquaresTex->name = "Marching squares";
    // Neighbouring pixels belong to different corners or cases, so filtering between them would
    // give values that stand for neither.
    marchingSquaresTex->SetFilterMode(FilterMode::Point);
    RenderTextureDescriptor c;
    c.width = marchingSquaresWidth;
    c.height = marchingSquaresHeight;
    c.depthBufferBits = 24;
    coloredMarchingSquaresTex = std::make_shared<RenderTexture>(c, "Colored marching squares");

    const std::vector<glm::u8vec4> pixels = BuildMarchingSquaresPixels();
    marchingSquaresTex->SetPixels32(pixels);
    marchingSquaresTex->Apply();
    Graphics::Blit(marchingSquaresTex.get(), coloredMarchingSquaresTex.get(), marchingSquaresMaterial.get());
    // Until the first bake has been drawn, nothing is covered and everything is open.
    if (RenderPipelineManager::currentContext()) {
        CommandBuffer clear("AoBaker.Clear");
        clear.SetRenderTarget(RenderTargetIdentifier::Of(renderTexture0.get()));
        clear.ClearRenderTarget(true, true, glm::vec4(0.0f));
        clear.SetRenderTarget(RenderTargetIdentifier::Of(renderTexture1.get()));
        clear.ClearRenderTarget(true, true, glm::vec4(1.0f));
        Graphics::Execute(clear);
    }

    if (!cam) {
        GameObject& o = GameObject::Create("AoBakerCamera", &transform());
        Camera& c2 = o.AddComponent<Camera>();
        c2.SetEnabled(false);
        // The voxel shader places every quad in its atlas tile itself; the matrices go unused.
        c2.depth = -3.0f;
        c2.orthographic = true;
        c2.nearClipPlane = -1.0f;
        c2.farClipPlane = 1.0f;
        c2.clearFlags = CameraClearFlags::SolidColor;
        c2.backgroundColor = glm::vec4(0.0f);
        c2.cullingMask = 1u << LayerMaster::aoLayer;
        c2.allowMSAA = false;
        cam = &c2;
    }
    // Comes last because it binds the materials, textures and camera made above.
    Restore();
}

void AoBaker::Restore() {
    if (material) material->SetTexture("_MainTex", coloredMarchingSquaresTex);
    if (stackMaterial) stackMaterial->SetTexture("_MainTex", coloredMarchingSquaresTex);
    Shader::SetGlobalTexture("_VoxelTex", renderTexture0);
    Shader::SetGlobalTexture("_AoTex", renderTexture1);
    if (cam) cam->targetTexture = renderTexture0.get();
}

void AoBaker::OnEnable() {
    cameraEnd = RenderPipelineManager::endCameraRendering().AddScoped(
        [this](RenderContext& context, Camera& camera) { AfterCameraRender(context, camera); });
    // Before OnStart there is nothing to bind, and OnStart calls Restore itself.
    if (material) Restore();
}

void AoBaker::OnDisable() { cameraEnd.Disconnect(); }

// ---- Shadow meshes ----

IAoBaker::ShadowMeshSlot AoBaker::GetShadowMesh(int32_t shadowIndex) {
    // A negative number could turn into a huge unsigned index and keep the loop below adding
    // meshes; the caller gets an empty slot instead.
    if (shadowIndex < 0) {
        Log::Error("AoBaker: no shadow quad has the number " + std::to_string(shadowIndex));
        return {};
    }
    const size_t m = static_cast<size_t>(MeshIndexOf(shadowIndex));
    // Quads are handed out in sequence, so this makes one mesh at most; a number further on still
    // gets its own mesh rather than the next one.
    while (shadowMeshes.size() <= m) AddShadowMesh();
    return {shadowMeshes[m], FirstVertexOf(shadowIndex)};
}

// Both objects show the same Mesh, so one upload serves the two layers. Their renderers take the
// materials as they are now, so these must already exist.
ShadowMesh* AoBaker::AddShadowMesh() {
    const std::string index = std::to_string(shadowMeshes.size());
    auto record = std::make_unique<ShadowMesh>();
    record->mesh = std::make_shared<Mesh>("ShadowMesh " + index);
    record->mesh->MarkDynamic();

    // The quads are in world space: the object stays at the world origin under the baker.
    GameObject& o = GameObject::Create("ShadowMesh " + index);
    o.transform().SetParent(&transform(), true);
    o.layer = LayerMaster::aoLayer;
    o.AddComponent<MeshFilter>().sharedMesh = record->mesh;
    o.AddComponent<MeshRenderer>().SetSharedMaterial(material);

    GameObject& stack = GameObject::Create("Stack", &o.transform());
    stack.layer = LayerMaster::aoStackLayer;
    stack.AddComponent<MeshFilter>().sharedMesh = record->mesh;
    stack.AddComponent<MeshRenderer>().SetSharedMaterial(stackMaterial);

    // Taken before the record moves into ownedMeshes, which owns it. The record stays at its heap
    // address when the vectors grow, so slots handed out earlier remain valid.
    ShadowMesh* raw = record.get();
    ownedMeshes.push_back(std::move(record));
    shadowMeshes.push_back(raw);
    shadowMeshObjects.push_back(&o);
    return raw;
}

void AoBaker::UploadShadowMesh(ShadowMesh& record) {
    Mesh& mesh = *record.mesh;
    mesh.vertices = record.shadowMeshVerts;
    mesh.uv = record.shadowMeshUvs;
    if (mesh.uv.size() != mesh.vertices.size()) {
        Log::Error("AoBaker: " + mesh.name + " has " + std::to_string(mesh.uv.size()) + " texture coordinates for " +
                   std::to_string(mesh.vertices.size()) + " vertices");
        mesh.uv.resize(mesh.vertices.size(), glm::vec2(0.0f));
    }
    // Indices are narrowed to 16 bits below, so vertices past the mesh limit cannot be referred
    // to.
    const auto vertexCount = static_cast<int64_t>(std::min(mesh.vertices.size(), Mesh::kMaxVertices));
    mesh.triangles.clear();
    mesh.triangles.reserve(record.shadowMeshTris.size());
    size_t dropped = 0;
    const std::vector<int32_t>& tris = record.shadowMeshTris;
    // One bad index drops its whole triangle, and one or two indices left over at the end are
    // ignored.
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        bool valid = true;
        for (size_t k = 0; k < 3; k++) valid &= tris[t + k] >= 0 && tris[t + k] < vertexCount;
        if (!valid) {
            dropped++;
            continue;
        }
        for (size_t k = 0; k < 3; k++) mesh.triangles.push_back(static_cast<uint16_t>(tris[t + k]));
    }
    if (dropped > 0) {
        Log::Error("AoBaker: " + mesh.name + " dropped " + std::to_string(dropped) +
                   " triangles whose indices lie outside its vertices");
    }
    // Never culled: the quads of one mesh are spread over the whole build.
    mesh.bounds.center = glm::vec3(0.0f);
    // Half of FLT_MAX, so that the full size, twice the extents, is still finite.
    mesh.bounds.extents = glm::vec3(FLT_MAX * 0.5f);
    mesh.UploadMeshData();
    record.dirty = false;
}

// ---- Baking ----

const Graphs::Graph* AoBaker::BoundsSource() const {
    if (graph) return graph;
    if (master && master->graph) return dynamic_cast<const Graphs::Graph*>(master->graph);
    return nullptr;
}

void AoBaker::BakeAo() {
    Veln::Utils::ScopedProfiler profile("AoBaker.BakeAo", this);
    const Graphs::Graph* g = BoundsSource();
    glm::vec3 c(0.0f), e(0.0f);
    int32_t height = 0;
    if (g) {
        c = g->shadowMeshBounds.center;
        e = g->shadowMeshBounds.extents;
        height = g->boundsHeight;
    }
    // A value that is not finite would spread into the layout and the shader vectors. With zero
    // extents the 2-unit margin on each side still leaves a 4 by 4 tile, so no division below is
    // by zero.
    if (!std::isfinite(c.x) || !std::isfinite(c.z)) c = glm::vec3(0.0f);
    if (!std::isfinite(e.x) || !std::isfinite(e.z)) e = glm::vec3(0.0f);
    const float wx = 2.0f * (e.x + 2.0f), wz = 2.0f * (e.z + 2.0f);
    totalCount = height + 1;

    const AtlasLayout layout = LayOut(wx, wz, totalCount);
    countX = layout.countX;
    countY = layout.countY;
    const float best = layout.best;
    // Tile size as a fraction of the atlas side. Extents of 3 and 1 with height 4 give five tiles
    // of 10 by 6, laid out 2 by 3 with a side of 20: size is (0.5, 0.3) and texParams is (0.5,
    // 0.3, 0.05, 2).
    size = glm::vec2(wx / best, wz / best);
    texParams = glm::vec4(size.x, size.y, 1.0f / best, static_cast<float>(countX));
    Shader::SetGlobalVector(tex3dUvSize, texParams);
    Shader::SetGlobalVector(tex3dUvInvSize,
                            glm::vec4(1.0f / size.x, 1.0f / size.y, best, 1.0f / static_cast<float>(countX)));
    // Minimum x and z corner with the margin included, then full width and depth.
    Shader::SetGlobalVector(tex3dWorldBounds, glm::vec4(c.x - (e.x + 2.0f), c.z - (e.z + 2.0f), wx, wz));

    for (size_t i = shadowMeshes.size(); i-- > 0;) {
        if (shadowMeshes[i]->dirty) UploadShadowMesh(*shadowMeshes[i]);
    }
    // The camera stays on until it has rendered once, so several bakes requested before that share
    // one render.
    if (cam) cam->SetEnabled(true);
}

void AoBaker::AfterCameraRender(RenderContext& context, Camera& camera) {
    // The event reports other cameras as well; only the baker's own has just filled the atlas.
    if (!cam || &camera != cam) return;
    CommandBuffer* buffer = CommandBufferPool::Get("AoBaker.OnPostRender");
    buffer->Blit(RenderTargetIdentifier::Of(renderTexture0.get()), RenderTargetIdentifier::Of(renderTexture1.get()),
                 spreaderMaterial.get());
    context.ExecuteCommandBuffer(*buffer);
    CommandBufferPool::Release(buffer);
    cam->SetEnabled(false);
    rendersServed++;
}

// The coloured lookup is drawn through the marching squares material, so a change to that material
// shows only after this blit and a new bake. Does nothing until OnStart has made the textures.
void AoBaker::ApplyMaterialColors() {
    if (!marchingSquaresTex || !coloredMarchingSquaresTex || !marchingSquaresMaterial) return;
    Graphics::Blit(marchingSquaresTex.get(), coloredMarchingSquaresTex.get(), marchingSquaresMaterial.get());
    BakeAo();
}

}  // namespace Kestrow
