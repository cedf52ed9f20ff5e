#pragma once
// The six inward vectors that turn a plane offset from a bit centre into barycentric weights
// within one 60-degree sector. The module maths defines the same table; the grid keeps its own
// copy because it is built before the module code.
#include <array>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "util/hex.h"
#include "world/grid/grid_generator.h"

namespace Kestrow::detail {

// baryVectors[k] = -m / |m| / |m|, m the midpoint between the plane offsets of cluster k and
// cluster k + 1 around a bit.
inline const std::array<glm::vec2, 6>& GridBaryVectors() {
    static const std::array<glm::vec2, 6> vectors = [] {
        std::array<glm::vec2, 6> v{};
        glm::ivec2 h = GridGenerator::GetClusterOffset();
        for (int j = 0; j < 6; ++j) {
            const glm::vec2 a = GridGenerator::HexToPlane(h);
            h = Veln::Hex::HexMath::RotateCW(h);
            const glm::vec2 b = GridGenerator::HexToPlane(h);
            const glm::vec2 m = (a + b) * 0.5f;
            const float length = std::sqrt(m.x * m.x + m.y * m.y);
            v[j] = ((-m) / length) / length;
        }
        return v;
    }();
    return vectors;
}

}  // namespace Kestrow::detail
