// The house and type textures and the swatch table the geometry and the shaders share.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include <glm/vec4.hpp>

#include "core/house_swatches.h"
#include "tools/modgen/textures.h"

namespace {

using namespace Kestrow::Modules;
using namespace Kestrow::Modules::Processing;

// A file that cannot be opened gives an empty vector and no error, so two missing files would
// compare equal. The caller therefore asserts that both writes succeeded first.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ModgenTextures, SwatchTableMatchesItsNamesAndCellsDoNotOverlap) {
    std::set<std::pair<int, int>> cells;
    for (size_t i = 0; i < kSwatches.size(); i++) {
        const SwatchInfo& s = kSwatches[i];
        // The table is indexed by swatch id, so a row inserted without its matching enum value
        // would shift the ones after it.
        EXPECT_EQ(static_cast<size_t>(s.id), i) << "table order";
        EXPECT_TRUE(cells.insert({s.column, s.row}).second) << "swatch " << i << " shares its cell";
        EXPECT_GE(s.column, 0);
        EXPECT_LT(s.column, kSwatchGrid);
        EXPECT_GE(s.row, 0);
        EXPECT_LT(s.row, kSwatchGrid);
        // Texture coordinates stay inside the swatch's interior, and so inside one atlas cell.
        for (const glm::vec2 local : {glm::vec2(0.0f), glm::vec2(1.0f)}) {
            const glm::vec2 uv = SwatchUv(s.id, local);
            // Measured in texels: both ends of the local range must stay a margin away from the
            // cell's border, or filtering could mix in the neighbouring swatch. The 1e-3 allows
            // for float rounding.
            EXPECT_GE(uv.x * kTextureSize, static_cast<float>(s.column * kSwatchSize + kSwatchMargin) - 1e-3f);
            EXPECT_LE(uv.x * kTextureSize, static_cast<float>((s.column + 1) * kSwatchSize - kSwatchMargin) + 1e-3f);
            EXPECT_LT(AtlasUv(s.id, local).x, 0.25f);
            EXPECT_LT(AtlasUv(s.id, local).y, 0.25f);
        }
    }
}

TEST(ModgenTextures, TypeTextureMarksTintAndWindowsPerSwatch) {
    const Rgba8Image type = PaintTypeTexture();
    ASSERT_EQ(type.width, kTextureSize);
    // Reads the texel under the swatch's default coordinate. The offset uses kTextureSize as the
    // row length, which is why the width is asserted before this is called.
    auto at = [&](Swatch s) {
        const glm::vec2 uv = SwatchUv(s);
        const int x = static_cast<int>(uv.x * kTextureSize), y = static_cast<int>(uv.y * kTextureSize);
        const uint8_t* p = &type.pixels[(static_cast<size_t>(y) * kTextureSize + static_cast<size_t>(x)) * 4];
        return glm::ivec4(p[0], p[1], p[2], p[3]);
    };
    EXPECT_EQ(at(Swatch::Plaster), glm::ivec4(255, 0, 0, 0));
    EXPECT_EQ(at(Swatch::QuayStone).r, 0) << "stone keeps its own colour";
    EXPECT_EQ(at(Swatch::Glass).a, 255) << "glass lights up at night";
    EXPECT_EQ(at(Swatch::LampGlass).a, 255);
    for (const SwatchInfo& s : kSwatches) {
        // Swatches whose window value is zero must keep alpha at zero, or the shaders would light
        // them at night like the glass above.
        if (s.window == 0.0f) {
            EXPECT_EQ(at(s.id).a, 0) << static_cast<int>(s.id);
        }
    }
}

TEST(ModgenTextures, PngFilesAreTheSameEveryTimeAndReadBack) {
    std::string error;
    const Rgba8Image house = PaintHouseTexture();
    ASSERT_TRUE(WritePng("modgen_house_a.png", house, error)) << error;
    ASSERT_TRUE(WritePng("modgen_house_b.png", PaintHouseTexture(), error)) << error;
    // The second file comes from a fresh call to the painter, so this covers the painting as well
    // as the PNG encoder.
    EXPECT_EQ(ReadAll("modgen_house_a.png"), ReadAll("modgen_house_b.png"));
    Rgba8Image back;
    ASSERT_TRUE(ReadPng("modgen_house_a.png", back, error)) << error;
    EXPECT_EQ(back.width, house.width);
    EXPECT_EQ(back.pixels, house.pixels) << "rows come back bottom first";
    // The build's copy is this texture.
    Rgba8Image built;
    ASSERT_TRUE(ReadPng(std::string(KESTROW_ASSET_DIR) + "/textures/HouseTex.png", built, error)) << error;
    // Fails when the painter has changed and the built asset has not been made again.
    EXPECT_EQ(built.pixels, house.pixels);
    std::remove("modgen_house_a.png");
    std::remove("modgen_house_b.png");
}

// The message is cleared before each further call, so a reason left by the previous failure cannot
// satisfy the check.
TEST(ModgenTextures, UnreadableFilesAreRefusedWithAReason) {
    std::string error;
    Rgba8Image img;
    EXPECT_FALSE(ReadPng("no_such_file.png", img, error));
    EXPECT_FALSE(error.empty());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream("modgen_not_a.png") << "not a png";
    error.clear();
    EXPECT_FALSE(ReadPng("modgen_not_a.png", img, error));
    EXPECT_FALSE(error.empty());
    std::remove("modgen_not_a.png");
    error.clear();
    // The directory does not exist, so the file cannot be created, and the failure has to come
    // back as a result with a reason.
    EXPECT_FALSE(WritePng("/no/such/dir/x.png", PaintHouseTexture(), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
