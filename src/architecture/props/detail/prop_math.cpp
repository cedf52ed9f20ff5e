/*
 * Builds a rotation from two directions and reads signed scale out of a matrix, with fallbacks so
 * that degenerate directions give no NaN.
 */
#include "architecture/props/detail/prop_math.h"

#include <glm/gtc/matrix_access.hpp>
#include <glm/mat3x3.hpp>

namespace Kestrow::Props::detail {

glm::quat LookRotation(glm::vec3 forward, glm::vec3 up) {
    const glm::vec3 f = NormalizeOrZero(forward);
    if (f == glm::vec3(0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    glm::vec3 r = glm::cross(up, f);
    if (glm::dot(r, r) < 1e-12f) {
        // Looking along up: any right square to forward will do; take the one nearest world x.
        r = glm::cross(glm::vec3(0.0f, 0.0f, 1.0f), f);
        // Reached when forward lies along z as well as up, which leaves the cross product above
        // zero too.
        if (glm::dot(r, r) < 1e-12f) r = glm::vec3(1.0f, 0.0f, 0.0f);
    }
    r = glm::normalize(r);
    const glm::vec3 u = glm::cross(f, r);
    glm::mat3 m;
    m[0] = r;
    m[1] = u;
    m[2] = f;
    return glm::normalize(glm::quat_cast(m));
}

glm::vec3 LossyScale(const glm::mat4& m) {
    const glm::vec3 c0(m[0]), c1(m[1]), c2(m[2]);
    glm::vec3 s(glm::length(c0), glm::length(c1), glm::length(c2));
    // The triple product is the determinant: diag(-2, 3, 4) gives -24, so the lengths (2, 3, 4)
    // become (-2, 3, 4).
    if (glm::dot(glm::cross(c0, c1), c2) < 0.0f) s.x = -s.x;
    return s;
}

}  // namespace Kestrow::Props::detail
