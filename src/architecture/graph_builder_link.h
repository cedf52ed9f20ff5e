#pragma once
// The voxel graph as the module builder and the sand banks read it: the frames, position, level
// and normal of a cell, and the squares in the order of the graph's list. Made where the world is
// put together: GraphBuilderLink link(&graph); builder.graph = &link; sandbanker.graph = &link;
#include "architecture/builder_graph.h"
#include "world/graph/graph.h"

namespace Kestrow::Graphs {

class GraphBuilderLink final : public IBuilderGraph {
public:
    explicit GraphBuilderLink(const Graph* graph) : graph(graph) {}

    SquareFrames GetSquareFrames(const QubeData& qube) const override;
    glm::vec3 GetWorldPosition(const QubeData& qube) const override { return graph->GetWorldPosition(qube); }
    int GetLevel(const QubeData& qube) const override { return graph->GetLevel(qube); }
    glm::vec3 GetQubeNormal(const QubeData& qube) const override { return Graph::AsQube(qube).GetNormal(); }
    int GetSquareCount() const override { return static_cast<int>(graph->squares.size()); }
    bool GetShoreSquare(int index, ShoreSquare& out) const override;

private:
    const Graph* graph;
};

}  // namespace Kestrow::Graphs
