/*
 * Builds the sand mesh in small steps: Gather turns waterline edges of the placed modules into a
 * strip of outer and inner vertices, the Smooth states reshape that strip in place, and the Apply
 * states turn it into meshes. The states share verts, tris, coverage, normals and delta, and rely
 * on the strip's layout: point k owns vertices 2k and 2k + 1, and each edge owns six indices that
 * begin with its two outer ends. The water states read that layout, so they run before ApplySand0
 * and ApplySand1 break it up. Iterate drives the sequence, and going back to Reset at any point
 * drops the work in progress.
 */
#include "architecture/sandbanker.h"

#include <climits>
#include <cmath>
#include <string>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "architecture/detail/sandbank_math.h"
#include "architecture/module_builder.h"
#include "core/module_math.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/noise.h"
#include "engine/shader.h"
#include "util/pools.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow {

using SandbankDetail::Encapsulate;
using SandbankDetail::Normalized;
using SandbankDetail::Turn;

namespace {

constexpr float coverageScale = 0.00034722223f;  // 1/2880: a corner closed all round by four ground squares is 2
constexpr float waterlineHeight = 0.1f;
constexpr float waterlineTolerance = 0.01f;
// Height given to the inner vertices in Smooth3. It is only a starting value, since Smooth6 lowers
// it wherever the bank would be too steep.
constexpr float innerRaise = 0.186f;

// The range is tested in double before the cast, because casting an out-of-range floating value to
// an integer is undefined in C++. With the default rounding mode, 2.5 becomes 2 and 3.5 becomes 4.
int32_t RoundToInt(float product) {
    if (!std::isfinite(product)) return INT32_MIN;
    const double r = std::nearbyint(static_cast<double>(product));
    if (r < -2147483648.0 || r > 2147483647.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

}  // namespace

// Rounds to hundredths so that the ends of two neighbouring edges match despite small float
// differences. Height plays no part. The point (1, 0, 2) gives 100 * 6101 + 200 * 6113 = 1832700.
// The sum is unsigned because wrapping is defined there, unlike signed overflow.
int32_t Sandbanker::PointKey(glm::vec3 p) {
    const uint32_t x = static_cast<uint32_t>(RoundToInt(p.x * 100.0f));
    const uint32_t z = static_cast<uint32_t>(RoundToInt(p.z * 100.0f));
    return static_cast<int32_t>(x * 6101u + z * 6113u);
}

// ---- Life cycle ------------------------------------------------------------------------------

engine::Mesh& Sandbanker::MeshOf(engine::MeshFilter* filter, std::shared_ptr<engine::Mesh>& fallback) {
    // The filter's mesh comes first and is created if it has none. Without a filter the mesh is
    // kept in the fallback pointer, so Clear and the Apply states have something to write to even
    // when nothing is shown.
    if (filter) {
        if (!filter->sharedMesh)
            filter->sharedMesh = worldMeshes ? worldMeshes->GetMesh() : std::make_shared<engine::Mesh>();
        return *filter->sharedMesh;
    }
    if (!fallback) fallback = worldMeshes ? worldMeshes->GetMesh() : std::make_shared<engine::Mesh>();
    return *fallback;
}

engine::Mesh& Sandbanker::sandMesh() { return MeshOf(sandMf, ownSandMesh); }
engine::Mesh& Sandbanker::waterMesh() { return MeshOf(waterMf, ownWaterMesh); }

// Replaces whatever mesh a filter already holds, unlike MeshOf, which keeps it. A missing filter
// is skipped here and gets its fallback mesh on first use.
void Sandbanker::OnStart() {
    if (sandMf) sandMf->sharedMesh = worldMeshes ? worldMeshes->GetMesh() : std::make_shared<engine::Mesh>();
    if (waterMf) waterMf->sharedMesh = worldMeshes ? worldMeshes->GetMesh() : std::make_shared<engine::Mesh>();
}

// Enabling restarts the build, so a strip that was half gathered or half smoothed is thrown away
// by the next Iterate.
void Sandbanker::OnEnable() {
    state = State::Reset;
    UpdateShadeUvs();
}

// Position goes into x and y, size into z and w, each scaled by a quarter. The value is a shader
// global, so it is not tied to one material or mesh.
void Sandbanker::UpdateShadeUvs() {
    engine::Shader::SetGlobalVector(
        "_SandUv", glm::vec4(uvPos.fx() * 0.25f, uvPos.fy() * 0.25f, uvSize.fx() * 0.25f, uvSize.fy() * 0.25f));
}

// Uploads both meshes while empty, so the old shore disappears now and not when the rebuild
// reaches its Apply states. The strip's own arrays stay filled until Iterate runs the Reset state.
void Sandbanker::Clear() {
    engine::Mesh& sand = sandMesh();
    sand.Clear();
    sand.UploadMeshData();
    engine::Mesh& water = waterMesh();
    water.Clear();
    water.UploadMeshData();
    state = State::Reset;
}

// Replaces the whole content of the mesh. A null tangents or uv pointer leaves that channel empty
// after the clear. The vertex limit is tested before any data is copied, so a strip that is too
// large gives an empty mesh and not a partial one.
void Sandbanker::Upload(engine::Mesh& mesh, const char* what, const std::vector<glm::vec3>& positions,
                        const std::vector<glm::vec4>* tangents, const std::vector<glm::vec2>* uv,
                        const std::vector<int32_t>& triangles) {
    mesh.Clear();
    if (positions.size() > engine::Mesh::kMaxVertices) {
        // 16-bit indices would wrap and tie the strip into knots.
        engine::Log::Error(std::string("The ") + what + " mesh has " + std::to_string(positions.size()) +
                           " vertices, more than 16-bit indices reach; it is left empty");
        mesh.bounds = bounds;
        mesh.UploadMeshData();
        return;
    }
    mesh.vertices = positions;
    if (tangents) mesh.tangents = *tangents;
    if (uv) mesh.uv = *uv;
    mesh.triangles.resize(triangles.size());
    // Narrowing keeps the value because the indices point into positions, whose size passed the
    // limit above.
    for (size_t i = 0; i < triangles.size(); i++) mesh.triangles[i] = static_cast<uint16_t>(triangles[i]);
    mesh.bounds = bounds;
    mesh.UploadMeshData();
}

// ---- State machine ---------------------------------------------------------------------------

bool Sandbanker::Iterate() {
    // Relies on the State values being consecutive: Smooth1 is 3, so adding one gives Smooth2,
    // which is 4. A new state has to be inserted in running order and the later ones renumbered.
    auto advance = [this] { state = static_cast<State>(static_cast<uint8_t>(state) + 1); };
    switch (state) {
    case State::Reset:
        verts.clear();
        tris.clear();
        coverage.clear();
        index = 0;
        dict.clear();
        bounds.center = glm::vec3(0.0f);
        // An inside-out box: around centre 0 its low side is at +1.7e38 and its high side at
        // -1.7e38, so it contains no point until Gather adds one.
        bounds.extents = glm::vec3(-1.7014117e38f);
        advance();
        return true;
    // Gather, Smooth2 and Smooth5 may need several calls, so they set the next state themselves
    // and return here. Falling through to advance would cut them short or skip a state.
    case State::Gather: return Gather();
    case State::Smooth0: Smooth0(); break;
    case State::Smooth1: Smooth1(); break;
    case State::Smooth2: Smooth2(); return true;
    case State::Smooth3: Smooth3(); break;
    case State::Smooth4: Smooth4(); break;
    case State::Smooth5: Smooth5(); return true;
    case State::Smooth6: Smooth6(); break;
    case State::Smooth7: Smooth7(); break;
    case State::ApplyWater0: ApplyWater0(); break;
    case State::ApplyWater1: ApplyWater1(); break;
    case State::ApplyWater2: ApplyWater2(); break;
    case State::ApplyWater3: ApplyWater3(); break;
    case State::ApplyWater4: ApplyWater4(); break;
    case State::ApplySand0: ApplySand0(); break;
    case State::ApplySand1: ApplySand1(); break;
    default: return false;
    }
    advance();
    return true;
}

// Handles squares from index onwards until none are left or the budget runs out. Both exits return
// true; index keeps the place, so the next Iterate resumes with the same square. With no graph the
// square count is 0 and an empty strip goes straight on to smoothing.
bool Sandbanker::Gather() {
    const int squareCount = graph ? graph->GetSquareCount() : 0;
    for (;;) {
        if (index >= squareCount) {
            // The box covers the gathered points, but later states push them outwards. In
            // ApplyWater1 a point with two edges has a side vector of length 1 at most and a
            // factor of 2 at most, hence the margin of 2.
            bounds.extents += glm::vec3(2.0f, 0.0f, 2.0f);
            state = State::Smooth0;
            return true;
        }
        if (keepGoing && !keepGoing()) return true;

        Graphs::ShoreSquare square;
        if (moduleLibrary && graph->GetShoreSquare(index, square) && square.qube && !square.qube->empty() &&
            !square.qube->possibleModules.empty()) {
            const Graphs::QubeData& qube = *square.qube;
            const Modules::OrientedModule m = qube.possibleModules[0].orientedModule;
            if (m.moduleIndex < moduleLibrary->modules.size()) {
                float value[4];
                for (int i = 0; i < 4; i++) {
                    // One ground value per corner of the square, blended below for each point.
                    // Below 16 voxels a fixed 0.8 is used for all four corners. Otherwise an angle
                    // of 90 with a coverage of 16 gives 90 * 16 / 2880 = 0.5.
                    value[i] =
                        qube.voxelCount >= 16
                            ? square.cornerAngle[i] * static_cast<float>(square.cornerGroundCoverage[i]) * coverageScale
                            : 0.8f;
                }
                for (const Modules::OrientedModule& e : moduleLibrary->modules[m.moduleIndex].orientedModuleMeshes) {
                    if (e.moduleIndex >= moduleLibrary->moduleMeshes.size()) continue;
                    const ModuleMesh& mesh = moduleLibrary->moduleMeshes[e.moduleIndex];
                    if (mesh.materialType != MaterialType::None) continue;
                    // Combines the module's orientation in the cell with the mesh's own
                    // orientation inside the module, so that one transform takes the raw vertices
                    // to cell space.
                    const Orientation& o =
                        ModuleMath::orientations[ModuleMath::MulOrientations(m.orientation(), e.orientation())];
                    const size_t n = mesh.verts.size();
                    for (size_t k = 0; k + 2 < mesh.tris.size(); k += 3) {
                        if (mesh.tris[k] >= n || mesh.tris[k + 1] >= n || mesh.tris[k + 2] >= n) continue;
                        const glm::vec3 p[3] = {glm::vec3(o.MultiplyPoint(mesh.verts[mesh.tris[k]])),
                                                glm::vec3(o.MultiplyPoint(mesh.verts[mesh.tris[k + 1]])),
                                                glm::vec3(o.MultiplyPoint(mesh.verts[mesh.tris[k + 2]]))};
                        // Looks for a side whose mean height is within 0.01 of 0.1. Ends at 0.1
                        // and 0.1 pass, ends at 0 and 0.5 have a mean of 0.25 and fail. The first
                        // match is taken, so a triangle adds one edge at most.
                        int edge = -1;
                        for (int s = 0; s < 3; s++) {
                            const float mean = (p[s].y + p[(s + 1) % 3].y) * 0.5f;
                            if (std::fabs(mean - waterlineHeight) < waterlineTolerance) {
                                edge = s;
                                break;
                            }
                        }
                        if (edge < 0) continue;
                        glm::vec3 a = p[edge], b = p[(edge + 1) % 3];
                        // Inverted and plain orientations wind their triangles opposite ways, so
                        // one kind is flipped to make the edges run the same way along the shore.
                        // Smooth1 and ApplyWater0 derive the side of the strip from this
                        // direction; a wrong order would push points to the opposite side.
                        if (!o.inverted) std::swap(a, b);

                        int32_t ends[2];
                        glm::vec3 placed[2];
                        const glm::vec3 points[2] = {a + glm::vec3(0.5f), b + glm::vec3(0.5f)};
                        for (int q = 0; q < 2; q++) {
                            // The four weights in t serve twice: to place the point between the
                            // square's corner frames and, further down, to blend the four corner
                            // values into its coverage.
                            const glm::vec4 t = ModuleBuilder::GetTs(points[q]);
                            const glm::vec3 local = ModuleBuilder::MultiplyPoint(square.frames, t, points[q]);
                            glm::vec3 world = glm::vec3(square.localToWorld * glm::vec4(local, 1.0f));
                            // The strip starts at exactly 0. Later states compare y with 0.0f to
                            // recognise points at water level, so nothing may leave a tiny
                            // remainder here.
                            world.y = 0.0f;
                            placed[q] = world;
                            const int32_t key = PointKey(world);
                            const auto found = dict.find(key);
                            // The first edge to reach a point opens it and the second one closes
                            // it. Erasing the entry means that a further edge with the same key
                            // starts a new point and does not tie a third edge to this one.
                            if (found != dict.end()) {
                                ends[q] = found->second;
                                dict.erase(found);
                            } else {
                                // Two equal vertices and one coverage value are added per point.
                                // This makes outer indices even and inner ones odd, and
                                // coverage[k] belongs to verts[2k].
                                ends[q] = static_cast<int32_t>(verts.size());
                                verts.push_back(world);
                                verts.push_back(world);
                                dict.emplace(key, ends[q]);
                                coverage.push_back(value[0] * t.x + value[1] * t.y + value[2] * t.z + value[3] * t.w);
                            }
                        }
                        const int32_t ia = ends[0], ib = ends[1];
                        // Two triangles with the diagonal from ia to ib + 1. Ends 0 and 2 give 0,
                        // 2, 3 and 3, 1, 0. The later walks in steps of six read the outer ends
                        // from the first two entries.
                        tris.insert(tris.end(), {ia, ib, ib + 1, ib + 1, ia + 1, ia});
                        // Adding the second end is enough for a closed strip, where each point is
                        // the second end of one of its edges.
                        Encapsulate(bounds, placed[1]);
                    }
                }
            }
        }
        index++;
    }
}

// Evens out coverage along the shore in three passes. Each edge moves both ends by half their
// difference, so a point with two edges takes the mean of its neighbours: 0.2 and 0.6 give 0.4.
// Changes collect in delta.x and are applied after the loop, which keeps the result independent of
// edge order.
void Sandbanker::Smooth0() {
    triCount = static_cast<int32_t>(tris.size());
    vertCount = static_cast<int32_t>(verts.size());
    halfVertCount = vertCount / 2;
    normals.clear();
    delta.clear();
    normals.reserve(static_cast<size_t>(vertCount));
    delta.reserve(static_cast<size_t>(vertCount));
    normals.resize(static_cast<size_t>(halfVertCount), glm::vec3(0.0f));
    delta.resize(static_cast<size_t>(halfVertCount), glm::vec3(0.0f));
    for (int pass = 0; pass < 3; pass++) {
        for (int32_t j = 0; j + 1 < triCount; j += 6) {
            const int32_t p = tris[static_cast<size_t>(j)] / 2;
            const int32_t q = tris[static_cast<size_t>(j) + 1] / 2;
            const float d = (coverage[static_cast<size_t>(q)] - coverage[static_cast<size_t>(p)]) * 0.5f;
            delta[static_cast<size_t>(p)].x += d;
            delta[static_cast<size_t>(q)].x -= d;
        }
        for (int32_t k = 0; k < halfVertCount; k++) {
            coverage[static_cast<size_t>(k)] += delta[static_cast<size_t>(k)].x;
            delta[static_cast<size_t>(k)] = glm::vec3(0.0f);
        }
    }
}

// Pushes the outer vertices away from the inner ones. Each edge adds its perpendicular, as long as
// the edge itself, to both ends, so long edges push farther. The sums are normalized only after
// the push, because the push needs their length while Smooth4 and Smooth7 need unit directions.
void Sandbanker::Smooth1() {
    for (size_t j = 0; j + 1 < tris.size(); j += 6) {
        const int32_t a = tris[j], b = tris[j + 1];
        const glm::vec3 A = verts[static_cast<size_t>(a)], B = verts[static_cast<size_t>(b)];
        const glm::vec3 side(-(B.z - A.z), 0.0f, B.x - A.x);
        normals[static_cast<size_t>(a / 2)] += side;
        normals[static_cast<size_t>(b / 2)] += side;
    }
    for (size_t k = 0; k < normals.size(); k++) {
        const float c = coverage[k];
        // The push shrinks as ground closes in: 0.8 at coverage 0, 0.5 at coverage 0.5, and 0.2
        // from 1 upwards. Negative coverage counts as 0.
        const float f = c >= 0.0f ? 0.8f - 0.6f * std::min(c, 1.0f) : 0.8f;
        verts[2 * k] += normals[k] * f;
        normals[k] = Normalized(normals[k]);
    }
    // Gather left the square count in index; Smooth2 uses it to count passes and must start from
    // 0.
    index = 0;
}

// One relaxation pass per call, six in all. A point with two edges moves to the middle between its
// two neighbours, which rounds off corners. Only outer vertices move, so the inner line stays on
// the gathered waterline.
void Sandbanker::Smooth2() {
    const size_t points = verts.size() / 2;
    if (points == 0) {
        index = 0;
        state = State::Smooth3;
        return;
    }
    for (size_t j = 0; j + 1 < tris.size(); j += 6) {
        const int32_t a = tris[j], b = tris[j + 1];
        const glm::vec3 d = (verts[static_cast<size_t>(b)] - verts[static_cast<size_t>(a)]) * 0.5f;
        delta[static_cast<size_t>(a / 2)] += d;
        delta[static_cast<size_t>(b / 2)] -= d;
    }
    for (size_t k = 0; k < points; k++) {
        verts[2 * k] += delta[k];
        delta[k] = glm::vec3(0.0f);
    }
    index++;
    if (index >= 6) {
        index = 0;
        state = State::Smooth3;
    }
}

void Sandbanker::Smooth3() {
    for (size_t i = 1; i < verts.size(); i += 2) verts[i].y += innerRaise;
}

// Settles each quad by checking whether its outer vertices still lie in front of the inner ones
// along the side direction, which a negative distance means. A pair that does not is merged at the
// inner position at water level. Pairs are shared by neighbouring quads; a merged pair has
// distance 0 and is therefore treated as merged in the next quad too.
void Sandbanker::Smooth4() {
    const size_t quads = tris.size() / 6;
    for (size_t q = quads; q-- > 0;) {
        const size_t j = q * 6;
        const int32_t A = tris[j], B = tris[j + 1], B1 = tris[j + 2], A1 = tris[j + 4];
        const glm::vec3 pA = verts[static_cast<size_t>(A)], pB = verts[static_cast<size_t>(B)];
        const glm::vec3 pA1 = verts[static_cast<size_t>(A1)], pB1 = verts[static_cast<size_t>(B1)];
        const float dA = glm::dot(pA1 - pA, normals[static_cast<size_t>(A / 2)]);
        const float dB = glm::dot(pB1 - pB, normals[static_cast<size_t>(B / 2)]);
        // Switches the quad to the diagonal from B to A1, giving A, B, A1 and B1, A1, B. The first
        // two entries stay the outer ends, so the water states can still walk the edges in steps
        // of six.
        auto shortDiagonal = [&] {
            tris[j + 2] = A1;
            tris[j + 3] = B1;
            tris[j + 4] = A1;
            tris[j + 5] = B;
        };
        const glm::vec3 flatA1(pA1.x, 0.0f, pA1.z), flatB1(pB1.x, 0.0f, pB1.z);
        if (dA < 0.0f && dB < 0.0f) {
            const glm::vec3 ab1 = pA - pB1, ba1 = pB - pA1;
            if (glm::dot(ab1, ab1) > glm::dot(ba1, ba1)) shortDiagonal();
        } else if (dA < 0.0f) {
            // Only the B pair merges. In the default split the triangle A, B, B1 becomes flat, and
            // the other one still spans A, A1 and the merged point. The branch for A switches the
            // diagonal first to get the same result on its side.
            verts[static_cast<size_t>(B)] = flatB1;
            verts[static_cast<size_t>(B1)] = flatB1;
        } else if (dB < 0.0f) {
            shortDiagonal();
            verts[static_cast<size_t>(A)] = flatA1;
            verts[static_cast<size_t>(A1)] = flatA1;
        } else {
            verts[static_cast<size_t>(A)] = flatA1;
            verts[static_cast<size_t>(A1)] = flatA1;
            verts[static_cast<size_t>(B)] = flatB1;
            verts[static_cast<size_t>(B1)] = flatB1;
        }
    }
}

// Three passes, one per call, that move outer vertices only. Flat edges below a raised vertex are
// shortened, and in the first pass outer vertices are also drawn to a set distance from the inner
// edge.
void Sandbanker::Smooth5() {
    const size_t points = verts.size() / 2;
    if (points == 0 || tris.size() < 3) {
        index = 0;
        state = State::Smooth6;
        return;
    }
    for (size_t t = tris.size() / 3; t-- > 0;) {
        const int32_t idx[3] = {tris[3 * t], tris[3 * t + 1], tris[3 * t + 2]};
        for (int r = 0; r < 3; r++) {
            const int32_t i0 = idx[r], i1 = idx[(r + 1) % 3], i2 = idx[(r + 2) % 3];
            const glm::vec3 P0 = verts[static_cast<size_t>(i0)], P1 = verts[static_cast<size_t>(i1)],
                            P2 = verts[static_cast<size_t>(i2)];
            if (P0.y == 0.0f && P1.y == 0.0f && P2.y > 0.0f) {
                const glm::vec3 d = glm::vec3(P1.x - P0.x, 0.0f, P1.z - P0.z) * 0.3f;
                if (i0 % 2 == 0) delta[static_cast<size_t>(i0 / 2)] += d;
                if (i1 % 2 == 0) delta[static_cast<size_t>(i1 / 2)] -= d;
                break;
            }
            // The width is measured along n and moved 60 percent of the way to 0.3: a width of 0.8
            // changes by (0.3 - 0.8) * 0.6 = -0.3 and ends at 0.5. Running it in the first pass
            // only lets the remaining passes smooth the result.
            if (index == 0 && i0 % 2 != 0 && i1 % 2 != 0 && i2 % 2 == 0 && (P0.y > 0.0f || P1.y > 0.0f)) {
                const glm::vec3 n = Normalized(Turn(glm::vec3(P1.x - P0.x, 0.0f, P1.z - P0.z)));
                const float w = glm::dot(n, P2 - P0);
                delta[static_cast<size_t>(i2 / 2)] += n * (0.3f - w) * 0.6f;
                break;
            }
        }
    }
    for (size_t k = 0; k < points; k++) {
        // A shift shorter than 0.00001 is not applied but stays in delta, where it adds to the
        // next pass.
        if (glm::dot(delta[k], delta[k]) >= 1e-10f) {
            verts[2 * k] += delta[k];
            delta[k] = glm::vec3(0.0f);
        }
    }
    index++;
    if (index >= 3) {
        index = 0;
        state = State::Smooth6;
    }
}

// Limits the slope to 0.4 of height per unit of distance from the water. Heights are only lowered,
// so a vertex shared by several triangles ends with the strictest limit met on the way.
void Sandbanker::Smooth6() {
    for (size_t t = tris.size() / 3; t-- > 0;) {
        const int32_t idx[3] = {tris[3 * t], tris[3 * t + 1], tris[3 * t + 2]};
        int zeros = 0;
        for (const int32_t i : idx) zeros += verts[static_cast<size_t>(i)].y == 0.0f ? 1 : 0;
        if (zeros >= 2) {
            for (int r = 0; r < 3; r++) {
                const glm::vec3 P0 = verts[static_cast<size_t>(idx[r])],
                                P1 = verts[static_cast<size_t>(idx[(r + 1) % 3])];
                glm::vec3& P2 = verts[static_cast<size_t>(idx[(r + 2) % 3])];
                const glm::vec3 d0 = P0 - P2, d1 = P1 - P2;
                if (P0.y == 0.0f && P1.y == 0.0f && P2.y > 0.0f && glm::dot(d0, d0) >= 1e-10f &&
                    glm::dot(d1, d1) >= 1e-10f) {
                    const glm::vec3 n =
                        Normalized(glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(P1.x - P0.x, 0.0f, P1.z - P0.z)));
                    // Here the distance is taken at right angles to the flat edge. A raised vertex
                    // 0.3 away may be 0.12 high, so one at 0.186 is lowered.
                    const float h = 0.4f * glm::dot(n, P2 - P0);
                    if (P2.y > h) P2.y = h;
                    break;
                }
            }
        } else {
            // With a single vertex at water level there is no flat edge to measure from, so the
            // straight distance to that vertex sets the limit for each of the other two.
            for (int r = 0; r < 3; r++) {
                const glm::vec3 P0 = verts[static_cast<size_t>(idx[r])];
                if (P0.y != 0.0f) continue;
                glm::vec3& P1 = verts[static_cast<size_t>(idx[(r + 1) % 3])];
                glm::vec3& P2 = verts[static_cast<size_t>(idx[(r + 2) % 3])];
                const float h1 = 0.4f * glm::length(P0 - P1);
                if (P1.y > h1) P1.y = h1;
                const float h2 = 0.4f * glm::length(P0 - P2);
                if (P2.y > h2) P2.y = h2;
                break;
            }
        }
    }
}

// Moves each inner vertex back, against the side direction, by 0.4 of its height: 0.186 high means
// about 0.074. Merged vertices have height 0 and stay, which is why this follows the height
// limits.
void Sandbanker::Smooth7() {
    const size_t points = std::min(verts.size() / 2, normals.size());
    for (size_t k = 0; k < points; k++) verts[2 * k + 1] -= normals[k] * verts[2 * k + 1].y * 0.4f;
}

// Removes triangles lying wholly at water level, such as those left by merged pairs in Smooth4.
// Survivors are packed in place; kept is at most t, so no unread index is overwritten. Afterwards
// an edge may own fewer than six indices, so edge walks must be finished by now.
void Sandbanker::ApplySand0() {
    size_t kept = 0;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const bool flat = verts[static_cast<size_t>(tris[t])].y == 0.0f &&
                          verts[static_cast<size_t>(tris[t + 1])].y == 0.0f &&
                          verts[static_cast<size_t>(tris[t + 2])].y == 0.0f;
        if (flat) continue;
        tris[kept] = tris[t];
        tris[kept + 1] = tris[t + 1];
        tris[kept + 2] = tris[t + 2];
        kept += 3;
    }
    tris.resize(kept);
}

