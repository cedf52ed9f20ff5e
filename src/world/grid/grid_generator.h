#pragma once
// The irregular quad grid. It never exists as a whole: bits are generated on demand around the
// graph's generation bounds, deterministically from positions alone, and the ones that fall out
// of focus are recycled by reference counts (motivations).
//
// Vocabulary: a patch is the integer topology of one hexagon of the grid (radius 72 lattice
// units) around a centre of the patch lattice; the bit at the same centre holds the relaxed
// plane positions of the patch's vertices and the meshes of its cells; a cluster sits where
// three patches meet and relaxes their union, so that neighbouring bits agree on their seams.
//
// Positions: lattice (hex) positions are integer pairs standing for cube triples (x, y, -x-y);
// plane = HexMath plane * 0.121654496, world = (plane x, height, plane y).
//
// Work is done in small steps: the pipeline calls IterateFocus, IterateGenerateCenter and
// IterateBits, and the graph calls GetVertOrIterate, each with a budget test that says when to
// stop for this frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "core/layer_master.h"
#include "engine/noise.h"
#include "util/extra_math.h"
#include "world/grid/custom_grid_library.h"
#include "world/grid/grid_bit.h"
#include "world/grid/grid_constants.h"
#include "world/grid/hex_patch.h"
#include "world/orchestrator/world_master_services.h"
#include "world/orchestrator/world_meshes.h"
#include "world_types/quad.h"

namespace Kestrow {

struct HexKeyHash {
    size_t operator()(glm::ivec2 h) const {
        uint64_t k = (static_cast<uint64_t>(static_cast<uint32_t>(h.x)) << 32) | static_cast<uint32_t>(h.y);
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdull;
        k ^= k >> 33;
        return static_cast<size_t>(k);
    }
};

class GridGenerator final : public IGridGenerator {
public:
    using HexPatch = Quads::GridGeneration::HexPatch;
    using HexCluster = Quads::GridGeneration::HexCluster;
    using CustomGridLibrary = Quads::GridGeneration::CustomGridLibrary;
    using Quad = Quads::Quad;
    using Vert = Quads::Vert;

    // Largest cube-coordinate difference between a bit centre and a point still matched against
    // that bit (the unrelaxed hexagon reaches 72).
    static constexpr int bitExtent = 84;
    static constexpr int relaxIterations = 64;
    static constexpr int bitMeshVertCount = 300;  // layout of an older cell mesh; kept with the data
    static constexpr float bitRadius = 10.5109491f;
    static constexpr float diagonal = 0.70710677f;  // half-diagonal of the unit target square
    static constexpr float relaxFactor = 0.4f;
    static constexpr int meshQuadCount = 35;  // cells per bit mesh, five vertices each

    struct PatchCandidates {
        glm::ivec3 centres[3];
        uint8_t mask = 1;  // bit i set: centres[i] is used
    };

    GridGenerator() = default;
    GridGenerator(const GridGenerator&) = delete;
    GridGenerator& operator=(const GridGenerator&) = delete;

    // --- Set when the world is put together -----------------------------------------------

    WorldMeshes* worldMeshes = nullptr;
    const CustomGridLibrary* customGridLibrary = nullptr;  // required; the empty one is fine
    // The graph's generation bounds (cube positions, inclusive). The graph owns them and sets
    // focusUpdated whenever they change.
    const Veln::Utils::int3x2* genBounds = nullptr;
    // The orchestrator's frame budget, used where no budget is passed in (IterateGenerateCenter).
    KeepGoingTest masterKeepGoing;
    // Two-dimensional noise of about 0 to 1; decides where far-away generic custom patches go
    // (which changes nothing while genericPatches is {255}). Empty: no place counts as new grid.
    std::function<float(float, float)> perlin = engine::PerlinNoise;
    std::shared_ptr<engine::Material> gridMaterial;  // MaterialMaster.gridMaterial
    int gridLayer = LayerMaster::gridLayer;
    // Where the bits' scene objects go (the world's grid object); none: where the mesh pool says.
    // With a mesh pool every bit is a scene object, so its cell meshes are drawn where it stands.
    engine::Transform* bitContainer = nullptr;

    // --- State ------------------------------------------------------------------------------

    std::vector<std::unique_ptr<GridBit>> bits;  // live or idle, in creation order
    std::unordered_map<glm::ivec2, GridBit*, HexKeyHash> bitDict;
    std::vector<std::unique_ptr<HexPatch>> patches;
    std::unordered_map<glm::ivec2, HexPatch*, HexKeyHash> patchDict;
    std::vector<std::unique_ptr<HexCluster>> clusters;
    std::unordered_map<glm::ivec2, HexCluster*, HexKeyHash> clusterDict;
    uint16_t bitProcessIndex = 0;
    std::vector<glm::vec2> deltas;  // shared scratch of every relaxation; all zero between steps
    bool focusUpdated = true;
    glm::ivec2 hexOrigo = glm::ivec2(0);  // patch holding the centre of the generation bounds

    // Rebuilds the dictionaries from the lists (grid data kept from an earlier run). A bit that
    // claims to be past relaxation with a step count other than 64 is logged and rebuilt.
    void OnEnable();

    // --- Lattice and plane transforms -------------------------------------------------------

