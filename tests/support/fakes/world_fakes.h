/*
 * Stands in for the pipeline's workers. The Iterate-style calls do no work: their Repeat scripts
 * decide how many times they ask for more, so a test controls how long each pipeline state lasts.
 * FakeGraph is the exception, with a working store behind it: edits change its columns, Save
 * flattens them into a record, and the final IterateLoad call rebuilds them from one. Voxel
 * handles given to the world come from that store and have meaning only when passed back to the
 * graph. The scripts are independent, and reset or clear calls do not rewind them.
 */
#pragma once
// Recording stand-ins for the graph, the grid, the solver, the builder, the props, the sand banks
// and the combined meshes. The graph keeps real voxel columns, so edits, undo and redo can be
// checked by what stands afterwards.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "persistence/save_data.h"
#include "tests/support/fakes/call_log.h"
#include "world/orchestrator/world_master_services.h"

namespace Kestrow::Fakes {

// The graph's voxels are opaque to the world; the fake hands out its own records as Voxel handles.
struct FakeVoxel {
    glm::ivec2 hexPos;
    uint8_t height;
    VoxelType type;
};

// columns says what stands where, and store owns the records behind it. Edits, saving and
// snapshots all go through columns, so a voxel missing from it counts as gone even though its
// record still exists.
class FakeGraph : public IGraph, public Recorder {
public:
    Repeat load, focus, iterate, refill;
    // Calls that throw while set (by name: "IterateFocus", "Iterate", ...).
    std::set<std::string> throwing;
    // By default height 63 is allowed and 64 is not, at any position. Only IsCoordinateAllowed
    // asks this; AddVoxel does not, so a test can place voxels beyond the limit.
    std::function<bool(glm::ivec2, int32_t)> allowed = [](glm::ivec2, int32_t h) { return h < 64; };
    glm::ivec2 emptyBoundsCenter = glm::ivec2(0);

    // The result is a FakeVoxel under another type, so it may only be carried around and turned
    // back with Of. Reading it as a Voxel would be undefined behaviour.
    static Voxel* Handle(FakeVoxel* v) { return reinterpret_cast<Voxel*>(v); }
    static FakeVoxel* Of(Voxel* v) { return reinterpret_cast<FakeVoxel*>(v); }
    static const FakeVoxel* Of(const Voxel* v) { return reinterpret_cast<const FakeVoxel*>(v); }

    // --- What stands -----------------------------------------------------------------------
    using Key = std::pair<int, int>;  // corners ordered by x, then y
    // Both maps are sorted, which gives Save, Snapshot and GetVoxelsForClear a fixed order
    // whatever order the edits came in.
    std::map<Key, std::map<int, FakeVoxel*>> columns;
    // Only grows: removal and loading take voxels out of columns but keep the records, so a handle
    // held by an undo step or a test can still be read.
    std::vector<std::unique_ptr<FakeVoxel>> store;

    FakeVoxel* Find(glm::ivec2 hexPos, int height) const {
        // Uses find and not operator[], which would insert an empty column and make anyVoxels
        // answer true.
        auto c = columns.find({hexPos.x, hexPos.y});
        if (c == columns.end()) return nullptr;
        auto v = c->second.find(height);
        return v == c->second.end() ? nullptr : v->second;
    }
    int VoxelCount() const {
        int n = 0;
        for (const auto& c : columns) n += static_cast<int>(c.second.size());
        return n;
    }
    // Every voxel as (x, y, height, type), for comparing whole builds.
    std::vector<std::tuple<int, int, int, int>> Snapshot() const {
        // Follows the map order, so two builds with the same voxels compare equal however they
        // were made.
        std::vector<std::tuple<int, int, int, int>> out;
        for (const auto& c : columns)
            for (const auto& v : c.second)
                out.emplace_back(c.first.first, c.first.second, v.first, int(v.second->type));
        return out;
    }
    FakeVoxel* Place(glm::ivec2 hexPos, int height, VoxelType type) {
        store.push_back(std::make_unique<FakeVoxel>(FakeVoxel{hexPos, static_cast<uint8_t>(height), type}));
        // Creates the column if needed. If the height is taken, the new record replaces the old
        // one here; AddVoxel checks for that first, Place does not.
        columns[{hexPos.x, hexPos.y}][height] = store.back().get();
        return store.back().get();
    }

