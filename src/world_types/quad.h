#pragma once
// The two values every lookup of the grid hands out: one cell (Quad) and one vertex with the
// cells around it (Vert). Both are plain values, copied freely.
#include <cstdint>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace Kestrow::Quads {

// One grid cell: four lattice corners in winding order (clockwise in the plane) and their
// relaxed plane positions. The all-zero value means no cell.
struct Quad {
    uint8_t quadIndex = 0;  // number of the cell within its patch; 0 where unknown
    glm::ivec2 v0 = glm::ivec2(0), v1 = glm::ivec2(0), v2 = glm::ivec2(0), v3 = glm::ivec2(0);
    glm::vec2 p0 = glm::vec2(0.0f), p1 = glm::vec2(0.0f), p2 = glm::vec2(0.0f), p3 = glm::vec2(0.0f);

    glm::ivec2 hexPosSum() const { return v0 + v1 + v2 + v3; }
    glm::vec2 planePos() const;

    // Corner 0 to 3. Any other index is a programming error: it is logged and the zero value
    // comes back.
    glm::ivec2 GetVert(int index) const;
    glm::vec2 GetPlanePos(int index) const;

    bool ContainsVert(glm::ivec2 v) const { return v0 == v || v1 == v || v2 == v || v3 == v; }
    bool IsValid() const { return v0 != v1; }

    // (v0, v1, v2, v3) <- (v1, v2, v3, v0), and the same for the plane positions.
    void Rotate();
    void Rotate2();
    void Rotate3();

    std::string ToString() const;

    bool operator==(const Quad&) const = default;
};

// One grid vertex and up to six cells around it, sorted by the angle of their centres.
struct Vert {
    static constexpr int maxQuads = 6;

    glm::ivec2 hexPos = glm::ivec2(0);
    glm::vec2 planePos = glm::vec2(0.0f);
    Quad q0, q1, q2, q3, q4, q5;
    // Cells held (0 to 6), or a failure of GetVertOrIterate: -1 no bit for a patch that can hold
    // the vertex (also a failed GetClostestVertPosition), -2 a bit is unfinished and no budget
    // test was given, -3 the budget ran out first.
    int8_t quadCount = 0;
    float angle = 0.0f;  // sum in degrees of the corner angles of the cells held

    glm::vec3 worldPos() const { return glm::vec3(planePos.x, 0.0f, planePos.y); }
    bool full() const { return angle > 350.0f; }
    bool validPosition() const { return quadCount >= 0; }

    // Inserts the cell in angle order. The generated grid has at most six cells per vertex; a
    // seventh is refused (false, logged) rather than written over the sixth.
    bool AddQuad(const Quad& quad);
    // Slots 0 to 4 by index; every other index means slot 5.
    Quad GetQuad(int index) const;
    void SetQuad(int index, const Quad& quad);
    bool ContainsVert(glm::ivec2 v) const;

    // The angle key of a cell around this vertex: atan2(dx, dy) of its centre, measured from +y
    // toward +x.
    float AngleKey(const Quad& quad) const;
};

}  // namespace Kestrow::Quads
