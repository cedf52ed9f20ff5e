#pragma once
// The plan view of one horizontal band of a cell: which of its four quadrants are solid, and the
// boundary between solid and empty quadrants as chains of points, ready to be swept with a
// vertical profile into walls, quays, kerbs and ledges.
//
// Quadrant q is the quarter of the cell nearest bottom corner q (and top corner q + 4). Spoke k
// runs from the cell centre to the middle of face k, between quadrants k and k + 1; every wall of
// the dual grid lies on a spoke, so it crosses each face at its middle and nowhere else.
#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Kestrow::Modules::Processing {

// Plan coordinates are (x, z).
inline constexpr std::array<glm::vec2, 4> kQuadrantSign = {{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
inline constexpr std::array<glm::vec2, 4> kSpokeDir = {{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}};

inline int QuadrantAt(float sx, float sz) {
    if (sz < 0.0f) return sx < 0.0f ? 0 : 1;
    return sx < 0.0f ? 3 : 2;
}

// How the boundary turns at the cell centre.
enum class CornerKind : uint8_t { Straight, Convex, Concave };

struct ContourStyle {
    // Convex corners: a quarter circle of this radius (in four segments), else a chamfer of
    // `chamfer` (0: sharp).
    float roundRadius = 0.0f;
    float chamfer = 0.0f;
};

// One point of a chain. Offsetting a chain inward by o moves each point by -o * mitre, which keeps
// straight runs parallel, mitres sharp corners and keeps arcs concentric.
struct ContourPoint {
    glm::vec2 p{0.0f};
    glm::vec2 mitre{0.0f};
    // Shading normal for smooth points (arcs); sharp points use the segment normals.
    glm::vec2 normal{0.0f};
    bool smooth = false;
    // Distance along the boundary to the convex corner's edge (0 there), for corner texturing;
    // large where the chain has no convex corner nearby.
    float cornerDistance = 1.0f;
};

// Half of a chain: from the middle of face `spoke` to the cell centre region, owned by the solid
// quadrant on that spoke.
struct HalfChain {
    int spoke = 0;
    int solidQuadrant = 0;
    // Unit normal of the straight wall, from the solid side toward the empty side.
    glm::vec2 normal{0.0f};
    CornerKind corner = CornerKind::Straight;
    int partnerSpoke = 0;
    // Points from the face end (index 0) to the end at the centre.
    std::vector<ContourPoint> points;
};

struct BandContour {
    uint8_t solid = 0;  // bit q: quadrant q solid
    std::vector<HalfChain> halves;
};

BandContour MakeContour(uint8_t solidQuadrants, const ContourStyle& style);

// A vertical profile: points (o, y) with o the inward offset from the chain (negative: outward)
// and the shading normal as (horizontal part along the outward normal, vertical part).
struct ProfilePoint {
    float o = 0.0f;
    float y = 0.0f;
    glm::vec2 normal{1.0f, 0.0f};
    // Normal used on the segment above this point when it differs (a crease).
    glm::vec2 normalAbove{0.0f};
    bool crease = false;
};
using Profile = std::vector<ProfilePoint>;

// A plain vertical wall from y0 to y1.
Profile WallProfile(float y0, float y1);

// The position of chain point `cp` offset by o at height y, in module space.
inline glm::vec3 At(const ContourPoint& cp, float o, float y) {
    const glm::vec2 q = cp.p - o * cp.mitre;
    return glm::vec3(q.x, y, q.y);
}

}  // namespace Kestrow::Modules::Processing
