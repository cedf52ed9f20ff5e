#pragma once
// Orientation maths of the unit cell and the transforms of corner codes that turn a cell into a
// key of the module library.
//
// Cell corners in module space (each coordinate -0.5 or 0.5):
//   0 (-x -y -z)  1 (+x -y -z)  2 (+x -y +z)  3 (-x -y +z), and 4..7 the same with +y.
// Lateral side k lies between corners k and k + 1 (mod 4): 0 is -z, 1 is +x, 2 is +z, 3 is -x;
// side 4 is the bottom and 5 the top.
#include <array>
#include <cstdint>

#include <glm/ext/matrix_int4x4.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "core/byte_qube.h"
#include "core/oriented_module.h"
#include "util/packed.h"

namespace Kestrow {

// One of the eight upright orientations: four quarter turns about y, each plain or mirrored in z.
struct Orientation {
    glm::imat4x4 int4x4 = glm::imat4x4(1);
    // Entry d: the corner this orientation carries to corner d.
    ByteQube cornerTransform0;
    // Entry s: the corner this orientation carries corner s to (the inverse of cornerTransform0).
    ByteQube cornerTransform1;
    // Entry s (0 to 3): the lateral side this orientation carries side s to; 4 to 7 stay.
    ByteQube sideTransform;
    bool inverted = false;

    glm::mat4 matrix() const { return glm::mat4(int4x4); }
    Veln::Utils::SbyteFloat3 MultiplyPoint(Veln::Utils::SbyteFloat3 p) const;
    Veln::Utils::SbyteFloat3 MultiplyVector(Veln::Utils::SbyteFloat3 v) const;
};

struct ModuleMath {
    ModuleMath() = delete;

    static constexpr uint8_t groundByte = 15;
    static constexpr uint8_t anyByte = 16;
    static constexpr uint8_t waterByte = 17;
    static constexpr uint8_t emptyByte = 18;

    // Corner positions of the unit cell, stored as +-127.
    static const std::array<Veln::Utils::SbyteFloat3, 8> corners;

    // Applied with GetOriented, these give at each corner the code of the next corner around the
    // same layer, of the previous one, and of the one directly above or below.
    static const ByteQube qubeForward;
    static const ByteQube qubeBackward;
    static const ByteQube qubeUpsideDown;

    static const std::array<Orientation, 8> orientations;
    // [a][b]: the orientation equal to b followed by a.
    static const std::array<std::array<uint8_t, 8>, 8> orientationMulLookup;
    // [a][b]: number of the unordered corner pair in lexicographic order; the diagonal is 0.
    static const std::array<std::array<int32_t, 8>, 8> cornerLinkLookup;
    // Inward vectors of the six hexagon edge midpoints of a grid cluster, each of length 1/|m|.
    static const std::array<glm::vec2, 6> baryVectors;
    static const ByteQube anyByteQube;

    // Row i of m dotted with (x, y, z, 1) on the raw signed bytes, wrapped to a signed byte.
    static Veln::Utils::SbyteFloat3 MultiplyPoint(const glm::imat4x4& m, Veln::Utils::SbyteFloat3 p);
    // The same without translation.
    static Veln::Utils::SbyteFloat3 MultiplyVector(const glm::imat4x4& m, Veln::Utils::SbyteFloat3 v);

    // Orientation indexes are not checked; callers pass 0 to 7.
    static int MulOrientations(int a, int b) { return orientationMulLookup[a][b]; }
    static uint8_t MulOrientations(uint8_t a, uint8_t b) { return orientationMulLookup[a][b]; }

    static int32_t GetCornerLinkIndex(int a, int b) { return cornerLinkLookup[a][b]; }

    // Every non-empty corner whose three edge neighbours are all non-empty becomes "any" (16), so
    // patterns that differ only where nothing can be seen share a key.
    static ByteQube MarkHiddenCornersAmbigous(const ByteQube& q);
    // Colours 0 to 14 renumbered by first appearance; codes 15 to 18 stay.
    static ByteQube GetIndexedMaterials(const ByteQube& q);
    // Distinct colour codes (0 to 14) among the eight corners.
    static int GetMaterialCount(const ByteQube& q);

    // Symmetric pair hash of two oriented decor pieces: the smaller hash is multiplied by 6221,
    // the other by 6217, wrapping in 32 bits.
    static int32_t GetBidirectionalHash(Modules::OrientedModule a, Modules::OrientedModule b);
};

}  // namespace Kestrow
