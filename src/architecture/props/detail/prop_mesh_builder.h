#pragma once
// Procedural meshes of the prop templates: boxes, prisms, cones, discs and flat cards, each part
// one flat colour taken from a swatch of the house texture in cell 0 of the colour atlas (what
// the colour variants shift from).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/house_swatches.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/mesh.h"

namespace Kestrow::Props::detail {

// Props paint with the house texture's swatches, addressed in cell 0 of the colour atlas
// (Modules::AtlasUv).
using PropSwatch = Modules::Swatch;

class PropMeshBuilder {
public:
    // Every shape is turned by this matrix first (identity at construction).
    glm::mat4 transform = glm::mat4(1.0f);

    // One face of four corners, its front toward normal (the winding is chosen to match).
    void Quad(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, glm::vec3 normal, PropSwatch swatch,
              bool twoSided = false);
    void Triangle(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 normal, PropSwatch swatch, bool twoSided = false);
    // An axis-aligned box (before transform).
    void Box(glm::vec3 center, glm::vec3 half, PropSwatch swatch);
    // A box without its -z face: what sits flat against a wall.
    void WallBox(glm::vec3 center, glm::vec3 half, PropSwatch swatch);
    // An upright prism of `sides` sides from y0 to y1, radius r0 at the bottom and r1 at the top
    // (r1 = 0 makes a cone), with caps where the radius is not 0.
    void Prism(glm::vec3 base, float y0, float y1, float r0, float r1, int sides, PropSwatch swatch,
               float turnDegrees = 0.0f);
    // A flat disc of `sides` sides in the plane through center square to normal, front along it.
    void Disc(glm::vec3 center, glm::vec3 normal, float radius, int sides, PropSwatch swatch);

    bool empty() const { return vertices.empty(); }
    // A new mesh of what was added, bounds computed.
    std::shared_ptr<engine::Mesh> Make(std::string name) const;

private:
    void Emit(const glm::vec3* p, int count, glm::vec3 normal, PropSwatch swatch);

    std::vector<glm::vec3> vertices;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<uint16_t> triangles;
};

}  // namespace Kestrow::Props::detail
