#pragma once
// The one way the player's edits reach the voxel graph, and the undo history. Every add, remove or
// repaint opens a group of Action records, restarts the build pipeline, changes the graph and
// marks the world changed for autosave. Undo and redo replay whole groups; they do not mark the
// world changed, so they alone never trigger an autosave. At most 999 groups are kept.
//
// While a load runs, the graph uses actions and actionIndex as its own work list, so edits, undo,
// redo and clear are refused until the load is done.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "world/hub/rapid_button.h"
#include "world/orchestrator/action.h"
#include "world_types/voxel_type.h"

namespace engine {
class AudioClip;
}

namespace Kestrow {

class WorldMaster;
class IGraph;
class IGridGenerator;
class Voxel;
struct HoverData;

class Maker : public engine::Component {
public:
    static constexpr int32_t maxActionCount = 999;

    WorldMaster* master = nullptr;
    std::vector<Action> actions;                    // oldest first
    int32_t actionIndex = 0;                        // records applied; from here on they can be redone
    int32_t actionCount = 0;                        // groups before the cursor: what can be undone
    int32_t actionRedoMax = 0;                      // groups up to the end: undo plus redo
    int32_t actionId = 0;                           // the group being recorded; never reset
    engine::Event<int32_t, int32_t> onQueueChange;  // (undo count, redo count)
    Voxel* lastAddedVoxel = nullptr;
    RapidButton rapidButton = RapidButton::undoRedo;
    std::shared_ptr<engine::AudioClip> undoClip;
    std::shared_ptr<engine::AudioClip> redoClip;

    Maker() = default;

    // The caller tests hover.validAdd (validRemove) first. Refused (nothing, no group) where the
    // grid vertex is incomplete, the world-size budget says no, or a voxel already stands there.
    Voxel* AddClick(const HoverData& hover, VoxelType voxelType);
    Voxel* RemoveClick(const HoverData& hover);
    // Nothing happens when the voxel already has that colour.
    void PaintClick(const HoverData& hover, VoxelType voxelType);

    // A group is opened here and counted with its first record, so a group that stays empty
    // leaves no trace in the counts.
    void BeginNewAction();
    Action AddAction(glm::ivec2 hexPos, uint8_t height, VoxelType inType, VoxelType outType);
    void EndAction();
    void ClearUndoQueue();
    void TrimActionList();

    bool CanUndo() const { return actionCount > 0; }
    bool CanRedo() const { return actionIndex != static_cast<int32_t>(actions.size()); }
    bool CanClear() const;

    bool Undo();
    bool Redo();
    // With the sound, which plays even when there is nothing to undo or redo.
    bool UndoCommand();
    bool RedoCommand();
    // Called every frame while held; undo and redo share one repeat state.
    bool HoldUndo();
    bool HoldRedo();
    // Removes every voxel as one group.
    bool Clear();
    void ClearCommand() { Clear(); }

    void ActionQueueChanged();

    IGridGenerator* grid() const;
    IGraph* graph() const;

private:
    bool Refused(const char* what) const;  // logs nothing: loading blocks input anyway
    bool pendingGroup = false;             // opened by BeginNewAction, no record yet
};

}  // namespace Kestrow
