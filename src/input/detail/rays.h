#pragma once
// Where a ray meets a plane, for the pick and the camera's drags.
#include <cmath>
#include <limits>
#include <optional>

#include <glm/glm.hpp>

#include "engine/camera.h"

namespace Kestrow::detail {

// The distance along the ray to the plane through point, in front of the ray's origin; nothing for
// a ray parallel to the plane, one pointing away from it, or a meeting point too far off to be a
// number (a ray that only grazes the plane).
inline std::optional<float> RayPlane(const engine::Ray& ray, glm::vec3 normal, glm::vec3 point) {
    const float along = glm::dot(ray.direction, normal);
    if (std::fabs(along) < 8.0f * std::numeric_limits<float>::denorm_min()) return std::nullopt;
    const float distance = glm::dot(point - ray.origin, normal) / along;
    if (!(distance > 0.0f) || !std::isfinite(distance)) return std::nullopt;
    const glm::vec3 hit = ray.GetPoint(distance);
    if (!std::isfinite(hit.x) || !std::isfinite(hit.y) || !std::isfinite(hit.z)) return std::nullopt;
    return distance;
}

}  // namespace Kestrow::detail
