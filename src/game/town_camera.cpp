#include "game/town_camera.h"

#include <algorithm>
#include <cmath>

#include "engine/camera.h"
#include "engine/transform.h"

namespace Kestrow::Game {

namespace {

struct Basis {
    glm::vec3 right, up, forward;
};

Basis ViewBasis(float pitchDegrees) {
    const float pitch = glm::radians(pitchDegrees);
    // The camera stands toward +x and -z of the centre and looks back across it.
    const glm::vec3 away = glm::normalize(glm::vec3(1.0f, 0.0f, -1.0f));
    Basis b;
    b.forward = glm::normalize(-away * std::cos(pitch) - glm::vec3(0.0f, std::sin(pitch), 0.0f));
    // Left-handed: right = up x forward.
    b.right = glm::normalize(glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), b.forward));
    b.up = glm::cross(b.forward, b.right);
    return b;
}

}  // namespace

CameraPose FramePoints(std::span<const glm::vec3> points, float fovDegrees, float aspect, const TownFraming& framing) {
    glm::vec3 min(0.0f), max(0.0f);
    for (size_t i = 0; i < points.size(); i++) {
        min = i ? glm::min(min, points[i]) : points[i];
        max = i ? glm::max(max, points[i]) : points[i];
    }
    const glm::vec3 centre = (min + max) * 0.5f;
    const Basis b = ViewBasis(framing.pitchDegrees);

    const float keep = std::clamp(1.0f - framing.margin, 0.05f, 1.0f);
    const float tanV = std::tan(glm::radians(std::clamp(fovDegrees, 1.0f, 170.0f)) * 0.5f) * keep;
    const float tanH = tanV * std::max(aspect, 0.01f);
    // A point at view depth z + D is inside when |x| <= tanH (z + D) and |y| <= tanV (z + D).
    float distance = 1.0f;
    for (const glm::vec3& p : points) {
        const glm::vec3 local = p - centre;
        const float x = glm::dot(local, b.right), y = glm::dot(local, b.up), z = glm::dot(local, b.forward);
        distance = std::max(distance, std::abs(x) / tanH - z);
        distance = std::max(distance, std::abs(y) / tanV - z);
    }

    CameraPose pose;
    pose.distance = distance;
    pose.position = centre - b.forward * distance;
    pose.rotation = glm::quat_cast(glm::mat3(b.right, b.up, b.forward));
    return pose;
}

void FrameCamera(engine::Camera& camera, std::span<const glm::vec3> points, const TownFraming& framing) {
    const CameraPose pose = FramePoints(points, camera.fieldOfView, camera.aspect(), framing);
    camera.transform().SetPosition(pose.position);
    camera.transform().SetRotation(pose.rotation);
    float radius = 0.0f;
    for (const glm::vec3& p : points) radius = std::max(radius, glm::distance(p, pose.position));
    camera.nearClipPlane = std::clamp(pose.distance * 0.05f, 0.05f, 1.0f);
    // The sea reaches to the horizon; the far plane keeps a good stretch of it.
    camera.farClipPlane = std::max(radius, 10.0f) * 20.0f;
}

}  // namespace Kestrow::Game
