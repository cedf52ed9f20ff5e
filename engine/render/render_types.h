#pragma once
// Small value types shared by the renderer's textures, targets and commands.
#include <cstdint>

namespace engine {

enum class TextureFormat : uint8_t { RGBA8, RFloat, RGBAHalf };
enum class FilterMode : uint8_t { Point, Bilinear, Trilinear };
enum class TextureWrapMode : uint8_t { Clamp, Repeat };

struct RectInt {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const RectInt&) const = default;
};

}  // namespace engine
