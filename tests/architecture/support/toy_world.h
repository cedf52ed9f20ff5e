#pragma once
// A synthetic voxel world for the solver: a regular grid of squares with voxel columns at its
// vertices, a recording module builder, and a toy module library whose side profiles follow from
// which corners of a face are solid, so any build has a fitting solution. Shared by the tests and
// the benchmark.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "architecture/module_library.h"
#include "architecture/wave_function_collapse.h"
#include "core/module_math.h"
#include "core/qube_data.h"

namespace KestrowTest {

using Kestrow::ByteQube;
using Kestrow::ModuleMath;
using Kestrow::SideProfile;
using Kestrow::WaveFunctionCollapse;
using Kestrow::Graphs::OrientedModuleSides;
using Kestrow::Graphs::QubeData;
using Kestrow::Modules::ModuleLibrary;
using Kestrow::Modules::OrientedModule;

constexpr uint8_t noVoxel = ModuleMath::emptyByte;

// Squares (i, j) for 0 <= i < width, 0 <= j < depth, with corners 0..3 at vertices (i, j),
// (i + 1, j), (i + 1, j + 1), (i, j + 1); side k runs from corner k to corner k + 1, so the
// neighbour across side k is the square across that edge, which sees it as side (k + 2) % 4.
// Voxel columns stand at the vertices, and each square keeps its cells by level up to date
// from them, queueing the cells that changed for the solver as the graph's work loop does.
// The real graph has a square around every vertex that carries voxels; here that holds only for
// inner vertices, so voxels go on vertices 1 to width - 1 (and 1 to depth - 1) only.
//
// Self says where a square keeps its cells and how a cell names its square:
//   std::vector<Cell*>& CellsOf(int s) (and const), int SquareOf(const Cell&) (-1: none),
//   void PlaceCell(Cell&, int s) (s = -1: taken off), std::unique_ptr<Cell> MakeCell().
template <class Cell, class Self>
class VoxelLattice : public Kestrow::Graphs::IQubeTopology {
public:
    VoxelLattice(int width, int depth)
        : width(width), depth(depth), columns(static_cast<size_t>((width + 1) * (depth + 1))) {
        for (auto& column : columns) column.fill(noVoxel);
    }

    int width;
    int depth;
    // Per vertex, the code of the voxel at each height (15 at height 0), noVoxel where none stands.
    std::vector<std::array<uint8_t, 64>> columns;
    std::vector<std::unique_ptr<Cell>> storage;
    std::vector<Cell*> pool;
    // Cells changed since the last hand-over, in the order they changed.
    std::vector<Cell*> queue;

    WaveFunctionCollapse* solver = nullptr;
    WaveFunctionCollapse::IModuleBuilder* builder = nullptr;

    int Vertex(int x, int z) const { return z * (width + 1) + x; }
    int SquareIndex(int i, int j) const { return j * width + i; }
    std::array<int, 4> SquareCorners(int s) const {
        const int i = s % width, j = s / width;
        return {Vertex(i, j), Vertex(i + 1, j), Vertex(i + 1, j + 1), Vertex(i, j + 1)};
    }
    // The square across side k of square s, -1 outside the grid.
    int SquareAcross(int s, int k) const {
        const int i = s % width, j = s / width;
        const int di[4] = {0, 1, 0, -1};
        const int dj[4] = {-1, 0, 1, 0};
        const int ni = i + di[k], nj = j + dj[k];
        if (ni < 0 || nj < 0 || ni >= width || nj >= depth) return -1;
        return SquareIndex(ni, nj);
    }
    bool HasVoxel(int vertex, int height) const {
        return columns[static_cast<size_t>(vertex)][static_cast<size_t>(height)] != noVoxel;
    }

    // Rebuilds every square's cells from the columns, queueing what changed.
    void RefreshAll() {
        for (int s = 0; s < width * depth; s++) RefreshSquare(s);
    }
    // The squares around vertex (x, z), after its column changed.
    void Refresh(int x, int z) {
        for (int j = z - 1; j <= z; j++) {
            for (int i = x - 1; i <= x; i++) {
                if (i >= 0 && j >= 0 && i < width && j < depth) RefreshSquare(SquareIndex(i, j));
            }
        }
    }

