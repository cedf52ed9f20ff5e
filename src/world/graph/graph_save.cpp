// Writing the build into a save record, and loading one back as a difference against the world.
//
// Save records come from files and pasted share codes, so the load reads them as untrusted: voxel
// counts are clamped to the records present, types that no voxel can have are skipped, coordinates
// too far out for cube arithmetic are refused, each with one log line per kind.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "engine/log.h"
#include "persistence/save_data.h"
#include "util/hex.h"
#include "world/graph/graph.h"
#include "world/graph/graph_detail.h"
#include "world/orchestrator/maker.h"

namespace Kestrow::Graphs {

using Veln::Hex::HexMath;
using Veln::Utils::ExtraMath;

namespace {

struct VoxelKey {
    glm::ivec2 hexPos;
    int height;
    bool operator==(const VoxelKey&) const = default;
};

struct VoxelKeyHash {
    size_t operator()(const VoxelKey& k) const { return HexKeyHash()(k.hexPos) * 31u + static_cast<size_t>(k.height); }
};

// One corner record with the slice of voxel records that belongs to it.
struct CornerSlice {
    glm::ivec2 hexPos;
    size_t first = 0;
    size_t count = 0;
};

// What a load passed over, one log line each.
struct LoadNotes {
    bool badType = false;
    bool groundAbove = false;
    bool outside = false;
};

// Pairs each corner record with its voxel records, refusing what cannot be placed.
std::vector<CornerSlice> SliceCorners(const SaveData& saveData) {
    std::vector<CornerSlice> slices;
    slices.reserve(saveData.corners.size());
    size_t cursor = 0;
    bool countsClamped = false, farRefused = false;
    for (const SaveData::C& record : saveData.corners) {
        const size_t remaining = saveData.voxels.size() - cursor;
        size_t count = record.count > 0 ? static_cast<size_t>(record.count) : 0;
        if (record.count < 0 || count > remaining) {
            countsClamped = true;
            count = std::min(count, remaining);
        }
        const CornerSlice slice{glm::ivec2(record.x, record.y), cursor, count};
        cursor += count;
        if (!CornerInWorld(record.x, record.y)) {
            farRefused = true;
            continue;
        }
        slices.push_back(slice);
    }
    if (countsClamped) engine::Log::Error("Save record: voxel counts beyond the voxel list were cut to what is there");
    if (farRefused) engine::Log::Error("Save record: corners too far out were not loaded");
    return slices;
}

// A voxel no module covers is skipped: a colour above the palette at any level above the ground,
// or ground above level 0. notes, when given, records why.
bool LoadableType(const SaveData::V& v, VoxelType& type, LoadNotes* notes) {
    if (v.h == 0) {
        type = VoxelType::Ground;
        return true;
    }
    if (v.t > static_cast<uint8_t>(VoxelType::Ground)) {
        if (notes) notes->badType = true;
        return false;
    }
    if (v.t == static_cast<uint8_t>(VoxelType::Ground)) {
        if (notes) notes->groundAbove = true;
        return false;
    }
    type = static_cast<VoxelType>(v.t);
    return true;
}

// The cube box of the corners and the top of the voxels that can load. Heights at or past the top
// can never load, so they must not shrink the budget of the rest.
int3x2 BuildBounds(const SaveData& saveData, const std::vector<CornerSlice>& slices, int32_t& top) {
    int3x2 box;
    top = 0;
    for (size_t s = 0; s < slices.size(); s++) {
        const glm::ivec3 hex = HexMath::GetHex3(slices[s].hexPos);
        box = s == 0 ? int3x2(hex, hex) : ExtraMath::Encapsulate(box, hex);
        for (size_t k = 0; k < slices[s].count; k++) {
            const SaveData::V& v = saveData.voxels[slices[s].first + k];
            VoxelType type;
            if (v.h < Graph::maxHeightMax && LoadableType(v, type, nullptr)) top = std::max<int32_t>(top, v.h);
        }
    }
    return box;
}

// The load as a difference: the standing voxels' removals are the first actions of the edit
// history; a loaded voxel that matches one cancels it or repaints it, any other is added after them.
void MergeIntoActions(const SaveData& saveData, const std::vector<CornerSlice>& slices, const int3x2& loadBox,
                      int32_t maxHeight, Maker& maker, LoadNotes& notes) {
    std::vector<Action>& actions = maker.actions;
    const size_t removals = actions.size();
    std::unordered_map<VoxelKey, size_t, VoxelKeyHash> standing;
    standing.reserve(removals);
    for (size_t i = 0; i < removals; i++) standing.emplace(VoxelKey{actions[i].hexPos, actions[i].height}, i);
    std::vector<bool> cancelled(removals, false);

    for (const CornerSlice& slice : slices) {
        if (!ExtraMath::Contains(loadBox, HexMath::GetHex3(slice.hexPos))) {
            notes.outside = true;
            continue;
        }
        for (size_t k = 0; k < slice.count; k++) {
            const SaveData::V& v = saveData.voxels[slice.first + k];
            if (v.h >= maxHeight) {
                notes.outside = true;
                break;
            }
            VoxelType type;
            if (!LoadableType(v, type, &notes)) continue;
            const auto found = standing.find(VoxelKey{slice.hexPos, v.h});
            if (found == standing.end()) {
                maker.AddAction(slice.hexPos, v.h, VoxelType::Empty, type);
                continue;
            }
            Action& match = actions[found->second];
            if (match.inType == type) {
                cancelled[found->second] = true;
                standing.erase(found);
            } else {
                match.outType = type;
            }
        }
    }
    // Drop the cancelled removals, keeping the order of everything else.
    size_t write = 0;
    for (size_t read = 0; read < actions.size(); read++) {
        if (read < removals && cancelled[read]) continue;
        if (write != read) actions[write] = actions[read];
        write++;
    }
    actions.resize(write);
}

}  // namespace

void Graph::Save(SaveData& saveData) {
    saveData.voxels.clear();
    saveData.corners.clear();
    if (corners.empty()) {
        const glm::ivec3 centre = ExtraMath::Center(bounds);
        saveData.corners.push_back(SaveData::C{centre.x, centre.y, 0});
        engine::Log::Info("Save " + detail::Int3Text(centre));
        return;
    }
    for (const Corner* corner : corners) {
        if (corner->voxels.empty()) continue;
        saveData.corners.push_back(
            SaveData::C{corner->hexPos.x, corner->hexPos.y, static_cast<int32_t>(corner->voxels.size())});
        for (const Voxel* voxel : corner->voxels) {
            saveData.voxels.push_back(SaveData::V{static_cast<uint8_t>(voxel->type), voxel->height});
        }
    }
}

void Graph::BeginLoad(const SaveData&) { loadState = LoadState::Begin; }

bool Graph::IterateLoad(const SaveData& saveData) {
    if (!maker && loadState != LoadState::Done) {
        engine::Log::Error("The graph cannot load without the edit history");
        loadState = LoadState::Done;
        return false;
    }
    switch (loadState) {
    case LoadState::Begin:
        maker->ClearUndoQueue();
        loadState = LoadState::RemoveExistingVoxels;
        return true;
    case LoadState::RemoveExistingVoxels:
        for (auto c = corners.rbegin(); c != corners.rend(); ++c) {
            for (auto v = (*c)->voxels.rbegin(); v != (*c)->voxels.rend(); ++v) {
                const VoxelType type = (*v)->height == 0 ? VoxelType::Ground : (*v)->type;
                maker->AddAction((*c)->hexPos, (*v)->height, type, VoxelType::Empty);
            }
        }
        maker->actionIndex = 0;
        loadState = LoadState::ClearQubes;
        return true;
    case LoadState::ClearQubes:
        while (maker->actionIndex < static_cast<int32_t>(squares.size()) && KeepGoing()) {
            Square& square = *squares[static_cast<size_t>(maker->actionIndex++)];
            for (auto cell = square.cells.rbegin(); cell != square.cells.rend(); ++cell) {
                if (moduleBuilder) {
                    for (int p = moduleBuilder->GetModuleContainerCount(**cell) - 1; p >= 0; p--) {
                        moduleBuilder->MarkModuleContainerForDeconstruction(**cell, p);
                    }
                }
                QubeUpdated(**cell);
            }
        }
        if (maker->actionIndex >= static_cast<int32_t>(squares.size())) {
            maker->actionIndex = 0;
            loadState = LoadState::LoadNewVoxels;
        }
        return true;
    case LoadState::LoadNewVoxels:
        LoadNewVoxels(saveData);
        maker->actionIndex = 0;
        loadState = LoadState::ApplyActions;
        return true;
    case LoadState::ApplyActions:
        if (waveFunctionCollapse) waveFunctionCollapse->IteratePropagationCount();
        if (maker->actionIndex >= static_cast<int32_t>(maker->actions.size())) {
            maker->ClearUndoQueue();
            loadState = LoadState::Done;
            return true;
        }
        while (maker->actionIndex < static_cast<int32_t>(maker->actions.size()) && KeepGoing()) {
            const Action action = maker->actions[static_cast<size_t>(maker->actionIndex)];
            ApplyAction(action, false);
            maker->actionIndex++;
        }
        return true;
    case LoadState::Done: return false;
    }
    return false;
}

void Graph::LoadNewVoxels(const SaveData& saveData) {
    const std::vector<CornerSlice> slices = SliceCorners(saveData);

    if (saveData.corners.empty()) {
        SetEmptyBoundsCenter(glm::ivec2(0));
        onEmptyBoundsLoaded.Invoke();
        return;
    }
    if (saveData.voxels.empty()) {
        // One record without voxels is an empty world with its centre; several keep the present one.
        if (saveData.corners.size() == 1) {
            SetEmptyBoundsCenter(slices.empty() ? glm::ivec2(0) : slices[0].hexPos);
            onEmptyBoundsLoaded.Invoke();
        }
        return;
    }
    if (slices.empty()) return;

    // The world's extent follows the build, centred on it.
    int32_t top = 0;
    const int3x2 box = BuildBounds(saveData, slices, top);
    const MaxExtents limits = GetMaxExtents(box, top);
    maxHeight = limits.maxHeight;
    // The centre halves a sum that may pass the int range for far-out records.
    glm::ivec3 centre;
    for (int axis = 0; axis < 3; axis++) {
        centre[axis] = static_cast<int32_t>((static_cast<int64_t>(box.c0[axis]) + box.c1[axis]) / 2);
    }
    const int3x2 loadBox(centre - limits.extent, centre + limits.extent);

    LoadNotes notes;
    MergeIntoActions(saveData, slices, loadBox, maxHeight, *maker, notes);
    if (notes.outside) engine::Log::Warning("Some voxels fell outside the border and was not loaded");
    if (notes.badType) engine::Log::Error("Save record: voxels of an unknown type were not loaded");
    if (notes.groundAbove) engine::Log::Error("Save record: ground voxels above level 0 were not loaded");
}

}  // namespace Kestrow::Graphs
