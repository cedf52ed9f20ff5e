// Bounds, the world-size budget, the boxes that follow the build, and the shadow quads.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/log.h"
#include "engine/shader.h"
#include "services/presentation/presentation_services.h"
#include "util/hex.h"
#include "world/graph/graph.h"
#include "world/graph/graph_detail.h"

namespace Kestrow::Graphs {

using Veln::Hex::HexMath;
using Veln::Utils::ExtraMath;

namespace {

// Shader property ids of the globals that IterateFocus publishes, looked up by name once and then
// reused as plain ints.
struct GridGlobals {
    int viewMin = engine::Shader::PropertyToID("_GridViewMin");
    int viewMax = engine::Shader::PropertyToID("_GridViewMax");
    int borderMin = engine::Shader::PropertyToID("_GridBorderMin");
    int borderMax = engine::Shader::PropertyToID("_GridBorderMax");
};

// The ids are resolved on the first call, not during static initialisation of the program.
const GridGlobals& Globals() {
    static const GridGlobals globals;
    return globals;
}

// The largest c1 - c0 over the three cube axes; wide enough for any pair of int coordinates.
int64_t Extent(const int3x2& box) {
    // Starting from 0 means a box whose c1 lies below c0 yields 0 and never a negative span.
    int64_t extent = 0;
    for (int axis = 0; axis < 3; axis++) {
        extent = std::max(extent, static_cast<int64_t>(box.c1[axis]) - static_cast<int64_t>(box.c0[axis]));
    }
    return extent;
}

// Gives 0 at maxHeightMin and 1 at 56 levels above it. Lower heights come out negative, so callers
// have to clamp.
float HeightFactor(int64_t height) { return static_cast<float>(height - Graph::maxHeightMin) / 56.0f; }
// Works on half the span: 64 gives 0 and 196 gives 1, so an extent of 260 gives (130 - 64) / 132 =
// 0.5.
float ExtentFactor(int64_t extent) { return (static_cast<float>(extent) / 2.0f - 64.0f) / 132.0f; }

glm::vec4 AsVector(glm::ivec3 v) {
    return glm::vec4(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z), 0.0f);
}

void Encapsulate(glm::vec3& lo, glm::vec3& hi, glm::vec3 p) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
}

}  // namespace

// Height and width share one budget: the two factors may add up to at most 1, and what one uses
// lowers the limit of the other. A pair above 1 is scaled back in proportion. With both at 1 they
// become 0.5 each, which gives an extent of 196 - 66 = 130 and a height of 64 - 28 = 36. The
// returned extent is a half-span, which is why IterateFocus doubles it.
Graph::MaxExtents Graph::GetMaxExtents(const int3x2& box, int32_t height) {
    float hf = std::clamp(HeightFactor(height), 0.0f, 1.0f);
    float ef = std::clamp(ExtentFactor(Extent(box)), 0.0f, 1.0f);
    if (hf + ef > 1.0f) {
        const float scale = 1.0f / (hf + ef);
        hf *= scale;
        ef *= scale;
    }
    const float extent = 196.0f - 132.0f * hf;
    const float top = 64.0f - 56.0f * ef;
    return MaxExtents{static_cast<int32_t>(std::nearbyint(static_cast<double>(extent))),
                      static_cast<int32_t>(std::floor(top))};
}

// Applies the same budget as GetMaxExtents to the size the build would have with this cell added,
// but refuses where that method scales back.
bool Graph::IsCoordinateAllowed(glm::ivec2 hexPos, int32_t height) const {
    if (height < 0) return false;
    const glm::ivec3 hex = HexMath::GetHex3(hexPos);
    // A cell within the present bounds and height costs nothing more, so the budget is tested only
    // when the build would grow. Height h counts as h + 1 against boundsHeight.
    if (height + 1 > boundsHeight || !ExtraMath::Contains(bounds, hex)) {
        // Clamping at 0 keeps a small height from lending budget to the width, and the same holds
        // for ef below. The upper end stays open so that an excess shows up as a value over 1.
        const float hf =
            std::max(HeightFactor(std::max<int64_t>(boundsHeight, static_cast<int64_t>(height) + 1)), 0.0f);
        if (hf > 1.0f) return false;
        const float ef = std::max(ExtentFactor(Extent(ExtraMath::Encapsulate(bounds, hex))), 0.0f);
        if (ef > 1.0f || hf + ef > 1.0f) return false;
    }
    // These limits hold for cells inside the bounds too. viewBounds is the box from the last
    // publishing pass of IterateFocus.
    return ExtraMath::Contains(viewBounds, hex) && height < maxHeightMax;
}

