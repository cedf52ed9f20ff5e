#pragma once
// How covered by built matter a point is, and which way is out: the graph's sample, in the cell
// that holds `in` when it is given (a prop's spot samples the cell its prop was placed in). No
// graph, no coverage.
#include <glm/vec3.hpp>

#include "world/graph/graph_types.h"

namespace engine {
class Transform;
}
namespace Kestrow::Graphs {
class Graph;
}

namespace Kestrow::Life::detail {

Graphs::NormalCoverage SampleCoverage(const Graphs::Graph* graph, glm::vec3 pos, const engine::Transform* in = nullptr);

}  // namespace Kestrow::Life::detail
