/*
 * Builds the geometry and prop positions of one dual-grid cell from an 8-bit mask, whose low four
 * bits mark the solid bottom corners and whose high four mark the solid top corners. BuildShape
 * splits the mask and calls the builders that suit the cell's level. Walls, quays, kerbs and
 * ledges come from sweeping the half chains of MakeContour with a vertical profile, while grass,
 * soffits and roofs are laid out as polygons and triangles. The results are AuthorMesh pieces
 * keyed by the corner whose voxel colours them, plus alternative lists of props.
 */
#include "tools/modgen/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "core/house_swatches.h"
#include "tools/modgen/contour.h"

namespace Kestrow::Modules::Processing {

const char* PropName(PropKind kind) {
    switch (kind) {
    case PropKind::Window: return "Window";
    case PropKind::WindowShutters: return "WindowShutters";
    case PropKind::Door: return "Door";
    case PropKind::ChurchDoor: return "ChurchDoor";
    case PropKind::Grass: return "Grass";
    case PropKind::Flowers: return "Flowers";
    case PropKind::Chimney: return "Chimney";
    case PropKind::Lamp: return "Lamp";
    case PropKind::FlagAnchor: return "FlagAnchor";
    case PropKind::LaundryAnchor: return "LaundryAnchor";
    case PropKind::Vane: return "Vane";
    case PropKind::Spire: return "Spire";
    case PropKind::Count: break;
    }
    return "Window";
}

namespace {

constexpr glm::vec3 kUp(0.0f, 1.0f, 0.0f);

bool Bit(uint8_t mask, int q) { return ((mask >> (q & 3)) & 1u) != 0; }

glm::vec3 Lift(glm::vec2 p, float y) { return glm::vec3(p.x, y, p.y); }

AuthorVertex V(glm::vec3 pos, glm::vec3 normal, glm::vec2 uv) {
    AuthorVertex v;
    v.pos = pos;
    v.normal = glm::normalize(normal);
    v.uv = uv;
    return v;
}

// The quadrant across the line x = 0 (a), across z = 0 (b) and diagonally opposite.
int AcrossA(int q) {
    // Mirrors one sign of the quadrant: from quadrant 0 this reaches 1, while AcrossB reaches 3
    // and Diagonal 2.
    return QuadrantAt(-kQuadrantSign[static_cast<size_t>(q)].x, kQuadrantSign[static_cast<size_t>(q)].y);
}
int AcrossB(int q) {
    return QuadrantAt(kQuadrantSign[static_cast<size_t>(q)].x, -kQuadrantSign[static_cast<size_t>(q)].y);
}
int Diagonal(int q) { return (q + 2) % 4; }

// Plan point of quadrant q from its local coordinates (distance from x = 0, distance from z = 0).
glm::vec2 FromLocal(int q, float a, float b) {
    // The signs mirror the local axes, so local (0.3, 0.2) is (0.3, -0.2) in quadrant 1. In
    // quadrants 1 and 3 this also reverses the winding of a ring, which Polygon corrects from its
    // facing.
    const glm::vec2 s = kQuadrantSign[static_cast<size_t>(q)];
    return glm::vec2(s.x * a, s.y * b);
}

// Chebyshev distance from a plan point to quadrant q (0 inside it).
float ChebyshevToQuadrant(glm::vec2 p, int q) {
    const glm::vec2 s = kQuadrantSign[static_cast<size_t>(q)];
    // A coordinate counts only when it lies on the far side of the axis from the quadrant. For
    // (0.3, 0.1) and quadrant 0 both do, and the larger distance, 0.3, is the result.
    const float dx = std::max(0.0f, -p.x * s.x);
    const float dz = std::max(0.0f, -p.y * s.y);
    return std::max(dx, dz);
}

// ---------------------------------------------------------------------------------------------
// Sweeping a half chain with a profile.

// corner: the chain segment lies within the painted quoins of a convex corner.
using UvFn = std::function<glm::vec2(int profileSegment, const ContourPoint& cp, float y, bool corner)>;

glm::vec2 SegmentNormal(const ContourPoint& a, const ContourPoint& b) {
    const glm::vec2 e = b.p - a.p;
    // A segment has two perpendiculars; the mitres, which point to the empty side, choose the
    // sign. Points that coincide have none and take the direction of a's mitre.
    glm::vec2 n(e.y, -e.x);
    const float len = glm::length(n);
    if (len < 1e-7f) return glm::normalize(a.mitre);
    n /= len;
    if (glm::dot(n, a.mitre + b.mitre) < 0.0f) n = -n;
    return n;
}

// Turns a profile normal to face the way the chain does: horizontal (0, 1) with profile normal
// (0.6, 0.8) gives (0, 0.8, 0.6).
glm::vec3 Shade(glm::vec2 horizontal, glm::vec2 profileNormal) {
    return glm::vec3(horizontal.x * profileNormal.x, profileNormal.y, horizontal.y * profileNormal.x);
}

// outlineCorners: draw the outline along the edge of a convex corner (the renderer darkens where the
// interpolated direction reaches 1).
void Sweep(AuthorMesh& mesh, const PieceKey& key, const std::vector<ContourPoint>& points, const Profile& profile,
           const UvFn& uv, bool outlineCorners = false) {
    // Makes one quad for each pairing of a chain segment with a profile segment: three chain
    // points and two profile points give two quads. Neighbouring quads repeat their vertices, and
    // packing welds those that come out equal.
    for (size_t i = 0; i + 1 < points.size(); i++) {
        const ContourPoint& a = points[i];
        const ContourPoint& b = points[i + 1];
        const glm::vec2 seg = SegmentNormal(a, b);
        // Smooth points bring their own normal, the same for the segments on both sides, so an arc
        // shades as a curve. Sharp points take the normal of the segment at hand and keep a hard
        // edge.
        const glm::vec2 ha = a.smooth ? a.normal : seg;
        const glm::vec2 hb = b.smooth ? b.normal : seg;
        // Both ends have to lie within the quoin width. A segment that starts farther out fails as
        // a whole, which is why WithQuoinPoint adds a point exactly at that width; the margin
        // absorbs rounding.
        const bool corner = a.cornerDistance <= kQuoinWidth + 1e-4f && b.cornerDistance <= kQuoinWidth + 1e-4f;
        for (size_t j = 0; j + 1 < profile.size(); j++) {
            const ProfilePoint& lo = profile[j];
            const ProfilePoint& hi = profile[j + 1];
            // At a crease the segment above starts with normalAbove, while the one below ended
            // with normal, so the two meet at one height with different shading.
            const glm::vec2 nLo = lo.crease ? lo.normalAbove : lo.normal;
            const glm::vec2 nHi = hi.normal;
            const int s = static_cast<int>(j);
            AuthorVertex v0 = V(At(a, lo.o, lo.y), Shade(ha, nLo), uv(s, a, lo.y, corner));
            AuthorVertex v1 = V(At(b, lo.o, lo.y), Shade(hb, nLo), uv(s, b, lo.y, corner));
            AuthorVertex v2 = V(At(b, hi.o, hi.y), Shade(hb, nHi), uv(s, b, hi.y, corner));
            AuthorVertex v3 = V(At(a, hi.o, hi.y), Shade(ha, nHi), uv(s, a, hi.y, corner));
            if (outlineCorners && corner) {
                // The direction is 1 at points on the corner's edge and 0 at the start of the
                // quoin, fading between them. On the chamfer both ends are at distance 0, so it is
                // 1 across that whole face.
                const int8_t oa = a.cornerDistance <= 0.0f ? 1 : 0, ob = b.cornerDistance <= 0.0f ? 1 : 0;
                v0.outlineX = v3.outlineX = oa;
                v1.outlineX = v2.outlineX = ob;
            }
            // Only the direction of this sum matters: it tells Polygon which side faces out, so
            // the winding agrees with the shading normals.
            mesh.Quad(key, v0, v1, v2, v3, v0.normal + v1.normal + v2.normal + v3.normal);
        }
    }
}

// The half chain with an extra point where the painted quoins start, when it has a bevelled
// convex corner.
std::vector<ContourPoint> WithQuoinPoint(const HalfChain& half) {
    std::vector<ContourPoint> pts = half.points;
    // Chains without a convex corner, sharp corners of two points and round ones, whose second
    // point is smooth, go back unchanged.
    if (half.corner != CornerKind::Convex || pts.size() < 3 || pts[1].smooth) return pts;
    ContourPoint q = pts[0];
    // Measured from the start of the chamfer out along the spoke. The point keeps the mitre and
    // normal of the face end, since both lie on the same straight wall. Chamfer and quoin width
    // together must stay below 0.5, or this point would land beyond the face and the chain would
    // double back.
    q.p = pts[1].p + kQuoinWidth * kSpokeDir[static_cast<size_t>(half.spoke)];
    q.cornerDistance = kQuoinWidth;
    pts.insert(pts.begin() + 1, q);
    return pts;
}

// Plain house wall with painted quoins.
UvFn WallUv(float y0, float y1, Swatch main) {
    return [=](int, const ContourPoint& cp, float y, bool corner) {
        if (corner) {
            // Across the quoin the first coordinate runs from 0 at the corner's edge to 1 where
            // the plain wall begins; the second is the height within the band. y1 must differ from
            // y0, which BuildWalls ensures by leaving out thin bands.
            const float v = std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f);
            return SwatchUv(Swatch::Quoin, glm::vec2(cp.cornerDistance / kQuoinWidth, v));
        }
        return SwatchUv(main);
    };
}

UvFn FlatUv(Swatch s) {
    return [=](int, const ContourPoint&, float, bool) { return SwatchUv(s); };
}

// Horizontal stone courses follow the height, so they run on from cell to cell.
UvFn CourseUv(Swatch s, float y0, float y1) {
    return [=](int, const ContourPoint&, float y, bool) {
        // Two strips share their courses when both pass the same y0 and y1, even if each covers
        // only part of that range.
        return SwatchUv(s, glm::vec2(0.5f, std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f)));
    };
}