// Shrinks the bounds to a single cell and leaves the boxes derived from them to the next
// publishing pass of IterateFocus.
void Graph::SetEmptyBoundsCenter(glm::ivec2 centerPos) {
    const glm::ivec3 c = HexMath::GetHex3(centerPos);
    bounds = int3x2(c, c);
    boundsUpdated = true;
}

// Does one stage per call and returns true if it did any work, so callers can repeat it until it
// returns false. Recalculated bounds come first, both kinds in one call if both are flagged; the
// boxes, shader globals and listeners follow in a later call, and only if boundsUpdated is set.
bool Graph::IterateFocus() {
    if (recalculateHexBounds) {
        const int3x2 before = bounds;
        // Taken before the loop overwrites bounds, because an empty world collapses onto this
        // point.
        const glm::ivec3 centre = ExtraMath::Center(bounds);
        bool any = false;
        for (auto c = corners.rbegin(); c != corners.rend(); ++c) {
            if ((*c)->voxels.empty()) continue;
            const glm::ivec3 hex = HexMath::GetHex3((*c)->hexPos);
            // The first occupied corner replaces the old box instead of growing it, which lets the
            // bounds shrink after removals.
            bounds = any ? ExtraMath::Encapsulate(bounds, hex) : int3x2(hex, hex);
            any = true;
        }
        // No corner holds a voxel (or there are none): the world is empty around its centre.
        if (!any) bounds = int3x2(centre, centre);
        if (bounds != before) boundsUpdated = true;
        recalculateHexBounds = false;
        if (!recalculateHeightBounds) return true;
    }
    if (recalculateHeightBounds) {
        const int32_t before = boundsHeight;
        float top = 0.0f;
        for (const Corner* corner : corners) {
            // Only the last voxel of each column is read, so this relies on the voxel list ending
            // with the highest one.
            if (!corner->voxels.empty()) top = std::max(top, corner->voxels.back()->localPosition().y);
        }
        boundsHeight = static_cast<int32_t>(std::ceil(top));
        if (boundsHeight != before) boundsUpdated = true;
        recalculateHeightBounds = false;
        return true;
    }
    if (!boundsUpdated) return false;

    // Without voxels there is nothing to weigh height against width, so both limits take their
    // maximum.
    int32_t e = borderExtentMax;
    if (anyVoxels()) {
        const MaxExtents limits = GetMaxExtents(bounds, boundsHeight);
        e = limits.extent;
        maxHeight = limits.maxHeight;
    } else {
        maxHeight = maxHeightMax;
    }
    // Each side may move out until the whole span reaches 2e. With bounds 10 to 30 on one axis and
    // e = 100, the border runs from 30 - 200 = -170 to 10 + 200 = 210; growing to either end alone
    // gives a span of exactly 200.
    border = int3x2(bounds.c1 - 2 * e, bounds.c0 + 2 * e);
    // Generation reaches genExtent past the build but at most 2 cells past the border. viewBounds
    // is the same box cut at the border itself.
    genBounds = int3x2(glm::max(border.c0 - 2, bounds.c0 - static_cast<int>(genExtent)),
                       glm::min(border.c1 + 2, bounds.c1 + static_cast<int>(genExtent)));
    viewBounds = int3x2(glm::max(genBounds.c0, border.c0), glm::min(genBounds.c1, border.c1));

    const GridGlobals& globals = Globals();
    engine::Shader::SetGlobalVector(globals.viewMin, AsVector(viewBounds.c0));
    engine::Shader::SetGlobalVector(globals.viewMax, AsVector(viewBounds.c1));
    engine::Shader::SetGlobalVector(globals.borderMin, AsVector(border.c0));
    engine::Shader::SetGlobalVector(globals.borderMax, AsVector(border.c1));

    const glm::vec2 start = GridGenerator::HexToPlane(bounds.c0);
    // The seed sits at the top height and the eight corners below are added at height 0, so the
    // box spans both. Its x and z match corner 0, so it adds no width.
    glm::vec3 lo(start.x, static_cast<float>(boundsHeight), start.y);
    glm::vec3 hi = lo;
    // Bits 0, 1 and 2 of the counter choose between c0 and c1 for x, y and z.
    for (int corner = 0; corner < 8; corner++) {
        const glm::ivec3 cube((corner & 1) ? bounds.c1.x : bounds.c0.x, (corner & 2) ? bounds.c1.y : bounds.c0.y,
                              (corner & 4) ? bounds.c1.z : bounds.c0.z);
        const glm::vec2 p = GridGenerator::HexToPlane(cube);
        Encapsulate(lo, hi, glm::vec3(p.x, 0.0f, p.y));
    }
    shadowMeshBounds.center = (lo + hi) * 0.5f;
    shadowMeshBounds.extents = (hi - lo) * 0.5f + glm::vec3(2.0f, 0.0f, 2.0f);

    if (physics && groundCollider.valid()) {
        // Twice the extents is the full width, with 50 added in total. The slab is 2 thick and
        // centred at -1, which puts its top at height 0.
        const glm::vec3 size(2.0f * shadowMeshBounds.extents.x + 50.0f, 2.0f,
                             2.0f * shadowMeshBounds.extents.z + 50.0f);
        physics->SetBox(groundCollider, glm::vec3(shadowMeshBounds.center.x, -1.0f, shadowMeshBounds.center.z), size);
    }

    // Invoked after all boxes and the collider are set, so listeners read the new values.
    onBoundsUpdated.Invoke();
    if (aoBaker) aoBaker->BakeAo();
    if (grid) grid->focusUpdated = true;
    boundsUpdated = false;
    if (boundsHeight == maxHeightMax) ReportAchievement("MaxHeight");
    return true;
}