    // --- Pipeline --------------------------------------------------------------------------
    void OnStart() override { Record("Graph.OnStart"); }
    void BeginLoad(const SaveData& saveData) override { Record("Graph.BeginLoad"); }
    bool IterateLoad(const SaveData& saveData) override {
        Record("Graph.IterateLoad");
        const bool more = load.Next();
        // The old build stands until the script ends. With load.more at 2, the first two calls
        // change nothing and the third replaces the columns.
        if (!more) ReadRecord(saveData);
        return more;
    }
    bool IterateFocus() override {
        Record("Graph.IterateFocus");
        // Thrown after the log line and before Next, so the failed call is visible and the script
        // has not advanced when the call is retried.
        if (throwing.count("IterateFocus")) throw std::runtime_error("focus broke");
        return focus.Next();
    }
    bool Iterate() override {
        Record("Graph.Iterate");
        if (throwing.count("Iterate")) throw std::runtime_error("iterate broke");
        return iterate.Next();
    }
    bool IterateRefillPools() override {
        Record("Graph.IterateRefillPools");
        return refill.Next();
    }
    void Save(SaveData& saveData) override {
        Record("Graph.Save");
        // Thrown before the lists are cleared, so a failed save leaves the record's corners and
        // voxels as they were.
        if (throwing.count("Save")) throw std::runtime_error("save broke");
        saveData.corners.clear();
        saveData.voxels.clear();
        for (const auto& c : columns) {
            if (c.second.empty()) continue;
            // The count ties a corner to its run in the flat voxel list. Two voxels at (0, 0) and
            // one at (1, 0) give counts 2 and 1 and three voxels, which ReadRecord splits the same
            // way.
            saveData.corners.push_back({c.first.first, c.first.second, static_cast<int32_t>(c.second.size())});
            for (const auto& v : c.second)
                saveData.voxels.push_back({static_cast<uint8_t>(v.second->type), static_cast<uint8_t>(v.first)});
        }
    }
    void SetEmptyBoundsCenter(glm::ivec2 hexPos) override {
        Record("Graph.SetEmptyBoundsCenter");
        emptyBoundsCenter = hexPos;
    }

