#pragma once
// One byte per grid corner and level: a placed voxel's colour, or what stands at a cell corner.
#include <cstdint>
#include <string>

namespace Kestrow {

enum class VoxelType : int8_t {
    Red = 0,
    Green = 1,
    Blue = 2,
    Yellow = 3,
    Color4 = 4,
    Color5 = 5,
    Color6 = 6,
    Color7 = 7,
    Color8 = 8,
    Color9 = 9,
    Color10 = 10,
    Color11 = 11,
    Color12 = 12,
    Color13 = 13,
    Color14 = 14,
    Ground = 15,  // every voxel at height 0, whatever colour was current
    Any = 16,
    Water = 17,  // the bottom corners of every level-0 cell
    Empty = 18,  // nothing at that corner and level
};

// "Red", "Color7", "Empty"; a value without a name is written as its number.
inline std::string VoxelTypeName(VoxelType type) {
    static const char* const names[] = {"Red",     "Green",  "Blue",   "Yellow",  "Color4",  "Color5",  "Color6",
                                        "Color7",  "Color8", "Color9", "Color10", "Color11", "Color12", "Color13",
                                        "Color14", "Ground", "Any",    "Water",   "Empty"};
    const int value = static_cast<int>(type);
    if (value >= 0 && value <= 18) return names[value];
    return std::to_string(value);
}

}  // namespace Kestrow
