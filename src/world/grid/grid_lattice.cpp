// Lattice transforms: plane scale, patch and cluster centres, and the small topology rules that
// depend on positions alone (grid centroids, subdivision levels, patch borders).
#include <cmath>
#include <cstdlib>

#include "util/hex.h"
#include "world/grid/grid_generator.h"

namespace Kestrow {

using Quads::GridGeneration::GridConstants;
using Veln::Hex::HexMath;
using Veln::Hex::HexOnionIterator;

namespace {

// Lattice sums and products of positions are taken in 64 bits; the results are positions again.
using I64x3 = glm::vec<3, int64_t>;

I64x3 Wide(glm::ivec3 v) { return I64x3(v.x, v.y, v.z); }

glm::ivec3 Narrow(I64x3 v) {
    return glm::ivec3(static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), static_cast<int32_t>(v.z));
}

}  // namespace

glm::vec2 GridGenerator::HexToPlane(glm::vec3 hex) { return HexMath::HexToPlane(hex) * GridConstants::hexToPlane; }

glm::vec2 GridGenerator::HexToPlane(glm::vec2 hex) { return HexMath::HexToPlane(hex) * GridConstants::hexToPlane; }

glm::vec2 GridGenerator::HexToPlane(glm::ivec2 hex) {
    return HexMath::HexToPlane(glm::vec2(hex)) * GridConstants::hexToPlane;
}

glm::vec2 GridGenerator::HexToPlane(glm::ivec3 hex) {
    return HexMath::HexToPlane(glm::vec3(hex)) * GridConstants::hexToPlane;
}

glm::vec3 GridGenerator::PlaneToHex(glm::vec2 plane) { return HexMath::PlaneToHex(plane * GridConstants::planeToHex); }

float GridGenerator::GetVertCost(glm::vec2 hex) { return HexToPlane(hex).y; }

glm::ivec2 GridGenerator::GetBitClusterPos(glm::ivec2 bitPos, int i) {
    glm::ivec2 offset = GetClusterOffset();
    for (int k = 0; k < i; ++k) offset = HexMath::RotateCW(offset);
    return bitPos + offset;
}

// Two RotateCW2 turns equal one RotateCCW2, so p = 0, 1, 2 gives the three centres in the order
// GetQuad lists them.
glm::ivec2 GridGenerator::GetClusterPatchPos(glm::ivec2 clusterPos, int p) {
    glm::ivec2 offset = GetPatchOffset(clusterPos);
    for (int k = 0; k < p; ++k) offset = HexMath::RotateCW2(offset);
    return clusterPos + offset;
}

glm::ivec2 GridGenerator::GetStartingHex(int n) {
    HexOnionIterator spiral;
    for (int i = 0; i < n; ++i) spiral.Increment();
    return spiral.dualPos2() * 72;
}

glm::ivec3 GridGenerator::HexToPatchHex(glm::vec3 h) {
    // Dual coordinates, then the nearest point of the patch lattice scaled down by 216. The
    // lattice point is three coordinates wide: its sums are taken in 64 bits.
    const glm::vec3 d(h.x - h.z, h.y - h.x, h.z - h.y);
    // With x + y + z = 0, d.x - d.y is 3x, which is why dividing by 3 leads back. The parts of c
    // are multiples of 216, so that division is exact: (70, 75, -145) has d = (215, 5, -220),
    // rounds to (216, 0, -216) and returns (72, 72, -144).
    const I64x3 c = Wide(HexMath::HexRound(d / 216.0f)) * int64_t(216);
    return Narrow(I64x3((c.x - c.y) / 3, (c.y - c.z) / 3, (c.z - c.x) / 3));
}

glm::ivec2 GridGenerator::HexToPatchHex(glm::ivec2 hex) {
    const glm::ivec3 c = HexToPatchHex(HexMath::GetHex3(glm::vec2(hex)));
    return glm::ivec2(c.x, c.y);
}

