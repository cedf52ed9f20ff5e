/*
 * Converts between cube coordinates and the plane, snaps fractional positions to cells, clamps
 * them, and steps the ring walk. The plane maps share the static axes, which are themselves built
 * by ComputeHexAxisLength and Rotate2D during static initialisation. A plane point becomes a cell
 * by going through PlaneToHex and then a rounding method, which restores the zero sum in integers.
 * Only the iterator carries state from call to call.
 */
#include "util/hex.h"

#include <cmath>
#include <cstdint>

namespace Veln::Utils {

glm::vec2 Rotate2D(glm::vec2 v, float degrees) {
    const float radians = degrees * 0.017453292f;
    const float c = static_cast<float>(std::cos(static_cast<double>(radians)));
    const float s = static_cast<float>(std::sin(static_cast<double>(radians)));
    const float xc = v.x * c;
    const float ys = v.y * s;
    const float xs = v.x * s;
    const float yc = v.y * c;
    return glm::vec2(xc - ys, xs + yc);
}

}  // namespace Veln::Utils

namespace Veln::Hex {

namespace {

// Half to even, as everywhere in the lattice maths; widened first so the tie test is exact.
double RoundHalfEven(float value) { return std::nearbyint(static_cast<double>(value)); }

// A rounded value far outside the int range has no meaningful cell; pin it rather than let the
// conversion go undefined.
int32_t ToInt(double rounded) {
    // The negated test also catches NaN, which fails every comparison and becomes 0.
    if (!(rounded >= -2147483648.0)) return rounded != rounded ? 0 : INT32_MIN;
    if (rounded >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(rounded);
}

// -a - b without signed overflow (only reachable for pinned, far-out inputs).
int32_t NegSum(int32_t a, int32_t b) {
    // Unsigned arithmetic wraps, so the three components still sum to zero modulo 2^32.
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

// The step (1, -1, 0) lands at axis X minus axis Y. For unit axes that is (1.5, -0.866), of length
// sqrt(3), so the reciprocal puts neighbours one unit apart.
float HexMath::ComputeHexAxisLength() {
    const glm::vec2 turned = Utils::Rotate2D(glm::vec2(1.0f, 0.0f), 120.0f);
    const float dx = 1.0f - turned.x;
    const float dy = 0.0f - turned.y;
    const float dxx = dx * dx;
    const float dyy = dy * dy;
    return 1.0f / std::sqrt(dxx + dyy);
}

glm::vec2 HexMath::HexToPlane(glm::vec3 h) {
    const glm::vec2& X = hexAxisX;
    const glm::vec2& Y = hexAxisY;
    const glm::vec2& Z = hexAxisZ;
    float px = X.x * h.x;
    px = px + Y.x * h.y;
    px = px + Z.x * h.z;
    float py = X.y * h.x;
    py = py + Y.y * h.y;
    py = py + Z.y * h.z;
    return glm::vec2(px, py);
}

glm::vec2 HexMath::HexToPlane(glm::vec2 hex) { return HexToPlane(GetHex3(hex)); }

glm::vec3 HexMath::PlaneToHex(glm::vec2 p) {
    const glm::vec2& X = hexAxisX;
    const glm::vec2& Y = hexAxisY;
    const glm::vec2& Z = hexAxisZ;
    const float dotX = p.x * X.x + p.y * X.y;
    const float dotY = p.x * Y.x + p.y * Y.y;
    const float dotZ = p.x * Z.x + p.y * Z.y;
    // With a zero sum and axes of squared length 1/3, each dot product is half its component, so
    // doubling inverts HexToPlane: (1, -1, 0) maps to (0.866, -0.5), whose dotX is 0.5.
    return glm::vec3(2.0f * dotX, 2.0f * dotY, 2.0f * dotZ);
}

glm::ivec3 HexMath::HexRound(glm::vec3 hex) {
    const double rx = RoundHalfEven(hex.x);
    const double ry = RoundHalfEven(hex.y);
    const double rz = RoundHalfEven(hex.z);
    // The rounded values are integers within half a unit of the input, so these differences are
    // exact in either precision.
    const double dx = std::fabs(rx - hex.x);
    const double dy = std::fabs(ry - hex.y);
    const double dz = std::fabs(rz - hex.z);

    glm::ivec3 r(ToInt(rx), ToInt(ry), ToInt(rz));
    // (0.4, 0.35, -0.75) rounds to (0, 0, -1), which sums to -1; x has the largest error and
    // becomes 1.
    if (dx > dy && dx > dz) {
        r.x = NegSum(r.y, r.z);
    } else if (dy > dz) {
        r.y = NegSum(r.x, r.z);
    } else {
        r.z = NegSum(r.x, r.y);
    }
    return r;
}

// The x input is ignored, so the result can differ from HexRound: (-0.8, 0.4, 0.4) gives (0, 0, 0)
// here but (-1, 0, 1) there.
glm::ivec3 HexMath::HexRoundX(glm::vec3 hex) {
    const int32_t y = ToInt(RoundHalfEven(hex.y));
    const int32_t z = ToInt(RoundHalfEven(hex.z));
    return glm::ivec3(NegSum(y, z), y, z);
}

glm::vec3 HexMath::HexClamp(glm::vec3 p, glm::vec3 min, glm::vec3 max) {
    const bool xBelow = p.x < min.x;
    if (xBelow || p.x > max.x) {
        const float bx = xBelow ? min.x : max.x;
        // With two components out of range, both are pinned and the third follows from the zero
        // sum.
        if (p.y < min.y) return glm::vec3(bx, min.y, -bx - min.y);
        if (p.y > max.y) return glm::vec3(bx, max.y, -bx - max.y);
        if (p.z < min.z) return glm::vec3(bx, -bx - min.z, min.z);
        if (p.z > max.z) return glm::vec3(bx, -bx - max.z, max.z);
        // With only x out, its correction is taken half from each of the others: x limited to 2
        // turns (3, -1, -2) into (2, -0.5, -1.5).
        const float d = bx - p.x;
        const float half = d / 2.0f;
        return glm::vec3(p.x + d, p.y - half, p.z - half);
    }
    // x is in range from here on, so only z can be out together with y.
    const bool yBelow = p.y < min.y;
    if (yBelow || p.y > max.y) {
        const float by = yBelow ? min.y : max.y;
        if (p.z < min.z) return glm::vec3(-by - min.z, by, min.z);
        if (p.z > max.z) return glm::vec3(-by - max.z, by, max.z);
        const float d = by - p.y;
        const float half = d / 2.0f;
        return glm::vec3(p.x - half, p.y + d, p.z - half);
    }
    const bool zBelow = p.z < min.z;
    if (zBelow || p.z > max.z) {
        const float bz = zBelow ? min.z : max.z;
        const float d = bz - p.z;
        const float half = d / 2.0f;
        return glm::vec3(p.x - half, p.y - half, p.z + d);
    }
    return p;
}

glm::ivec3 HexOnionIterator::Increment() {
    // The origin has no sides to walk, so the first step sets up ring 1 directly.
    if (_vertIndex == 0) {
        delta = glm::ivec3(-1, 0, 1);
        _hexPos = glm::ivec3(1, -1, 0);
        _sideIndex = 0;
        _layerIndex = 1;
        _vertIndexInSide = 0;
        _vertCountInSide = 1;
        _vertIndex = 1;
        return _hexPos;
    }

    _hexPos += delta;
    _vertIndexInSide++;
    if (_vertIndexInSide == _vertCountInSide) {
        // The turn is made on reaching a corner, so delta already points along the next side. Six
        // turns bring it back to (-1, 0, 1), ready for the next ring without a reset.
        delta = HexMath::RotateCW(delta);
        _vertIndexInSide = 0;
        _sideIndex++;
        if (_sideIndex == 6) {
            // Back on the ring's first cell: step out onto the next ring.
            _sideIndex = 0;
            _layerIndex++;
            _vertCountInSide++;
            // Added to the closing step, so the ring's first cell is not returned twice: after (1,
            // 0, -1) comes (2, -2, 0), with index 7.
            _hexPos += glm::ivec3(1, -1, 0);
        }
    }
    _vertIndex++;
    return _hexPos;
}

}  // namespace Veln::Hex
