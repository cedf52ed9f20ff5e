/*
 * Builds a small, fully linked scene in which a module builder can be driven and its combined
 * meshes measured. Tests put pieces into the library and get indexes back, add cells to the graph,
 * and hand the builder candidates made from those indexes. The builder reads cell geometry through
 * the graph interface, which casts each cell back to the fake type to return stored values. The
 * rig owns the library, graph and recorders and gives the components their addresses, so they
 * share one state and later changes to it are seen without relinking. Results are read back as
 * live vertex and triangle counts per material.
 */
#pragma once
// A small world for the geometry tests and the builder benchmark: cells with hand-set levels,
// positions and square frames behind the builder's graph interface, a library put together mesh by
// mesh, the combined-mesh groups of the world's materials, and recording stand-ins for sounds and
// prop placement.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "architecture/big_mesh.h"
#include "architecture/builder_graph.h"
#include "architecture/module_builder.h"
#include "architecture/module_library.h"
#include "architecture/sandbanker.h"
#include "core/material_master.h"
#include "core/module_math.h"
#include "engine/engine.h"
#include "services/presentation/presentation_services.h"
#include "tests/support/fakes/presentation_fakes.h"
#include "world/orchestrator/world_meshes.h"

namespace KestrowTest {

using Kestrow::BigMesh;
using Kestrow::BigMeshGroup;
using Kestrow::BigMeshMaster;
using Kestrow::BigMeshPart;
using Kestrow::ModuleBuilder;
using Kestrow::ModuleMath;
using Kestrow::Sandbanker;
using Kestrow::Graphs::ModuleContainer;
using Kestrow::Graphs::OrientedModuleSides;
using Kestrow::Graphs::QubeData;
using Kestrow::Graphs::ShoreSquare;
using Kestrow::Graphs::SquareFrames;
using Kestrow::Modules::OrientedModule;
using Veln::Utils::SbyteFloat3;

// A combined mesh's list as a plain vector, for comparisons.
template <class List>
std::vector<typename List::value_type> Std(const List& list) {
    // Copies the elements, so the result stays unchanged when the mesh is edited afterwards and
    // can serve as a before-and-after snapshot.
    return std::vector<typename List::value_type>(list.begin(), list.end());
}

// The corner frames of a grid quad with plane corners p0..p3 (x, z) and its square object at the
// centroid, made as the graph makes them: frame origin at the corner 0.1 below the plane, lowered
// by half a level, in the square's space.
inline SquareFrames FramesForQuad(glm::vec2 q0, glm::vec2 q1, glm::vec2 q2, glm::vec2 q3,
                                  glm::vec3* centroid = nullptr) {
    // The 2D corners are (x, z) pairs, so q.y becomes the 3D z. The 0.1 drop is applied to the
    // corners only; the centroid stays at height 0.
    const glm::vec3 p0(q0.x, -0.1f, q0.y), p1(q1.x, -0.1f, q1.y), p2(q2.x, -0.1f, q2.y), p3(q3.x, -0.1f, q3.y);
    const glm::vec3 c = glm::vec3((q0.x + q1.x + q2.x + q3.x) * 0.25f, 0.0f, (q0.y + q1.y + q2.y + q3.y) * 0.25f);
    if (centroid) *centroid = c;
    // Moves a point into the square's space and then half a level down. For the unit square at (0,
    // 0) the centroid is (0.5, 0, 0.5), so corner 0 at (0, -0.1, 0) ends up at (-0.5, -0.6, -0.5).
    const glm::mat4 b =
        glm::translate(glm::mat4(1.0f), -c) * glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.5f, 0.0f));
    auto frame = [&](glm::vec3 x, glm::vec3 z, glm::vec3 origin) {
        glm::mat4 f(1.0f);
        // glm matrices are indexed by column, so these are the x, up and z axes and then the
        // origin. The axes have w = 0, so the translation in b moves only the origin and leaves
        // edge directions and lengths alone.
        f[0] = glm::vec4(x, 0.0f);
        f[1] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
        f[2] = glm::vec4(z, 0.0f);
        f[3] = glm::vec4(origin, 1.0f);
        return b * f;
    };
    // Each corner uses the two edges that meet there, always pointed from the 0-3 side towards the
    // 1-2 side for x, and from the 0-1 side towards the 3-2 side for z. Neighbouring corners
    // therefore share the axis along their common edge, and on a unit square the four frames
    // differ only in origin. Passing the corners in another order breaks this pairing.
    SquareFrames s;
    s.m0 = frame(p1 - p0, p3 - p0, p0);
    s.m1 = frame(p1 - p0, p2 - p1, p1);
    s.m2 = frame(p2 - p3, p2 - p1, p2);
    s.m3 = frame(p2 - p3, p3 - p0, p3);
    return s;
}

