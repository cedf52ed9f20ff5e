#pragma once
// The swatch layout of the house texture, shared by the module geometry and the prop meshes
// (which point texture coordinates into swatches) and the texture generator (which paints them).
// tools/modgen/README.md documents it for the shaders.
//
// The house texture is 256 x 256 texels: an 8 x 8 grid of 32 x 32 swatches. Column i spans
// u in [i/8, (i+1)/8), row j spans v in [j/8, (j+1)/8), row 0 at the bottom of the image (v = 0).
// The type texture has the same layout: red is how much of the voxel colour tints the texel,
// green and blue the roof and grass masks (unused by this library: roof and grass are painted in),
// alpha the window mask (lit at night).
#include <array>
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Kestrow::Modules {

constexpr int kTextureSize = 256;
constexpr int kSwatchSize = 32;
constexpr int kSwatchGrid = kTextureSize / kSwatchSize;
// Texels kept clear at each swatch border, so filtering never reaches a neighbour.
constexpr int kSwatchMargin = 3;

enum class Swatch : uint8_t {
    Plaster,
    PlasterShade,
    Quoin,
    Ledge,
    Soffit,
    WoodDark,
    Roof,
    RoofEdge,
    RoofCap,
    QuayStone,
    QuayStoneWet,
    Coping,
    Grass,
    Dirt,
    Sand,
    Frame,
    Glass,
    DoorWood,
    Metal,
    Brass,
    LampGlass,
    TintWhite,
    Canvas,
    ClothWhite,
    ClothBlue,
    ClothRed,
    ClothYellow,
    ClothGreen,
    ClothStripe,
    Count
};

enum class Pattern : uint8_t {
    Flat,     // one colour with a faint grain
    Quoins,   // alternating stone blocks from the corner edge (u = 0) into the plaster
    Courses,  // horizontal stone courses with darker joints
    Tiles,    // roof tile rows along v
    Stripes,  // cloth stripes along u
};

struct SwatchInfo {
    Swatch id;
    int column;
    int row;
    glm::vec3 rgb;  // 0..255
    float tint;     // red of the type texture
    float window;   // alpha of the type texture
    Pattern pattern;
};

inline constexpr std::array<SwatchInfo, static_cast<size_t>(Swatch::Count)> kSwatches = {{
    {Swatch::Plaster, 0, 0, {246, 243, 236}, 1.0f, 0.0f, Pattern::Flat},
    {Swatch::PlasterShade, 1, 0, {222, 216, 206}, 1.0f, 0.0f, Pattern::Flat},
    {Swatch::Quoin, 2, 0, {214, 207, 194}, 0.3f, 0.0f, Pattern::Quoins},
    {Swatch::Ledge, 3, 0, {238, 234, 224}, 0.12f, 0.0f, Pattern::Flat},
    {Swatch::Soffit, 4, 0, {136, 98, 66}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::WoodDark, 5, 0, {96, 66, 45}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::Roof, 0, 1, {178, 86, 60}, 0.1f, 0.0f, Pattern::Tiles},
    {Swatch::RoofEdge, 1, 1, {126, 60, 44}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::RoofCap, 2, 1, {156, 78, 58}, 0.1f, 0.0f, Pattern::Flat},
    {Swatch::QuayStone, 0, 2, {168, 163, 152}, 0.0f, 0.0f, Pattern::Courses},
    {Swatch::QuayStoneWet, 1, 2, {104, 110, 106}, 0.0f, 0.0f, Pattern::Courses},
    {Swatch::Coping, 2, 2, {204, 199, 188}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::Grass, 3, 2, {112, 166, 78}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::Dirt, 4, 2, {130, 106, 78}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::Sand, 6, 6, {228, 210, 166}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::Frame, 0, 3, {247, 247, 243}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::Glass, 1, 3, {72, 96, 118}, 0.0f, 1.0f, Pattern::Flat},
    {Swatch::DoorWood, 2, 3, {122, 80, 48}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::Metal, 3, 3, {54, 56, 62}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::Brass, 4, 3, {192, 152, 72}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::LampGlass, 5, 3, {252, 234, 176}, 0.0f, 1.0f, Pattern::Flat},
    {Swatch::TintWhite, 6, 3, {238, 238, 238}, 1.0f, 0.0f, Pattern::Flat},
    {Swatch::Canvas, 7, 3, {238, 232, 214}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::ClothWhite, 0, 4, {244, 244, 240}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::ClothBlue, 1, 4, {74, 114, 172}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::ClothRed, 2, 4, {204, 74, 62}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::ClothYellow, 3, 4, {236, 198, 74}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::ClothGreen, 4, 4, {94, 152, 94}, 0.0f, 0.0f, Pattern::Flat},
    {Swatch::ClothStripe, 5, 4, {244, 244, 240}, 0.0f, 0.0f, Pattern::Stripes},
}};

inline const SwatchInfo& Info(Swatch s) { return kSwatches[static_cast<size_t>(s)]; }

// The sand banks read their colours through the sand swatch's whole cell (its corner and size as
// the sand banks' uvPos and uvSize): the sand across its width, and the shore water, which the OBJ
// export takes from kShoreWaterOffset texels left of the cell, at the cell's bottom edge on the
// shore side and its top edge on the open side. The cells around it are free: the texture paints
// that strip of water, and sand past the cell's edges for filtering and for banks taller than
// the cell.
constexpr int kShoreWaterOffset = 2;
inline glm::vec2 SandCellCorner() {
    const SwatchInfo& sand = kSwatches[static_cast<size_t>(Swatch::Sand)];
    return glm::vec2(static_cast<float>(sand.column), static_cast<float>(sand.row)) / static_cast<float>(kSwatchGrid);
}
inline constexpr glm::vec3 kShoreWaterNear{118.0f, 176.0f, 176.0f};
inline constexpr glm::vec3 kShoreWaterOpen{64.0f, 112.0f, 132.0f};

// A point inside a swatch, local (0, 0) to (1, 1) over its usable interior, as a texture
// coordinate of one house-texture tile (what module meshes store).
inline glm::vec2 SwatchUv(Swatch s, glm::vec2 local = glm::vec2(0.5f)) {
    const SwatchInfo& info = Info(s);
    const float inner = static_cast<float>(kSwatchSize - 2 * kSwatchMargin);
    const float u = static_cast<float>(info.column * kSwatchSize + kSwatchMargin) + local.x * inner;
    const float v = static_cast<float>(info.row * kSwatchSize + kSwatchMargin) + local.y * inner;
    return glm::vec2(u, v) / static_cast<float>(kTextureSize);
}

// The same point in cell 0 of the baked 4 x 4 colour atlas, as prop meshes address it.
inline glm::vec2 AtlasUv(Swatch s, glm::vec2 local = glm::vec2(0.5f)) { return SwatchUv(s, local) * 0.25f; }

}  // namespace Kestrow::Modules
