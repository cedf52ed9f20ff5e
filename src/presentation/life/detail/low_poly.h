#pragma once
// A small builder of flat-shaded low-poly meshes for the flocks. Every face takes one swatch of the
// house texture, addressed in a cell of the baked colour atlas as the prop meshes address theirs,
// so the birds draw with the props' material and export with the world's colour texture.
//
// Make() writes every face twice: the faces as added in the first half of the index list, then
// each again turned round (reversed winding, negated normal, its back swatch) in the second, so
// thin parts such as wings show both sides and a reader of the first half gets each face once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "core/house_swatches.h"
#include "engine/mesh.h"

namespace Kestrow::Life::detail {

// A swatch in an atlas cell: cell c takes palette colour c where the swatch is tinted.
struct Paint {
    Modules::Swatch swatch = Modules::Swatch::ClothWhite;
    uint8_t cell = 0;
};

class LowPoly {
public:
    // Points are turned by this before they are stored.
    glm::mat4 transform{1.0f};

    // One face, its front toward `outward` (the winding is chosen to match); back is the paint of
    // its turned-round copy.
    void Face(const std::vector<glm::vec3>& corners, glm::vec3 outward, Paint front, Paint back);
    void Face(const std::vector<glm::vec3>& corners, glm::vec3 outward, Paint paint) {
        Face(corners, outward, paint, paint);
    }
    // A closed tube through rings of `sides` corners. Ring i is centred at centres[i] with half
    // sizes radii[i] (x across, y up) in the plane square to z; a ring of zero size is a point.
    // The first and last rings are capped.
    void Tube(const std::vector<glm::vec3>& centres, const std::vector<glm::vec2>& radii, int sides, Paint paint,
              float turnDegrees = 0.0f);
    // A box between two corners (before transform).
    void Box(glm::vec3 lo, glm::vec3 hi, Paint paint);

    int faceCount() const { return static_cast<int>(faces.size()); }
    std::shared_ptr<engine::Mesh> Make(std::string name) const;

private:
    struct StoredFace {
        std::vector<glm::vec3> corners;  // wound so that the front is clockwise
        glm::vec3 normal;
        Paint front, back;
    };
    std::vector<StoredFace> faces;
};

}  // namespace Kestrow::Life::detail
