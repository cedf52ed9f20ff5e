/*
 * Publishes the global shader colours and builds the palette texture from the palette asset.
 * Enabling stores the world reference before sending the colours, and starting sets a light vector
 * and turns one keyword off on two materials. Building the texture changes no member.
 */
#include "core/material_master.h"

#include <string>

#include "engine/log.h"
#include "engine/shader.h"

namespace Kestrow {

namespace {
constexpr int kVoxelColorCount = 15;
constexpr int kPaletteWidth = 16;  // next power of two of the 15 colours plus stone
constexpr int kPaletteHeight = 2;
}  // namespace

void MaterialMaster::OnStart() {
    engine::Shader::SetGlobalVector("_ShadingTexLightStack", glm::vec4(1.0f, 1.0f, 1.0f, 0.0f));
    // Either material may be unset, so each is tested before use.
    if (houseMaterial) houseMaterial->DisableKeyword("_PIXELSHADOWS");
    if (sandMaterial) sandMaterial->DisableKeyword("_PIXELSHADOWS");
}

void MaterialMaster::OnOnEnable(WorldMaster& worldMaster) {
    master = &worldMaster;
    OnOnEnable();
}

void MaterialMaster::OnOnEnable() {
    engine::Shader::SetGlobalVector("_GrassColor", grassColor);
    // The factor scales all four components, so an alpha of 1 is published as 0.6.
    engine::Shader::SetGlobalVector("_GroundColor", backgroundColor * 0.6f);
    engine::Shader::SetGlobalVector("_RoofColor", roofColor);
}

PaletteTexture MaterialMaster::CreatePaletteTexture() const {
    PaletteTexture texture;
    texture.width = kPaletteWidth;
    texture.height = kPaletteHeight;
    texture.wrapMode = PaletteTexture::Wrap::Clamp;
    texture.filterMode = PaletteTexture::Filter::Point;
    // Clearing every texel first gives row 1 and any missing colour their defined value.
    texture.pixels.assign(static_cast<size_t>(kPaletteWidth * kPaletteHeight), glm::vec4(0.0f));

    // An unset palette counts as zero colours: the error is logged and a texture holding just the
    // stone colour is still returned.
    const int available = palette ? static_cast<int>(palette->voxelColors.size()) : 0;
    if (available < kVoxelColorCount) {
        // Missing colours stay transparent black rather than reading past the asset.
        engine::Log::Error("MaterialMaster: the palette holds " + std::to_string(available) + " colours, " +
                           std::to_string(kVoxelColorCount) + " are needed");
    }
    for (int i = 0; i < kVoxelColorCount && i < available; i++) {
        const Color32 c = palette->voxelColors[static_cast<size_t>(i)];
        texture.SetPixel(i, 0, glm::vec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f));
    }
    // Column 15 lies past the last voxel colour, 14, so the loop above cannot overwrite it.
    texture.SetPixel(kPaletteWidth - 1, 0, stoneColor);
    texture.Apply();
    return texture;
}

}  // namespace Kestrow
