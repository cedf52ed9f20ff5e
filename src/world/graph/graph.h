#pragma once
// The voxel graph: everything the player has built, linked to the irregular grid. A Corner for
// every grid vertex that carries voxels (or borders a square that does), a Square for every grid
// quad next to such a vertex, a Qube (cell) for every square and level between two voxel heights.
//
// Edits change it at once and queue what they touched; the pipeline's Iterate calls integrate
// queued corners (fetching their grid vertex), hand changed cells to the solver and the shadow
// quads, and trim the flow records. IterateFocus follows the bounds and the world-size budget;
// Save and IterateLoad write and read save records, loading by difference.
//
// Containers are plain ordered lists with the ordering the rest of the world relies on: corners by
// hex position (x, then y), squares by world x, a corner's voxels by height, a square's cells by
// level. Pools are lists taken from their end. Nothing is destroyed while the graph lives.
//
// Failures are logged and the work goes on; nothing here throws for bad data.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "core/qube_data.h"
#include "engine/event.h"
#include "engine/mesh.h"
#include "engine/physics/physics_world.h"
#include "util/extra_math.h"
#include "world/graph/graph_services.h"
#include "world/graph/graph_types.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/action.h"
#include "world/orchestrator/world_master_services.h"

namespace Kestrow {
class Maker;
class WorldMeshes;
class IAoBaker;
class IClickEffect;
struct SaveData;
}  // namespace Kestrow

namespace Kestrow::Graphs {

using Veln::Utils::int3x2;

struct HexEdgeKey {
    glm::ivec2 a = glm::ivec2(0);
    glm::ivec2 b = glm::ivec2(0);
    bool operator==(const HexEdgeKey&) const = default;
};

struct HexEdgeKeyHash {
    size_t operator()(const HexEdgeKey& k) const {
        const HexKeyHash h;
        return h(k.a) * 0x9e3779b97f4a7c15ull ^ h(k.b);
    }
};

// What GetQubeWithContext finds: the cell, its square, the ground positions (x, z) of the square's
// four corners and the cell's height. Not found: all empty and height -1.
struct QubeContext {
    Qube* qube = nullptr;
    Square* square = nullptr;
    glm::vec2 c0 = glm::vec2(0.0f), c1 = glm::vec2(0.0f), c2 = glm::vec2(0.0f), c3 = glm::vec2(0.0f);
    int32_t height = -1;
};

class Graph : public IGraph, public IQubeTopology {
public:
    enum class LoadState : uint8_t {
        Begin = 0,
        RemoveExistingVoxels = 1,
        ClearQubes = 2,
        LoadNewVoxels = 3,
        ApplyActions = 4,
        Done = 5,
    };

    static constexpr int32_t maxVertsCount = 65535;
    static constexpr int32_t quadPerShadowMeshCount = 16383;
    static constexpr int32_t maxHeightMin = 8;
    static constexpr int32_t maxHeightMax = 64;
    static constexpr uint16_t borderExtentMin = 64;
    static constexpr uint16_t borderExtentMax = 196;
    static constexpr uint16_t genExtent = 96;

    struct MaxExtents {
        int32_t extent = 0;
        int32_t maxHeight = 0;
    };

    Graph();
    ~Graph() override;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // --- Links, set where the world is put together ----------------------------------------

    GridGenerator* grid = nullptr;       // required for integration and the grid samplers
    WorldMeshes* worldMeshes = nullptr;  // column meshes; without it they are made fresh
    Maker* maker = nullptr;              // the load's work list
    IGraphSolver* waveFunctionCollapse = nullptr;
    IGraphModuleBuilder* moduleBuilder = nullptr;
    IGraphSandbanks* sandbanker = nullptr;
    IAoBaker* aoBaker = nullptr;  // shadow quads are kept only with a baker
    IClickEffect* clickEffect = nullptr;
    // Voxel columns and the ground slab go here as ray-cast targets; it must outlive the graph.
    engine::physics::PhysicsWorld* physics = nullptr;
    int voxelLayer = 8;
    int groundLayer = 9;
    // The frame budget; empty means the budget never runs out.
    KeepGoingTest keepGoing;
    // Reports an achievement with progress 1. Defaults to the platform's back end, when there is one.
    std::function<void(std::string_view key)> reportAchievement;

