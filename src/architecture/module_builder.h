#pragma once
// The module builder turns the module the solver chose for a cell into geometry: every mesh piece
// of the module is bent from the unit cube into the irregular grid square under the cell through
// the square's four corner frames, coloured from the voxel colours at the cell's corners and added
// to the combined mesh of its material. One scene object per built module (ModuleContainer) stands
// at the cell's position, and the builder keeps each cell's containers in order (the main module
// first, then the decor); containers are recycled through a pool, retired when cells change and
// taken apart over later frames. Cells whose props still have to be placed wait in the grass queue.
//
// The solver calls ApplyModule and ApplyDecor (through WaveFunctionCollapse::IModuleBuilder); the
// graph calls the deconstruction operations; the orchestrator's pipeline steps IterateDeconstructQubes
// and Iterate (through the world's IModuleBuilder).
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "architecture/big_mesh.h"
#include "architecture/builder_graph.h"
#include "architecture/detail/module_mesh_stream.h"
#include "architecture/module_container.h"
#include "architecture/module_library.h"
#include "architecture/wave_function_collapse.h"
#include "engine/component.h"
#include "services/presentation/presentation_services.h"
#include "world/graph/graph_services.h"
#include "world/orchestrator/world_master_services.h"

namespace engine {
class Camera;
class Material;
class Transform;
}  // namespace engine

