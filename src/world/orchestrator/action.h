#pragma once
// One undoable voxel change. The edit history records them in groups; the graph replays them, for
// undo and redo and as the work list of a time-sliced load.
#include <cstdint>
#include <string>

#include <glm/vec2.hpp>

#include "world_types/voxel_type.h"

namespace Kestrow {

struct Action {
    glm::ivec2 hexPos = glm::ivec2(0);
    uint8_t height = 0;
    VoxelType inType = VoxelType::Empty;   // before; Empty: the voxel was added
    VoxelType outType = VoxelType::Empty;  // after; Empty: the voxel was removed
    int32_t actionId = 0;                  // the undo group

    Action() = default;
    Action(glm::ivec2 hexPos, uint8_t height, VoxelType inType, VoxelType outType, int32_t actionId)
        : hexPos(hexPos), height(height), inType(inType), outType(outType), actionId(actionId) {}

    bool isAddition() const { return inType == VoxelType::Empty; }
    bool isRemoval() const { return outType == VoxelType::Empty; }

    Action GetReverse() const { return Action(hexPos, height, outType, inType, actionId); }

    // "(3, -2, 5) Empty -> Blue"
    std::string ToString() const {
        return "(" + std::to_string(hexPos.x) + ", " + std::to_string(hexPos.y) + ", " + std::to_string(height) + ") " +
               VoxelTypeName(inType) + " -> " + VoxelTypeName(outType);
    }

    bool operator==(const Action&) const = default;
};

}  // namespace Kestrow
