/*
 * Turns a screen point into the cell a click would act on and writes the result into HoverData.
 * SetHover casts the camera's ray, and PickAlongRay sends a collider hit to PickVoxel and a miss
 * to PickSea; source means the thing pointed at, destination the cell an add would fill. For a
 * held gamepad add, GamepadAddMove shifts the destination to a nearby cell, and JumpForwardOnAdd
 * then makes the added cell the new source. UpdateValidAdd has to come after each change of
 * destination or occupancy, since it only combines what is already there.
 */
#include "input/hover_targeting.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "engine/transform.h"
#include "input/detail/rays.h"
#include "util/extra_math.h"

namespace Kestrow {

namespace {

using Graphs::Corner;
using Graphs::Square;
using Quads::Vert;
using Veln::Utils::ExtraMath;

constexpr glm::vec3 kUp(0.0f, 1.0f, 0.0f);

// The y of a plane point is the world's z; height is dropped.
glm::vec2 Plane(glm::vec3 v) { return glm::vec2(v.x, v.z); }

bool Finite(glm::vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

engine::physics::Ray PhysicsRay(const engine::Ray& ray) { return engine::physics::Ray{ray.origin, ray.direction}; }

}  // namespace

// A quadCount of -1 marks a place without a grid vertex, and a loop over its quads ends at once.
Vert HoverTargeting::EmptyVert(glm::vec2 planePos) {
    Vert vert;
    vert.planePos = planePos;
    vert.quadCount = -1;
    return vert;
}

Vert HoverTargeting::VertWithoutGenerating(glm::ivec2 hexPos) const {
    if (!grid) return EmptyVert();
    return grid->GetVertOrIterate(hexPos, KeepGoingTest());
}

// The nearest position only supplies a hex coordinate; the vertex itself is then fetched by it and
// accepted only when full. Otherwise the empty vertex still carries the plane point asked for.
Vert HoverTargeting::TryGetVert(glm::vec2 planePos) {
    if (grid) {
        const Vert nearest = grid->GetClostestVertPosition(planePos);
        if (nearest.validPosition()) {
            const Vert vert = VertWithoutGenerating(nearest.hexPos);
            if (vert.full()) return vert;
        }
    }
    return EmptyVert(planePos);
}

bool HoverTargeting::IsOccupied(glm::ivec2 hexPos, int32_t level) const {
    // Whether the coordinate is allowed is asked before the voxel is looked up, so a place outside
    // the budget counts as free here and is refused through insideBorders instead.
    return graph && graph->IsCoordinateAllowed(hexPos, level) && graph->GetVoxel(hexPos, level) != nullptr;
}

void HoverTargeting::UpdateValidAdd(HoverData& hover) const {
    hover.insideBorders = graph && graph->IsCoordinateAllowed(hover.dstVert.hexPos, hover.dstHeight);
    // The underside of a voxel at height 0 gives a destination of -1, which the height test turns
    // down.
    hover.validAdd = !hover.occupied && hover.dstVert.validPosition() && hover.dstHeight >= 0 &&
                     hover.dstHeight <= 255 && hover.insideBorders;
}

void HoverTargeting::PickVoxel(HoverData& hover, Voxel& voxel, glm::vec3 point, glm::vec3 normal, Target target) {
    const Corner& corner = *voxel.corner;
    const Vert vert = VertWithoutGenerating(corner.hexPos);
    if (target == Target::Source) hover.srcVert = vert;
    hover.dstVert = vert;
    hover.srcHeight = voxel.height;

    // Top and bottom faces stay in the same column: on a voxel at height 3 the top leads to 4 and
    // the bottom to 2.
    if (normal.y > 0.5f || normal.y < -0.5f) {
        hover.side = -1;
        hover.dstHeight = voxel.height + (normal.y > 0.5f ? 1 : -1);
        hover.occupied = Graphs::Graph::BinaryTreeSearchVoxel(corner, hover.dstHeight) >= 0;
        return;
    }

    // A side face: the wedge between the centres of two neighbouring squares around the corner
    // holds the edge toward the column next door.
    hover.dstHeight = voxel.height;
    const glm::vec2 c = Plane(corner.position);
    const glm::vec2 d = Plane(point) - c;
    const int n = static_cast<int>(corner.squares.size());
    for (int i = 0; i < n; i++) {
        const glm::vec2 a = Plane(corner.squares[static_cast<size_t>((i - 1 + n) % n)]->position);
        const glm::vec2 b = Plane(corner.squares[static_cast<size_t>(i)]->position);
        // The hit direction has to lie between the directions to two successive square centres.
        // The index wraps, so with four squares the wedge for i = 0 lies between squares 3 and 0.
        if (glm::dot(d, ExtraMath::Rotate2D90(a - c)) < 0.0f || glm::dot(d, ExtraMath::Rotate2D90(b - c)) > 0.0f)
            continue;
        const Square& square = *corner.squares[static_cast<size_t>(i)];
        // The corner after this one in the square is the neighbour across the hit face; the modulo
        // leads from index 3 back to 0.
        const Corner* next = square.GetCorner(static_cast<int8_t>((square.CornerIndex(&corner) + 1) % 4));
        hover.side = static_cast<int8_t>((i - 1 + n) % n);
        hover.dstVert.hexPos = next->hexPos;
        // Only the two positions change, and the quads are still those of the hit column;
        // JumpForwardOnAdd fetches the neighbour's own vertex when it goes on sideways.
        hover.dstVert.planePos = Plane(next->position);
        hover.occupied = Graphs::Graph::BinaryTreeSearchVoxel(*next, hover.dstHeight) >= 0;
        return;
    }
}

void HoverTargeting::PickSea(HoverData& hover, const engine::Ray& ray, Target target) {
    const std::optional<float> distance = detail::RayPlane(ray, kUp, glm::vec3(0.0f));
    if (!distance) return;
    const glm::vec3 point = ray.GetPoint(*distance);
    // The sea counts as a source one level below ground, so an add on open water lands at height
    // 0.
    hover.srcHeight = -1;
    hover.dstHeight = 0;
    hover.side = -1;
    hover.pointerHitPos = point;
    hover.pointerHitDir = kUp;
    const Vert vert = TryGetVert(Plane(point));
    if (target == Target::Source) hover.srcVert = vert;
    hover.dstVert = vert;
    // Ground at sea level is hit through the sea: its column is lower than the water's surface.
    if (vert.validPosition()) {
        if (Voxel* ground = graph->GetVoxel(vert.hexPos, 0)) {
            // The ground voxel becomes the source, so it can be painted or removed, while occupied
            // keeps a second one from being added.
            if (target == Target::Source) hover.voxel = ground;
            hover.occupied = true;
        }
    }
    if (target == Target::Source) hover.floodIndex = 0;
}

bool HoverTargeting::PickAlongRay(HoverData& hover, const engine::Ray& ray, Target target) {
    const std::optional<engine::physics::RaycastHit> hit =
        physics ? physics->Raycast(PhysicsRay(ray), maxPickDistance, static_cast<uint32_t>(clickMask)) : std::nullopt;
    // Without physics there is no hit either, so the pick falls through to the sea plane.
    if (!hit) {
        PickSea(hover, ray, target);
        return true;
    }
    Voxel* voxel = graph->VoxelOfCollider(hit->collider);
    if (voxel && !voxel->live()) voxel = nullptr;
    if (target == Target::Source) hover.voxel = voxel;
    hover.pointerHitPos = hit->point;
    hover.pointerHitDir = hit->normal;
    // False means a collider was hit that belongs to no live voxel: the hit point is recorded but
    // the destination stays as it was. SetHover ignores the result, while GamepadAddMove stops on
    // it.
    if (!voxel) return false;
    PickVoxel(hover, *voxel, hit->point, hit->normal, target);
    return true;
}

void HoverTargeting::SetHover(HoverData& hover, glm::vec2 screenPos, int32_t actionId) {
    if (!camera || !graph) {
        hover.ClearValidity();
        return;
    }
    Voxel* previous = hover.voxel;
    if (actionId != hover.lastId) {
        hover.lastId = actionId;
        hover.floodVoxels.clear();
        hover.floodIndex = 0;
        // Dropping the previous voxel lets the same one start a new flood list after the action id
        // has changed.
        previous = nullptr;
    }

    const engine::Ray ray = camera->ScreenPointToRay(screenPos);
    hover.ray = HoverData::PickRay{ray.origin, ray.direction};
    // Cleared before the pick, because a ray that meets neither a collider nor the sea writes
    // nothing and would leave the last target standing.
    hover.occupied = false;
    hover.dstVert = EmptyVert();
    hover.srcVert = EmptyVert();
    hover.dstHeight = 0;
    hover.voxel = nullptr;

    // A camera that was never placed, or a point that is not one, looks at nothing.
    if (Finite(ray.origin) && Finite(ray.direction)) PickAlongRay(hover, ray, Target::Source);

    // Moving among voxels already in the flood list keeps it; only a voxel outside it starts a new
    // list of one.
    if (hover.voxel && hover.voxel != previous &&
        std::find(hover.floodVoxels.begin(), hover.floodVoxels.end(), hover.voxel) == hover.floodVoxels.end()) {
        hover.floodVoxels.assign(1, hover.voxel);
        hover.floodIndex = 0;
    }

    hover.validPaint = hover.validRemove = hover.validBucket = hover.voxel != nullptr;
    UpdateValidAdd(hover);
}

void HoverTargeting::GamepadAddMove(HoverData& hover, glm::vec2 screenPos, glm::vec2 stick, float actionT) {
    if (!camera || !graph) return;

    // The working plane: facing the camera through the source cell, or the sea.
    glm::vec3 planeNormal = glm::normalize(camera->transform().forward());
    glm::vec3 planePoint = hover.GetSrcPos();
    const engine::Ray ray = camera->ScreenPointToRay(screenPos);
    if (!Finite(ray.origin) || !Finite(ray.direction)) return;
    const std::optional<float> onView = detail::RayPlane(ray, planeNormal, planePoint);
    if (!onView) return;
    glm::vec3 hit = ray.GetPoint(*onView);
    // Early in the hold, or when the view plane is met below the water, the search works on the
    // sea plane. A ray that misses the sea keeps its point, flattened to height 0.
    if (actionT < 3.0f || hit.y < 0.0f) {
        if (const std::optional<float> onSea = detail::RayPlane(ray, kUp, glm::vec3(0.0f))) {
            planeNormal = kUp;
            planePoint = glm::vec3(0.0f);
            hit = ray.GetPoint(*onSea);
        } else {
            hit.y = 0.0f;
        }
    }
    // Half a unit toward where the stick points.
    const engine::Ray toward = camera->ScreenPointToRay(screenPos + stick);
    if (const std::optional<float> there = detail::RayPlane(toward, planeNormal, planePoint)) {
        const glm::vec3 step = toward.GetPoint(*there) - hit;
        const float length = glm::length(step);
        // The stick shifts the screen point by only a pixel or so, and the resulting direction is
        // stretched to half a world unit. At rest both rays agree, the length is 0 and the point
        // stays.
        if (length > 0.0f && std::isfinite(length)) hit += step * (0.5f / length);
    }

    int32_t lowest = hover.dstHeight, highest = hover.dstHeight;
    if (actionT >= 3.0f) {
        // From a source at height 5 the levels 4 to 6 are tried; from the sea, at -1, only level
        // 0.
        lowest = std::max(hover.srcHeight - 1, 0);
        highest = std::min(hover.srcHeight + 1, graph->maxHeight - 1);
    }

    float bestCost = FLT_MAX;
    int32_t bestLevel = -1;
    glm::ivec2 bestHex(-1, -1);
    auto score = [&](glm::ivec2 hexPos, glm::vec2 planePos) {
        for (int32_t level = lowest; level <= highest; level++) {
            if (!graph->IsCoordinateAllowed(hexPos, level)) continue;
            const glm::vec3 p(planePos.x, static_cast<float>(level), planePos.y);
            const glm::vec3 d = hit - p;
            if (glm::dot(d, d) > 4.0f) continue;
            // Height counts double before squaring, so one level off costs 4 where one unit
            // sideways costs 1, plus the distance from the working plane. Cells more than 2 units
            // from the point are left out above.
            const float cost =
                d.x * d.x + (2.0f * d.y) * (2.0f * d.y) + d.z * d.z + std::fabs(glm::dot(p - planePoint, planeNormal));
            if (cost < bestCost) {
                bestCost = cost;
                bestLevel = level;
                bestHex = hexPos;
            }
        }
    };
    const Vert& dst = hover.dstVert;
    for (int i = 0; i < dst.quadCount; i++) {
        Quads::Quad quad = dst.GetQuad(i);
        // Rotates the quad until the current vertex is v0, which makes v1 its neighbour along an
        // edge and v2 the opposite corner. The limit of four turns ends the loop even when no
        // corner matches.
        for (int turn = 0; turn < 4 && quad.v0 != dst.hexPos; turn++) quad.Rotate();
        score(quad.v1, quad.p1);  // along an edge
        score(quad.v2, quad.p2);  // across the cell
    }
    // The current column is scored last and the comparison is strict, so a neighbour of equal cost
    // wins.
    score(dst.hexPos, dst.planePos);
    if (bestLevel == -1) return;

    hover.dstHeight = bestLevel;
    if (bestHex != hover.dstVert.hexPos) {
        const Vert vert = VertWithoutGenerating(bestHex);
        if (vert.validPosition()) hover.dstVert = vert;
    }
    hover.occupied = IsOccupied(hover.dstVert.hexPos, hover.dstHeight);
    UpdateValidAdd(hover);

    // Held long enough, the add reaches past the cursor to whatever the pointer ray meets.
    if (actionT > 4.0f && hover.validAdd) {
        // As a destination pick this leaves the source vertex, the hovered voxel and the flood
        // list alone.
        if (!PickAlongRay(hover, ray, Target::Destination)) return;
        // The reach may have moved the destination below the sea or out of the budget.
        UpdateValidAdd(hover);
    }
}

void HoverTargeting::JumpForwardOnAdd(HoverData& hover) {
    if (!camera) return;
    const glm::vec3 forward = camera->transform().forward();
    // Stacking is entered looking steeply down or up and kept while still fairly steep.
    const float threshold = hover.side == -1 ? 0.3f : 0.8f;
    if (std::fabs(forward.y) > threshold) {
        hover.side = -1;
    } else {
        hover.dstVert = VertWithoutGenerating(hover.dstVert.hexPos);
        hover.side = 0;
    }
    hover.srcHeight = hover.dstHeight;
    hover.srcVert = hover.dstVert;
    // The cell has just been filled, so the next repeat needs GamepadAddMove to find a free one
    // first.
    hover.validAdd = false;
    hover.occupied = true;
}

}  // namespace Kestrow