    // --- Edits -----------------------------------------------------------------------------
    bool CheckVoxel(glm::ivec2 hexPos, int32_t height) const override { return Find(hexPos, height) != nullptr; }
    Voxel* AddVoxel(glm::ivec2 hexPos, uint8_t height, VoxelType voxelType, bool instantIntegration) override {
        Record("Graph.AddVoxel");
        // The standing voxel keeps its type, and the caller learns of the clash from the null
        // result.
        if (Find(hexPos, height)) return nullptr;  // "Voxel already exists"
        return Handle(Place(hexPos, height, voxelType));
    }
    void RemoveVoxel(Voxel& voxel) override {
        Record("Graph.RemoveVoxel");
        FakeVoxel* v = Of(&voxel);
        auto c = columns.find({v->hexPos.x, v->hexPos.y});
        if (c == columns.end()) return;
        // Erases only the map entry; the record behind `voxel` stays in store, so the caller's
        // reference remains valid.
        c->second.erase(v->height);
        // anyVoxels looks only for columns, so an empty one left here would make a cleared world
        // seem built.
        if (c->second.empty()) columns.erase(c);
    }
    void PaintVoxel(Voxel& voxel, VoxelType newType) override {
        Record("Graph.PaintVoxel");
        FakeVoxel* v = Of(&voxel);
        if (v->height == 0) return;  // ground keeps its code
        v->type = newType;
    }
    std::vector<Action> applied;
    void ApplyAction(const Action& action, bool playEffect) override {
        Record("Graph.ApplyAction");
        // Kept even when no voxel is found below, so the list shows what was asked and not what
        // succeeded.
        applied.push_back(action);
        if (action.isAddition()) {
            // Goes through the public edit, so one applied addition logs Graph.ApplyAction and
            // then Graph.AddVoxel. Removals and paints log a pair in the same way.
            AddVoxel(action.hexPos, action.height, action.outType, playEffect);
            return;
        }
        // Looked up only after the addition case, which by its nature has no voxel to find yet.
        FakeVoxel* v = Find(action.hexPos, action.height);
        if (!v) return;  // "Failed to get corner at"
        if (action.isRemoval()) RemoveVoxel(*Handle(v));
        else PaintVoxel(*Handle(v), action.outType);
    }
    bool IsCoordinateAllowed(glm::ivec2 hexPos, int32_t height) const override { return allowed(hexPos, height); }
    bool anyVoxels() const override { return !columns.empty(); }
    VoxelType GetVoxelType(const Voxel& voxel) const override { return Of(&voxel)->type; }
    uint8_t GetVoxelHeight(const Voxel& voxel) const override { return Of(&voxel)->height; }
    void GetVoxelsForClear(std::vector<VoxelAt>& out) const override {
        out.clear();
        // Walks backwards, so within a column the top voxel comes first and the lowest last. The
        // handles are copied out, so the caller can remove voxels while going through the list.
        for (auto c = columns.rbegin(); c != columns.rend(); ++c)
            for (auto v = c->second.rbegin(); v != c->second.rend(); ++v)
                out.push_back({glm::ivec2(c->first.first, c->first.second), Handle(v->second)});
    }

private:
    void ReadRecord(const SaveData& saveData) {
        // Earlier records stay in store, so old handles remain readable but no longer stand for
        // anything in the build.
        columns.clear();
        size_t next = 0;
        for (const SaveData::C& c : saveData.corners) {
            // next runs on across corners, so each takes up where the last one stopped. A count of
            // 3 with only two voxels left places two, and a count of zero or less places none.
            for (int i = 0; i < c.count && next < saveData.voxels.size(); i++, next++) {
                const SaveData::V& v = saveData.voxels[next];
                Place(glm::ivec2(c.x, c.y), v.h, static_cast<VoxelType>(v.t));
            }
        }
    }
};

class FakeGrid : public IGridGenerator, public Recorder {
public:
    Repeat focus, center, bits;
    std::set<std::pair<int, int>> incomplete;  // vertices the grid cannot finish
    bool IterateFocus() override {
        Record("Grid.IterateFocus");
        return focus.Next();
    }
    bool IterateGenerateCenter() override {
        Record("Grid.IterateGenerateCenter");
        return center.Next();
    }
    bool IterateBits(const KeepGoingTest& keepGoing) override {
        Record("Grid.IterateBits");
        return bits.Next();
    }
    Quads::Vert GetVertOrIterate(glm::ivec2 hexPos, const KeepGoingTest& keepGoing) override {
        Record("Grid.GetVertOrIterate");
        Quads::Vert vert;
        vert.hexPos = hexPos;
        // A listed vertex comes back with a negative quad count and its angle untouched; others
        // are complete at once, with four quads filling 360 degrees. keepGoing is not consulted.
        if (incomplete.count({hexPos.x, hexPos.y})) {
            vert.quadCount = -3;
            return vert;
        }
        vert.quadCount = 4;
        vert.angle = 360.0f;
        return vert;
    }
    // A vertex as the hover data carries it: complete unless asked otherwise.
    static Quads::Vert Vert(glm::ivec2 hexPos, bool full = true) {
        // Static and independent of `incomplete`, so a test can make a vertex without a grid. A
        // partial one has two quads covering 180 degrees.
        Quads::Vert vert;
        vert.hexPos = hexPos;
        vert.quadCount = full ? 4 : 2;
        vert.angle = full ? 360.0f : 180.0f;
        return vert;
    }
};

class FakeWaveFunctionCollapse : public IWaveFunctionCollapse, public Recorder {
public:
    // Each stage has its own script. Setting applyModules.more to 2 makes IterateApplyModules
    // answer true, true, false, and the same again on the next round.
    Repeat iterate0, iterate1, applyModules, decor;
    int laterUpdates = 0;
    // Total calls to IteratePropagationCount; ResetPropagationCounter is only logged and does not
    // set it back to zero.
    int epochs = 0;
    void LaterUpdate() override {
        Record("WaveFunctionCollapse.LaterUpdate");
        laterUpdates++;
    }
    bool Iterate0() override {
        Record("WaveFunctionCollapse.Iterate0");
        return iterate0.Next();
    }
    bool Iterate1() override {
        Record("WaveFunctionCollapse.Iterate1");
        return iterate1.Next();
    }
    bool IterateApplyModules() override {
        Record("WaveFunctionCollapse.IterateApplyModules");
        return applyModules.Next();
    }
    bool IterateDecor() override {
        Record("WaveFunctionCollapse.IterateDecor");
        return decor.Next();
    }
    void ResetPropagationCounter() override { Record("WaveFunctionCollapse.ResetPropagationCounter"); }
    void IteratePropagationCount() override {
        Record("WaveFunctionCollapse.IteratePropagationCount");
        epochs++;
    }
};

class FakeModuleBuilder : public IModuleBuilder, public Recorder {
public:
    // Taking apart and building are scripted separately, so a test can stretch one without the
    // other. Both finish on the first call by default.
    Repeat deconstruct, iterate;
    void OnStart() override { Record("ModuleBuilder.OnStart"); }
    bool IterateDeconstructQubes() override {
        Record("ModuleBuilder.IterateDeconstructQubes");
        return deconstruct.Next();
    }
    bool Iterate() override {
        Record("ModuleBuilder.Iterate");
        return iterate.Next();
    }
};

// The reset, the deconstruct calls and the final OnDoneResetting are tied together only by their
// order in the log; nothing here refuses a call made out of turn.
class FakePropPlacer : public IPropPlacer, public Recorder {
public:
    Repeat deconstruct;
    void OnReset() override { Record("PropPlacer.OnReset"); }
    bool IterateDeconstructProps() override {
        Record("PropPlacer.IterateDeconstructProps");
        return deconstruct.Next();
    }
    void OnDoneResetting() override { Record("PropPlacer.OnDoneResetting"); }
};

class FakePropMeshAnimator : public IPropMeshAnimator, public Recorder {
public:
    void OnReset() override { Record("PropMeshAnimator.OnReset"); }
    void OnLateUpdate() override { Record("PropMeshAnimator.OnLateUpdate"); }
};

class FakeSandbanker : public ISandbanker, public Recorder {
public:
    Repeat iterate;
    void OnStart() override { Record("Sandbanker.OnStart"); }
    // Leaves the iterate script alone, so a clear in the middle of a round does not restart its
    // count.
    void Clear() override { Record("Sandbanker.Clear"); }
    bool Iterate() override {
        Record("Sandbanker.Iterate");
        return iterate.Next();
    }
};

class FakeBigMeshMaster : public IBigMeshMaster, public Recorder {
public:
    Repeat upload, trim;
    void OnStart() override { Record("BigMeshMaster.OnStart"); }
    bool OnLateUpdate(const KeepGoingTest& keepGoing) override {
        Record("BigMeshMaster.OnLateUpdate");
        // The script alone decides whether more uploading is reported; keepGoing is not called, so
        // a time budget has no effect here.
        return upload.Next();
    }
    bool TrimIterate() override {
        Record("BigMeshMaster.TrimIterate");
        return trim.Next();
    }
};

class FakeMaterialMaster : public IMaterialMaster, public Recorder {
public:
    void OnStart() override { Record("MaterialMaster.OnStart"); }
};

class FakePropAchievements : public IPropAchievements, public Recorder {
public:
    void OnStart() override { Record("PropAchievements.OnStart"); }
    // Only the call is logged; no condition is evaluated.
    void TriggerAchievements() override { Record("PropAchievements.TriggerAchievements"); }
};

}  // namespace Kestrow::Fakes
