// Lookups over the generated grid: the cell under a plane point, the nearest grid vertex, and the
// full neighbourhood of a vertex (generating missing pieces on demand within a budget).
#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "util/extra_math.h"
#include "util/hex.h"
#include "world/grid/grid_generator.h"

namespace Kestrow {

using Veln::Hex::HexMath;
using Veln::Utils::ExtraMath;

namespace {

// A point far outside the lattice has no cell; pinned so that the lattice sums cannot overflow.
int RoundToInt(float value) {
    constexpr double limit = 268435456.0;  // 2^28
    const double rounded = std::nearbyint(static_cast<double>(value));
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up at
    // the lower limit instead of reaching the cast.
    if (!(rounded > -limit)) return -static_cast<int>(limit);
    if (rounded > limit) return static_cast<int>(limit);
    return static_cast<int>(rounded);
}

// The point must not lie on the outer side of any edge, which relies on convex cells with one
// common winding. Points on the outline count as inside, so on a shared edge the cell tried first
// wins. A NaN fails the negated test and is rejected.
bool CellContains(const GridGenerator::Quad& quad, glm::vec2 point) {
    const glm::vec2 p[4] = {quad.p0, quad.p1, quad.p2, quad.p3};
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 edge = p[(i + 1) % 4] - p[i];
        const glm::vec2 turned = ExtraMath::Rotate2D90(edge);
        const glm::vec2 toPoint = point - p[i];
        if (!(toPoint.x * turned.x + toPoint.y * turned.y >= 0.0f)) return false;
    }
    return true;
}

// The cell at byte q of the patch, started at corner `rotation`.
GridGenerator::Quad MakeQuad(const GridGenerator::HexPatch& patch, const GridBit& bit, size_t q, int rotation,
                             uint8_t quadIndex) {
    GridGenerator::Quad quad;
    quad.quadIndex = quadIndex;
    glm::ivec2* v[4] = {&quad.v0, &quad.v1, &quad.v2, &quad.v3};
    glm::vec2* p[4] = {&quad.p0, &quad.p1, &quad.p2, &quad.p3};
    for (int j = 0; j < 4; ++j) {
        // q is a byte offset, four bytes per cell. Rotation 2 reads bytes q + 2, q + 3, q, q + 1,
        // so the winding is kept and only the starting corner moves.
        const uint8_t index = patch.quads[q + static_cast<size_t>((rotation + j) % 4)];
        *v[j] = patch.verts[index];
        *p[j] = bit.verts[index];
    }
    return quad;
}

float InteriorAngle(glm::vec2 previous, glm::vec2 corner, glm::vec2 next) {
    const glm::vec2 a = previous - corner;
    const glm::vec2 b = next - corner;
    const float lengths = std::sqrt(a.x * a.x + a.y * a.y) * std::sqrt(b.x * b.x + b.y * b.y);
    // An edge of nearly no length has no direction; returning 0 avoids the division and adds
    // nothing to a vertex's angle sum.
    if (lengths < 1e-15f) return 0.0f;
    // Rounding can push the cosine just past 1, where acos would return NaN. The result is in
    // degrees: edges at right angles give 90.
    const float cosine = std::clamp((a.x * b.x + a.y * b.y) / lengths, -1.0f, 1.0f);
    return std::acos(cosine) * 57.29578f;
}

}  // namespace

