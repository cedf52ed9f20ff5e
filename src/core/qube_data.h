#pragma once
// What the architecture generation keeps in, and asks of, one cell of the voxel graph.
//
// The graph's cell type derives from QubeData (so a QubeData* handed out by the graph can be cast
// back to the graph's own cell) and implements IQubeTopology for the neighbour look-ups. The
// solver, the decor pass and the module builder see cells only through these two, which lets
// them run on synthetic grids as well as on the real graph.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include <glm/vec3.hpp>

#include "core/byte_qube.h"
#include "core/module_math.h"
#include "core/oriented_module.h"
#include "core/side_profile.h"

namespace Kestrow::Graphs {

// One candidate of a cell: the module's profile in its orientation, the oriented module and the
// cost that orders the candidates (smaller first).
struct OrientedModuleSides {
    SideProfile sides;
    Modules::OrientedModule orientedModule;
    float cost = 0.0f;

    int CompareTo(const OrientedModuleSides& other) const {
        return cost < other.cost ? -1 : (cost > other.cost ? 1 : 0);
    }
    friend bool operator<(const OrientedModuleSides& a, const OrientedModuleSides& b) { return a.cost < b.cost; }
};

struct QubeData {
    // One neighbour: the cell and the side index of the shared side as the neighbour sees it.
    // No neighbour is (nullptr, -1), the signed form of 255.
    struct Relation {
        QubeData* qube = nullptr;
        int8_t indexInOther = -1;

        bool exists() const { return indexInOther != -1; }
        static Relation empty() { return Relation(); }
    };

    // Relations on sides 0 to 3 (the square's edges), 4 (down) and 5 (up).
    struct Relation6 {
        Relation r[6];

        // Sides 0 to 5; any other index throws std::out_of_range.
        Relation& operator[](int key) {
            if (key < 0 || key > 5) {
                throw std::out_of_range("Relation6 index out of range");
            }
            return r[key];
        }
        const Relation& operator[](int key) const { return const_cast<Relation6&>(*this)[key]; }
    };

    // Written by the graph.
    // Bit i (0 to 3) set: a voxel at square corner i on the level below; bit 4 + i: on this level.
    // A level-0 cell always has bits 0 to 3 set.
    uint8_t voxelCount = 0;
    // Even while the cell lives in the graph, odd while it waits in the pool; it changes on every
    // reuse so that queued references to an earlier life are recognised as stale.
    uint32_t existanceIndex = 0;
    ByteQube cornerValues = ByteQube(ModuleMath::emptyByte);

    // Solver and decor pass.
    uint8_t sideVariationMask = 0;
    uint8_t decorSideVariationMask = 0;
    // Index of the cell's corner lookup in the module library; -1 for none.
    int32_t possibleModuleListIndex = -1;
    // Propagation stamp: epoch base + 0 queued, + 1 filled, + 2 settled, + 3 decor filled.
    uint16_t lastPropagation = 0;
    float cost = 0.0f;
    // Candidates in ascending cost; after the decor pass entry 0 is the settled module and
    // entries 1 and up the chosen decor pieces.
    std::vector<OrientedModuleSides> possibleModules;

    // Module builder.
    bool awaitingRebuilding = false;
    bool awaitingGrass = false;
    bool awaitingModuleClearing = false;

    bool empty() const { return possibleModuleListIndex == -1; }
    bool fullyCovered() const { return voxelCount == 255; }
};

// The graph as the architecture generation sees it.
class IQubeTopology {
public:
    virtual ~IQubeTopology() = default;

    // Neighbours on the sides selected by mask (bit s for side s); unselected or missing sides
    // are empty. A lateral neighbour exists when the square across the edge has a cell at this
    // cell's level; down and up are the cells below and above in the same square.
    virtual QubeData::Relation6 GetQubeRelation6(const QubeData& qube, uint8_t mask) const = 0;
    // The neighbour on one side 0 to 5.
    virtual QubeData::Relation GetQubeRelation(const QubeData& qube, int8_t index) const = 0;
    // The cell's level: its index among the cells of its square, 0 at the bottom.
    virtual int GetLevel(const QubeData& qube) const = 0;
    // World position of the cell: its square's position with y = level.
    virtual glm::vec3 GetWorldPosition(const QubeData& qube) const = 0;
    // Every cell of every live square; cells waiting in the pool are not visited.
    virtual void ForEachLiveQube(const std::function<void(QubeData&)>& visit) = 0;
};

}  // namespace Kestrow::Graphs
