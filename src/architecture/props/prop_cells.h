#pragma once
// What prop placement reads of a built cell: its module containers (the module builder's), its
// grid square with the corner frames and corners (the graph's), and its neighbours, level and
// world position (the graph's cell topology). The module builder and the graph own all of that;
// placement reads it through IPropCellSource, which PropCellLink implements over the real ones.
#include <cstdint>

#include "core/qube_data.h"

namespace Kestrow {
class ModuleBuilder;
namespace Graphs {
class ModuleContainer;
class Square;
}  // namespace Graphs
}  // namespace Kestrow

namespace Kestrow::Props {

class IPropCellSource {
public:
    virtual ~IPropCellSource() = default;
    // The cell's containers in child order: 0 holds the main module (entry 0 of possibleModules),
    // k the decor piece of entry k.
    virtual int GetModuleContainerCount(const Graphs::QubeData& qube) const = 0;
    virtual Graphs::ModuleContainer* GetModuleContainer(Graphs::QubeData& qube, int position) const = 0;
    // The cell's square; nullptr when it has none (then nothing is placed).
    virtual const Graphs::Square* GetSquare(const Graphs::QubeData& qube) const = 0;
    // Neighbours, level and world position of cells.
    virtual const Graphs::IQubeTopology& topology() const = 0;
};

// Over the module builder and the graph: cells are the graph's own (Graphs::Qube), whose square
// is read directly.
class PropCellLink final : public IPropCellSource {
public:
    PropCellLink(const ModuleBuilder* builder, const Graphs::IQubeTopology* graph) : builder(builder), graph(graph) {}

    int GetModuleContainerCount(const Graphs::QubeData& qube) const override;
    Graphs::ModuleContainer* GetModuleContainer(Graphs::QubeData& qube, int position) const override;
    const Graphs::Square* GetSquare(const Graphs::QubeData& qube) const override;
    const Graphs::IQubeTopology& topology() const override { return *graph; }

    bool Links(const ModuleBuilder* b, const Graphs::IQubeTopology* g) const { return builder == b && graph == g; }

private:
    const ModuleBuilder* builder;
    const Graphs::IQubeTopology* graph;
};

}  // namespace Kestrow::Props