GridGenerator::PatchCandidates GridGenerator::HexToPatchHexes(glm::ivec3 hex) {
    const I64x3 h = Wide(hex);
    const I64x3 d(h.x - h.z, h.y - h.x, h.z - h.y);
    const I64x3 w = d / int64_t(3);
    // Adding 36 in the direction of the sign makes the truncating division round to the nearest
    // multiple of 72, halves away from zero, so r stays within -36 to 36.
    const I64x3 s(d.x > 2 ? 1 : -1, d.y > 2 ? 1 : -1, d.z > 2 ? 1 : -1);
    const I64x3 k = (w + int64_t(36) * s) / int64_t(72);
    const I64x3 r = w - int64_t(72) * k;
    const int64_t ax = std::llabs(r.x), ay = std::llabs(r.y), az = std::llabs(r.z);

    // Rounding the coordinates separately can break their zero sum. Each of these rebuilds one
    // coordinate from the other two, and the one with the largest residue should be rebuilt. When
    // residues tie, a, b and c choose differently, which yields the patches that share the point.
    const I64x3 fromX = int64_t(72) * I64x3(-(k.y + k.z), k.y, k.z);
    const I64x3 fromY = int64_t(72) * I64x3(k.x, -(k.x + k.z), k.z);
    const I64x3 fromZ = int64_t(72) * I64x3(k.x, k.y, -(k.x + k.y));

    I64x3 a, b, c;
    if (az < ax && ay < ax) a = fromX;
    else if (az < ay) a = fromY;
    else a = fromZ;

    bool haveC = false;
    // Midway between two centres the rounded k already sums to zero, so the rebuilds agree and the
    // second patch is added by a step. (36, 36, -72) has w = (36, 0, -36) and a = (72, 0, -72),
    // centre (72, 72, -144); b becomes (0, 0, 0) and the mask 3.
    if (ax == 36 && ay == 0) {
        b = a + I64x3(-72 * s.x, 0, 72 * s.x);
    } else {
        if (ax < ay && az < ay) b = fromY;
        else if (ax < az) b = fromZ;
        else b = fromX;
        if (az == 0 && ay == 36) {
            c = b + I64x3(72 * s.y, -72 * s.y, 0);
            haveC = true;
        }
    }
    if (!haveC) {
        if (ax < az && ay < az) c = fromZ;
        else if (ay < ax) c = fromX;
        else c = fromY;
        if (az == 36 && ax == 0) a = c + I64x3(0, 72 * s.z, -72 * s.z);
    }

    PatchCandidates result;
    auto toHex = [](I64x3 x) { return Narrow(I64x3(x.x - x.y, x.y - x.z, x.z - x.x)); };
    result.centres[0] = toHex(a);
    result.centres[1] = toHex(b);
    result.centres[2] = toHex(c);
    result.mask = 1;
    if (b != a) result.mask |= 2;
    if (c != a && c != b) result.mask |= 4;
    return result;
}

glm::ivec3 GridGenerator::GetClosestClusterPos(glm::ivec3 hex) {
    const I64x3 h = Wide(hex);
    const I64x3 d(h.x - h.y, h.y - h.z, h.z - h.x);
    // Snaps to the middle of a band 216 wide; 0 falls on the negative side. (0, 0, 0) therefore
    // snaps to -108 three times, the differences cancel, and the result is the patch centre
    // itself, for which GetPatchOffset gives zero.
    auto snap = [](int64_t v) { return v > 0 ? (v / 216) * 216 + 108 : (v / 216) * 216 - 108; };
    const I64x3 c(snap(d.x), snap(d.y), snap(d.z));
    return Narrow(I64x3((c.x - c.z) / 3, (c.y - c.x) / 3, (c.z - c.y) / 3));
}

glm::ivec2 GridGenerator::GetPatchOffset(glm::ivec2 clusterPos) {
    const I64x3 k = Wide(HexMath::GetHex3(clusterPos));
    // Rounds to whole patch steps, so p is a patch centre. For the cluster (72, -72, 0), g = -1
    // and f = 0 give p = (144, -72, -72) and the offset (72, 0).
    const int64_t g = static_cast<int64_t>(std::nearbyint(static_cast<float>(k.y - k.x) / 216.0f));
    const int64_t f = static_cast<int64_t>(std::nearbyint(static_cast<float>(k.z - k.y) / 216.0f));
    const I64x3 p(-72 * (2 * g + f), 72 * (g - f), 72 * (g + 2 * f));
    return glm::ivec2(static_cast<int32_t>(p.x - k.x), static_cast<int32_t>(p.y - k.y));
}

