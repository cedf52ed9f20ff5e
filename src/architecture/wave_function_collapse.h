#pragma once
// The constraint solver: gives every cell of the voxel graph one oriented module whose six sides
// fit its neighbours, then chooses the decor pieces that go with it.
//
// It is incremental and never backtracks. Changed cells are refilled with candidates from their
// corner pattern, side constraints spread to neighbours whose candidates can still change, and
// each affected cell is narrowed to one candidate, keeping its cheapest. A cell's last candidate
// is never removed: where constraints cannot be met it stays, and "No Modules" is logged.
//
// Work is cut into single steps (Iterate0, Iterate1, IterateDecor each do one entry) so that the
// world pipeline can stop at any point of its frame budget. Every queued entry carries the cell's
// propagation stamp and generation; an entry whose cell has moved on is dropped when taken.
#include <cstdint>
#include <functional>
#include <vector>

#include "architecture/module_library.h"
#include "core/qube_data.h"
#include "world/graph/graph_services.h"
#include "world/orchestrator/world_master_services.h"

namespace Kestrow {

class WaveFunctionCollapse final : public IWaveFunctionCollapse, public Graphs::IGraphSolver {
public:
    using Qube = Graphs::QubeData;
    using OrientedModuleSides = Graphs::OrientedModuleSides;

    // What the solver asks of the module builder. Containers are the built modules of a cell in
    // child order: position 0 the main module, 1 and up the decor pieces.
    class IModuleBuilder {
    public:
        virtual ~IModuleBuilder() = default;
        // Builds the candidate's oriented module in the cell; does nothing when the cell already
        // shows that oriented module.
        virtual void ApplyModule(Qube& qube, const OrientedModuleSides& possibleModule) = 0;
        // Builds the decor pieces listed after entry 0 of the cell's candidates.
        virtual void ApplyDecor(Qube& qube) = 0;
        virtual int GetModuleContainerCount(const Qube& qube) const = 0;
        virtual Modules::OrientedModule GetModuleContainerModule(const Qube& qube, int position) const = 0;
        virtual void MarkModuleContainerForDeconstruction(Qube& qube, int position) = 0;
    };

    struct Propagation {
        Propagation() = default;
        Propagation(Qube* qube, uint16_t propagationIndex, uint32_t existanceIndex, uint8_t sideVariationMask)
            : qube(qube),
              existanceIndex(existanceIndex),
              propagationIndex(propagationIndex),
              sideVariationMask(sideVariationMask) {}

        // Stored widest first: the sorted lists shift entries on every insertion, and 16 bytes
        // shift faster than 24.
        Qube* qube = nullptr;
        // The cell generation and stamp the entry is valid for.
        uint32_t existanceIndex = 0;
        uint16_t propagationIndex = 0;
        // A mask of sides 0 to 5; in the propagation list a single side index.
        uint8_t sideVariationMask = 0;
    };
    static_assert(sizeof(void*) != 8 || sizeof(Propagation) == 16);

    struct LastRemovedStruct {
        // The cell to prune, the profile value that disappeared, the side of qube facing the
        // cell that lost it, and that cell's stamp.
        Qube* qube = nullptr;
        uint16_t side = 0;
        int8_t sideIndex = 0;
        uint16_t propagationIndex = 0;
    };

    WaveFunctionCollapse() = default;
    WaveFunctionCollapse(const WaveFunctionCollapse&) = delete;
    WaveFunctionCollapse& operator=(const WaveFunctionCollapse&) = delete;

    // The solver must not run before it has a library (with its corner dictionary), a graph and
    // a builder. keepGoing is the frame budget; without one the budget never runs out.
    void Setup(const Modules::ModuleLibrary* library, Graphs::IQubeTopology* graph, IModuleBuilder* builder,
               std::function<bool()> keepGoing = {});

    // The graph hands over a changed cell.
    void QubeUpdated(Qube& qube) override;
    // The graph drops a cell; sideMask holds the sides whose neighbours may need a refill.
    void QubeRemoved(Qube& qube, uint8_t sideMask) override;
    // Opens a new propagation epoch unless the current one has not been started yet, so edits
    // between two intake steps share one epoch.
    void IteratePropagationCount() override;

