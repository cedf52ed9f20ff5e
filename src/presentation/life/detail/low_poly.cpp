/*
 * Collects polygons and turns them into one two-sided mesh. Tube and Box work out corners and an
 * outward direction, then leave winding, normal and storage to Face. The transform is applied as
 * each face is added, so set it before the shapes it should move; later changes leave stored faces
 * alone. Make only reads the stored faces.
 */
#include "presentation/life/detail/low_poly.h"

#include <cmath>

#include <glm/geometric.hpp>

namespace Kestrow::Life::detail {

namespace {

// The atlas is addressed as four cells a row, each 0.25 wide and high: cell 6 is column 2, row 1,
// an offset of (0.5, 0.25).
glm::vec2 AtlasPoint(Paint p) {
    const glm::vec2 cell(static_cast<float>(p.cell % 4), static_cast<float>(p.cell / 4));
    return Modules::AtlasUv(p.swatch) + cell * 0.25f;
}

}  // namespace

void LowPoly::Face(const std::vector<glm::vec3>& corners, glm::vec3 outward, Paint front, Paint back) {
    if (corners.size() < 3) return;
    StoredFace f;
    f.corners.reserve(corners.size());
    for (const glm::vec3& c : corners) f.corners.push_back(glm::vec3(transform * glm::vec4(c, 1.0f)));
    // With w = 0 the direction is turned but not shifted by the transform's translation.
    const glm::vec3 out = glm::vec3(transform * glm::vec4(outward, 0.0f));
    // Newell's normal: robust for slightly bent polygons.
    glm::vec3 n(0.0f);
    for (size_t i = 0; i < f.corners.size(); i++) {
        const glm::vec3 a = f.corners[i], b = f.corners[(i + 1) % f.corners.size()];
        n += glm::vec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
    }
    // The engine's fronts wind clockwise on screen, which is where the Newell sum (and so
    // cross(b - a, c - a)) points: a loop whose sum points inward is reversed.
    if (glm::dot(n, out) < 0.0f) {
        std::vector<glm::vec3> reversed(f.corners.rbegin(), f.corners.rend());
        f.corners.swap(reversed);
        n = -n;
    }
    const float length = glm::length(n);
    // The negated test drops NaN normals as well as faces without area; neither is counted by
    // faceCount.
    if (!(length > 1e-12f)) return;  // degenerate
    f.normal = n / length;
    f.front = front;
    f.back = back;
    faces.push_back(std::move(f));
}

void LowPoly::Tube(const std::vector<glm::vec3>& centres, const std::vector<glm::vec2>& radii, int sides, Paint paint,
                   float turnDegrees) {
    const size_t rings = std::min(centres.size(), radii.size());
    if (rings < 2 || sides < 3) return;
    const float step = 6.2831853f / static_cast<float>(sides);
    const float turn = turnDegrees * 0.017453292f;
    auto corner = [&](size_t r, int i) {
        // Angle 0 points along +y and grows toward +x. Four sides turned by 45 degrees therefore
        // give an upright rectangle instead of a diamond.
        const float a = turn + step * static_cast<float>(i);
        return centres[r] + glm::vec3(std::sin(a) * radii[r].x, std::cos(a) * radii[r].y, 0.0f);
    };
    for (size_t r = 0; r + 1 < rings; r++) {
        const glm::vec3 mid = (centres[r] + centres[r + 1]) * 0.5f;
        for (int i = 0; i < sides; i++) {
            const glm::vec3 a = corner(r, i), b = corner(r, i + 1), c = corner(r + 1, i + 1), d = corner(r + 1, i);
            const glm::vec3 out = (a + b + c + d) * 0.25f - mid;
            // A ring of zero size puts its corners on one point, so the quad shrinks to a single
            // triangle. Other quads are split in two because rings of different sizes can leave
            // their four corners out of plane.
            if (a == b) {
                Face({a, c, d}, out, paint);
            } else if (c == d) {
                Face({a, b, c}, out, paint);
            } else {
                Face({a, b, c}, out, paint);
                Face({a, c, d}, out, paint);
            }
        }
    }
    for (size_t end : {size_t(0), rings - 1}) {
        if (radii[end].x <= 0.0f || radii[end].y <= 0.0f) continue;
        std::vector<glm::vec3> cap;
        for (int i = 0; i < sides; i++) cap.push_back(corner(end, i));
        // Points from the neighbouring ring out through this end, which is the way the cap must
        // face.
        const glm::vec3 along = centres[end] - centres[end == 0 ? 1 : rings - 2];
        Face(cap, along, paint);
    }
}

void LowPoly::Box(glm::vec3 lo, glm::vec3 hi, Paint paint) {
    const glm::vec3 c = (lo + hi) * 0.5f;
    const glm::vec3 p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                            {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // Each row walks round the edge of one side. The windings are mixed, which is fine because
    // Face orients them by the direction from the box centre.
    const int quads[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 2, 6, 5}};
    for (const auto& q : quads) {
        const glm::vec3 m = (p[q[0]] + p[q[1]] + p[q[2]] + p[q[3]]) * 0.25f;
        Face({p[q[0]], p[q[1]], p[q[2]], p[q[3]]}, m - c, paint);
    }
}

std::shared_ptr<engine::Mesh> LowPoly::Make(std::string name) const {
    auto mesh = std::make_shared<engine::Mesh>(std::move(name));
    for (int side = 0; side < 2; side++) {
        for (const StoredFace& f : faces) {
            // Corners are not shared between faces, so each keeps its own flat normal and swatch.
            // Indices are 16 bits wide, so both sides together must stay within 65536 vertices.
            const uint16_t base = static_cast<uint16_t>(mesh->vertices.size());
            const glm::vec3 n = side == 0 ? f.normal : -f.normal;
            const glm::vec2 uv = AtlasPoint(side == 0 ? f.front : f.back);
            for (const glm::vec3& c : f.corners) {
                mesh->vertices.push_back(c);
                mesh->normals.push_back(n);
                mesh->uv.push_back(uv);
            }
            const uint16_t count = static_cast<uint16_t>(f.corners.size());
            // A fan from the first corner, which needs a convex face: five corners give 0 1 2, 0 2
            // 3 and 0 3 4.
            for (uint16_t i = 1; i + 1 < count; i++) {
                if (side == 0) {
                    mesh->triangles.insert(mesh->triangles.end(), {base, static_cast<uint16_t>(base + i),
                                                                   static_cast<uint16_t>(base + i + 1)});
                } else {
                    mesh->triangles.insert(mesh->triangles.end(), {base, static_cast<uint16_t>(base + i + 1),
                                                                   static_cast<uint16_t>(base + i)});
                }
            }
        }
    }
    mesh->RecalculateBounds();
    mesh->UploadMeshData();
    return mesh;
}

}  // namespace Kestrow::Life::detail
