/*
 * Drives the material, palette, layer and colour-picker code directly and compares what it leaves
 * behind. The component tests add a component to a new game object, set its public fields, call a
 * method by hand, then read the global shader values, returned texture, captured log or callback.
 * Shader globals, log echo and the engine's layer table are static state that outlasts a test, so
 * the tests that change or depend on them reset them. The layer tests need no runtime and use no
 * fixture.
 */
#include <gtest/gtest.h>

#include "core/layer_master.h"
#include "core/material_master.h"
#include "core/palette.h"
#include "engine/game_object.h"
#include "engine/layers.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/shader.h"

namespace Kestrow {
namespace {

class MaterialsTest : public ::testing::Test {
protected:
    // Without this, a vector set by an earlier test could satisfy the HasGlobalVector check in
    // MissingMaterialsAreSkipped.
    void SetUp() override { engine::Shader::ResetForTests(); }
    // Declared before the runtime, which takes a reference to it: members are built in this order
    // and destroyed in reverse.
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
};

TEST_F(MaterialsTest, GlobalColoursAndKeywords) {
    MaterialMaster& mm = engine::GameObject::Create("Materials").AddComponent<MaterialMaster>();
    engine::Material house("House"), sand("Sand"), ground("Ground");
    // All three start with the keyword on, so the checks after OnStart tell switching it off from
    // never having had it.
    for (engine::Material* m : {&house, &sand, &ground}) m->EnableKeyword("_PIXELSHADOWS");
    mm.houseMaterial = &house;
    mm.sandMaterial = &sand;
    mm.groundMaterial = &ground;
    mm.backgroundColor = glm::vec4(0.5f, 0.5f, 1.0f, 1.0f);

    mm.OnStart();
    EXPECT_EQ(engine::Shader::GetGlobalVector("_ShadingTexLightStack"), glm::vec4(1, 1, 1, 0));
    EXPECT_FALSE(house.IsKeywordEnabled("_PIXELSHADOWS"));
    EXPECT_FALSE(sand.IsKeywordEnabled("_PIXELSHADOWS"));
    EXPECT_TRUE(ground.IsKeywordEnabled("_PIXELSHADOWS"));

    mm.OnOnEnable();
    // Alpha is scaled too.
    EXPECT_EQ(engine::Shader::GetGlobalVector("_GroundColor"), glm::vec4(0.5f, 0.5f, 1.0f, 1.0f) * 0.6f);
    // The comparison above repeats the multiplication; these pin the results: 0.5 * 0.6 = 0.3 and
    // 1.0 * 0.6 = 0.6.
    const glm::vec4 g = engine::Shader::GetGlobalVector("_GroundColor");
    EXPECT_FLOAT_EQ(g.x, 0.3f);
    EXPECT_FLOAT_EQ(g.z, 0.6f);
    EXPECT_FLOAT_EQ(g.w, 0.6f);
    EXPECT_EQ(engine::Shader::GetGlobalVector("_GrassColor"), mm.grassColor);
    EXPECT_EQ(engine::Shader::GetGlobalVector("_RoofColor"), mm.roofColor);
}

TEST_F(MaterialsTest, MissingMaterialsAreSkipped) {
    MaterialMaster& mm = engine::GameObject::Create("Materials").AddComponent<MaterialMaster>();
    // The three material pointers are left unset; OnStart must pass over them and still publish
    // its global.
    mm.OnStart();
    EXPECT_TRUE(engine::Shader::HasGlobalVector("_ShadingTexLightStack"));
}

TEST_F(MaterialsTest, PaletteTextureBytes) {
    MaterialMaster& mm = engine::GameObject::Create("Materials").AddComponent<MaterialMaster>();
    Palette palette;
    // Writes by index, so a new Palette must already hold 32 entries. Red peaks at 31 * 8 = 248,
    // within a byte; entry 1 is (8, 254, 1), so swapped channels or shifted columns show up.
    for (int i = 0; i < 32; i++) {
        palette.voxelColors[static_cast<size_t>(i)] =
            Color32{static_cast<uint8_t>(i * 8), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i), 255};
    }
    mm.palette = &palette;
    // 0.25 * 255 is 63.75, so the exact match on column 15 also shows that this colour isn't
    // rounded to bytes.
    mm.stoneColor = glm::vec4(0.25f, 0.5f, 0.75f, 1.0f);

