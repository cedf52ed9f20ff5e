/*
 * Geometry and integer helpers without shared state: each result depends only on the arguments.
 * The vector part rotates, clamps lengths and finds triangle weights, from which
 * ClosestPointOnTriangle mixes its point. The box functions treat both corners as inside.
 * InvBilinear solves a quadratic for v, gets u from SolveU and accepts a pair only if InUnitRange
 * does, which lets it divide by zero on the way and still reject the result.
 */
#include "util/extra_math.h"

#include <cmath>
#include <cstdint>

namespace Veln::Utils {

namespace {

// Left to right, as every dot product of the library.
float Dot(glm::vec3 a, glm::vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float Cross(glm::vec2 a, glm::vec2 b) { return a.x * b.y - a.y * b.x; }

// Both ends count as inside. A NaN fails every comparison, so NaN and infinite candidates come
// back false without a separate test.
bool InUnitRange(float u, float v) { return u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f; }

// u for a known v, from the component whose denominator is larger. The other component may be
// exactly zero (an edge parallel to an axis), which would make every point look outside.
float SolveU(glm::vec2 h, glm::vec2 e, glm::vec2 f, glm::vec2 g, float v) {
    // From h = u e + v f + u v g follows u (e + g v) = h - f v; dx and dy are the two components
    // of that factor of u. If both are zero the quotient is not finite and InUnitRange turns it
    // down.
    const float dx = e.x + g.x * v;
    const float dy = e.y + g.y * v;
    if (std::fabs(dx) >= std::fabs(dy)) {
        return (h.x - f.x * v) / dx;
    }
    return (h.y - f.y * v) / dy;
}

}  // namespace

glm::vec2 ExtraMath::GetRotate2DFactors(float radians) {
    const double r = static_cast<double>(radians);
    return glm::vec2(static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)));
}

// Turns counter-clockwise by the angle behind the factors: (1, 0) with factors (0, 1) gives (0,
// 1). One pair of factors can serve many vectors.
glm::vec2 ExtraMath::ApplyRotate2DFactors(glm::vec2 v, glm::vec2 factors) {
    const float c = factors.x;
    const float s = factors.y;
    return glm::vec2(v.x * c - v.y * s, v.x * s + v.y * c);
}

glm::vec3 ExtraMath::GetClampedMagnitude(glm::vec3 v, float maxMagnitude) {
    // Comparing squares spares the root for short vectors, and a zero vector returns early, before
    // the division. The order of the sum affects the last bits of the result.
    const float sqr = v.z * v.z + (v.x * v.x + v.y * v.y);
    if (sqr <= maxMagnitude * maxMagnitude) {
        return v;
    }
    const float length = std::sqrt(sqr);
    // For (3, 4, 0) and a maximum of 2.5, 25 exceeds 6.25, the length is 5 and the result (1.5, 2,
    // 0). The maximum must not be negative: its sign is lost in the test but would reverse the
    // vector here.
    return glm::vec3(v.x / length * maxMagnitude, v.y / length * maxMagnitude, v.z / length * maxMagnitude);
}

glm::vec3 ExtraMath::GetClampedMagnitudeOne(glm::vec3 v) {
    const float sqr = v.z * v.z + (v.x * v.x + v.y * v.y);
    if (sqr <= 1.0f) {
        return v;
    }
    const float length = std::sqrt(sqr);
    return glm::vec3(v.x / length, v.y / length, v.z / length);
}

int ExtraMath::Pow(int x, uint32_t pow) {
    uint32_t result = 1;
    // Unsigned arithmetic wraps, where signed overflow would be undefined. Negative bases still
    // work: -2 to the power 3 comes back as -8.
    uint32_t base = static_cast<uint32_t>(x);
    while (pow != 0) {
        // Each set bit of the exponent multiplies in the current square. For 3 to the power 5
        // (binary 101) the result goes 3, 3, 243 while base goes 3, 9, 81.
        if (pow & 1u) {
            result *= base;
        }
        base *= base;
        pow >>= 1;
    }
    return static_cast<int>(result);
}

