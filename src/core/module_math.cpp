/*
 * Builds the lookup tables for orientations, corner pairs and hexagon edges at static
 * initialisation, and transforms corner codes into library keys. The orientation tables come from
 * moving the cell corners through integer matrices and matching where they land, and the product
 * table is then derived from those matrices. The code transforms work on byte copies and return
 * new values, so their input stays unchanged.
 */
#include "core/module_math.h"

#include <bit>
#include <cmath>

#include <glm/geometric.hpp>

#include "util/hex.h"

namespace Kestrow {

using Veln::Utils::SbyteFloat3;

namespace {

// The grid maps lattice units to world units by this factor and places a bit's first cluster
// at this hex offset; the hexagon the bary vectors describe is the one through those clusters.
constexpr float gridLatticeScale = 0.121654496f;
const glm::ivec2 gridClusterOffset(72, -72);

// The range is symmetric, so negating a coordinate stays within a signed byte and a turned or
// mirrored corner equals another entry exactly.
std::array<SbyteFloat3, 8> MakeCorners() {
    return {SbyteFloat3(-127, -127, -127), SbyteFloat3(127, -127, -127), SbyteFloat3(127, -127, 127),
            SbyteFloat3(-127, -127, 127),  SbyteFloat3(-127, 127, -127), SbyteFloat3(127, 127, -127),
            SbyteFloat3(127, 127, 127),    SbyteFloat3(-127, 127, 127)};
}

// Carries each corner to the next one in its layer: corner 0 (-, -, -) lands on (+, -, -), which
// is corner 1.
glm::imat4x4 QuarterTurn() {
    // (x, y, z) -> (-z, y, x); glm stores columns.
    glm::imat4x4 r(0);
    r[0] = glm::ivec4(0, 0, 1, 0);
    r[1] = glm::ivec4(0, 1, 0, 0);
    r[2] = glm::ivec4(-1, 0, 0, 0);
    r[3] = glm::ivec4(0, 0, 0, 1);
    return r;
}

// Column-major product a times b: the result applies b first, then a. Integer entries let the
// tables compare matrices with exact equality.
glm::imat4x4 MultiplyInt(const glm::imat4x4& a, const glm::imat4x4& b) {
    glm::imat4x4 out(0);
    for (int col = 0; col < 4; col++) {
        for (int row = 0; row < 4; row++) {
            int sum = 0;
            for (int k = 0; k < 4; k++) {
                sum += a[k][row] * b[col][k];
            }
            out[col][row] = sum;
        }
    }
    return out;
}

// Orientations 0 to 3 are the quarter turns and 4 to 7 the same turns followed by the mirror in z.
// The corner and side tables are read off the moved corners, so they cannot disagree with the
// matrix.
std::array<Orientation, 8> MakeOrientations() {
    const std::array<SbyteFloat3, 8> corners = MakeCorners();
    const glm::imat4x4 r = QuarterTurn();
    glm::imat4x4 mirror(1);
    mirror[2][2] = -1;

    std::array<Orientation, 8> out;
    glm::imat4x4 turn(1);
    for (int o = 0; o < 8; o++) {
        // The mirrored half starts again from no turn, so o and o + 4 share the same turn.
        if (o == 4) {
            turn = glm::imat4x4(1);
        }
        Orientation& orientation = out[o];
        orientation.int4x4 = o < 4 ? turn : MultiplyInt(mirror, turn);
        orientation.inverted = o >= 4;
        for (int s = 0; s < 8; s++) {
            const SbyteFloat3 moved = ModuleMath::MultiplyPoint(orientation.int4x4, corners[s]);
            for (int d = 0; d < 8; d++) {
                // Each matrix permutes the corners, so exactly one d matches for each s, and
                // writing both tables here keeps them inverse to each other.
                if (moved == corners[d]) {
                    orientation.cornerTransform1[s] = static_cast<uint8_t>(d);
                    orientation.cornerTransform0[d] = static_cast<uint8_t>(s);
                }
            }
        }
        for (int s = 0; s < 4; s++) {
            const int d0 = orientation.cornerTransform1[s];
            const int d1 = orientation.cornerTransform1[(s + 1) % 4];
            // A side is named after the lower of its two corners in cyclic order. A turn keeps
            // that order, so d0 names the side; a mirror reverses it, so d1 does. For orientation
            // 4, side 0 has corners 0 and 1 moving to 3 and 2, which gives side 2.
            orientation.sideTransform[s] = static_cast<uint8_t>((d0 + 1) % 4 == d1 ? d0 : d1);
        }
        for (int s = 4; s < 8; s++) {
            // Upright orientations never exchange bottom and top, so these entries map to
            // themselves.
            orientation.sideTransform[s] = static_cast<uint8_t>(s);
        }
        turn = MultiplyInt(r, turn);
    }
    return out;
}

// The eight matrices are closed under multiplication, so each product matches exactly one of them.
// Order matters: entry [1][4] is 7, while [4][1] is 5.
std::array<std::array<uint8_t, 8>, 8> MakeMulLookup(const std::array<Orientation, 8>& orientations) {
    std::array<std::array<uint8_t, 8>, 8> out{};
    for (int a = 0; a < 8; a++) {
        for (int b = 0; b < 8; b++) {
            const glm::imat4x4 product = MultiplyInt(orientations[a].int4x4, orientations[b].int4x4);
            for (int c = 0; c < 8; c++) {
                if (orientations[c].int4x4 == product) {
                    out[a][b] = static_cast<uint8_t>(c);
                }
            }
        }
    }
    return out;
}

// Numbers the 28 pairs from 0 to 27: (0, 1) is 0, (0, 7) is 6, (1, 2) is 7 and (6, 7) is 27. The
// diagonal shares the value 0 with pair (0, 1), so the number alone cannot tell them apart.
std::array<std::array<int32_t, 8>, 8> MakeCornerLinks() {
    std::array<std::array<int32_t, 8>, 8> out{};
    int32_t n = 0;
    for (int a = 0; a < 8; a++) {
        for (int b = a + 1; b < 8; b++) {
            out[a][b] = n;
            out[b][a] = n;
            n++;
        }
    }
    return out;
}

glm::vec2 GridHexToPlane(glm::ivec2 h) { return Veln::Hex::HexMath::HexToPlane(glm::vec2(h)) * gridLatticeScale; }

std::array<glm::vec2, 6> MakeBaryVectors() {
    std::array<glm::vec2, 6> out;
    glm::ivec2 h = gridClusterOffset;
    for (int j = 0; j < 6; j++) {
        const glm::vec2 a = GridHexToPlane(h);
        // h carries over to the next pass, so neighbouring edges share a corner.
        h = Veln::Hex::HexMath::RotateCW(h);
        const glm::vec2 b = GridHexToPlane(h);
        const glm::vec2 m = (a + b) * 0.5f;
        const float length = glm::length(m);
        // Dividing by the length twice makes the dot product with m equal -1, while the centre
        // gives 0. A midpoint at (2, 0) yields (-0.5, 0).
        out[j] = -m / length / length;
    }
    return out;
}

}  // namespace

const std::array<SbyteFloat3, 8> ModuleMath::corners = MakeCorners();
const ByteQube ModuleMath::qubeForward(1, 2, 3, 0, 5, 6, 7, 4);
const ByteQube ModuleMath::qubeBackward(3, 0, 1, 2, 7, 4, 5, 6);
const ByteQube ModuleMath::qubeUpsideDown(4, 5, 6, 7, 0, 1, 2, 3);
// Definitions in one file initialise from top to bottom, so this table must stay above the product
// table that reads it.
const std::array<Orientation, 8> ModuleMath::orientations = MakeOrientations();
const std::array<std::array<uint8_t, 8>, 8> ModuleMath::orientationMulLookup = MakeMulLookup(ModuleMath::orientations);
const std::array<std::array<int32_t, 8>, 8> ModuleMath::cornerLinkLookup = MakeCornerLinks();
const std::array<glm::vec2, 6> ModuleMath::baryVectors = MakeBaryVectors();
const ByteQube ModuleMath::anyByteQube(ModuleMath::anyByte);

// Any translation is added on the raw byte scale, where 127 stands for half a cell.
SbyteFloat3 ModuleMath::MultiplyPoint(const glm::imat4x4& m, SbyteFloat3 p) {
    const int x = p.x, y = p.y, z = p.z;
    return SbyteFloat3(m[0][0] * x + m[1][0] * y + m[2][0] * z + m[3][0],
                       m[0][1] * x + m[1][1] * y + m[2][1] * z + m[3][1],
                       m[0][2] * x + m[1][2] * y + m[2][2] * z + m[3][2]);
}

SbyteFloat3 ModuleMath::MultiplyVector(const glm::imat4x4& m, SbyteFloat3 v) {
    const int x = v.x, y = v.y, z = v.z;
    return SbyteFloat3(m[0][0] * x + m[1][0] * y + m[2][0] * z, m[0][1] * x + m[1][1] * y + m[2][1] * z,
                       m[0][2] * x + m[1][2] * y + m[2][2] * z);
}

SbyteFloat3 Orientation::MultiplyPoint(SbyteFloat3 p) const { return ModuleMath::MultiplyPoint(int4x4, p); }
SbyteFloat3 Orientation::MultiplyVector(SbyteFloat3 v) const { return ModuleMath::MultiplyVector(int4x4, v); }

// Ground and water count as filled here. In a cell where only corner 0 is empty, its neighbours 1,
// 3 and 4 keep their codes, while 2, 5, 6 and 7 become 16.
ByteQube ModuleMath::MarkHiddenCornersAmbigous(const ByteQube& q) {
    const std::array<uint8_t, 8> codes = q.Bytes();
    const std::array<uint8_t, 8> forward = q.GetOriented(qubeForward).Bytes();
    const std::array<uint8_t, 8> backward = q.GetOriented(qubeBackward).Bytes();
    const std::array<uint8_t, 8> vertical = q.GetOriented(qubeUpsideDown).Bytes();
    std::array<uint8_t, 8> out = codes;
    for (int i = 0; i < 8; i++) {
        if (codes[i] != emptyByte && forward[i] != emptyByte && backward[i] != emptyByte && vertical[i] != emptyByte) {
            out[i] = anyByte;
        }
    }
    return ByteQube::FromBytes(out);
}

// Cells that differ only in which colours they use get the same result: 7 7 3 18 / 7 15 3 3
// becomes 0 0 1 18 / 0 15 1 1.
ByteQube ModuleMath::GetIndexedMaterials(const ByteQube& q) {
    const std::array<uint8_t, 8> codes = q.Bytes();
    std::array<uint8_t, 8> out = codes;
    bool renumbered[8] = {};
    uint8_t next = 0;
    for (int i = 0; i < 8; i++) {
        if (renumbered[i] || codes[i] > 14) {
            continue;
        }
        for (int j = i; j < 8; j++) {
            // Compares the original codes, not out, because a new number may equal a colour that
            // has yet to be renumbered.
            if (!renumbered[j] && codes[j] == codes[i]) {
                out[j] = next;
                renumbered[j] = true;
            }
        }
        next++;
    }
    return ByteQube::FromBytes(out);
}

int ModuleMath::GetMaterialCount(const ByteQube& q) {
    uint32_t seen = 0;
    for (const uint8_t code : q.Bytes()) {
        // Besides skipping the special codes, this bound keeps the shift below the width of the
        // mask.
        if (code <= 14) {
            seen |= 1u << code;
        }
    }
    return std::popcount(seen);
}

int32_t ModuleMath::GetBidirectionalHash(Modules::OrientedModule a, Modules::OrientedModule b) {
    const int32_t ha = a.GetHashCode();
    const int32_t hb = b.GetHashCode();
    const uint32_t ua = static_cast<uint32_t>(ha);
    const uint32_t ub = static_cast<uint32_t>(hb);
    // The order is decided on the signed values, but the products are unsigned because signed
    // overflow is undefined. Hashes 1 and 2 give 6221 + 12434 = 18655 in either argument order.
    if (ha < hb) {
        return static_cast<int32_t>(ua * 6221u + ub * 6217u);
    }
    return static_cast<int32_t>(ua * 6217u + ub * 6221u);
}

}  // namespace Kestrow
