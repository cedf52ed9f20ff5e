#pragma once
// What the voxel graph tells the architecture generation. The solver, the module builder and the
// sand banks live above the world and implement these; the graph holds them by interface.
//
// The occlusion baker and the click effect are the presentation's own interfaces (IAoBaker,
// IClickEffect in services/presentation/presentation_services.h).
#include <cstdint>

#include "core/qube_data.h"

namespace Kestrow::Graphs {

class IGraphSolver {
public:
    virtual ~IGraphSolver() = default;
    // A live cell whose codes or neighbours changed.
    virtual void QubeUpdated(QubeData& qube) = 0;
    // A cell about to leave its square; sideMask holds the sides whose neighbours need a refill.
    virtual void QubeRemoved(QubeData& qube, uint8_t sideMask) = 0;
    // Opens a new propagation epoch (a load advances it on every replay step).
    virtual void IteratePropagationCount() = 0;
};

class IGraphModuleBuilder {
public:
    virtual ~IGraphModuleBuilder() = default;
    // Retires every module container of a cell that leaves the graph. The graph parks the cell
    // itself afterwards.
    virtual void MarkQubeForDeconstruction(QubeData& qube) = 0;
    virtual int GetModuleContainerCount(const QubeData& qube) const = 0;
    virtual void MarkModuleContainerForDeconstruction(QubeData& qube, int position) = 0;
};

class IGraphSandbanks {
public:
    virtual ~IGraphSandbanks() = default;
    // The shore must be rebuilt: a ground voxel came or went.
    virtual void Reset() = 0;
};

}  // namespace Kestrow::Graphs
