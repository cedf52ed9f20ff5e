// The graph's records, its look-up tables, cell neighbours and pools.
#include "world/graph/graph.h"

#include <cmath>
#include <string>

#include "engine/log.h"
#include "platform/platform.h"
#include "services/presentation/presentation_services.h"
#include "util/scoped_profiler.h"
#include "world/graph/graph_detail.h"

namespace Kestrow {

// Finds neighbours and world positions from the links between corners, squares and cells, keeps
// the look-up maps in step with the lists, and creates the graph's objects. A cell's neighbours
// are worked out from its square's four side relations and its own level in that square's column.
// The four-way accessors throw std::out_of_range for an index outside 0 to 3. OnStart has to run
// before OnEnable, which clears the maps and fills them again from corners and squares. New
// objects are owned by the private lists, so a plain pointer stays good while its object moves
// between containers and pools.
glm::vec3 Voxel::worldPosition() const {
    const glm::vec3 base = corner ? corner->position : glm::vec3(0.0f);
    return base + localPosition();
}

// Depends on position and height alone, so the same place gets the same cost again. The sum is
// done in unsigned numbers because it is meant to wrap, which signed arithmetic may not do.
// Position (0, 0) at height 0 gives -769849019.
int32_t Voxel::Cost(glm::ivec2 hexPos, int height) {
    const uint32_t x = static_cast<uint32_t>(hexPos.x);
    const uint32_t y = static_cast<uint32_t>(hexPos.y);
    const uint32_t h = static_cast<uint32_t>(height);
    return static_cast<int32_t>(x * 1283419601u + y * 1210229737u - h * 1430011299u - 769849019u);
}

}  // namespace Kestrow