    const PaletteTexture tex = mm.CreatePaletteTexture();
    ASSERT_EQ(tex.width, 16);
    ASSERT_EQ(tex.height, 2);
    EXPECT_EQ(tex.wrapMode, PaletteTexture::Wrap::Clamp);
    EXPECT_EQ(tex.filterMode, PaletteTexture::Filter::Point);
    EXPECT_TRUE(tex.applied);
    for (int i = 0; i < 15; i++) {
        const Color32 c = palette.voxelColors[static_cast<size_t>(i)];
        EXPECT_EQ(tex.GetPixel(i, 0), glm::vec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f)) << i;
    }
    // Entry 15 of the asset is not used: the stone colour takes that column.
    EXPECT_EQ(tex.GetPixel(15, 0), mm.stoneColor);
    // Entries 16 to 31 must not spill into the second row, which stays zero in alpha too.
    for (int x = 0; x < 16; x++) EXPECT_EQ(tex.GetPixel(x, 1), glm::vec4(0.0f)) << x;
}

TEST_F(MaterialsTest, ShortOrMissingPaletteLeavesBlackAndLogs) {
    MaterialMaster& mm = engine::GameObject::Create("Materials").AddComponent<MaterialMaster>();
    Palette palette;
    palette.voxelColors.assign(3, Color32{255, 255, 255, 255});
    engine::Log::SetEcho(false);
    // The casts give both list elements one type, which the braced list needs for deduction.
    for (const Palette* p : {static_cast<const Palette*>(&palette), static_cast<const Palette*>(nullptr)}) {
        // A new capture per pass, so the null case can't match the error logged for the short
        // palette.
        engine::LogCapture capture;
        mm.palette = p;
        const PaletteTexture tex = mm.CreatePaletteTexture();
        EXPECT_TRUE(capture.Contains(engine::LogLevel::Error, "palette"));
        // Column 2 is the last one that three entries fill, column 3 the first left over. The
        // stone colour is written in both cases.
        EXPECT_EQ(tex.GetPixel(2, 0), p ? glm::vec4(1.0f) : glm::vec4(0.0f));
        EXPECT_EQ(tex.GetPixel(3, 0), glm::vec4(0.0f));
        EXPECT_EQ(tex.GetPixel(15, 0), mm.stoneColor);
    }
    engine::Log::SetEcho(true);
}

TEST(LayerMasterTest, LayersAndMasks) {
    EXPECT_EQ(LayerMaster::defaultLayer, 0);
    const int layers[] = {LayerMaster::voxelLayer,    LayerMaster::groundLayer,  LayerMaster::gridLayer,
                          LayerMaster::aoLayer,       LayerMaster::aoStackLayer, LayerMaster::onlyShadowsLayer,
                          LayerMaster::noShadowsLayer};
    for (int layer : layers) {
        // Beyond 0 to 31, 1 << layer has no valid bit in a 32-bit mask.
        EXPECT_GE(layer, 0);
        EXPECT_LT(layer, 32);
    }
    const int lastClick = LayerMaster::NameToLayer("LastClick");
    // ASSERT rather than EXPECT: an unknown name gives -1, and shifting by that below would be
    // undefined.
    ASSERT_GE(lastClick, 0);
    EXPECT_EQ(LayerMaster::clickMask, (1 << LayerMaster::voxelLayer) | (1 << lastClick));
    EXPECT_EQ(LayerMaster::voxelMask, 1 << LayerMaster::voxelLayer);
    EXPECT_EQ(LayerMaster::gridMask, 1 << LayerMaster::gridLayer);
    EXPECT_EQ(LayerMaster::propMask, 1 << LayerMaster::NameToLayer("Props"));
    EXPECT_EQ(LayerMaster::onlyShadowsMask, 1 << LayerMaster::onlyShadowsLayer);
    EXPECT_EQ(LayerMaster::noShadowsMask, 1 << LayerMaster::noShadowsLayer);

    EXPECT_EQ(LayerMaster::NameToLayer("Unknown"), -1);
    EXPECT_EQ(LayerMaster::NameToLayer(""), -1);
    // An unknown name adds no bit and doesn't disturb the known ones beside it.
    EXPECT_EQ(LayerMaster::GetMask({"Unknown"}), 0);
    EXPECT_EQ(LayerMaster::GetMask({"Unknown", "Grid"}), LayerMaster::gridMask);
}

