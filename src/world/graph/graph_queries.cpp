// Point queries over the built mass: which cell holds a point, how covered its surroundings are and
// which way the nearest surface faces. They run every frame for sounds, birds and butterflies, so
// they search the x-ordered squares instead of hashing and allocate nothing.
#include <cmath>

#include "util/extra_math.h"
#include "util/scoped_profiler.h"
#include "world/graph/graph.h"
#include "world/graph/graph_detail.h"

namespace Kestrow::Graphs {

using Veln::Utils::ExtraMath;

namespace {

// Ground stands in where no live cell answers. Above y 0.5 there is no coverage and no normal;
// below it the normal is straight up and coverage grows with depth, so y 0.2 gives 0.3 and
// anything from -0.5 down is held at 1.
NormalCoverage NoCellFallback(float y) {
    if (y > 0.5f) return NormalCoverage{};
    return NormalCoverage{glm::vec3(0.0f, 1.0f, 0.0f), std::min(0.5f - y, 1.0f)};
}

int3x2 Grown(const int3x2& box, int by) { return int3x2(box.c0 - by, box.c1 + by); }

glm::vec3 Column(const glm::mat4& m, int column) { return glm::vec3(m[column]); }

glm::vec3 Flat(glm::vec2 v) { return glm::vec3(v.x, 0.0f, v.y); }

}  // namespace

// Corners 0 to 3 are the bottom ring and 4 to 7 the same ring above, so callers must fill f in
// that order. The normal sums the differences along the twelve cell edges and points from larger
// corner values to smaller ones. With the bottom ring 1, the top ring 0 and xyz at 0.5, the value
// is 0.5 and the normal (0, 0.5, 0).
NormalCoverage CornerField(const float f[8], glm::vec3 xyz, glm::vec3 e01, glm::vec3 e32, glm::vec3 e03,
                           glm::vec3 e12) {
    const float wx[2] = {1.0f - xyz.x, xyz.x};
    const float wy[2] = {1.0f - xyz.y, xyz.y};
    const float wz[2] = {1.0f - xyz.z, xyz.z};
    // Cell corner i at (x, y, z) in {0, 1}.
    static constexpr int cx[8] = {0, 1, 1, 0, 0, 1, 1, 0};
    static constexpr int cy[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    static constexpr int cz[8] = {0, 0, 1, 1, 0, 0, 1, 1};

    NormalCoverage result;
    for (int i = 0; i < 8; i++) result.value += f[i] * (wx[cx[i]] * wy[cy[i]] * wz[cz[i]]);

    // Zero at both ends of an axis and 0.5 in the middle, so an axis adds nothing to the normal on
    // the two cell faces it crosses.
    auto ease = [](float s) { return 2.0f * s * (1.0f - s); };
    const float ex = ease(xyz.x), ey = ease(xyz.y), ez = ease(xyz.z);
    glm::vec3 n(0.0f);
    auto edge = [&](int a, int b, float across, glm::vec3 e) {
        const float d = f[a] - f[b];
        if (d != 0.0f) n += (d * across) * e;
    };
    // Along x: s = x, weighted by the y and z of the edge.
    edge(0, 1, ex * (wy[0] * wz[0]), e01);
    edge(4, 5, ex * (wy[1] * wz[0]), e01);
    edge(3, 2, ex * (wy[0] * wz[1]), e32);
    edge(7, 6, ex * (wy[1] * wz[1]), e32);
    // Along z.
    edge(0, 3, ez * (wx[0] * wy[0]), e03);
    edge(4, 7, ez * (wx[0] * wy[1]), e03);
    edge(1, 2, ez * (wx[1] * wy[0]), e12);
    edge(5, 6, ez * (wx[1] * wy[1]), e12);
    // Up.
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    edge(0, 4, ey * (wx[0] * wz[0]), up);
    edge(1, 5, ey * (wx[1] * wz[0]), up);
    edge(2, 6, ey * (wx[1] * wz[1]), up);
    edge(3, 7, ey * (wx[0] * wz[1]), up);
    result.normal = n;
    return result;
}

// Turns the corner codes into a field of ones and zeros for CornerField. Full and empty cells
// return early because equal corners leave no normal to compute.
NormalCoverage Qube::SampleNormalCoverage(glm::vec3 ts) const {
    if (voxelCount == 255) return NormalCoverage{glm::vec3(0.0f), 1.0f};
    if (voxelCount == 0) return NormalCoverage{glm::vec3(0.0f), 0.0f};
    float f[8];
    for (int i = 0; i < 8; i++) f[i] = cornerValues[i] != detail::emptyCode ? 1.0f : 0.0f;
    // Without a square there are no frames to take directions from, so only the vertical part of
    // the normal survives.
    if (!square) return CornerField(f, ts, glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f));
    // The x axes come from corners 0 and 2 and the z axes from corners 0 and 1, one frame for each
    // of the four side directions of the ring.
    return CornerField(f, ts, Column(square->m0, 0), Column(square->m2, 0), Column(square->m0, 2),
                       Column(square->m1, 2));
}

// Finds the square over the point by walking outwards from its place in the x order, then picks
// the cell by height. An empty context means no cell was found, so callers must test qube before
// using the rest.
QubeContext Graph::GetQubeWithContext(glm::vec3 worldPos) const {
    Veln::Utils::ScopedProfiler profile("GetQube");
    if (!std::isfinite(worldPos.x) || !std::isfinite(worldPos.y) || !std::isfinite(worldPos.z)) return QubeContext{};
    const glm::vec2 p(worldPos.x, worldPos.z);
    if (!ExtraMath::Contains(Grown(bounds, 18), GridGenerator::PlaneToHex(p)) || worldPos.y < 0.0f)
        return QubeContext{};
    // A cell of level k is centred on y = k, so rounding picks the level: 2.3 gives 2. The limit
    // is tested while still in double, before the cast, so a huge height cannot overflow the
    // integer.
    const double rounded = std::nearbyint(static_cast<double>(worldPos.y));
    if (rounded > static_cast<double>(boundsHeight)) return QubeContext{};
    const int32_t h = static_cast<int32_t>(rounded);
    const int count = static_cast<int>(squares.size());
    if (count == 0) return QubeContext{};

    const int found = BinaryTreeSearchSquare(worldPos);
    // A negative search result is complemented into a start index. Right begins on that index and
    // left just before it, so no square is visited twice.
    const int g = found >= 0 ? found : ~found;
    int right = g, left = g - 1;
    bool rightOpen = true, leftOpen = true;
    auto contains = [&](const Square& s) {
        const glm::vec2 c[4] = {ExtraMath::GetXZ(s.c0->position), ExtraMath::GetXZ(s.c1->position),
                                ExtraMath::GetXZ(s.c2->position), ExtraMath::GetXZ(s.c3->position)};
        for (int i = 0; i < 4; i++) {
            const glm::vec2 e = c[(i + 1) % 4] - c[i];
            // This normal faces inwards only for convex corners wound like (0,0), (0,1), (1,1),
            // (1,0) in x and z. There the first edge gives n = (1, 0), and a point at x 0.3 scores
            // 0.3. A point exactly on an edge counts as inside.
            const glm::vec2 n(e.y, -e.x);
            const glm::vec2 d = p - c[i];
            if (d.x * n.x + d.y * n.y < 0.0f) return false;
        }
        return true;
    };
    // Tested only near enough, then by its four edges; the first square holding the point decides.
    auto visit = [&](const Square& s, QubeContext& out) {
        const float dx = s.position.x - p.x, dz = s.position.z - p.y;
        if (dx * dx + dz * dz > 2.1f || !contains(s)) return false;
        // When the point is higher than the square's cells, out stays empty but the visit still
        // reports a hit, which ends the search.
        if (h < static_cast<int32_t>(s.cells.size())) {
            out = QubeContext{s.cells[static_cast<size_t>(h)],
                              const_cast<Square*>(&s),
                              ExtraMath::GetXZ(s.c0->position),
                              ExtraMath::GetXZ(s.c1->position),
                              ExtraMath::GetXZ(s.c2->position),
                              ExtraMath::GetXZ(s.c3->position),
                              h};
        }
        return true;
    };
    QubeContext result;
    // Each side closes on its own once the list ends or the centres lie more than 1.42 away in x.
    // Stopping there relies on squares staying sorted by x; an unsorted list would end the walk
    // too early.
    while (rightOpen || leftOpen) {
        if (rightOpen) {
            if (right >= count || squares[static_cast<size_t>(right)]->position.x - p.x > 1.42f) {
                rightOpen = false;
            } else if (visit(*squares[static_cast<size_t>(right++)], result)) {
                return result;
            }
        }
        if (leftOpen) {
            if (left < 0 || squares[static_cast<size_t>(left)]->position.x - p.x < -1.42f) {
                leftOpen = false;
            } else if (visit(*squares[static_cast<size_t>(left--)], result)) {
                return result;
            }
        }
    }
    return QubeContext{};
}

NormalCoverage Graph::SampleInQube(const Qube& qube, glm::vec2 c0, glm::vec2 c1, glm::vec2 c2, glm::vec2 c3,
                                   glm::vec3 worldPos, int32_t h) const {
    const glm::vec2 xz = ExtraMath::InvBilinear(c0, c1, c2, c3, glm::vec2(worldPos.x, worldPos.z));
    // Moves the height into the cell, 0 at its floor and 1 at its top: y 2.3 at level 2 becomes
    // 0.8.
    const float y = worldPos.y + 0.5f - static_cast<float>(h);
    return qube.SampleNormalCoverage(glm::vec3(xz.x, y, xz.y));
}

NormalCoverage Graph::SampleNormalCoverage(glm::vec3 worldPos) const {
    Veln::Utils::ScopedProfiler profile("SampleNormalCoverage");
    const QubeContext context = GetQubeWithContext(worldPos);
    // A cell that is no longer live is treated like no cell at all and gets the ground fallback.
    if (context.qube && context.qube->live()) {
        return SampleInQube(*context.qube, context.c0, context.c1, context.c2, context.c3, worldPos, context.height);
    }
    return NoCellFallback(worldPos.y);
}

// For callers that already hold the cell, this skips the square search. live() also guarantees
// that the square pointer is set before it is dereferenced.
NormalCoverage Graph::SampleNormalCoverage(glm::vec3 worldPos, const Qube* qube) const {
    Veln::Utils::ScopedProfiler profile("SampleNormalCoverage");
    if (!qube || !qube->live() || !std::isfinite(worldPos.y)) return NoCellFallback(worldPos.y);
    const Square& s = *qube->square;
    // The clamp keeps the cast within 32 bits for any finite height.
    const double rounded = std::clamp(std::nearbyint(static_cast<double>(worldPos.y)), -1.0e9, 1.0e9);
    return SampleInQube(*qube, ExtraMath::GetXZ(s.c0->position), ExtraMath::GetXZ(s.c1->position),
                        ExtraMath::GetXZ(s.c2->position), ExtraMath::GetXZ(s.c3->position), worldPos,
                        static_cast<int32_t>(rounded));
}

glm::vec3 Graph::SampleNormal(glm::vec3 worldPos) const {
    const NormalCoverage sample = SampleNormalCoverage(worldPos);
    // Scaling by coverage fades the normal out in thinly covered places. A full cell also yields
    // zero, since its normal is zero.
    return sample.value * sample.normal;
}

// Works on the grid rather than the built squares, so it also answers where nothing stands.
// Callers must first refuse levels below -1, as only the upper limit is checked before the cast.
// On false, quad must not be used.
bool Graph::GridQuadUnder(glm::vec3 worldPos, int& h, Quads::Quad& quad) const {
    // h is the lower corner level and h + 1 the upper: y 2.3 gives 1 and 2, the same pair that
    // bounds the cell of level 2.
    const float level = std::floor(worldPos.y - 0.5f);
    if (!(level <= static_cast<float>(boundsHeight + 1))) return false;  // NaN too
    h = static_cast<int>(level);
    const glm::vec2 p(worldPos.x, worldPos.z);
    if (!ExtraMath::Contains(Grown(bounds, 288), GridGenerator::PlaneToHex(p))) return false;
    if (!grid) return false;
    quad = grid->GetQuad(p);
    return quad.IsValid();
}

// Samples voxel occupancy at the eight grid corners, so the value runs from 0 in the open to 1
// inside the mass. Points below y -0.5 count as solid with no normal, and a value of 2 marks a
// point with no usable quad.
NormalCoverage Graph::SampleNormalDistance2(glm::vec3 worldPos) const {
    if (std::floor(worldPos.y - 0.5f) < -1.0f) return NormalCoverage{glm::vec3(0.0f), 1.0f};
    int h = 0;
    Quads::Quad quad;
    if (!GridQuadUnder(worldPos, h, quad)) return NormalCoverage{glm::vec3(0.0f), 2.0f};
    const glm::vec2 xz = ExtraMath::InvBilinear(quad.p0, quad.p1, quad.p2, quad.p3, glm::vec2(worldPos.x, worldPos.z));
    // Subtracts the half level because h is the lower voxel level here, whereas SampleInQube adds
    // it for a rounded one.
    const float y = worldPos.y - 0.5f - static_cast<float>(h);
    float f[8];
    for (int i = 0; i < 4; i++) {
        const glm::ivec2 v = quad.GetVert(i);
        f[i] = CheckVoxel(v, h) ? 1.0f : 0.0f;
        f[4 + i] = CheckVoxel(v, h + 1) ? 1.0f : 0.0f;
    }
    // The quad's own edges serve as directions without being normalised, so the length of the
    // normal depends on the quad's size as well as on the corner values.
    return CornerField(f, glm::vec3(xz.x, y, xz.y), Flat(quad.p1 - quad.p0), Flat(quad.p2 - quad.p3),
                       Flat(quad.p3 - quad.p0), Flat(quad.p2 - quad.p1));
}

// Shares its frame with SampleNormalDistance2 but blends coarse distance steps from the flow
// records in place of occupancy. Below y -0.5 it returns an upward normal.
NormalCoverage Graph::SampleNormalDistance(glm::vec3 worldPos) const {
    if (std::floor(worldPos.y - 0.5f) < -1.0f) return NormalCoverage{glm::vec3(0.0f, 1.0f, 0.0f), 1.0f};
    int h = 0;
    Quads::Quad quad;
    if (!GridQuadUnder(worldPos, h, quad)) return NormalCoverage{glm::vec3(0.0f), 2.0f};
    const glm::vec2 xz = ExtraMath::InvBilinear(quad.p0, quad.p1, quad.p2, quad.p3, glm::vec2(worldPos.x, worldPos.z));
    const float y = worldPos.y - 0.5f - static_cast<float>(h);
    auto value = [&](glm::ivec2 v, int index) {
        // For y from -0.5 up to 0.5 the lower level is -1, so the index has to be tested for
        // negatives before it is cast to size_t.
        const auto found = cornerDict.find(v);
        if (found == cornerDict.end() || index < 0 || index >= static_cast<int>(found->second->flowDatas.size()))
            return 0.0f;
        const FlowData& data = found->second->flowDatas[static_cast<size_t>(index)];
        if (data.voxel) return 0.0f;
        // An open corner counts 1 when a voxel nearby has been counted into it and 2 otherwise; a
        // corner holding a voxel is 0. Halfway between a 0 and a 1 the blend gives 0.5.
        return data.neighbourCount > 0 ? 1.0f : 2.0f;
    };
    float f[8];
    for (int i = 0; i < 4; i++) {
        f[i] = value(quad.GetVert(i), h);
        f[4 + i] = value(quad.GetVert(i), h + 1);
    }
    return CornerField(f, glm::vec3(xz.x, y, xz.y), Flat(quad.p1 - quad.p0), Flat(quad.p2 - quad.p3),
                       Flat(quad.p3 - quad.p0), Flat(quad.p2 - quad.p1));
}

}  // namespace Kestrow::Graphs
