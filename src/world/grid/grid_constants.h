#pragma once
#include <cstdint>

namespace Kestrow::Quads::GridGeneration {

struct GridConstants {
    GridConstants() = delete;

    static constexpr uint16_t hexScale = 12;             // kept with the data; nothing reads it
    static constexpr float hexInvScale = 0.0833333358f;  // kept with the data; nothing reads it
    static constexpr float planeToHex = 8.22f;
    static constexpr float hexToPlane = 0.121654496f;
    // Reach of a patch hexagon in each cube coordinate; the first cluster of a bit sits at
    // (hexDistance, -hexDistance).
    static constexpr uint16_t hexDistance = 72;
    // Grid centroids are hexDistance * centroidScale = 2304 apart.
    static constexpr uint16_t centroidScale = 32;
};

}  // namespace Kestrow::Quads::GridGeneration
