#pragma once
// How the world's space reaches OpenGL. This is the one place the mapping is made.
//
// The world is left-handed with y up and +z forward, and so is a camera's view space (x right,
// y up, +z into the picture). Cameras project with a left-handed projection onto GL's clip space
// (depth -1..1), so nothing is mirrored on the way: x stays right and y stays up on screen and in
// every render target (texture row 0 is the bottom, and targets are never flipped). A triangle
// seen from its front winds clockwise on screen, so GL's front face is GL_CW.
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/camera.h"

namespace engine::conventions {

inline glm::mat4 ViewMatrix(const Camera& camera) { return camera.worldToCameraMatrix(); }
inline glm::mat4 ProjectionMatrix(const Camera& camera) { return camera.projectionMatrix(); }
inline glm::mat4 Perspective(float fovDegrees, float aspect, float nearPlane, float farPlane) {
    return glm::perspectiveLH_NO(glm::radians(fovDegrees), aspect, nearPlane, farPlane);
}
inline glm::mat4 Orthographic(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
    return glm::orthoLH_NO(left, right, bottom, top, nearPlane, farPlane);
}
// GL_CW, as a plain number so this header needs no GL include.
inline constexpr unsigned kFrontFaceGL = 0x0900;

}  // namespace engine::conventions
