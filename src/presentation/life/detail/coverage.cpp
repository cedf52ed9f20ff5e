/*
 * Turns a position and an optional transform into a coverage query on the graph, an enclosing
 * module container's qube choosing the cell.
 */
#include "presentation/life/detail/coverage.h"

#include "architecture/module_container.h"
#include "engine/game_object.h"
#include "engine/transform.h"
#include "world/graph/graph.h"

namespace Kestrow::Life::detail {

Graphs::NormalCoverage SampleCoverage(const Graphs::Graph* graph, glm::vec3 pos, const engine::Transform* in) {
    if (!graph) return Graphs::NormalCoverage{};
    if (in) {
        const auto* container = in->gameObject().GetComponentInParent<Graphs::ModuleContainer>(true);
        if (container && container->qube)
            return graph->SampleNormalCoverage(pos, &Graphs::Graph::AsQube(*container->qube));
    }
    // Also the fallback when no container is found or it has no qube.
    return graph->SampleNormalCoverage(pos);
}

}  // namespace Kestrow::Life::detail