    static glm::vec2 HexToPlane(glm::vec3 hex);
    static glm::vec2 HexToPlane(glm::vec2 hex);
    static glm::vec2 HexToPlane(glm::ivec2 hex);
    static glm::vec2 HexToPlane(glm::ivec3 hex);
    static glm::vec3 PlaneToHex(glm::vec2 plane);
    // The plane y of a lattice point: the sort key of cells.
    static float GetVertCost(glm::vec2 hex);
    static glm::ivec2 GetClusterOffset() { return glm::ivec2(72, -72); }
    // Cluster i (0 to 5) of the bit at bitPos: the first cluster offset turned clockwise i times.
    static glm::ivec2 GetBitClusterPos(glm::ivec2 bitPos, int i);
    // Patch p (0 to 2) of the cluster at clusterPos.
    static glm::ivec2 GetClusterPatchPos(glm::ivec2 clusterPos, int p);
    static glm::ivec2 GetStartingHex(int n);
    static glm::ivec3 HexToPatchHex(glm::vec3 hex);
    static glm::ivec2 HexToPatchHex(glm::ivec2 hex);
    static PatchCandidates HexToPatchHexes(glm::ivec3 hex);
    static glm::ivec3 GetClosestClusterPos(glm::ivec3 hex);
    static glm::ivec2 GetPatchOffset(glm::ivec2 clusterPos);

    // --- Lookups ----------------------------------------------------------------------------

    // The cell whose relaxed outline holds the plane point, or the empty Quad.
    Quad GetQuad(glm::vec2 planePos) const;
    // The corner of that cell nearest the point (no cells, count 0), or count -1.
    Vert GetClostestVertPosition(glm::vec2 planePos) const;
    // The vertex with its cells. With a budget test, missing work on the bits that hold it is
    // done while the test allows; without one (an empty function) nothing is generated.
    Vert GetVertOrIterate(glm::ivec2 hexPos, const KeepGoingTest& keepGoing) override;
    // The cell of the patch holding hexWithinPatch with the directed edge corner0 -> corner1,
    // turned so that v0 = corner0; quadIndex 0.
    Quad GetQuad(glm::ivec2 hexWithinPatch, glm::ivec2 corner0, glm::ivec2 corner1) const;
    // The neighbour across the edge v3 -> v0.
    Quad GetAdjecentQuad(const Quad& quad) const;

    // --- Pipeline steps ---------------------------------------------------------------------

    // True when the focus was updated in this call.
    bool IterateFocus() override;
    // True while the bit at hexOrigo is not finished.
    bool IterateGenerateCenter() override;
    // One bit step per call; false once every bit has been passed.
    bool IterateBits(const KeepGoingTest& keepGoing) override;

    void IterateBit(GridBit* bit, const KeepGoingTest& keepGoing);
    void IterateCluster(HexCluster* cluster, const KeepGoingTest& keepGoing);
    void IteratePatch(HexPatch* patch);

    // --- Motivation -------------------------------------------------------------------------

    GridBit* MotivateBit(glm::ivec2 bitPos);
    void UnmotivateBit(GridBit* bit);
    void UnmotivateBitChildren(GridBit* bit);
    HexPatch* MotivatePatch(glm::ivec2 patchPos, glm::ivec2 sourcePos);
    void UnmotivatePatch(glm::ivec2 patchPos, glm::ivec2 sourcePos);
    HexCluster* MotivateCluster(glm::ivec2 clusterPos, glm::ivec2 sourcePos);
    void UnmotivateCluster(HexCluster* cluster, glm::ivec2 sourcePos);
    void UnmotivateClusterChildren(HexCluster* cluster);

    // --- Patch topology ---------------------------------------------------------------------

    static glm::ivec3 HexToGridCentroid(glm::ivec3 hex);
    bool IsNewGrid(glm::ivec3 hex) const;
    static int GetSubdivisions(glm::ivec2 hexPos);
    static bool IsBorder(glm::ivec2 hexPos);
    // Lays an authored patch around the patch centre: orientation 0 to 11, 6 and up mirrored.
    static void PlaceCustomPatch(HexPatch* patch, const Quads::GridGeneration::CustomGridPatch& custom,
                                 int orientation);

    // --- Relaxation ---------------------------------------------------------------------------

    // One square-fitting step of the positions over the four-sided cells (indices into positions).
    void SquareFitStep(std::vector<glm::vec2>& positions, const std::vector<uint8_t>& cells);

    // --- Finding pieces ---------------------------------------------------------------------

    GridBit* FindBit(glm::ivec2 hexPos) const;
    HexPatch* FindPatch(glm::ivec2 hexPos) const;
    HexCluster* FindCluster(glm::ivec2 hexPos) const;

private:
    bool KeepGoingOrTrue(const KeepGoingTest& keepGoing) const;

    // Patch states (topology).
    void PatchVerts(HexPatch* patch);
    void PatchTriangulate(HexPatch* patch);
    void PatchQuadrangulate(HexPatch* patch);
    void PatchSubdivide(HexPatch* patch);
    void PatchSort(HexPatch* patch);

    // Relaxation, composition and meshes.
    void BitVerts(GridBit* bit, const HexPatch* patch);
    void BitRelax(GridBit* bit, const HexPatch* patch, const KeepGoingTest& keepGoing);
    void ClusterGather(HexCluster* cluster);
    void ClusterRelax(HexCluster* cluster, const KeepGoingTest& keepGoing);
    bool BitCompose(GridBit* bit, const HexPatch* patch);
    void BitMesh(GridBit* bit, const HexPatch* patch);
    void ReturnBitMeshes(GridBit* bit);
    // The bit shown or not, its scene object with it.
    static void ShowBit(GridBit* bit, bool shown);
    // A bit and its patch line up (same centre, done, one relaxed position per vertex).
    const HexPatch* FinishedPatchOf(const GridBit* bit) const;
};

}  // namespace Kestrow