// The unit square with its corner 0 at (x, z).
inline SquareFrames UnitFrames(float x = 0.0f, float z = 0.0f, glm::vec3* centroid = nullptr) {
    return FramesForQuad(glm::vec2(x, z), glm::vec2(x + 1, z), glm::vec2(x + 1, z + 1), glm::vec2(x, z + 1), centroid);
}

// Carries the answers the graph gives about a cell, next to the cell data the builder works on. A
// test may overwrite any field after adding the cell; nothing is recomputed from the others.
struct FakeCell : QubeData {
    int level = 0;
    glm::vec3 position = glm::vec3(0.0f);
    SquareFrames frames;
    glm::vec3 normal = glm::vec3(0.0f, 0.0f, 1.0f);
};

// Answers from stored values instead of a real grid. Cells passed to its queries must be FakeCell
// objects, because the casts are unchecked and another QubeData type would be undefined behaviour.
class FakeBuilderGraph : public Kestrow::Graphs::IBuilderGraph {
public:
    // Held by pointer so that references returned by AddCell, and cell addresses kept by the
    // builder or the recorders, survive growth of the vector.
    std::vector<std::unique_ptr<FakeCell>> cells;
    std::vector<ShoreSquare> squares;

    // A cell over the unit square at (x, z), at the given level; codes all ground by default.
    FakeCell& AddCell(int level, float x = 0.0f, float z = 0.0f) {
        cells.push_back(std::make_unique<FakeCell>());
        FakeCell& c = *cells.back();
        c.level = level;
        glm::vec3 centroid;
        c.frames = UnitFrames(x, z, &centroid);
        // The centroid lies at height 0 and each level adds 1, so level 2 over the square at (0,
        // 0) stands at (0.5, 2, 0.5). Frames are the same for every level, since they are relative
        // to the square. Changing level later does not move the position.
        c.position = centroid + glm::vec3(0.0f, static_cast<float>(level), 0.0f);
        c.possibleModuleListIndex = 0;
        // The first four codes are the bottom corners and the last four the top. Level 0 gets 15
        // on top and higher levels get 15 below, while the four different top codes above make the
        // corners distinguishable.
        c.cornerValues = level == 0 ? Kestrow::ByteQube(17, 17, 17, 17, 15, 15, 15, 15)
                                    : Kestrow::ByteQube(15, 15, 15, 15, 1, 2, 3, 4);
        c.voxelCount = 0x1F;
        return c;
    }

    Kestrow::Graphs::SquareFrames GetSquareFrames(const QubeData& q) const override {
        return static_cast<const FakeCell&>(q).frames;
    }
    glm::vec3 GetWorldPosition(const QubeData& q) const override { return static_cast<const FakeCell&>(q).position; }
    int GetLevel(const QubeData& q) const override { return static_cast<const FakeCell&>(q).level; }
    glm::vec3 GetQubeNormal(const QubeData& q) const override { return static_cast<const FakeCell&>(q).normal; }
    int GetSquareCount() const override { return static_cast<int>(squares.size()); }
    bool GetShoreSquare(int index, ShoreSquare& out) const override {
        // An index outside the list, including a negative one, returns false and leaves out
        // untouched.
        if (index < 0 || index >= static_cast<int>(squares.size())) return false;
        out = squares[static_cast<size_t>(index)];
        return true;
    }
};

// Logs which cells and containers the builder passes in, in call order and with repeats. The
// pointers are not owned, so they are meaningful only while those objects exist.
struct RecordingProps : ModuleBuilder::IPropPlacer {
    std::vector<QubeData*> placed;
    std::vector<ModuleContainer*> removed;
    // Cells whose placement runs out of budget (their flag stays set) this many more times.
    int cutOffs = 0;
    void PlacePropsInQube(QubeData& qube) override {
        // Recorded before the budget check, so cut-off attempts count too. With cutOffs = 2, three
        // calls for one cell leave three entries, and only the third clears awaitingGrass.
        placed.push_back(&qube);
        if (cutOffs > 0) {
            cutOffs--;
            return;
        }
        qube.awaitingGrass = false;
    }
    void RemovePropsFromContainer(ModuleContainer& container) override {
        removed.push_back(&container);
        container.propIndex = 0;
    }
};

// Packed mesh pieces from float data in the module's unit cube (-0.5 to 0.5).
struct MeshSpec {
    // Positions for each vertex; the normal, tangent, uv and outline below are single values
    // applied to all of them.
    std::vector<glm::vec3> verts;
    // Three vertex indexes per triangle. Being bytes, they can address at most 256 vertices in one
    // piece.
    std::vector<uint8_t> tris;
    uint16_t material = 0;
    uint8_t corner = 0;
    Kestrow::MaterialType materialType = Kestrow::MaterialType::None;
    glm::vec3 normal = glm::vec3(0.0f, 1.0f, 0.0f);
    glm::vec3 tangent = glm::vec3(1.0f, 0.0f, 0.0f);
    glm::vec2 uv = glm::vec2(0.25f, 0.5f);
    uint8_t outline = 0;
};

