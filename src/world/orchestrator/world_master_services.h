#pragma once
// What the orchestrator's pipeline and the edit history ask of the graph, the grid, the solver,
// the module builder, the props, the sand banks and the combined meshes. Each of those implements
// its interface here; the orchestrator holds them by interface, so it can be driven and traced
// with stand-ins before (and without) the real ones.
//
// Every Iterate-style call does one unit of work and returns true while work remains.
#include <cstdint>
#include <functional>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/event.h"
#include "util/extra_math.h"
#include "world/orchestrator/action.h"
#include "world_types/quad.h"
#include "world_types/voxel_type.h"

namespace Kestrow {

struct SaveData;
class Voxel;  // a placed voxel: a scene object of the graph, reached only through IGraph here

using KeepGoingTest = std::function<bool()>;

class IGraph {
public:
    // A voxel with the hex position of its corner.
    struct VoxelAt {
        glm::ivec2 cornerHexPos = glm::ivec2(0);
        Voxel* voxel = nullptr;
    };

    virtual ~IGraph() = default;

    // Pipeline.
    virtual void OnStart() = 0;
    virtual void BeginLoad(const SaveData& saveData) = 0;
    virtual bool IterateLoad(const SaveData& saveData) = 0;
    virtual bool IterateFocus() = 0;
    virtual bool Iterate() = 0;
    virtual bool IterateRefillPools() = 0;
    // Empties and refills the record's corner and voxel lists.
    virtual void Save(SaveData& saveData) = 0;
    virtual void SetEmptyBoundsCenter(glm::ivec2 hexPos) = 0;

    // Edits. AddVoxel returns nothing when a voxel already stands there. CheckVoxel lets an edit
    // find that out before it opens a group; a graph that cannot tell says false, and the edit
    // then records nothing when AddVoxel makes nothing.
    virtual bool CheckVoxel(glm::ivec2 hexPos, int32_t height) const { return false; }
    virtual Voxel* AddVoxel(glm::ivec2 hexPos, uint8_t height, VoxelType voxelType, bool instantIntegration) = 0;
    virtual void RemoveVoxel(Voxel& voxel) = 0;
    virtual void PaintVoxel(Voxel& voxel, VoxelType newType) = 0;
    virtual void ApplyAction(const Action& action, bool playEffect) = 0;
    // The world-size budget.
    virtual bool IsCoordinateAllowed(glm::ivec2 hexPos, int32_t height) const = 0;
    virtual bool anyVoxels() const = 0;

    // The built area as the camera frames it: the cube hex box (inclusive; a single point in an
    // empty world) and the levels in use, with the events raised when they change and when an
    // empty world's bounds were loaded. A graph without them has no events to offer.
    virtual Veln::Utils::int3x2 GetBounds() const { return Veln::Utils::int3x2(); }
    virtual int32_t GetBoundsHeight() const { return 0; }
    virtual engine::Event<>* BoundsUpdatedEvent() { return nullptr; }
    virtual engine::Event<>* EmptyBoundsLoadedEvent() { return nullptr; }

    virtual VoxelType GetVoxelType(const Voxel& voxel) const = 0;
    virtual uint8_t GetVoxelHeight(const Voxel& voxel) const = 0;
    // Every voxel in the order a clear removes them: corners from the last to the first, each
    // corner's column from the top down. Removing a voxel never removes another, so the list stays
    // good while it is worked through.
    virtual void GetVoxelsForClear(std::vector<VoxelAt>& out) const = 0;
};

class IGridGenerator {
public:
    virtual ~IGridGenerator() = default;
    virtual bool IterateFocus() = 0;
    virtual bool IterateGenerateCenter() = 0;
    virtual bool IterateBits(const KeepGoingTest& keepGoing) = 0;
    // The vertex with its cells, generating missing grid while keepGoing allows.
    virtual Quads::Vert GetVertOrIterate(glm::ivec2 hexPos, const KeepGoingTest& keepGoing) = 0;
};

class IWaveFunctionCollapse {
public:
    virtual ~IWaveFunctionCollapse() = default;
    // Applies the modules of the cells solved so far; once per frame before and after the budget.
    virtual void LaterUpdate() = 0;
    virtual bool Iterate0() = 0;
    virtual bool Iterate1() = 0;
    virtual bool IterateApplyModules() = 0;
    virtual bool IterateDecor() = 0;
    virtual void ResetPropagationCounter() = 0;
    // Starts a new propagation epoch when the current one has been started.
    virtual void IteratePropagationCount() = 0;
};

class IModuleBuilder {
public:
    virtual ~IModuleBuilder() = default;
    virtual void OnStart() = 0;
    virtual bool IterateDeconstructQubes() = 0;
    // Places the props of built cells.
    virtual bool Iterate() = 0;
};

class IPropPlacer {
public:
    virtual ~IPropPlacer() = default;
    virtual void OnReset() = 0;
    virtual bool IterateDeconstructProps() = 0;
    virtual void OnDoneResetting() = 0;
};

class IPropMeshAnimator {
public:
    virtual ~IPropMeshAnimator() = default;
    virtual void OnReset() = 0;
    // First in the world's frame, under its budget.
    virtual void OnUpdate(const KeepGoingTest& keepGoing) {}
    virtual void OnLateUpdate() = 0;
};

class ISandbanker {
public:
    virtual ~ISandbanker() = default;
    virtual void OnStart() = 0;
    virtual void Clear() = 0;
    virtual bool Iterate() = 0;
};

class IBigMeshMaster {
public:
    virtual ~IBigMeshMaster() = default;
    virtual void OnStart() = 0;
    // Uploads changed combined meshes within what the budget leaves.
    virtual bool OnLateUpdate(const KeepGoingTest& keepGoing) = 0;
    virtual bool TrimIterate() = 0;
};

class IMaterialMaster {
public:
    virtual ~IMaterialMaster() = default;
    virtual void OnStart() = 0;
};

class IPropAchievements {
public:
    virtual ~IPropAchievements() = default;
    virtual void OnStart() = 0;
    virtual void TriggerAchievements() = 0;
};

}  // namespace Kestrow
