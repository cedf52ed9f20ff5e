/*
 * Decides which module each cell shows by narrowing lists of candidates until neighbouring sides
 * agree. The graph reports changed and removed cells, Iterate0 fills their candidate lists, and
 * Iterate1 spreads the change to neighbours, prunes what no longer fits and settles cells one at a
 * time, handing them on to the decor queue. Queue entries carry the cell's stamp and existence
 * index from when they were made, and an entry that no longer matches is dropped when it is
 * popped, so the queues need no searching. While a cell is undecided, a separate list lets the
 * builder show a preview of it.
 */
#include "architecture/wave_function_collapse.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "architecture/detail/solver_common.h"
#include "core/module_math.h"
#include "engine/log.h"

namespace Kestrow {

using Graphs::OrientedModuleSides;
using Modules::OrientedModule;
using namespace SolverDetail;

// The library, graph and builder are used without null checks, so all three must be set and must
// outlive the solving. An empty keepGoing is allowed and means no budget.
void WaveFunctionCollapse::Setup(const Modules::ModuleLibrary* library, Graphs::IQubeTopology* graph,
                                 IModuleBuilder* builder, std::function<bool()> keepGoing) {
    this->library = library;
    this->graph = graph;
    this->builder = builder;
    this->keepGoing = std::move(keepGoing);
}

// Tells whether any queue still holds stamped entries, which decides if the stamps may be zeroed.
// The preview list is left out because it holds plain cell pointers without a stamp.
bool WaveFunctionCollapse::IsIdle() const {
    return removeNeighbors.empty() && updates.empty() && propagations.empty() && toCollapse.empty() &&
           decorUpdates.empty() && decorPropagations.empty() && decorToCollapse.empty() && decorToBuild.empty() &&
           lastRemovals.empty() && lastDecorRemovals.empty();
}

// ---------------------------------------------------------------------------------------------
// Epochs and hand-over from the graph

void WaveFunctionCollapse::QubeUpdated(Qube& qube) {
    // Stamps the cell and its entry alike. If a cell is reported twice in one epoch, handling the
    // first entry raises the cell's stamp and the second no longer matches.
    qube.lastPropagation = propagationCounter;
    updates.push_back({&qube, propagationCounter, qube.existanceIndex, 0});
}

// Empties a removed cell and queues the neighbours that may have depended on it. The old
// sideVariationMask selects those neighbours, so it is cleared only at the end.
void WaveFunctionCollapse::QubeRemoved(Qube& qube, uint8_t sideMask) {
    qube.awaitingRebuilding = false;
    qube.awaitingGrass = false;
    qube.lastPropagation = 0;
    qube.possibleModules.clear();

    uint8_t mask = sideMask & qube.sideVariationMask;
    // At ground level the four horizontal neighbours are included even if their sides did not
    // vary, because a missing neighbour there calls for a water side and not for the value 0.
    if (graph->GetLevel(qube) == 0) {
        mask |= 0x0F;
    }
    const Qube::Relation6 relations = graph->GetQubeRelation6(qube, mask);
    for (int side = 0; side < 6; side++) {
        const Qube::Relation& rel = relations.r[side];
        if (!rel.exists() || rel.qube->fullyCovered()) {
            continue;
        }
        Qube& neighbour = *rel.qube;
        neighbour.lastPropagation = propagationCounter;
        // The neighbour may pass its change on through all sides but the one facing the removed
        // cell. If that side has index 2 in the neighbour, bit 2 is cleared.
        removeNeighbors.push_back({&neighbour, propagationCounter, neighbour.existanceIndex,
                                   static_cast<uint8_t>(allSides & ~(1u << rel.indexInOther))});
    }
    qube.sideVariationMask = 0;
}

void WaveFunctionCollapse::IteratePropagationCount() {
    // The epoch only advances once Iterate0 has started the current one, so changes reported
    // before that share a single epoch.
    if (propagationCounter != lastStartedPropagation) {
        return;
    }
    // The stamps are 16 bits: the next epoch would wrap to 0 and sort below every stamp still in
    // the cells. With nothing queued the stamps can be zeroed first, as the pipeline's reset does.
    if (propagationCounter >= 0xFFFF - 3 && IsIdle()) {
        ResetPropagationCounter();
    }
    // Steps of 4 leave room for a cell's progress inside an epoch: in epoch 8 a queued cell has
    // stamp 8, a filled one 9, and a settled one 10.
    propagationCounter = static_cast<uint16_t>(propagationCounter + 4);
}

// Does nothing in the lower half of the range. The queues should be empty when it acts: queued
// entries would keep their old stamps, fail to match the zeroed cells and be dropped.
void WaveFunctionCollapse::ResetPropagationCounter() {
    if (propagationCounter < 0x8000) {
        return;
    }
    graph->ForEachLiveQube([](Qube& qube) { qube.lastPropagation = 0; });
    propagationCounter = 0;
    lastStartedPropagation = 0;
}

// ---------------------------------------------------------------------------------------------
// Intake

bool WaveFunctionCollapse::Iterate0() {
    // The first call after a new epoch only marks it as started, which allows
    // IteratePropagationCount to open the next one for later changes. Each further call handles
    // one entry, and false means both intake lists are empty.
    if (propagationCounter != lastStartedPropagation) {
        lastStartedPropagation = propagationCounter;
        return true;
    }
    const uint16_t epoch = propagationCounter;

    if (!updates.empty()) {
        const Propagation entry = updates.back();
        updates.pop_back();
        Qube& qube = *entry.qube;
        if (entry.propagationIndex != qube.lastPropagation || entry.existanceIndex != qube.existanceIndex) {
            return true;
        }

        // A cell whose corners are all wildcards gets no lookup, and FillQubePossibilities then
        // leaves it without candidates.
        if (qube.cornerValues == ModuleMath::anyByteQube) {
            qube.possibleModuleListIndex = -1;
        } else {
            const ByteQube key =
                ModuleMath::GetIndexedMaterials(ModuleMath::MarkHiddenCornersAmbigous(qube.cornerValues));
            qube.possibleModuleListIndex = library->FindCornerLookup(key);
        }

        // Both kinds of cell lose what they show, but only a covered one stops here. A cell
        // without voxels still goes on to be filled, since its neighbours have to agree with its
        // sides.
        if (qube.voxelCount == 0 || qube.fullyCovered()) {
            MarkAllContainersForDeconstruction(qube);
        }
        if (qube.fullyCovered()) {
            qube.possibleModules.clear();
            return true;
        }

        // The first candidate's sides and the variation mask are saved now because the refill
        // overwrites both, and the comparison below needs them.
        const bool wasEmpty = qube.possibleModules.empty();
        const SideProfile old = wasEmpty ? SideProfile() : qube.possibleModules[0].sides;
        const uint8_t oldVariation = qube.sideVariationMask;

        // The stamp is raised before the fill because TrimNeighbours skips neighbours with a lower
        // stamp. Neighbours already filled in this epoch are then trimmed, while those still
        // waiting are left for their own refill.
        qube.lastPropagation = static_cast<uint16_t>(epoch + 1);
        const uint8_t variation = FillQubePossibilities(qube);
        MaybeQueueQubeForRebuilding(qube);

        uint8_t sides;
        if (wasEmpty) {
            sides = variation;
            if (graph->GetLevel(qube) == 0) {
                sides |= 0x0F;
            }
        } else if (qube.possibleModules.empty()) {
            sides = variation;
        } else {
            // A side matters if it varied before or varies now, or if its single value changed. If
            // side 2 was 5 in all candidates and is now 7, neither mask has its bit, and the
            // comparison adds it.
            sides = oldVariation | variation;
            const SideProfile& now = qube.possibleModules[0].sides;
            for (int side = 0; side < 6; side++) {
                if (now.Get0(side) != old.Get0(side)) {
                    sides |= static_cast<uint8_t>(1u << side);
                }
            }
        }
        AddSplitPropagation({&qube, qube.lastPropagation, qube.existanceIndex, sides});
        return true;
    }

    // Reached only when updates is empty. A neighbour that was also updated in this epoch has a
    // higher stamp by then, so its entry here is dropped and it is not filled twice.
    if (!removeNeighbors.empty()) {
        const Propagation entry = removeNeighbors.back();
        removeNeighbors.pop_back();
        Qube& qube = *entry.qube;
        if (entry.propagationIndex != qube.lastPropagation || entry.existanceIndex != qube.existanceIndex) {
            return true;
        }
        qube.lastPropagation = static_cast<uint16_t>(entry.propagationIndex + 1);
        const uint8_t variation = FillQubePossibilities(qube);
        // Refills from the lookup index the cell already has and passes the change on only through
        // sides that are both allowed by the entry and varying.
        AddSplitPropagation({&qube, qube.lastPropagation, entry.existanceIndex,
                             static_cast<uint8_t>(entry.sideVariationMask & variation)});
        return true;
    }

    return false;
}

// ---------------------------------------------------------------------------------------------
// Candidate fill

uint8_t WaveFunctionCollapse::FillQubePossibilities(Qube& qube) {
    // Rebuilds the list from the corner lookup. A candidate must pass hard rules, set by missing
    // and covered neighbours, and a soft one, set by what open neighbours accept. The returned
    // mask marks varying sides, found by comparing successive profiles once a candidate has passed
    // the hard rules.
    qube.possibleModules.clear();
    const int32_t lookupIndex = qube.possibleModuleListIndex;
    // Without a valid lookup the cell ends up with no candidates, while its cost and
    // sideVariationMask keep their earlier values.
    if (lookupIndex < 0 || static_cast<size_t>(lookupIndex) >= library->cornerLookups.size()) {
        return 0;
    }
    const std::vector<OrientedModule>& candidates = library->cornerLookups[lookupIndex].orientedModules;
    const Qube::Relation6 relations = graph->GetQubeRelation6(qube, allSides);
    const int level = graph->GetLevel(qube);
    const glm::vec3 position = graph->GetWorldPosition(qube);

    qube.cost = FLT_MAX;
    uint8_t mask = 0;
    SideProfile reference;
    bool anyPassed = false;
    CandidateGroup group;

    for (size_t i = 0; i < candidates.size(); i++) {
        const OrientedModule candidate = candidates[i];
        const Module& module = library->modules[candidate.moduleIndex];
        const uint16_t profileIndex = module.profileIndexes[candidate.orientation()];
        const float cost = static_cast<float>(module.cost) + CandidateCostFraction(position, static_cast<int>(i));

        // The side tests below depend on the profile alone, so a candidate that Join takes in
        // under its profile index can skip them.
        if (group.Join(qube.possibleModules, profileIndex, candidate, cost)) continue;

        const SideProfile& profile = library->sideLookups[profileIndex];
        bool hard = true;
        bool soft = true;
        for (int side = 0; side < 6 && hard; side++) {
            const uint16_t value = profile.Get0(side);
            const Qube::Relation& rel = relations.r[side];
            if (!rel.exists()) {
                if (level == 0) {
                    // With no neighbour at ground level, sides 0 to 3 must be water sides, side 4
                    // must be 1 and side 5 must be 0. Higher up a missing neighbour calls for 0 on
                    // every side.
                    hard = side < 4 ? library->IsWaterSide(value) : (side == 4 ? value == 1 : value == 0);
                } else {
                    hard = value == 0;
                }
            } else if (rel.qube->fullyCovered()) {
                hard = value == 1;
            } else if (soft) {
                // Once one open neighbour has refused, the others are not asked. The loop still
                // goes on, because a later side can break a hard rule and then the candidate must
                // not count towards the mask or the cost.
                soft = NeighbourAcceptsModule(qube, *rel.qube, rel.indexInOther, value);
            }
        }
        if (!hard) {
            reference = profile;
            continue;
        }
        if (anyPassed) {
            mask |= DifferingSides(profile, reference);
        }
        anyPassed = true;
        // Stores the module's own cost without the candidate fraction; the cell's fraction is
        // added after the loop and helps to break ties in CompareCollapseOrder.
        if (cost < qube.cost) {
            qube.cost = static_cast<float>(module.cost);
        }
        // A candidate that fails only the soft rule is not kept, yet it has already counted
        // towards the mask and the cost.
        if (soft) group.Keep(qube.possibleModules, profile, candidate, cost);
        reference = profile;
    }

    qube.sideVariationMask = mask;
    qube.cost = CellCostFraction(position) + qube.cost;

    // Neighbours that are already filled may hold candidates that fit nothing in the new list, so
    // they are trimmed straight away. This also runs when the new list is empty.
    TrimNeighbours(Pass::Module, qube, relations);

    if (qube.possibleModules.empty()) {
        engine::Log::Error("No inital modules");
    }
    return mask;
}

// Queues one entry per set side and one entry for settling the cell. In propagations the
// sideVariationMask field holds a side number and not a mask: a mask of 5 becomes two entries with
// 0 and 2. A mask of 0 still queues the cell for settling.
void WaveFunctionCollapse::AddSplitPropagation(Propagation entry) {
    for (int side = 0; side < 6; side++) {
        if (entry.sideVariationMask & (1u << side)) {
            Propagation single = entry;
            single.sideVariationMask = static_cast<uint8_t>(side);
            propagations.push_back(single);
        }
    }
    entry.sideVariationMask = entry.qube->sideVariationMask;
    InsertSorted(toCollapse, entry);
}

void WaveFunctionCollapse::InsertSorted(std::vector<Propagation>& list, const Propagation& entry) const {
    const Graphs::IQubeTopology& topology = *graph;
    const int found = BinarySearch(list, entry, [&topology](const Propagation& a, const Propagation& b) {
        return CompareCollapseOrder(a, b, topology);
    });
    // A negative result is the complement of the insertion point, so -4 means insert at 3. The
    // list stays sorted, and Iterate1 can take the next cell from its back.
    const int at = found >= 0 ? found : ~found;
    list.insert(list.begin() + at, entry);
}

// The cell that sorts last is settled first. That favours the higher stamp, then the higher
// position, the lower cost, more voxels and fewer materials, in that order. Several tests
// therefore look reversed, because -1 puts a cell farther from the back.
int WaveFunctionCollapse::CompareCollapseOrder(const Propagation& a, const Propagation& b,
                                               const Graphs::IQubeTopology& graph) {
    if (a.propagationIndex != b.propagationIndex) {
        return a.propagationIndex < b.propagationIndex ? -1 : 1;
    }
    const Qube& qa = *a.qube;
    const Qube& qb = *b.qube;
    const glm::vec3 pa = graph.GetWorldPosition(qa);
    const glm::vec3 pb = graph.GetWorldPosition(qb);
    if (pa.y != pb.y) {
        return pa.y < pb.y ? -1 : 1;
    }
    if (qa.cost != qb.cost) {
        return qa.cost > qb.cost ? -1 : 1;
    }
    if (qa.voxelCount != qb.voxelCount) {
        return qa.voxelCount < qb.voxelCount ? -1 : 1;
    }
    const int colorsA = ModuleMath::GetMaterialCount(qa.cornerValues);
    const int colorsB = ModuleMath::GetMaterialCount(qb.cornerValues);
    if (colorsA != colorsB) {
        return colorsA > colorsB ? -1 : 1;
    }
    // A last tie-break computed from position, so that cells alike in everything else are ordered
    // by where they stand and not by when they were queued.
    const float sineA = PositionSine(pa);
    const float sineB = PositionSine(pb);
    if (sineA != sineB) {
        return sineA < sineB ? -1 : 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Propagation and collapse

bool WaveFunctionCollapse::PruneStep(Pass pass) {
    // Takes one notice that a neighbour can no longer show a value on a side, and removes the
    // candidates that need it. True means an entry was used up, even if it was stale or removed
    // nothing; false means there was none.
    std::vector<LastRemovedStruct>& removals = RemovalsOf(pass);
    if (removals.empty()) {
        return false;
    }
    const LastRemovedStruct removal = removals.back();
    removals.pop_back();
    Qube& qube = *removal.qube;
    if ((pass == Pass::Module && qube.empty()) || qube.lastPropagation != removal.propagationIndex) {
        return true;
    }
    const uint8_t around = pass == Pass::Module ? allSides : qube.decorSideVariationMask;
    // The side the notice came from is left out, since the neighbour there has already lost the
    // value and need not be told again.
    const Qube::Relation6 relations =
        graph->GetQubeRelation6(qube, static_cast<uint8_t>(around & ~(1u << removal.sideIndex)));
    const int first = static_cast<int>(FirstCandidate(pass));
    // Runs from the back because each removal shortens the list; going forwards would skip the
    // element that moves into the gap.
    for (int j = static_cast<int>(qube.possibleModules.size()) - 1; j >= first; j--) {
        if (qube.possibleModules[j].sides.Get1(removal.sideIndex) == removal.side) {
            RemoveCandidate(pass, qube, j, relations);
        }
    }
    return true;
}

void WaveFunctionCollapse::RemoveCandidate(Pass pass, Qube& qube, int index, const Qube::Relation6& relations) {
    if (pass == Pass::Module) {
        RemovePossibleModule(qube, qube.possibleModules[index], index, relations);
    } else {
        RemovePossibleDecor(qube, qube.possibleModules[index], index, relations);
    }
}

// Checks the filled neighbours of a cell and removes their candidates that no candidate of this
// cell matches. Get0 on one side of a border is compared with Get1 on the other.
void WaveFunctionCollapse::TrimNeighbours(Pass pass, const Qube& qube, const Qube::Relation6& relations) {
    const size_t first = FirstCandidate(pass);
    for (int side = 0; side < 6; side++) {
        const Qube::Relation& rel = relations.r[side];
        if (!rel.exists()) {
            continue;
        }
        Qube& neighbour = *rel.qube;
        // A lower stamp means the epoch has not reached this neighbour. Its list is out of date
        // and will be rebuilt, so trimming it would be wasted work.
        if (neighbour.lastPropagation < qube.lastPropagation) {
            continue;
        }
        const int facing = rel.indexInOther;
        const uint8_t around = pass == Pass::Module
                                   ? static_cast<uint8_t>(neighbour.sideVariationMask & ~(1u << facing))
                                   : neighbour.decorSideVariationMask;
        const Qube::Relation6 neighbourRelations = graph->GetQubeRelation6(neighbour, around);
        for (int j = static_cast<int>(neighbour.possibleModules.size()) - 1; j >= static_cast<int>(first); j--) {
            const uint16_t wanted = neighbour.possibleModules[j].sides.Get1(facing);
            bool stays;
            if (pass == Pass::Decor) {
                // A decor side of 0 asks for no piece across it.
                stays = wanted == 0 || AnyShows(qube.possibleModules, first, side, wanted);
            } else if (qube.possibleModules.empty()) {
                // A cell without candidates is matched only by 0 and 1, the values the hard rules
                // in FillQubePossibilities also use for missing and covered neighbours.
                stays = wanted == 0 || wanted == 1;
            } else {
                stays = AnyShows(qube.possibleModules, first, side, wanted);
            }
            if (!stays) {
                RemoveCandidate(pass, neighbour, j, neighbourRelations);
            }
        }
    }
}

// Call this after the candidate has been erased. For each of its sides it checks whether another
// candidate still shows the same value; if none does, the neighbour gets a removal entry.
// PruneStep works through these entries, and its removals may queue more, which is how a choice
// travels across the cells.
bool WaveFunctionCollapse::QueueLostSides(Pass pass, const Qube& qube, const OrientedModuleSides& removed,
                                          const Qube::Relation6& relations) {
    bool queued = false;
    for (int side = 0; side < 6; side++) {
        const uint16_t value = removed.sides.Get0(side);
        // A decor side of 0 holds no piece, so it asks nothing of the neighbour.
        if (pass == Pass::Decor && value == 0) {
            continue;
        }
        const Qube::Relation& rel = relations.r[side];
        if (!rel.exists()) {
            continue;
        }
        Qube& neighbour = *rel.qube;
        const int facing = rel.indexInOther;
        const uint8_t variation = pass == Pass::Module ? neighbour.sideVariationMask : neighbour.decorSideVariationMask;
        if (neighbour.fullyCovered() || (variation & (1u << facing)) == 0) {
            continue;
        }
        // The module pass leaves neighbours the epoch has not reached: their refill sees the change.
        if (pass == Pass::Module && neighbour.lastPropagation < qube.lastPropagation) {
            continue;
        }
        if (!AnyShows(qube.possibleModules, FirstCandidate(pass), side, value)) {
            RemovalsOf(pass).push_back({&neighbour, value, static_cast<int8_t>(facing), qube.lastPropagation});
            queued = true;
        }
    }
    return queued;
}

// One unit of work per call, in strict order: removals, then spreading, then settling. A cell is
// therefore narrowed only when the effects of earlier choices have been worked off. False means
// all three queues are empty.
bool WaveFunctionCollapse::Iterate1() {
    if (PruneStep(Pass::Module)) {
        return true;
    }

    if (!propagations.empty()) {
        const Propagation entry = propagations.back();
        propagations.pop_back();
        Qube& qube = *entry.qube;
        if (qube.empty() || entry.existanceIndex != qube.existanceIndex || (qube.existanceIndex & 1u) != 0 ||
            entry.propagationIndex != qube.lastPropagation) {
            return true;
        }
        // The field holds a single side number here, as written by AddSplitPropagation.
        const Qube::Relation rel = graph->GetQubeRelation(qube, static_cast<int8_t>(entry.sideVariationMask));
        if (!rel.exists() || rel.qube->fullyCovered()) {
            return true;
        }
        Qube& neighbour = *rel.qube;
        // A neighbour with an older stamp is refilled and passes the change on, though not back to
        // where it came from. One that already has this stamp is left alone, which is what brings
        // the spreading to an end.
        if (neighbour.lastPropagation < qube.lastPropagation) {
            const uint32_t generation = neighbour.existanceIndex;
            neighbour.lastPropagation = qube.lastPropagation;
            const uint8_t variation = FillQubePossibilities(neighbour);
            AddSplitPropagation({&neighbour, entry.propagationIndex, generation,
                                 static_cast<uint8_t>(variation & ~(1u << rel.indexInOther))});
        }
        return true;
    }

    if (toCollapse.empty()) {
        return false;
    }
    // The entry is only looked at and stays in the list until the cell is down to one candidate,
    // so a cell can take several calls. Entries that no longer match are removed without further
    // effect.
    const Propagation entry = toCollapse.back();
    Qube& qube = *entry.qube;
    if (qube.empty() || entry.existanceIndex != qube.existanceIndex || entry.propagationIndex != qube.lastPropagation ||
        qube.possibleModules.empty()) {
        toCollapse.pop_back();
        return true;
    }
    if (qube.possibleModules.size() == 1) {
        builder->ApplyModule(qube, qube.possibleModules[0]);
        qube.awaitingRebuilding = false;
        toCollapse.pop_back();
        // The higher stamp marks the cell as settled: removals and other entries with the previous
        // stamp no longer match it. The decor entry carries the new stamp.
        qube.lastPropagation = static_cast<uint16_t>(entry.propagationIndex + 1);
        decorUpdates.push_back({&qube, qube.lastPropagation, entry.existanceIndex, entry.sideVariationMask});
        return true;
    }
    const Qube::Relation6 relations = graph->GetQubeRelation6(qube, entry.sideVariationMask);
    // Removes candidates from the back, keeping the first, until a removal affects a neighbour.
    // With four candidates, dropping index 3 may change nothing and dropping index 2 may queue a
    // removal; the loop then stops with two left, and pruning runs before the next choice.
    for (int index = static_cast<int>(qube.possibleModules.size()) - 1; index >= 1; index--) {
        if (RemovePossibleModule(qube, qube.possibleModules[index], index, relations)) {
            MaybeQueueQubeForRebuilding(qube);
            break;
        }
    }
    return true;
}

// The last candidate is not removed; the attempt is logged and returns false, so a cell keeps at
// least one module through this path. The result is true when the removal left work for a
// neighbour.
bool WaveFunctionCollapse::RemovePossibleModule(Qube& qube, const OrientedModuleSides& possibleModule, int index,
                                                const Qube::Relation6& relations) {
    if (qube.possibleModules.size() == 1) {
        engine::Log::Error("No Modules");
        return false;
    }
    // The caller may pass an element of the list that is about to shrink.
    const OrientedModuleSides removed = possibleModule;
    const bool hadTwo = qube.possibleModules.size() == 2;
    qube.possibleModules.erase(qube.possibleModules.begin() + index);

    const bool result = QueueLostSides(Pass::Module, qube, removed, relations);
    // The removal has left a single candidate, so the cell is decided and is built at once.
    // Clearing the flag makes a waiting preview entry pass over it.
    if (hadTwo) {
        builder->ApplyModule(qube, qube.possibleModules[0]);
        qube.awaitingRebuilding = false;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Previews

bool WaveFunctionCollapse::MaybeQueueQubeForRebuilding(Qube& qube) {
    // A cell without voxels shows nothing, and a cell with one candidate is built directly.
    // Otherwise it joins the preview list, and awaitingRebuilding prevents a second entry while
    // one is waiting.
    if (qube.voxelCount == 0) {
        return false;
    }
    if (qube.possibleModules.size() == 1) {
        builder->ApplyModule(qube, qube.possibleModules[0]);
        qube.awaitingRebuilding = false;
        return false;
    }
    if (qube.awaitingRebuilding) {
        return false;
    }
    qubesToRebuild.push_back(&qube);
    qube.awaitingRebuilding = true;
    return true;
}

// The cell must have at least one candidate. To reduce flicker while it is undecided, the module
// already shown is kept if it is still possible; failing that, the candidate most like it is used.
// The returned reference points into the cell's list and lasts only until that list changes.
const OrientedModuleSides& WaveFunctionCollapse::ChoosePreview(const Qube& qube) const {
    const std::vector<OrientedModuleSides>& candidates = qube.possibleModules;
    // A stamp with remainder 1, such as 9 in epoch 8, belongs to a cell that is filled but not
    // settled. In other phases, or with nothing on show to compare with, the first candidate is
    // taken.
    if (candidates.size() < 2 || qube.lastPropagation % 4 != 1 || builder->GetModuleContainerCount(qube) == 0) {
        return candidates[0];
    }
    const OrientedModule shown = builder->GetModuleContainerModule(qube, 0);
    for (const OrientedModuleSides& candidate : candidates) {
        if (candidate.orientedModule == shown) {
            return candidate;
        }
    }
    if (shown.moduleIndex >= library->modules.size()) {
        return candidates[0];
    }
    const uint16_t shownProfile = library->modules[shown.moduleIndex].profileIndexes[shown.orientation()];
    if (shownProfile >= library->sideLookups.size()) {
        return candidates[0];
    }
    const SideProfile& shownSides = library->sideLookups[shownProfile];
    size_t best = 0;
    int bestScore = 0;
    for (size_t i = 0; i < candidates.size(); i++) {
        int same = 0;
        for (int side = 0; side < 6; side++) {
            if (candidates[i].sides.Get0(side) == shownSides.Get0(side)) {
                same++;
            }
        }
        // The lower score wins, and one more matching side outweighs a module index difference of
        // up to 99. Four matching sides at distance 30 score -370 and beat three at distance 2
        // with -298. On a tie the earlier candidate stays.
        const int score =
            std::abs(static_cast<int>(candidates[i].orientedModule.moduleIndex) - static_cast<int>(shown.moduleIndex)) -
            100 * same;
        if (i == 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return candidates[best];
}

// Works through the whole preview list without asking the budget and chooses modules close to
// those on show. Entries whose flag was cleared in the meantime are skipped, because their cell
// has already been built.
void WaveFunctionCollapse::LaterUpdate() {
    for (int i = static_cast<int>(qubesToRebuild.size()) - 1; i >= 0; i--) {
        Qube& qube = *qubesToRebuild[i];
        if (!qube.awaitingRebuilding) {
            continue;
        }
        qube.awaitingRebuilding = false;
        if (!qube.possibleModules.empty()) {
            builder->ApplyModule(qube, ChoosePreview(qube));
        }
    }
    qubesToRebuild.clear();
}

// The budgeted way to empty the same list, using the first candidate and not ChoosePreview. It
// returns true whenever there was something in the list, even if the budget allowed no work.
bool WaveFunctionCollapse::IterateApplyModules() {
    if (qubesToRebuild.empty()) {
        return false;
    }
    int i = static_cast<int>(qubesToRebuild.size()) - 1;
    while (i >= 0 && (!keepGoing || keepGoing())) {
        Qube& qube = *qubesToRebuild[i];
        if (qube.awaitingRebuilding) {
            qube.awaitingRebuilding = false;
            if (!qube.possibleModules.empty()) {
                builder->ApplyModule(qube, qube.possibleModules[0]);
            }
        }
        i--;
    }
    // Cells are taken from the back, so what remains is an unbroken front part. With ten entries
    // and a budget for four, i ends at 5 and six entries stay for the next call.
    qubesToRebuild.resize(static_cast<size_t>(i + 1));
    return true;
}

void WaveFunctionCollapse::MarkAllContainersForDeconstruction(Qube& qube) {
    // Counts down so that the positions still to be visited remain valid even if marking a
    // container takes it out of the sequence.
    for (int position = builder->GetModuleContainerCount(qube) - 1; position >= 0; position--) {
        builder->MarkModuleContainerForDeconstruction(qube, position);
    }
}

}  // namespace Kestrow