// Solves the 2 by 2 system of dot products for v and w; u is the remainder to 1. With p0 (0, 0,
// 0), p1 (2, 0, 0), p2 (0, 2, 0) and point (1, 0.5, 7) the denominator is 16, v = 8/16, w = 4/16
// and u = 0.25; the height 7 drops out.
glm::vec3 ExtraMath::GetBarycentric(glm::vec3 point, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2) {
    const glm::vec3 e0 = p1 - p0;
    const glm::vec3 e1 = p2 - p0;
    const glm::vec3 e2 = point - p0;
    const float d00 = Dot(e0, e0);
    const float d01 = Dot(e0, e1);
    const float d11 = Dot(e1, e1);
    const float d20 = Dot(e2, e0);
    const float d21 = Dot(e2, e1);
    const float denominator = d00 * d11 - d01 * d01;
    if (denominator != 0.0f && std::isfinite(denominator)) {
        const float k = 1.0f / denominator;
        const float v = (d11 * d20 - d01 * d21) * k;
        const float w = (d00 * d21 - d01 * d20) * k;
        const float u = (1.0f - v) - w;
        // A tiny denominator passes the test above but can still make its reciprocal infinite, so
        // the weights are checked again.
        if (std::isfinite(u) && std::isfinite(v) && std::isfinite(w)) {
            // The raw weights sum to 1, so at least one stays positive after clamping and the sum
            // cannot be zero. Weights (-0.5, 1, 0.5) clamp to (0, 1, 0.5) and scale to (0, 2/3,
            // 1/3).
            const glm::vec3 b(std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f), std::clamp(w, 0.0f, 1.0f));
            const float sum = b.x + b.y + b.z;
            return glm::vec3(b.x / sum, b.y / sum, b.z / sum);
        }
    }
    // No plane to project on: all weight on the nearest vertex (the first on ties).
    const float s0 = Dot(point - p0, point - p0);
    const float s1 = Dot(point - p1, point - p1);
    const float s2 = Dot(point - p2, point - p2);
    // The strict and non-strict comparisons settle ties: p0 wins any tie for nearest, and p1 wins
    // over p2.
    if (s1 < s0 && s1 <= s2) {
        return glm::vec3(0.0f, 1.0f, 0.0f);
    }
    if (s2 < s0 && s2 < s1) {
        return glm::vec3(0.0f, 0.0f, 1.0f);
    }
    return glm::vec3(1.0f, 0.0f, 0.0f);
}

// For a triangle without area the weights select one vertex, so that vertex is returned.
glm::vec3 ExtraMath::ClosestPointOnTriangle(glm::vec3 point, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2) {
    const glm::vec3 b = GetBarycentric(point, p0, p1, p2);
    return p0 * b.x + p1 * b.y + p2 * b.z;
}

bool ExtraMath::Contains(const int3x2& bounds, glm::ivec3 pos) {
    return pos.x >= bounds.c0.x && pos.y >= bounds.c0.y && pos.z >= bounds.c0.z && pos.x <= bounds.c1.x &&
           pos.y <= bounds.c1.y && pos.z <= bounds.c1.z;
}

// The corners are converted to float and the limits stay exact: with a maximum of 2, a position of
// 2.5 is outside.
bool ExtraMath::Contains(const int3x2& bounds, glm::vec3 pos) {
    const glm::vec3 min(bounds.c0);
    const glm::vec3 max(bounds.c1);
    return pos.x >= min.x && pos.y >= min.y && pos.z >= min.z && pos.x <= max.x && pos.y <= max.y && pos.z <= max.z;
}

bool ExtraMath::Contains(const int3x2& bounds0, const int3x2& bounds1) {
    return bounds1.c0.x >= bounds0.c0.x && bounds1.c0.y >= bounds0.c0.y && bounds1.c0.z >= bounds0.c0.z &&
           bounds1.c1.x <= bounds0.c1.x && bounds1.c1.y <= bounds0.c1.y && bounds1.c1.z <= bounds0.c1.z;
}

// Because corners are inclusive, a box ending at 3 meets one starting at 3 but not one starting at
// 4.
bool ExtraMath::Intersects(const int3x2& bounds0, const int3x2& bounds1) {
    return bounds0.c1.x >= bounds1.c0.x && bounds0.c0.x <= bounds1.c1.x && bounds0.c1.y >= bounds1.c0.y &&
           bounds0.c0.y <= bounds1.c1.y && bounds0.c1.z >= bounds1.c0.z && bounds0.c0.z <= bounds1.c1.z;
}

bool ExtraMath::OnEdge(const int3x2& bounds, glm::ivec3 pos) {
    // Without this test a position outside the box that merely shares one face coordinate would
    // count.
    if (!Contains(bounds, pos)) {
        return false;
    }
    return pos.x == bounds.c0.x || pos.y == bounds.c0.y || pos.z == bounds.c0.z || pos.x == bounds.c1.x ||
           pos.y == bounds.c1.y || pos.z == bounds.c1.z;
}

