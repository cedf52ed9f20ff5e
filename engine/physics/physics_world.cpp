/*
 * Finds the nearest collider along a ray, using a uniform grid over the ground plane (x, z). Boxes
 * and upright convex prisms are filed under each cell their bounds touch, or in bigColliders when
 * too wide. A move goes Unlink, UpdateBounds, Insert, because Unlink reads the cell range that
 * Insert stored. Raycast tests the big colliders, then walks the cells along the ray while best
 * shrinks. The const casts write castStamp, the colliders' stamps and testedCount, so casts on one
 * world must not overlap in time.
 */
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

namespace engine::physics {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// A collider spanning more cells than this on either axis is tested on every cast instead.
constexpr int kBigCellSpan = 16;
// Cells a cast may walk before it gives up; far beyond any world the grid is meant for.
constexpr int kMaxCellSteps = 1 << 20;

float Cross(glm::vec2 o, glm::vec2 a, glm::vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Returns the corners counter-clockwise, starting at the lowest x; Intersect relies on that order
// for its outward normals. Fewer than three distinct points come back sorted, and points all on
// one line give just the two ends.
std::vector<glm::vec2> ConvexHull2D(std::span<const glm::vec2> points) {
    std::vector<glm::vec2> sorted(points.begin(), points.end());
    // A NaN compares false with everything and would break the ordering std::sort needs.
    std::erase_if(sorted, [](glm::vec2 p) { return !std::isfinite(p.x) || !std::isfinite(p.y); });
    std::sort(sorted.begin(), sorted.end(),
              [](glm::vec2 a, glm::vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.size() < 3) return sorted;

    // Monotone chain; collinear points are dropped (cross <= 0 pops).
    std::vector<glm::vec2> hull(2 * sorted.size());
    size_t k = 0;
    // Lower side, left to right: a point that makes no left turn removes the one before it. For a
    // unit square with its centre, (0.5, 0.5) is pushed and then popped by (1, 0).
    for (size_t i = 0; i < sorted.size(); i++) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0.0f) k--;
        hull[k++] = sorted[i];
    }
    // Upper side, right to left; lower stops the pops from eating into the finished lower side.
    for (size_t i = sorted.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], sorted[i]) <= 0.0f) k--;
        hull[k++] = sorted[i];
    }
    hull.resize(k - 1);  // the last point repeats the first
    return hull;
}

// A zero, negative, NaN or infinite cell size becomes 1. The inverse uses the checked member, not
// the parameter of the same name.
PhysicsWorld::PhysicsWorld(float cellSize)
    : cellSize(cellSize > 0.0f && std::isfinite(cellSize) ? cellSize : 1.0f), invCellSize(1.0f / this->cellSize) {}

// Gives null for ids that are out of range, removed, or from an earlier use of the slot, which the
// generation tells apart. Do not keep the pointer across Allocate, which can grow colliders.
PhysicsWorld::Collider* PhysicsWorld::Find(ColliderId id) {
    if (!id.valid() || id.index >= colliders.size()) return nullptr;
    Collider& c = colliders[id.index];
    return c.live && c.generation == id.generation ? &c : nullptr;
}

const PhysicsWorld::Collider* PhysicsWorld::Find(ColliderId id) const {
    return const_cast<PhysicsWorld*>(this)->Find(id);
}

bool PhysicsWorld::IsValid(ColliderId id) const { return Find(id) != nullptr; }

void* PhysicsWorld::GetUserData(ColliderId id) const {
    const Collider* c = Find(id);
    return c ? c->userData : nullptr;
}

ColliderId PhysicsWorld::Allocate() {
    uint32_t index;
    if (!freeIndices.empty()) {
        index = freeIndices.back();
        freeIndices.pop_back();
    } else {
        index = static_cast<uint32_t>(colliders.size());
        colliders.emplace_back();
    }
    Collider& c = colliders[index];
    c.live = true;
    c.enabled = true;
    c.big = false;
    // An empty range (max below min), so the Unlink in SetConvexMesh does nothing for a collider
    // that was never inserted.
    c.cellMin = glm::ivec2(0);
    c.cellMax = glm::ivec2(-1);
    c.hull.clear();
    liveCount++;
    return ColliderId{index, c.generation};
}

