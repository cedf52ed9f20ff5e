#pragma once
// Position hashes and the small xorshift generator the grid draws its choices from. Every draw
// is seeded from a position, so a patch made again anywhere, any time, comes out the same.
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Kestrow::Quads::GridGeneration {

// All arithmetic modulo 2^32 on the unsigned images of the signed components.
inline uint32_t HashCube(glm::ivec3 h) {
    return static_cast<uint32_t>(h.x) * 0x4C7F6DD1u + static_cast<uint32_t>(h.y) * 0x4822A3E9u +
           static_cast<uint32_t>(h.z) * 0xAAC3C25Du + 0xD21D0945u;
}

inline uint32_t HashPair(glm::ivec2 h) {
    return static_cast<uint32_t>(h.x) * 0x83B58237u + static_cast<uint32_t>(h.y) * 0x833E3E29u + 0xA9D919BFu;
}

struct GridRandom {
    uint32_t state = 0;

    // The seed is taken as the state and advanced once.
    explicit GridRandom(uint32_t seed) : state(seed) { Advance(); }

    void Advance() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
    }

    // One of n values, 0 to n - 1, from the state before advancing.
    uint32_t Draw(uint32_t n) {
        const uint32_t value = static_cast<uint32_t>((static_cast<uint64_t>(state) * n) >> 32);
        Advance();
        return value;
    }

    // The state before advancing with its top bit flipped, read as signed.
    int32_t SignedDraw() {
        const int32_t value = static_cast<int32_t>(state ^ 0x80000000u);
        Advance();
        return value;
    }

    // |SignedDraw()| reduced modulo n (n > 0). Done in 64 bits: a zero state gives the most
    // negative value, whose absolute value does not fit in 32.
    uint32_t DrawStart(uint32_t n) {
        const int64_t drawn = SignedDraw();
        const int64_t magnitude = drawn < 0 ? -drawn : drawn;
        return static_cast<uint32_t>(magnitude % static_cast<int64_t>(n));
    }
};

}  // namespace Kestrow::Quads::GridGeneration