    // Hands every changed live cell to the solver, as the graph's work loop does.
    void Flush() {
        for (Cell* qube : queue) {
            if (self().SquareOf(*qube) >= 0) solver->QubeUpdated(*qube);
        }
        queue.clear();
    }

    // IQubeTopology
    QubeData::Relation6 GetQubeRelation6(const QubeData& qube, uint8_t mask) const override {
        QubeData::Relation6 out;
        for (int side = 0; side < 6; side++) {
            if (mask & (1u << side)) out.r[side] = GetQubeRelation(qube, static_cast<int8_t>(side));
        }
        return out;
    }
    QubeData::Relation GetQubeRelation(const QubeData& qube, int8_t index) const override {
        const Cell& cell = static_cast<const Cell&>(qube);
        const int square = self().SquareOf(cell);
        const auto& own = self().CellsOf(square);
        const size_t level = static_cast<size_t>(cell.level);
        if (index == 4) return level > 0 ? QubeData::Relation{own[level - 1], 5} : QubeData::Relation{};
        if (index == 5) return level + 1 < own.size() ? QubeData::Relation{own[level + 1], 4} : QubeData::Relation{};
        const int other = SquareAcross(square, index);
        if (other < 0 || self().CellsOf(other).size() <= level) return {};
        return {self().CellsOf(other)[level], static_cast<int8_t>((index + 2) % 4)};
    }
    int GetLevel(const QubeData& qube) const override { return static_cast<const Cell&>(qube).level; }
    void ForEachLiveQube(const std::function<void(QubeData&)>& visit) override {
        for (int s = 0; s < width * depth; s++)
            for (Cell* qube : self().CellsOf(s)) visit(*qube);
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
    const Self& self() const { return static_cast<const Self&>(*this); }

    int WantedCellCount(int s) const {
        int top = -1;
        for (const int v : SquareCorners(s)) {
            for (int h = 63; h > top; h--) {
                if (HasVoxel(v, h)) {
                    top = h;
                    break;
                }
            }
        }
        return top < 0 ? 0 : top + 2;
    }

    void RefreshSquare(int s) {
        auto& own = self().CellsOf(s);
        const int wanted = WantedCellCount(s);
        if (static_cast<int>(own.size()) > wanted) {
            uint8_t sideMask = 0x10;
            for (int k = 0; k < 4; k++) {
                if (SquareAcross(s, k) >= 0) sideMask |= static_cast<uint8_t>(1u << k);
            }
            while (static_cast<int>(own.size()) > wanted) {
                Cell* qube = own.back();
                if (solver) solver->QubeRemoved(*qube, sideMask);
                if (builder) {
                    for (int p = builder->GetModuleContainerCount(*qube) - 1; p >= 0; p--)
                        builder->MarkModuleContainerForDeconstruction(*qube, p);
                }
                qube->lastPropagation = 0;
                qube->existanceIndex++;
                self().PlaceCell(*qube, -1);
                own.pop_back();
                pool.push_back(qube);
            }
        }
        while (static_cast<int>(own.size()) < wanted) {
            Cell* qube;
            if (!pool.empty()) {
                qube = pool.back();
                pool.pop_back();
                qube->existanceIndex++;
            } else {
                storage.push_back(self().MakeCell());
                qube = storage.back().get();
            }
            self().PlaceCell(*qube, s);
            qube->level = static_cast<int>(own.size());
            qube->lastPropagation = 0;
            qube->voxelCount = 0;
            qube->cornerValues = ByteQube(noVoxel);
            own.push_back(qube);
            queue.push_back(qube);
        }
        const std::array<int, 4> corners = SquareCorners(s);
        for (Cell* qube : own) {
            ByteQube codes;
            uint8_t count = 0;
            for (int c = 0; c < 4; c++) {
                const auto& column = columns[static_cast<size_t>(corners[static_cast<size_t>(c)])];
                const uint8_t bottom =
                    qube->level == 0 ? ModuleMath::waterByte : column[static_cast<size_t>(qube->level - 1)];
                const uint8_t top = column[static_cast<size_t>(qube->level)];
                codes[c] = bottom;
                codes[c + 4] = top;
                if (bottom != noVoxel) count |= static_cast<uint8_t>(1u << c);
                if (top != noVoxel) count |= static_cast<uint8_t>(1u << (c + 4));
            }
            if (!(codes == qube->cornerValues) || count != qube->voxelCount) {
                qube->cornerValues = codes;
                qube->voxelCount = count;
                if (std::find(queue.begin(), queue.end(), qube) == queue.end()) queue.push_back(qube);
            }
        }
    }
};

struct ToyQube : QubeData {
    int square = -1;
    int level = 0;
};

// The solver's world: the lattice with plain cells, placed at 1.1 spacing.
class ToyGrid : public VoxelLattice<ToyQube, ToyGrid> {
public:
    ToyGrid(int width, int depth) : VoxelLattice(width, depth), cells(static_cast<size_t>(width * depth)) {}

