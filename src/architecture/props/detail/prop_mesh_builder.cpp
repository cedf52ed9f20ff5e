/*
 * Builds prop meshes out of flat faces. Each shape method breaks its shape into quads and
 * triangles, and Emit transforms these, chooses their winding and appends them to arrays kept in
 * step, one position, normal and uv per vertex. Faces share no vertices, so edges stay hard and
 * each face keeps its own swatch. Shapes accumulate until Make copies them into a mesh, and
 * transform affects only the shapes added after it is set.
 */
#include "architecture/props/detail/prop_mesh_builder.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

namespace Kestrow::Props::detail {

// Takes three or four corners in order around a convex face, since the triangles fan out from the
// first corner and q has room for four.
void PropMeshBuilder::Emit(const glm::vec3* p, int count, glm::vec3 normal, PropSwatch swatch) {
    const glm::mat3 turn(transform);
    glm::vec3 q[4];
    for (int i = 0; i < count; i++) q[i] = glm::vec3(transform * glm::vec4(p[i], 1.0f));
    glm::vec3 n = turn * normal;
    const float len = glm::length(n);
    // A matrix that flattens the normal to almost nothing gives straight up instead of a division
    // by zero.
    n = len > 1e-6f ? n / len : glm::vec3(0.0f, 1.0f, 0.0f);
    // The front is where the corners run clockwise: cross(b - a, c - a) points toward it.
    const bool flip = glm::dot(glm::cross(q[1] - q[0], q[2] - q[0]), n) < 0.0f;
    // Indexes are 16 bits wide, so one builder can address 65536 vertices at most.
    const uint16_t base = static_cast<uint16_t>(vertices.size());
    const glm::vec2 uv = Modules::AtlasUv(swatch);
    for (int i = 0; i < count; i++) {
        vertices.push_back(q[i]);
        normals.push_back(n);
        uvs.push_back(uv);
    }
    // A quad starting at vertex 8 gives 8, 9, 10 and 8, 10, 11; flipped it gives 8, 10, 9 and 8,
    // 11, 10. The flip is judged on transformed corners, so mirroring matrices are covered too.
    for (int i = 1; i + 1 < count; i++) {
        const uint16_t a = base, b = static_cast<uint16_t>(base + i), c = static_cast<uint16_t>(base + i + 1);
        if (flip) {
            triangles.insert(triangles.end(), {a, c, b});
        } else {
            triangles.insert(triangles.end(), {a, b, c});
        }
    }
}

void PropMeshBuilder::Quad(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, glm::vec3 normal, PropSwatch swatch,
                           bool twoSided) {
    const glm::vec3 p[4] = {p0, p1, p2, p3};
    Emit(p, 4, normal, swatch);
    // The back needs vertices of its own because its normal differs, so a two-sided quad costs
    // eight.
    if (twoSided) Emit(p, 4, -normal, swatch);
}

void PropMeshBuilder::Triangle(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 normal, PropSwatch swatch,
                               bool twoSided) {
    const glm::vec3 p[3] = {p0, p1, p2};
    Emit(p, 3, normal, swatch);
    if (twoSided) Emit(p, 3, -normal, swatch);
}

void PropMeshBuilder::Box(glm::vec3 c, glm::vec3 h, PropSwatch swatch) {
    WallBox(c, h, swatch);
    const float z = c.z - h.z;
    Quad({c.x - h.x, c.y - h.y, z}, {c.x + h.x, c.y - h.y, z}, {c.x + h.x, c.y + h.y, z}, {c.x - h.x, c.y + h.y, z},
         {0, 0, -1}, swatch);
}

void PropMeshBuilder::WallBox(glm::vec3 c, glm::vec3 h, PropSwatch swatch) {
    const glm::vec3 lo = c - h, hi = c + h;
    // The corners only have to run around each face in either direction, as Emit picks the winding
    // from the normal.
    Quad({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {0, 0, 1}, swatch);
    Quad({hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {1, 0, 0}, swatch);
    Quad({lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}, {-1, 0, 0}, swatch);
    Quad({lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}, {0, 1, 0}, swatch);
    Quad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {0, -1, 0}, swatch);
}

void PropMeshBuilder::Prism(glm::vec3 base, float y0, float y1, float r0, float r1, int sides, PropSwatch swatch,
                            float turnDegrees) {
    const float step = 6.2831853f / static_cast<float>(sides);
    const float turn = turnDegrees * 0.017453292f;
    auto ring = [&](int i, float r, float y) {
        // Angles run from +z toward +x, so four sides without a turn put corners on the axes, and
        // 45 degrees makes the sides face them.
        const float a = turn + step * static_cast<float>(i);
        return base + glm::vec3(std::sin(a) * r, y, std::cos(a) * r);
    };
    for (int i = 0; i < sides; i++) {
        const glm::vec3 b0 = ring(i, r0, y0), b1 = ring(i + 1, r0, y0);
        const glm::vec3 t0 = ring(i, r1, y1), t1 = ring(i + 1, r1, y1);
        const float mid = turn + step * (static_cast<float>(i) + 0.5f);
        // A narrowing prism tilts its side normals up: radius 1 to 0 over height 1 gives slope 1,
        // a 45 degree lean. The floor on the height avoids dividing by zero.
        const float slope = (r0 - r1) / std::max(y1 - y0, 1e-4f);
        const glm::vec3 n = glm::normalize(glm::vec3(std::sin(mid), slope, std::cos(mid)));
        // At a zero top radius both top corners meet, and a quad would add a triangle without
        // area.
        if (r1 > 0.0f) {
            Quad(b0, b1, t1, t0, n, swatch);
        } else {
            Triangle(b0, b1, t0, n, swatch);
        }
    }
    if (r0 > 0.0f) Disc(base + glm::vec3(0.0f, y0, 0.0f), {0, -1, 0}, r0, sides, swatch);
    if (r1 > 0.0f) Disc(base + glm::vec3(0.0f, y1, 0.0f), {0, 1, 0}, r1, sides, swatch);
}

void PropMeshBuilder::Disc(glm::vec3 center, glm::vec3 normal, float radius, int sides, PropSwatch swatch) {
    const glm::vec3 n = glm::normalize(normal);
    // The helper must not be near parallel to the normal, or the cross product below would vanish
    // and could not be normalized.
    const glm::vec3 helper = std::fabs(n.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::vec3 a = glm::normalize(glm::cross(helper, n));
    const glm::vec3 b = glm::cross(n, a);
    const float step = 6.2831853f / static_cast<float>(sides);
    for (int i = 0; i < sides; i++) {
        const float t0 = step * static_cast<float>(i), t1 = step * static_cast<float>(i + 1);
        Triangle(center, center + radius * (std::cos(t0) * a + std::sin(t0) * b),
                 center + radius * (std::cos(t1) * a + std::sin(t1) * b), n, swatch);
    }
}

std::shared_ptr<engine::Mesh> PropMeshBuilder::Make(std::string name) const {
    auto mesh = std::make_shared<engine::Mesh>(std::move(name));
    // The arrays are copied, so the builder can be extended and made into another mesh afterwards.
    mesh->vertices = vertices;
    mesh->normals = normals;
    mesh->uv = uvs;
    mesh->triangles = triangles;
    mesh->RecalculateBounds();
    mesh->UploadMeshData();
    return mesh;
}

}  // namespace Kestrow::Props::detail