glm::ivec2 PhysicsWorld::CellOf(float x, float z) const {
    auto cell = [this](float v) {
        // floor, not a plain cast, gives negative coordinates their own cells: with cell size 2,
        // -0.5 falls in cell -1. The clamp below keeps the cast within int.
        const float f = std::floor(v * invCellSize);
        constexpr float limit = 1.0e9f;
        return static_cast<int>(std::clamp(f, -limit, limit));
    };
    return glm::ivec2(cell(x), cell(z));
}

void PhysicsWorld::UpdateBounds(Collider& c) {
    if (c.kind == Kind::Box) {
        c.boundsMin = c.position - c.halfSize;
        c.boundsMax = c.position + c.halfSize;
        return;
    }
    if (c.hull.empty()) {
        c.boundsMin = c.boundsMax = c.position;
        return;
    }
    glm::vec2 lo = c.hull[0], hi = c.hull[0];
    for (const glm::vec2 p : c.hull) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // The hull is relative to position, and its y is world z.
    c.boundsMin = c.position + glm::vec3(lo.x, c.yMin, lo.y);
    c.boundsMax = c.position + glm::vec3(hi.x, c.yMax, hi.y);
}

void PhysicsWorld::Insert(uint32_t index) {
    Collider& c = colliders[index];
    if (!Finite(c.boundsMin) || !Finite(c.boundsMax)) {
        // Unplaceable; it stays registered but in no cell, so nothing hits it.
        c.big = false;
        c.cellMin = glm::ivec2(0);
        c.cellMax = glm::ivec2(-1);
        return;
    }
    const glm::ivec2 lo = CellOf(c.boundsMin.x, c.boundsMin.z);
    const glm::ivec2 hi = CellOf(c.boundsMax.x, c.boundsMax.z);
    if (static_cast<int64_t>(hi.x) - lo.x >= kBigCellSpan || static_cast<int64_t>(hi.y) - lo.y >= kBigCellSpan) {
        c.big = true;
        bigColliders.push_back(index);
        return;
    }
    c.big = false;
    c.cellMin = lo;
    c.cellMax = hi;
    for (int x = lo.x; x <= hi.x; x++) {
        for (int z = lo.y; z <= hi.y; z++) cells[CellKey(x, z)].push_back(index);
    }
    // The used range bounds the cells a cast walks. It only grows, since Unlink leaves it alone; a
    // range that is too wide costs empty steps but loses no hit.
    if (usedCellMax.x < usedCellMin.x) {
        usedCellMin = lo;
        usedCellMax = hi;
    } else {
        usedCellMin = glm::min(usedCellMin, lo);
        usedCellMax = glm::max(usedCellMax, hi);
    }
}

// Works from the stored big flag and cell range, not from the bounds, so it must run before Insert
// replaces them. A second call in a row changes nothing.
void PhysicsWorld::Unlink(uint32_t index) {
    Collider& c = colliders[index];
    if (c.big) {
        auto it = std::find(bigColliders.begin(), bigColliders.end(), index);
        if (it != bigColliders.end()) {
            *it = bigColliders.back();
            bigColliders.pop_back();
        }
        c.big = false;
        return;
    }
    for (int x = c.cellMin.x; x <= c.cellMax.x; x++) {
        for (int z = c.cellMin.y; z <= c.cellMax.y; z++) {
            auto cell = cells.find(CellKey(x, z));
            if (cell == cells.end()) continue;
            std::vector<uint32_t>& list = cell->second;
            auto it = std::find(list.begin(), list.end(), index);
            if (it != list.end()) {
                *it = list.back();
                list.pop_back();
            }
            // Moving colliders would otherwise leave an empty list behind in each cell they had
            // passed.
            if (list.empty()) cells.erase(cell);
        }
    }
    c.cellMin = glm::ivec2(0);
    c.cellMax = glm::ivec2(-1);
}

ColliderId PhysicsWorld::AddBox(glm::vec3 center, glm::vec3 size, int layer, void* userData) {
    const ColliderId id = Allocate();
    Collider& c = colliders[id.index];
    c.kind = Kind::Box;
    c.layer = layer;
    c.userData = userData;
    c.position = center;
    c.halfSize = glm::abs(size) * 0.5f;
    UpdateBounds(c);
    Insert(id.index);
    return id;
}

