#pragma once
// Cube-coordinate hex lattice: positions, maps to the flat plane and the world, 60 degree turns,
// rounding, clamping, and the ring-by-ring spiral.
//
// A cube position (x, y, z) always has x + y + z = 0; the two-number form (x, y) stands for
// (x, y, -x - y) and is what records and keys store. In the plane, adjacent cells lie one unit
// apart; the world is (plane x, height, plane y).
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Veln::Utils {

// Turns v counter-clockwise by the angle. Every step is pinned to single precision except the
// cosine and sine, which come from double and are rounded once, so results are the same bits on
// every machine. The hex axes are built with it.
glm::vec2 Rotate2D(glm::vec2 v, float degrees);

}  // namespace Veln::Utils

namespace Veln::Hex {

struct HexMath {
    HexMath() = delete;

    // 1 / |(1, 0) - Rotate2D((1, 0), 120)| in single precision: 0.577350259.
    static float ComputeHexAxisLength();

    // Axes of the three cube coordinates in the plane, 120 degrees apart and 1/sqrt(3) long.
    // They are the values Rotate2D gives, which are not exactly symmetric; the plane maps use
    // these bits, not ideal constants. Inline so that any static of another file that uses them
    // is set up after them.
    static inline const float hexAxisLength = ComputeHexAxisLength();
    static inline const glm::vec2 hexAxisX = Utils::Rotate2D(glm::vec2(hexAxisLength, 0.0f), 0.0f);
    static inline const glm::vec2 hexAxisY = Utils::Rotate2D(glm::vec2(hexAxisLength, 0.0f), 120.0f);
    static inline const glm::vec2 hexAxisZ = Utils::Rotate2D(glm::vec2(hexAxisLength, 0.0f), 240.0f);

    static glm::ivec3 GetHex3(glm::ivec2 hex) { return glm::ivec3(hex.x, hex.y, -hex.x - hex.y); }
    static glm::vec3 GetHex3(glm::vec2 hex) { return glm::vec3(hex.x, hex.y, -hex.x - hex.y); }
    static glm::ivec2 GetHex2(glm::ivec3 hex) { return glm::ivec2(hex.x, hex.y); }
    static glm::vec2 GetHex2(glm::vec3 hex) { return glm::vec2(hex.x, hex.y); }

    static glm::vec2 HexToPlane(glm::vec3 hex);
    static glm::vec2 HexToPlane(glm::vec2 hex);
    static glm::vec3 PlaneToHex(glm::vec2 plane);

    static glm::vec3 PlaneToWorld(glm::vec2 plane, float y = 0.0f) { return glm::vec3(plane.x, y, plane.y); }
    static glm::vec2 WorldToPlane(glm::vec3 world) { return glm::vec2(world.x, world.z); }

    // One 60 degree step; CW is clockwise in the plane.
    static glm::ivec3 RotateCW(glm::ivec3 h) { return glm::ivec3(-h.z, -h.x, -h.y); }
    static glm::vec3 RotateCW(glm::vec3 h) { return glm::vec3(-h.z, -h.x, -h.y); }
    static glm::ivec3 RotateCCW(glm::ivec3 h) { return glm::ivec3(-h.y, -h.z, -h.x); }
    static glm::vec3 RotateCCW(glm::vec3 h) { return glm::vec3(-h.y, -h.z, -h.x); }
    static glm::ivec2 RotateCW(glm::ivec2 h) { return glm::ivec2(h.x + h.y, -h.x); }
    static glm::ivec2 RotateCCW(glm::ivec2 h) { return glm::ivec2(-h.y, h.x + h.y); }
    // Two steps (120 degrees).
    static glm::ivec2 RotateCW2(glm::ivec2 h) { return glm::ivec2(h.y, -h.x - h.y); }
    static glm::ivec2 RotateCCW2(glm::ivec2 h) { return glm::ivec2(-h.x - h.y, h.x); }

    // Nearest cell: round each component (halves to even), then recompute the one with the
    // largest error from the other two. On equal errors the later component is recomputed.
    static glm::ivec3 HexRound(glm::vec3 hex);
    // Rounds y and z and derives x from them.
    static glm::ivec3 HexRoundX(glm::vec3 hex);

    // Moves a fractional cube position into per-axis ranges in one pass over x, y, z, keeping
    // the sum at zero. A component shifted to balance another is not examined again, so it may
    // end outside its own range.
    static glm::vec3 HexClamp(glm::vec3 hex, glm::vec3 min, glm::vec3 max);
};

// Walks the lattice ring by ring: the origin, then ring n (6n cells) starting at (n, -n, 0) and
// running clockwise. The all-zero value is a fresh walk standing on the origin; copies walk on
// independently.
class HexOnionIterator {
public:
    // Steps to the next cell and returns it.
    glm::ivec3 Increment();
    // Returns the current cell, then steps.
    glm::ivec3 GetAndIncrement() {
        const glm::ivec3 current = _hexPos;
        Increment();
        return current;
    }

    glm::ivec3 hexPos3() const { return _hexPos; }
    glm::ivec2 hexPos2() const { return glm::ivec2(_hexPos.x, _hexPos.y); }
    glm::ivec2 dualPos2() const { return glm::ivec2(_hexPos.x - _hexPos.z, _hexPos.y - _hexPos.x); }
    uint32_t vertIndex() const { return _vertIndex; }
    uint32_t sideIndex() const { return _sideIndex; }
    uint32_t layerIndex() const { return _layerIndex; }
    uint32_t vertIndexInSide() const { return _vertIndexInSide; }
    uint32_t vertCountInSide() const { return _vertCountInSide; }

private:
    uint32_t _vertIndex = 0;
    uint32_t _sideIndex = 0;
    uint32_t _layerIndex = 0;
    uint32_t _vertIndexInSide = 0;
    uint32_t _vertCountInSide = 0;
    glm::ivec3 _hexPos = glm::ivec3(0);
    glm::ivec3 delta = glm::ivec3(0);
};

}  // namespace Veln::Hex
