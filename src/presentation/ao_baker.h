#pragma once
// Ambient occlusion of the built world. The graph describes the bottom face of every built cell
// above the sea as one shadow quad whose texture coordinates pick, in the corner-code lookup
// texture made here, the 2 x 2 texel block of the cell's four bottom corner codes. The quads are
// kept in shadow meshes of at most 16,383 quads on the layer "Ao"; each mesh has a twin on
// "AoStack" drawn with the stack material, which the stack shading style shows.
//
// A bake lays the height layers of the build out as tiles of one 512 x 512 atlas, has the baking
// camera draw every shadow quad into its layer's tile of the "Voxel texture" (a marching-squares
// cut through the voxel centres: colour and coverage), and at the end of that camera spreads the
// coverage into the "AO texture": per tile, how open a point is and the colour bounced onto it.
// The world shaders read it through "_AoTex" and the atlas mapping "_Tex3dUvSize",
// "_Tex3dUvInvSize" and "_Tex3dWorldBounds".
//
// Atlas layout: tile k (the cut through voxel level k - 1, drawn by the quads at y = k - 0.5) sits
// at column k mod countX, row k / countX; one tile is Wx by Wz world units, the graph's shadow
// bounds with a margin of 2 on every side, scaled by 1 / best.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/shader.h"
#include "services/presentation/presentation_services.h"

namespace engine {
class Camera;
class GameObject;
class Material;
class RenderContext;
class RenderTexture;
class Texture2D;
}  // namespace engine

namespace Kestrow {

class WorldMaster;
namespace Graphs {
class Graph;
}

class AoBaker : public engine::Component, public IAoBaker {
public:
    static constexpr int32_t shadowMeshMaxVertCount = 65532;  // 16,383 quads
    static constexpr int texSize = 512;
    static constexpr float texelSize = 0.001953125f;
    // The lookup texture: 17^4 cases of 2 x 2 texels.
    static constexpr int caseCount = 83521;
    static constexpr int marchingSquaresWidth = 1024;
    static constexpr int marchingSquaresHeight = 512;

    static inline const glm::vec4 uncoveredCol{1.0f, 1.0f, 1.0f, 1.0f};
    static inline const glm::u8vec4 uncoveredCol32{255, 255, 255, 255};

    static inline const int tex3dUvSize = engine::Shader::PropertyToID("_Tex3dUvSize");
    static inline const int tex3dWorldBounds = engine::Shader::PropertyToID("_Tex3dWorldBounds");
    static inline const int tex3dUvInvSize = engine::Shader::PropertyToID("_Tex3dUvInvSize");

    // Raised once at start with the voxel and the occlusion targets.
    static engine::Event<engine::RenderTexture*, engine::RenderTexture*>& onTextures();

    // Columns and rows of the atlas and the side of the square that holds them, in world units.
    struct AtlasLayout {
        int32_t countX = 1;
        int32_t countY = 1;
        float best = 0.0f;
    };
    // The fewest columns after which one more column no longer shrinks the square. Fewer than one
    // layer is taken as one, so the tile never collapses.
    static AtlasLayout LayOut(float wx, float wz, int32_t layers);

    // Colour of one corner digit: the grey (d + 0.5) / 16 with alpha 0 for a voxel code, white and
    // opaque for an empty corner (16).
    static glm::u8vec4 DigitColor(int digit);
    // Pixels of the lookup texture, row 0 first: case i owns the block whose lower-left texel is
    // (2 (i mod 512), 2 (i / 512)); d0 lower left, d1 lower right, d2 upper right, d3 upper left.
    static std::vector<glm::u8vec4> BuildMarchingSquaresPixels();

    AoBaker();
    ~AoBaker() override;
    AoBaker(const AoBaker&) = delete;
    AoBaker& operator=(const AoBaker&) = delete;

    WorldMaster* master = nullptr;
    // Where the bounds come from; when unset, the orchestrator's graph if it is the voxel graph.
    const Graphs::Graph* graph = nullptr;

    // In index order; the baker owns them and their objects.
    std::vector<ShadowMesh*> shadowMeshes;
    std::vector<engine::GameObject*> shadowMeshObjects;

    std::string shader = "ao_voxel";
    std::string spreaderShader = "ao_spreader";
    std::string marchingSquaresShader = "ao_marching_squares";
    std::string stackShader = "ao_stack";
    std::shared_ptr<engine::Material> material;
    std::shared_ptr<engine::Material> spreaderMaterial;
    std::shared_ptr<engine::Material> marchingSquaresMaterial;
    std::shared_ptr<engine::Material> stackMaterial;

    std::shared_ptr<engine::RenderTexture> renderTexture0;  // "Voxel texture"
    std::shared_ptr<engine::RenderTexture> renderTexture1;  // "AO texture"
    std::shared_ptr<engine::Texture2D> marchingSquaresTex;
    std::shared_ptr<engine::RenderTexture> coloredMarchingSquaresTex;

    glm::vec2 size{0.0f};       // one tile as a fraction of the atlas side
    glm::vec4 texParams{0.0f};  // the last "_Tex3dUvSize"
    int32_t countX = 1;
    int32_t countY = 1;
    int32_t totalCount = 0;

    // The baking camera, drawing the layer "Ao"; made under the baker at start when unset.
    engine::Camera* cam = nullptr;

    // Baking renders served since start (end-of-camera notifications of the baking camera).
    int rendersServed = 0;

    void OnStart() override;
    // Binds the lookup texture to the materials, publishes the two targets, points the camera at
    // the voxel target.
    void Restore();
    ShadowMeshSlot GetShadowMesh(int32_t shadowIndex) override;
    void BakeAo() override;
    void AfterCameraRender(engine::RenderContext& context, engine::Camera& camera);
    // Colours the lookup texture again (after a palette change) and bakes.
    void ApplyMaterialColors();

    int32_t marchingSquaresTexWidth() const override { return marchingSquaresWidth; }
    glm::vec2 marchingSquaresTexelSize() const override {
        return glm::vec2(1.0f / static_cast<float>(marchingSquaresWidth),
                         1.0f / static_cast<float>(marchingSquaresHeight));
    }

    static void ResetForTests();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    const Graphs::Graph* BoundsSource() const;
    ShadowMesh* AddShadowMesh();
    void UploadShadowMesh(ShadowMesh& mesh);

    std::vector<std::unique_ptr<ShadowMesh>> ownedMeshes;
    engine::ScopedConnection cameraEnd;
};

}  // namespace Kestrow
