#pragma once
// The materials built geometry is drawn with, the global colours of grass, ground and roofs, and
// the 16 x 2 palette texture the shaders read voxel colours from.
#include <cstdint>
#include <vector>

#include <glm/vec4.hpp>

#include "core/palette.h"
#include "engine/component.h"

namespace engine {
class Material;
}

namespace Kestrow {

class WorldMaster;

// Pixels of a texture, row 0 first. Uploading it is the renderer's business.
struct PaletteTexture {
    enum class Wrap { Clamp, Repeat };
    enum class Filter { Point, Bilinear };

    int width = 0;
    int height = 0;
    Wrap wrapMode = Wrap::Clamp;
    Filter filterMode = Filter::Point;
    std::vector<glm::vec4> pixels;
    bool applied = false;  // pixels final; the renderer may upload them

    glm::vec4 GetPixel(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    void SetPixel(int x, int y, const glm::vec4& c) { pixels[static_cast<size_t>(y * width + x)] = c; }
    void Apply() { applied = true; }
};

class MaterialMaster : public engine::Component {
public:
    struct VoxelMaterial {
        Color32 color;
    };

    WorldMaster* master = nullptr;
    engine::Material* windowMaterial = nullptr;
    engine::Material* groundMaterial = nullptr;
    engine::Material* houseMaterial = nullptr;
    engine::Material* waterMaterial = nullptr;
    engine::Material* hole0 = nullptr;
    engine::Material* propMaterial = nullptr;
    engine::Material* doorMaterial = nullptr;
    engine::Material* mirrorHouseMaterial = nullptr;
    engine::Material* fenceMaterial = nullptr;
    engine::Material* gridMaterial = nullptr;
    engine::Material* voxelMaterial = nullptr;
    engine::Material* borderMaterial = nullptr;
    engine::Material* sandMaterial = nullptr;

    glm::vec4 backgroundColor{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 grassColor{0.0f, 1.0f, 0.0f, 1.0f};
    glm::vec4 roofColor{1.0f, 0.92156863f, 0.015686275f, 1.0f};
    glm::vec4 plateColor{1.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 stoneColor{0.5f, 0.5f, 0.5f, 1.0f};
    const PaletteTexture* materialTexture = nullptr;

    // The world's palette asset. The orchestrator's link sets it (it lives above this library).
    const Palette* palette = nullptr;

    // First of the world services to start.
    void OnStart();
    // When the orchestrator is enabled: publishes the global colours.
    void OnOnEnable(WorldMaster& worldMaster);
    void OnOnEnable();

    // A new texture each call; the caller owns it. Column i of row 0 is voxel colour i (0 to 14),
    // column 15 the stone colour, row 1 transparent black.
    PaletteTexture CreatePaletteTexture() const;
};

}  // namespace Kestrow
