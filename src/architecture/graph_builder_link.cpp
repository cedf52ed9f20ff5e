/*
 * Answers the queries of the module builder and the sand banks straight from the voxel graph,
 * keeping no copy of its own, so each answer reflects the graph at the time of the call.
 */
#include "architecture/graph_builder_link.h"

#include <glm/gtc/matrix_transform.hpp>

namespace Kestrow::Graphs {

namespace {
SquareFrames FramesOf(const Square& square) { return SquareFrames{square.m0, square.m1, square.m2, square.m3}; }
}  // namespace

SquareFrames GraphBuilderLink::GetSquareFrames(const QubeData& qube) const {
    // A cell without a square yields default frames instead of a failure.
    const Square* square = Graph::AsQube(qube).square;
    return square ? FramesOf(*square) : SquareFrames();
}

bool GraphBuilderLink::GetShoreSquare(int index, ShoreSquare& out) const {
    if (index < 0 || index >= static_cast<int>(graph->squares.size())) return false;
    const Square& square = *graph->squares[static_cast<size_t>(index)];
    // Resets the caller's struct, so nothing from an earlier square survives; a bad index returns
    // before this and leaves it untouched.
    out = ShoreSquare();
    out.qube = square.cells.empty() ? nullptr : square.cells[0];
    out.frames = FramesOf(square);
    // Square objects stand unrotated at their quad's centroid.
    out.localToWorld = glm::translate(glm::mat4(1.0f), square.position);
    const Corner* corners[4] = {square.c0, square.c1, square.c2, square.c3};
    for (int k = 0; k < 4; k++) {
        out.cornerAngle[static_cast<size_t>(k)] = corners[k] ? corners[k]->angle : 0.0f;
        out.cornerGroundCoverage[static_cast<size_t>(k)] = corners[k] ? corners[k]->groundCoverage : 0;
    }
    return true;
}

}  // namespace Kestrow::Graphs