void PhysicsWorld::SetBox(ColliderId id, glm::vec3 center, glm::vec3 size) {
    Collider* c = Find(id);
    if (!c || c->kind != Kind::Box) return;
    Unlink(id.index);
    c->position = center;
    c->halfSize = glm::abs(size) * 0.5f;
    UpdateBounds(*c);
    Insert(id.index);
}

ColliderId PhysicsWorld::AddConvexMesh(std::span<const glm::vec3> points, glm::vec3 position, int layer,
                                       void* userData) {
    const ColliderId id = Allocate();
    Collider& c = colliders[id.index];
    c.kind = Kind::Prism;
    c.layer = layer;
    c.userData = userData;
    c.position = position;
    SetConvexMesh(id, points, position);
    return id;
}

// Reduces the mesh to its outline seen from above, extended straight from its lowest to its
// highest point: a pyramid is hit like a block on its base. Points are relative to position,
// without rotation or scale.
void PhysicsWorld::SetConvexMesh(ColliderId id, std::span<const glm::vec3> points, glm::vec3 position) {
    Collider* c = Find(id);
    if (!c || c->kind != Kind::Prism) return;
    Unlink(id.index);
    std::vector<glm::vec2> xz;
    xz.reserve(points.size());
    float yMin = kInfinity, yMax = -kInfinity;
    for (const glm::vec3& p : points) {
        if (!Finite(p)) continue;
        xz.emplace_back(p.x, p.z);
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
    }
    c->hull = ConvexHull2D(xz);
    // Without an area there is nothing to hit. The collider keeps its id and can get another mesh
    // later; zero heights replace the infinite range left when no point was finite.
    if (c->hull.size() < 3) c->hull.clear();
    c->yMin = c->hull.empty() ? 0.0f : yMin;
    c->yMax = c->hull.empty() ? 0.0f : yMax;
    c->position = position;
    UpdateBounds(*c);
    Insert(id.index);
}

// Shape data is relative to position, so only bounds and cells need renewal, not the hull.
void PhysicsWorld::SetPosition(ColliderId id, glm::vec3 position) {
    Collider* c = Find(id);
    if (!c) return;
    Unlink(id.index);
    c->position = position;
    UpdateBounds(*c);
    Insert(id.index);
}

void PhysicsWorld::SetLayer(ColliderId id, int layer) {
    if (Collider* c = Find(id)) c->layer = layer;
}

void PhysicsWorld::SetEnabled(ColliderId id, bool enabled) {
    if (Collider* c = Find(id)) c->enabled = enabled;
}

void PhysicsWorld::SetUserData(ColliderId id, void* userData) {
    if (Collider* c = Find(id)) c->userData = userData;
}

void PhysicsWorld::Remove(ColliderId id) {
    Collider* c = Find(id);
    if (!c) return;
    Unlink(id.index);
    c->live = false;
    c->userData = nullptr;
    c->hull.clear();
    c->hull.shrink_to_fit();
    // Makes the ids handed out for this slot stale before the slot can be given out again.
    c->generation++;
    if (c->generation == 0) c->generation = 1;
    freeIndices.push_back(id.index);
    liveCount--;
}

