/*
 * Builds the palette texture, publishes the house, type and palette textures to the shaders, then
 * blits the house texture into one baked target. Enabling the world runs the whole chain through
 * SetAllShaderVariables, and the order counts: the blit gets only the house texture by argument,
 * so the globals have to be set before it. The baked target and its material are made on the first
 * bake and reused by later ones.
 */
#include "presentation/texture_png_master.h"

#include "core/material_master.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "engine/shader.h"

namespace Kestrow {

TexturePngMaster::TexturePngMaster() {
    houseTex.shaderName = "_HouseTex";
    typeTex.shaderName = "_TypeTex";
    paletteTex.shaderName = "_PaletteTex";
}

std::shared_ptr<engine::Texture2D> TexturePngMaster::MakePaletteTexture(const PaletteTexture& palette) {
    // The sign test comes first, as a negative size cast to size_t would turn huge; the product is
    // taken in size_t so it can't overflow int. A 4 by 4 palette needs exactly 16 pixels.
    if (palette.width <= 0 || palette.height <= 0 ||
        palette.pixels.size() != static_cast<size_t>(palette.width) * static_cast<size_t>(palette.height)) {
        engine::Log::Error("TexturePngMaster: the palette texture has no pixels");
        return nullptr;
    }
    auto t = std::make_shared<engine::Texture2D>(palette.width, palette.height);
    t->name = "Palette";
    t->SetFilterMode(palette.filterMode == PaletteTexture::Filter::Point ? engine::FilterMode::Point
                                                                         : engine::FilterMode::Bilinear);
    t->SetWrapMode(palette.wrapMode == PaletteTexture::Wrap::Clamp ? engine::TextureWrapMode::Clamp
                                                                   : engine::TextureWrapMode::Repeat);
    t->SetPixels(palette.pixels);
    t->Apply();
    return t;
}

void TexturePngMaster::OnOnEnable(WorldMaster& worldMaster) {
    master = &worldMaster;
    SetAllShaderVariables();
    SetEnabled(true);
}

void TexturePngMaster::SetAllShaderVariables() {
    const MaterialMaster* mm = materialMaster;
    if (!mm && master) mm = master->gameObject().GetComponentInChildren<MaterialMaster>(true);
    if (mm) {
        std::shared_ptr<engine::Texture2D> palette = MakePaletteTexture(mm->CreatePaletteTexture());
        // A rejected palette clears both slots, while a missing MaterialMaster leaves them as they
        // were.
        paletteTex.srcTex = palette;
        paletteTex.gameTex = palette;
    } else {
        engine::Log::Error("TexturePngMaster: no MaterialMaster to make the palette texture from");
    }
    SetShaderVariables(houseTex);
    SetShaderVariables(typeTex);
    SetShaderVariables(paletteTex);
    BakePalette();
}

void TexturePngMaster::SetShaderVariables(const PngTexture& png) {
    engine::Shader::SetGlobalTexture(png.shaderName, png.srcTex);
}

void TexturePngMaster::BakePalette() {
    std::shared_ptr<engine::Texture> source = houseTex.tex();
    if (!bakedTex) {
        if (!source) {
            engine::Log::Error("TexturePngMaster: there is no house texture to bake");
            return;
        }
        engine::RenderTextureDescriptor d;
        // Four times each side gives an atlas cell the full house resolution: 256 by 128 becomes
        // 1024 by 512. The size is fixed when the target is made.
        d.width = source->width() * 4;
        d.height = source->height() * 4;
        d.depthBufferBits = 24;
        d.useMipMap = true;
        bakedTex = std::make_shared<engine::RenderTexture>(d, "BakedTex");
        engine::Shader::SetGlobalTexture("_BakedTex", bakedTex);
    }
    if (!bakeMaterial) bakeMaterial = std::make_shared<engine::Material>("PaletteBake", bakeShader);
    // Only reached once a target exists; it keeps its former contents.
    if (!source) {
        engine::Log::Error("TexturePngMaster: there is no house texture to bake");
        return;
    }
    engine::Graphics::Blit(source.get(), bakedTex.get(), bakeMaterial.get());
}

void TexturePngMaster::OnScenePostProcess(bool, SceneProcessing::TargetPlatformFlags) { SetEnabled(false); }

}  // namespace Kestrow
