// Adding, removing and repainting voxels, replaying actions, and the ordered searches.
#include <algorithm>
#include <string>

#include "engine/log.h"
#include "services/presentation/presentation_services.h"
#include "util/hex.h"
#include "world/graph/graph.h"
#include "world/graph/graph_detail.h"
#include "world/orchestrator/world_meshes.h"

namespace Kestrow::Graphs {

using Veln::Hex::HexMath;
using Veln::Utils::ExtraMath;

namespace {

// Changes a corner's column of voxels at once and, if the corner is integrated, writes the change
// into the cells of the squares around it. A voxel of height h lies between the cells of level h
// and h + 1, so an edit touches values 4 to 7 of the lower cell and 0 to 3 of the upper.
// ApplyAction chooses between adding, removing and painting. Removing a corner's last voxel can
// free its squares, reopen their neighbours' edges and send bare corners to the pool. The sorted
// lists and the maps must change together, because look-ups go through both.
bool IsVoxelColour(VoxelType type) {
    const int value = static_cast<int>(type);
    return value >= 0 && value <= 14;
}

template <class T>
void InsertAt(std::vector<T>& list, int index, T value) {
    // The clamp matters for empty lists: the searches may answer -2 there, whose complement is 1,
    // while the only valid place is 0.
    const int at = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + at, value);
}

}  // namespace

// --- Searches ---------------------------------------------------------------------------------

int Graph::BinaryTreeSearchCorner(glm::ivec2 hexPos) const {
    // The comparison tells where the listed item lies from the target, with x deciding before y:
    // (2, 5) comes before (3, -1). It must match the order in which corners are inserted, or the
    // search misses corners that are there.
    return ExtraMath::BinarySearchRange(static_cast<int>(corners.size()), [&](int i) {
        const glm::ivec2 item = corners[static_cast<size_t>(i)]->hexPos;
        if (item.x != hexPos.x) return item.x < hexPos.x ? -1 : 1;
        if (item.y != hexPos.y) return item.y < hexPos.y ? -1 : 1;
        return 0;
    });
}

int Graph::BinaryTreeSearchVoxel(const Corner& corner, int height) {
    // An empty column answers without a search. Height 3 gives -2, so the complement is 1 and
    // InsertAt brings it back to 0.
    if (corner.voxels.empty()) return height > 0 ? -2 : -1;
    return ExtraMath::BinarySearchRange(static_cast<int>(corner.voxels.size()), [&](int i) {
        const int item = corner.voxels[static_cast<size_t>(i)]->height;
        return item < height ? -1 : (item > height ? 1 : 0);
    });
}

int Graph::BinaryTreeSearchSquare(glm::vec3 pos) const {
    if (squares.empty()) return pos.x <= 0.0f ? -1 : -2;
    // Only x is compared, so a match is some square with that x and not necessarily the one
    // wanted. RemoveFromSquares therefore goes on to compare pointers.
    return ExtraMath::BinarySearchRange(static_cast<int>(squares.size()), [&](int i) {
        const float item = squares[static_cast<size_t>(i)]->position.x;
        return item < pos.x ? -1 : (item > pos.x ? 1 : 0);
    });
}

// --- Look-ups ---------------------------------------------------------------------------------

Voxel* Graph::GetVoxel(glm::ivec2 hexPos, int32_t height) const {
    const auto found = cornerDict.find(hexPos);
    if (found == cornerDict.end()) return nullptr;
    const int index = BinaryTreeSearchVoxel(*found->second, height);
    return index >= 0 ? found->second->voxels[static_cast<size_t>(index)] : nullptr;
}

bool Graph::CheckVoxel(glm::ivec2 hexPos, int32_t height) const { return GetVoxel(hexPos, height) != nullptr; }

void Graph::GetVoxelsForClear(std::vector<VoxelAt>& out) const {
    out.clear();
    // Walks backwards, last corner first and the highest voxel of each column first, so removing
    // in this order takes every column down from its top. The result is a separate list, which
    // stays whole while the graph is edited.
    for (auto c = corners.rbegin(); c != corners.rend(); ++c) {
        for (auto v = (*c)->voxels.rbegin(); v != (*c)->voxels.rend(); ++v) out.push_back(VoxelAt{(*c)->hexPos, *v});
    }
}

