#pragma once
// What the module builder and the sand banks ask of the voxel graph, beyond the solver's view of
// it (qube_data.h). The graph implements this next to IQubeTopology; tests use a small fake.
#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "core/qube_data.h"

namespace Kestrow::Graphs {

// The deformation frames at a grid square's four corners, in the square's corner order. Applied
// to (0, y, 0) a frame gives the offset from the cell's position of height y at that corner; its
// 3x3 part turns directions there. Any type with these four members works with the deformation
// operations of ModuleBuilder.
struct SquareFrames {
    glm::mat4 m0 = glm::mat4(1.0f);
    glm::mat4 m1 = glm::mat4(1.0f);
    glm::mat4 m2 = glm::mat4(1.0f);
    glm::mat4 m3 = glm::mat4(1.0f);
};

// One square of the graph as the sand banks read it.
struct ShoreSquare {
    // Its level-0 cell; nullptr when the square has no cell.
    const QubeData* qube = nullptr;
    SquareFrames frames;
    // The square object's local-to-world matrix.
    glm::mat4 localToWorld = glm::mat4(1.0f);
    // Per corner 0 to 3: Corner.angle and Corner.groundCoverage.
    std::array<float, 4> cornerAngle{};
    std::array<uint8_t, 4> cornerGroundCoverage{};
};

class IBuilderGraph {
public:
    virtual ~IBuilderGraph() = default;

    // The frames of the cell's square.
    virtual SquareFrames GetSquareFrames(const QubeData& qube) const = 0;
    // The cell's world position: its square's position with y = level.
    virtual glm::vec3 GetWorldPosition(const QubeData& qube) const = 0;
    // The cell's index among the cells of its square, 0 at the bottom.
    virtual int GetLevel(const QubeData& qube) const = 0;
    // Qube.GetNormal: the outward normal of the built mass at the cell's centre.
    virtual glm::vec3 GetQubeNormal(const QubeData& qube) const = 0;

    // The squares in the order of the squares container.
    virtual int GetSquareCount() const = 0;
    // False for an index outside 0 .. GetSquareCount() - 1.
    virtual bool GetShoreSquare(int index, ShoreSquare& out) const = 0;
};

}  // namespace Kestrow::Graphs
