/*
 * Renders the built world into an off-screen target and returns it as JPEG bytes. Save calls
 * GetImage, which gathers the column ends with ColumnPoints, places the camera with Pivot,
 * Rotation and Frame, draws once and reads the pixels back. The graph must be set, and cam must be
 * set or made by Awake, before a picture can be taken. The helper classes undo their changes in
 * their destructors, so leaving early restores what they touched.
 */
#include "persistence/slots/save_camera.h"

#include <algorithm>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/image/image.h"
#include "engine/log.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "engine/shader.h"
#include "engine/transform.h"
#include "presentation/hover_hightlight.h"
#include "presentation/render_pipeline.h"
#include "presentation/shader_ids.h"
#include "world/graph/graph.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {

namespace {

// 512 stays 512 and 513 becomes 1024; zero and negative sizes give 1, and the result stops at
// 16384.
int NextPowerOfTwo(int v) {
    int p = 1;
    while (p < v && p < (1 << 14)) p <<= 1;
    return p;
}

// The three globals the render changes, put back however it ends.
class SavedGlobals {
public:
    SavedGlobals()
        : aa(engine::Shader::GetGlobalVector(ShaderIds::aaLineBoth)),
          shading(engine::Shader::GetGlobalVector(ShaderIds::shadingTexLightStack)),
          dim(engine::Shader::GetGlobalVector(ShaderIds::dim)) {}
    ~SavedGlobals() {
        engine::Shader::SetGlobalVector(ShaderIds::aaLineBoth, aa);
        engine::Shader::SetGlobalVector(ShaderIds::shadingTexLightStack, shading);
        engine::Shader::SetGlobalVector(ShaderIds::dim, dim);
    }
    SavedGlobals(const SavedGlobals&) = delete;
    SavedGlobals& operator=(const SavedGlobals&) = delete;

private:
    glm::vec4 aa, shading, dim;
};

// The edit target's outline and its ring on the water belong to the screen under the pointer, not
// to the build's picture: both are put out of the way for the render and back however it ends.
class HiddenHover {
public:
    explicit HiddenHover(WorldMaster* master)
        : pos(engine::Shader::GetGlobalVector(HoverHightlight::hoverPosId())),
          outline(master ? dynamic_cast<HoverHightlight*>(master->hoverHightlight) : nullptr) {
        engine::Shader::SetGlobalVector(HoverHightlight::hoverPosId(), glm::vec4(1e9f, 1e9f, 0.0f, 0.0f));
        // The pointer is kept only when the outline was active, so the destructor does not switch
        // on an outline that was already hidden.
        if (outline && outline->gameObject().activeSelf()) outline->gameObject().SetActive(false);
        else outline = nullptr;
    }
    ~HiddenHover() {
        engine::Shader::SetGlobalVector(HoverHightlight::hoverPosId(), pos);
        if (outline) outline->gameObject().SetActive(true);
    }
    HiddenHover(const HiddenHover&) = delete;
    HiddenHover& operator=(const HiddenHover&) = delete;

private:
    glm::vec4 pos;
    HoverHightlight* outline;
};

// A temporary target given back however the render ends.
struct Temporary {
    engine::RenderTexture* texture;
    explicit Temporary(const engine::RenderTextureDescriptor& d) : texture(engine::RenderTexture::GetTemporary(d)) {}
    ~Temporary() {
        if (texture) engine::RenderTexture::ReleaseTemporary(texture);
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
};

}  // namespace

glm::quat SaveCamera::Rotation(uint8_t yaw) {
    // A yaw of 51 is 51 / 255 * 360 = 72 degrees; 0 and 255 both face the same way.
    return engine::Euler(pitch, static_cast<float>(yaw) / 255.0f * 360.0f, 0.0f);
}

glm::vec3 SaveCamera::Pivot(const Veln::Utils::int3x2& bounds, int32_t boundsHeight) {
    const glm::vec3 centre = (glm::vec3(bounds.c0) + glm::vec3(bounds.c1)) * 0.5f;
    const glm::vec2 plane = GridGenerator::HexToPlane(centre);
    // The plane's second coordinate becomes world z, since y is the height.
    return glm::vec3(plane.x, static_cast<float>(boundsHeight) * 0.5f, plane.y);
}

SaveCamera::Framing SaveCamera::Frame(glm::vec3 pivot, glm::quat rotation, std::span<const glm::vec3> points) {
    Framing f;
    f.rotation = rotation;
    f.pivot = pivot;
    // The camera's local space with the camera at the pivot; the box starts as the pivot alone.
    const glm::quat toLocal = glm::inverse(rotation);
    // Starting from the pivot keeps the box valid without points: the extents are then 0 and the
    // distance comes out as 1.1.
    glm::vec3 lo(0.0f), hi(0.0f);
    for (const glm::vec3& p : points) {
        const glm::vec3 local = toLocal * (p - pivot);
        lo = glm::min(lo, local);
        hi = glm::max(hi, local);
    }
    const glm::vec3 centre = (lo + hi) * 0.5f;
    const glm::vec3 extents = (hi - lo) * 0.5f;
    constexpr float heightOverWidth = 1.0f;  // the square picture
    // One unit of room is added to each half extent, and the height gets a tenth more. Extents of
    // 9 across and 4 up give max(10, 5.5) = 10, so the width decides.
    f.distance = std::max(heightOverWidth * (extents.x + 1.0f), (extents.y + 1.0f) * 1.1f);
    // The offset is built in camera space and turned back into the world. A distance of 10 puts
    // the camera about 69.7 units behind the centre of the box.
    f.position = pivot + rotation * glm::vec3(centre.x, centre.y, centre.z - backOff * f.distance);
    return f;
}

void SaveCamera::ColumnPoints(const Graphs::Graph& graph, std::vector<glm::vec3>& out) {
    out.clear();
    for (auto it = graph.corners.rbegin(); it != graph.corners.rend(); ++it) {
        const Graphs::Corner* corner = *it;
        // front and back need a column that holds at least one voxel, so empty corners are passed
        // over.
        if (!corner || corner->voxels.empty()) continue;
        out.push_back(corner->voxels.front()->worldPosition());
        if (corner->voxels.size() > 1) out.push_back(corner->voxels.back()->worldPosition());
    }
}

void SaveCamera::Awake() {
    // A camera assigned beforehand is kept, and no second one is made.
    if (cam) return;
    engine::GameObject& o = engine::GameObject::Create("SaveCamera", &transform());
    cam = &o.AddComponent<engine::Camera>();
    cam->SetEnabled(false);
}

void SaveCamera::Save(SaveData& saveData) {
    std::vector<uint8_t> image = GetImage(saveData);
    // Without a picture the slot keeps the one it had.
    if (!image.empty()) saveData.bigJpg = std::move(image);
}

std::vector<uint8_t> SaveCamera::GetImage(const SaveData& saveData) {
    engine::RenderContext* context = engine::RenderPipelineManager::currentContext();
    if (!context || !engine::RenderPipelineManager::currentPipeline() || !cam || !graph) {
        if (!warned) {
            engine::Log::Warning("SaveCamera: no renderer, so saves carry no new thumbnail");
            warned = true;
        }
        return {};
    }
    const int w = NextPowerOfTwo(saveTexSize), h = NextPowerOfTwo(saveTexSize);

    std::vector<glm::vec3> points;
    ColumnPoints(*graph, points);
    const Framing framing = Frame(Pivot(graph->bounds, graph->boundsHeight), Rotation(saveData.cam.y), points);

    engine::RenderTextureDescriptor sourceDesc;
    sourceDesc.width = 2 * w;
    sourceDesc.height = 2 * h;
    sourceDesc.depthBufferBits = 24;
    sourceDesc.msaaSamples = 8;  // the device's most where it has fewer
    engine::RenderTextureDescriptor destinationDesc;
    destinationDesc.width = w;
    destinationDesc.height = h;
    destinationDesc.depthBufferBits = 24;
    const Temporary source(sourceDesc);
    const Temporary destination(destinationDesc);
    // Both targets are released by their destructors on this return as well, whichever of the two
    // is missing.
    if (!source.texture || !destination.texture) {
        engine::Log::Warning("SaveCamera: no target for the thumbnail");
        return {};
    }

    engine::Image image;
    {
        // The globals are read before the scope changes them, and they are put back at its closing
        // brace, before the slower JPEG encoding begins.
        const SavedGlobals saved;
        const HiddenHover hover(master);
        engine::Shader::SetGlobalVector(ShaderIds::aaLineBoth, glm::vec4(2.0f, 0.5f, 1.0f, 4.0f));
        engine::Shader::SetGlobalVector(ShaderIds::shadingTexLightStack, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
        engine::Shader::SetGlobalVector(ShaderIds::dim, glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));

        cam->transform().SetPositionAndRotation(framing.position, framing.rotation);
        cam->fieldOfView = fieldOfView;
        cam->allowMSAA = false;  // the target is multisampled itself
        cam->targetTexture = source.texture;
        HamloRenderPipeline::HRP::RenderOnce(*cam);
        // The camera lets go of the target here, because the texture goes back to the temporary
        // pool when this method returns.
        cam->targetTexture = nullptr;
        // Brings the 1024 x 1024 render down to the 512 x 512 picture that is read back.
        engine::Graphics::Blit(source.texture, destination.texture);
        image = engine::Graphics::ReadPixels(destination.texture, engine::RectInt{0, 0, w, h});
    }
    std::vector<uint8_t> jpeg;
    std::string error;
    // An empty image skips the encoder and leaves error empty, which is why the warning can end
    // without a reason.
    if (image.empty() || !engine::EncodeJpeg(image, jpgQuality, jpeg, &error)) {
        engine::Log::Warning("SaveCamera: the thumbnail could not be made" +
                             (error.empty() ? std::string() : ": " + error));
        return {};
    }
    return jpeg;
}

}  // namespace Kestrow
