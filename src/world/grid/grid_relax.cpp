// Relaxation (every cell pulled toward a unit square), cluster gathering, composition of a bit
// from its own relaxation and its six clusters' (so that seams agree), and the bit meshes.
#include <algorithm>
#include <cmath>

#include "core/module_math.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "util/extra_math.h"
#include "util/hex.h"
#include "util/pools.h"
#include "world/grid/grid_generator.h"

namespace Kestrow {

using Veln::Hex::HexMath;
using Veln::Utils::ExtraMath;
using Veln::Utils::ListPool;

namespace {

std::string HexText(glm::ivec2 h) { return "int2(" + std::to_string(h.x) + ", " + std::to_string(h.y) + ")"; }

// Unsigned angle from 0 to 180 degrees; BitCompose works out the side itself. A vector of almost
// no length gives 0, which is what the centre vertex of a patch gets.
float AngleDegrees(glm::vec2 a, glm::vec2 b) {
    const float lengths = std::sqrt(a.x * a.x + a.y * a.y) * std::sqrt(b.x * b.x + b.y * b.y);
    if (lengths < 1e-15f) return 0.0f;
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
    const float cosine = std::clamp((a.x * b.x + a.y * b.y) / lengths, -1.0f, 1.0f);
    return std::acos(cosine) * 57.29578f;
}

}  // namespace

// One square-fitting pass over a list of cells, accumulated into deltas. Each cell proposes the
// unit square centred on its mean and turned to fit it best; every corner collects the move to
// its proposed place. indexMap (may be null) maps cell bytes to positions.
static void AccumulateSquareFit(const std::vector<glm::vec2>& X, std::vector<glm::vec2>& deltas,
                                const std::vector<uint8_t>& cells, const int16_t* indexMap, size_t mapSize) {
    const size_t count = X.size();
    for (size_t q = 0; q + 4 <= cells.size(); q += 4) {
        size_t ia = cells[q], ib = cells[q + 1], ic = cells[q + 2], id = cells[q + 3];
        if (indexMap) {
            // Through the map, a cell byte is an index within one patch and becomes an index into
            // the positions shared by the cluster.
            if (ia >= mapSize || ib >= mapSize || ic >= mapSize || id >= mapSize) continue;
            ia = static_cast<size_t>(indexMap[ia]);
            ib = static_cast<size_t>(indexMap[ib]);
            ic = static_cast<size_t>(indexMap[ic]);
            id = static_cast<size_t>(indexMap[id]);
        }
        // Also catches a negative map entry, which turns into a huge value when cast to size_t.
        if (ia >= count || ib >= count || ic >= count || id >= count) continue;
        const glm::vec2 A = X[ia], B = X[ib], C = X[ic], D = X[id];
        const glm::vec2 M = (((A + B) + C) + D) / 4.0f;
        // Turns every corner back onto the place of A and adds them up. In a perfect square all
        // four agree; otherwise the sum points along the best compromise for A. Only its direction
        // is kept, and the length is set to the fixed distance from centre to corner.
        glm::vec2 u =
            (((A - M) + ExtraMath::Rotate2D270(B - M)) + ExtraMath::Rotate2D180(C - M)) + ExtraMath::Rotate2D90(D - M);
        // Written as a negated comparison so that a NaN length is skipped as well.
        const float lengthSquared = u.x * u.x + u.y * u.y;
        // A cell wound the wrong way round can cancel out exactly; it has no best square.
        if (!(lengthSquared >= 1e-12f)) continue;
        u = (u / std::sqrt(lengthSquared)) * GridGenerator::diagonal;
        // Only deltas are written here, so all cells of a pass see the same positions. A corner
        // shared by several cells collects the sum of their moves.
        deltas[ia] += (M + u) - A;
        deltas[ib] += (M + ExtraMath::Rotate2D90(u)) - B;
        deltas[ic] += (M + ExtraMath::Rotate2D180(u)) - C;
        deltas[id] += (M + ExtraMath::Rotate2D270(u)) - D;
    }
}

// Moves each position by a fraction of its collected pull and clears the entry. The buffer is
// shared by all bits and clusters, so it must be zero again after every step; it must also be at
// least as long as X.
static void ApplyDeltas(std::vector<glm::vec2>& X, std::vector<glm::vec2>& deltas) {
    for (size_t i = 0; i < X.size(); ++i) {
        X[i] += GridGenerator::relaxFactor * deltas[i];
        deltas[i] = glm::vec2(0.0f);
    }
}

void GridGenerator::SquareFitStep(std::vector<glm::vec2>& positions, const std::vector<uint8_t>& cells) {
    // The buffer only ever grows. Entries past the current positions are still zero from earlier
    // steps.
    if (deltas.size() < positions.size()) deltas.resize(positions.size(), glm::vec2(0.0f));
    AccumulateSquareFit(positions, deltas, cells, nullptr, 0);
    ApplyDeltas(positions, deltas);
}

// Places the vertices on the plane relative to the patch centre, in the same order as in the
// patch, so that the patch's cell bytes index these positions too.
void GridGenerator::BitVerts(GridBit* bit, const HexPatch* patch) {
    bit->verts.clear();
    for (const glm::ivec2 v : patch->verts) bit->verts.push_back(HexToPlane(v - patch->hexPos));
    bit->state = GridBit::State::Relax;
}

// Runs relaxation steps until the limit is reached or keepGoing says stop. The step count lives in
// the bit, so a later call carries on where this one ended. The move to Clusters happens on the
// next call after the last step, not in the same one.
void GridGenerator::BitRelax(GridBit* bit, const HexPatch* patch, const KeepGoingTest& keepGoing) {
    if (bit->relaxationSteps >= relaxIterations) {
        bit->state = GridBit::State::Clusters;
        return;
    }
    // The cells index both lists alike, so a difference in length means the patch was remade with
    // other vertices. The bit then goes back to Verts with its count at zero.
    if (bit->verts.size() != patch->verts.size()) {
        engine::Log::Error("Grid bit at " + HexText(bit->hexPos) + " holds " + std::to_string(bit->verts.size()) +
                           " positions for " + std::to_string(patch->verts.size()) + " vertices; starting it again");
        bit->relaxationSteps = 0;
        bit->state = GridBit::State::Verts;
        return;
    }
    while (bit->relaxationSteps < relaxIterations && KeepGoingOrTrue(keepGoing)) {
        ++bit->relaxationSteps;
        SquareFitStep(bit->verts, patch->quads);
    }
}

// Collects the vertices of the three patches around a cluster into one list without doubles, so
// that borders are relaxed as one surface. For each patch, vertIndexes maps a patch vertex to its
// place in that list, with the three maps laid end to end at patchVertOffsets. All three patches
// must be finished; otherwise patchCount is reset and nothing is gathered.
void GridGenerator::ClusterGather(HexCluster* cluster) {
    const glm::ivec3 k = HexMath::GetHex3(cluster->hexPos);
    const HexPatch* patchesOf[3];
    for (int p = 0; p < 3; ++p) {
        patchesOf[p] = FindPatch(GetClusterPatchPos(cluster->hexPos, p));
        if (!patchesOf[p] || !patchesOf[p]->done()) {
            engine::Log::Error("Grid cluster at " + HexText(cluster->hexPos) +
                               " is missing a finished patch; gathering later");
            cluster->patchCount = 0;
            return;
        }
    }
    // Three patches of at most 256 vertices each give at most 768, which also fits the 16-bit map
    // entries.
    std::vector<glm::ivec2>* G = ListPool<glm::ivec2>::Get(768);
    cluster->vertIndexes.clear();
    for (int p = 0; p < 3; ++p) {
        cluster->patchVertOffsets[p] = static_cast<int>(cluster->vertIndexes.size());
        for (const glm::ivec2 v : patchesOf[p]->verts) {
            const glm::ivec3 cube = HexMath::GetHex3(v);
            size_t index;
            // The first patch has nothing to be compared with, and vertices off the three lines
            // through the centre cannot lie on a shared border. Skipping the search for them keeps
            // the linear find to a few vertices.
            if (p == 0 || (cube.x != k.x && cube.y != k.y && cube.z != k.z)) {
                index = G->size();
                G->push_back(v);
            } else {
                // On a line through the centre: the border with an earlier patch, where the
                // vertex may already be gathered.
                const auto found = std::find(G->begin(), G->end(), v);
                // When nothing is found this is the current size of G, exactly the place the
                // vertex gets from the push on the next line.
                index = static_cast<size_t>(found - G->begin());
                if (found == G->end()) G->push_back(v);
            }
            cluster->vertIndexes.push_back(static_cast<int16_t>(index));
        }
    }
    cluster->relaxedVerts.clear();
    for (const glm::ivec2 g : *G) cluster->relaxedVerts.push_back(HexToPlane(g - cluster->hexPos));
    ListPool<glm::ivec2>::Return(G);
}

// Relaxes the gathered positions with the cells of all three patches. The patches are looked up
// afresh on every call, since they may have gone since gathering; each must still have as many
// vertices as its part of vertIndexes. If not, the cluster is emptied so that it is gathered
// again.
void GridGenerator::ClusterRelax(HexCluster* cluster, const KeepGoingTest& keepGoing) {
    const HexPatch* patchesOf[3];
    for (int p = 0; p < 3; ++p) {
        patchesOf[p] = FindPatch(GetClusterPatchPos(cluster->hexPos, p));
        const int offset = cluster->patchVertOffsets[p];
        // A patch's part ends where the next one starts; the last ends with the list.
        const int end = p < 2 ? cluster->patchVertOffsets[p + 1] : static_cast<int>(cluster->vertIndexes.size());
        if (!patchesOf[p] || !patchesOf[p]->done() || static_cast<int>(patchesOf[p]->verts.size()) != end - offset) {
            engine::Log::Error("Grid cluster at " + HexText(cluster->hexPos) +
                               " lost a patch while relaxing; starting it again");
            cluster->patchCount = 0;
            cluster->relaxationSteps = 0;
            cluster->vertIndexes.clear();
            cluster->relaxedVerts.clear();
            return;
        }
    }
    while (KeepGoingOrTrue(keepGoing)) {
        if (cluster->relaxationSteps >= relaxIterations) break;
        ++cluster->relaxationSteps;
        if (deltas.size() < cluster->relaxedVerts.size()) deltas.resize(cluster->relaxedVerts.size(), glm::vec2(0.0f));
        // All three patches are accumulated before any position moves, so a border vertex is
        // pulled from both sides within the same step. Applying after each patch would favour the
        // one that came first.
        for (int p = 0; p < 3; ++p) {
            const int offset = cluster->patchVertOffsets[p];
            AccumulateSquareFit(cluster->relaxedVerts, deltas, patchesOf[p]->quads,
                                cluster->vertIndexes.data() + offset, patchesOf[p]->verts.size());
        }
        ApplyDeltas(cluster->relaxedVerts, deltas);
    }
}

// Blends the bit's own relaxation with those of the two clusters nearest each vertex. It turns
// bit->verts from positions relative to the bit into positions on the whole plane, so it must run
// just once on freshly relaxed vertices. It returns false, with no vertex moved, if a cluster is
// unavailable.
bool GridGenerator::BitCompose(GridBit* bit, const HexPatch* patch) {
    const HexCluster* around[6];
    for (int i = 0; i < 6; ++i) {
        around[i] = FindCluster(GetBitClusterPos(bit->hexPos, i));
        if (!around[i] || !around[i]->done || around[i]->relaxedVerts.empty()) {
            engine::Log::Error("Grid bit at " + HexText(bit->hexPos) + " lost cluster " + std::to_string(i) +
                               " before composing; waiting for it again");
            // Lowers the count to the first unusable cluster, so waiting resumes there; the
            // minimum makes sure it never rises.
            bit->clusterCount = static_cast<uint8_t>(std::min<int>(bit->clusterCount, i));
            return false;
        }
    }
    const std::array<glm::vec2, 6>& g = ModuleMath::baryVectors;
    const glm::vec2 a = HexToPlane(glm::ivec2(1, -1));
    const glm::vec2 B = HexToPlane(bit->hexPos);
    // The place of this patch among a cluster's three depends on the sector: sectors 0 and 3 use
    // z, 1 and 4 use y, 2 and 5 use x.
    auto entryOffset = [](const HexCluster* c, int sector) {
        switch (sector % 3) {
        case 0: return c->patchVertOffsets.z;
        case 1: return c->patchVertOffsets.y;
        default: return c->patchVertOffsets.x;
        }
    };

    for (size_t i = 0; i < bit->verts.size(); ++i) {
        // Uses the unrelaxed lattice position on purpose: sector and weights must depend only on
        // where the vertex lies in the lattice, not on how far relaxation moved it.
        const glm::vec2 v = HexToPlane(patch->verts[i] - patch->hexPos);
        float t = AngleDegrees(v, a);
        // The cross product tells the side of the reference direction, giving a signed angle. At
        // -30 degrees, for example, the next line gets 330 / 60 = 5.5 and so sector 5; the clamp
        // keeps a rounded result within the six clusters.
        if (!(v.x * a.y - v.y * a.x >= 0.0f)) t = -t;
        int s = static_cast<int>(std::floor(std::fmod(t + 360.0f, 360.0f) / 60.0f));
        s = std::clamp(s, 0, 5);
        const int sl = (s + 1) % 6;
        const HexCluster* K = around[s];
        const HexCluster* L = around[sl];
        glm::ivec2 offsetK = GetClusterOffset();
        // The cluster offsets are successive turns of a single offset, so turning it s times gives
        // that of cluster s, and one more turn gives that of the next.
        for (int r = 0; r < s; ++r) offsetK = HexMath::RotateCW(offsetK);
        const glm::ivec2 offsetL = HexMath::RotateCW(offsetK);
        const glm::vec2 u = HexToPlane(offsetK);
        const glm::vec2 w = HexToPlane(offsetL);

        // ClusterGather appended the vertices in patch order, so vertex i of this patch sits i
        // entries after the patch's offset.
        const size_t entryK = i + static_cast<size_t>(entryOffset(K, s));
        const size_t entryL = i + static_cast<size_t>(entryOffset(L, sl));
        if (entryK >= K->vertIndexes.size() || entryL >= L->vertIndexes.size()) continue;
        const size_t indexK = static_cast<size_t>(K->vertIndexes[entryK]);
        const size_t indexL = static_cast<size_t>(L->vertIndexes[entryL]);
        if (indexK >= K->relaxedVerts.size() || indexL >= L->relaxedVerts.size()) continue;
        const glm::vec2 rK = K->relaxedVerts[indexK];
        const glm::vec2 rL = L->relaxedVerts[indexL];
        const glm::vec2 rB = bit->verts[i];

        const glm::vec2 gB = g[s];
        const glm::vec2 gK = g[(s + 2) % 6];
        const glm::vec2 gL = g[(s + 4) % 6];
        const glm::vec2 vu = v - u;
        const glm::vec2 vw = v - w;
        // Each weight is a distance along one direction from a point where it is zero: wB vanishes
        // at the centre of K, wK at the centre of L, and wL at the bit's own centre.
        const float wB = vu.x * gB.x + vu.y * gB.y;
        const float wK = vw.x * gK.x + vw.y * gK.y;
        const float wL = v.x * gL.x + v.y * gL.y;
        // Each relaxed position is relative to its own centre, so the cluster offsets u and w are
        // added before weighting, and B moves the result to its place on the plane.
        bit->verts[i] = ((B + wB * rB) + wK * (u + rK)) + wL * (w + rL);
    }
    return true;
}

// Builds the visible meshes, with five vertices per cell: its corners and its centre. Corners are
// not shared between cells because each needs its own uv1 value. It expects positions already
// composed, since it subtracts the bit's place on the plane again.
void GridGenerator::BitMesh(GridBit* bit, const HexPatch* patch) {
    const glm::vec2 B = HexToPlane(bit->hexPos);
    const int vertCount = static_cast<int>(patch->verts.size());
    std::vector<glm::vec3>* positions = ListPool<glm::vec3>::Get(vertCount);
    std::vector<glm::vec2>* uv0 = ListPool<glm::vec2>::Get(vertCount);
    std::vector<glm::vec2>* uv1 = ListPool<glm::vec2>::Get(vertCount);
    std::vector<int>* triangles = ListPool<int>::Get(vertCount * 6 / 4);
    static const glm::vec2 cornerUv[4] = {glm::vec2(-1.0f, -1.0f), glm::vec2(-1.0f, 1.0f), glm::vec2(1.0f, 1.0f),
                                          glm::vec2(1.0f, -1.0f)};

    // Writes the collected cells into a mesh object tied to bit->meshes, which ReturnBitMeshes
    // later gives back. Without a mesh pool it only empties the lists, and the error is logged
    // once after the loop.
    auto flush = [&]() {
        if (worldMeshes) {
            MeshObject* object = worldMeshes->GetMeshFilter(&bit->meshes);
            object->renderer->SetSharedMaterial(gridMaterial);
            // The ground plane's lines lie under everything and cast nothing.
            object->renderer->castShadows = false;
            object->renderer->receiveShadows = false;
            object->gameObject->layer = gridLayer;
            engine::Mesh& mesh = *object->sharedMesh();
            mesh.Clear();
            mesh.vertices.assign(positions->begin(), positions->end());
            mesh.uv.assign(uv0->begin(), uv0->end());
            mesh.uv2.assign(uv1->begin(), uv1->end());
            // Indices are narrowed to 16 bits, so a mesh may hold at most 65536 vertices, or 13107
            // cells of five; meshQuadCount must stay within that.
            for (const int index : *triangles) mesh.triangles.push_back(static_cast<uint16_t>(index));
            mesh.RecalculateBounds();
            mesh.UploadMeshData();
        }
        positions->clear();
        uv0->clear();
        uv1->clear();
        triangles->clear();
    };

    int cellsInMesh = 0;
    for (size_t q = 0; q + 4 <= patch->quads.size(); q += 4) {
        // First vertex of this cell within the current mesh. It counts from the last flush, not
        // from the start of the patch, because each mesh has its own vertex list.
        const int k = 5 * cellsInMesh;
        glm::vec3 sumPosition(0.0f);
        glm::vec2 sumLattice(0.0f);
        for (int c = 0; c < 4; ++c) {
            const uint8_t index = patch->quads[q + c];
            const glm::vec2 p = bit->verts[index] - B;
            const glm::vec3 position(p.x, 0.0f, p.y);
            const glm::vec2 lattice(patch->verts[index]);
            positions->push_back(position);
            uv0->push_back(lattice);
            uv1->push_back(cornerUv[c]);
            sumPosition += position;
            sumLattice += lattice;
        }
        // The centre gets the mean of the corners, and in uv1 the value 0 between corners at -1
        // and 1, so uv1 tells how near a point is to the cell's edge.
        positions->push_back(sumPosition / 4.0f);
        uv0->push_back(sumLattice / 4.0f);
        uv1->push_back(glm::vec2(0.0f));
        // Four triangles in a fan around the centre k + 4, one for each side of the cell.
        const int added[12] = {k, k + 1, k + 4, k + 1, k + 2, k + 4, k + 2, k + 3, k + 4, k + 3, k, k + 4};
        triangles->insert(triangles->end(), added, added + 12);
        ++cellsInMesh;
        // True once the mesh holds meshQuadCount cells: with a count of 100, the hundredth cell
        // has k = 495 = 5 * 99. Flushing empties the lists, so the cell count must restart with
        // them.
        if (k >= 5 * (meshQuadCount - 1)) {
            flush();
            cellsInMesh = 0;
        }
    }
    // Writes the last, partly filled mesh; nothing is left when the cells divide evenly.
    if (cellsInMesh > 0) flush();
    if (!worldMeshes)
        engine::Log::Error("Grid bit at " + HexText(bit->hexPos) + " has no mesh pool; its cells are not shown");

    ListPool<glm::vec3>::Return(positions);
    ListPool<glm::vec2>::Return(uv0);
    ListPool<glm::vec2>::Return(uv1);
    ListPool<int>::Return(triangles);
}

// Gives the meshes that BitMesh took back to the pool. With no pool there is nowhere to return
// them, so only the list of children is emptied.
void GridGenerator::ReturnBitMeshes(GridBit* bit) {
    if (worldMeshes) {
        worldMeshes->ReturnMeshFilters(&bit->meshes);
    } else {
        bit->meshes.children.clear();
    }
}

}  // namespace Kestrow
