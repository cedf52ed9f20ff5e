/*
 * Turns clicks into voxel changes that can be taken back. The history is one flat list in which
 * neighbouring records with the same actionId form a group, and actionIndex is the cursor between
 * applied and undone records. An edit passes Refused, opens a group with BeginNewAction, records
 * it with AddAction, changes the graph and calls SetDirty. Undo and Redo move the cursor over one
 * group, handing the graph reversed records on the way back and plain ones on the way forward.
 */
#include "world/orchestrator/maker.h"

#include <algorithm>
#include <string>

#include "engine/log.h"
#include "services/input/input_services.h"
#include "services/presentation/presentation_services.h"
#include "world/orchestrator/world_master.h"
#include "world/orchestrator/world_master_services.h"

namespace Kestrow {

IGridGenerator* Maker::grid() const { return master ? master->grid : nullptr; }
IGraph* Maker::graph() const { return master ? master->graph : nullptr; }

// Callers that get false may use master and its graph without testing them again.
bool Maker::Refused(const char* what) const {
    if (!master || !master->graph) {
        engine::Log::Error(std::string("Maker: ") + what + " needs the world and its graph");
        return true;
    }
    // The load replays its own work list through the history; an edit now would corrupt it.
    return master->shouldBeLoading();
}

Voxel* Maker::AddClick(const HoverData& hover, VoxelType voxelType) {
    if (Refused("AddClick")) return nullptr;
    master->StartCounting();
    IGraph& g = *master->graph;

    const int32_t height = hover.dstHeight;
    Quads::Vert vert = hover.dstVert;
    if (!vert.full() && master->grid) vert = master->grid->GetVertOrIterate(vert.hexPos, master->keepGoingTest());
    if (!vert.full()) return nullptr;
    // Records store the height in eight bits, where 256 would wrap to 0 and undo would aim at the
    // wrong layer.
    if (height < 0 || height > 255) return nullptr;
    if (!g.IsCoordinateAllowed(vert.hexPos, height)) return nullptr;
    // Two adds in one frame before the hover refresh aim at the same spot; the second must not
    // open a group, or undo would later remove a voxel that predates it.
    if (g.CheckVoxel(vert.hexPos, height)) return nullptr;

    // This drops the redo tail, so the tests above come first: a refused click leaves the history
    // as it was.
    BeginNewAction();
    const VoxelType type = height > 0 ? voxelType : VoxelType::Ground;
    Voxel* voxel = g.AddVoxel(vert.hexPos, static_cast<uint8_t>(height), type, true);
    lastAddedVoxel = voxel;
    // The group stays pending without a record here, so the undo count does not rise.
    if (!voxel) return nullptr;
    AddAction(vert.hexPos, static_cast<uint8_t>(height), VoxelType::Empty, type);
    master->SetDirty();
    return voxel;
}

Voxel* Maker::RemoveClick(const HoverData& hover) {
    if (Refused("RemoveClick")) return nullptr;
    Voxel* voxel = hover.voxel;
    if (!voxel) return nullptr;
    IGraph& g = *master->graph;
    master->StartCounting();
    BeginNewAction();
    // Recorded first, while the voxel still stands to give its height and type.
    AddAction(hover.srcVert.hexPos, g.GetVoxelHeight(*voxel), g.GetVoxelType(*voxel), VoxelType::Empty);
    g.RemoveVoxel(*voxel);
    master->SetDirty();
    return voxel;
}

void Maker::PaintClick(const HoverData& hover, VoxelType voxelType) {
    if (Refused("PaintClick")) return;
    Voxel* voxel = hover.voxel;
    if (!voxel) return;
    IGraph& g = *master->graph;
    const VoxelType oldType = g.GetVoxelType(*voxel);
    // Has to return before a group opens, or painting a voxel its own colour would cost the player
    // the redo history.
    if (oldType == voxelType) return;
    if (hover.srcHeight < 0 || hover.srcHeight > 255) return;
    master->StartCounting();
    BeginNewAction();
    AddAction(hover.srcVert.hexPos, static_cast<uint8_t>(hover.srcHeight), oldType, voxelType);
    g.PaintVoxel(*voxel, voxelType);
    master->SetDirty();
}

void Maker::BeginNewAction() {
    TrimActionList();
    if (master) {
        master->ResetState();
        if (master->waveFunctionCollapse) master->waveFunctionCollapse->IteratePropagationCount();
    }
    // A fresh id keeps the new group apart from its neighbour in the list, since undo and redo
    // find a group's end by comparing ids.
    actionId++;
    pendingGroup = true;
    actionRedoMax = actionCount;
    ActionQueueChanged();
}

// Relies on BeginNewAction having trimmed the list, so that the cursor stands at its end. Only a
// group's first record raises the count: clearing 40 voxels adds 40 records but one undo step.
Action Maker::AddAction(glm::ivec2 hexPos, uint8_t height, VoxelType inType, VoxelType outType) {
    const bool opensGroup = pendingGroup;
    if (opensGroup) {
        pendingGroup = false;
        actionCount++;
        actionRedoMax = actionCount;
    }
    const Action action(hexPos, height, inType, outType, actionId);
    actions.push_back(action);
    actionIndex++;
    if (opensGroup) ActionQueueChanged();
    return action;
}

void Maker::EndAction() {
    if (master) master->SetDirty();
}

void Maker::ClearUndoQueue() {
    actions.clear();
    actionIndex = 0;
    actionCount = 0;
    actionRedoMax = 0;
    pendingGroup = false;
    ActionQueueChanged();
}

void Maker::TrimActionList() {
    const int32_t size = static_cast<int32_t>(actions.size());
    actionIndex = std::clamp(actionIndex, 0, size);
    // Makes room for one more group. With 999 groups, the oldest holding 3 records, and the cursor
    // at 1200, it erases those 3, moves the cursor to 1197 and leaves 998 groups.
    while (actionCount >= maxActionCount && !actions.empty()) {
        const int32_t oldest = actions.front().actionId;
        size_t n = 0;
        while (n < actions.size() && actions[n].actionId == oldest) n++;
        actions.erase(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(n));
        actionIndex = std::max(0, actionIndex - static_cast<int32_t>(n));
        actionCount--;
    }
    // Cuts the undone records: with 5 records and the cursor at 3, the last 2 go and can no longer
    // be redone.
    if (actionIndex < static_cast<int32_t>(actions.size())) actions.resize(static_cast<size_t>(actionIndex));
    actionRedoMax = actionCount;
}

bool Maker::CanClear() const {
    const IGraph* g = graph();
    return g && g->anyVoxels();
}

bool Maker::Undo() {
    if (Refused("Undo")) return false;
    if (actionCount <= 0) return false;
    if (actionIndex <= 0 || actionIndex > static_cast<int32_t>(actions.size())) {
        // The counts no longer match the records; there is nothing that could be undone.
        engine::Log::Error("Maker: the undo count does not match the history; nothing to undo");
        actionIndex = std::clamp(actionIndex, 0, static_cast<int32_t>(actions.size()));
        actionCount = 0;
        ActionQueueChanged();
        return false;
    }
    // The hover may still name a voxel that the replay is about to remove.
    master->hoverData.ClearValidity();
    master->ResetState();
    if (master->waveFunctionCollapse) master->waveFunctionCollapse->IteratePropagationCount();

    IGraph& g = *master->graph;
    const int32_t id = actions[static_cast<size_t>(actionIndex - 1)].actionId;
    // Newest record first. With ids 1, 2, 2 and the cursor at 3, both records of group 2 are
    // reversed and the cursor ends at 1.
    while (actionIndex > 0 && actions[static_cast<size_t>(actionIndex - 1)].actionId == id) {
        g.ApplyAction(actions[static_cast<size_t>(actionIndex - 1)].GetReverse(), true);
        actionIndex--;
    }
    // actionRedoMax stays as it is, so the group just undone shows up in the redo count.
    actionCount--;
    ActionQueueChanged();
    return true;
}

bool Maker::Redo() {
    if (Refused("Redo")) return false;
    const int32_t size = static_cast<int32_t>(actions.size());
    if (actionIndex < 0 || actionIndex >= size) return false;
    master->hoverData.ClearValidity();
    master->ResetState();
    if (master->waveFunctionCollapse) master->waveFunctionCollapse->IteratePropagationCount();

    IGraph& g = *master->graph;
    const int32_t id = actions[static_cast<size_t>(actionIndex)].actionId;
    while (actionIndex < size && actions[static_cast<size_t>(actionIndex)].actionId == id) {
        g.ApplyAction(actions[static_cast<size_t>(actionIndex)], true);
        actionIndex++;
    }
    actionCount++;
    actionRedoMax = std::max(actionRedoMax, actionCount);
    ActionQueueChanged();
    return true;
}

bool Maker::UndoCommand() {
    if (master && master->uiAudioSourcePool) master->uiAudioSourcePool->Play(undoClip, true);
    return Undo();
}

bool Maker::RedoCommand() {
    if (master && master->uiAudioSourcePool) master->uiAudioSourcePool->Play(redoClip, true);
    return Redo();
}

bool Maker::HoldUndo() { return rapidButton.Press(1.0f) ? UndoCommand() : false; }

bool Maker::HoldRedo() { return rapidButton.Press(1.0f) ? RedoCommand() : false; }

bool Maker::Clear() {
    if (Refused("Clear")) return false;
    IGraph& g = *master->graph;
    if (!g.anyVoxels()) return false;
    std::vector<IGraph::VoxelAt> voxels;
    // Collected before the first removal, so the loop walks its own list and not the graph it is
    // changing.
    g.GetVoxelsForClear(voxels);
    if (voxels.empty()) return false;
    BeginNewAction();
    for (const IGraph::VoxelAt& at : voxels) {
        if (!at.voxel) continue;
        AddAction(at.cornerHexPos, g.GetVoxelHeight(*at.voxel), g.GetVoxelType(*at.voxel), VoxelType::Empty);
        g.RemoveVoxel(*at.voxel);
    }
    master->SetDirty();
    return true;
}

// After five groups and two undos, listeners get 3 and 2.
void Maker::ActionQueueChanged() { onQueueChange.Invoke(actionCount, actionRedoMax - actionCount); }

}  // namespace Kestrow