// Finds the cluster nearest the point, tries its three patches from the closest centre outwards,
// and in each one searches the cells in their sorted order. It never generates: bits that are
// absent, unfinished or without motivation are passed over.
GridGenerator::Quad GridGenerator::GetQuad(glm::vec2 planePos) const {
    const glm::vec3 f = PlaneToHex(planePos);
    const glm::ivec3 r(RoundToInt(f.x), RoundToInt(f.y), RoundToInt(f.z));
    const glm::ivec3 k = GetClosestClusterPos(r);
    const glm::ivec2 k2(k.x, k.y);
    const glm::ivec2 o = GetPatchOffset(k2);
    const glm::ivec2 centres[3] = {k2 + o, k2 + HexMath::RotateCW2(o), k2 + HexMath::RotateCCW2(o)};

    float distances[3];
    int order[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        const glm::vec3 c(HexMath::GetHex3(centres[i]));
        const glm::vec3 d = f - c;
        distances[i] = (d.x * d.x + d.y * d.y) + d.z * d.z;
    }
    // The nearest patch most likely holds the point. The others still have to be tried, because
    // relaxation moves the seams away from the straight hexagon edges.
    std::stable_sort(order, order + 3, [&](int a, int b) { return distances[a] < distances[b]; });

    // Cells are sorted by the unrelaxed plane y of their first corner, so the search key must come
    // from lattice coordinates too. It aims half a unit below the point.
    const float L = GetVertCost(glm::vec2(f.x, f.y)) - 0.5f;
    for (const int which : order) {
        const glm::ivec2 centre = centres[which];
        const glm::ivec3 c3 = HexMath::GetHex3(centre);
        const glm::ivec3 diff = c3 - r;
        if (std::abs(diff.x) > bitExtent || std::abs(diff.y) > bitExtent || std::abs(diff.z) > bitExtent) continue;
        const GridBit* bit = FindBit(centre);
        if (!bit || !bit->done() || bit->motivations == 0) continue;
        const HexPatch* patch = FinishedPatchOf(bit);
        if (!patch) continue;
        const int count = static_cast<int>(patch->quads.size() / 4);
        if (count == 0) continue;
        auto firstCost = [&](int cell) { return GetVertCost(glm::vec2(patch->verts[patch->quads[4 * cell]])); };
        auto firstPlane = [&](int cell) { return bit->verts[patch->quads[4 * cell]]; };

        int lo = 0;
        int hi = count - 1;
        int mid = 0;
        float probed = 0.0f;
        // Five halvings need not land on the exact place, since the walk below goes both ways from
        // there. The clamp keeps mid a valid cell even after lo and hi have crossed.
        for (int probe = 0; probe < 5; ++probe) {
            mid = std::clamp((lo + hi) / 2, 0, count - 1);
            probed = firstCost(mid);
            if (probed == L) break;
            if (L > probed) lo = mid + 1;
            else hi = mid - 1;
        }
        const int start = mid + (L > probed ? 1 : 0);

        int up = start;
        int down = start - 1;
        bool goingUp = true;
        bool goingDown = true;
        auto tryCell = [&](int cell, Quad& found) {
            const glm::vec2 first = firstPlane(cell);
            const glm::vec2 d = first - planePos;
            // Cheap rejection before the quad is built: a first corner more than about 2.45 units
            // away (the square root of 6) rules the cell out.
            if (d.x * d.x + d.y * d.y > 6.0f) return false;
            const Quad quad = MakeQuad(*patch, *bit, 4 * static_cast<size_t>(cell), 0, static_cast<uint8_t>(cell));
            if (!CellContains(quad, planePos)) return false;
            found = quad;
            return true;
        };
        // Takes one cell above and one below in turn, so cells closest in sort order are tested
        // first. Each direction ends by itself, at the end of the list or at its height limit.
        while (goingUp || goingDown) {
            if (goingUp) {
                // The limits use relaxed heights, although the order follows unrelaxed ones; the
                // wide margins allow for that difference. For a point at y = 10 the walk up stops
                // beyond 14.5 and the walk down below 6.5.
                if (up >= count || firstPlane(up).y > planePos.y + 4.5f) {
                    goingUp = false;
                } else {
                    Quad found;
                    if (tryCell(up, found)) return found;
                    ++up;
                }
            }
            if (goingDown) {
                if (down < 0 || firstPlane(down).y < planePos.y - 3.5f) {
                    goingDown = false;
                } else {
                    Quad found;
                    if (tryCell(down, found)) return found;
                    --down;
                }
            }
        }
    }
    return Quad();
}