namespace Kestrow {

class MaterialMaster;
class Sandbanker;
class WorldMeshes;

class ModuleBuilder : public engine::Component,
                      public IModuleBuilder,
                      public WaveFunctionCollapse::IModuleBuilder,
                      public Graphs::IGraphModuleBuilder {
public:
    using Qube = Graphs::QubeData;
    using ModuleContainer = Graphs::ModuleContainer;

    ModuleBuilder() = default;
    ModuleBuilder(const ModuleBuilder&) = delete;

    // What the builder asks of prop placement.
    class IPropPlacer {
    public:
        virtual ~IPropPlacer() = default;
        // Places (or goes on placing) the props of the cell's containers; clears awaitingGrass
        // when done, leaves it set when the frame budget ran out inside the cell.
        virtual void PlacePropsInQube(Qube& qube) = 0;
        // Takes the container's props away and sets its propIndex to 0.
        virtual void RemovePropsFromContainer(ModuleContainer& container) = 0;
    };

    // --- References (set where the world is put together) ---------------------------------

    const Modules::ModuleLibrary* moduleLibrary = nullptr;
    BigMeshMaster* bigMeshMaster = nullptr;
    const MaterialMaster* materialMaster = nullptr;
    Sandbanker* sandbanker = nullptr;
    IManySoundsManager* manySoundsManager = nullptr;
    IPropPlacer* propPlacer = nullptr;
    Graphs::IBuilderGraph* graph = nullptr;
    WorldMeshes* worldMeshes = nullptr;
    // The frame budget; without one it never runs out.
    KeepGoingTest keepGoing;
    // WorldMaster::isDimmed; without it the world counts as shown.
    const bool* isDimmed = nullptr;
    // The camera whose view decides the tile sound; without one the first enabled camera tagged
    // "MainCamera" is used.
    const engine::Camera* mainCamera = nullptr;

    // --- State ------------------------------------------------------------------------------

    // Idle containers (inactive holder).
    engine::Transform* moduleContainerPool = nullptr;
    // Retired containers waiting to be taken apart (inactive holder).
    engine::Transform* moduleContainersToDeconstruct = nullptr;
    // Containers in use, each at its cell's position.
    engine::Transform* moduleContainers = nullptr;
    std::vector<Qube*> qubesToGrass;

    // --- Deformation ------------------------------------------------------------------------

    // Bilinear weights of the unit-square point (x, z) for the frames m0..m3:
    // ((1 - x)(1 - z), x(1 - z), xz, z(1 - x)).
    static glm::vec4 GetTs(glm::vec3 srcVert) {
        const float x = srcVert.x, z = srcVert.z;
        return glm::vec4((1.0f - x) * (1.0f - z), x * (1.0f - z), x * z, z * (1.0f - x));
    }
    // Sum over j of ts[j] x (frame m_j applied as a point to (0, vector.y, 0), with the homogeneous
    // divide): the offset from the cell's position. x and z act only through ts.
    template <class Square>
    static glm::vec3 MultiplyPoint(const Square& square, glm::vec4 ts, glm::vec3 vector) {
        return ts[0] * FramePoint(square.m0, vector.y) + ts[1] * FramePoint(square.m1, vector.y) +
               ts[2] * FramePoint(square.m2, vector.y) + ts[3] * FramePoint(square.m3, vector.y);
    }
    // Sum over j of ts[j] x (3x3 part of m_j) vector; not normalised.
    template <class Square>
    static glm::vec3 MultiplyVector(const Square& square, glm::vec4 ts, glm::vec3 vector) {
        return ts[0] * FrameVector(square.m0, vector) + ts[1] * FrameVector(square.m1, vector) +
               ts[2] * FrameVector(square.m2, vector) + ts[3] * FrameVector(square.m3, vector);
    }

    // --- Solver -----------------------------------------------------------------------------

    void ApplyModule(Qube& qube, const Graphs::OrientedModuleSides& possibleModule) override;
    void ApplyDecor(Qube& qube) override;
    int GetModuleContainerCount(const Qube& qube) const override;
    Modules::OrientedModule GetModuleContainerModule(const Qube& qube, int position) const override;
    void MarkModuleContainerForDeconstruction(Qube& qube, int position) override;

    // --- Pipeline ---------------------------------------------------------------------------

    // Creates the holder objects under this one (the pool and the retired ones inactive).
    void OnStart() override;
    // Takes retired containers apart within the budget; true while the holder had any.
    bool IterateDeconstructQubes() override;
    // One step of prop placement over the grass queue; true while a cell is left unfinished.
    bool Iterate() override;

    // --- Graph ------------------------------------------------------------------------------

    void MaybeAddToGrassQueue(Qube& qube);
    // Retires every container of a cell that leaves the graph (the graph parks the cell).
    void MarkQubeForDeconstruction(Qube& qube) override;
    // Retires one container: props away, under the deconstruction holder, combined-mesh parts freed.
    void MarkModuleContainerForDeconstruction(ModuleContainer& container);
    // Takes one retired container apart and puts it into the pool.
    void DeconstructModuleContainer(ModuleContainer& container);

    // The cell's container at a position; nullptr when there is none.
    ModuleContainer* GetModuleContainer(const Qube& qube, int position) const;
    // The cell's containers in order (empty when it has none).
    const std::vector<ModuleContainer*>& GetModuleContainers(const Qube& qube) const;

    // The engine material of each of the library's material names (case-insensitive match against
    // the materials of the combined-mesh groups and of the material master). Done on first use;
    // call again after the library or the groups changed (this also drops the decoded pieces). A
    // name without a material is logged and its pieces are not drawn.
    void ResolveMaterials();
    const engine::Material* GetMaterial(uint16_t libraryMaterial);

    // The batches of a module (or decor piece) in an orientation, turned once and kept (made on
    // first use; 48 bytes per vertex of the modules and orientations in use).
    const std::vector<detail::PreparedBatch>& PreparedBatches(bool decor, uint16_t index, int orientation);

    // --- Overlays ---------------------------------------------------------------------------

    // Where AppendCellPieces writes, one entry per vertex (tris: three per triangle).
    struct CellPieceLists {
        std::vector<glm::vec3>* verts = nullptr;         // world positions, as the combined meshes hold them
        std::vector<glm::vec3>* tangents = nullptr;      // the bent tangents, unit length
        std::vector<glm::vec3>* cubePoints = nullptr;    // the turned unit-cube point (0..1) each came from
        std::vector<glm::vec3>* cubeTangents = nullptr;  // its turned tangent before the bending
        std::vector<int32_t>* tris = nullptr;            // counted from vertexBase
    };
    // The pieces in one material of the module a cell shows (its first candidate), bent into its
    // square exactly as the world draws them, with the builder's winding; for overlays laid on the
    // world. Appends to every list and returns how many vertices it added (0 for a cell that shows
    // nothing).
    int AppendCellPieces(const Qube& qube, const engine::Material* material, int32_t vertexBase,
                         const CellPieceLists& out);

private:
    template <class M>
    static glm::vec3 FramePoint(const M& m, float y) {
        const glm::vec4 p = m * glm::vec4(0.0f, y, 0.0f, 1.0f);
        return glm::vec3(p) / p.w;
    }
    template <class M>
    static glm::vec3 FrameVector(const M& m, glm::vec3 v) {
        return glm::mat3(m) * v;
    }

    ModuleContainer& GetModuleContainer();
    std::vector<ModuleContainer*>& ContainersOf(const Qube& qube);
    // Puts a container into the cell's list at a position (clamped) and at the cell's position.
    void Attach(ModuleContainer& container, Qube& qube, int position, glm::vec3 worldPosition);
    void Detach(ModuleContainer& container);
    void PlayTileSound(glm::vec3 position, float pitch);
    const engine::Camera* FindMainCamera() const;
    bool KeepGoing() const { return !keepGoing || keepGoing(); }

    std::unordered_map<const Qube*, std::vector<ModuleContainer*>> cellContainers;
    struct Prepared {
        bool ready = false;
        std::vector<detail::PreparedBatch> batches;
    };
    void DropPrepared();

    detail::DecodedMeshes decodedMeshes;
    detail::BatchWriter batchWriter;
    std::vector<Prepared> preparedModules;
    std::vector<Prepared> preparedDecor;
    const Modules::ModuleLibrary* preparedFor = nullptr;
    std::vector<int> pieceColours;
    std::vector<glm::vec3> overlayNormals;
    std::vector<glm::vec4> overlayTangents;
    std::vector<glm::vec2> overlayUvs;
    std::vector<const engine::Material*> materials;
    bool materialsResolved = false;
};

}  // namespace Kestrow