TEST(LayerMasterTest, EngineTableAgreesAfterRegistering) {
    engine::Layers::ResetForTests();
    LayerMaster::RegisterProjectLayers();
    for (const char* name :
         {"Default", "Voxels", "Ground", "Grid", "Ao", "AoStack", "OnlyShadows", "NoShadows", "LastClick", "Props"}) {
        EXPECT_EQ(engine::Layers::NameToLayer(name), LayerMaster::NameToLayer(name)) << name;
    }
    EXPECT_EQ(static_cast<int32_t>(engine::Layers::GetMask({"Voxels", "LastClick"})), LayerMaster::clickMask);
    // Leaves no project layers behind for tests that run later in the same process.
    engine::Layers::ResetForTests();
}

TEST_F(MaterialsTest, PickerWrapsOverEveryEntry) {
    PaletteHolder& holder = engine::GameObject::Create("Palette").AddComponent<PaletteHolder>();
    Palette palette;  // 32 entries
    holder.palette = &palette;
    std::vector<int> announced;
    // Captures a local by reference, so the callback must not run after this test body ends.
    holder.onNewColor = [&](int i) { announced.push_back(i); };

    // Steps may exceed the palette size either way: 2 - 70 = -68, and adding 3 * 32 gives 28. From
    // 0, -32 must land on 0, not 32, and -33 on 31.
    struct Case {
        int start, delta, expected;
    } cases[] = {
        {0, -1, 31}, {31, 1, 0}, {5, 3, 8}, {0, -32, 0}, {0, -33, 31}, {2, -70, 28}, {0, 64, 0},
    };
    for (const Case& c : cases) {
        holder.selectedColorIndex = c.start;
        announced.clear();
        holder.SelectNextPicker(c.delta);
        EXPECT_EQ(holder.selectedColorIndex, c.expected) << c.start << " " << c.delta;
        // One call per step, even when the index ends where it began, as with a step of 64 from 0.
        EXPECT_EQ(announced, std::vector<int>{c.expected});
    }
    holder.SelectPicker(7);
    EXPECT_EQ(holder.selectedColorIndex, 7);
    EXPECT_EQ(announced.back(), 7);
}

TEST_F(MaterialsTest, PickerWithoutEntriesKeepsItsIndex) {
    PaletteHolder& holder = engine::GameObject::Create("Palette").AddComponent<PaletteHolder>();
    // Not zero, so a reset to the first entry would be noticed.
    holder.selectedColorIndex = 4;
    engine::Log::SetEcho(false);
    engine::LogCapture capture;
    holder.SelectNextPicker(1);  // no palette
    Palette empty;
    // A new Palette has entries; emptying it tests a wrap with a count of zero, where a plain
    // modulo would divide by zero.
    empty.voxelColors.clear();
    holder.palette = &empty;
    holder.SelectNextPicker(1);
    engine::Log::SetEcho(true);
    EXPECT_EQ(holder.selectedColorIndex, 4);
    // One error from each call: first the null palette, then the empty one.
    EXPECT_EQ(capture.Count(engine::LogLevel::Error), 2);
    holder.onNewColor(3);  // the default callback is callable
}

}  // namespace
}  // namespace Kestrow
