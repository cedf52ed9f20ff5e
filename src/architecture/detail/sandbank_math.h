#pragma once
// Small vector helpers of the sand banks and the shore water.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "engine/mesh.h"

namespace Kestrow::SandbankDetail {

// The unit vector; 1e-5 or shorter gives zero, so a degenerate direction moves nothing.
inline glm::vec3 Normalized(glm::vec3 v) {
    const float length = glm::length(v);
    return length > 1e-5f ? v / length : glm::vec3(0.0f);
}

// A quarter turn about the up axis: (x, y, z) -> (z, y, -x).
inline glm::vec3 Turn(glm::vec3 v) { return glm::vec3(v.z, v.y, -v.x); }

// Grows the box to hold the point. A box with negative extents is empty: the first point replaces it.
inline void Encapsulate(engine::Bounds& b, glm::vec3 p) {
    const glm::vec3 lo = glm::min(b.center - b.extents, p);
    const glm::vec3 hi = glm::max(b.center + b.extents, p);
    b.extents = (hi - lo) * 0.5f;
    b.center = lo + b.extents;
}

}  // namespace Kestrow::SandbankDetail
