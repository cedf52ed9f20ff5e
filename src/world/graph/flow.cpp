/*
 * Maintains a field of distances and directions on the levels of the graph's corners, leading
 * towards the targets, and samples it at world positions. An update ages each corner, making the
 * pending values current, then seeds the targets and relaxes the links within each nearby quad.
 * Relaxation compares current distances and writes only pending ones, so a change travels one link
 * per update instead of crossing the field in one pass. Sampling only reads, blending the eight
 * corner levels around a point.
 */
#include "world/graph/flow.h"

#include <algorithm>
#include <cmath>

#include "util/extra_math.h"
#include "util/hex.h"
#include "world/graph/graph.h"

namespace Kestrow::Graphs {

using Veln::Utils::ExtraMath;

namespace {

// Distances of the vertical pass are kept as whole numbers; one that would not fit is as far as
// the field can say rather than wrapped round to something near.
float StoredDistance(float d) {
    // Written as a negation so that NaN ends here too, along with zero and negative values.
    // Otherwise the fraction is dropped: 3.7 is kept as 3.
    if (!(d > 0.0f)) return 0.0f;
    return std::trunc(std::min(d, Flow::maxStoredDistance));
}

int3x2 Grown(const int3x2& box, int by) { return int3x2(box.c0 - by, box.c1 + by); }

// The plane's second coordinate becomes world z.
glm::vec3 Flat(glm::vec2 v) { return glm::vec3(v.x, 0.0f, v.y); }

}  // namespace

// Loads a working copy of one level, or the shared empty record above the column's top. The open
// flag looks only at the voxel, so FlowTwoFlows has to test availability for itself.
void Flow::SetupFlowData(FlowCalcData& flow0) {
    flow0.availale = flow0.index < flow0.count;
    flow0.flowData =
        flow0.availale && flow0.corner ? flow0.corner->flowDatas[static_cast<size_t>(flow0.index)] : FlowData::empty;
    flow0.open = flow0.flowData.voxel == nullptr;
}

// Relaxes one link, writing only to the side farther from a target. With distances 5 and 3 and
// spacing 1, the difference 2 is cut to 1, flow0 gains a direction towards flow1 and its pending
// distance drops to at most 4. Equal distances take the second branch, which adds no direction but
// still counts in denom.
void Flow::FlowTwoFlows(FlowCalcData& flow0, FlowCalcData& flow1, float spaceDist) {
    if (!flow0.availale || !flow1.availale) return;
    const float a = std::clamp(flow0.flowData.dist - flow1.flowData.dist, -spaceDist, spaceDist);
    // Divided by the nominal spacing, not the measured length, so this has length 1 only where the
    // points really are that far apart.
    const glm::vec3 d = (flow1.pos - flow0.pos) / spaceDist;
    if (a > 0.0f) {
        flow0.flowData.newDir += d * a;
        flow0.flowData.newDist = std::min(flow0.flowData.newDist, flow1.flowData.dist + spaceDist);
        flow0.flowData.denom += 1.0f;
    } else {
        flow1.flowData.newDir += d * a;
        flow1.flowData.newDist = std::min(flow1.flowData.newDist, flow0.flowData.dist + spaceDist);
        flow1.flowData.denom += 1.0f;
    }
}

void Flow::Age(Corner& corner) const {
    std::vector<FlowData>& levels = corner.flowDatas;
    for (FlowData& data : levels) {
        // denom counts the links that contributed, so the direction is their mean; with none, the
        // old direction stays.
        if (data.denom > 0.0f) {
            data.dir = data.newDir / data.denom;
            data.denom = 0.0f;
        }
        data.dist = data.newDist;
        // The pending distance starts one above the current one. A level at 4 that nothing lowers
        // becomes 5 at the next update, so the trace of a target that has gone fades step by step.
        data.newDist = std::min(data.newDist + 1.0f, FLT_MAX);
        data.newDir = glm::vec3(0.0f);
    }
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    // Links each level with the one above it, unless either holds a voxel. With lower at 6 and
    // upper at 3, the lower one gains an upward direction and its pending distance falls from 7 to
    // 4.
    for (size_t k = 1; k < levels.size(); k++) {
        FlowData& lower = levels[k - 1];
        FlowData& upper = levels[k];
        if (lower.voxel || upper.voxel) continue;
        const float d = lower.dist - upper.dist;
        if (d > 0.0f) {
            lower.newDir += up;
            lower.newDist = StoredDistance(std::min(lower.newDist, upper.dist + 1.0f));
        } else if (d < 0.0f) {
            upper.newDir -= up;
            upper.newDist = StoredDistance(std::min(upper.newDist, lower.dist + 1.0f));
        }
    }
}

void Flow::AddFlowTarget(glm::vec3 worldPos) {
    if (!graph || !grid) return;
    // Level centres lie half a unit up, so y 2.75 falls between levels 2 and 3, a quarter of the
    // way.
    const float level = std::floor(worldPos.y - 0.5f);
    // The range is checked before the cast to int, and the negated test also rejects NaN. Level -1
    // is let through because such a point still touches level 0 from below.
    if (!(level >= -1.0f) || level > static_cast<float>(graph->boundsHeight + 1)) return;
    const int h = static_cast<int>(level);
    const glm::vec2 p(worldPos.x, worldPos.z);
    if (!ExtraMath::Contains(Grown(graph->bounds, 288), GridGenerator::PlaneToHex(p))) return;
    const Quads::Quad quad = grid->GetQuad(p);
    if (!quad.IsValid()) return;
    const glm::vec2 uv = ExtraMath::InvBilinear(quad.p0, quad.p1, quad.p2, quad.p3, p);
    const float u = uv.x, v = uv.y, t = worldPos.y - 0.5f - static_cast<float>(h);
    // The weight of the diagonally opposite cell corner: 0 on the corner level itself.
    const float lowerWeight[4] = {u * t * v, (1.0f - u) * t * v, (1.0f - u) * t * (1.0f - v), u * t * (1.0f - v)};
    const float upperWeight[4] = {u * (1.0f - t) * v, (1.0f - u) * (1.0f - t) * v, (1.0f - u) * (1.0f - t) * (1.0f - v),
                                  u * (1.0f - t) * (1.0f - v)};
    for (int i = 0; i < 4; i++) {
        const auto found = graph->cornerDict.find(quad.GetVert(i));
        if (found == graph->cornerDict.end()) continue;
        std::vector<FlowData>& levels = found->second->flowDatas;
        const int count = static_cast<int>(levels.size());
        // Seeds only ever lower a value, so the nearest of several targets wins. They go into the
        // pending distance, after aging, and become current at the next update.
        if (h >= 0 && h < count && levels[static_cast<size_t>(h)].newDist > lowerWeight[i]) {
            levels[static_cast<size_t>(h)].newDist = lowerWeight[i];
        }
        // Tested apart from the lower level: for a target below the first level centre, h is -1
        // and this is the only seed.
        if (h + 1 < count && levels[static_cast<size_t>(h + 1)].newDist > upperWeight[i]) {
            levels[static_cast<size_t>(h + 1)].newDist = upperWeight[i];
        }
    }
}

// Climbs the four corner columns together, relaxing links on working copies of two neighbouring
// levels at a time.
void Flow::RelaxQuad(const glm::ivec2 verts[4]) {
    FlowCalcData cur[4];
    int levels = 0;
    for (int i = 0; i < 4; i++) {
        const auto found = graph->cornerDict.find(verts[i]);
        if (found != graph->cornerDict.end()) {
            cur[i].corner = found->second;
            cur[i].pos = found->second->position + glm::vec3(0.0f, 0.5f, 0.0f);
            cur[i].count = static_cast<int32_t>(found->second->flowDatas.size());
        }
        cur[i].index = 0;
        SetupFlowData(cur[i]);
        // The tallest column sets the number of rounds; shorter ones run out and their links then
        // do nothing.
        levels = std::max(levels, cur[i].count);
    }
    FlowCalcData& a = cur[0];
    FlowCalcData& b = cur[1];
    FlowCalcData& c = cur[2];
    FlowCalcData& d = cur[3];
    auto both = [](const FlowCalcData& x, const FlowCalcData& y) { return x.open && y.open; };
    auto writeBack = [](const FlowCalcData& x) {
        if (x.availale && x.corner) x.corner->flowDatas[static_cast<size_t>(x.index)] = x.flowData;
    };
    for (int k = 0; k < levels; k++) {
        // A diagonal across the quad needs all four corners open, so flow does not cut past a
        // filled one; a side needs only its two ends.
        if (a.open && b.open && c.open && d.open) {
            FlowTwoFlows(a, c, spacing2);
            FlowTwoFlows(b, d, spacing2);
        }
        if (both(a, b)) FlowTwoFlows(a, b, spacing1);
        if (both(b, c)) FlowTwoFlows(b, c, spacing1);
        if (both(c, d)) FlowTwoFlows(c, d, spacing1);
        if (both(d, a)) FlowTwoFlows(d, a, spacing1);
        // There is no level above the last, so its results are stored here before leaving.
        if (k == levels - 1) {
            for (const FlowCalcData& x : cur) writeBack(x);
            break;
        }
        FlowCalcData next[4];
        for (int i = 0; i < 4; i++) {
            next[i] = cur[i];
            next[i].index = cur[i].index + 1;
            next[i].pos.y += 1.0f;
            SetupFlowData(next[i]);
        }
        FlowCalcData& a1 = next[0];
        FlowCalcData& b1 = next[1];
        FlowCalcData& c1 = next[2];
        FlowCalcData& d1 = next[3];
        // Diagonals through the whole cell need all eight points open; those on an upright face,
        // below, need the four of that face.
        if (a.open && b.open && c.open && d.open && a1.open && b1.open && c1.open && d1.open) {
            FlowTwoFlows(a, c1, spacing3);
            FlowTwoFlows(b, d1, spacing3);
            FlowTwoFlows(c, a1, spacing3);
            FlowTwoFlows(d, b1, spacing3);
        }
        if (both(a, b) && both(a1, b1)) {
            FlowTwoFlows(a, b1, spacing2);
            FlowTwoFlows(b, a1, spacing2);
        }
        if (both(b, c) && both(b1, c1)) {
            FlowTwoFlows(b, c1, spacing2);
            FlowTwoFlows(c, b1, spacing2);
        }
        if (both(c, d) && both(c1, d1)) {
            FlowTwoFlows(c, d1, spacing2);
            FlowTwoFlows(d, c1, spacing2);
        }
        if (both(d, a) && both(d1, a1)) {
            FlowTwoFlows(d, a1, spacing2);
            FlowTwoFlows(a, d1, spacing2);
        }
        for (int i = 0; i < 4; i++) {
            if (both(cur[i], next[i])) FlowTwoFlows(cur[i], next[i], spacing1);
        }
        // Stored once all links of this level are done. The upper copies already hold
        // contributions from this round, so they are carried over as they are; loading them again
        // would lose those.
        for (const FlowCalcData& x : cur) writeBack(x);
        for (int i = 0; i < 4; i++) cur[i] = next[i];
    }
}

void Flow::OnUpdate() {
    if (!graph) return;
    for (Corner* corner : graph->corners) {
        if (!corner->flowDatas.empty()) Age(*corner);
    }
    for (auto t = targets.rbegin(); t != targets.rend(); ++t) AddFlowTarget(*t);
    if (!grid) return;
    // The wide box rules out whole patches by their position and the narrow one single quads by
    // their first vertex, so a patch centred outside can still supply quads near the edge.
    const int3x2 patchBox = Grown(graph->bounds, 72);
    const int3x2 quadBox = Grown(graph->bounds, 18);
    for (const auto& patch : grid->patches) {
        if (!patch->done() || !ExtraMath::Contains(patchBox, Veln::Hex::HexMath::GetHex3(patch->hexPos))) continue;
        const std::vector<uint8_t>& quads = patch->quads;
        // Four indices make a quad and an incomplete group at the end is ignored; one index beyond
        // the vertex list drops its whole quad.
        for (size_t q = 0; q + 4 <= quads.size(); q += 4) {
            glm::ivec2 verts[4];
            bool inside = true;
            for (int i = 0; i < 4; i++) {
                const size_t vi = quads[q + static_cast<size_t>(i)];
                if (vi >= patch->verts.size()) {
                    inside = false;
                    break;
                }
                verts[i] = patch->verts[vi];
            }
            if (!inside || !ExtraMath::Contains(quadBox, Veln::Hex::HexMath::GetHex3(verts[0]))) continue;
            RelaxQuad(verts);
        }
    }
}

Flow::FlowSample Flow::SampleFlow(glm::vec3 worldPos) const {
    const float y = worldPos.y - 0.5f;
    const float level = std::floor(y);
    // World heights below -0.5 get a fixed answer that needs neither graph nor grid, so this comes
    // before their check.
    if (level < -1.0f) return FlowSample{glm::vec3(0.0f), glm::vec3(0.0f), 1.0f, 0.0f};
    if (!graph || !grid || !(level <= static_cast<float>(graph->boundsHeight + 1))) return FlowSample{};
    const int h = static_cast<int>(level);
    const glm::vec2 p(worldPos.x, worldPos.z);
    if (!ExtraMath::Contains(Grown(graph->bounds, 288), GridGenerator::PlaneToHex(p))) return FlowSample{};
    const Quads::Quad quad = grid->GetQuad(p);
    if (!quad.IsValid()) return FlowSample{};
    const glm::vec2 uv = ExtraMath::InvBilinear(quad.p0, quad.p1, quad.p2, quad.p3, p);
    const float t = y - static_cast<float>(h);
    // Blend weights per axis. For uv (0.25, 0.5) and t 0.5, the lower point at corner 1 weighs
    // 0.25 * 0.5 * 0.5 = 0.0625; all eight add up to 1.
    const float wx[2] = {1.0f - uv.x, uv.x};
    const float wy[2] = {1.0f - t, t};
    const float wz[2] = {1.0f - uv.y, uv.y};
    // These follow the quad's vertex order, lower four first and then the upper four, so i % 4
    // picks the matching vertex.
    static constexpr int cx[8] = {0, 1, 1, 0, 0, 1, 1, 0};
    static constexpr int cz[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    FlowSample sample;
    float f[8];
    for (int i = 0; i < 8; i++) {
        const int index = i < 4 ? h : h + 1;
        const float weight = wx[cx[i]] * wy[i < 4 ? 0 : 1] * wz[cz[i]];
        // Just under the lowest level the four lower points have no record but count as solid, as
        // if resting on ground.
        f[i] = (i < 4 && h == -1) ? 1.0f : 0.0f;
        const auto found = graph->cornerDict.find(quad.GetVert(i % 4));
        if (found == graph->cornerDict.end() || index < 0 ||
            index >= static_cast<int>(found->second->flowDatas.size())) {
            continue;
        }
        const FlowData& data = found->second->flowDatas[static_cast<size_t>(index)];
        sample.flow += weight * data.dir;
        // Only points with a record count, so the total falls below 1 at the edge of the field.
        // The flow stays a plain weighted sum, not divided by it.
        sample.weight += weight;
        if (data.voxel) f[i] = 1.0f;
    }
    // Opposite edges go in as pairs, first the two along u and then the two along v, since a
    // quad's opposite sides may differ.
    const NormalCoverage field = CornerField(f, glm::vec3(uv.x, t, uv.y), Flat(quad.p1 - quad.p0),
                                             Flat(quad.p2 - quad.p3), Flat(quad.p3 - quad.p0), Flat(quad.p2 - quad.p1));
    sample.coverage = field.value;
    sample.normal = 2.0f * field.normal;
    return sample;
}

}  // namespace Kestrow::Graphs
