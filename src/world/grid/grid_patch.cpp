// Patch topology: the integer vertices and cells of one hexagon of the grid, made step by step
// from an authored custom patch or from a triangular lattice whose triangles are merged pairwise
// at random (seeded from the centre), subdivided into four-sided cells and sorted for lookups.
#include <algorithm>
#include <cassert>
#include <unordered_map>

#include "engine/log.h"
#include "util/hex.h"
#include "util/pools.h"
#include "world/grid/grid_generator.h"
#include "world/grid/grid_random.h"

namespace Kestrow {

using Quads::GridGeneration::CustomGridPatch;
using Quads::GridGeneration::GridRandom;
using Quads::GridGeneration::HashCube;
using Quads::GridGeneration::HashPair;
using Veln::Hex::HexMath;
using Veln::Hex::HexOnionIterator;
using Veln::Utils::DictPool;
using Veln::Utils::ListPool;

namespace {

std::string HexText(glm::ivec2 h) { return "int2(" + std::to_string(h.x) + ", " + std::to_string(h.y) + ")"; }

}  // namespace

// Advances the patch by one unit of work per call, so the caller must call repeatedly until the
// state is Done. Most states take a single call, but Quadrangulate merges just one pair of
// triangles per call and keeps its state until no pair is left. A null patch or a finished one is
// left untouched.
void GridGenerator::IteratePatch(HexPatch* patch) {
    if (!patch) return;
    switch (patch->state) {
    case HexPatch::State::Verts: PatchVerts(patch); break;
    case HexPatch::State::Triangulate: PatchTriangulate(patch); break;
    case HexPatch::State::Quadrangulate: PatchQuadrangulate(patch); break;
    case HexPatch::State::Subdivide: PatchSubdivide(patch); break;
    case HexPatch::State::Sort: PatchSort(patch); break;
    case HexPatch::State::Done: break;
    }
}

void GridGenerator::PatchVerts(HexPatch* patch) {
    const glm::ivec3 centre = HexMath::GetHex3(patch->hexPos);
    const glm::ivec3 c = HexToGridCentroid(centre);
    // Seeded from the patch's own centre, so remaking the patch repeats its choices. The draws
    // below come in a fixed order, patch first and orientation second; swapping them would change
    // the grid produced for a given position.
    GridRandom random(HashCube(centre));
    const glm::ivec3 d = centre - c;

    const CustomGridPatch* custom = nullptr;
    int orientation = 0;
    if (customGridLibrary) {
        const CustomGridLibrary& library = *customGridLibrary;
        auto curve = [&]() {
            // Seeded from the centroid rather than the patch, so every curve patch around the same
            // centroid makes the same draw from the curve list and their shapes belong together.
            GridRandom centroidRandom(HashCube(c));
            return library.GetRandom(library.centroidCurvePatches, centroidRandom);
        };
        // The patch sits on the centroid itself. This must be tested first, because three equal
        // components would also satisfy each of the pairwise tests below.
        if (d.x == d.y && d.y == d.z) {
            custom = library.GetRandom(library.centroidPatches, random);
            // Orientations 0 to 5 are plain turns and 6 to 11 are mirrored turns; PlaceCustomPatch
            // splits them at 6.
            orientation = static_cast<int>(random.Draw(12));
        } else if (d.x == d.y && (d.x == 72 || d.x == -72)) {
            custom = curve();
            orientation = d.x < 1 ? 0 : 3;
        } else if (d.x == d.y) {
            custom = library.GetRandom(library.straightPatches, random);
            // Gives 0, 3, 6 or 9: unturned or three turns, each plain or mirrored. The other two
            // axes add 1 or 2 to the same four values, which turns the patch onto their line.
            orientation = 3 * static_cast<int>(random.Draw(4));
        } else if (d.y == d.z && (d.z == 72 || d.z == -72)) {
            custom = curve();
            // The sign is read from x although the test is on z. Cube components sum to zero, so y
            // = z = 72 means x = -144 and orientation 1, while y = z = -72 means x = 144 and
            // orientation 4.
            orientation = d.x < 1 ? 1 : 4;
        } else if (d.y == d.z) {
            custom = library.GetRandom(library.straightPatches, random);
            orientation = 3 * static_cast<int>(random.Draw(4)) + 1;
        } else if (d.z == d.x && (d.z == 72 || d.z == -72)) {
            custom = curve();
            orientation = d.z > 0 ? 5 : 2;
        } else if (d.z == d.x) {
            custom = library.GetRandom(library.straightPatches, random);
            orientation = 3 * static_cast<int>(random.Draw(4)) + 2;
        } else if (IsNewGrid(centre)) {
            // Away from the three axes an authored patch is drawn only where IsNewGrid holds.
            // Elsewhere custom stays null and the procedural lattice below is made instead.
            custom = library.GetRandom(library.genericPatches, random);
            orientation = static_cast<int>(random.Draw(12));
        }
    } else {
        engine::Log::Error("Grid generator has no custom grid library; making the procedural patch at " +
                           HexText(patch->hexPos));
    }

    if (custom) {
        PlaceCustomPatch(patch, *custom, orientation);
        return;
    }

    const int s = GetSubdivisions(patch->hexPos);
    patch->subdivisions = static_cast<uint8_t>(s);
    // Rings and spacing change in opposite directions so that their product, the reach of the
    // patch, stays 72: s = 1 gives 4 rings at 18, and s = 2 gives 2 rings at 36. Each later
    // subdivision halves the edges, which brings both back to a spacing of 9.
    const int rings = 8 >> s;
    const int spacing = 9 << s;
    HexOnionIterator spiral;
    // Pushes the centre first and then ring after ring. PatchTriangulate computes vertex indices
    // from this order alone, so it must not change. Four rings give 1 + 6 + 12 + 18 + 24 = 61
    // vertices.
    while (static_cast<int>(spiral.layerIndex()) <= rings) {
        patch->verts.push_back(patch->hexPos + spiral.hexPos2() * spacing);
        spiral.Increment();
    }
    patch->state = HexPatch::State::Triangulate;
}

// Copies an authored patch into place, turned and possibly mirrored. The copied cells index the
// vertices from zero, so the patch must have no vertices or cells yet. Triangulation is skipped,
// since the authored data already holds triangles up to the cutoff and four-sided cells after it.
void GridGenerator::PlaceCustomPatch(HexPatch* patch, const CustomGridPatch& custom, int orientation) {
    glm::ivec3 rows[3] = {glm::ivec3(1, 0, 0), glm::ivec3(0, 1, 0), glm::ivec3(0, 0, 1)};
    const bool mirror = orientation >= 6;
    if (mirror) {
        // Swapping the images of the x and y axes is the mirror; the remaining 0 to 5 turns are
        // applied after it. Orientation 9, for example, becomes a mirror followed by three turns.
        std::swap(rows[0], rows[1]);
        orientation -= 6;
    }
    for (glm::ivec3& row : rows) {
        for (int i = 0; i < orientation; ++i) row = HexMath::RotateCW(row);
    }
    for (const glm::ivec2 v : custom.verts) {
        const glm::ivec3 cube = HexMath::GetHex3(v);
        // The rows hold where each cube axis ends up, so this sum applies the whole turn and
        // mirror to a vertex at once. Only x and y are stored, as z follows from them.
        const glm::ivec3 placed = cube.x * rows[0] + cube.y * rows[1] + cube.z * rows[2];
        patch->verts.push_back(patch->hexPos + glm::ivec2(placed.x, placed.y));
    }
    if (!mirror) {
        patch->quads.insert(patch->quads.end(), custom.quads.begin(), custom.quads.end());
    } else {
        // A mirror reverses the winding; reversing each cell keeps them clockwise.
        for (size_t i = 0; i + 3 <= custom.quadTriCutoff; i += 3) {
            patch->quads.push_back(custom.quads[i + 2]);
            patch->quads.push_back(custom.quads[i + 1]);
            patch->quads.push_back(custom.quads[i]);
        }
        // Cells after the cutoff have four corners, so they need their own stride. Both loops keep
        // triangles first and cells in their old order, which is why the authored cutoff can be
        // copied unchanged below.
        for (size_t i = custom.quadTriCutoff; i + 4 <= custom.quads.size(); i += 4) {
            patch->quads.push_back(custom.quads[i + 3]);
            patch->quads.push_back(custom.quads[i + 2]);
            patch->quads.push_back(custom.quads[i + 1]);
            patch->quads.push_back(custom.quads[i]);
        }
    }
    patch->subdivisions = custom.subdivisions;
    patch->quadTriCutoff = custom.quadTriCutoff;
    patch->state = HexPatch::State::Quadrangulate;
}

// Fills the lattice with triangles, joining each ring to the one inside it by index arithmetic.
// Ring i starts at 3i(i - 1) + 1, so rings 1, 2 and 3 start at 1, 7 and 19. A patch of r rings
// gets 6r² triangles, 96 for four rings.
void GridGenerator::PatchTriangulate(HexPatch* patch) {
    const int rings = 8 >> patch->subdivisions;
    std::vector<uint8_t>& quads = patch->quads;
    auto add = [&](int a, int b, int c) {
        quads.push_back(static_cast<uint8_t>(a));
        quads.push_back(static_cast<uint8_t>(b));
        quads.push_back(static_cast<uint8_t>(c));
    };
    for (int i = 1; i <= rings; ++i) {
        const int thisStart = 3 * i * (i - 1) + 1;
        const int thisCount = 6 * i;
        // The centre counts as a ring of one vertex, so every inner index of the first ring wraps
        // to 0; its first triangle is (0, 1, 2).
        const int prevStart = i == 1 ? 0 : 3 * (i - 1) * (i - 2) + 1;
        const int prevCount = i == 1 ? 1 : 6 * (i - 1);
        int po = 0;
        int to = 0;
        for (int side = 0; side < 6; ++side) {
            for (int j = 0; j < i; ++j) {
                // Triangle with its base on the outer ring. The modulo closes the ring: on ring 2
                // the last side ends at (10 + 1 + 1) % 12 = 0, the ring's first vertex again.
                add(prevStart + (po + j) % prevCount, thisStart + (to + j) % thisCount,
                    thisStart + (to + j + 1) % thisCount);
                // The gaps between those triangles are filled by ones with their base on the inner
                // ring, one fewer per side. On ring 2, side 0 gives (1, 7, 8), (8, 2, 1) and (2,
                // 8, 9).
                if (j < i - 1) {
                    add(thisStart + (to + j + 1) % thisCount, prevStart + (po + j + 1) % prevCount,
                        prevStart + (po + j) % prevCount);
                }
            }
            // A side spans i - 1 steps on the inner ring but i steps on the outer one, so the two
            // offsets advance at different rates.
            po += i - 1;
            to += i;
        }
    }
    patch->quadTriCutoff = static_cast<uint16_t>(quads.size());
    patch->state = HexPatch::State::Quadrangulate;
}

// Merges one pair of neighbouring triangles into a four-sided cell and returns, or moves on to
// Subdivide when no pair can be merged. The list keeps its remaining triangles in the first
// quadTriCutoff bytes and its four-sided cells after them. Triangles left without a partner are
// split up by PatchSubdivide.
void GridGenerator::PatchQuadrangulate(HexPatch* patch) {
    const int n = patch->quadTriCutoff;
    // With no triangles there is nothing to draw from, and the modulo by n inside DrawStart would
    // divide by zero.
    if (n == 0) {
        patch->state = HexPatch::State::Subdivide;
        return;
    }
    std::vector<uint8_t>& quads = patch->quads;
    // The count n is part of the seed. It drops by 6 with each merge, so successive calls on the
    // same patch get different starting edges while the whole sequence stays repeatable.
    GridRandom random(HashPair(patch->hexPos) - static_cast<uint32_t>(n));
    const int start = static_cast<int>(random.DrawStart(static_cast<uint32_t>(n)));
    for (int i = 0; i < n; ++i) {
        // Each index p stands for one triangle edge, from the corner before p to p itself.
        // Starting at a random edge and wrapping visits every edge once, so the state moves on
        // only after all have been tried.
        const int p = (i + start) % n;
        const int k = p % 3;
        const int t = p - k;
        const uint8_t a = quads[t + k];
        const uint8_t b = quads[t + (k + 2) % 3];
        const uint8_t c = quads[t + (k + 1) % 3];
        // An edge with both ends on the border is never removed, so the outline shared with the
        // next patch stays as it is.
        if (IsBorder(patch->verts[b]) && IsBorder(patch->verts[a])) continue;
        for (int m = 1; 3 * m < n; ++m) {
            const int u = (t + 3 * m) % n;
            for (int j = 0; j < 3; ++j) {
                const uint8_t P = quads[u + j];
                const uint8_t Q = quads[u + (j + 1) % 3];
                const uint8_t R = quads[u + (j + 2) % 3];
                // Neighbours with the same winding run along their shared edge in opposite
                // directions. This triangle goes from b to a, so the partner must go from a to b,
                // which leaves Q as its far corner.
                if (P != b || R != a) continue;
                const int later = std::max(t, u);
                const int earlier = std::min(t, u);
                // The later triangle goes first, so that the offset of the earlier one still
                // holds. The corners were copied out above and do not depend on the erased bytes.
                quads.erase(quads.begin() + later, quads.begin() + later + 3);
                quads.erase(quads.begin() + earlier, quads.begin() + earlier + 3);
                // Walking a, c, b, Q goes round both triangles with the shared edge a-b left
                // inside, which keeps their winding.
                quads.push_back(a);
                quads.push_back(c);
                quads.push_back(b);
                quads.push_back(Q);
                patch->quadTriCutoff = static_cast<uint16_t>(patch->quadTriCutoff - 6);
                return;
            }
        }
    }
    patch->state = HexPatch::State::Subdivide;
}

// Splits every cell once per level: a four-sided cell into four and a triangle into three, so
// after the first level only four-sided cells remain. New corners are edge midpoints and cell
// centres. Each level is checked against the 256-vertex limit before anything is changed, so
// stopping leaves the previous level whole.
void GridGenerator::PatchSubdivide(HexPatch* patch) {
    std::vector<glm::ivec2>& verts = patch->verts;
    std::vector<uint8_t>& quads = patch->quads;
    std::unordered_map<glm::ivec2, uint8_t>* midpoints =
        DictPool<glm::ivec2, uint8_t>::Get(static_cast<int>(4 * verts.size()));
    bool overflow = false;

    // Index of the midpoint of p-q: shared with the other cell of the edge through the table.
    auto midpoint = [&](uint8_t p, uint8_t q) -> uint8_t {
        const glm::ivec2 m = (verts[p] + verts[q]) / 2;
        const auto found = midpoints->find(m);
        if (found != midpoints->end()) {
            const uint8_t index = found->second;
            // An inner edge has just two cells: the first adds the midpoint, the second finds it
            // and removes the entry. Edges met once, on the outline, keep theirs.
            midpoints->erase(found);
            return index;
        }
        const uint8_t index = static_cast<uint8_t>(verts.size());
        verts.push_back(m);
        midpoints->emplace(m, index);
        return index;
    };
    auto centre = [&](glm::ivec2 sum, int count) -> uint8_t {
        const uint8_t index = static_cast<uint8_t>(verts.size());
        verts.push_back(sum / count);
        return index;
    };

    for (int level = 0; level < patch->subdivisions; ++level) {
        const size_t cutoff = patch->quadTriCutoff;
        const size_t triangles = cutoff / 3;
        const size_t cells = (quads.size() - cutoff) / 4;
        // Every level adds at most one vertex per edge and per face; stop before the one-byte
        // indices would wrap (procedural patches peak well below; authored ones are checked on load).
        const size_t worstCase = verts.size() + 3 * triangles + 4 * cells + triangles + cells;
        if (worstCase > 256) {
            size_t exactEdges = 0;
            {
                std::vector<std::pair<int, int>> edges;
                auto edge = [&](int a, int b) { edges.push_back({std::min(a, b), std::max(a, b)}); };
                for (size_t i = 0; i < cutoff; i += 3) {
                    for (int e = 0; e < 3; ++e) edge(quads[i + e], quads[i + (e + 1) % 3]);
                }
                for (size_t i = cutoff; i < quads.size(); i += 4) {
                    for (int e = 0; e < 4; ++e) edge(quads[i + e], quads[i + (e + 1) % 4]);
                }
                // Each edge is stored with its smaller index first, so the two copies of a shared
                // edge become equal and collapse to one. This matters because the quick estimate
                // counts them twice: 61 vertices, 10 triangles and 43 cells estimate to 316, but
                // with 113 real edges the level needs only 61 + 113 + 53 = 227.
                std::sort(edges.begin(), edges.end());
                exactEdges = static_cast<size_t>(std::unique(edges.begin(), edges.end()) - edges.begin());
            }
            if (verts.size() + exactEdges + triangles + cells > 256) {
                engine::Log::Error("Grid patch at " + HexText(patch->hexPos) +
                                   " would pass 256 vertices at subdivision " + std::to_string(level + 1) +
                                   "; its cells stay coarser");
                overflow = true;
                break;
            }
        }

        // Fixed before the loop, because the loop appends new cells to the same list; these must
        // wait for the next level.
        const size_t end = quads.size();
        for (size_t q = cutoff; q < end; q += 4) {
            const uint8_t a = quads[q], b = quads[q + 1], c = quads[q + 2], d = quads[q + 3];
            const uint8_t mab = midpoint(a, b);
            const uint8_t mbc = midpoint(b, c);
            const uint8_t mcd = midpoint(c, d);
            const uint8_t mda = midpoint(d, a);
            const uint8_t e = centre(verts[a] + verts[b] + verts[c] + verts[d], 4);
            // The first child takes its parent's slot and the other three are appended. Each child
            // starts at a parent corner and has the centre opposite, which keeps the winding.
            quads[q] = a;
            quads[q + 1] = mab;
            quads[q + 2] = e;
            quads[q + 3] = mda;
            const uint8_t added[12] = {b, mbc, e, mab, c, mcd, e, mbc, d, mda, e, mcd};
            quads.insert(quads.end(), added, added + 12);
        }
        for (size_t t = 0; t < cutoff; t += 3) {
            const uint8_t a = quads[t], b = quads[t + 1], c = quads[t + 2];
            const uint8_t mab = midpoint(a, b);
            const uint8_t mbc = midpoint(b, c);
            const uint8_t mca = midpoint(c, a);
            const uint8_t e = centre(verts[a] + verts[b] + verts[c], 3);
            const uint8_t added[12] = {a, mab, e, mca, b, mbc, e, mab, c, mca, e, mbc};
            quads.insert(quads.end(), added, added + 12);
        }
        // Triangles are replaced entirely by appended cells, so their bytes are removed only after
        // both loops, which rely on the cutoff staying put.
        quads.erase(quads.begin(), quads.begin() + static_cast<std::ptrdiff_t>(cutoff));
        patch->quadTriCutoff = 0;
    }
    if (overflow && patch->quadTriCutoff != 0) {
        // Triangles cannot be looked up as cells; without subdivision they are dropped.
        quads.erase(quads.begin(), quads.begin() + patch->quadTriCutoff);
        patch->quadTriCutoff = 0;
    }
    assert(verts.size() <= 256);
    DictPool<glm::ivec2, uint8_t>::Return(midpoints);
    patch->state = HexPatch::State::Sort;
}

// Insertion sort of the cells by the lowest cost among their corners, with each cell turned so
// that its cheapest corner comes first. The list firstCosts runs parallel to sorted: entry i
// belongs to bytes 4i to 4i + 3. Both must therefore be inserted into at the same place.
void GridGenerator::PatchSort(HexPatch* patch) {
    const std::vector<glm::ivec2>& verts = patch->verts;
    std::vector<uint8_t>& quads = patch->quads;
    const size_t cellCount = (quads.size() - patch->quadTriCutoff) / 4;
    std::vector<uint8_t>* sorted = ListPool<uint8_t>::Get(static_cast<int>(quads.size()));
    std::vector<float>* firstCosts = ListPool<float>::Get(static_cast<int>(cellCount));
    auto cost = [&](uint8_t v) { return GetVertCost(glm::vec2(verts[v])); };

    for (size_t q = patch->quadTriCutoff; q < quads.size(); q += 4) {
        const uint8_t a = quads[q], b = quads[q + 1], c = quads[q + 2], d = quads[q + 3];
        const float fa = cost(a), fb = cost(b), fc = cost(c), fd = cost(d);
        const float key = std::min(std::min(fa, fb), std::min(fc, fd));

        const int count = static_cast<int>(firstCosts->size());
        int at = 0;
        if (count > 0) {
            int lo = 0;
            int hi = count - 1;
            for (;;) {
                // Binary search for the insertion place. With costs 1, 3, 5 and key 4, it probes
                // 3, moves right, probes 5 with nothing left below it, and settles on place 2. An
                // equal cost ends the search at once, so cells with equal keys keep no particular
                // order.
                const int mid = (lo + hi) / 2;
                const float probed = (*firstCosts)[mid];
                if (key == probed) {
                    at = mid;
                    break;
                }
                if (key < probed) {
                    if (lo < mid) {
                        hi = mid - 1;
                        continue;
                    }
                    at = mid;
                    break;
                }
                lo = mid + 1;
                if (mid < hi) continue;
                at = mid + 1;
                break;
            }
        }

        uint8_t cell[4];
        // Turning the corners keeps their cyclic order and so the winding. Ties follow a fixed
        // rule: a wins only when strictly lowest, b when below c and d, and d beats c. With costs
        // 1, 1, 2, 2 the cell starts at b.
        if (fa < fb && fa < fc && fa < fd) {
            cell[0] = a, cell[1] = b, cell[2] = c, cell[3] = d;
        } else if (fb < fc && fb < fd) {
            cell[0] = b, cell[1] = c, cell[2] = d, cell[3] = a;
        } else if (fd <= fc) {
            cell[0] = d, cell[1] = a, cell[2] = b, cell[3] = c;
        } else {
            cell[0] = c, cell[1] = d, cell[2] = a, cell[3] = b;
        }
        sorted->insert(sorted->begin() + 4 * at, cell, cell + 4);
        firstCosts->insert(firstCosts->begin() + at, cost(cell[0]));
    }

    quads.assign(sorted->begin(), sorted->end());
    patch->quadTriCutoff = 0;
    ListPool<uint8_t>::Return(sorted);
    ListPool<float>::Return(firstCosts);
    patch->state = HexPatch::State::Done;
}

}  // namespace Kestrow
