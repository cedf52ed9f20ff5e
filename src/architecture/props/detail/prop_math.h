#pragma once
// Small maths shared by the prop code.
#include <cmath>
#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace Kestrow::Props::detail {

// Float to int through a clamp, so huge or NaN inputs cannot overflow the conversion.
inline int32_t ClampToInt(double v) {
    if (!(v == v)) return 0;
    if (v > 2147483520.0) return 2147483520;
    if (v < -2147483520.0) return -2147483520;
    return static_cast<int32_t>(v);
}
inline int32_t FloorToInt(float v) { return ClampToInt(std::floor(static_cast<double>(v))); }
inline int32_t CeilToInt(float v) { return ClampToInt(std::ceil(static_cast<double>(v))); }
// Nearest integer, halves to even.
inline int32_t RoundToInt(float v) { return ClampToInt(std::nearbyint(static_cast<double>(v))); }

inline glm::vec3 NormalizeOrZero(glm::vec3 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 1e-5f ? v / len : glm::vec3(0.0f);
}

// The rotation whose +z looks along forward and whose +y leans toward up (left-handed: right is
// up x forward). A zero forward gives the identity; a forward along up keeps a stable right.
glm::quat LookRotation(glm::vec3 forward, glm::vec3 up = glm::vec3(0.0f, 1.0f, 0.0f));

// Column c of a matrix as a 3-vector.
inline glm::vec3 Column(const glm::mat4& m, int c) { return glm::vec3(m[c]); }

// Per-axis lengths of the first three columns, with the sign of a mirrored matrix (negative
// determinant) put on x.
glm::vec3 LossyScale(const glm::mat4& m);

}  // namespace Kestrow::Props::detail