    // Per square, its cells by level.
    std::vector<std::vector<ToyQube*>> cells;

    void SetVoxel(int x, int z, int height, uint8_t type) {
        columns[static_cast<size_t>(Vertex(x, z))][static_cast<size_t>(height)] =
            height == 0 ? ModuleMath::groundByte : type;
        Refresh(x, z);
    }
    void ClearVoxel(int x, int z, int height) {
        columns[static_cast<size_t>(Vertex(x, z))][static_cast<size_t>(height)] = noVoxel;
        Refresh(x, z);
    }

    std::vector<ToyQube*> LiveCells() const {
        std::vector<ToyQube*> out;
        for (const auto& square : cells) out.insert(out.end(), square.begin(), square.end());
        return out;
    }

    ToyQube* Cell(int i, int j, int level) const {
        const auto& square = cells[static_cast<size_t>(SquareIndex(i, j))];
        return level < static_cast<int>(square.size()) ? square[static_cast<size_t>(level)] : nullptr;
    }

    glm::vec3 GetWorldPosition(const QubeData& qube) const override {
        const ToyQube& cell = static_cast<const ToyQube&>(qube);
        const int i = cell.square % width, j = cell.square / width;
        return glm::vec3(static_cast<float>(i) * 1.1f + 0.55f, static_cast<float>(cell.level),
                         static_cast<float>(j) * 1.1f + 0.55f);
    }

    // The lattice's hooks.
    std::vector<ToyQube*>& CellsOf(int s) { return cells[static_cast<size_t>(s)]; }
    const std::vector<ToyQube*>& CellsOf(int s) const { return cells[static_cast<size_t>(s)]; }
    static int SquareOf(const ToyQube& cell) { return cell.square; }
    static void PlaceCell(ToyQube& cell, int s) { cell.square = s; }
    static std::unique_ptr<ToyQube> MakeCell() {
        auto cell = std::make_unique<ToyQube>();
        cell->possibleModuleListIndex = 0;
        return cell;
    }
};

// Keeps, per cell, the oriented modules of its containers (position 0 the main module) and
// counts what the solver asked for.
class RecordingBuilder : public WaveFunctionCollapse::IModuleBuilder {
public:
    std::map<const QubeData*, std::vector<OrientedModule>> containers;
    int applyCalls = 0;
    int builds = 0;
    int decorCalls = 0;
    int deconstructions = 0;
    std::vector<const QubeData*> applied;

    void ApplyModule(QubeData& qube, const OrientedModuleSides& possibleModule) override {
        applyCalls++;
        applied.push_back(&qube);
        const OrientedModule m = possibleModule.orientedModule;
        auto& list = containers[&qube];
        if (m.moduleIndex == 0 || qube.fullyCovered()) {
            deconstructions += static_cast<int>(list.size());
            list.clear();
            return;
        }
        if (!list.empty() && list[0] == m) return;
        builds++;
        if (list.empty()) {
            list.push_back(m);
        } else {
            list[0] = m;
        }
    }
    void ApplyDecor(QubeData& qube) override {
        decorCalls++;
        auto& list = containers[&qube];
        if (list.empty()) return;
        list.resize(1);
        for (size_t i = 1; i < qube.possibleModules.size(); i++) list.push_back(qube.possibleModules[i].orientedModule);
    }
    int GetModuleContainerCount(const QubeData& qube) const override {
        const auto it = containers.find(&qube);
        return it == containers.end() ? 0 : static_cast<int>(it->second.size());
    }
    OrientedModule GetModuleContainerModule(const QubeData& qube, int position) const override {
        return containers.at(&qube).at(position);
    }
    void MarkModuleContainerForDeconstruction(QubeData& qube, int position) override {
        auto& list = containers[&qube];
        list.erase(list.begin() + position);
        deconstructions++;
    }
};

// The toy library. A face's profile value comes from which of its four corners are solid:
// 0 when none, 1 when all, otherwise a code of the pattern read in the face's own corner order, so
// the two cells sharing a face always agree on it. Faces with some solid corners come in two
// styles (the pattern code, or 100 more); a module uses one style on all its faces, and which style
// is cheaper depends on the pattern, so neighbouring cells disagree about their favourite and the
// solver has to settle on one style per connected group. Decor: two unconstrained pieces (a flag
// and a pricier antenna that overlaps it) on every module with geometry.
class ToyLibrary {
public:
    ModuleLibrary lib;

