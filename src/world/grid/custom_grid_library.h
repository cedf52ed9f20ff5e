#pragma once
// Authored patches that replace the procedural ones at chosen places (grid centroids, the lines
// through them, "new grid" areas). An entry of 255 in a list means: make the procedural patch.
// A library whose four lists are all {255} gives a fully procedural grid.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "world/grid/grid_random.h"

namespace Kestrow::Quads::GridGeneration {

struct CustomGridPatch {
    std::vector<glm::ivec2> verts;  // relative to the patch centre
    std::vector<uint8_t> quads;     // triangles first, then four-sided cells, all clockwise
    uint16_t quadTriCutoff = 0;     // triangle bytes at the start of quads
    uint8_t subdivisions = 0;
};

struct CustomGridLibrary {
    static constexpr uint8_t noPatch = 255;
    static constexpr const char* fileName = "CustomGridLibrary.txt";

    std::vector<CustomGridPatch> allCustomPatches;
    std::vector<uint8_t> genericPatches{noPatch};
    std::vector<uint8_t> straightPatches{noPatch};
    std::vector<uint8_t> centroidPatches{noPatch};
    std::vector<uint8_t> centroidCurvePatches{noPatch};

    // Draws one entry of the list; nothing (nullptr) for 255.
    const CustomGridPatch* GetRandom(const std::vector<uint8_t>& list, GridRandom& random) const;

    // All four lists {255}: the procedural grid everywhere.
    static CustomGridLibrary Empty() { return CustomGridLibrary(); }

    // Reads the text form. On a syntax error returns false with a message naming the line and
    // leaves `out` untouched. Content errors (a patch that is not clockwise or would pass 256
    // vertices once subdivided, an index past the patch list, an empty list) are repaired:
    // the offending entries become 255 and each repair is logged.
    static bool Parse(std::string_view text, CustomGridLibrary& out, std::string& error);
    // Reads the file; any failure is logged and the empty library comes back, so the grid is
    // procedural rather than missing.
    static CustomGridLibrary LoadFromFile(const std::string& path);

    // Whether a patch can be placed: indices in range, faces clockwise and not degenerate, each
    // edge used at most once per direction, and at most 256 vertices after every subdivision.
    static bool ValidatePatch(const CustomGridPatch& patch, std::string& why);
};

}  // namespace Kestrow::Quads::GridGeneration