ProfilePoint PP(float o, float y, glm::vec2 normal) {
    ProfilePoint p;
    p.o = o;
    p.y = y;
    p.normal = normal;
    return p;
}
// Keeps one position for both segments: `below` shades the one that ends here, `above` the one
// that starts here.
ProfilePoint Crease(float o, float y, glm::vec2 below, glm::vec2 above) {
    ProfilePoint p = PP(o, y, below);
    p.normalAbove = above;
    p.crease = true;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Walls of one band.

struct WallBand {
    // Bit q is quadrant q. BuildShape fills this struct by position, so the order of the fields
    // matters.
    uint8_t solid = 0;
    float y0 = 0.0f;
    float y1 = 0.0f;
    bool topLayer = false;  // colour from the top corner of each quadrant
    bool plinth = false;    // a darker, slightly proud base course
};

// The base course with its sloped top; the ground-floor band it stands in is 0.1 high.
Profile PlinthProfile(float y0, float y1) {
    const float top = y0 + 0.07f;
    const glm::vec2 out(1.0f, 0.0f);
    const glm::vec2 slope = glm::normalize(glm::vec2(1.0f, 1.0f));
    Profile p;
    // With y0 at -0.1 the proud face runs up to -0.03, the slope returns to the wall line at -0.01
    // and plain wall fills the rest. The slope goes in 0.02 and up 0.02, hence its 45 degree
    // normal. y1 has to lie above y0 + 0.09, or the last segment would run downward.
    p.push_back(PP(-0.02f, y0, out));
    p.push_back(Crease(-0.02f, top, out, slope));
    p.push_back(Crease(0.0f, top + 0.02f, slope, out));
    p.push_back(PP(0.0f, y1, out));
    return p;
}

void BuildWalls(AuthorMesh& mesh, const WallBand& band) {
    if (band.y1 - band.y0 < 1e-4f) return;
    ContourStyle style;
    style.chamfer = kWallChamfer;
    const BandContour contour = MakeContour(band.solid, style);
    for (const HalfChain& half : contour.halves) {
        const PieceKey key{Material::House, MaterialType::None, half.solidQuadrant + (band.topLayer ? 4 : 0)};
        const std::vector<ContourPoint> pts = WithQuoinPoint(half);
        if (band.plinth) {
            const Profile profile = PlinthProfile(band.y0, band.y1);
            const UvFn wall = WallUv(band.y0, band.y1, Swatch::Plaster);
            Sweep(
                mesh, key, pts, profile,
                [&](int segment, const ContourPoint& cp, float y, bool corner) {
                    // Segment 0 is the proud face and takes the darker swatch; the slope and the
                    // wall above go through WallUv. Capturing by reference works because Sweep
                    // calls this function only while it runs.
                    return segment < 1 ? SwatchUv(Swatch::PlasterShade) : wall(segment, cp, y, corner);
                },
                true);
        } else {
            Sweep(mesh, key, pts, WallProfile(band.y0, band.y1), WallUv(band.y0, band.y1, Swatch::Plaster), true);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Level 0: quay walls around the ground, split at the waterline.

void BuildQuays(AuthorMesh& mesh, uint8_t ground) {
    ContourStyle style;
    style.roundRadius = kQuayRound;
    const BandContour contour = MakeContour(ground, style);
    for (const HalfChain& half : contour.halves) {
        // The ground voxels are the cell's top corners here, hence the + 4. Both strips below pass
        // the same height range to CourseUv, so the stone courses continue across the waterline
        // although swatch and surface type change there.
        const int corner = half.solidQuadrant + 4;
        Sweep(mesh, PieceKey{Material::Ground, MaterialType::Dirt, corner}, half.points,
              WallProfile(kQuayFoot, kWaterline), CourseUv(Swatch::QuayStoneWet, kQuayFoot, 0.5f));
        Sweep(mesh, PieceKey{Material::Ground, MaterialType::None, corner}, half.points, WallProfile(kWaterline, 0.5f),
              CourseUv(Swatch::QuayStone, kQuayFoot, 0.5f));
    }
}

// ---------------------------------------------------------------------------------------------
// Level 1: the quay's crest, the grass, the walls coming down to it.

// The crest's face goes on with the quay's stone courses at their pitch, from a joint at the foot
// of the cell.
UvFn CrestCourseUv() { return CourseUv(Swatch::QuayStone, -0.5f, -0.5f + (0.5f - kQuayFoot)); }
glm::vec2 CrestCourse(float y) { return CrestCourseUv()(0, ContourPoint{}, y, false); }

// The coping on top of a quay where no house stands: the face rises, rounds over onto a flat top
// a little above the grass and steps down to it.
Profile KerbProfile() {
    Profile p;
    const glm::vec2 out(1.0f, 0.0f);
    p.push_back(PP(0.0f, -0.5f, out));
    const float r = 0.05f;
    const float cy = kGrass;
    for (int i = 0; i <= 3; i++) {
        // The quarter circle starts on the outer face, level with the grass, and ends on top:
        // angles 180, 150, 120 and 90 give offsets of about 0, 0.007, 0.025 and 0.05, and heights
        // of 0, 0.025, 0.043 and 0.05 above kGrass.
        const float theta = glm::radians(180.0f - 30.0f * static_cast<float>(i));
        const float o = r + r * std::cos(theta);
        const float y = cy + r * std::sin(theta);
        const glm::vec2 n(-std::cos(theta), std::sin(theta));
        if (i == 3) {
            p.push_back(Crease(o, y, n, glm::vec2(0.0f, 1.0f)));
        } else {
            p.push_back(PP(o, y, n));
        }
    }
    // The flat top ends at kKerbWidth and the last segment drops back to the grass, facing inward.
    // BuildGrass starts its polygon at the same offset, so both must use one width.
    p.push_back(Crease(kKerbWidth, cy + r, glm::vec2(0.0f, 1.0f), glm::vec2(-1.0f, 0.0f)));
    p.push_back(PP(kKerbWidth, kGrass, glm::vec2(-1.0f, 0.0f)));
    return p;
}

Profile StraightCrestProfile() {
    const glm::vec2 n = glm::normalize(glm::vec2(1.0f, -0.4f));
    // The face leans out by 0.02 on its way up, which is how far PlinthProfile stands proud, so
    // the crest ends right under the plinth.
    return {PP(0.0f, -0.5f, n), PP(-0.02f, kGrass, n)};
}

// Where a house corner stands on a rounded quay corner: the stone leans out from the round
// corner below to the square corner above.
void BuildCorbel(AuthorMesh& mesh, const PieceKey& key, const HalfChain& crest, const BandContour& house) {
    // The house chain of the same corner, offset out to the plinth.
    std::vector<glm::vec2> line;
    // Two halves belong to this corner, both running from a face to the centre. The second is
    // reversed and loses its first point, which repeats the end of the first, so that `line` goes
    // from one face to the other in one piece.
    for (const HalfChain& h : house.halves) {
        if (h.solidQuadrant != crest.solidQuadrant || h.corner != CornerKind::Convex) continue;
        std::vector<glm::vec2> pts;
        for (const ContourPoint& cp : h.points) pts.push_back(cp.p + 0.02f * cp.mitre);
        if (line.empty()) {
            line = pts;
        } else {
            std::reverse(pts.begin(), pts.end());
            line.insert(line.end(), pts.begin() + 1, pts.end());
        }
    }
    const glm::vec2 da = kSpokeDir[static_cast<size_t>(crest.spoke)];
    const glm::vec2 db = kSpokeDir[static_cast<size_t>(crest.partnerSpoke)];
    const glm::vec2 centre = kQuayRound * (da + db);
    auto project = [&](const ContourPoint& cp) {
        // The face end is pushed straight out by the same 0.02 as in StraightCrestProfile, so the
        // two kinds of crest meet at the cell face. Without a house line the other points move
        // this way too.
        if (!cp.smooth || line.size() < 2) return cp.p + 0.02f * crest.normal;
        const glm::vec2 dir = glm::normalize(cp.p - centre);
        float best = 1e9f;
        // Solves centre + t * dir = line[i] + s * e, where t is the distance along the ray and s
        // the position within the segment, from 0 to 1. A den near zero means that the two are
        // parallel. The margin on s keeps a ray through a shared vertex from slipping between two
        // segments, and the smallest t is the first hit.
        for (size_t i = 0; i + 1 < line.size(); i++) {
            const glm::vec2 e = line[i + 1] - line[i];
            const float den = dir.x * e.y - dir.y * e.x;
            if (std::fabs(den) < 1e-9f) continue;
            const glm::vec2 w = line[i] - centre;
            const float t = (w.x * e.y - w.y * e.x) / den;
            const float s = (w.x * dir.y - w.y * dir.x) / den;
            if (t > 0.0f && s >= -1e-4f && s <= 1.0f + 1e-4f) best = std::min(best, t);
        }
        // A ray that hit nothing leaves best at its start value, and the point moves out along its
        // own normal instead.
        return best < 1e8f ? centre + best * dir : cp.p + 0.02f * cp.normal;
    };
    // Works like Sweep with a single height step, but top and bottom follow different curves,
    // which one offset per profile point could not express.
    for (size_t i = 0; i + 1 < crest.points.size(); i++) {
        const ContourPoint& a = crest.points[i];
        const ContourPoint& b = crest.points[i + 1];
        const glm::vec2 seg = SegmentNormal(a, b);
        const glm::vec2 ha = a.smooth ? a.normal : seg;
        const glm::vec2 hb = b.smooth ? b.normal : seg;
        const glm::vec2 n2(1.0f, -0.4f);
        const AuthorVertex v0 = V(Lift(a.p, -0.5f), Shade(ha, n2), CrestCourse(-0.5f));
        const AuthorVertex v1 = V(Lift(b.p, -0.5f), Shade(hb, n2), CrestCourse(-0.5f));
        const AuthorVertex v2 = V(Lift(project(b), kGrass), Shade(hb, n2), CrestCourse(kGrass));
        const AuthorVertex v3 = V(Lift(project(a), kGrass), Shade(ha, n2), CrestCourse(kGrass));
        mesh.Quad(key, v0, v1, v2, v3, v0.normal + v1.normal + v2.normal + v3.normal);
    }
}

void BuildGrass(AuthorMesh& mesh, uint8_t ground, uint8_t houses) {
    for (int q = 0; q < 4; q++) {
        if (!Bit(ground, q) || Bit(houses, q)) continue;
        const int na = AcrossA(q), nb = AcrossB(q), nd = Diagonal(q);
        // Kerbs run along the spokes toward open water, eating into this quadrant.
        const float wa = Bit(ground, na) ? 0.0f : kKerbWidth;
        const float wb = Bit(ground, nb) ? 0.0f : kKerbWidth;
        std::vector<glm::vec2> local;
        // A convex quay corner: the grass follows the inner edge of the rounded kerb. The arc
        // shares the crest's centre with the kerb width taken off its radius, so it runs from
        // (kKerbWidth, kQuayRound) to (kQuayRound, kKerbWidth). kQuayRound has to stay larger than
        // kKerbWidth.
        if (wa > 0.0f && wb > 0.0f) {
            const float r = kQuayRound - kKerbWidth;
            local.push_back({0.5f, 0.5f});
            local.push_back({wa, 0.5f});
            const glm::vec2 c(kQuayRound, kQuayRound);
            for (int i = 0; i <= 4; i++) {
                const float phi = glm::radians(180.0f + 22.5f * static_cast<float>(i));
                local.push_back(c + r * glm::vec2(std::cos(phi), std::sin(phi)));
            }
            local.push_back({0.5f, wb});
        } else if (wa > 0.0f) {
            local = {{0.5f, 0.5f}, {wa, 0.5f}, {wa, 0.0f}, {0.5f, 0.0f}};
        } else if (wb > 0.0f) {
            local = {{0.5f, 0.5f}, {0.0f, 0.5f}, {0.0f, wb}, {0.5f, wb}};
        } else if (!Bit(ground, nd)) {
            // A concave quay corner: the two kerbs meet in a mitre inside this quadrant.
            const float ka = Bit(houses, nb) ? 0.0f : kKerbWidth;  // kerb of the quadrant across b reaches a < ka
            const float kb = Bit(houses, na) ? 0.0f : kKerbWidth;
            // This ring is not convex, but all of it can be reached in a straight line from its
            // first vertex, so Polygon's fan covers it without overlap. With ka and kb at 0
            // several points coincide, and the empty triangles drop out in packing.
            local = {{0.5f, 0.5f}, {0.0f, 0.5f}, {0.0f, kb}, {ka, kb}, {ka, 0.0f}, {0.5f, 0.0f}};
        } else {
            local = {{0.5f, 0.5f}, {0.0f, 0.5f}, {0.0f, 0.0f}, {0.5f, 0.0f}};
        }
        std::vector<AuthorVertex> ring;
        for (const glm::vec2 l : local) {
            const glm::vec2 p = FromLocal(q, l.x, l.y);
            ring.push_back(V(Lift(p, kGrass), kUp, SwatchUv(Swatch::Grass)));
        }
        mesh.Polygon(PieceKey{Material::Ground, MaterialType::Ground, q}, ring, kUp);
    }
}

void BuildCrest(AuthorMesh& mesh, uint8_t ground, uint8_t houses) {
    ContourStyle style;
    style.roundRadius = kQuayRound;
    const BandContour crest = MakeContour(ground, style);
    ContourStyle houseStyle;
    houseStyle.chamfer = kWallChamfer;
    // Only houses that stand on ground count: a voxel above water has no crest below it.
    // BuildCorbel takes from this contour the outline its stone has to reach.
    const BandContour house = MakeContour(static_cast<uint8_t>(ground & houses), houseStyle);
    const Profile kerb = KerbProfile();
    const Profile straight = StraightCrestProfile();
    for (const HalfChain& half : crest.halves) {
        const int q = half.solidQuadrant;
        // House material: the ground shader would paint the coping's top with the grass colour.
        const PieceKey key{Material::House, MaterialType::None, q};
        // Open ground gets the kerb, a house on a rounded corner needs the corbel to become
        // square, and a house along a straight or concave stretch gets a face that leans out
        // evenly.
        if (!Bit(houses, q)) {
            const UvFn face = CrestCourseUv();
            Sweep(mesh, key, half.points, kerb, [&](int segment, const ContourPoint& cp, float y, bool corner) {
                return segment == 0 ? face(segment, cp, y, corner) : SwatchUv(Swatch::Coping);
            });
        } else if (half.corner == CornerKind::Convex) {
            BuildCorbel(mesh, key, half, house);
        } else {
            Sweep(mesh, key, half.points, straight, CrestCourseUv());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Undersides and roofs.

void BuildSoffits(AuthorMesh& mesh, uint8_t quadrants) {
    // Expects quadrants that are solid above and empty below. The face lies on the floor line at y
    // = 0 and belongs to the upper voxel, so the colour corner is q + 4.
    for (int q = 0; q < 4; q++) {
        if (!Bit(quadrants, q)) continue;
        std::vector<AuthorVertex> ring;
        const glm::vec2 local[4] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 0.5f}, {0.0f, 0.5f}};
        for (const glm::vec2 l : local) {
            ring.push_back(V(Lift(FromLocal(q, l.x, l.y), 0.0f), -kUp, SwatchUv(Swatch::Soffit)));
        }
        mesh.Polygon(PieceKey{Material::House, MaterialType::None, q + 4}, ring, -kUp);
    }
}

// None also covers open cells too far from a roof. Wall marks where the building goes on upward;
// it makes no surface here, but an eave that ends against it needs no fascia, unlike one beside
// None.
enum class RoofCell : uint8_t { None, Roof, Eave, Wall };

struct RoofGrid {
    // Cutting at the eave distance on both sides of the centre lets each small cell be wholly
    // inside or outside the overhang. kEave has to lie between 0 and 0.5 for the lines to rise.
    static constexpr std::array<float, 5> lines = {-0.5f, -kEave, 0.0f, kEave, 0.5f};
    std::array<std::array<RoofCell, 4>, 4> cell{};  // [i along x][j along z]
    std::array<std::array<int, 4>, 4> corner{};     // colour corner of roof and eave cells
    uint8_t bottom = 0;
    uint8_t roofs = 0;

    float RoofHeight(glm::vec2 p) const {
        // The height grows with the distance to the nearest quadrant that is empty below, and is
        // level from 0.5 on. With only quadrant 0 solid, (-0.5, -0.2) is 0.2 from quadrant 3 and
        // 0.5 from the other two, so the height is 0.2 times the pitch.
        float d = 0.5f;
        for (int q = 0; q < 4; q++) {
            if (!Bit(bottom, q)) d = std::min(d, ChebyshevToQuadrant(p, q));
        }
        return kRoofPitch * d;
    }
    float EaveHeight(glm::vec2 p) const {
        // Carries the slope on past the wall: 0 at the edge of the roofed quadrant, then falling
        // at the same pitch, so roof and eave join without a step.
        float d = 1.0f;
        for (int q = 0; q < 4; q++) {
            if (Bit(roofs, q)) d = std::min(d, ChebyshevToQuadrant(p, q));
        }
        return -kRoofPitch * d;
    }
    float Height(int i, int j, glm::vec2 p) const {
        return cell[static_cast<size_t>(i)][static_cast<size_t>(j)] == RoofCell::Roof ? RoofHeight(p) : EaveHeight(p);
    }
};

glm::vec2 RoofUv(float h) {
    const float v = std::clamp((h + kRoofPitch * kEave) / (kRoofTop + kRoofPitch * kEave), 0.0f, 1.0f);
    return SwatchUv(Swatch::Roof, glm::vec2(0.5f, v));
}

void BuildRoofs(AuthorMesh& mesh, uint8_t bottom, uint8_t top) {
    RoofGrid g;
    g.bottom = bottom;
    // A roof belongs on a voxel with nothing above it. Quadrants solid only above fall into none
    // of the three sets and stay None.
    g.roofs = static_cast<uint8_t>(bottom & ~top & 0x0F);
    if (g.roofs == 0) return;
    const uint8_t open = static_cast<uint8_t>(~bottom & ~top & 0x0F);
    const uint8_t walls = static_cast<uint8_t>(bottom & top & 0x0F);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            const glm::vec2 c(
                0.5f * (RoofGrid::lines[static_cast<size_t>(i)] + RoofGrid::lines[static_cast<size_t>(i) + 1]),
                0.5f * (RoofGrid::lines[static_cast<size_t>(j)] + RoofGrid::lines[static_cast<size_t>(j) + 1]));
            const int q = QuadrantAt(c.x, c.y);
            RoofCell kind = RoofCell::None;
            int corner = q;
            if (Bit(g.roofs, q)) {
                kind = RoofCell::Roof;
            } else if (Bit(open, q)) {
                float best = 1.0f;
                for (int r = 0; r < 4; r++) {
                    if (!Bit(g.roofs, r)) continue;
                    const float d = ChebyshevToQuadrant(c, r);
                    if (d < best) {
                        best = d;
                        corner = r;
                    }
                }
                // Measured from the centre of the small cell: an inner one lies kEave / 2 out, an
                // outer one (kEave + 0.5) / 2, so only the inner ones become eaves. On a tie the
                // lowest roof quadrant gives the colour.
                if (best <= kEave) kind = RoofCell::Eave;
            } else if (Bit(walls, q)) {
                kind = RoofCell::Wall;
            }
            g.cell[static_cast<size_t>(i)][static_cast<size_t>(j)] = kind;
            g.corner[static_cast<size_t>(i)][static_cast<size_t>(j)] = corner;
        }
    }

    // This needs its own pass, because the fascias ask for the kind of neighbouring cells, which
    // have to be settled first.
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            const RoofCell kind = g.cell[static_cast<size_t>(i)][static_cast<size_t>(j)];
            if (kind != RoofCell::Roof && kind != RoofCell::Eave) continue;
            const float x0 = RoofGrid::lines[static_cast<size_t>(i)], x1 = RoofGrid::lines[static_cast<size_t>(i) + 1];
            const float z0 = RoofGrid::lines[static_cast<size_t>(j)], z1 = RoofGrid::lines[static_cast<size_t>(j) + 1];
            const PieceKey key{Material::House, MaterialType::None,
                               g.corner[static_cast<size_t>(i)][static_cast<size_t>(j)]};
            const glm::vec2 p[4] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
            glm::vec3 top3[4], under3[4];
            for (int k = 0; k < 4; k++) {
                const float h = g.Height(i, j, p[k]);
                top3[k] = Lift(p[k], h);
                under3[k] = Lift(p[k], h - kRoofThickness);
            }
            // Split along the cell diagonal where the distance field creases.
            const bool mainDiagonal = (i == j);
            // Corners run 0 to 3 around the small cell. Cells with i == j lie along x = z and
            // split from corner 0 to 2; the rest split from 1 to 3, which suits those along x =
            // -z. Splitting across a crease would bend the surface the wrong way.
            const int tri[2][3] = {{0, 1, mainDiagonal ? 2 : 3}, {mainDiagonal ? 0 : 1, 2, 3}};
            for (const auto& t : tri) {
                const glm::vec3 a = top3[t[0]], b = top3[t[1]], c = top3[t[2]];
                glm::vec3 n = glm::cross(b - a, c - a);
                // The corner order above gives a normal that points down, so it is turned up; it
                // then serves both for shading and as the facing.
                if (n.y < 0.0f) n = -n;
                n = glm::normalize(n);
                const bool flat = n.y > 0.999f && kind == RoofCell::Roof && a.y > kRoofTop - 1e-3f;
                auto uv = [&](const glm::vec3& v) { return flat ? SwatchUv(Swatch::RoofCap) : RoofUv(v.y); };
                mesh.Triangle(key, V(a, n, uv(a)), V(b, n, uv(b)), V(c, n, uv(c)), n);
                if (kind == RoofCell::Eave) {
                    const glm::vec3 ua = under3[t[0]], ub = under3[t[1]], uc = under3[t[2]];
                    const glm::vec3 d = -n;
                    mesh.Triangle(key, V(ua, d, SwatchUv(Swatch::RoofEdge)), V(ub, d, SwatchUv(Swatch::RoofEdge)),
                                  V(uc, d, SwatchUv(Swatch::RoofEdge)), d);
                }
            }
            if (kind != RoofCell::Eave) continue;
            // Fascias where the eave ends in the open.
            const int di[4] = {0, 1, 0, -1};
            const int dj[4] = {-1, 0, 1, 0};
            const int edge[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
            for (int e = 0; e < 4; e++) {
                const int ni = i + di[e], nj = j + dj[e];
                if (ni < 0 || nj < 0 || ni > 3 || nj > 3) continue;  // a cell face: the eave runs on
                const RoofCell other = g.cell[static_cast<size_t>(ni)][static_cast<size_t>(nj)];
                if (other != RoofCell::None) continue;
                const glm::vec3 out(static_cast<float>(di[e]), 0.0f, static_cast<float>(dj[e]));
                const glm::vec3 a = top3[edge[e][0]], b = top3[edge[e][1]];
                const glm::vec3 ua = under3[edge[e][0]], ub = under3[edge[e][1]];
                mesh.Quad(key, V(ua, out, SwatchUv(Swatch::RoofEdge)), V(ub, out, SwatchUv(Swatch::RoofEdge)),
                          V(b, out, SwatchUv(Swatch::RoofEdge)), V(a, out, SwatchUv(Swatch::RoofEdge)), out);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Decor: storey ledges on walls that run on across a floor line.

Profile LedgeProfile() {
    const glm::vec2 down(0.0f, -1.0f), out(1.0f, 0.0f);
    // The top goes in by 0.035 while it rises 0.03, and (0.03, 0.035) is at right angles to that.
    const glm::vec2 topNormal = glm::normalize(glm::vec2(0.03f, 0.035f));
    Profile p;
    p.push_back(PP(0.0f, -0.045f, down));
    p.push_back(Crease(-0.035f, -0.045f, down, out));
    p.push_back(Crease(-0.035f, -0.005f, out, topNormal));
    p.push_back(PP(0.0f, 0.025f, topNormal));
    return p;
}

void BuildLedges(AuthorMesh& mesh, uint8_t bottom, uint8_t top) {
    const uint8_t both = static_cast<uint8_t>(bottom & top & 0x0F);
    const uint8_t open = static_cast<uint8_t>(~bottom & ~top & 0x0F);
    if (both == 0 || open == 0) return;
    ContourStyle style;
    style.chamfer = kWallChamfer;
    const BandContour contour = MakeContour(top, style);
    // One side of the spoke must be solid on both levels and the other empty on both. The contour
    // follows only the top level, so it also has edges over roofs and under overhanging houses,
    // which this test leaves out.
    auto isLedge = [&](int spoke) {
        const int a = spoke, b = (spoke + 1) % 4;
        return (Bit(both, a) && Bit(open, b)) || (Bit(both, b) && Bit(open, a));
    };
    const Profile profile = LedgeProfile();
    for (const HalfChain& half : contour.halves) {
        if (!isLedge(half.spoke)) continue;
        std::vector<ContourPoint> pts = half.points;
        const bool joins = isLedge(half.partnerSpoke);
        // A ledge that does not turn the corner stops where its own wall does.
        if (!joins && half.corner == CornerKind::Convex && pts.size() > 2) pts.resize(2);
        const PieceKey key{Material::House, MaterialType::None, half.solidQuadrant + 4};
        Sweep(mesh, key, pts, profile, FlatUv(Swatch::Ledge));
        if (!joins) {
            // Closes the open end with the profile's outline, facing along the chain. Its first
            // and last points lie on the wall line, so the closing edge runs up the wall.
            const ContourPoint& end = pts.back();
            const glm::vec2 along = glm::normalize(end.p - pts[pts.size() - 2].p);
            std::vector<AuthorVertex> ring;
            for (const ProfilePoint& pp : profile) {
                ring.push_back(V(At(end, pp.o, pp.y), Lift(along, 0.0f), SwatchUv(Swatch::Ledge)));
            }
            mesh.Polygon(key, ring, Lift(along, 0.0f));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Props.

float YawInto(glm::vec2 outward) {
    // The placement's z axis points into the wall: (sin yaw, cos yaw) = -outward.
    float deg = glm::degrees(std::atan2(-outward.x, -outward.y));
    // atan2 gives -180 to 180, and negative angles are moved up: outward (1, 0) comes out as -90
    // and becomes 270.
    if (deg < 0.0f) deg += 360.0f;
    return deg;
}

struct WallRun {
    int spoke;
    int solidQuadrant;
    glm::vec2 normal;
};

// The spokes where quadrants of `solid` meet quadrants of `other`.
std::vector<WallRun> Runs(uint8_t solid, uint8_t other) {
    // Unlike MakeContour this needs the far side to be in `other`, so a spoke beside a quadrant of
    // neither set is passed over. The normal points from `solid` to `other`. When the masks share
    // no bits, a spoke gives at most one run.
    std::vector<WallRun> out;
    for (int k = 0; k < 4; k++) {
        const int a = k, b = (k + 1) % 4;
        const glm::vec2 n = kSpokeDir[static_cast<size_t>(b)];
        if (Bit(solid, a) && Bit(other, b)) out.push_back({k, a, n});
        if (Bit(solid, b) && Bit(other, a)) out.push_back({k, b, -n});
    }
    return out;
}

glm::vec2 FaceMiddle(int spoke) { return 0.5f * kSpokeDir[static_cast<size_t>(spoke)]; }

void AddSpot(std::vector<PropSpot>& props, PropKind kind, glm::vec3 pos, float yaw, int corner, uint8_t prioAdd = 0) {
    PropSpot s;
    s.kind = kind;
    s.pos = pos;
    s.yawDegrees = yaw;
    s.corner = corner;
    s.prioAdd = prioAdd;
    props.push_back(s);
}

// Four equal-cost prop sets; the solver's position hash picks one per cell, so neighbouring
// cells mix them. Roof props stand where only one cell places them (a cell corner) or where the
// two cells that place them put them on the same spot (a face middle), so a roof gets one each.
std::vector<std::vector<PropSpot>> PlaceProps(const Shape& shape) {
    // Sets the length of both the table and the result, so a new set needs a new row and a higher
    // number here.
    constexpr int kVariants = 6;
    // Per set: shutters on the windows, a door (and a church door), flowers, a lamp, flags or
    // laundry, and what stands on a pyramid's apex.
    struct Set {
        bool shutters, door, church, flowers, lamp, flags;
        // PropKind::Count stands for no apex prop; the loop over the roof quadrants then does not
        // run.
        PropKind apex;
        bool ridgeChimney;
    };
    static constexpr Set sets[kVariants] = {
        {false, true, false, false, true, true, PropKind::Chimney, true},
        {true, false, false, true, false, false, PropKind::Chimney, false},
        {false, false, false, false, true, false, PropKind::Vane, true},
        {true, true, true, false, false, true, PropKind::Count, false},
        {false, false, false, false, true, false, PropKind::Chimney, true},
        {true, false, false, false, false, true, PropKind::Spire, false},
    };
    // There is one list per set even where no prop fits, as for a Sea cell, whose lists all stay
    // empty.
    std::vector<std::vector<PropSpot>> variants(kVariants);
    const uint8_t bottom = static_cast<uint8_t>(shape.mask & 0x0F);
    const uint8_t top = static_cast<uint8_t>((shape.mask >> 4) & 0x0F);
    for (int v = 0; v < kVariants; v++) {
        std::vector<PropSpot>& props = variants[static_cast<size_t>(v)];
        const Set& set = sets[v];
        if (shape.level == LevelClass::Land) {
            const uint8_t grass = static_cast<uint8_t>(bottom & ~top & 0x0F);
            const uint8_t houses = static_cast<uint8_t>(bottom & top & 0x0F);
            // Doors where a ground-floor wall meets grass; both cells of the face offer one.
            for (const WallRun& run : Runs(houses, grass)) {
                const glm::vec2 p = FaceMiddle(run.spoke);
                if (set.door)
                    AddSpot(props, PropKind::Door, Lift(p, kGrass), YawInto(run.normal), run.solidQuadrant + 4);
                if (set.church)
                    AddSpot(props, PropKind::ChurchDoor, Lift(p, kGrass), YawInto(run.normal), run.solidQuadrant + 4);
            }
            for (int q = 0; q < 4; q++) {
                if (!Bit(grass, q)) continue;
                AddSpot(props, PropKind::Grass, Lift(FromLocal(q, 0.3f, 0.3f), kGrass),
                        37.0f * static_cast<float>(q + 1), q);
                if (set.flowers) {
                    AddSpot(props, PropKind::Flowers, Lift(FromLocal(q, 0.36f, 0.2f), kGrass),
                            53.0f * static_cast<float>(q + 1), q);
                }
            }
            // Lamps on the coping, where the crest meets open water.
            if (set.lamp) {
                for (const WallRun& run : Runs(grass, static_cast<uint8_t>(~bottom & 0x0F))) {
                    // Moves in from the quay's edge onto the kerb. The height kGrass + 0.05 is the
                    // flat top that KerbProfile makes with its radius, so the two have to change
                    // together.
                    const glm::vec2 p = FaceMiddle(run.spoke) - 0.085f * run.normal;
                    AddSpot(props, PropKind::Lamp, Lift(p, kGrass + 0.05f), YawInto(run.normal), run.solidQuadrant);
                }
            }
        }
        if (shape.level == LevelClass::Upper) {
            const uint8_t emptyBelow = static_cast<uint8_t>(~bottom & 0x0F);
            const uint8_t open = static_cast<uint8_t>(~bottom & ~top & 0x0F);
            // Windows in the upper half of the storey below the floor line.
            for (const WallRun& run : Runs(bottom, emptyBelow)) {
                // These walls belong to the lower voxel, so the colour corner gets no + 4, whereas
                // the anchors above the floor line take theirs from the upper one.
                AddSpot(props, set.shutters ? PropKind::WindowShutters : PropKind::Window,
                        Lift(FaceMiddle(run.spoke), -0.3f), YawInto(run.normal), run.solidQuadrant);
            }
            // Wire anchors high on walls over open space.
            for (const WallRun& run : Runs(static_cast<uint8_t>(bottom & top & 0x0F), open)) {
                AddSpot(props, set.flags ? PropKind::FlagAnchor : PropKind::LaundryAnchor,
                        Lift(FaceMiddle(run.spoke), 0.3f), YawInto(run.normal), run.solidQuadrant + 4);
            }
            const uint8_t roofs = static_cast<uint8_t>(bottom & ~top & 0x0F);
            // The apex of a pyramid roof (or the end of a ridge) sits on a cell corner, where one of
            // the cells there places a prop.
            for (int q = 0; q < 4 && set.apex != PropKind::Count; q++) {
                // The roof quadrant must have no house across either side. Its outer corner at
                // local (0.5, 0.5) is then 0.5 from both edges, the distance at which RoofHeight
                // stops rising.
                if (!Bit(roofs, q) || Bit(bottom, AcrossA(q)) || Bit(bottom, AcrossB(q))) continue;
                AddSpot(props, set.apex, Lift(FromLocal(q, 0.5f, 0.5f), kRoofTop), 0.0f, q);
            }
            // A ridge between two voxels crosses a face at its middle: a chimney there, which the
            // two cells sharing the face both place on the same spot.
            for (int k = 0; k < 4 && set.ridgeChimney; k++) {
                const int a = k, b = (k + 1) % 4;
                // Two roofs side by side with the quadrants opposite empty: the face middle
                // between them is 0.5 from the nearest edge and so lies on the top of the ridge.
                if (Bit(roofs, a) && Bit(roofs, b) && !Bit(bottom, (k + 2) % 4) && !Bit(bottom, (k + 3) % 4)) {
                    AddSpot(props, PropKind::Chimney, Lift(FaceMiddle(k), kRoofTop), 0.0f, a);
                }
            }
        }
    }
    return variants;
}

}  // namespace

ShapeGeometry BuildShape(const Shape& shape) {
    ShapeGeometry out;
    const uint8_t bottom = static_cast<uint8_t>(shape.mask & 0x0F);
    const uint8_t top = static_cast<uint8_t>((shape.mask >> 4) & 0x0F);
    switch (shape.level) {
    case LevelClass::Sea: BuildQuays(out.mesh, top); break;
    case LevelClass::Land: {
        BuildCrest(out.mesh, bottom, top);
        BuildGrass(out.mesh, bottom, top);
        // The bottom bits are ground here, so the strip from the grass to the floor line takes
        // only houses that stand on it, coloured by the top corners. The band above takes the
        // whole of `top`, including houses that overhang water, whose undersides BuildSoffits
        // closes.
        BuildWalls(out.mesh, WallBand{static_cast<uint8_t>(bottom & top), kGrass, 0.0f, true, true});
        BuildWalls(out.mesh, WallBand{top, 0.0f, 0.5f, true, false});
        BuildSoffits(out.mesh, static_cast<uint8_t>(top & ~bottom));
        break;
    }
    case LevelClass::Upper:
        // Both layers are house here, so the lower band is coloured by the bottom corners and the
        // upper one by the top corners.
        BuildWalls(out.mesh, WallBand{bottom, -0.5f, 0.0f, false, false});
        BuildWalls(out.mesh, WallBand{top, 0.0f, 0.5f, true, false});
        BuildSoffits(out.mesh, static_cast<uint8_t>(top & ~bottom));
        BuildRoofs(out.mesh, bottom, top);
        BuildLedges(out.ledges, bottom, top);
        break;
    }
    out.propVariants = PlaceProps(shape);
    return out;
}

}  // namespace Kestrow::Modules::Processing
