/*
 * Turns voxel codes written into TownGrid into solved modules, combined meshes and a sand bank.
 * Column or Voxel writes the codes; Solve then refreshes the grid, runs the solver, flushes, runs
 * the pipeline and drains the sand and mesh loops. TownRig holds the grid, solver, sounds and
 * world meshes by value and gives their addresses to components under one root object, so a rig
 * has to stay where it was made while those components are in use. TownProps goes on top when a
 * test wants real props: it puts a PropPlacer in place of the recording one and answers that
 * placer's questions about cells from the rig.
 */
#pragma once
// Small towns built with the generated library through the real solver, module builder, combined
// meshes and sand banks, on a grid of squares laid out like the game's: corners go round each
// square clockwise in the plane, so the square frames mirror as the real grid's do, and the
// vertices are jittered a little so that nothing relies on right angles.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "architecture/props/prop_cells.h"
#include "architecture/props/prop_placer.h"
#include "architecture/props/prop_templates.h"
#include "architecture/support/geometry_world.h"
#include "architecture/support/toy_world.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "presentation/world_materials.h"
#include "tools/modgen/library.h"
#include "world/graph/graph_types.h"

namespace KestrowTest {

// Generated on the first call and kept until the program ends, so rigs can store plain pointers
// into it and a run of many towns pays for the generation once.
inline const Kestrow::Modules::Processing::GeneratedLibrary& GeneratedLibraryForTowns() {
    static const Kestrow::Modules::Processing::GeneratedLibrary gen = Kestrow::Modules::Processing::GenerateLibrary();
    return gen;
}

// A grid of squares whose cells are the voxel graph's own cell and square records (prop
// placement reads those), with voxel columns at the vertices. Voxels go on inner vertices only.
class TownGrid : public VoxelLattice<Kestrow::Graphs::Qube, TownGrid>, public Kestrow::Graphs::IBuilderGraph {
public:
    using Qube = Kestrow::Graphs::Qube;
    using Square = Kestrow::Graphs::Square;

    // The base class is built first, so columns already has its size when the vectors here copy
    // it. For 14 by 14 squares that means 15 by 15 = 225 vertices and 196 squares.
    TownGrid(int width, int depth, float jitter)
        : VoxelLattice(width, depth),
          plane(columns.size()),
          corners(columns.size()),
          squares(static_cast<size_t>(width * depth)) {
        for (int z = 0; z <= depth; z++) {
            for (int x = 0; x <= width; x++) {
                // The jitter is a hash of the vertex position, not a random draw, so a town has
                // the same shape in each run and a failure can be repeated.
                const uint32_t h = static_cast<uint32_t>(x * 73856093) ^ static_cast<uint32_t>(z * 19349663);
                // The low byte moves x and the next byte moves z, each mapped from 0..255 to
                // -jitter..+jitter. At vertex (0, 0) the hash is 0, so with a jitter of 0.12 both
                // offsets are -0.12.
                const float jx = (static_cast<float>(h & 0xFF) / 255.0f - 0.5f) * 2.0f * jitter;
                const float jz = (static_cast<float>((h >> 8) & 0xFF) / 255.0f - 0.5f) * 2.0f * jitter;
                // The lattice's x runs along the world's z and its z along the world's x: each
                // square's corners then turn clockwise seen from above, as in the game's grid.
                const size_t v = static_cast<size_t>(Vertex(x, z));
                plane[v] = glm::vec2(static_cast<float>(z) + jz, static_cast<float>(x) + jx);
                // The y of the plane vector is the world z. Corners lie at height zero;
                // GetWorldPosition adds the level for a cell.
                corners[v].position = glm::vec3(plane[v].x, 0.0f, plane[v].y);
            }
        }
        // This needs the loop above to be finished, because Corner reads the jittered plane
        // positions of all four vertices.
        for (int s = 0; s < width * depth; s++) {
            Square& sq = squares[static_cast<size_t>(s)];
            const std::array<int, 4> c = SquareCorners(s);
            // These point into the corners vector, so it must not grow after this, and a copy of
            // the grid would still point at the corners of the first one.
            sq.c0 = &corners[static_cast<size_t>(c[0])];
            sq.c1 = &corners[static_cast<size_t>(c[1])];
            sq.c2 = &corners[static_cast<size_t>(c[2])];
            sq.c3 = &corners[static_cast<size_t>(c[3])];
            // One call gives both the frames and the centre: sq.position goes in by address to be
            // filled, and Centroid and GetWorldPosition read it later.
            const Kestrow::Graphs::SquareFrames f =
                FramesForQuad(Corner(s, 0), Corner(s, 1), Corner(s, 2), Corner(s, 3), &sq.position);
            sq.m0 = f.m0;
            sq.m1 = f.m1;
            sq.m2 = f.m2;
            sq.m3 = f.m3;
            sq.live = true;
        }
    }