Corner* Graph::GetOrCreateCorner(glm::ivec2 hexPos) {
    if (const auto found = cornerDict.find(hexPos); found != cornerDict.end()) return found->second;
    const int ins = BinaryTreeSearchCorner(hexPos);
    if (ins >= 0) {
        // Listed but missing from the map: the map is what went wrong.
        Corner* listed = corners[static_cast<size_t>(ins)];
        engine::Log::Error("Corner at " + detail::Int2Text(hexPos) + " was missing from the corner map");
        cornerDict[hexPos] = listed;
        return listed;
    }
    Corner* corner;
    if (!cornerPool.empty()) {
        corner = cornerPool.back();
        cornerPool.pop_back();
    } else {
        corner = GetNewCorner();
    }
    corner->live = true;
    corner->hexPos = hexPos;
    // A miss is the complement of the insertion index: -3 means insert at 2. The hex position is
    // set before this, since the list is sorted by it.
    InsertAt(corners, ~ins, corner);
    cornerDict[hexPos] = corner;
    return corner;
}

// --- Moving objects to their pools ------------------------------------------------------------

void Graph::SetVoxelCollider(Voxel& voxel, const Corner& corner) {
    voxel.mesh = corner.colliderMesh;
    if (!physics || !corner.colliderMesh) return;
    const glm::vec3 position = corner.position + voxel.localPosition();
    // A voxel that already has a collider keeps it and gets the new shape and position, so its
    // entry in colliderVoxels stays right. Only a new collider needs an entry.
    if (physics->IsValid(voxel.collider)) {
        physics->SetConvexMesh(voxel.collider, corner.colliderMesh->vertices, position);
    } else {
        voxel.collider = physics->AddConvexMesh(corner.colliderMesh->vertices, position, voxelLayer, &voxel);
        colliderVoxels[voxel.collider.index] = &voxel;
    }
}

void Graph::ClearVoxelCollider(Voxel& voxel) {
    voxel.mesh.reset();
    if (physics && voxel.collider.valid()) {
        physics->Remove(voxel.collider);
        // The entry is found by the collider's index, so it has to go before the id is reset
        // below.
        colliderVoxels.erase(voxel.collider.index);
    }
    voxel.collider = engine::physics::ColliderId();
}

void Graph::PoolVoxel(Voxel& voxel) {
    if (Corner* corner = voxel.corner) {
        // The voxel leaves its column while its corner link is still set; after that the link is
        // cleared, which is how AddVoxel can tell that integration took the voxel away again.
        auto it = std::find(corner->voxels.begin(), corner->voxels.end(), &voxel);
        if (it != corner->voxels.end()) corner->voxels.erase(it);
    }
    ClearVoxelCollider(voxel);
    voxel.corner = nullptr;
    voxelPool.push_back(&voxel);
}

void Graph::RemoveFromCorners(Corner& corner) {
    const int index = BinaryTreeSearchCorner(corner.hexPos);
    // The pointer is compared as well as the position, so another corner listed at the same place
    // is not erased by mistake. If the search fails, the whole list is looked through.
    if (index >= 0 && corners[static_cast<size_t>(index)] == &corner) {
        corners.erase(corners.begin() + index);
        return;
    }
    auto it = std::find(corners.begin(), corners.end(), &corner);
    if (it != corners.end()) corners.erase(it);
}

void Graph::PoolCorner(Corner& corner) {
    // The map entry goes only if it points to this corner. Both removals look it up by hexPos,
    // which must therefore still be the one it was listed under.
    if (const auto found = cornerDict.find(corner.hexPos); found != cornerDict.end() && found->second == &corner) {
        cornerDict.erase(found);
    }
    RemoveFromCorners(corner);
    corner.live = false;
    corner.angle = 0.0f;
    // Levels of a corner without squares count nothing; a reused corner starts afresh.
    corner.flowDatas.clear();
    cornerPool.push_back(&corner);
}

