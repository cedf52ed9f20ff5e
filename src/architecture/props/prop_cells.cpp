/*
 * Answers placement's questions about a cell by asking the module builder for its containers and
 * the graph's cell for its square; with no builder, a cell counts zero containers and each lookup
 * gives null.
 */
#include "architecture/props/prop_cells.h"

#include "architecture/module_builder.h"
#include "world/graph/graph_types.h"

namespace Kestrow::Props {

int PropCellLink::GetModuleContainerCount(const Graphs::QubeData& qube) const {
    return builder ? builder->GetModuleContainerCount(qube) : 0;
}

Graphs::ModuleContainer* PropCellLink::GetModuleContainer(Graphs::QubeData& qube, int position) const {
    return builder ? builder->GetModuleContainer(qube, position) : nullptr;
}

const Graphs::Square* PropCellLink::GetSquare(const Graphs::QubeData& qube) const {
    // The cast is unchecked, so the cell passed in must really be a Graphs::Qube.
    return static_cast<const Graphs::Qube&>(qube).square;
}

}  // namespace Kestrow::Props