    // --- State ----------------------------------------------------------------------------------

    std::vector<Corner*> corners;  // ascending hexPos (x, then y)
    std::vector<Square*> squares;  // ascending position.x
    std::vector<Qube*> qubePool;
    std::vector<Corner*> cornerPool;
    std::vector<Square*> squarePool;
    std::vector<Voxel*> voxelPool;

    uint32_t totalVoxelCount = 0;
    std::unordered_map<glm::ivec2, Corner*, HexKeyHash> cornerDict;
    std::unordered_map<glm::ivec2, Square*, HexKeyHash> squareDict;  // by the sum of its corners
    // Open edges: (a, b) of a live square, in its own order, without a neighbour yet.
    std::unordered_map<HexEdgeKey, Square::Relation, HexEdgeKeyHash> edgeDict;
    std::vector<Corner*> cornerIntegrationQueue;
    std::vector<Corner*> cornerFlowQueue;
    std::vector<Qube*> qubeUpdateQueue;

    engine::Bounds shadowMeshBounds;
    std::vector<int32_t> shadowMeshIndexes;  // freed shadow quads, reused last first
    int32_t shadowMeshIndexIterator = 0;

    int32_t boundsHeight = 0;  // highest voxel height + 1
    int3x2 bounds, border, genBounds, viewBounds;
    int32_t maxHeight = 0;
    engine::physics::ColliderId groundCollider;

    engine::Event<> onBoundsUpdated;
    engine::Event<> onEmptyBoundsLoaded;

    bool boundsUpdated = true;
    bool recalculateHexBounds = false;
    bool recalculateHeightBounds = false;
    LoadState loadState = LoadState::Begin;

    // --- Life cycle -------------------------------------------------------------------------

    // Links the grid to genBounds, makes the ground slab and asks for a bake.
    void OnStart() override;
    // Rebuilds the three maps from the containers; nothing before OnStart.
    void OnEnable();

    // --- Data model ---------------------------------------------------------------------------

    bool anyVoxels() const override { return !corners.empty(); }
    QubeData::Relation6 GetQubeRelation6(const QubeData& qube, uint8_t mask) const override;
    // Sides 0 to 5; any other throws std::out_of_range.
    QubeData::Relation GetQubeRelation(const QubeData& qube, int8_t index) const override;
    int GetLevel(const QubeData& qube) const override;
    glm::vec3 GetWorldPosition(const QubeData& qube) const override;
    void ForEachLiveQube(const std::function<void(QubeData&)>& visit) override;
    // The graph's own cell behind a solver reference (every QubeData the graph hands out is one).
    static Qube& AsQube(QubeData& qube) { return static_cast<Qube&>(qube); }
    static const Qube& AsQube(const QubeData& qube) { return static_cast<const Qube&>(qube); }

    // --- Edits --------------------------------------------------------------------------------

    // The new voxel, or nothing when one already stands there or the corner turned out invalid.
    Voxel* AddVoxel(glm::ivec2 hexPos, uint8_t height, VoxelType voxelType, bool instantIntegration) override;
    void RemoveVoxel(Voxel& voxel) override;
    void PaintVoxel(Voxel& voxel, VoxelType newType) override { PaintVoxel(voxel, newType, nullptr); }
    void PaintVoxel(Voxel& voxel, VoxelType newType, Corner* corner);
    void ApplyAction(const Action& action, bool playEffect) override;
    bool CheckVoxel(glm::ivec2 hexPos, int32_t height) const override;
    Voxel* GetVoxel(glm::ivec2 hexPos, int32_t height) const;  // nullptr when none
    Corner* GetOrCreateCorner(glm::ivec2 hexPos);

    // Index of the match, or the complement of the insertion index.
    int BinaryTreeSearchCorner(glm::ivec2 hexPos) const;
    static int BinaryTreeSearchVoxel(const Corner& corner, int height);
    int BinaryTreeSearchSquare(glm::vec3 pos) const;

    // Unplaced objects in their fresh state.
    Voxel* GetNewVoxel();
    Qube* GetNewQube();
    Corner* GetNewCorner();
    Square* GetNewSquare();
    bool IterateRefillPools() override;

    VoxelType GetVoxelType(const Voxel& voxel) const override { return voxel.type; }
    uint8_t GetVoxelHeight(const Voxel& voxel) const override { return voxel.height; }
    void GetVoxelsForClear(std::vector<VoxelAt>& out) const override;