void Graph::RemoveFromSquares(Square& square) {
    const int count = static_cast<int>(squares.size());
    int index = BinaryTreeSearchSquare(square.position);
    if (index < 0) index = ~index;
    // Squares of equal x stand in any order among themselves: look through the run of them.
    const float x = square.position.x;
    // Starts where the search ended and goes down. After a miss that place may hold a larger x, so
    // the first step does not end the loop; later ones do once x differs.
    for (int i = std::min(index, count - 1); i >= 0; i--) {
        if (squares[static_cast<size_t>(i)] == &square) {
            squares.erase(squares.begin() + i);
            return;
        }
        if (squares[static_cast<size_t>(i)]->position.x != x && i < index) break;
    }
    // The search can land in the middle of a run of equal x, so the part above it is looked
    // through too.
    for (int i = index + 1; i < count; i++) {
        if (squares[static_cast<size_t>(i)] == &square) {
            squares.erase(squares.begin() + i);
            return;
        }
        if (squares[static_cast<size_t>(i)]->position.x != x) break;
    }
    auto it = std::find(squares.begin(), squares.end(), &square);
    if (it != squares.end()) squares.erase(it);
}

void Graph::RetireQube(Qube& qube, uint8_t sideMask) {
    // The solver is told first, while the cell still has its square and level and its neighbours
    // can be found. The level 0 test also needs the old level, since it becomes -1 further down.
    if (waveFunctionCollapse) waveFunctionCollapse->QubeRemoved(qube, sideMask);
    if (qube.level == 0 && qube.possibleModuleListIndex != -1 && sandbanker) sandbanker->Reset();
    if (qube.shadowIndex >= 0) FreeShadowQuad(qube);
    if (moduleBuilder) moduleBuilder->MarkQubeForDeconstruction(qube);
    qube.lastPropagation = 0;
    if (Square* square = qube.square) {
        // Taking the cell out of its square's list is what lets the callers' loops end, as they
        // retire the last cell until none or no empty one is left.
        auto it = std::find(square->cells.begin(), square->cells.end(), &qube);
        if (it != square->cells.end()) square->cells.erase(it);
    }
    qube.square = nullptr;
    qube.level = -1;
    qubePool.push_back(&qube);
    // Goes up at each retirement, so a number noted during the cell's earlier use no longer
    // matches once the cell is taken from the pool again.
    qube.existanceIndex++;
}

void Graph::ReleaseColumnMesh(Corner& corner) {
    if (!corner.colliderMesh) return;
    if (worldMeshes) worldMeshes->ReturnMesh(corner.colliderMesh);
    corner.colliderMesh.reset();
    corner.blitVerts.clear();
}

// Cuts the square out of its neighbours, maps and corners before pooling it. The emptied corner is
// never pooled here, because RemoveVoxel still uses it and pools it at the end.
void Graph::FreeSquare(Square& square, const Corner& emptied) {
    for (int8_t j = 0; j < 4; j++) {
        Corner* a = square.GetCorner(j);
        Corner* b = square.GetCorner(static_cast<int8_t>((j + 1) % 4));
        const Square::Relation rel = square.GetRelation(j);
        if (rel.hasNeighbour() && rel.square) {
            Square* neighbour = rel.square;
            square.SetRelation(j, -1, nullptr);
            neighbour->SetRelation(rel.indexInOther, -1, nullptr);
            // The neighbour's side is open again. It runs along the shared edge the other way, so
            // what is a to b here is b to a in its own order, and that is the key.
            edgeDict[HexEdgeKey{b->hexPos, a->hexPos}] = Square::Relation{neighbour, rel.indexInOther};
        } else {
            edgeDict.erase(HexEdgeKey{a->hexPos, b->hexPos});
        }
        auto it = std::find(a->squares.begin(), a->squares.end(), &square);
        if (it != a->squares.end()) a->squares.erase(it);
        // A corner that still holds voxels waits for its own integration: it stays.
        if (a->squares.empty() && a != &emptied && a->voxels.empty()) {
            PoolCorner(*a);
        } else {
            // The corner before j is j + 3 modulo 4, so corner 0 looks back to corner 3. The angle
            // this square filled is taken off, and the corner's sum then covers only the squares
            // it keeps.
            const Corner* before = square.GetCorner(static_cast<int8_t>((j + 3) % 4));
            a->angle -= SquareAngle(before->hexPos - a->hexPos, b->hexPos - a->hexPos);
        }
    }
    if (!square.cells.empty()) {
        engine::Log::Error("A freed square still had cells; retiring them");
        uint8_t sideMask = 0x10;
        while (!square.cells.empty()) RetireQube(*square.cells.back(), sideMask);
    }
    // The key is summed from the four corners, so this must come before they are cleared below.
    if (const auto found = squareDict.find(square.hexPosSum()); found != squareDict.end() && found->second == &square) {
        squareDict.erase(found);
    }
    RemoveFromSquares(square);
    square.live = false;
    square.motivations = 0;
    for (int8_t j = 0; j < 4; j++) {
        square.SetCorner(j, nullptr);
        square.SetRelation(j, -1, nullptr);
    }
    squarePool.push_back(&square);
}