// Same scheme as HexToPatchHexes, but with steps of 2304, an origin moved to (0, 2160, -2160) and
// a single winner on ties. The hex (0, 0, 0) belongs to the centroid (0, 2160, -2160).
glm::ivec3 GridGenerator::HexToGridCentroid(glm::ivec3 hex) {
    const I64x3 s(hex.x, int64_t(hex.y) - 2160, int64_t(hex.z) + 2160);
    const I64x3 d(s.x - s.z, s.y - s.x, s.z - s.y);
    const I64x3 w = d / int64_t(3);
    auto band = [](int64_t v) { return v > 0 ? (v + 1152) / 2304 : (v - 1152) / 2304; };
    I64x3 k(band(w.x), band(w.y), band(w.z));
    const I64x3 r = w - int64_t(2304) * k;
    const int64_t ax = std::llabs(r.x), ay = std::llabs(r.y), az = std::llabs(r.z);
    if (az < ax && ay < ax) k.x = -(k.y + k.z);
    else if (az < ay) k.y = -(k.x + k.z);
    else k.z = -(k.x + k.y);
    const I64x3 c = int64_t(2304) * k;
    return Narrow(I64x3(c.x - c.y, c.y - c.z + 2160, c.z - c.x - 2160));
}

bool GridGenerator::IsNewGrid(glm::ivec3 hex) const {
    if (std::abs(hex.x) <= 1152 && std::abs(hex.y) <= 1152 && std::abs(hex.z) <= 1152) return false;
    if (!perlin) return false;
    const float x = static_cast<float>(hex.x), y = static_cast<float>(hex.y), z = static_cast<float>(hex.z);
    // Each coordinate serves once as first and once as second argument, so cycling x, y, z leaves
    // the samples the same. The sum must exceed 1.55 out of about 3.
    const float sum =
        perlin(x * 0.01123f, y * -0.331f) + perlin(y * 0.01123f, z * -0.331f) + perlin(z * 0.01123f, x * -0.331f);
    return sum > 1.55f;
}

int GridGenerator::GetSubdivisions(glm::ivec2 hexPos) {
    const int64_t a = (int64_t(hexPos.x) + hexPos.y + 72) / 11;
    // The levels repeat 1, 3, 2, 2 for |a| = 1 to 4. At a = 0 the -1 wraps to 3 under the mask and
    // gives 2. For (0, 0), 72 / 11 = 6, m = 1 and the level is 3.
    const uint32_t m = static_cast<uint32_t>(std::llabs(a) - 1) & 3u;
    if (m == 0) return 1;
    if (m == 1) return 3;
    return 2;
}

bool GridGenerator::IsBorder(glm::ivec2 hexPos) {
    const int64_t x = hexPos.x, y = hexPos.y, z = -x - y;
    const int64_t vx = (2 * x - 2 * y) / 3;
    const int64_t vy = (2 * x + 4 * y) / 3;
    const I64x3 v(vx, vy, -vx - vy);
    auto reduce = [](int64_t c) { return c > 0 ? c - 144 * ((c + 72) / 144) : c - 144 * ((c - 72) / 144); };
    const int64_t ax = std::llabs(reduce(v.x)), ay = std::llabs(reduce(v.y)), az = std::llabs(reduce(v.z));
    // Being a multiple of 72 counts only for the coordinate with the largest residue: (0, 10, -10)
    // has x = 0 but lies inside, since ay = 13 leads. The test for at least 1 keeps out patch
    // centres, where the residues are all 0.
    if (ax >= 1 && ax >= az && ax >= ay && x % 72 == 0) return true;
    if (ay >= 1 && ay >= ax && ay >= az && y % 72 == 0) return true;
    if (az >= 1 && az >= ax && az >= ay && z % 72 == 0) return true;
    return false;
}

}  // namespace Kestrow