// Fills the vertex arrays in step, one entry in each per position, so a vertex index is valid in
// all of them. The triangle list is copied unchecked.
inline Kestrow::ModuleMesh MakeMesh(const MeshSpec& s) {
    Kestrow::ModuleMesh m;
    m.material = s.material;
    m.corner = s.corner;
    m.materialType = s.materialType;
    for (const glm::vec3& v : s.verts) {
        m.verts.push_back(SbyteFloat3(v));
        // Halving brings a unit vector into the -0.5 to 0.5 range the positions use: (0, 1, 0) is
        // packed from (0, 0.5, 0).
        m.normals.push_back(SbyteFloat3(s.normal * 0.5f));
        m.tangents.push_back(SbyteFloat3(s.tangent * 0.5f));
        m.concavity.push_back(Veln::Utils::ByteFloat(0.0f));
        m.uvs.push_back(Veln::Utils::ByteFloat2(s.uv.x, s.uv.y));
        Kestrow::Modules::OutlineUv o;
        o.b = s.outline;
        m.outlineUvs.push_back(o);
    }
    m.tris = s.tris;
    return m;
}

// A library whose material names match the rig's materials.
struct GeometryLibrary {
    Kestrow::Modules::ModuleLibrary lib;

    // These are positions in materialNames, so the order of the two must be kept the same.
    static constexpr uint16_t house = 0, ground = 1, fence = 2, door = 3, unknown = 4;

    GeometryLibrary() {
        lib.modules.emplace_back();  // 0: the empty module
        // The case of "ground" and "FENCE" differs from the rig's "Ground" and "Fence", and the
        // last name belongs to no group there.
        lib.materialNames = {"House", "ground", "FENCE", "Door", "NoSuchMaterial"};
    }
    uint16_t Mesh(const MeshSpec& s) {
        lib.moduleMeshes.push_back(MakeMesh(s));
        return static_cast<uint16_t>(lib.moduleMeshes.size() - 1);
    }
    // Returns the index to use in a candidate; the first call gives 1, because 0 is taken by the
    // empty module. Keep the index rather than a reference, since later additions can reallocate
    // the list.
    uint16_t Module(std::vector<OrientedModule> meshes) {
        Kestrow::Module m;
        m.orientedModuleMeshes = std::move(meshes);
        lib.modules.push_back(m);
        return static_cast<uint16_t>(lib.modules.size() - 1);
    }
    // Decor pieces are numbered separately and have no reserved entry, so the first one is 0.
    uint16_t Decor(std::vector<OrientedModule> meshes) {
        Kestrow::DecorModule d;
        d.orientedModuleMeshes = std::move(meshes);
        lib.decorModules.push_back(d);
        return static_cast<uint16_t>(lib.decorModules.size() - 1);
    }
};

// A triangle in the bottom face region of the cube: vertices 0, 1, 2.
inline MeshSpec Triangle(uint16_t material, float y = 0.0f) {
    MeshSpec s;
    s.material = material;
    s.verts = {glm::vec3(-0.25f, y, -0.25f), glm::vec3(0.25f, y, -0.25f), glm::vec3(0.0f, y, 0.25f)};
    s.tris = {0, 1, 2};
    return s;
}

inline OrientedModuleSides Candidate(uint16_t moduleIndex, int orientation, bool decor = false) {
    OrientedModuleSides c;
    // The decor flag shares a byte with the orientation: orientation 3 becomes 0x13 for decor.
    // Orientations must stay below 16 to keep that bit clear.
    c.orientedModule = OrientedModule(moduleIndex, static_cast<uint8_t>(orientation | (decor ? 0x10 : 0)));
    return c;
}