GridGenerator::Vert GridGenerator::GetClostestVertPosition(glm::vec2 planePos) const {
    const Quad quad = GetQuad(planePos);
    Vert vert;
    if (!quad.IsValid()) {
        vert.quadCount = -1;
        return vert;
    }
    const glm::vec2 p[4] = {quad.p0, quad.p1, quad.p2, quad.p3};
    float s[4];
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 turned = ExtraMath::Rotate2D90(p[(i + 1) % 4] - p[i]);
        const glm::vec2 toPoint = planePos - p[i];
        // Grows with the distance from edge i, scaled by that edge's length; inside the cell the
        // values are not negative.
        s[i] = turned.x * toPoint.x + turned.y * toPoint.y;
    }
    int corner;
    // Picks the nearer of edges 0 and 2, then of edges 1 and 3, and takes the corner they share.
    // In a unit square, s = (0.1, 0.8, 0.9, 0.2) means near edges 0 and 3, so corner 0.
    if (s[0] < s[2]) corner = s[1] >= s[3] ? 0 : 1;
    else corner = s[1] >= s[3] ? 3 : 2;
    vert.hexPos = quad.GetVert(corner);
    vert.planePos = quad.GetPlanePos(corner);
    return vert;
}

// Works in two passes: first every bit that may hold the vertex is finished, then their cells are
// gathered, so a seam vertex is never returned with only part of its neighbours. A negative
// quadCount tells why there is no answer: -1 a piece is absent, -2 work is needed but no budget
// was passed, -3 the work was stopped. Steps already taken stay in the bits, so a later call
// continues from there.
GridGenerator::Vert GridGenerator::GetVertOrIterate(glm::ivec2 hexPos, const KeepGoingTest& keepGoing) {
    Vert vert;
    vert.hexPos = hexPos;
    vert.quadCount = 0;

    const PatchCandidates candidates = HexToPatchHexes(HexMath::GetHex3(hexPos));
    const GridBit* candidateBits[3] = {nullptr, nullptr, nullptr};
    for (int c = 0; c < 3; ++c) {
        if (!(candidates.mask & (1u << c))) continue;
        const glm::ivec2 centre(candidates.centres[c].x, candidates.centres[c].y);
        GridBit* bit = FindBit(centre);
        // A bit nobody motivates may have lost its patch to another centre: it is not there.
        if (!bit || bit->motivations == 0) {
            vert.quadCount = -1;
            return vert;
        }
        // A bit takes a few thousand steps at most; more means something it waits for never comes.
        for (int steps = 0; !(bit->done() && bit->patchDone); ++steps) {
            if (steps > 1000000) {
                engine::Log::Error("Grid bit at int2(" + std::to_string(centre.x) + ", " + std::to_string(centre.y) +
                                   ") does not finish");
                vert.quadCount = -3;
                return vert;
            }
            // Must come before the call below, since calling an empty std::function throws.
            if (!keepGoing) {
                vert.quadCount = -2;
                return vert;
            }
            if (!keepGoing()) {
                vert.quadCount = -3;
                return vert;
            }
            IterateBit(bit, keepGoing);
        }
        candidateBits[c] = bit;
    }

    for (int c = 0; c < 3; ++c) {
        const GridBit* bit = candidateBits[c];
        if (!bit) continue;
        const HexPatch* patch = FinishedPatchOf(bit);
        if (!patch) {
            vert.quadCount = -1;
            return vert;
        }
        for (size_t q = 0; q + 4 <= patch->quads.size(); q += 4) {
            for (int corner = 0; corner < 4; ++corner) {
                const uint8_t index = patch->quads[q + static_cast<size_t>(corner)];
                // Lattice positions are integers, so the same vertex compares equal in
                // neighbouring patches, where relaxed positions might differ by rounding.
                if (patch->verts[index] != hexPos) continue;
                const Quad quad = MakeQuad(*patch, *bit, q, 0, static_cast<uint8_t>(q / 4));
                if (vert.quadCount == 0) vert.planePos = bit->verts[index];
                // The angle grows only for cells that were accepted, so it stays in step with the
                // stored ones. Four square corners would add up to 360.
                if (vert.AddQuad(quad)) {
                    const glm::vec2 previous = bit->verts[patch->quads[q + static_cast<size_t>((corner + 3) % 4)]];
                    const glm::vec2 next = bit->verts[patch->quads[q + static_cast<size_t>((corner + 1) % 4)]];
                    vert.angle += InteriorAngle(previous, bit->verts[index], next);
                    if (vert.full()) return vert;
                }
                // The matching corner has been handled, so the search moves on to the next cell.
                break;
            }
        }
    }
    return vert;
}