// Clips the ray by one bounding plane after another and keeps the stretch [tEnter, tExit] inside
// them all; an empty stretch is a miss. From (0, 5, 0) straight down onto a box of half size 1 at
// the origin, the top plane gives tEnter 4 and the bottom tExit 6, so the hit is at 4 with normal
// up. t is a distance only because dir has unit length.
bool PhysicsWorld::Intersect(const Collider& c, const glm::vec3& origin, const glm::vec3& dir, float maxDistance,
                             float& t, glm::vec3& normal) const {
    float tEnter = -kInfinity, tExit = kInfinity;
    glm::vec3 enterNormal(0.0f);
    // One bounding plane: n . (p - a) <= 0 inside.
    auto clip = [&](glm::vec3 n, float offset) {
        const float denom = glm::dot(n, dir);
        const float dist = glm::dot(n, origin) - offset;
        if (denom == 0.0f) return dist <= 0.0f;
        const float tPlane = -dist / denom;
        // A ray running against the normal is entering, so the latest entry counts and gives the
        // hit normal; the earliest exit ends the stretch.
        if (denom < 0.0f) {
            if (tPlane > tEnter) {
                tEnter = tPlane;
                enterNormal = n;
            }
        } else if (tPlane < tExit) {
            tExit = tPlane;
        }
        return tEnter <= tExit;
    };

    if (c.kind == Kind::Box) {
        for (int axis = 0; axis < 3; axis++) {
            glm::vec3 n(0.0f);
            n[axis] = 1.0f;
            if (!clip(n, c.position[axis] + c.halfSize[axis])) return false;
            if (!clip(-n, -(c.position[axis] - c.halfSize[axis]))) return false;
        }
    } else {
        if (c.hull.empty()) return false;
        if (!clip(glm::vec3(0, 1, 0), c.position.y + c.yMax)) return false;
        if (!clip(glm::vec3(0, -1, 0), -(c.position.y + c.yMin))) return false;
        const size_t n = c.hull.size();
        for (size_t i = 0; i < n; i++) {
            const glm::vec2 a = c.hull[i];
            const glm::vec2 b = c.hull[(i + 1) % n];
            // The right-hand side of an edge is outside on a counter-clockwise hull: the edge (0,
            // 0) to (1, 0) gives (0, 0, -1).
            glm::vec3 outward(b.y - a.y, 0.0f, a.x - b.x);
            const float len = glm::length(outward);
            if (!(len > 0.0f)) continue;
            outward /= len;
            const glm::vec3 wa = c.position + glm::vec3(a.x, 0.0f, a.y);
            if (!clip(outward, glm::dot(outward, wa))) return false;
        }
    }
    // Starting inside (or with the collider behind) is no hit.
    if (tEnter < 0.0f || tEnter > tExit || tEnter > maxDistance) return false;
    t = tEnter;
    normal = enterNormal;
    return true;
}

namespace {
// Whether the ray (unit direction) passes through the closed box within [0, maxDistance].
bool SegmentMeetsBox(const glm::vec3& origin, const glm::vec3& dir, float maxDistance, const glm::vec3& lo,
                     const glm::vec3& hi) {
    float tStart = 0.0f, tEnd = maxDistance;
    for (int axis = 0; axis < 3; axis++) {
        const float d = dir[axis];
        if (d == 0.0f) {
            if (origin[axis] < lo[axis] || origin[axis] > hi[axis]) return false;
            continue;
        }
        float ta = (lo[axis] - origin[axis]) / d, tb = (hi[axis] - origin[axis]) / d;
        if (ta > tb) std::swap(ta, tb);
        tStart = std::max(tStart, ta);
        tEnd = std::min(tEnd, tb);
        if (tStart > tEnd) return false;
    }
    return true;
}
}  // namespace

void PhysicsWorld::TestCollider(uint32_t index, const glm::vec3& origin, const glm::vec3& dir, uint32_t layerMask,
                                float& best, RaycastHit& hit) const {
    const Collider& c = colliders[index];
    // A collider is listed in each cell it touches; the stamp lets one cast test it once.
    if (c.stamp == castStamp) return;
    c.stamp = castStamp;
    // The layer range is checked before the shift, as shifting a 32-bit value by 32 or more is
    // undefined. Layers outside 0..31 are never hit.
    if (!c.live || !c.enabled || c.layer < 0 || c.layer > 31 || ((layerMask >> c.layer) & 1u) == 0) return;
    testedCount++;
    // A prism lies inside its bounds, and the box test is much cheaper than clipping by every
    // side: short casts (particle steps) mostly end here.
    if (c.kind == Kind::Prism && !SegmentMeetsBox(origin, dir, best, c.boundsMin, c.boundsMax)) return;
    float t;
    glm::vec3 normal;
    if (!Intersect(c, origin, dir, best, t, normal)) return;
    // The tie case accepts a surface exactly at maxDistance as the first hit; among equal
    // distances the first collider tested stays.
    if (t < best || (t == best && !hit.collider.valid())) {
        best = t;
        hit.collider = ColliderId{index, c.generation};
        hit.userData = c.userData;
        hit.layer = c.layer;
        hit.distance = t;
        hit.point = origin + dir * t;
        hit.normal = normal;
    }
}

std::optional<RaycastHit> PhysicsWorld::Raycast(const Ray& ray, uint32_t layerMask) const {
    return Raycast(ray, kInfinity, layerMask);
}