    static constexpr int flagDecor = 0;
    static constexpr int antennaDecor = 1;

    ToyLibrary() {
        lib.sideLookups.push_back(SideProfile());  // profile 0: open all round
        lib.modules.emplace_back();                // module 0: no geometry
        lib.waterSides = {FaceValue(0x3, 0), FaceValue(0x3, 1)};
        lib.materialNames = {"house"};
        lib.propNames = {"flag"};
        for (int d = 0; d < 2; d++) {
            Kestrow::DecorModule decor;
            decor.cost = static_cast<int16_t>(2 + d);
            lib.decorModules.push_back(decor);
        }
        // The decor pass composes each piece's orientation with the module's before it compares.
        for (int o = 0; o < 8; o++) {
            const OrientedModule flag(flagDecor, static_cast<uint8_t>(0x10 | ModuleMath::MulOrientations(o, 0)));
            const OrientedModule antenna(antennaDecor, static_cast<uint8_t>(0x10 | ModuleMath::MulOrientations(o, 1)));
            lib.decorOverlaps.push_back(ModuleMath::GetBidirectionalHash(flag, antenna));
        }
        std::sort(lib.decorOverlaps.begin(), lib.decorOverlaps.end());
        lib.Setup();
    }

    static uint16_t FaceValue(int bits, int style) {
        if (bits == 0) return 0;
        if (bits == 15) return 1;
        return static_cast<uint16_t>(2 + bits + 100 * style);
    }
    static uint16_t CapValue(int bits) {
        if (bits == 0) return 0;
        if (bits == 15) return 1;
        return static_cast<uint16_t>(20 + bits);
    }

    static SideProfile ProfileFor(const ByteQube& key, int style) {
        const std::array<uint8_t, 8> codes = key.Bytes();
        auto solid = [&](int c) { return codes[c] != noVoxel ? 1 : 0; };
        SideProfile p;
        uint16_t show[4], back[4];
        for (int k = 0; k < 4; k++) {
            const int a = k, b = (k + 1) % 4;
            const int own = solid(a) | solid(b) << 1 | solid(a + 4) << 2 | solid(b + 4) << 3;
            const int seen = solid(b) | solid(a) << 1 | solid(b + 4) << 2 | solid(a + 4) << 3;
            show[k] = FaceValue(own, style);
            back[k] = FaceValue(seen, style);
        }
        p.v00 = show[0];
        p.v01 = back[0];
        p.v10 = show[1];
        p.v11 = back[1];
        p.v20 = show[2];
        p.v21 = back[2];
        p.v30 = show[3];
        p.v31 = back[3];
        p.v4 = CapValue(solid(0) | solid(1) << 1 | solid(2) << 2 | solid(3) << 3);
        p.v5 = CapValue(solid(4) | solid(5) << 1 | solid(6) << 2 | solid(7) << 3);
        return p;
    }

    // The canonical key of a cell's codes, as the solver computes it.
    static ByteQube KeyOf(const ByteQube& codes) {
        return ModuleMath::GetIndexedMaterials(ModuleMath::MarkHiddenCornersAmbigous(codes));
    }