// The world around the builder: a runtime, the combined meshes with one group per material, the
// materials component, the builder and the sand banks, all linked.
class GeometryRig {
public:
    // Declared before the runtime, which is constructed from it; members are initialised in
    // declaration order.
    engine::ManualClock clock;
    engine::Runtime runtime{clock};
    std::shared_ptr<engine::Material> houseMat = std::make_shared<engine::Material>("House");
    std::shared_ptr<engine::Material> mirrorMat = std::make_shared<engine::Material>("MirrorHouse");
    std::shared_ptr<engine::Material> fenceMat = std::make_shared<engine::Material>("Fence");
    std::shared_ptr<engine::Material> groundMat = std::make_shared<engine::Material>("Ground");
    std::shared_ptr<engine::Material> doorMat = std::make_shared<engine::Material>("Door");
    std::shared_ptr<engine::Material> windowMat = std::make_shared<engine::Material>("Window");
    std::shared_ptr<engine::Material> propsMat = std::make_shared<engine::Material>("Props");
    std::shared_ptr<engine::Material> waterMat = std::make_shared<engine::Material>("Water");
    Kestrow::WorldMeshes worldMeshes;
    FakeBuilderGraph graph;
    Kestrow::Fakes::FakeManySoundsManager sounds;
    RecordingProps props;
    GeometryLibrary library;
    engine::GameObject* root = nullptr;
    BigMeshMaster* meshes = nullptr;
    Kestrow::MaterialMaster* materials = nullptr;
    ModuleBuilder* builder = nullptr;
    Sandbanker* sandbanker = nullptr;
    bool dimmed = false;

    // Groups are added before the mesh component starts, and the builder is started last, once
    // everything it points to is linked. The components keep addresses of the rig's members, so
    // the rig must stay where it was built.
    GeometryRig() {
        root = &engine::GameObject::Create("World");
        engine::GameObject& meshObject = engine::GameObject::Create("BigMeshes", &root->transform());
        meshes = &meshObject.AddComponent<BigMeshMaster>();
        meshes->worldMeshes = &worldMeshes;
        meshes->AddGroup("House", houseMat, 0, true);
        meshes->AddGroup("MirrorHouse", mirrorMat, 0, false);
        meshes->AddGroup("Fence", fenceMat, 0, true);
        meshes->AddGroup("Ground", groundMat, 0, true);
        meshes->AddGroup("Door", doorMat, 0, true);
        meshes->AddGroup("Window", windowMat, 0, true);
        meshes->AddGroup("Props", propsMat, 0, true);
        meshes->AddGroup("Water", waterMat, 0, true);
        meshes->OnStart();

        engine::GameObject& materialObject = engine::GameObject::Create("Materials", &root->transform());
        materials = &materialObject.AddComponent<Kestrow::MaterialMaster>();
        // Raw pointers to the same objects the groups were given; the rig's shared pointers keep
        // them alive.
        materials->houseMaterial = houseMat.get();
        materials->mirrorHouseMaterial = mirrorMat.get();
        materials->fenceMaterial = fenceMat.get();
        materials->groundMaterial = groundMat.get();
        materials->doorMaterial = doorMat.get();
        materials->windowMaterial = windowMat.get();
        materials->propMaterial = propsMat.get();
        materials->waterMaterial = waterMat.get();

        engine::GameObject& sandObject = engine::GameObject::Create("Sandbanks", &root->transform());
        sandbanker = &sandObject.AddComponent<Sandbanker>();
        sandbanker->graph = &graph;
        sandbanker->worldMeshes = &worldMeshes;
        sandbanker->moduleLibrary = &library.lib;

        engine::GameObject& builderObject = engine::GameObject::Create("ModuleBuilder", &root->transform());
        builder = &builderObject.AddComponent<ModuleBuilder>();
        builder->moduleLibrary = &library.lib;
        builder->bigMeshMaster = meshes;
        builder->materialMaster = materials;
        builder->sandbanker = sandbanker;
        builder->manySoundsManager = &sounds;
        builder->propPlacer = &props;
        builder->graph = &graph;
        builder->worldMeshes = &worldMeshes;
        // Passed by address, so a test can flip dimmed after construction.
        builder->isDimmed = &dimmed;
        builder->OnStart();
    }

    // Matches by address, not by name, so a separate material called "House" is not found. With no
    // match it throws, and so do the counts below.
    BigMeshGroup& Group(const engine::Material& m) const {
        for (BigMeshGroup* g : meshes->bigMeshGroups)
            if (g->material == &m) return *g;
        throw std::runtime_error("no group");
    }
    // Vertices in use in a material's combined meshes.
    int LiveVertices(const engine::Material& m) const {
        // Slots on the free list were created but are not in use: 9 created with 3 available gives
        // 6.
        int n = 0;
        for (const BigMesh* b : Group(m).bigMeshes) n += b->createdCount - static_cast<int>(b->availableIndexes.size());
        return n;
    }
    // Triangles in use (freed ones stay as zeros until trimmed).
    int LiveTriangles(const engine::Material& m) const {
        // The index list counts three entries per triangle while the free list counts whole
        // triangles: 12 indexes with 1 freed gives 4 - 1 = 3.
        int n = 0;
        for (const BigMesh* b : Group(m).bigMeshes)
            n += static_cast<int>(b->tris.size() / 3) - static_cast<int>(b->availableTris.size());
        return n;
    }
};

}  // namespace KestrowTest
