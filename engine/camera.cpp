/*
 * Turns points from world space to view, viewport and screen space and back, makes picking rays,
 * and keeps a list of enabled cameras sorted by depth. A world point goes through
 * worldToCameraMatrix and then ViewToViewport; ViewportToWorldPoint runs the same steps backwards,
 * and the screen and ray calls build on these. In the matrix and in both viewport directions a
 * custom projection comes before orthographic, and orthographic before perspective, so a change to
 * one branch has to be matched in its counterparts.
 */
#include "engine/camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/application.h"
#include "engine/game_object.h"

namespace engine {

namespace {
std::vector<Camera*>& Registry() {
    // Built on first use, so a camera enabled during static initialisation still finds a list. The
    // pointers are not owned; OnDisable takes them out.
    static std::vector<Camera*> cameras;
    return cameras;
}
}  // namespace

const std::vector<Camera*>& Camera::allCameras() { return Registry(); }
void Camera::ResetForTests() { Registry().clear(); }

void Camera::OnEnable() {
    auto& r = Registry();
    // upper_bound lands behind cameras of equal depth, which keeps ties in enabling order: depth 1
    // going into {0, 1, 2} is inserted at index 2.
    auto at = std::upper_bound(r.begin(), r.end(), depth, [](float d, const Camera* c) { return d < c->depth; });
    r.insert(at, this);
}

void Camera::OnDisable() { std::erase(Registry(), this); }

float Camera::pixelWidth() const {
    const int w = targetTexture ? targetTexture->targetWidth() : Screen::width;
    return static_cast<float>(w) * rect.z;
}
float Camera::pixelHeight() const {
    const int h = targetTexture ? targetTexture->targetHeight() : Screen::height;
    return static_cast<float>(h) * rect.w;
}

void Camera::SetProjectionMatrix(const glm::mat4& p) {
    projection = p;
    customProjection = true;
}

float Camera::aspect() const {
    if (aspectOverride > 0.0f) return aspectOverride;
    const float h = pixelHeight();
    // A view without height has no ratio, so 1 stands in and nothing divides by zero.
    return h > 0.0f ? pixelWidth() / h : 1.0f;
}

glm::mat4 Camera::worldToCameraMatrix() const {
    const Transform& t = transform();
    // Made of position and rotation alone, so a scaled transform does not stretch the view.
    const glm::mat4 camToWorld = glm::translate(glm::mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
    return glm::inverse(camToWorld);
}

glm::mat4 Camera::projectionMatrix() const {
    if (customProjection) return projection;
    if (orthographic) {
        const float h = orthographicSize, w = orthographicSize * aspect();
        return glm::orthoLH_NO(-w, w, -h, h, nearClipPlane, farClipPlane);
    }
    return glm::perspectiveLH_NO(glm::radians(fieldOfView), aspect(), nearClipPlane, farClipPlane);
}

glm::vec3 Camera::WorldToViewportPoint(const glm::vec3& world) const {
    return ViewToViewport(glm::vec3(worldToCameraMatrix() * glm::vec4(world, 1.0f)));
}

void Camera::WorldToViewportPoints(std::span<const glm::vec3> world, std::vector<glm::vec3>& out) const {
    const glm::mat4 toView = worldToCameraMatrix();
    out.resize(world.size());
    // These two cases share ViewToViewport; the loop further down must give what its perspective
    // branch gives.
    if (customProjection || orthographic) {
        for (size_t i = 0; i < world.size(); i++)
            out[i] = ViewToViewport(glm::vec3(toView * glm::vec4(world[i], 1.0f)));
        return;
    }
    // ViewToViewport's perspective terms, worked out once for the run instead of per point (a
    // picture's framing projects a build's points some eighty times over), and the view position
    // summed as the matrix product sums it, without the w it has no use for.
    const float t = std::tan(glm::radians(fieldOfView) * 0.5f);
    const float a = aspect();
    const glm::vec3 c0(toView[0]), c1(toView[1]), c2(toView[2]), c3(toView[3]);
    for (size_t i = 0; i < world.size(); i++) {
        const glm::vec3 p = world[i];
        const glm::vec3 v = (c0 * p.x + c1 * p.y) + (c2 * p.z + c3);
        const glm::vec2 ndc(v.x / (v.z * t * a), v.y / (v.z * t));
        out[i] = glm::vec3(ndc * 0.5f + 0.5f, v.z);
    }
}

glm::vec3 Camera::ViewToViewport(const glm::vec3& v) const {
    glm::vec2 ndc;
    if (customProjection) {
        const glm::vec4 clip = projection * glm::vec4(v, 1.0f);
        ndc = glm::vec2(clip) / clip.w;
    } else if (orthographic) {
        ndc = glm::vec2(v.x / (orthographicSize * aspect()), v.y / orthographicSize);
    } else {
        const float t = std::tan(glm::radians(fieldOfView) * 0.5f);
        // At depth z the view is z * tan(fov / 2) high from its middle. With a 90 degree field,
        // aspect 2 and z 10 that is 10 up and 20 sideways, so x = 10 gives 0.5 here and 0.75 in
        // the viewport.
        ndc = glm::vec2(v.x / (v.z * t * aspect()), v.y / (v.z * t));
    }
    // The depth stays in world units, not clip depth, which is what ViewportToWorldPoint needs to
    // undo this.
    return glm::vec3(ndc * 0.5f + 0.5f, v.z);
}

glm::vec3 Camera::ViewportToWorldPoint(const glm::vec3& viewport) const {
    const glm::vec2 ndc = glm::vec2(viewport) * 2.0f - 1.0f;
    glm::vec3 v;
    if (customProjection) {
        // The point of that view depth on the line through the near and far ends of the pixel.
        const glm::mat4 inv = glm::inverse(projection);
        glm::vec4 a = inv * glm::vec4(ndc, -1.0f, 1.0f), b = inv * glm::vec4(ndc, 1.0f, 1.0f);
        const glm::vec3 n = glm::vec3(a) / a.w, f = glm::vec3(b) / b.w;
        // The share of the way from near to far: ends at depths 1 and 11 and a wanted depth of 6
        // give 0.5. Ends of equal depth would divide by zero, so the near one is taken.
        const float t = f.z != n.z ? (viewport.z - n.z) / (f.z - n.z) : 0.0f;
        v = n + (f - n) * t;
    } else if (orthographic) {
        v = glm::vec3(ndc.x * orthographicSize * aspect(), ndc.y * orthographicSize, viewport.z);
    } else {
        const float t = std::tan(glm::radians(fieldOfView) * 0.5f);
        v = glm::vec3(ndc.x * viewport.z * t * aspect(), ndc.y * viewport.z * t, viewport.z);
    }
    return glm::vec3(glm::inverse(worldToCameraMatrix()) * glm::vec4(v, 1.0f));
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
    const glm::vec3 vp = WorldToViewportPoint(world);
    const float x0 = rect.x * static_cast<float>(Screen::width), y0 = rect.y * static_cast<float>(Screen::height);
    return glm::vec3(x0 + vp.x * pixelWidth(), y0 + vp.y * pixelHeight(), vp.z);
}

Ray Camera::ViewportPointToRay(const glm::vec2& viewport) const {
    const glm::vec3 nearPoint = ViewportToWorldPoint(glm::vec3(viewport, nearClipPlane));
    Ray r;
    // Orthographic rays are parallel and start on the near plane; the others fan out from the
    // camera's position through the near point.
    if (orthographic) {
        r.origin = nearPoint;
        r.direction = transform().forward();
    } else {
        r.origin = transform().position();
        r.direction = glm::normalize(nearPoint - r.origin);
    }
    return r;
}

Ray Camera::ScreenPointToRay(const glm::vec2& pixels) const {
    const float x0 = rect.x * static_cast<float>(Screen::width), y0 = rect.y * static_cast<float>(Screen::height);
    const float w = pixelWidth(), h = pixelHeight();
    // Undoes the rect offset and scale of WorldToScreenPoint: with x0 = 960 and w = 960, pixel
    // 1440 becomes 0.5. A rect without size gives 0 instead of dividing by zero.
    const glm::vec2 vp(w > 0.0f ? (pixels.x - x0) / w : 0.0f, h > 0.0f ? (pixels.y - y0) / h : 0.0f);
    return ViewportPointToRay(vp);
}

}  // namespace engine