// Makes two layers of the same surface, told apart by the sign in the fourth tangent component,
// and uploads them. Afterwards verts and tris hold both layers and no longer the plain strip, so
// another build has to begin at Reset.
void Sandbanker::ApplySand1() {
    const size_t N = verts.size();
    std::vector<glm::vec4>* directions = Veln::Utils::ListPool<glm::vec4>::Get(vertCount);
    directions->assign(N, glm::vec4(0.0f));
    const size_t entries = tris.size() - tris.size() % 3;
    tris.reserve(2 * entries);
    // The second layer's vertices follow the first N, so with N = 8 the triangle 0, 2, 3 is
    // repeated as 8, 10, 11. The loop stops at the original entry count and does not repeat its
    // own additions.
    const int32_t offset = static_cast<int32_t>(N);
    for (size_t j = 0; j < entries; j += 3) {
        const int32_t i0 = tris[j], i1 = tris[j + 1], i2 = tris[j + 2];
        tris.push_back(i0 + offset);
        tris.push_back(i1 + offset);
        tris.push_back(i2 + offset);
        const glm::vec3 P0 = verts[static_cast<size_t>(i0)], P1 = verts[static_cast<size_t>(i1)],
                        P2 = verts[static_cast<size_t>(i2)];
        // The cross product is left at full length, so larger triangles weigh more in the
        // direction of a shared vertex.
        const glm::vec4 n(glm::cross(P1 - P0, P2 - P0), 0.0f);
        (*directions)[static_cast<size_t>(i0)] += n;
        (*directions)[static_cast<size_t>(i1)] += n;
        (*directions)[static_cast<size_t>(i2)] += n;
    }
    directions->reserve(2 * N);
    for (size_t i = 0; i + 1 < N; i += 2) {
        // Both vertices of a pair use the noise at the outer one, so the value does not change
        // across the bank. The first layer stores s and the second -s.
        const float s = engine::PerlinNoise(verts[i].x * 0.2f, verts[i].z * 0.2f) + 0.5f;
        for (const size_t idx : {i + 1, i}) {
            const glm::vec4 v = (*directions)[idx];
            const float length = glm::length(v);
            // A vertex whose triangles were all dropped has a zero sum; it keeps a zero direction,
            // which avoids a division by zero.
            const glm::vec4 unit = length > 1e-5f ? v / length : glm::vec4(0.0f);
            (*directions)[idx] = glm::vec4(glm::vec3(unit), s);
            directions->push_back(glm::vec4(glm::vec3(unit), -s));
        }
    }
    verts.reserve(2 * N);
    for (size_t i = 0; i < N; i++) verts.push_back(verts[i]);
    Upload(sandMesh(), "sand", verts, directions, nullptr, tris);
    // Upload has copied the tangents into the mesh by now, so the list can go back to the pool.
    Veln::Utils::ListPool<glm::vec4>::Return(directions);
}

}  // namespace Kestrow
