#pragma once
// Overlap tests between oriented boxes, axis-aligned boxes, triangles and rays.
//
// An oriented box is a 4x4 matrix that maps the cube [-1, 1]^3 onto it (centre, rotation and half
// extents); its first three columns are the box's axes scaled by the half extents. Touching counts
// as overlapping in every box test.
#include <array>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace Veln::Utils {

struct Ray {
    glm::vec3 origin = glm::vec3(0.0f);
    glm::vec3 direction = glm::vec3(0.0f, 0.0f, 1.0f);  // need not be unit length
};

// The axes one box-box test has already projected on, so a repeated axis is not projected
// twice. At most 15 axes are ever tested; a fixed array keeps the test free of allocation and
// lets tests nest.
struct TestedAxes {
    std::array<glm::vec3, 15> axes{};
    int count = 0;

    void Clear() { count = 0; }
    bool Contains(glm::vec3 axis) const {
        for (int i = 0; i < count; i++) {
            if (axes[static_cast<size_t>(i)] == axis) {
                return true;
            }
        }
        return false;
    }
    void Add(glm::vec3 axis) { axes[static_cast<size_t>(count++)] = axis; }
};

struct Intersections {
    Intersections() = delete;

    // Corners of the cube [-1, 1]^3, x slowest.
    static constexpr std::array<glm::vec3, 8> corners = {
        glm::vec3(1, 1, 1),  glm::vec3(1, 1, -1),  glm::vec3(1, -1, 1),  glm::vec3(1, -1, -1),
        glm::vec3(-1, 1, 1), glm::vec3(-1, 1, -1), glm::vec3(-1, -1, 1), glm::vec3(-1, -1, -1),
    };

    // Separating-axis test of two oriented boxes: the three axes of each box, then the nine cross
    // products of an axis of box0 with an axis of box1. Stops at the first separating axis.
    static bool OrientedBoxOrientedBox(const glm::mat4& box0, const glm::mat4& box1);
    // The same with the record of tested axes supplied by the caller; it is cleared first and
    // holds every axis tested when the call returns.
    static bool OrientedBoxOrientedBoxInternal(const glm::mat4& box0, const glm::mat4& box1, TestedAxes& axisList);

    // Axis-aligned boxes, overlapping or touching.
    static bool BoxBox(glm::vec3 min0, glm::vec3 max0, glm::vec3 min1, glm::vec3 max1);

    // Whether the ray meets the triangle strictly in front of its origin. A ray in the triangle's
    // plane misses.
    static bool TriangleRay(glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, const Ray& ray);

    // Whether the two triangles may come within minDistance of each other. Conservative: it only
    // rules out pairs that the bounding boxes, a triangle's plane or one of its edge planes
    // separate.
    static bool TriangleTriangle(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 v0, glm::vec3 v1, glm::vec3 v2,
                                 float minDistance = 0.0f);

    // Separating-axis test of an oriented box and a triangle.
    static bool OrientedBoxTriangle(const glm::mat4& box0, glm::vec3 p0, glm::vec3 p1, glm::vec3 p2);
};

// OrientedBoxOrientedBox(cell, box) for many axis-aligned cells of one size (the cells of a grid)
// against one box: the box's corners, the fifteen axes and the box's extent along each are made
// once, and a cell's extent along an axis comes from two of its corners, the ones the sums of the
// pairwise test make smallest and largest (they are monotonic in each coordinate). The same
// answer as the pairwise test for every such cell.
class OrientedBoxAgainstCells {
public:
    // cellShape: any cell of the grid; cells are boxes translated and scaled along the world axes.
    OrientedBoxAgainstCells(const glm::mat4& box, const glm::mat4& cellShape);
    // cell must have the size and axes of cellShape.
    bool Overlaps(const glm::mat4& cell) const;

private:
    struct Range {
        float min;
        float max;
    };
    // The axes in the pairwise test's order, each tested once.
    std::array<glm::vec3, 15> axes{};
    std::array<Range, 15> boxRanges{};
    int axisCount = 0;
};

}  // namespace Veln::Utils