namespace Kestrow::Graphs {

const FlowData FlowData::empty = FlowData();

// --- Corner and square ------------------------------------------------------------------------

void Corner::AddSquare(Square* square) {
    // The angle is 0 toward +z and grows toward +x, from -pi to pi. Both positions must be set
    // before the square is added.
    auto angleOf = [this](const Square* s) {
        const double dx = static_cast<double>(s->position.x) - static_cast<double>(position.x);
        const double dz = static_cast<double>(s->position.z) - static_cast<double>(position.z);
        return static_cast<float>(std::atan2(dx, dz));
    };
    const float angle = angleOf(square);
    size_t at = squares.size();
    // Keeps the squares in ascending angle around the corner; equal angles go after those already
    // there. With -1.0 and 0.5 in the list, 0.2 goes in at index 1.
    for (size_t i = 0; i < squares.size(); i++) {
        if (angleOf(squares[i]) > angle) {
            at = i;
            break;
        }
    }
    squares.insert(squares.begin() + static_cast<std::ptrdiff_t>(at), square);
}

Corner* Square::GetCorner(int8_t index) const {
    switch (index) {
    case 0: return c0;
    case 1: return c1;
    case 2: return c2;
    case 3: return c3;
    default: throw std::out_of_range("Square corner index out of range");
    }
}

void Square::SetCorner(int8_t index, Corner* value) {
    switch (index) {
    case 0: c0 = value; break;
    case 1: c1 = value; break;
    case 2: c2 = value; break;
    case 3: c3 = value; break;
    default: throw std::out_of_range("Square corner index out of range");
    }
}

Square::Relation Square::GetRelation(int8_t index) const {
    switch (index) {
    case 0: return q0;
    case 1: return q1;
    case 2: return q2;
    case 3: return q3;
    default: throw std::out_of_range("Square relation index out of range");
    }
}

// Writes this square's side only. The caller must set the matching side of the other square too,
// as FreeSquare does when it cuts a link.
void Square::SetRelation(int8_t index, int8_t indexInOther, Square* value) {
    const Relation r{value, indexInOther};
    switch (index) {
    case 0: q0 = r; break;
    case 1: q1 = r; break;
    case 2: q2 = r; break;
    case 3: q3 = r; break;
    default: throw std::out_of_range("Square relation index out of range");
    }
}

const glm::mat4& Square::GetFrame(int8_t index) const {
    switch (index) {
    case 0: return m0;
    case 1: return m1;
    case 2: return m2;
    case 3: return m3;
    default: throw std::out_of_range("Square frame index out of range");
    }
}

// The sum is the same whichever corner comes first, so it serves as the key in squareDict. Missing
// corners add nothing, so the key has to be read while all four are still set.
glm::ivec2 Square::hexPosSum() const {
    glm::ivec2 sum(0);
    for (const Corner* c : {c0, c1, c2, c3}) {
        if (c) sum += c->hexPos;
    }
    return sum;
}

float SquareAngle(glm::ivec2 d1i, glm::ivec2 d2i) {
    const glm::vec2 d1(static_cast<float>(d1i.x), static_cast<float>(d1i.y));
    const glm::vec2 d2(static_cast<float>(d2i.x), static_cast<float>(d2i.y));
    const float l1 = d1.x * d1.x + d1.y * d1.y;
    const float l2 = d2.x * d2.x + d2.y * d2.y;
    const float len = std::sqrt(l1 * l2);
    float angle = 0.0f;
    // A zero-length difference has no direction and counts as 0 degrees. The clamp keeps rounding
    // from pushing the cosine past 1, where acos would give NaN.
    if (!(len < 1e-15f)) {
        const float cosine = std::clamp((d1.x * d2.x + d1.y * d2.y) / len, -1.0f, 1.0f);
        angle = std::acos(cosine) * 57.29578f;
    }
    // The cross product gives the sign: (1, 0) to (0, 1) is +90 degrees and the reverse is -90.
    // Callers must keep the order of the two differences, or an angle meant to be taken off is
    // added.
    const float cross = d1.x * d2.y - d1.y * d2.x;
    return cross >= 0.0f ? angle : -angle;
}

// --- Graph ------------------------------------------------------------------------------------

namespace detail {

std::string Int2Text(glm::ivec2 v) { return "int2(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ")"; }

std::string Int3Text(glm::ivec3 v) {
    return "int3(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

}  // namespace detail

Graph::Graph() {
    reportAchievement = [](std::string_view key) {
        using CorvaneStudios::CorvaneSDK::Platform;
        if (auto* sdk = Platform::SDK()) sdk->SetAchievementProgress(std::string(key), 1.0f);
    };
}

Graph::~Graph() {
    if (physics) {
        for (const auto& voxel : allVoxels) {
            if (voxel->collider.valid()) physics->Remove(voxel->collider);
        }
        if (groundCollider.valid()) physics->Remove(groundCollider);
    }
}

void Graph::ReportAchievement(std::string_view key) {
    engine::Log::Info("Achevement: " + std::string(key));
    if (reportAchievement) reportAchievement(key);
}

void Graph::OnStart() {
    if (grid) grid->genBounds = &genBounds;
    if (physics && !groundCollider.valid()) {
        groundCollider = physics->AddBox(glm::vec3(0.0f, -1.0f, 0.0f), glm::vec3(50.0f, 2.0f, 50.0f), groundLayer);
    }
    started = true;
    if (aoBaker) aoBaker->BakeAo();
}

// The maps hold nothing of their own: each entry can be derived from the two lists, so they are
// cleared first and no old pointer survives.
void Graph::OnEnable() {
    if (!started) return;
    edgeDict.clear();
    squareDict.clear();
    cornerDict.clear();
    for (Corner* corner : corners) cornerDict[corner->hexPos] = corner;
    for (Square* square : squares) {
        for (int8_t i = 0; i < 4; i++) {
            if (square->GetRelation(i).square) continue;
            // The key runs from corner i to the next in the square's own order, with side 3 going
            // from corner 3 back to 0. FreeSquare builds its edge keys in the same direction.
            const HexEdgeKey key{square->GetCorner(i)->hexPos,
                                 square->GetCorner(static_cast<int8_t>((i + 1) % 4))->hexPos};
            edgeDict[key] = Square::Relation{square, i};
        }
        squareDict[square->hexPosSum()] = square;
    }
}

// Bits 0 to 3 of the mask ask for the four sides, bit 4 for the cell below and bit 5 for the one
// above; 0x21 asks for side 0 and above. What was not asked for, or does not exist, stays a
// default relation.
QubeData::Relation6 Graph::GetQubeRelation6(const QubeData& data, uint8_t mask) const {
    Veln::Utils::ScopedProfiler profile("GetQubeRelation6");
    QubeData::Relation6 relations;
    const Qube& qube = AsQube(data);
    const Square* square = qube.square;
    if (!square) return relations;
    const int k = qube.level;
    const int n = static_cast<int>(square->cells.size());
    if ((mask & 0x0F) != 0) {
        for (int8_t s = 0; s < 4; s++) {
            if ((mask & (1u << s)) == 0) continue;
            const Square::Relation rel = square->GetRelation(s);
            // Neighbouring columns can differ in height, so a side cell exists only if the other
            // square reaches level k.
            if (rel.hasNeighbour() && rel.square && static_cast<int>(rel.square->cells.size()) > k) {
                relations.r[s] = QubeData::Relation{rel.square->cells[static_cast<size_t>(k)], rel.indexInOther};
            }
        }
    }
    // The second value is the side of the other cell that faces back: the cell below touches this
    // one with its top, side 5.
    if ((mask & 0x10) != 0 && k > 0) relations.r[4] = QubeData::Relation{square->cells[static_cast<size_t>(k - 1)], 5};
    if ((mask & 0x20) != 0 && k < n - 1)
        relations.r[5] = QubeData::Relation{square->cells[static_cast<size_t>(k + 1)], 4};
    return relations;
}

QubeData::Relation Graph::GetQubeRelation(const QubeData& data, int8_t index) const {
    Veln::Utils::ScopedProfiler profile("GetQubeRelation");
    if (index < 0 || index > 5) throw std::out_of_range("Qube relation index out of range");
    return GetQubeRelation6(data, static_cast<uint8_t>(1u << index)).r[index];
}

int Graph::GetLevel(const QubeData& qube) const { return AsQube(qube).level; }

glm::vec3 Graph::GetWorldPosition(const QubeData& data) const {
    const Qube& qube = AsQube(data);
    const glm::vec3 base = qube.square ? qube.square->position : glm::vec3(0.0f);
    return base + qube.localPosition();
}

// The visitor must not add or remove squares or cells, since both lists are being walked while it
// runs.
void Graph::ForEachLiveQube(const std::function<void(QubeData&)>& visit) {
    for (Square* square : squares) {
        for (Qube* qube : square->cells) visit(*qube);
    }
}

// --- Pools ------------------------------------------------------------------------------------

Voxel* Graph::GetNewVoxel() {
    allVoxels.push_back(std::make_unique<Voxel>());
    return allVoxels.back().get();
}

Qube* Graph::GetNewQube() {
    allQubes.push_back(std::make_unique<Qube>());
    Qube* qube = allQubes.back().get();
    qube->shadowIndex = -1;
    qube->cornerValues = ByteQube(detail::emptyCode);
    qube->possibleModuleListIndex = -1;  // the solver has never seen it
    return qube;
}

Corner* Graph::GetNewCorner() {
    allCorners.push_back(std::make_unique<Corner>());
    return allCorners.back().get();
}

Square* Graph::GetNewSquare() {
    allSquares.push_back(std::make_unique<Square>());
    return allSquares.back().get();
}

// Returns true when the frame budget ran out and false when the pools are full enough. The budget
// is asked after each qube, corner or square is made, so even a spent frame gets one object
// further. A pool of 20 qubes grows by 4.
bool Graph::IterateRefillPools() {
    if (voxelPool.empty()) voxelPool.push_back(GetNewVoxel());
    if (qubePool.size() <= 23) {
        while (qubePool.size() < 24) {
            Qube* qube = GetNewQube();
            qube->existanceIndex = 1;
            qubePool.push_back(qube);
            if (!KeepGoing()) return true;
        }
    }
    if (cornerPool.size() <= 6) {
        while (cornerPool.size() < 7) {
            cornerPool.push_back(GetNewCorner());
            if (!KeepGoing()) return true;
        }
    }
    if (squarePool.size() > 5) return false;
    bool spent = false;
    while (squarePool.size() < 6) {
        squarePool.push_back(GetNewSquare());
        spent = !KeepGoing();
        if (spent) break;
    }
    return spent;
}

Voxel* Graph::VoxelOfCollider(engine::physics::ColliderId collider) const {
    // The map is keyed by index alone, so the whole id is compared as well; an old id whose index
    // now belongs to another collider finds nothing.
    const auto found = colliderVoxels.find(collider.index);
    if (found == colliderVoxels.end() || found->second->collider != collider) return nullptr;
    return found->second;
}

}  // namespace Kestrow::Graphs
