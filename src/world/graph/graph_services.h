#pragma once
// What the voxel graph tells the architecture generation. The solver, the module builder and the
// sand banks live above the world, so the graph holds them through these; the links at the end
// adapt the real components without this library knowing their types.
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

// Adapters for components with the matching member functions, made where the world is put
// together: GraphSolverLink<WaveFunctionCollapse> link(&solver); graph.waveFunctionCollapse = &link;
template <class Solver>
class GraphSolverLink final : public IGraphSolver {
public:
    explicit GraphSolverLink(Solver* solver) : solver(solver) {}
    void QubeUpdated(QubeData& qube) override { solver->QubeUpdated(qube); }
    void QubeRemoved(QubeData& qube, uint8_t sideMask) override { solver->QubeRemoved(qube, sideMask); }
    void IteratePropagationCount() override { solver->IteratePropagationCount(); }

private:
    Solver* solver;
};

template <class Builder>
class GraphModuleBuilderLink final : public IGraphModuleBuilder {
public:
    explicit GraphModuleBuilderLink(Builder* builder) : builder(builder) {}
    void MarkQubeForDeconstruction(QubeData& qube) override { builder->MarkQubeForDeconstruction(qube); }
    int GetModuleContainerCount(const QubeData& qube) const override { return builder->GetModuleContainerCount(qube); }
    void MarkModuleContainerForDeconstruction(QubeData& qube, int position) override {
        builder->MarkModuleContainerForDeconstruction(qube, position);
    }

private:
    Builder* builder;
};

template <class Sandbanker>
class GraphSandbanksLink final : public IGraphSandbanks {
public:
    explicit GraphSandbanksLink(Sandbanker* sandbanker) : sandbanker(sandbanker) {}
    void Reset() override { sandbanker->Reset(); }

private:
    Sandbanker* sandbanker;
};

}  // namespace Kestrow::Graphs
