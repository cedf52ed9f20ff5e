#pragma once
// Publishes the house, type and palette textures as global shader textures and bakes them into
// "_BakedTex": a 4 x 4 atlas of the house texture, cell c (column c mod 4, row c / 4, row 0 at the
// bottom) tinted by palette colour c where the type texture marks voxel colour, and by the roof and
// grass colours where it marks those. The world shaders take every surface colour from it.
//
// Type texture channels: red the voxel-colour mask, green the roof mask, blue the grass mask,
// alpha the window mask (the house shader lights windows from it).
#include <chrono>
#include <memory>
#include <string>

#include "engine/component.h"
#include "world/boot/scene_processing.h"
#include "world/orchestrator/world_master.h"

namespace engine {
class Material;
class RenderTexture;
class Texture;
class Texture2D;
}  // namespace engine

namespace Kestrow {

class MaterialMaster;
struct PaletteTexture;

class TexturePngMaster : public engine::Component,
                         public WorldMaster::IOnOnEnable,
                         public SceneProcessing::IOnScenePostProcess {
public:
    struct PngTexture {
        std::shared_ptr<engine::Texture> srcTex;
        std::shared_ptr<engine::Texture> gameTex;
        std::chrono::system_clock::time_point lastReadTime{};
        std::string diskName;
        std::string shaderName;  // the global texture srcTex is published as

        std::shared_ptr<engine::Texture> tex() const { return gameTex ? gameTex : srcTex; }
    };

    TexturePngMaster();

    WorldMaster* master = nullptr;
    // Where the palette comes from; when unset, the first MaterialMaster under the orchestrator.
    const MaterialMaster* materialMaster = nullptr;
    PngTexture houseTex;
    PngTexture typeTex;
    PngTexture paletteTex;
    std::string bakeShader = "palette_bake";
    std::shared_ptr<engine::RenderTexture> bakedTex;
    std::shared_ptr<engine::Material> bakeMaterial;
    bool bakeDirty = true;

    void OnOnEnable(WorldMaster& worldMaster) override;
    void SetAllShaderVariables();
    void SetShaderVariables(const PngTexture& png);
    void BakePalette();
    void OnScenePostProcess(bool isBuild, SceneProcessing::TargetPlatformFlags platform) override;

    // The palette's pixels as a texture: point filtered, clamped, uploaded.
    static std::shared_ptr<engine::Texture2D> MakePaletteTexture(const PaletteTexture& palette);
};

}  // namespace Kestrow
