// Motivation (reference counting), focus, and the step-wise state machines of bits and clusters.
#include "world/grid/grid_generator.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/log.h"
#include "util/extra_math.h"
#include "util/hex.h"

namespace Kestrow {

using Veln::Hex::HexMath;
using Veln::Hex::HexOnionIterator;
using Veln::Utils::ExtraMath;
using Veln::Utils::int3x2;

namespace {

std::string HexText(glm::ivec2 h) { return "int2(" + std::to_string(h.x) + ", " + std::to_string(h.y) + ")"; }

}  // namespace

namespace Quads::GridGeneration {

// Stops at 255, because wrapping to 0 would make a piece in use look free for recycling. The
// return value is the count after the call.
uint8_t MotivationCounter::AddMotivation(glm::ivec2 source) {
    if (count == 255) {
        engine::Log::Error("Grid motivation count is full (255) at a piece motivated from " + HexText(source));
        return count;
    }
    return ++count;
}

// Also returns 0 when there was nothing to release, so UnmotivateCluster tests for zero beforehand
// to tell that from a real last release.
uint8_t MotivationCounter::RemoveMotivation(glm::ivec2 source) {
    if (count == 0) {
        engine::Log::Error("Grid motivation released below zero from " + HexText(source));
        return count;
    }
    return --count;
}

}  // namespace Quads::GridGeneration

// An empty test means there is no limit on the work.
bool GridGenerator::KeepGoingOrTrue(const KeepGoingTest& keepGoing) const { return keepGoing ? keepGoing() : true; }

// The dictionaries hold plain pointers into pieces owned through unique_ptr, so they stay valid
// when the owning vector grows. A piece found here may have no motivations and be kept only for
// reuse.
GridBit* GridGenerator::FindBit(glm::ivec2 hexPos) const {
    const auto found = bitDict.find(hexPos);
    return found == bitDict.end() ? nullptr : found->second;
}

GridGenerator::HexPatch* GridGenerator::FindPatch(glm::ivec2 hexPos) const {
    const auto found = patchDict.find(hexPos);
    return found == patchDict.end() ? nullptr : found->second;
}

GridGenerator::HexCluster* GridGenerator::FindCluster(glm::ivec2 hexPos) const {
    const auto found = clusterDict.find(hexPos);
    return found == clusterDict.end() ? nullptr : found->second;
}

// The size test guards callers that walk both vertex lists with one index.
const GridGenerator::HexPatch* GridGenerator::FinishedPatchOf(const GridBit* bit) const {
    const HexPatch* patch = FindPatch(bit->hexPos);
    if (!patch || !patch->done() || patch->verts.size() != bit->verts.size()) return nullptr;
    return patch;
}

// Rebuilds the three dictionaries from the owning vectors, and sends bits back to the start when
// they were relaxed with a different step count.
void GridGenerator::OnEnable() {
    patchDict.clear();
    for (const auto& patch : patches) patchDict[patch->hexPos] = patch.get();
    bitDict.clear();
    std::vector<GridBit*> rebuilt;
    for (const auto& bit : bits) {
        // Only a bit past Relax can be wrong, since one still relaxing has yet to reach its count.
        // With relaxIterations at 20, a bit in Clusters with 10 steps starts again.
        if (bit->state > GridBit::State::Relax && bit->relaxationSteps != relaxIterations) {
            engine::Log::Warning("Wrongly relaxed grid bit: " + std::to_string(bit->relaxationSteps) + " instead of " +
                                 std::to_string(relaxIterations));
            ReturnBitMeshes(bit.get());
            bit->verts.clear();
            bit->relaxationSteps = 0;
            bit->clusterCount = 0;
            bit->state = GridBit::State::Verts;
            rebuilt.push_back(bit.get());
        }
        bitDict[bit->hexPos] = bit.get();
    }
    // This must be filled before the loop below, as MotivateCluster looks here first and would
    // otherwise make duplicates of stored clusters.
    clusterDict.clear();
    for (const auto& cluster : clusters) clusterDict[cluster->hexPos] = cluster.get();
    // A rebuilt bit will compose again and then release six clusters; a live one takes them now,
    // as its first motivation would have.
    for (GridBit* bit : rebuilt) {
        // An idle bit holds no clusters; MotivateBit gives it some at its next first motivation.
        if (bit->motivations == 0) continue;
        for (int i = 0; i < 6; ++i) MotivateCluster(GetBitClusterPos(bit->hexPos, i), bit->hexPos);
    }
}

// The flag is kept even without a scene object, and MotivateBit applies it when it creates one.
void GridGenerator::ShowBit(GridBit* bit, bool shown) {
    bit->active = shown;
    if (bit->object) bit->object->SetActive(shown);
}

// --- Motivation --------------------------------------------------------------------------------

GridBit* GridGenerator::MotivateBit(glm::ivec2 bitPos) {
    // A bit already known at this position keeps its progress and meshes, even if it was idle.
    // Otherwise the first idle bit is recycled, and a new one is made only when none is idle.
    GridBit* bit = FindBit(bitPos);
    if (!bit) {
        for (const auto& candidate : bits) {
            if (candidate->motivations == 0) {
                bit = candidate.get();
                break;
            }
        }
        if (bit) {
            const auto old = bitDict.find(bit->hexPos);
            // Erased only if the entry still points to this bit, so that another bit registered at
            // the old position is not lost.
            if (old != bitDict.end() && old->second == bit) bitDict.erase(old);
            // Meshes are built in the Mesh step, which ends in Done at once, so no earlier state
            // has any to return.
            if (bit->state == GridBit::State::Done) ReturnBitMeshes(bit);
            bit->verts.clear();
            bit->relaxationSteps = 0;
            bit->clusterCount = 0;
            bit->state = GridBit::State::Verts;
        } else {
            bits.push_back(std::make_unique<GridBit>());
            bit = bits.back().get();
            bit->name = "Bit " + std::to_string(bits.size() - 1);
            if (worldMeshes) {
                bit->object = &worldMeshes->NewHolderObject(bit->name, bitContainer);
                bit->object->SetActive(bit->active);
                bit->meshes.sceneParent = &bit->object->transform();
            }
        }
        const glm::vec2 plane = HexToPlane(bitPos);
        // The plane's y becomes the scene's z, with the height left at 0.
        bit->position = glm::vec3(plane.x, 0.0f, plane.y);
        if (bit->object) bit->object->transform().SetLocalPosition(bit->position);
        bit->hexPos = bitPos;
        bitDict[bitPos] = bit;
    }

    // Tested before the increment below, which would wrap the one-byte count to 0.
    if (bit->motivations == 255) {
        engine::Log::Error("Grid bit at " + HexText(bitPos) + " cannot be motivated more than 255 times");
        return bit;
    }
    if (bit->motivations++ > 0) return bit;

    // The patch is motivated before the clusters, so that the patches they ask for cannot recycle
    // it.
    MotivatePatch(bitPos, bitPos);
    ShowBit(bit, false);
    // Makes IterateBit check the patch again, since it may have been recycled while the bit was
    // idle. The bit stays hidden until then.
    bit->patchDone = false;
    // A composed bit (Mesh or Done) has released its clusters for good and needs none again;
    // motivating them here would leave motivations that nothing releases.
    if (bit->state == GridBit::State::Done || bit->state == GridBit::State::Mesh) return bit;
    for (int i = 0; i < 6; ++i) {
        HexCluster* cluster = MotivateCluster(GetBitClusterPos(bitPos, i), bitPos);
        // A cluster may have been recycled and lost its result while the bit was idle. The count
        // falls back to the first unfinished one: with a count of 4 and cluster 1 unfinished it
        // becomes 1, and later clusters no longer pass the test.
        if (!cluster->done && i < bit->clusterCount) {
            bit->clusterCount = static_cast<uint8_t>(i);
            if (bit->state > GridBit::State::Clusters) bit->state = GridBit::State::Clusters;
        }
    }
    return bit;
}

// Only the last release has an effect beyond the count. The bit stays in bitDict with its
// progress, so it can resume if it is motivated again before being recycled.
void GridGenerator::UnmotivateBit(GridBit* bit) {
    if (!bit) return;
    if (bit->motivations == 0) {
        engine::Log::Error("Grid bit at " + HexText(bit->hexPos) + " released more often than motivated");
        return;
    }
    if (--bit->motivations > 0) return;
    ShowBit(bit, false);
    // From Mesh on, the clusters were already released at composition, and a second release would
    // take away motivations held by other bits.
    if (bit->state <= GridBit::State::Compose) UnmotivateBitChildren(bit);
    UnmotivatePatch(bit->hexPos, bit->hexPos);
}

// Must walk the same six positions that MotivateBit motivated, or the counts drift apart. A
// missing cluster is logged and the rest are still released.
void GridGenerator::UnmotivateBitChildren(GridBit* bit) {
    for (int i = 0; i < 6; ++i) {
        HexCluster* cluster = FindCluster(GetBitClusterPos(bit->hexPos, i));
        if (cluster) {
            UnmotivateCluster(cluster, bit->hexPos);
        } else {
            engine::Log::Error("Grid bit at " + HexText(bit->hexPos) + " releases a cluster that does not exist");
        }
    }
}

// Follows the same order as MotivateBit: known, recycled, new. A known patch keeps its contents,
// so a finished one need not be made again.
GridGenerator::HexPatch* GridGenerator::MotivatePatch(glm::ivec2 patchPos, glm::ivec2 sourcePos) {
    HexPatch* patch = FindPatch(patchPos);
    if (!patch) {
        for (const auto& candidate : patches) {
            if (candidate->motivations.count == 0) {
                patch = candidate.get();
                break;
            }
        }
        if (patch) {
            const auto old = patchDict.find(patch->hexPos);
            if (old != patchDict.end() && old->second == patch) patchDict.erase(old);
            patch->quads.clear();
            patch->verts.clear();
            patch->quadTriCutoff = 0;
            patch->state = HexPatch::State::Verts;
        } else {
            patches.push_back(std::make_unique<HexPatch>());
            patch = patches.back().get();
        }
        patch->hexPos = patchPos;
        patchDict[patchPos] = patch;
    }
    // Unlike a bit or cluster, a patch has no children, so each call only counts. It must be
    // counted here, because at zero the next MotivatePatch could recycle it.
    patch->motivations.AddMotivation(sourcePos);
    return patch;
}

// Only lowers the count; the contents stay until MotivatePatch recycles the patch.
void GridGenerator::UnmotivatePatch(glm::ivec2 patchPos, glm::ivec2 sourcePos) {
    HexPatch* patch = FindPatch(patchPos);
    if (!patch) {
        engine::Log::Error("Grid patch at " + HexText(patchPos) + " released but not found");
        return;
    }
    patch->motivations.RemoveMotivation(sourcePos);
}

// Motivating a cluster also motivates its three patches, but only on the first motivation and only
// while it is unfinished, because a finished cluster has already released them.
GridGenerator::HexCluster* GridGenerator::MotivateCluster(glm::ivec2 clusterPos, glm::ivec2 sourcePos) {
    HexCluster* cluster = FindCluster(clusterPos);
    if (!cluster) {
        for (const auto& candidate : clusters) {
            if (candidate->motivations.count == 0) {
                cluster = candidate.get();
                break;
            }
        }
        if (cluster) {
            const auto old = clusterDict.find(cluster->hexPos);
            if (old != clusterDict.end() && old->second == cluster) clusterDict.erase(old);
            cluster->relaxationSteps = 0;
            cluster->patchCount = 0;
            cluster->relaxedVerts.clear();
            cluster->vertIndexes.clear();
            cluster->done = false;
        } else {
            clusters.push_back(std::make_unique<HexCluster>());
            cluster = clusters.back().get();
        }
        cluster->hexPos = clusterPos;
        clusterDict[clusterPos] = cluster;
    }
    const uint8_t before = cluster->motivations.count;
    const uint8_t count = cluster->motivations.AddMotivation(sourcePos);
    if (before == 0 && count == 1 && !cluster->done) {
        // The patches may have been recycled while the cluster was idle, so their completion is
        // confirmed afresh.
        cluster->patchCount = 0;
        for (int p = 0; p < 3; ++p) MotivatePatch(GetClusterPatchPos(clusterPos, p), clusterPos);
    }
    return cluster;
}

void GridGenerator::UnmotivateCluster(HexCluster* cluster, glm::ivec2 sourcePos) {
    if (!cluster) return;
    if (cluster->motivations.count == 0) {
        engine::Log::Error("Grid cluster at " + HexText(cluster->hexPos) + " released more often than motivated");
        return;
    }
    // A finished cluster gave its patches back in IterateCluster, so only an unfinished one still
    // has them to release.
    if (cluster->motivations.RemoveMotivation(sourcePos) == 0 && !cluster->done) UnmotivateClusterChildren(cluster);
}

void GridGenerator::UnmotivateClusterChildren(HexCluster* cluster) {
    for (int p = 0; p < 3; ++p) UnmotivatePatch(GetClusterPatchPos(cluster->hexPos, p), cluster->hexPos);
}

// --- Focus and the pipeline steps --------------------------------------------------------------

bool GridGenerator::IterateFocus() {
    // The flag is used up here, so one focus change leads to one pass and later calls return
    // false.
    if (!focusUpdated) return false;
    focusUpdated = false;

    int3x2 bounds;
    if (genBounds) {
        bounds = *genBounds;
    } else {
        engine::Log::Error("Grid generator has no generation bounds; focusing on the origin");
    }
    const glm::ivec3 centre = ExtraMath::Center(bounds);
    hexOrigo = HexToPatchHex(glm::ivec2(centre.x, centre.y));

    // Indexes of the bits in use before this pass. They stay valid while MotivateBit adds bits,
    // because new ones go to the end of the vector.
    std::vector<int> noted;
    for (int i = static_cast<int>(bits.size()) - 1; i >= 0; --i) {
        if (bits[static_cast<size_t>(i)]->motivations > 0) noted.push_back(i);
    }

    // Widened at both ends, so a bit whose centre lies just outside the bounds is still motivated.
    const int3x2 grown(bounds.c0 - bitExtent, bounds.c1 + bitExtent);
    HexOnionIterator spiral;
    // Rings 0 and 1 are always searched, and a hit in ring n extends the search to n + 1. If the
    // last hit is in ring 3, the limit is 4, and the walk ends after ring 4 gives nothing.
    uint32_t ringLimit = 1;
    while (spiral.layerIndex() <= ringLimit) {
        // Bit centres are 72 apart in hex coordinates, the value of GridConstants::hexDistance.
        const glm::ivec2 candidate = hexOrigo + spiral.dualPos2() * 72;
        if (ExtraMath::Contains(grown, HexMath::GetHex3(candidate))) {
            MotivateBit(candidate);
            ringLimit = std::max(ringLimit, spiral.layerIndex() + 1);
        }
        spiral.Increment();
    }

    // The new set is motivated first, so a bit that stays in focus is never recycled in between.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) UnmotivateBit(bits[static_cast<size_t>(*it)].get());
    // Recycled bits can sit anywhere in the vector, so IterateBits has to start over from the
    // first.
    bitProcessIndex = 0;
    return true;
}

// Does one step of the centre bit and returns whether more remain. It looks only at the bit's
// state; a Done bit that still waits for its patch is left to IterateBits.
bool GridGenerator::IterateGenerateCenter() {
    // The focus has already motivated the centre bit; motivating it again on every call would
    // add a motivation nothing releases (and wrap the one-byte count).
    GridBit* bit = FindBit(hexOrigo);
    if (!bit || bit->motivations == 0) bit = MotivateBit(hexOrigo);
    if (bit->done()) return false;
    IterateBit(bit, masterKeepGoing);
    return !bit->done();
}

// Does one step, or skips one bit, per call. It stays on a bit until that bit is complete, and a
// true result means the index had not yet reached the end.
bool GridGenerator::IterateBits(const KeepGoingTest& keepGoing) {
    if (bitProcessIndex >= bits.size()) return false;
    GridBit* bit = bits[bitProcessIndex].get();
    if ((bit->done() && bit->patchDone) || bit->motivations == 0) {
        ++bitProcessIndex;
    } else {
        IterateBit(bit, keepGoing);
    }
    return true;
}

// Advances the bit by one small step, so the caller can spread the work. The patch must be
// complete before the state machine moves, because the steps below read its vertices and cells.
void GridGenerator::IterateBit(GridBit* bit, const KeepGoingTest& keepGoing) {
    if (!bit) return;
    HexPatch* patch = FindPatch(bit->hexPos);
    if (!patch) {
        engine::Log::Error("Grid bit at " + HexText(bit->hexPos) + " has no patch; is it motivated?");
        return;
    }
    if (!bit->patchDone) {
        if (!patch->done()) {
            IteratePatch(patch);
            if (!patch->done()) return;
        }
        bit->patchDone = true;
        // A bit that was Done when motivated again already has its meshes and only waited for the
        // patch. Other bits are shown at the end of the Mesh step.
        if (bit->done()) ShowBit(bit, true);
    }

    switch (bit->state) {
    case GridBit::State::Verts: BitVerts(bit, patch); break;
    case GridBit::State::Relax: BitRelax(bit, patch, keepGoing); break;
    case GridBit::State::Clusters: {
        // Clusters 0 to 5 are confirmed one by one, and a count of 6 means that all are finished.
        if (bit->clusterCount > 5) {
            bit->state = GridBit::State::Compose;
            break;
        }
        const glm::ivec2 clusterPos = GetBitClusterPos(bit->hexPos, bit->clusterCount);
        HexCluster* cluster = FindCluster(clusterPos);
        if (!cluster) {
            // Only stored grid data can get here; taking the cluster keeps the release at
            // composition balanced.
            engine::Log::Warning("Grid bit at " + HexText(bit->hexPos) + " had lost its cluster " +
                                 std::to_string(bit->clusterCount) + "; making it again");
            MotivateCluster(clusterPos, bit->hexPos);
            break;
        }
        if (cluster->done) {
            ++bit->clusterCount;
        } else {
            // Neighbouring bits share clusters, so this may continue work begun by another bit, or
            // find it already finished on a later call.
            IterateCluster(cluster, keepGoing);
        }
        break;
    }
    case GridBit::State::Compose:
        // Starting again keeps the six cluster motivations, which are released when composition
        // succeeds.
        if (bit->verts.size() != patch->verts.size()) {
            engine::Log::Error("Grid bit at " + HexText(bit->hexPos) + " does not match its patch; starting it again");
            bit->relaxationSteps = 0;
            bit->clusterCount = 0;
            bit->state = GridBit::State::Verts;
            break;
        }
        if (BitCompose(bit, patch)) {
            // This is the release that MotivateBit and UnmotivateBit count on for Mesh and Done.
            // Moving the state on without it would leave the clusters motivated for good.
            UnmotivateBitChildren(bit);
            bit->state = GridBit::State::Mesh;
        } else {
            // The cluster motivations are kept, so the bit can go through the cluster check and
            // try again.
            bit->state = GridBit::State::Clusters;
        }
        break;
    case GridBit::State::Mesh:
        BitMesh(bit, patch);
        bit->state = GridBit::State::Done;
        ShowBit(bit, true);
        break;
    case GridBit::State::Done: break;
    }
}

// The phase follows from the fields, not from a stored state: confirm three patches, gather
// vertices, relax, finish. Each call does one step, so a cluster needs many calls.
void GridGenerator::IterateCluster(HexCluster* cluster, const KeepGoingTest& keepGoing) {
    if (!cluster) return;
    if (cluster->patchCount < 3) {
        // Patches are confirmed in order, and patchCount is the index of the next one to check.
        HexPatch* patch = FindPatch(GetClusterPatchPos(cluster->hexPos, cluster->patchCount));
        if (!patch) {
            engine::Log::Error("Grid cluster at " + HexText(cluster->hexPos) + " misses patch " +
                               std::to_string(cluster->patchCount));
            return;
        }
        if (patch->done()) {
            ++cluster->patchCount;
        } else {
            IteratePatch(patch);
        }
    } else if (cluster->vertIndexes.empty()) {
        // The gathering step is repeated on later calls for as long as vertIndexes stays empty.
        ClusterGather(cluster);
    } else if (cluster->relaxationSteps >= relaxIterations) {
        // The release and the done flag belong together: UnmotivateCluster releases the patches of
        // any cluster that is not done, so leaving the flag unset would release them twice.
        UnmotivateClusterChildren(cluster);
        cluster->done = true;
    } else {
        ClusterRelax(cluster, keepGoing);
    }
}

}  // namespace Kestrow
