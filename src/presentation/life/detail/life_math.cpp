/*
 * Small vector, rotation and timing functions that keep no state of their own; InsideUnitSphere
 * advances the generator it is given. Much of the code guards divisions, so that zero lengths give
 * a defined result.
 */
#include "presentation/life/detail/life_math.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "engine/random.h"

namespace Kestrow::Life::detail {

glm::vec3 Normalize(glm::vec3 v) {
    const float length = glm::length(v);
    return length > 1e-5f ? v / length : glm::vec3(0.0f);
}

glm::vec3 ClampLength(glm::vec3 v, float max) {
    const float sq = glm::dot(v, v);
    if (sq <= max * max) return v;
    return v / std::sqrt(sq) * max;
}

glm::vec3 MoveTowards(glm::vec3 a, glm::vec3 b, float maxStep) {
    const glm::vec3 d = b - a;
    const float sq = glm::dot(d, d);
    // The zero test avoids 0 / 0. A negative maxStep never lands on b but moves away from it,
    // hence the sign check before squaring.
    if (sq == 0.0f || (maxStep >= 0.0f && sq <= maxStep * maxStep)) return b;
    return a + d / std::sqrt(sq) * maxStep;
}

bool IsFinite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

glm::quat Look(glm::vec3 forward, glm::vec3 up) {
    const glm::vec3 z = Normalize(forward);
    if (z == glm::vec3(0.0f)) return kIdentity;
    glm::vec3 x = glm::cross(up, z);
    float sq = glm::dot(x, x);
    // Written as a negation so that NaN takes the fallback too.
    if (!(sq > 1e-12f)) {
        x = glm::cross(kUp, z);
        sq = glm::dot(x, x);
        if (!(sq > 1e-12f)) x = glm::vec3(1.0f, 0.0f, 0.0f), sq = 1.0f;
    }
    x /= std::sqrt(sq);
    const glm::mat3 frame(x, glm::cross(z, x), z);
    return glm::normalize(glm::quat_cast(frame));
}

glm::quat Nlerp(glm::quat a, glm::quat b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // q and -q are the same rotation; flipping one picks the shorter arc.
    if (glm::dot(a, b) < 0.0f) b = -b;
    const glm::quat q = a * (1.0f - t) + b * t;
    const float length = glm::length(q);
    return length > 0.0f ? q / length : kIdentity;
}

glm::vec3 InsideUnitSphere(engine::Random& random) {
    for (;;) {
        const glm::vec3 p(random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f), random.Range(-1.0f, 1.0f));
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

float StepFraction(float now, float start, float length) {
    // At start 8388608 floats are 1 apart, so adding 0.3 returns start. A zero length also stops
    // here, before the division.
    if (start + length == start) return 0.0f;
    const float t = (now - start) / length;
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN gives 0
}

glm::vec3 StepCurve(glm::vec3 mid, glm::vec3 prev, glm::vec3 next, float t) {
    const glm::vec3 a = mid - prev * 0.5f;
    const glm::vec3 c = mid + next * 0.5f;
    const float s = 1.0f - t;
    // The slope is prev at t = 0 and next at t = 1. With mid 0, prev 2 and next 4, it runs from -1
    // through 0.25 to 2.
    return a * (s * s) + mid * (2.0f * t * s) + c * (t * t);
}

}  // namespace Kestrow::Life::detail
