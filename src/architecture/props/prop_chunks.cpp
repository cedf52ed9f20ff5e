// The collision chunks: a sparse grid of 2-unit cells, each listing the colliders registered in
// it in ascending order of their nodes' priority.
#include <algorithm>
#include <cmath>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <glm/gtc/matrix_transform.hpp>

#include "architecture/props/detail/prop_math.h"
#include "architecture/props/prop_placer.h"
#include "architecture/props/prop_wires.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "util/intersections.h"

namespace Kestrow::Props {

using Veln::Utils::Intersections;
using Veln::Utils::ListPool;

glm::mat4 PropPlacer::GetChunkMatrix(glm::ivec3 c) {
    return glm::translate(glm::mat4(1.0f), glm::vec3(c) * chunkSize + glm::vec3(chunkHalfSize));
}

void PropPlacer::GetChunkRange(const engine::Bounds& bounds, glm::ivec3& min, glm::ivec3& max) {
    const glm::vec3 lo = (bounds.center - bounds.extents) * chunkInvSize;
    const glm::vec3 hi = (bounds.center + bounds.extents) * chunkInvSize;
    for (int a = 0; a < 3; a++) {
        min[a] = detail::FloorToInt(lo[a]);
        max[a] = detail::CeilToInt(hi[a]);
    }
}

namespace {

bool AnchorsFace(const PropCollider& c, const PropCollider& o) {
    // The cheap test first: anchors of different wires never face each other.
    const PropWireAnchor* ac = c.gameObject().GetComponent<PropWireAnchor>();
    const PropWireAnchor* ao = o.gameObject().GetComponent<PropWireAnchor>();
    if (!ac || !ao || ac->srcWire != ao->srcWire) return false;
    const glm::vec3 cp = c.transform().position();
    const glm::vec3 op = o.transform().position();
    const glm::vec3 d = detail::NormalizeOrZero(op - cp);
    const glm::vec3 rc = c.transform().right();
    const glm::vec3 ro = o.transform().right();
    if (!(-glm::dot(d, rc) >= 0.3f)) return false;
    if (!(glm::dot(d, ro) >= 0.3f)) return false;
    return -glm::dot(rc, ro) >= 0.5f;
}

// The node a filed collider belongs to, as a component search on its object would find it.
PropNode* FiledNode(const PropCollider& c) {
    PropNode* n = c.dictNode;
    return n && !n->isDestroyed() ? n : nullptr;
}

bool RelatedInHierarchy(const engine::Transform& a, const engine::Transform& b) {
    return a.IsChildOf(b) || b.IsChildOf(a);
}

// Every collider of a node, last first, as filing and unfiling both walk them.
template <class Visit>
void ForEachCollider(PropNode& node, Visit&& visit) {
    std::vector<PropCollider*>* colliders = ListPool<PropCollider*>::Get();
    node.gameObject().GetComponents<PropCollider>(*colliders);
    for (size_t ci = colliders->size(); ci-- > 0;) visit(*(*colliders)[ci]);
    ListPool<PropCollider*>::Return(colliders);
}

// Every chunk that a collider's oriented box (box, whose world bounds are the collider's) reaches,
// z outermost: a collider is filed into and taken out of the same chunks in the same order.
// Whether the box (the cube [-1, 1] under the matrix) lies inside the chunk with room to spare on
// every side. Then every axis of the separating-axis test finds it overlapping that chunk, whatever
// its rounding, and the test need not be set up.
bool WellInsideChunk(const glm::mat4& box, glm::ivec3 key) {
    constexpr float room = 1.0f / 64.0f;
    for (int a = 0; a < 3; a++) {
        const float half = std::fabs(box[0][a]) + std::fabs(box[1][a]) + std::fabs(box[2][a]);
        const float lo = static_cast<float>(key[a]) * PropPlacer::chunkSize;
        if (!(box[3][a] - half > lo + room && box[3][a] + half < lo + PropPlacer::chunkSize - room)) return false;
    }
    return true;
}

template <class Visit>
void ForEachChunkOf(const PropCollider& c, const glm::mat4& box, Visit&& visit) {
    glm::ivec3 mn, mx;
    PropPlacer::GetChunkRange(c.worldBounds, mn, mx);
    // Most props sit well inside one chunk.
    if (mx == mn + 1 && WellInsideChunk(box, mn)) {
        visit(mn);
        return;
    }
    const Veln::Utils::OrientedBoxAgainstCells chunks(box, PropPlacer::GetChunkMatrix(glm::ivec3(0)));
    for (int z = mn.z; z < mx.z; z++) {
        for (int y = mn.y; y < mx.y; y++) {
            for (int x = mn.x; x < mx.x; x++) {
                const glm::ivec3 key(x, y, z);
                if (chunks.Overlaps(PropPlacer::GetChunkMatrix(key))) visit(key);
            }
        }
    }
}

}  // namespace

void PropPlacer::AddColliderToDict(PropNode& node0) {
    node0.inDict = true;
    ForEachCollider(node0, [&](PropCollider& c) {
        c.CalculateWorldBounds();
        c.dictNode = c.gameObject().GetComponent<PropNode>();
        const glm::mat4 box = c.GetMatrix();
        const glm::vec3 cMin = c.worldBounds.min(), cMax = c.worldBounds.max();
        ForEachChunkOf(c, box, [&](glm::ivec3 key) {
            const ColliderList::Filed filed{cMin, cMax, c.dictNode ? c.dictNode->priority : 0.0f, c.dictNode};
            auto found = colliderDict.find(key);
            if (found == colliderDict.end()) {
                ColliderList* list = NewColliderList();
                list->Insert(0, &c, filed);
                colliderDict.emplace(key, list);
                return;
            }
            ColliderList& list = *found->second;
            const size_t count = list.size();
            size_t insertAt = count;
            for (size_t j = 0; j < count; j++) {
                PropNode* const filedNode = list.node(j);
                // A node that looks like the place's is fetched only to confirm it still stands.
                if (filedNode &&
                    (filedNode == &node0 || PropNode::ComparePriority(list.priority(j), node0.priority) > 0) &&
                    FiledNode(*list[j])) {
                    insertAt = j;
                    break;
                }
            }
            // The collider and its node are fetched only for boxes that meet.
            list.Meeting(cMin, cMax, meetingScratch);
            for (const uint32_t j : meetingScratch) {
                PropCollider* o = list[j];
                PropNode* node = FiledNode(*o);
                if (!node || node == &node0) continue;
                if (node0.Contains(node)) continue;
                if (!PropCollider::Collides(c.layer, o->layer)) continue;
                if (c.layer == PropCollider::Layer::Anchor && !AnchorsFace(c, *o)) continue;
                if (!Intersections::OrientedBoxOrientedBox(o->GetMatrix(), box)) continue;
                if (RelatedInHierarchy(c.transform(), o->transform())) continue;
                if (c.layer == PropCollider::Layer::Anchor) {
                    node0.AddAnchor(node);
                    node->AddAnchor(&node0);
                } else {
                    node0.InserOverlap(node);
                    node->InserOverlap(&node0);
                    if (PropNode::ComparePriority(node->priority, node0.priority) >= 0 && node->turnedOn) {
                        ChangeHideCount(node0, true);
                    }
                }
            }
            list.Insert(insertAt, &c, filed);
        });
    });
}

void PropPlacer::ColliderList::Meeting(glm::vec3 min, glm::vec3 max, std::vector<uint32_t>& hits) const {
    hits.clear();
    const size_t n = colliders.size();
    const float* lx = bounds[0].data();
    const float* ly = bounds[1].data();
    const float* lz = bounds[2].data();
    const float* hx = bounds[3].data();
    const float* hy = bounds[4].data();
    const float* hz = bounds[5].data();
    size_t j = 0;
#if defined(__SSE2__)
    // Four entries a test; the comparisons are the scalar ones below, false for NaN alike.
    const __m128 maxX = _mm_set1_ps(max.x), maxY = _mm_set1_ps(max.y), maxZ = _mm_set1_ps(max.z);
    const __m128 minX = _mm_set1_ps(min.x), minY = _mm_set1_ps(min.y), minZ = _mm_set1_ps(min.z);
    for (; j + 4 <= n; j += 4) {
        __m128 m = _mm_and_ps(_mm_cmpge_ps(maxX, _mm_loadu_ps(lx + j)), _mm_cmpge_ps(maxY, _mm_loadu_ps(ly + j)));
        m = _mm_and_ps(m, _mm_cmpge_ps(maxZ, _mm_loadu_ps(lz + j)));
        m = _mm_and_ps(m, _mm_cmple_ps(minX, _mm_loadu_ps(hx + j)));
        m = _mm_and_ps(m, _mm_cmple_ps(minY, _mm_loadu_ps(hy + j)));
        m = _mm_and_ps(m, _mm_cmple_ps(minZ, _mm_loadu_ps(hz + j)));
        for (unsigned bits = static_cast<unsigned>(_mm_movemask_ps(m)); bits != 0; bits &= bits - 1) {
            hits.push_back(static_cast<uint32_t>(j + static_cast<size_t>(__builtin_ctz(bits))));
        }
    }
#endif
    for (; j < n; j++) {
        if (max.x >= lx[j] && max.y >= ly[j] && max.z >= lz[j] && min.x <= hx[j] && min.y <= hy[j] && min.z <= hz[j]) {
            hits.push_back(static_cast<uint32_t>(j));
        }
    }
}

void PropPlacer::RemoveColliderFromDict(PropNode& node0) {
    if (!node0.inDict) return;
    node0.inDict = false;
    ForEachCollider(node0, [&](PropCollider& c) {
        ForEachChunkOf(c, c.GetMatrix(), [&](glm::ivec3 key) {
            auto found = colliderDict.find(key);
            bool removed = false;
            if (found != colliderDict.end()) removed = found->second->Remove(&c);
            if (!removed) {
                engine::Log::Error("Prop Collider not int dict int3(" + std::to_string(key.x) + ", " +
                                   std::to_string(key.y) + ", " + std::to_string(key.z) + ") " + c.gameObject().name);
            }
            if (found != colliderDict.end() && found->second->empty()) {
                spareColliderLists.emplace_back(found->second);
                colliderDict.erase(found);
            }
        });
    });

    RecursiveCheck(node0);

    for (int i = node0.anchorCount - 1; i >= 0; i--) node0.Anchor(i)->RemoveAnchor(&node0);
    node0.relations.erase(node0.relations.begin() + node0.anchorIndex(),
                          node0.relations.begin() + node0.anchorIndex() + node0.anchorCount);
    node0.anchorCount = 0;
    for (int i = node0.overlapCount - 1; i >= 0; i--) node0.Overlap(i)->RemoveOverlap(&node0);
    node0.relations.erase(node0.relations.begin() + node0.overlapIndex(),
                          node0.relations.begin() + node0.overlapIndex() + node0.overlapCount);
    node0.overlapCount = 0;
}

void PropPlacer::ClearColliderDict() {
    for (auto& entry : colliderDict) {
        entry.second->Clear();
        spareColliderLists.emplace_back(entry.second);
    }
    colliderDict.clear();
}

PropPlacer::ColliderList* PropPlacer::NewColliderList() {
    if (spareColliderLists.empty()) return new ColliderList();
    ColliderList* list = spareColliderLists.back().release();
    spareColliderLists.pop_back();
    return list;
}

}  // namespace Kestrow::Props
