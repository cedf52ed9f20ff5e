#pragma once
// The pose of one prop placement in its module's unit cube, from the packed bytes of the library
// record: position value/254, scale doubled value/256, rotation 1.40625 degrees per byte unit.
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "architecture/module_library.h"

namespace Kestrow::Props {

struct PropPlacementMath {
    static constexpr float byteToAngle = 1.40625f;
    static constexpr float angleToByte = 0.711111128f;

    // Degrees about x, y and z.
    static glm::vec3 rotation(const PropPlacement& placement);
    // Each angle stored as the byte of the integer part of ((a + 360) mod 360) * 0.7111111 + 0.5,
    // so 360 and its neighbours wrap to 0. The authoring tool writes it; nothing at run time does.
    static void set_rotation(PropPlacement& placement, glm::vec3 degrees);
    static glm::vec3 position(const PropPlacement& placement);
    static glm::vec3 scale(const PropPlacement& placement);
    // Translation x rotation (turned about z first, then x, then y) x scale.
    static glm::mat4 GetMatrix(const PropPlacement& placement);
};

}  // namespace Kestrow::Props