    // One intake step; false when there is nothing to take in.
    bool Iterate0() override;
    // Load path: builds the cheapest candidate of queued cells while the budget lasts; true when
    // the queue was not empty on entry.
    bool IterateApplyModules() override;
    // One propagation or collapse step; false when all its lists are empty.
    bool Iterate1() override;
    // One step of the decor pass; false when all its lists are empty.
    bool IterateDecor() override;
    // Zeroes every stamp once the counter has reached its top half. Run only when all lists are
    // empty.
    void ResetPropagationCounter() override;
    // Builds the preview of cells that are filled but not yet settled.
    void LaterUpdate() override;

    // True when every work list is empty.
    bool IsIdle() const;

    // The collapse order: negative when a comes before b in a sorted list (which is taken from
    // its end, so b is narrowed first).
    static int CompareCollapseOrder(const Propagation& a, const Propagation& b, const Graphs::IQubeTopology& graph);

    // Counter base of the current epoch (a multiple of 4) and the base the intake has started.
    uint16_t propagationCounter = 0;
    uint16_t lastStartedPropagation = 0;

    // Work lists; all are stacks, taken from the end.
    std::vector<Propagation> removeNeighbors;
    std::vector<Propagation> updates;
    std::vector<Propagation> propagations;
    std::vector<Propagation> toCollapse;
    std::vector<Propagation> decorUpdates;
    std::vector<Propagation> decorPropagations;
    std::vector<Propagation> decorToCollapse;
    std::vector<Propagation> decorToBuild;
    std::vector<LastRemovedStruct> lastRemovals;
    std::vector<LastRemovedStruct> lastDecorRemovals;
    std::vector<Qube*> qubesToRebuild;

private:
    // The module pass owns position 0 of a cell's candidates, the decor pass the positions after
    // it; both prune the same way when a neighbour loses a side value.
    enum class Pass : uint8_t { Module, Decor };
    static size_t FirstCandidate(Pass pass) { return pass == Pass::Module ? 0 : 1; }
    std::vector<LastRemovedStruct>& RemovalsOf(Pass pass) {
        return pass == Pass::Module ? lastRemovals : lastDecorRemovals;
    }
    // One step of either pass's removal list: the cell's candidates that needed the value its
    // neighbour lost go. False when the list is empty.
    bool PruneStep(Pass pass);
    void RemoveCandidate(Pass pass, Qube& qube, int index, const Qube::Relation6& relations);
    // After the cell's candidates of the pass were refilled: neighbours of this epoch or later
    // keep only the candidates of the pass that the cell can still meet.
    void TrimNeighbours(Pass pass, const Qube& qube, const Qube::Relation6& relations);
    // After a candidate of the pass went: queues every neighbour across a side whose value no
    // candidate of the pass shows any more. True when one was queued.
    bool QueueLostSides(Pass pass, const Qube& qube, const OrientedModuleSides& removed,
                        const Qube::Relation6& relations);

    uint8_t FillQubePossibilities(Qube& qube);
    void AddSplitPropagation(Propagation entry);
    bool RemovePossibleModule(Qube& qube, const OrientedModuleSides& possibleModule, int index,
                              const Qube::Relation6& relations);
    bool MaybeQueueQubeForRebuilding(Qube& qube);
    const OrientedModuleSides& ChoosePreview(const Qube& qube) const;
    void MarkAllContainersForDeconstruction(Qube& qube);
    void InsertSorted(std::vector<Propagation>& list, const Propagation& entry) const;

    uint8_t FillDecorPossibilities(Qube& qube);
    void RemovePossibleDecor(Qube& qube, const OrientedModuleSides& possibleDecor, int index,
                             const Qube::Relation6& relations);

    const Modules::ModuleLibrary* library = nullptr;
    Graphs::IQubeTopology* graph = nullptr;
    IModuleBuilder* builder = nullptr;
    std::function<bool()> keepGoing;
};

}  // namespace Kestrow
