#pragma once
// The random source of prop placement: a 32-bit xorshift (13, 17, 5) seeded from the position of
// the cell, the placement and the container, so a rebuilt cell draws exactly the same numbers.
// It is a value handed by reference to every modifier of a placement; each draw advances it for
// the ones that follow.
#include <bit>
#include <cmath>
#include <cstdint>

#include <glm/vec3.hpp>

namespace Kestrow::Props {

struct PropRandom {
    uint32_t state = 0;

    PropRandom() = default;
    // A seed of 0 stays 0 and yields 0.0 forever; callers seed from hashes, which are rarely 0.
    explicit PropRandom(uint32_t seed) : state(seed) { Advance(); }

    void Advance() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
    }
    uint32_t Take() {
        const uint32_t taken = state;
        Advance();
        return taken;
    }

    // [0, 1): the top 23 bits as the mantissa of a float in [1, 2), minus 1.
    float NextFloat() { return std::bit_cast<float>(0x3F800000u | (Take() >> 9)) - 1.0f; }
    float NextFloat(float a, float b) { return a + (b - a) * NextFloat(); }
    glm::vec3 NextFloat3(glm::vec3 a, glm::vec3 b) {
        const float x = NextFloat(a.x, b.x);
        const float y = NextFloat(a.y, b.y);
        const float z = NextFloat(a.z, b.z);
        return glm::vec3(x, y, z);
    }
    bool NextBool() { return (Take() & 1u) == 1u; }
    // [0, n) for n > 0; 0 when n is 0.
    uint32_t NextInt(uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(Take()) * n) >> 32); }
};

// The hash of a float: its bit pattern, with both zeros giving 0 and every NaN 0x7F800000.
inline int32_t FloatHash(float f) {
    if (f == 0.0f) return 0;
    if (std::isnan(f)) return 0x7F800000;
    return std::bit_cast<int32_t>(f);
}

// h(x) ^ (h(y) << 2) ^ (h(z) >> 2), the last shift arithmetic.
inline int32_t PositionHash(glm::vec3 p) {
    const uint32_t hx = static_cast<uint32_t>(FloatHash(p.x));
    const uint32_t hy = static_cast<uint32_t>(FloatHash(p.y)) << 2;
    const uint32_t hz = static_cast<uint32_t>(FloatHash(p.z) >> 2);
    return static_cast<int32_t>(hx ^ hy ^ hz);
}

// The absolute value of the hash in wrapping arithmetic (the most negative value stays), as an
// unsigned seed.
inline uint32_t AbsPositionHash(glm::vec3 p) {
    const int32_t h = PositionHash(p);
    const uint32_t u = static_cast<uint32_t>(h);
    return h < 0 ? 0u - u : u;
}

}  // namespace Kestrow::Props