    std::vector<glm::vec2> plane;  // per vertex, the world (x, z)
    std::vector<Kestrow::Graphs::Corner> corners;
    std::vector<Square> squares;

    // Pointer arithmetic, so the square must be an element of this grid's own vector.
    int IndexOf(const Square* sq) const { return static_cast<int>(sq - squares.data()); }
    // The jittered world (x, z) of corner k, with k from 0 to 3 in the order of SquareCorners.
    glm::vec2 Corner(int square, int k) const {
        return plane[static_cast<size_t>(SquareCorners(square)[static_cast<size_t>(k)])];
    }
    glm::vec3 Centroid(int square) const { return squares[static_cast<size_t>(square)].position; }

    // Changes the stored code and nothing else; Solve's RefreshAll comes after the edits for that
    // reason. The indices are not checked, so x, z and height must lie within the lattice.
    void Set(int x, int z, int height, uint8_t code) {
        columns[static_cast<size_t>(Vertex(x, z))][static_cast<size_t>(height)] = code;
    }

    // One level is one world unit: a cell at level 3 sits 3 above its square's centre. The cell
    // must be placed on a square, since PlaceCell can leave the pointer null.
    glm::vec3 GetWorldPosition(const QubeData& qube) const override {
        const Qube& cell = static_cast<const Qube&>(qube);
        return cell.square->position + glm::vec3(0.0f, static_cast<float>(cell.level), 0.0f);
    }

    // IBuilderGraph (the level is the lattice's)
    int GetLevel(const QubeData& qube) const override { return VoxelLattice::GetLevel(qube); }
    // The frames are stored per square, so cells stacked on one square share them whatever their
    // level.
    Kestrow::Graphs::SquareFrames GetSquareFrames(const QubeData& qube) const override {
        const Square& sq = *static_cast<const Qube&>(qube).square;
        return Kestrow::Graphs::SquareFrames{sq.m0, sq.m1, sq.m2, sq.m3};
    }
    glm::vec3 GetQubeNormal(const QubeData&) const override { return glm::vec3(0.0f, 0.0f, 1.0f); }
    int GetSquareCount() const override { return width * depth; }
    // An index out of range returns false and leaves out untouched. Otherwise out is reset first,
    // so nothing from an earlier square stays in it.
    bool GetShoreSquare(int index, Kestrow::Graphs::ShoreSquare& out) const override {
        if (index < 0 || index >= width * depth) return false;
        const Square& sq = squares[static_cast<size_t>(index)];
        out = Kestrow::Graphs::ShoreSquare();
        // A square without cells is still described, with a null qube.
        out.qube = sq.cells.empty() ? nullptr : sq.cells[0];
        out.frames = Kestrow::Graphs::SquareFrames{sq.m0, sq.m1, sq.m2, sq.m3};
        out.localToWorld = glm::translate(glm::mat4(1.0f), sq.position);
        const std::array<int, 4> cs = SquareCorners(index);
        for (int k = 0; k < 4; k++) {
            const int v = cs[static_cast<size_t>(k)];
            // Undoes the row by row vertex numbering. With a width of 14 a row has 15 vertices, so
            // vertex 31 is vx 1, vz 2.
            const int vx = v % (width + 1), vz = v / (width + 1);
            int ground = 0;  // over the four squares at the vertex, their corners holding ground
            for (int dz = -1; dz <= 1; dz++) {
                for (int dx = -1; dx <= 1; dx++) {
                    const int x = vx + dx, z = vz + dz;
                    if (x < 0 || z < 0 || x > width || z > depth || !HasVoxel(Vertex(x, z), 0)) continue;
                    // Each ground voxel counts once for every square it shares with this vertex:
                    // the vertex itself touches all four, a neighbour along an edge two, a
                    // diagonal one one. Ground everywhere gives 4 + 4 * 2 + 4 * 1 = 16; the vertex
                    // and one edge neighbour alone give 6. Neighbours beyond the grid add nothing.
                    ground += (dx == 0 && dz == 0) ? 4 : (dx == 0 || dz == 0 ? 2 : 1);
                }
            }
            // A full turn is reported for each corner, also for those on the grid's border.
            out.cornerAngle[static_cast<size_t>(k)] = 360.0f;
            out.cornerGroundCoverage[static_cast<size_t>(k)] = static_cast<uint8_t>(ground);
        }
        return true;
    }