std::optional<RaycastHit> PhysicsWorld::Raycast(const Ray& ray, float maxDistance, uint32_t layerMask) const {
    testedCount = 0;
    const float length = glm::length(ray.direction);
    // The negated comparisons also refuse NaN. An infinite maxDistance is allowed, and the
    // overload above passes one.
    if (!(length > 0.0f) || !std::isfinite(length) || !Finite(ray.origin) || !(maxDistance >= 0.0f))
        return std::nullopt;
    const glm::vec3 dir = ray.direction / length;
    const glm::vec3 o = ray.origin;

    castStamp++;
    // When the counter wraps, stamps from old casts could match a new one, so all go back to 0 and
    // counting restarts at 1.
    if (castStamp == 0) {
        for (const Collider& c : colliders) c.stamp = 0;
        castStamp = 1;
    }

    float best = maxDistance;
    RaycastHit hit;
    // Tested first, so a near hit shortens the grid walk below.
    for (const uint32_t index : bigColliders) TestCollider(index, o, dir, layerMask, best, hit);

    if (usedCellMax.x >= usedCellMin.x) {
        // Clip the ray to the box of used cells in the ground plane.
        const float x0 = static_cast<float>(usedCellMin.x) * cellSize;
        const float x1 = static_cast<float>(usedCellMax.x + 1) * cellSize;
        const float z0 = static_cast<float>(usedCellMin.y) * cellSize;
        const float z1 = static_cast<float>(usedCellMax.y + 1) * cellSize;
        float tStart = 0.0f, tEnd = best;
        auto slab = [&](float origin, float d, float lo, float hi) {
            if (d == 0.0f) return origin >= lo && origin <= hi;
            float ta = (lo - origin) / d, tb = (hi - origin) / d;
            if (ta > tb) std::swap(ta, tb);
            tStart = std::max(tStart, ta);
            tEnd = std::min(tEnd, tb);
            return tStart <= tEnd;
        };
        if (slab(o.x, dir.x, x0, x1) && slab(o.z, dir.z, z0, z1)) {
            const glm::vec3 start = o + dir * tStart;
            glm::ivec2 cell = glm::clamp(CellOf(start.x, start.z), usedCellMin, usedCellMax);
            const int stepX = dir.x > 0.0f ? 1 : (dir.x < 0.0f ? -1 : 0);
            const int stepZ = dir.z > 0.0f ? 1 : (dir.z < 0.0f ? -1 : 0);
            // Distance along the ray to the next cell edge on one axis. With cell size 2, cell 1,
            // origin 3 and d 0.5 the edge is at 4, which gives 2; each further edge adds 2 / 0.5 =
            // 4. An axis without motion gets infinity and is never stepped.
            auto nextBoundary = [&](int c, int step, float origin, float d) {
                if (step == 0) return kInfinity;
                const float edge = static_cast<float>(step > 0 ? c + 1 : c) * cellSize;
                return (edge - origin) / d;
            };
            float tMaxX = nextBoundary(cell.x, stepX, o.x, dir.x);
            float tMaxZ = nextBoundary(cell.y, stepZ, o.z, dir.z);
            const float tDeltaX = stepX != 0 ? cellSize / std::fabs(dir.x) : kInfinity;
            const float tDeltaZ = stepZ != 0 ? cellSize / std::fabs(dir.z) : kInfinity;
            for (int steps = 0; steps < kMaxCellSteps; steps++) {
                auto found = cells.find(CellKey(cell.x, cell.y));
                if (found != cells.end()) {
                    for (const uint32_t index : found->second) TestCollider(index, o, dir, layerMask, best, hit);
                }
                const float tCellExit = std::min(tMaxX, tMaxZ);
                // A hit within the walked cells is final. One beyond this cell's exit is not: a
                // nearer collider may be filed only in the next cell. Past tEnd the ray has left
                // the used cells or its range.
                if (best <= tCellExit || tCellExit > tEnd) break;
                if (tMaxX < tMaxZ) {
                    cell.x += stepX;
                    tMaxX += tDeltaX;
                } else {
                    cell.y += stepZ;
                    tMaxZ += tDeltaZ;
                }
                if (cell.x < usedCellMin.x || cell.x > usedCellMax.x || cell.y < usedCellMin.y ||
                    cell.y > usedCellMax.y)
                    break;
            }
        }
    }
    // Only an accepted hit sets the collider id, so it tells a real hit from a best that is still
    // the distance limit.
    if (!hit.collider.valid()) return std::nullopt;
    return hit;
}

}  // namespace engine::physics