GridGenerator::Quad GridGenerator::GetQuad(glm::ivec2 hexWithinPatch, glm::ivec2 corner0, glm::ivec2 corner1) const {
    const glm::ivec2 centre = HexToPatchHex(hexWithinPatch);
    const GridBit* bit = FindBit(centre);
    if (!bit || !bit->done()) return Quad();
    const HexPatch* patch = FinishedPatchOf(bit);
    if (!patch) return Quad();
    for (size_t q = 0; q + 4 <= patch->quads.size(); q += 4) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            // The direction of the edge matters: a cell stored as A, B, C, D matches C -> D at
            // rotation 2 and comes back as C, D, A, B, while D -> C does not match it.
            if (patch->verts[patch->quads[q + static_cast<size_t>(rotation)]] == corner0 &&
                patch->verts[patch->quads[q + static_cast<size_t>((rotation + 1) % 4)]] == corner1) {
                return MakeQuad(*patch, *bit, q, rotation, 0);
            }
        }
    }
    return Quad();
}

GridGenerator::Quad GridGenerator::GetAdjecentQuad(const Quad& quad) const {
    // Ten positions summed: 64 bits.
    using I64x2 = glm::vec<2, int64_t>;
    // The weights add up to 8 and put the probe a quarter of the cell's width beyond the middle of
    // the edge v0-v3, so a seam edge leads to the patch on the other side. With v0 (0, 0), v1 (8,
    // 0), v2 (8, 8) and v3 (0, 8) it is (-2, 4).
    const I64x2 sum = int64_t(5) * I64x2(quad.v0) + int64_t(5) * I64x2(quad.v3) - I64x2(quad.v1) - I64x2(quad.v2);
    const glm::ivec2 probe(static_cast<int32_t>(sum.x / 8), static_cast<int32_t>(sum.y / 8));
    const glm::ivec2 centre = HexToPatchHex(probe);
    const GridBit* bit = FindBit(centre);
    if (!bit || !bit->done()) return Quad();
    const HexPatch* patch = FinishedPatchOf(bit);
    if (!patch) return Quad();
    const int count = static_cast<int>(patch->quads.size());
    // Also keeps the remainder below from dividing by zero.
    if (count < 4) return Quad();
    // The neighbour is usually near the same place in the sorted list; start a little before it.
    int start = (count + 4 * static_cast<int>(quad.quadIndex) - 80) % count;
    // Starting 20 cells early can give a negative remainder in a short list: 60 bytes and
    // quadIndex 0 give -20, moved to 40. The loop wraps round the whole list, so quadIndex affects
    // only the speed, not whether the neighbour is found.
    if (start < 0) start += count;
    for (int m = 0; m < count; m += 4) {
        const size_t q = static_cast<size_t>((start + m) % count);
        for (int rotation = 0; rotation < 4; ++rotation) {
            // Cells share one winding, so the edge this quad runs as v3 -> v0 appears in its
            // neighbour as v0 -> v3. Testing the other direction would find the quad itself.
            if (patch->verts[patch->quads[q + static_cast<size_t>(rotation)]] == quad.v0 &&
                patch->verts[patch->quads[q + static_cast<size_t>((rotation + 1) % 4)]] == quad.v3) {
                // At this point the neighbour starts on the shared edge, with quad.v0 as its v0
                // and quad.v3 as its v1; Rotate3 then changes the starting corner.
                Quad neighbour = MakeQuad(*patch, *bit, q, rotation, static_cast<uint8_t>(q / 4));
                neighbour.Rotate3();
                return neighbour;
            }
        }
    }
    return Quad();
}

}  // namespace Kestrow
