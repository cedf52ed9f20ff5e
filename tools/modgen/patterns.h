#pragma once
// The corner patterns a cell of the world can show, and the shapes the generator builds for them.
//
// A cell's key (what the solver looks up) is its eight corner codes with hidden corners marked
// "any" and colours renumbered. Geometry never depends on which colour a corner holds, only on
// which corners are solid and on the level the cell sits at, so every key reduces to a Shape:
// the level class and an 8-bit solid mask. Shapes that are turns or mirrors of each other share
// one module, placed in the orientation that carries it onto the cell.
#include <array>
#include <cstdint>
#include <vector>

#include "core/byte_qube.h"

namespace Kestrow::Modules::Processing {

// Level 0 (water below, ground or nothing above), level 1 (ground or nothing below, colours or
// nothing above) and level 2 and up (colours or nothing in both layers). A level-1 cell with
// nothing below is the same shape as one higher up, and gets the Upper class.
enum class LevelClass : uint8_t { Sea = 0, Land = 1, Upper = 2 };

struct Shape {
    LevelClass level = LevelClass::Upper;
    // Bit c set: corner c is solid (water, ground or a colour, hidden or not).
    uint8_t mask = 0;

    bool Solid(int corner) const { return ((mask >> corner) & 1u) != 0; }
    int Key() const { return static_cast<int>(level) * 256 + mask; }
    friend bool operator==(const Shape& a, const Shape& b) { return a.level == b.level && a.mask == b.mask; }
    friend bool operator<(const Shape& a, const Shape& b) { return a.Key() < b.Key(); }
};

// Byte order of two corner patterns, for sorted containers.
inline bool ByteQubeLess(const ByteQube& a, const ByteQube& b) { return a.Bytes() < b.Bytes(); }

// The key of a raw pattern, exactly as the solver computes it.
ByteQube CanonicalKey(const ByteQube& raw);

// Raw patterns of one level (0, 1, or 2 for 2 and up), with colours numbered by first appearance,
// leaving out fully covered cells and those whose every corner is hidden (the solver never looks
// those up).
std::vector<ByteQube> RawPatterns(int level);

// The shape behind a key (or a raw pattern).
Shape ShapeOfKey(const ByteQube& key);

// The mask a module designed for `mask` shows in a cell when placed in orientation o: cell corner
// d holds module corner cornerTransform0[d].
uint8_t OrientMask(uint8_t mask, int orientation);

// The orbit of a shape under the eight orientations: its representative (the smallest mask of
// the orbit) and every orientation that carries the representative onto the shape.
struct Orbit {
    Shape representative;
    std::vector<int> orientations;
};
Orbit OrbitOf(const Shape& shape);

struct PatternSpace {
    // Every key that can occur, in byte order.
    std::vector<ByteQube> keys;
    // Per key: bit l set when a raw pattern of level l (0, 1, 2) has that key.
    std::vector<uint8_t> levels;
    // Keys per level and the number shared by two levels.
    std::array<int, 3> keysPerLevel{};
    int sharedKeys = 0;
};
PatternSpace EnumeratePatternSpace();

}  // namespace Kestrow::Modules::Processing