// --- Edits ------------------------------------------------------------------------------------

Voxel* Graph::AddVoxel(glm::ivec2 hexPos, uint8_t height, VoxelType voxelType, bool instantIntegration) {
    // The type is checked before the corner is looked up, so a refused voxel does not leave an
    // empty corner behind.
    const int typeValue = static_cast<int>(voxelType);
    if (typeValue < 0 || typeValue > static_cast<int>(VoxelType::Ground)) {
        engine::Log::Error("Refused to add a voxel of type " + VoxelTypeName(voxelType) + " at " +
                           detail::Int2Text(hexPos) + " " + std::to_string(height));
        return nullptr;
    }
    Corner* corner = GetOrCreateCorner(hexPos);
    const int h = height;
    const int search = BinaryTreeSearchVoxel(*corner, h);
    if (search >= 0) {
        engine::Log::Error("Voxel already exists at " + detail::Int2Text(hexPos) + " " + std::to_string(h));
        return nullptr;
    }

    Voxel* voxel;
    if (!voxelPool.empty()) {
        voxel = voxelPool.back();
        voxelPool.pop_back();
    } else {
        voxel = GetNewVoxel();
    }
    voxel->height = height;
    voxel->type = voxelType;
    voxel->cost = Voxel::Cost(hexPos, h);
    voxel->corner = corner;
    InsertAt(corner->voxels, ~search, voxel);

    // The first voxel brings the corner into use: it may widen the bounds, and the corner must be
    // integrated or queued. Later voxels of a corner that still waits need nothing more here.
    if (corner->voxels.size() == 1) {
        const glm::ivec3 hex3 = HexMath::GetHex3(hexPos);
        if (!ExtraMath::Contains(bounds, hex3)) {
            // With this as the only corner the old bounds mean nothing, so they start again at
            // this one point.
            bounds = corners.size() == 1 ? int3x2(hex3, hex3) : ExtraMath::Encapsulate(bounds, hex3);
            boundsUpdated = true;
        }
        // A corner without squares gets the plain hex position for now; one that already borders a
        // square keeps the position it has.
        if (corner->squares.empty()) {
            const glm::vec2 plane = GridGenerator::HexToPlane(hexPos);
            corner->position = glm::vec3(plane.x, 0.0f, plane.y);
        }
        // Integrates at once only when asked to and when no other corner is waiting, so it does
        // not overtake the queue. If the grid vertex is not ready, the corner queues after all.
        if (!instantIntegration || !cornerIntegrationQueue.empty() || !IntegrateCorner(*corner)) {
            cornerIntegrationQueue.push_back(corner);
        } else if (voxel->corner != corner) {
            // The vertex was not full: integration removed the voxel again.
            return nullptr;
        }
    } else if (corner->integrated()) {
        IntegrateVoxel(*voxel, *corner);
    }

    if (h >= boundsHeight) {
        boundsHeight = h + 1;
        boundsUpdated = true;
    }
    // Holds the count before this voxel, so 99 means that the hundredth has just been placed.
    const uint32_t before = totalVoxelCount++;
    if (before == 99) ReportAchievement("Blocks100");
    if (before == 999) ReportAchievement("Blocks1000");
    return voxel;
}