    // The lattice's hooks.
    std::vector<Qube*>& CellsOf(int s) { return squares[static_cast<size_t>(s)].cells; }
    const std::vector<Qube*>& CellsOf(int s) const { return squares[static_cast<size_t>(s)].cells; }
    // A cell without a square gives -1, and PlaceCell takes a negative index to clear the square,
    // so the two functions undo each other.
    int SquareOf(const Qube& cell) const { return cell.square ? IndexOf(cell.square) : -1; }
    void PlaceCell(Qube& cell, int s) { cell.square = s < 0 ? nullptr : &squares[static_cast<size_t>(s)]; }
    static std::unique_ptr<Qube> MakeCell() { return std::make_unique<Qube>(); }
};

// The whole road from voxels to combined meshes and the sand bank.
class TownRig {
public:
    TownGrid grid;
    WaveFunctionCollapse solver;
    Kestrow::WorldMaterials materials = Kestrow::WorldMaterials::Make();
    Kestrow::WorldMeshes worldMeshes;
    Kestrow::Fakes::FakeManySoundsManager sounds;
    // The builder's placer until a TownProps replaces it.
    RecordingProps props;
    engine::GameObject* root = nullptr;
    BigMeshMaster* meshes = nullptr;
    Kestrow::MaterialMaster* materialMaster = nullptr;
    ModuleBuilder* builder = nullptr;
    Sandbanker* sandbanker = nullptr;
    engine::MeshFilter* sandFilter = nullptr;
    engine::MeshFilter* waterFilter = nullptr;
    // The builder holds this flag's address, so a test can change it after the rig is made.
    bool dimmed = true;

    // The components get their pointers before their OnStart, and the builder comes late because
    // it needs the mesh, material and sand components. The default of 14 squares leaves inner
    // vertices 1 to 13 in each direction for voxels.
    explicit TownRig(int size = 14, float jitter = 0.12f) : grid(size, size, jitter) {
        const auto& lib = GeneratedLibraryForTowns().library;
        root = &engine::GameObject::Create("Town");
        engine::GameObject& meshObject = engine::GameObject::Create("BigMeshes", &root->transform());
        meshes = &meshObject.AddComponent<BigMeshMaster>();
        meshes->worldMeshes = &worldMeshes;
        meshes->AddGroup("House", materials.house, 0, true);
        meshes->AddGroup("MirrorHouse", materials.mirrorHouse, 0, false);
        meshes->AddGroup("Fence", materials.fence, 0, true);
        meshes->AddGroup("Ground", materials.ground, 0, true);
        meshes->AddGroup("Door", materials.door, 0, true);
        meshes->AddGroup("Window", materials.window, 0, true);
        meshes->AddGroup("Props", materials.props, 0, true);
        meshes->AddGroup("Water", materials.water, 0, true);
        meshes->OnStart();

        materialMaster =
            &engine::GameObject::Create("Materials", &root->transform()).AddComponent<Kestrow::MaterialMaster>();
        materials.AssignTo(*materialMaster);

        engine::GameObject& sandObject = engine::GameObject::Create("Sandbanks", &root->transform());
        sandbanker = &sandObject.AddComponent<Sandbanker>();
        // Sand and shore water are separate objects because each needs its own mesh filter and its
        // own material.
        engine::GameObject& sand = engine::GameObject::Create("Sand", &sandObject.transform());
        sandFilter = &sand.AddComponent<engine::MeshFilter>();
        sand.AddComponent<engine::MeshRenderer>().SetSharedMaterial(materials.sand);
        engine::GameObject& water = engine::GameObject::Create("Shore", &sandObject.transform());
        waterFilter = &water.AddComponent<engine::MeshFilter>();
        water.AddComponent<engine::MeshRenderer>().SetSharedMaterial(materials.water);
        sandbanker->sandMf = sandFilter;
        sandbanker->waterMf = waterFilter;
        sandbanker->graph = &grid;
        sandbanker->worldMeshes = &worldMeshes;
        sandbanker->moduleLibrary = &lib;
        sandbanker->OnStart();

        builder = &engine::GameObject::Create("ModuleBuilder", &root->transform()).AddComponent<ModuleBuilder>();
        builder->moduleLibrary = &lib;
        builder->bigMeshMaster = meshes;
        builder->materialMaster = materialMaster;
        builder->sandbanker = sandbanker;
        builder->manySoundsManager = &sounds;
        builder->propPlacer = &props;
        builder->graph = &grid;
        builder->worldMeshes = &worldMeshes;
        builder->isDimmed = &dimmed;
        builder->OnStart();

        // Grid, solver and builder refer to each other, so they are joined here, once all three
        // exist, with the solver's Setup last.
        grid.solver = &solver;
        grid.builder = builder;
        solver.Setup(&lib, &grid, builder);
    }

