#pragma once
// Where a camera stands to show a whole build: looking down at a fixed pitch toward the centre of
// its bounds, from the direction of +x and -z, just far enough that every point of the build lies
// inside the view with a margin on each side.
#include <span>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {
class Camera;
}

namespace Kestrow::Game {

struct CameraPose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float distance = 0.0f;  // from the box centre
};

struct TownFraming {
    float pitchDegrees = 35.0f;
    // Fraction of the half view kept clear on each side.
    float margin = 0.08f;
};

// fovDegrees is the vertical field of view, aspect width / height. The camera looks at the centre
// of the points' bounds; no points frame the origin.
CameraPose FramePoints(std::span<const glm::vec3> points, float fovDegrees, float aspect, const TownFraming& framing = {});

// Puts the camera at the pose for its own field of view and aspect, with clip planes around the
// points.
void FrameCamera(engine::Camera& camera, std::span<const glm::vec3> points, const TownFraming& framing = {});

}  // namespace Kestrow::Game