// --- Shadow quads -----------------------------------------------------------------------------

glm::vec4 Graph::ShadowQuadUvs(const Qube& qube) const {
    int32_t pattern = 0;
    for (int i = 0; i < 4; i++) {
        const uint8_t code = qube.cornerValues[i];
        const int32_t digit = code == detail::emptyCode ? detail::anyCode : code;
        pattern += digit * IAoBaker::powers[i];
    }
    const int32_t index = 2 * pattern;
    const int32_t width = std::max(aoBaker ? aoBaker->marchingSquaresTexWidth() : 1, 1);
    const glm::vec2 texel = aoBaker ? aoBaker->marchingSquaresTexelSize() : glm::vec2(0.0f);
    const int32_t col = index % width;
    const int32_t row = 2 * (index / width);
    const float uMin = texel.x * (static_cast<float>(col) + 0.5f);
    const float vMin = texel.y * (static_cast<float>(row) + 0.5f);
    return glm::vec4(uMin, vMin, uMin + texel.x + 1.0f, vMin + texel.y + 1.0f);
}

// Brings the quad under a cell in line with its state: creates it, refreshes its UVs or releases
// it. Calling it again without a change is harmless.
void Graph::UpdateShadowQuad(Qube& qube) {
    if (!aoBaker) return;
    bool anyBottom = false;
    for (int i = 0; i < 4; i++) anyBottom |= qube.cornerValues[i] != detail::emptyCode;
    // A quad needs something at the cell's bottom corners, a place above the ground and a live
    // cell.
    const bool needed = anyBottom && qube.localPosition().y > 0.1f && qube.live();
    if (!needed) {
        if (qube.shadowIndex >= 0) FreeShadowQuad(qube);
        return;
    }
    const glm::vec4 uv = ShadowQuadUvs(qube);
    const glm::vec2 uvs[4] = {{uv.x, uv.y}, {uv.z, uv.y}, {uv.z, uv.w}, {uv.x, uv.w}};
    // An existing quad keeps its place, so only the UVs are rewritten.
    if (qube.shadowIndex >= 0) {
        const IAoBaker::ShadowMeshSlot slot = aoBaker->GetShadowMesh(qube.shadowIndex);
        if (!slot.mesh) return;
        std::vector<glm::vec2>& meshUvs = slot.mesh->shadowMeshUvs;
        if (meshUvs.size() < static_cast<size_t>(slot.firstVertex + 4))
            meshUvs.resize(static_cast<size_t>(slot.firstVertex + 4));
        for (int i = 0; i < 4; i++) meshUvs[static_cast<size_t>(slot.firstVertex + i)] = uvs[i];
        slot.mesh->dirty = true;
        return;
    }
    const Square& square = *qube.square;
    const float y = qube.localPosition().y - 0.5f;
    const glm::vec3 positions[4] = {glm::vec3(square.c0->position.x, y, square.c0->position.z),
                                    glm::vec3(square.c1->position.x, y, square.c1->position.z),
                                    glm::vec3(square.c2->position.x, y, square.c2->position.z),
                                    glm::vec3(square.c3->position.x, y, square.c3->position.z)};
    // A recycled index still has its triangles in the mesh, because FreeShadowQuad leaves them
    // there. Only a new index may append them, or they would be drawn twice.
    const bool fresh = shadowMeshIndexes.empty();
    if (fresh) {
        qube.shadowIndex = shadowMeshIndexIterator++;
    } else {
        qube.shadowIndex = shadowMeshIndexes.back();
        shadowMeshIndexes.pop_back();
    }
    const IAoBaker::ShadowMeshSlot slot = aoBaker->GetShadowMesh(qube.shadowIndex);
    if (!slot.mesh) return;
    ShadowMesh& mesh = *slot.mesh;
    const int32_t first = slot.firstVertex;
    if (fresh) {
        // Two triangles over the four vertices; with first = 8 they are 8, 9, 10 and 10, 11, 8.
        for (const int32_t t : {0, 1, 2, 2, 3, 0}) mesh.shadowMeshTris.push_back(first + t);
    }
    const size_t end = static_cast<size_t>(first + 4);
    if (mesh.shadowMeshVerts.size() < end) mesh.shadowMeshVerts.resize(end);
    if (mesh.shadowMeshUvs.size() < end) mesh.shadowMeshUvs.resize(end);
    for (int i = 0; i < 4; i++) mesh.shadowMeshVerts[static_cast<size_t>(first + i)] = positions[i];
    for (int i = 0; i < 4; i++) mesh.shadowMeshUvs[static_cast<size_t>(first + i)] = uvs[i];
    mesh.dirty = true;
}

// Returns the index for reuse and hides the quad by moving its vertices to one point, so its
// triangles have no area. An index of -1 means no quad, which keeps a second call from listing the
// same index twice.
void Graph::FreeShadowQuad(Qube& qube) {
    if (qube.shadowIndex < 0) return;
    shadowMeshIndexes.push_back(qube.shadowIndex);
    if (aoBaker) {
        const IAoBaker::ShadowMeshSlot slot = aoBaker->GetShadowMesh(qube.shadowIndex);
        if (slot.mesh) {
            std::vector<glm::vec3>& verts = slot.mesh->shadowMeshVerts;
            for (int i = 0; i < 4; i++) {
                const size_t at = static_cast<size_t>(slot.firstVertex + i);
                if (at < verts.size()) verts[at] = glm::vec3(0.0f);
            }
            slot.mesh->dirty = true;
        }
    }
    qube.shadowIndex = -1;
}

}  // namespace Kestrow::Graphs