// A default int3x2 already holds the origin, so start a growing box from its first position.
int3x2 ExtraMath::Encapsulate(const int3x2& bounds, glm::ivec3 hexPos3) {
    return int3x2(glm::ivec3(std::min(bounds.c0.x, hexPos3.x), std::min(bounds.c0.y, hexPos3.y),
                             std::min(bounds.c0.z, hexPos3.z)),
                  glm::ivec3(std::max(bounds.c1.x, hexPos3.x), std::max(bounds.c1.y, hexPos3.y),
                             std::max(bounds.c1.z, hexPos3.z)));
}

int3x2 ExtraMath::Encapsulate(const int3x2& bounds0, const int3x2& bounds1) {
    return int3x2(glm::ivec3(std::min(bounds0.c0.x, bounds1.c0.x), std::min(bounds0.c0.y, bounds1.c0.y),
                             std::min(bounds0.c0.z, bounds1.c0.z)),
                  glm::ivec3(std::max(bounds0.c1.x, bounds1.c1.x), std::max(bounds0.c1.y, bounds1.c1.y),
                             std::max(bounds0.c1.z, bounds1.c1.z)));
}

// Clamps each axis by itself; a position inside comes back unchanged.
glm::ivec3 ExtraMath::ClosestPoint(const int3x2& bounds, glm::ivec3 pos) {
    return glm::ivec3(std::min(std::max(pos.x, bounds.c0.x), bounds.c1.x),
                      std::min(std::max(pos.y, bounds.c0.y), bounds.c1.y),
                      std::min(std::max(pos.z, bounds.c0.z), bounds.c1.z));
}

glm::ivec3 ExtraMath::Center(const int3x2& bounds) {
    // Summed in 64 bits: two large corners must not overflow.
    const auto half = [](int a, int b) {
        return static_cast<int>((static_cast<int64_t>(a) + static_cast<int64_t>(b)) / 2);
    };
    return glm::ivec3(half(bounds.c0.x, bounds.c1.x), half(bounds.c0.y, bounds.c1.y), half(bounds.c0.z, bounds.c1.z));
}

glm::vec2 ExtraMath::InvBilinear(glm::vec2 p0, glm::vec2 p1, glm::vec2 p2, glm::vec2 p3, glm::vec2 p) {
    const glm::vec2 outside(-1.0f, -1.0f);
    const glm::vec2 e = p1 - p0;
    const glm::vec2 f = p3 - p0;
    // The departure from a parallelogram: zero when the opposite edges match.
    const glm::vec2 g = ((p0 - p1) + p2) - p3;
    const glm::vec2 h = p - p0;

    // v solves k2 v^2 + k1 v + k0 = 0.
    const float k2 = Cross(g, f);
    const float k1 = Cross(e, f) + Cross(h, g);
    const float k0 = Cross(h, e);
    const float w = k1 * k1 + k2 * (-4.0f * k0);
    // Written as a negation so that a NaN is refused along with a negative discriminant.
    if (!(w >= 0.0f)) {
        return outside;
    }
    const float s = std::sqrt(w);

    // The roots are tried in the order (-k1 - s) / 2k2, then (-k1 + s) / 2k2. Each is taken from
    // whichever of its two equal forms does not subtract nearly equal numbers: the other form
    // uses root0 * root1 = k0 / k2. So a parallelogram (k2 = 0) gets its one root, -k0 / k1, from
    // the product form while the other root goes infinite and fails the range test.
    float v0;
    float v1;
    // The sign of k1 decides which sum adds equal signs. For the unit square and p (0.25, 0.5), k2
    // = 0, k1 = 1, k0 = -0.5 and s = 1: v0 is infinite and v1 = -1 / -2 = 0.5.
    if (k1 >= 0.0f) {
        v0 = (-k1 - s) / (2.0f * k2);
        v1 = (2.0f * k0) / (-k1 - s);
    } else {
        v0 = (2.0f * k0) / (-k1 + s);
        v1 = (s - k1) / (2.0f * k2);
    }

    // The first root with both factors in range wins, so this order decides the answer when both
    // would qualify.
    float u = SolveU(h, e, f, g, v0);
    if (InUnitRange(u, v0)) {
        return glm::vec2(u, v0);
    }
    u = SolveU(h, e, f, g, v1);
    if (InUnitRange(u, v1)) {
        return glm::vec2(u, v1);
    }
    return outside;
}

}  // namespace Veln::Utils