    // --- Integration and the work loop ------------------------------------------------------------

    // True when integrated, or found invalid and emptied; false when its vertex is not ready.
    bool IntegrateCorner(Corner& corner);
    void IntegrateVoxel(Voxel& voxel, Corner& corner);
    void QubeUpdated(Qube& qube);
    bool Iterate() override;

    // --- Focus, bounds and budget -------------------------------------------------------------

    bool IterateFocus() override;
    static MaxExtents GetMaxExtents(const int3x2& bounds, int32_t height);
    bool IsCoordinateAllowed(glm::ivec2 hexPos, int32_t height) const override;
    void SetEmptyBoundsCenter(glm::ivec2 centerPos) override;
    int3x2 GetBounds() const override { return bounds; }
    int32_t GetBoundsHeight() const override { return boundsHeight; }
    engine::Event<>* BoundsUpdatedEvent() override { return &onBoundsUpdated; }
    engine::Event<>* EmptyBoundsLoadedEvent() override { return &onEmptyBoundsLoaded; }
    void UpdateShadowQuad(Qube& qube);
    void FreeShadowQuad(Qube& qube);
    // The texture coordinates (uMin, vMin, uMax, vMax) of a cell's bottom pattern.
    glm::vec4 ShadowQuadUvs(const Qube& qube) const;

    // --- Save and load ------------------------------------------------------------------------

    void Save(SaveData& saveData) override;
    void BeginLoad(const SaveData& saveData) override;
    bool IterateLoad(const SaveData& saveData) override;

    // --- Spatial queries ------------------------------------------------------------------------

    QubeContext GetQubeWithContext(glm::vec3 worldPos) const;
    NormalCoverage SampleNormalCoverage(glm::vec3 worldPos) const;
    // In the given cell whatever the point; a cell not in the graph gives the fallbacks.
    NormalCoverage SampleNormalCoverage(glm::vec3 worldPos, const Qube* qube) const;
    glm::vec3 SampleNormal(glm::vec3 worldPos) const;
    NormalCoverage SampleNormalDistance(glm::vec3 worldPos) const;
    NormalCoverage SampleNormalDistance2(glm::vec3 worldPos) const;

    // --- Ray-cast targets -----------------------------------------------------------------------

    // The voxel behind a hit collider, if it is one of the graph's.
    Voxel* VoxelOfCollider(engine::physics::ColliderId collider) const;

private:
    bool KeepGoing() const { return !keepGoing || keepGoing(); }
    void ReportAchievement(std::string_view key);

    void PoolVoxel(Voxel& voxel);
    void PoolCorner(Corner& corner);
    void RetireQube(Qube& qube, uint8_t sideMask);
    void FreeSquare(Square& square, const Corner& emptied);
    void RemoveFromCorners(Corner& corner);
    void RemoveFromSquares(Square& square);
    void SetVoxelCollider(Voxel& voxel, const Corner& corner);
    void ClearVoxelCollider(Voxel& voxel);
    void BuildColumnMesh(Corner& corner, const Quads::Vert& vert);
    Qube* TakeQube(Square& square, int level);
    void ReleaseColumnMesh(Corner& corner);

    void LoadNewVoxels(const SaveData& saveData);
    void FindSquareRange(float x, int& g) const;
    NormalCoverage SampleInQube(const Qube& qube, glm::vec2 c0, glm::vec2 c1, glm::vec2 c2, glm::vec2 c3,
                                glm::vec3 worldPos, int32_t h) const;
    bool GridQuadUnder(glm::vec3 worldPos, int& h, Quads::Quad& quad) const;

    std::unordered_map<uint32_t, Voxel*> colliderVoxels;  // by collider slot
    std::vector<std::unique_ptr<Voxel>> allVoxels;
    std::vector<std::unique_ptr<Qube>> allQubes;
    std::vector<std::unique_ptr<Corner>> allCorners;
    std::vector<std::unique_ptr<Square>> allSquares;
    bool started = false;
};

// The signed angle in degrees a square makes at a vertex, between the hex differences d1 and d2
// to its two neighbouring corners.
float SquareAngle(glm::ivec2 d1, glm::ivec2 d2);

}  // namespace Kestrow::Graphs