    // A voxel column from the ground up to `top` (inclusive), in one colour.
    void Column(int x, int z, int top, uint8_t colour) {
        // Level 0 takes the ground code whatever the colour: a top of 2 writes ground, colour,
        // colour, and a top of 0 writes ground alone. Voxels already above top stay.
        for (int h = 0; h <= top; h++) grid.Set(x, z, h, h == 0 ? Kestrow::ModuleMath::groundByte : colour);
    }
    // Sets one voxel with nothing required below it, so a test can leave gaps or overhangs. At
    // height 0 the colour is ignored.
    void Voxel(int x, int z, int h, uint8_t colour) {
        grid.Set(x, z, h, h == 0 ? Kestrow::ModuleMath::groundByte : colour);
    }

    // Solves and builds everything, as the pipeline would after a load.
    void Solve() {
        // The order matters: the refresh takes in the edited voxels before the solver runs, and
        // the sand bank and meshes are drained after the pipeline has run.
        grid.RefreshAll();
        solver.IteratePropagationCount();
        grid.Flush();
        RunPipeline(solver);
        while (sandbanker->Iterate()) {
        }
        // The callback never asks for a stop, and the loop repeats until OnLateUpdate reports
        // nothing left, so a test sees finished meshes.
        while (meshes->OnLateUpdate([] { return true; })) {
        }
    }
};

// The real prop placer and templates over a town rig.
class TownProps : public Kestrow::Props::IPropCellSource {
public:
    // The placer belongs to its engine object under parent, yet keeps a plain pointer back to this
    // object, and the rig is held by reference. Both must outlive any placing, and this object
    // must not move.
    TownProps(TownRig& rig, engine::GameObject& parent, Kestrow::Props::PropMaterials materials)
        : rig(rig), templates(std::move(materials)) {
        placer =
            &engine::GameObject::Create("PropPlacer", &parent.transform()).AddComponent<Kestrow::Props::PropPlacer>();
        placer->moduleLibrary = &GeneratedLibraryForTowns().library;
        placer->cells = this;
        placer->materialMaster = rig.materialMaster;
        placer->keepGoing = [] { return true; };
        placer->CreateContainers();
        templates.Install(*placer, GeneratedLibraryForTowns().library);
        // From here the builder talks to the real placer, and the rig's RecordingProps hears
        // nothing more from it.
        rig.builder->propPlacer = placer;
    }

    // Places the props of every cell the builder queued.
    void Place() {
        while (rig.builder->Iterate()) {
        }
    }

    // Containers stay with the builder; these calls pass through, so the placer sees what the
    // builder holds at that moment and no copy can go stale.
    int GetModuleContainerCount(const QubeData& qube) const override {
        return rig.builder->GetModuleContainerCount(qube);
    }
    ModuleContainer* GetModuleContainer(QubeData& qube, int position) const override {
        return rig.builder->GetModuleContainer(qube, position);
    }
    const Kestrow::Graphs::Square* GetSquare(const QubeData& qube) const override {
        return static_cast<const Kestrow::Graphs::Qube&>(qube).square;
    }
    const Kestrow::Graphs::IQubeTopology& topology() const override { return rig.grid; }

    TownRig& rig;
    Kestrow::Props::PropTemplates templates;
    Kestrow::Props::PropPlacer* placer = nullptr;
};

}  // namespace KestrowTest