void Graph::RemoveVoxel(Voxel& voxel) {
    Corner* corner = voxel.corner;
    if (!corner) {
        engine::Log::Error("Trying to remove voxel without a corner");
        return;
    }
    // Height and corner are read first, because PoolVoxel clears the corner link and hands the
    // voxel back for reuse.
    const int h = voxel.height;
    if (h == 0 && sandbanker) sandbanker->Reset();
    // A corner still waiting for integration never wrote its voxels into the cells of the squares
    // it may already share with neighbours: only the voxel itself goes.
    const bool integrated = corner->integrated();
    if (integrated && h < static_cast<int>(corner->flowDatas.size()))
        corner->flowDatas[static_cast<size_t>(h)].voxel = nullptr;
    PoolVoxel(voxel);

    if (integrated) {
        for (auto s = corner->squares.rbegin(); s != corner->squares.rend(); ++s) {
            Square& square = **s;
            // Height h needs the cells h and h + 1, so at least h + 2 of them: a voxel of height 2
            // needs four, levels 0 to 3.
            if (static_cast<int>(square.cells.size()) < h + 2) {
                engine::Log::Error("Square of " + detail::Int2Text(corner->hexPos) + " lacks the cells of height " +
                                   std::to_string(h));
                continue;
            }
            Qube& upper = *square.cells[static_cast<size_t>(h + 1)];
            Qube& lower = *square.cells[static_cast<size_t>(h)];
            const int i = square.CornerIndex(corner);
            lower.cornerValues[4 + i] = detail::emptyCode;
            upper.cornerValues[i] = detail::emptyCode;
            // The mask has one bit per cell corner, bottom in bits 0 to 3 and top in 4 to 7. For
            // corner 1 the upper cell loses bit 1 and the lower cell bit 5.
            upper.voxelCount = static_cast<uint8_t>(upper.voxelCount & ~(1u << i));
            lower.voxelCount = static_cast<uint8_t>(lower.voxelCount & ~(1u << (4 + i)));
            Corner* squareCorners[4] = {square.c0, square.c1, square.c2, square.c3};
            if (h == 0) {
                for (Corner* c : squareCorners) c->groundCoverage--;
            }
            for (Corner* c : squareCorners) {
                // The flag keeps a corner from being queued twice, as neighbouring squares share
                // corners.
                if (!c->inFlowUpdateQueue) {
                    c->inFlowUpdateQueue = true;
                    cornerFlowQueue.push_back(c);
                }
            }
            // Each square takes one from all four of its corners at the levels h - 1 to h + 1, so
            // a corner shared by two of these squares loses two. Height 0 has no level below and
            // touches only 0 and 1.
            for (int idx = std::max(h - 1, 0); idx <= h + 1; idx++) {
                for (Corner* c : squareCorners) {
                    if (idx < static_cast<int>(c->flowDatas.size()))
                        c->flowDatas[static_cast<size_t>(idx)].neighbourCount--;
                }
            }
            // Only when the upper cell was the top of the column and is now empty can the column
            // get shorter. Cells then go from the top until one still holds a voxel; at level 0
            // the four bottom bits alone count as empty.
            if (upper.voxelCount == 0 && static_cast<int>(square.cells.size()) == h + 2) {
                uint8_t sideMask = 0x10;
                for (int8_t j = 0; j < 4; j++) {
                    if (square.GetRelation(j).hasNeighbour()) sideMask |= static_cast<uint8_t>(1u << j);
                }
                while (!square.cells.empty()) {
                    Qube& top = *square.cells.back();
                    if (top.voxelCount != detail::EmptyMask(top.level)) break;
                    RetireQube(top, sideMask);
                }
            }
            QubeUpdated(upper);
            QubeUpdated(lower);
        }
    }

    if (corner->voxels.empty()) {
        if (integrated) {
            // FreeSquare takes squares out of corner->squares, so the loop walks a copy.
            const std::vector<Square*> held = corner->squares;
            for (auto s = held.rbegin(); s != held.rend(); ++s) {
                Square& square = **s;
                if (square.motivations > 0) square.motivations--;
                // A square goes once its last motivation is gone; until then it stays, and this
                // corner stays with it as a border without voxels.
                if (square.motivations == 0) FreeSquare(square, *corner);
            }
            ReleaseColumnMesh(*corner);
        }
        if (!recalculateHexBounds && ExtraMath::OnEdge(bounds, HexMath::GetHex3(corner->hexPos))) {
            recalculateHexBounds = true;
        }
        if (corner->squares.empty()) PoolCorner(*corner);
    }

    if (totalVoxelCount > 0) totalVoxelCount--;
    // The highest voxel may have gone. Finding the new top means looking at other corners, so it
    // is only marked here.
    if (boundsHeight == h + 1) recalculateHeightBounds = true;
}

