// Publishing the palette, house and type textures and baking the colour atlas.
#include <gtest/gtest.h>

#include "core/material_master.h"
#include "engine/engine.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "presentation/texture_png_master.h"
#include "recording_context.h"
#include "world/orchestrator/world_master.h"

using namespace engine;
using Kestrow::MaterialMaster;
using Kestrow::Palette;
using Kestrow::TexturePngMaster;
using Kestrow::WorldMaster;
using kestrow_test::RecordingContext;

namespace {

// Puts a MaterialMaster and a TexturePngMaster under one World object that carries the
// WorldMaster. The tests call only OnOnEnable on that master, then read the shader globals, the
// component's fields and the blits the recording context kept.
class TexturePngMasterTest : public ::testing::Test {
protected:
    TexturePngMasterTest() : runtime(clock) {
        // The pipeline manager's state is static and outlives a test, so it is cleared here and
        // again in the destructor; the recording context goes in before any object exists.
        RenderPipelineManager::ResetForTests();
        RenderPipelineManager::SetContext(&context);
        for (int i = 0; i < 32; i++) {
            // The reds pass 255 from i = 26 on (260 is stored as 4), which does no harm: the tests
            // compare entries 0 to 14 only, where the highest red is 140.
            palette.voxelColors[static_cast<size_t>(i)] = {
                static_cast<uint8_t>(10 * i), static_cast<uint8_t>(200 - 5 * i), static_cast<uint8_t>(3 * i), 255};
        }
        GameObject& root = GameObject::Create("World");
        master = &root.AddComponent<WorldMaster>();
        GameObject& mmObject = GameObject::Create("Materials", &root.transform());
        materials = &mmObject.AddComponent<MaterialMaster>();
        materials->palette = &palette;
        // Chosen to need rounding: 0.5 is 127.5 and becomes 128, 0.25 is 63.75 and becomes 64.
        materials->stoneColor = glm::vec4(0.5f, 0.25f, 1.0f, 1.0f);
        GameObject& texObject = GameObject::Create("Textures", &root.transform());
        textures = &texObject.AddComponent<TexturePngMaster>();
        houseSrc = std::make_shared<Texture2D>(8, 4);
        houseGame = std::make_shared<Texture2D>(16, 8);
        type = std::make_shared<Texture2D>(8, 4);
        textures->houseTex.srcTex = houseSrc;
        textures->houseTex.gameTex = houseGame;
        textures->typeTex.srcTex = type;
    }
    // The body runs before the members are destroyed, so the manager lets go of the context while
    // it still exists.
    ~TexturePngMasterTest() override { RenderPipelineManager::ResetForTests(); }

    // Must stay above runtime, which is constructed from it.
    ManualClock clock;
    Runtime runtime;
    RecordingContext context;
    Palette palette;
    WorldMaster* master = nullptr;
    MaterialMaster* materials = nullptr;
    TexturePngMaster* textures = nullptr;
    std::shared_ptr<Texture2D> houseSrc, houseGame, type;
};

TEST_F(TexturePngMasterTest, PublishesThePaletteFromTheMaterialMaster) {
    master->OnOnEnable();
    // The cast gives null both for an unset global and for a texture of another type, so the
    // assertion below covers the two cases.
    auto published = std::dynamic_pointer_cast<Texture2D>(Shader::GetGlobalTexture("_PaletteTex"));
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published, textures->paletteTex.srcTex);
    EXPECT_EQ(textures->paletteTex.gameTex, textures->paletteTex.srcTex);
    ASSERT_EQ(published->width(), 16);
    ASSERT_EQ(published->height(), 2);
    EXPECT_EQ(published->filterMode(), FilterMode::Point);
    EXPECT_EQ(published->wrapMode(), TextureWrapMode::Clamp);
    for (int i = 0; i < 15; i++) {
        const Kestrow::Color32 c = palette.voxelColors[static_cast<size_t>(i)];
        EXPECT_EQ(Texture2D::ToBytes(published->GetPixel(i, 0)), glm::u8vec4(c.r, c.g, c.b, c.a)) << "column " << i;
    }
    // The sixteenth column is not voxelColors[15] but the material master's stoneColor.
    EXPECT_EQ(Texture2D::ToBytes(published->GetPixel(15, 0)), glm::u8vec4(128, 64, 255, 255)) << "stone";
    for (int i = 0; i < 16; i++) EXPECT_EQ(Texture2D::ToBytes(published->GetPixel(i, 1)), glm::u8vec4(0)) << i;
    EXPECT_TRUE(textures->enabled());
}

TEST_F(TexturePngMasterTest, GameTextureDrivesTheBakeWhileSourceIsPublished) {
    master->OnOnEnable();
    // The shader global gets the source texture although a game texture is set; the blit checked
    // below reads the game texture instead.
    EXPECT_EQ(Shader::GetGlobalTexture("_HouseTex"), houseSrc);
    EXPECT_EQ(Shader::GetGlobalTexture("_TypeTex"), type);
    ASSERT_NE(textures->bakedTex, nullptr);
    EXPECT_EQ(textures->bakedTex->width(), 64);
    EXPECT_EQ(textures->bakedTex->height(), 32);
    EXPECT_TRUE(textures->bakedTex->hasMipmaps());
    EXPECT_EQ(textures->bakedTex->depthBufferBits(), 24);
    EXPECT_EQ(Shader::GetGlobalTexture("_BakedTex"), textures->bakedTex);
    // Fatal on purpose, since the next lines index the list.
    ASSERT_EQ(context.blits.size(), 1u);
    EXPECT_EQ(context.blits[0].source, houseGame.get());
    EXPECT_EQ(context.blits[0].dest, textures->bakedTex.get());
    ASSERT_NE(context.blits[0].material, nullptr);
    EXPECT_EQ(context.blits[0].material->shader, "palette_bake");
}

TEST_F(TexturePngMasterTest, SecondEnableRebakesIntoTheSameTarget) {
    master->OnOnEnable();
    // These shared pointers keep the first objects alive, so a replacement could not land on the
    // same address and pass for the old one.
    const auto baked = textures->bakedTex;
    const auto material = textures->bakeMaterial;
    const auto firstPalette = textures->paletteTex.srcTex;
    // Another size and shape than the first 16 by 8, so a target sized again from it would show.
    textures->houseTex.gameTex = std::make_shared<Texture2D>(32, 32);
    master->OnOnEnable();
    EXPECT_EQ(textures->bakedTex, baked);
    EXPECT_EQ(textures->bakeMaterial, material);
    EXPECT_EQ(textures->bakedTex->width(), 64) << "not resized";
    EXPECT_NE(textures->paletteTex.srcTex, firstPalette) << "a new palette texture each enable";
    ASSERT_EQ(context.blits.size(), 2u);
    EXPECT_EQ(context.blits[1].dest, baked.get());
}

TEST_F(TexturePngMasterTest, WithoutAHouseTextureNothingIsBaked) {
    textures->houseTex = {};
    // The reset above also wiped the shader name, so it is put back and only the textures are
    // lacking.
    textures->houseTex.shaderName = "_HouseTex";
    LogCapture log;
    // The error is expected, so it is kept off the console while the capture still records it.
    Log::SetEcho(false);
    master->OnOnEnable();
    Log::SetEcho(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error, "no house texture"));
    EXPECT_EQ(textures->bakedTex, nullptr);
    EXPECT_TRUE(context.blits.empty());
    EXPECT_NE(Shader::GetGlobalTexture("_PaletteTex"), nullptr) << "the rest is still published";
}

}  // namespace