    // Makes sure the library has a lookup for the cell's pattern. Lookups are only appended, so
    // indexes the solver already holds stay valid.
    void Ensure(const ByteQube& codes) {
        if (codes == ModuleMath::anyByteQube) return;
        const ByteQube key = KeyOf(codes);
        if (lib.FindCornerLookup(key) >= 0) return;
        Kestrow::Modules::CornerLookup lookup;
        lookup.values = key;
        const uint8_t orientation = static_cast<uint8_t>(static_cast<uint32_t>(key.cost()) % 8u);
        if (key == ByteQube(noVoxel)) {
            lookup.orientedModules.push_back(OrientedModule(0, orientation));
        } else {
            const SideProfile plain = ProfileFor(key, 0);
            const SideProfile styled = ProfileFor(key, 1);
            const bool styleFree = plain == styled;
            const uint16_t plainIndex = AddProfile(plain);
            const uint16_t styledIndex = styleFree ? plainIndex : AddProfile(styled);
            // The costlier style is listed first so that, for style-free patterns, the cheaper
            // one has to replace it inside the profile group.
            const bool styledCheaper = (static_cast<uint32_t>(key.cost()) >> 3) % 2 == 0;
            const uint16_t first = AddModule(plainIndex, styledCheaper ? 2 : 1);
            const uint16_t second = AddModule(styledIndex, styledCheaper ? 1 : 2);
            lookup.orientedModules.push_back(OrientedModule(first, orientation));
            lookup.orientedModules.push_back(OrientedModule(second, orientation));
        }
        lib.cornerLookups.push_back(lookup);
        lib.cornerDict.emplace(key, static_cast<int32_t>(lib.cornerLookups.size() - 1));
    }

    void EnsureAll(const ToyGrid& grid) {
        for (const ToyQube* qube : grid.LiveCells()) Ensure(qube->cornerValues);
    }

    // The profile a cell's settled module must show: its pattern's, in either style.
    static bool StyleOf(const SideProfile& sides, const ByteQube& codes, int& style) {
        const ByteQube key = KeyOf(codes);
        for (int s = 0; s < 2; s++) {
            if (sides == ProfileFor(key, s)) {
                style = s;
                return true;
            }
        }
        return false;
    }

private:
    std::map<std::array<uint16_t, 10>, uint16_t> profileIndex;

    uint16_t AddProfile(const SideProfile& p) {
        const std::array<uint16_t, 10> key = {p.v00, p.v01, p.v10, p.v11, p.v20, p.v21, p.v30, p.v31, p.v4, p.v5};
        const auto it = profileIndex.find(key);
        if (it != profileIndex.end()) return it->second;
        lib.sideLookups.push_back(p);
        const uint16_t index = static_cast<uint16_t>(lib.sideLookups.size() - 1);
        profileIndex.emplace(key, index);
        return index;
    }

    uint16_t AddModule(uint16_t profile, int16_t cost) {
        Kestrow::Module module;
        module.cost = cost;
        module.profileIndexes.fill(profile);
        module.decorModules = {OrientedModule(flagDecor, 0x10), OrientedModule(antennaDecor, 0x11)};
        lib.modules.push_back(module);
        return static_cast<uint16_t>(lib.modules.size() - 1);
    }
};

// Runs the solver's pipeline states in order until each reports it is done, as the world does
// after an edit: intake, propagation and collapse, decor, counter reset.
inline void RunPipeline(WaveFunctionCollapse& solver) {
    while (solver.Iterate0()) {
    }
    while (solver.Iterate1()) {
    }
    while (solver.IterateDecor()) {
    }
    solver.ResetPropagationCounter();
    solver.LaterUpdate();
}

// A seeded random town: voxel columns of random height at random vertices, with ground first.
inline void BuildRandomTown(ToyGrid& grid, uint32_t seed, int voxelCount, int maxHeight) {
    std::mt19937 random(seed);
    int placed = 0;
    int guard = 0;
    while (placed < voxelCount && guard++ < voxelCount * 50) {
        const int x = 1 + static_cast<int>(random() % static_cast<uint32_t>(grid.width - 1));
        const int z = 1 + static_cast<int>(random() % static_cast<uint32_t>(grid.depth - 1));
        const int v = grid.Vertex(x, z);
        int h = 0;
        while (h < maxHeight && grid.HasVoxel(v, h)) h++;
        if (h >= maxHeight) continue;
        // Stacks lean low; a colour per column keeps patterns varied but not endless.
        const uint8_t colour = static_cast<uint8_t>((x * 7 + z * 3) % 5);
        grid.columns[v][h] = h == 0 ? ModuleMath::groundByte : colour;
        placed++;
    }
    grid.RefreshAll();
}

}  // namespace KestrowTest
