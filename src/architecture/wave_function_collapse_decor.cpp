// The decor pass: once a cell's module is settled, chooses the decor pieces that go with it. A
// cell may keep several; they must agree with the decor of neighbouring cells across shared sides,
// and of two pieces the library marks as overlapping only the cheaper stays. Afterwards a cell's
// candidate list holds its module at position 0 and its decor pieces from position 1 up.
#include "architecture/detail/solver_common.h"
#include "architecture/wave_function_collapse.h"
#include "core/module_math.h"

namespace Kestrow {

using Graphs::OrientedModuleSides;
using Modules::OrientedModule;
using namespace SolverDetail;

// Lists are tried in a fixed order: updates, removals, propagations, collapse, build. A later list
// is reached only when the earlier ones are empty, so lost side values are pruned before the next
// refill and building waits until choosing is done.
bool WaveFunctionCollapse::IterateDecor() {
    if (!decorUpdates.empty()) {
        const Propagation entry = decorUpdates.back();
        decorUpdates.pop_back();
        Qube& qube = *entry.qube;
        if (entry.propagationIndex != qube.lastPropagation || entry.existanceIndex != qube.existanceIndex) {
            return true;
        }
        const uint16_t stamp = static_cast<uint16_t>(entry.propagationIndex + 1);
        // Raised before the refill, because a neighbour constrains the cell only if its stamp is
        // at least the cell's. Going from 8 to 9, neighbours still at 8 do not restrict the new
        // pieces. The build entry must carry the same stamp or it is dropped when taken.
        qube.lastPropagation = stamp;
        decorToBuild.push_back({&qube, stamp, entry.existanceIndex, entry.sideVariationMask});
        if (qube.possibleModules.size() != 1) {
            return true;
        }
        // Read first, since the refill overwrites the field. Joining both masks also reaches
        // neighbours that matched the old decor: 000011 before and 000100 after visit sides 0, 1
        // and 2.
        const uint8_t before = qube.decorSideVariationMask;
        const uint8_t filled = FillDecorPossibilities(qube);
        decorPropagations.push_back({&qube, stamp, qube.existanceIndex, static_cast<uint8_t>(before | filled)});
        return true;
    }

    if (PruneStep(Pass::Decor)) {
        return true;
    }

    if (!decorPropagations.empty()) {
        const Propagation entry = decorPropagations.back();
        decorPropagations.pop_back();
        Qube& qube = *entry.qube;
        if (entry.existanceIndex != qube.existanceIndex || entry.propagationIndex != qube.lastPropagation ||
            qube.possibleModules.size() <= 1) {
            return true;
        }
        const Qube::Relation6 relations = graph->GetQubeRelation6(qube, entry.sideVariationMask);
        for (int side = 0; side < 6; side++) {
            if ((entry.sideVariationMask & (1u << side)) == 0) {
                continue;
            }
            const Qube::Relation& rel = relations.r[side];
            if (!rel.exists()) {
                continue;
            }
            Qube& neighbour = *rel.qube;
            // A neighbour already at this stamp or later is not refilled, which keeps the spread
            // from running back and forth between cells.
            if (neighbour.fullyCovered() || neighbour.lastPropagation >= qube.lastPropagation) {
                continue;
            }
            const uint32_t generation = neighbour.existanceIndex;
            const uint8_t filled = FillDecorPossibilities(neighbour);
            // Raised only after the refill, unlike in the update step, so cells sharing the
            // neighbour's old stamp still constrain its new pieces.
            neighbour.lastPropagation = qube.lastPropagation;
            // The side facing back to this cell is cleared: filled 010010 with indexInOther 1
            // leaves 010000.
            const Propagation reached{&neighbour, entry.propagationIndex, generation,
                                      static_cast<uint8_t>(filled & ~(1u << rel.indexInOther))};
            decorPropagations.push_back(reached);
            decorToBuild.push_back(reached);
        }
        InsertSorted(decorToCollapse,
                     {&qube, entry.propagationIndex, entry.existanceIndex, qube.decorSideVariationMask});
        return true;
    }

    if (!decorToCollapse.empty()) {
        const Propagation entry = decorToCollapse.back();
        decorToCollapse.pop_back();
        Qube& qube = *entry.qube;
        if (entry.existanceIndex != qube.existanceIndex || entry.propagationIndex != qube.lastPropagation ||
            qube.possibleModules.size() == 1) {
            return true;
        }
        const Qube::Relation6 relations = graph->GetQubeRelation6(qube, entry.sideVariationMask);
        for (size_t i = 1; i < qube.possibleModules.size(); i++) {
            // The piece at the lower position wins. Counting j down means an erase shifts only
            // positions already tested, and a piece removed here can no longer knock out others.
            for (size_t j = qube.possibleModules.size() - 1; j > i; j--) {
                if (library->GetDecorOverlap(qube.possibleModules[i].orientedModule,
                                             qube.possibleModules[j].orientedModule)) {
                    RemovePossibleDecor(qube, qube.possibleModules[j], static_cast<int>(j), relations);
                }
            }
        }
        return true;
    }

    if (!decorToBuild.empty()) {
        const Propagation entry = decorToBuild.back();
        decorToBuild.pop_back();
        Qube& qube = *entry.qube;
        if (entry.existanceIndex == qube.existanceIndex && entry.propagationIndex == qube.lastPropagation) {
            builder->ApplyDecor(qube);
        }
        return true;
    }

    return false;
}

// Rebuilds the decor candidates from the settled module at position 0 and returns the sides on
// which the tested profiles differ. The cell's stamp at the time of the call decides which
// neighbours have a say.
uint8_t WaveFunctionCollapse::FillDecorPossibilities(Qube& qube) {
    if (qube.possibleModules.empty()) {
        return 0;
    }
    // Copied out before the clear; until it is put back, the list holds decor only, from position
    // 0.
    const OrientedModuleSides main = qube.possibleModules[0];
    qube.possibleModules.clear();
    if (main.orientedModule.moduleIndex >= library->modules.size()) {
        qube.possibleModules.push_back(main);
        qube.decorSideVariationMask = 0;
        return 0;
    }
    const std::vector<OrientedModule>& decors = library->modules[main.orientedModule.moduleIndex].decorModules;
    const Qube::Relation6 relations = graph->GetQubeRelation6(qube, allSides);
    const glm::vec3 position = graph->GetWorldPosition(qube);
    const int mainOrientation = main.orientedModule.orientation();

    uint8_t mask = 0;
    SideProfile reference;
    CandidateGroup group;

    for (size_t i = 0; i < decors.size(); i++) {
        OrientedModule decor = decors[i];
        // Decor is listed relative to its module, so the module's own orientation is combined with
        // it. This changes the local copy, not the library entry.
        decor.set_orientation(ModuleMath::MulOrientations(mainOrientation, decor.orientation()));
        const DecorModule& piece = library->decorModules[decor.moduleIndex];
        const uint16_t profileIndex = piece.profileIndexes[decor.orientation()];
        const float cost = static_cast<float>(piece.cost) + CandidateCostFraction(position, static_cast<int>(i));

        // Pieces with profile 0 never form a group: each is tested on its own.
        if (profileIndex == 0) {
            group.previousProfile = 0;
            group.accepted = false;
        } else if (group.Join(qube.possibleModules, profileIndex, decor, cost)) {
            continue;
        }

        const SideProfile& profile = library->sideLookups[profileIndex];
        // A hard failure is a nonzero value towards a missing neighbour. A soft failure is a value
        // that no decor of a constraining neighbour shows. After a soft failure the loop goes on,
        // because a later side may still fail hard.
        bool hard = true;
        bool soft = true;
        for (int side = 0; side < 6 && hard; side++) {
            const uint16_t value = profile.Get0(side);
            const Qube::Relation& rel = relations.r[side];
            if (!rel.exists()) {
                hard = value == 0;
            } else if (value != 0 && soft) {
                const Qube& neighbour = *rel.qube;
                // An older neighbour is ignored. One that counts but has no decor refuses any
                // nonzero value, since the search starts past its module.
                if (neighbour.lastPropagation >= qube.lastPropagation) {
                    soft = false;
                    for (size_t j = 1; j < neighbour.possibleModules.size(); j++) {
                        if (neighbour.possibleModules[j].sides.Get1(rel.indexInOther) == value) {
                            soft = true;
                            break;
                        }
                    }
                }
            }
        }
        if (!hard) {
            reference = profile;
            continue;
        }
        // Done before the soft test, so a piece the neighbours refuse at present still adds its
        // sides; one that failed hard adds none.
        mask |= DifferingSides(profile, reference);
        if (soft) group.Keep(qube.possibleModules, profile, decor, cost);
        reference = profile;
    }

    // The module must be back at position 0 before the trim, as the decor pass works from position
    // 1.
    qube.possibleModules.insert(qube.possibleModules.begin(), main);
    qube.decorSideVariationMask = mask;

    TrimNeighbours(Pass::Decor, qube, relations);
    return mask;
}

void WaveFunctionCollapse::RemovePossibleDecor(Qube& qube, const OrientedModuleSides& possibleDecor, int index,
                                               const Qube::Relation6& relations) {
    // The argument may refer to the very element being erased, so it is copied first. The erase
    // precedes the queueing so that only the remaining pieces count as still showing a value.
    const OrientedModuleSides removed = possibleDecor;
    qube.possibleModules.erase(qube.possibleModules.begin() + index);
    QueueLostSides(Pass::Decor, qube, removed, relations);
}

}  // namespace Kestrow
