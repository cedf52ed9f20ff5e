/*
 * Turns a mask of four solid quadrants into the boundary between solid and empty, as half chains
 * that run from a cell face to the centre. MakeContour finds the spokes where neighbouring
 * quadrants differ and pairs them; MakeHalf then builds one half per spoke and shapes its end by
 * how the boundary turns toward the partner. The two halves of a pair end at the same point, so
 * together they form one unbroken line.
 */
#include "tools/modgen/contour.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

namespace Kestrow::Modules::Processing {

namespace {

bool Bit(uint8_t mask, int q) { return ((mask >> (q & 3)) & 1u) != 0; }

// The result has a component of exactly 1 along both normals, so offsetting a point by it moves
// both adjoining edges by the same distance: (1, 0) and (0, 1) give (1, 1). Opposite normals would
// divide by zero and fall back to n1.
glm::vec2 MitreOf(glm::vec2 n1, glm::vec2 n2) {
    const float d = 1.0f + glm::dot(n1, n2);
    return d < 1e-4f ? n1 : (n1 + n2) / d;
}

HalfChain MakeHalf(uint8_t solid, int a, int b, const ContourStyle& style) {
    HalfChain half;
    half.spoke = a;
    half.partnerSpoke = b;
    const bool ownSolid = Bit(solid, a);
    half.solidQuadrant = ownSolid ? a : (a + 1) % 4;
    // Spoke a + 1 points from quadrant a toward quadrant a + 1, so it is the outward normal when a
    // is solid and its opposite otherwise.
    half.normal = ownSolid ? kSpokeDir[static_cast<size_t>((a + 1) % 4)] : -kSpokeDir[static_cast<size_t>((a + 1) % 4)];
    const bool partnerSolidFirst = Bit(solid, b);
    const glm::vec2 nb =
        partnerSolidFirst ? kSpokeDir[static_cast<size_t>((b + 1) % 4)] : -kSpokeDir[static_cast<size_t>((b + 1) % 4)];
    const glm::vec2 da = kSpokeDir[static_cast<size_t>(a)];
    const glm::vec2 db = kSpokeDir[static_cast<size_t>(b)];
    const glm::vec2 na = half.normal;

    if ((a - b + 4) % 4 == 2) {
        half.corner = CornerKind::Straight;
    } else {
        const int between = ((a + 1) % 4 == b) ? b : a;  // the quadrant between spokes a and b
        half.corner = Bit(solid, between) ? CornerKind::Convex : CornerKind::Concave;
    }

    ContourPoint face;
    // The mitre is at right angles to the spoke, so an offset slides this point within the cell
    // face, where the chain of the next cell can meet it.
    face.p = 0.5f * da;
    face.mitre = na;
    face.normal = na;
    half.points.push_back(face);

    if (half.corner == CornerKind::Straight) {
        ContourPoint centre;
        centre.mitre = na;
        centre.normal = na;
        half.points.push_back(centre);
        return half;
    }
    if (half.corner == CornerKind::Concave) {
        ContourPoint centre;
        centre.mitre = na + nb;
        centre.normal = na;
        half.points.push_back(centre);
        return half;
    }

    // Convex.
    if (style.roundRadius > 0.0f) {
        const float r = style.roundRadius;
        // The centre lies inside the solid quadrant, r from both walls. At 0 degrees the point is
        // r * da, where the arc touches the wall and radial equals na; at 45 degrees it is the
        // middle of the arc, where the other half arrives from its side.
        const glm::vec2 c = r * (da + db);
        const float steps[3] = {0.0f, 22.5f, 45.0f};
        for (const float deg : steps) {
            const float phi = glm::radians(deg);
            const glm::vec2 radial = -(std::cos(phi) * db + std::sin(phi) * da);
            ContourPoint cp;
            cp.p = c + r * radial;
            cp.mitre = radial;
            cp.normal = radial;
            cp.smooth = true;
            cp.cornerDistance = 0.0f;
            half.points.push_back(cp);
        }
        half.points[0].cornerDistance = 0.5f - r;
        return half;
    }
    if (style.chamfer > 0.0f) {
        const float ch = style.chamfer;
        const glm::vec2 nc = glm::normalize(na + nb);
        ContourPoint c1;
        c1.p = ch * da;
        c1.mitre = MitreOf(na, nc);
        c1.normal = na;
        c1.cornerDistance = 0.0f;
        ContourPoint mid;
        // The middle of the chamfer between ch * da and ch * db, so both halves end on it
        // whichever spoke they start from.
        mid.p = 0.5f * ch * (da + db);
        mid.mitre = nc;
        mid.normal = nc;
        mid.cornerDistance = 0.0f;
        half.points[0].cornerDistance = 0.5f - ch;
        half.points.push_back(c1);
        half.points.push_back(mid);
        return half;
    }
    ContourPoint centre;
    centre.mitre = na + nb;
    centre.normal = na;
    centre.cornerDistance = 0.0f;
    half.points[0].cornerDistance = 0.5f;
    half.points.push_back(centre);
    return half;
}

}  // namespace

BandContour MakeContour(uint8_t solidQuadrants, const ContourStyle& style) {
    BandContour contour;
    contour.solid = static_cast<uint8_t>(solidQuadrants & 0x0F);
    std::vector<int> spokes;
    // Going once around, solid and empty change an even number of times, so there are 0, 2 or 4
    // spokes. An all-solid or all-empty mask has none and yields a contour without halves.
    for (int k = 0; k < 4; k++) {
        if (Bit(contour.solid, k) != Bit(contour.solid, k + 1)) spokes.push_back(k);
    }
    if (spokes.size() == 2) {
        contour.halves.push_back(MakeHalf(contour.solid, spokes[0], spokes[1], style));
        contour.halves.push_back(MakeHalf(contour.solid, spokes[1], spokes[0], style));
    } else if (spokes.size() == 4) {
        // Two solid quadrants on a diagonal: each keeps its own convex corner.
        for (int k = 0; k < 4; k++) {
            const bool ownSolid = Bit(contour.solid, k);
            // Spoke k's solid quadrant is k or k + 1; its other spoke is the one on its far side.
            const int partner = ownSolid ? (k + 3) % 4 : (k + 1) % 4;
            // With quadrants 0 and 2 solid, spokes 3 and 0 pair up around quadrant 0, and spokes 1
            // and 2 around quadrant 2.
            contour.halves.push_back(MakeHalf(contour.solid, k, partner, style));
        }
    }
    return contour;
}

Profile WallProfile(float y0, float y1) {
    ProfilePoint a;
    a.o = 0.0f;
    a.y = y0;
    ProfilePoint b = a;
    b.y = y1;
    return {a, b};
}

}  // namespace Kestrow::Modules::Processing
