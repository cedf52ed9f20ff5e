#pragma once
// Cameras look along their transform's +z with +y up (left-handed view space). Viewport coordinates
// run 0..1 from the bottom left of the camera's rect; a viewport point's z is its depth in front of
// the camera in world units.
#include <cstdint>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "engine/component.h"

namespace engine {

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f};  // unit length
    glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

enum class CameraClearFlags { Skybox, SolidColor, Depth, Nothing };

// What a camera can draw into instead of the screen; the renderer's render textures are these.
class CameraTarget {
public:
    virtual ~CameraTarget() = default;
    virtual int targetWidth() const = 0;
    virtual int targetHeight() const = 0;
    virtual int targetSamples() const = 0;  // 1 without multisampling
};

class Camera : public Component {
public:
    float fieldOfView = 60.0f;  // vertical, in degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    bool orthographic = false;
    float orthographicSize = 5.0f;  // half the view height
    uint32_t cullingMask = 0xFFFFFFFFu;
    float depth = 0.0f;                      // cameras draw in ascending depth
    glm::vec4 rect{0.0f, 0.0f, 1.0f, 1.0f};  // normalised x, y, width, height on the screen
    glm::vec4 backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
    float aspectOverride = 0.0f;  // > 0 replaces the aspect of the pixel rect
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    bool allowMSAA = true;
    CameraTarget* targetTexture = nullptr;  // nullptr: the screen; not owned

    // A fixed projection instead of the one made from the fields above, until reset. The viewport
    // conversions follow it too.
    void SetProjectionMatrix(const glm::mat4& projection);
    void ResetProjectionMatrix() { customProjection = false; }
    bool hasCustomProjection() const { return customProjection; }

    float aspect() const;
    float pixelWidth() const;
    float pixelHeight() const;

    glm::mat4 worldToCameraMatrix() const;  // into the left-handed view space
    glm::mat4 projectionMatrix() const;     // view space to clip space, depth -1..1
    glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
    // The same for many points, the camera's matrices made once.
    void WorldToViewportPoints(std::span<const glm::vec3> world, std::vector<glm::vec3>& out) const;
    glm::vec3 ViewportToWorldPoint(const glm::vec3& viewport) const;
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;  // pixels, z the depth
    Ray ViewportPointToRay(const glm::vec2& viewport) const;
    Ray ScreenPointToRay(const glm::vec2& pixels) const;

    // Enabled cameras on active objects, in ascending depth (ties in the order they were enabled).
    static const std::vector<Camera*>& allCameras();
    static void ResetForTests();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    // A point of view space to the viewport, its depth kept.
    glm::vec3 ViewToViewport(const glm::vec3& view) const;

    bool customProjection = false;
    glm::mat4 projection{1.0f};
};

}  // namespace engine