void Graph::PaintVoxel(Voxel& voxel, VoxelType newType, Corner* corner) {
    // Voxels at height 0 keep their type; painting them does nothing and logs nothing.
    if (voxel.height == 0) return;
    if (!corner) corner = voxel.corner;
    if (!corner || voxel.corner != corner) {
        engine::Log::Error("Trying to paint voxel without a corner");
        return;
    }
    if (!IsVoxelColour(newType)) {
        engine::Log::Error("Refused to paint a voxel " + VoxelTypeName(newType) + " at " +
                           detail::Int2Text(corner->hexPos) + " " + std::to_string(voxel.height));
        return;
    }
    voxel.type = newType;
    if (!corner->integrated()) return;  // its codes are written when the corner integrates
    const int h = voxel.height;
    const uint8_t code = static_cast<uint8_t>(newType);
    for (Square* square : corner->squares) {
        if (static_cast<int>(square->cells.size()) < h + 2) continue;
        Qube& upper = *square->cells[static_cast<size_t>(h + 1)];
        Qube& lower = *square->cells[static_cast<size_t>(h)];
        const int i = square->CornerIndex(corner);
        // Only the colour codes change. The voxel masks stay as they are, because the place is
        // still filled.
        lower.cornerValues[4 + i] = code;
        upper.cornerValues[i] = code;
        QubeUpdated(upper);
        QubeUpdated(lower);
    }
}

void Graph::ApplyAction(const Action& action, bool playEffect) {
    // Empty as the old type means add, and Empty as the new type means remove; anything else
    // repaints. For an add, playEffect also asks for instant integration.
    if (action.inType == VoxelType::Empty) {
        Voxel* voxel = AddVoxel(action.hexPos, action.height, action.outType, playEffect);
        if (playEffect && voxel && clickEffect) {
            const glm::vec3 p = voxel->worldPosition();
            clickEffect->Click(true, glm::vec2(p.x, p.z), action.height, action.outType);
        }
        return;
    }
    const auto found = cornerDict.find(action.hexPos);
    if (found == cornerDict.end()) {
        engine::Log::Error("Failed to get corner at " + detail::Int2Text(action.hexPos));
        return;
    }
    Corner* corner = found->second;
    const int index = BinaryTreeSearchVoxel(*corner, action.height);
    if (index < 0) {
        engine::Log::Error("No voxel at " + detail::Int2Text(action.hexPos) + " " + std::to_string(action.height) +
                           " to replay " + action.ToString());
        return;
    }
    Voxel* voxel = corner->voxels[static_cast<size_t>(index)];
    if (action.outType == VoxelType::Empty) {
        // The effect comes before the removal, since a removed voxel has no corner and its world
        // position would lose the corner's part.
        if (playEffect && clickEffect) {
            const glm::vec3 p = voxel->worldPosition();
            clickEffect->Click(false, glm::vec2(p.x, p.z), action.height, action.inType);
        }
        RemoveVoxel(*voxel);
    } else {
        PaintVoxel(*voxel, action.outType, corner);
    }
}

}  // namespace Kestrow::Graphs
