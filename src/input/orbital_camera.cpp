/*
 * Keeps an orbiting view as fractions and turns them, once a frame, into a camera position,
 * rotation and field of view. Input methods and event handlers change targets or current values;
 * Place moves the current values toward the targets, derives the zoom range from the bounds and
 * height, and poses the camera. Rotation, zoom and panning measure against the distances the last
 * placement left behind. OnSetup must run before the graph's bounds and the save record can reach
 * the view.
 */
#include "input/orbital_camera.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/application.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "input/detail/rays.h"
#include "persistence/save_data.h"
#include "services/ui/ui_services.h"
#include "util/hex.h"
#include "world/grid/grid_generator.h"
#include "world/hub/update_state.h"
#include "world/orchestrator/world_master.h"
#include "world/orchestrator/world_master_services.h"

namespace Kestrow::Ui {

namespace {

using Veln::Hex::HexMath;

// NaN counts as 0.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// A factor of 0 lands on the target and 1 keeps the value. With exp(-rate * dt) as the factor, two
// half steps end where one whole step does, so the smoothing does not depend on the frame rate.
float Follow(float value, float target, float factor) { return target + factor * (value - target); }
glm::vec3 Follow(glm::vec3 value, glm::vec3 target, float factor) { return target + factor * (value - target); }

glm::vec2 PlaneOf(glm::vec3 v) { return glm::vec2(v.x, v.z); }

}  // namespace

OrbitalCamera::OrbitalCamera() { WantCallbacks(kLateUpdate); }

// --- Set-up ----------------------------------------------------------------------------------------

void OrbitalCamera::OnStart(UiMaster& hub) { master = &hub; }

// Clearing the old connections keeps a second set-up from subscribing twice. A camera set
// beforehand is kept, and the closing BoundsUpdated call takes in bounds that were there before
// the subscription.
void OrbitalCamera::OnSetup(UiMaster& hub) {
    master = &hub;
    world = hub.worldMaster;
    graph = world ? world->graph : nullptr;
    if (!cam && world) cam = world->mainCamera;
    connections.clear();
    if (graph) {
        if (engine::Event<>* updated = graph->BoundsUpdatedEvent()) {
            connections.push_back(updated->AddScoped([this] { BoundsUpdated(); }));
        }
        if (engine::Event<>* emptyLoaded = graph->EmptyBoundsLoadedEvent()) {
            connections.push_back(emptyLoaded->AddScoped([this] { SetBounds(); }));
        }
    }
    if (world) {
        connections.push_back(world->onCameraLoad.AddScoped([this](SaveData& record) { Load(record); }));
        connections.push_back(world->onCameraSave.AddScoped([this](SaveData& record) { Save(record); }));
    }
    BoundsUpdated();
}

bool OrbitalCamera::anyVoxels() const { return graph && graph->anyVoxels(); }

float OrbitalCamera::DimOpacity() const {
    if (!master || !master->dim) return 0.0f;
    return master->dim->alphaState().current();
}

// --- Geometry ----------------------------------------------------------------------------------------

float OrbitalCamera::WrapTurn(float turns) {
    if (!std::isfinite(turns)) return 0.0f;
    const float wrapped = turns - std::floor(turns);
    // Just below a whole turn the subtraction rounds up to it.
    return wrapped < 1.0f ? wrapped : 0.0f;
}

float OrbitalCamera::LowestPitch(float pivotHeight, float distance) {
    // Before the first placement there is no distance; the ratio would be 0 / 0.
    const float ratio = distance > 0.0f ? -pivotHeight / distance : 0.0f;
    // The camera's height is pivotHeight + distance * sin(pitch), which is 0 at this ratio. A
    // pivot 5 up at distance 20 gives asin(-0.25), about -14.5 degrees. The limit also keeps asin
    // within its domain when the pivot is higher than the distance.
    return std::asin(std::max(ratio, -0.95f));
}

uint8_t OrbitalCamera::ToByte(float fraction) {
    const float v = fraction * 255.0f;
    if (!std::isfinite(v)) return 0;
    return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

glm::vec2 OrbitalCamera::PivotPlane(float fractionX, float fractionY, const float3x2& box) const {
    const float x = box.c0.x + fractionX * (box.c1.x - box.c0.x);
    const float y = box.c0.y + fractionY * (box.c1.y - box.c0.y);
    return GridGenerator::HexToPlane(glm::vec3(x, y, -x - y));
}

glm::vec3 OrbitalCamera::Pivot() const {
    const glm::vec2 p = PivotPlane(panHexCurrentX, panHexCurrentY, boundsCurrent);
    return glm::vec3(p.x, heightCurrent * panHeightCurrent, p.y);
}

void OrbitalCamera::HexToPanFractions(glm::vec3 hex, const float3x2& box, const float3x2& other, float& x,
                                      float& y) const {
    if (box.c0.x < box.c1.x && other.c0.x < other.c1.x) x = Clamp01((hex.x - box.c0.x) / (box.c1.x - box.c0.x));
    if (box.c0.y < box.c1.y && other.c0.y < other.c1.y) y = Clamp01((hex.y - box.c0.y) / (box.c1.y - box.c0.y));
}

// --- Placement ---------------------------------------------------------------------------------------

void OrbitalCamera::LateUpdate() { Place(engine::Time::deltaTime()); }

void OrbitalCamera::Place(float dt) {
    const float width = static_cast<float>(engine::Screen::width);
    const float height = static_cast<float>(engine::Screen::height);
    if (!(width > 0.0f) || !(height > 0.0f)) return;
    const float a = height / width;

    const float m = snap ? 0.0f : std::exp(-10.0f * dt);
    const float mz = snap ? 0.0f : std::exp(-20.0f * dt);
    heightCurrent = Follow(heightCurrent, heightTarget, m);
    boundsCurrent.c0 = Follow(boundsCurrent.c0, boundsTarget.c0, m);
    boundsCurrent.c1 = Follow(boundsCurrent.c1, boundsTarget.c1, m);
    panHexCurrentX = Follow(panHexCurrentX, panHexTargetX, m);
    panHexCurrentY = Follow(panHexCurrentY, panHexTargetY, m);
    panHeightCurrent = Follow(panHeightCurrent, panHeightTarget, m);
    zoomCurrent = Follow(zoomCurrent, zoomTarget, mz);
    anyVoxelsCurrent = Follow(anyVoxelsCurrent, anyVoxels() ? 1.0f : 0.0f, m);

    if (rotationSpeedX != 0.0f || rotationSpeedY != 0.0f) {
        // The speed decays before it is applied, so a snap, which makes k 0, stops a spin without
        // one more step. At 60 frames a second k is about 0.929.
        const float k = Clamp01((snap ? 0.0f : std::exp(-4.0f * dt)) - 0.4f * dt);
        rotationSpeedY *= k;
        rotationY = WrapTurn(rotationY + dt * rotationSpeedY);
        rotationSpeedX *= k;
        // The pitch spin fades toward both ends.
        const float edge = 2.0f * rotationX - 1.0f;
        // At rotationX 0.5 the spin has its full effect, at 0.9 the edge is 0.8 and 0.36 of it is
        // left, and at 0 or 1 nothing is.
        rotationX = Clamp01(rotationX + (1.0f - edge * edge) * rotationSpeedX * dt);
    }

    const glm::vec3 pivot = Pivot();

    // The distance range from the size of the build on the plane and its height.
    const glm::vec3 lo = boundsCurrent.c0, hi = boundsCurrent.c1;
    // Three pairs of opposite corners of the cube-coordinate box. Half the longest distance
    // between a pair on the plane is the radius, and minRadius stands in for small or single-point
    // boxes.
    const glm::vec3 pairs[3][2] = {
        {glm::vec3(lo.x, hi.y, hi.z), glm::vec3(hi.x, lo.y, lo.z)},
        {glm::vec3(hi.x, lo.y, hi.z), glm::vec3(lo.x, hi.y, lo.z)},
        {glm::vec3(hi.x, hi.y, lo.z), glm::vec3(lo.x, lo.y, hi.z)},
    };
    float radius = minRadius;
    for (const auto& pair : pairs) {
        radius = std::max(radius,
                          glm::distance(GridGenerator::HexToPlane(pair[0]), GridGenerator::HexToPlane(pair[1])) * 0.5f);
    }
    const float radius3 = std::sqrt(radius * radius + (heightCurrent * 0.5f) * (heightCurrent * 0.5f));
    const float extent = std::max(radius3, radius * a);
    // The minimum of 4 keeps distMax above distMin, since the dim factor scales both. With radius
    // 3.5, no height and a wide window, 1.7 * 3.5 = 5.95 is the far distance once built and 8.33
    // while empty.
    const float far = std::max(1.7f * extent, 4.0f) * (1.4f - 0.4f * Clamp01(anyVoxelsCurrent));
    const float dimFactor = 1.0f + 0.03f * Clamp01(DimOpacity());
    distMin = 2.0f * dimFactor;
    distMax = far * dimFactor;

    // Zooming out narrows the view and moves the camera away.
    const float z = Clamp01(zoomCurrent);
    fieldOfView = 35.0f - 19.0f * z;
    const float tanFov = std::tan(fieldOfView / radToDeg);
    // ZoomFor inverts this line, so zoom input works on nonDollyDist. The division by the tangent
    // then backs the camera off as the view narrows: 2 at 35 degrees becomes about 5.7.
    nonDollyDist = distMin + z * (distMax - distMin);
    currentDist = nonDollyDist * 2.0f / tanFov;

    const float low = LowestPitch(pivot.y, currentDist) * radToDeg;
    const float pitch = low + (maxAngle - low) * Clamp01(rotationX);
    const glm::quat rotation = engine::Euler(pitch, rotationY * 360.0f, 0.0f);
    glm::vec3 position = pivot + rotation * glm::vec3(0.0f, 0.0f, -currentDist);

    // The pivot toward the middle of the part of the screen the panels leave free.
    const glm::vec4 view = gameViewFraction ? gameViewFraction() : glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
    // p and q are the offset of the free area's centre from the screen's centre. A panel over the
    // right quarter gives p = 0.375 - 0.5 = -0.125, and the camera moves right so that the pivot
    // shows left of centre.
    const float p = view.x + view.z * 0.5f - 0.5f, q = view.y + view.w * 0.5f - 0.5f;
    if (p * p + q * q >= 1e-10f) position -= rotation * glm::vec3(p * tanFov * currentDist * 0.5f / a, q, 0.0f);

    if (cam) {
        cam->transform().SetPositionAndRotation(position, rotation);
        cam->fieldOfView = fieldOfView;
        cam->farClipPlane = currentDist + 1000.0f;
    }
    snap = false;
}

// --- Turning and zooming ------------------------------------------------------------------------------

void OrbitalCamera::RotateCamera(glm::vec2 degrees) {
    // This is the range over which Place spreads rotationX: with a span of 88 degrees, 8.8 degrees
    // of pitch add 0.1. Rotation has no targets, so no smoothing follows.
    const float span = maxAngle - LowestPitch(heightCurrent * panHeightCurrent, currentDist) * radToDeg;
    rotationX = Clamp01(rotationX + degrees.y / span);
    rotationY = WrapTurn(degrees.x / 360.0f + rotationY);
}

void OrbitalCamera::SetRotationSpeed(glm::vec2 degreesPerSecond) {
    const float span = maxAngle - LowestPitch(heightCurrent * panHeightCurrent, currentDist) * radToDeg;
    rotationSpeedX = degreesPerSecond.y / span;
    rotationSpeedY = degreesPerSecond.x / 360.0f;
    rotationY = WrapTurn(rotationY);
}

void OrbitalCamera::StopRotation() {
    rotationSpeedX = 0.0f;
    rotationSpeedY = 0.0f;
}

namespace {
// The zoom fraction of a wanted zoom distance.
float ZoomFor(float distance, float distMin, float distMax) {
    // Before the first placement both limits are 0.
    if (distMin == distMax) return 0.0f;
    return Clamp01((distance - distMin) / (distMax - distMin));
}
}  // namespace

void OrbitalCamera::ScrollZoom(float delta) {
    // A delta of 0.25 halves the distance: 8 becomes 4, which in a range of 2 to 10 is the
    // fraction 0.25. The step starts from the last placement, so a second call in the same frame
    // replaces the first instead of adding to it.
    zoomTarget = ZoomFor(std::exp2(-4.0f * delta) * nonDollyDist, distMin, distMax);
}

void OrbitalCamera::GamepadZoom(float delta) {
    const float dtu = engine::Time::unscaledDeltaTime();
    zoomTarget = ZoomFor(std::exp2(-0.4f * delta * std::exp(-dtu)) * nonDollyDist, distMin, distMax);
}

void OrbitalCamera::PinchZoom(float multiplier) {
    zoomTarget = ZoomFor(nonDollyDist * multiplier, distMin, distMax);
    // Setting the current value too skips the smoothing, so the zoom keeps up with the fingers.
    zoomCurrent = zoomTarget;
}

// --- Moving the pivot ----------------------------------------------------------------------------------

void OrbitalCamera::PanCamera(glm::vec2 pos, glm::vec2 delta) {
    if (!cam) return;
    const engine::Ray r0 = cam->ScreenPointToRay(pos);
    const engine::Ray r1 = cam->ScreenPointToRay(pos + delta);
    constexpr glm::vec3 up(0.0f, 1.0f, 0.0f);

    if (!anyVoxels()) {
        const std::optional<float> t0 = detail::RayPlane(r0, up, glm::vec3(0.0f));
        const std::optional<float> t1 = detail::RayPlane(r1, up, glm::vec3(0.0f));
        if (!t0 || !t1) return;
        const glm::vec3 shift = GridGenerator::PlaneToHex(PlaneOf(r0.GetPoint(*t0) - r1.GetPoint(*t1)));
        for (float3x2* box : {&boundsCurrent, &boundsTarget}) {
            box->c0 += shift;
            box->c1 += shift;
        }
        RecentreEmptyWorld();
        return;
    }

    if (heightCurrent == 0.0f) return;
    const glm::vec3 a = r0.GetPoint(currentDist);
    const glm::vec3 b = r1.GetPoint(currentDist);
    // The vertical part raises or lowers the pivot; what the clamp leaves over moves it sideways.
    const float e = (a.y - b.y) / heightCurrent;
    const float before = panHeightCurrent;
    panHeightCurrent = Clamp01(before + e);
    // u is the share of the vertical drag that the clamp refused. From 0.9 with e = 0.4 the height
    // stops at 1.0, a quarter is used and u is 0.75. With u at 0 the pivot moves sideways by a -
    // b; with u at 1 the drag follows the horizontal plane through a.
    const float u = e != 0.0f ? 1.0f - (panHeightCurrent - before) / e : 1.0f;
    const glm::vec3 c(a.x, b.y + (a.y - b.y) * u, a.z);
    glm::vec3 d = b;
    if (e != 0.0f) {
        if (const std::optional<float> t = detail::RayPlane(r1, up, c)) d = r1.GetPoint(*t);
    }
    if (!boundsCurrent.SinglePoint()) {
        const glm::vec2 moved =
            PivotPlane(panHexCurrentX, panHexCurrentY, boundsCurrent) + glm::vec2(c.x - d.x, c.z - d.z);
        const glm::vec3 hex = HexMath::HexClamp(GridGenerator::PlaneToHex(moved), boundsCurrent.c0, boundsCurrent.c1);
        HexToPanFractions(hex, boundsCurrent, boundsTarget, panHexCurrentX, panHexCurrentY);
    }
    panHexTargetX = panHexCurrentX;
    panHexTargetY = panHexCurrentY;
    panHeightTarget = panHeightCurrent;
}

// Moves the targets and not the current values, so unlike a drag the movement is smoothed. An axis
// of 1 covers twice the zoom distance in a second.
void OrbitalCamera::WASDCamera(glm::vec3 delta) {
    const float dtu = engine::Time::unscaledDeltaTime();
    const glm::vec3 v = engine::Euler(0.0f, rotationY * 360.0f, 0.0f) * (delta * (nonDollyDist * dtu * 2.0f));

    if (!anyVoxels()) {
        const glm::vec3 shift = GridGenerator::PlaneToHex(PlaneOf(v));
        boundsTarget.c0 += shift;
        boundsTarget.c1 += shift;
        RecentreEmptyWorld();
        return;
    }

    if (!boundsCurrent.SinglePoint() && !boundsTarget.SinglePoint()) {
        const glm::vec2 moved = PivotPlane(panHexTargetX, panHexTargetY, boundsCurrent) + PlaneOf(v);
        const glm::vec3 hex = HexMath::HexClamp(GridGenerator::PlaneToHex(moved), boundsCurrent.c0, boundsCurrent.c1);
        HexToPanFractions(hex, boundsCurrent, boundsTarget, panHexTargetX, panHexTargetY);
    }
    if (heightCurrent > 0.0f) panHeightTarget = Clamp01(panHeightTarget + v.y / heightCurrent);
}

void OrbitalCamera::RecentreEmptyWorld() {
    if (!graph) return;
    // Clamped well inside the integers before rounding; the cube sums of the box stay exact.
    auto centre = [](float lo, float hi) {
        const double c = std::clamp((static_cast<double>(lo) + static_cast<double>(hi)) * 0.5, -1e9, 1e9);
        return static_cast<int32_t>(std::nearbyint(c));
    };
    const glm::ivec2 c(centre(boundsTarget.c0.x, boundsTarget.c1.x), centre(boundsTarget.c0.y, boundsTarget.c1.y));
    const Veln::Utils::int3x2 bounds = graph->GetBounds();
    // Moves that round to the same cell stop here, so the world is not reset for every small step.
    // The graph must have its new centre before ResetState runs.
    if (c == glm::ivec2(bounds.c0.x, bounds.c0.y)) return;
    graph->SetEmptyBoundsCenter(c);
    if (world) world->ResetState();
}

// Measured against the target bounds and height, where the view is heading. A point outside the
// box goes to its edge, and a flat axis keeps its fraction.
void OrbitalCamera::Focus(glm::vec3 worldPos) {
    if (heightTarget > 0.0f) panHeightTarget = Clamp01(worldPos.y / heightTarget);
    const glm::vec3 hex = GridGenerator::PlaneToHex(PlaneOf(worldPos));
    const float3x2& box = boundsTarget;
    if (box.c0.x < box.c1.x) panHexTargetX = Clamp01((hex.x - box.c0.x) / (box.c1.x - box.c0.x));
    if (box.c0.y < box.c1.y) panHexTargetY = Clamp01((hex.y - box.c0.y) / (box.c1.y - box.c0.y));
}

// --- Bounds and the save record ------------------------------------------------------------------------

void OrbitalCamera::SetBounds() {
    if (graph) boundsTarget = float3x2(graph->GetBounds());
}

// Unless the gamepad is adding, the fractions stay and the pivot moves with the box. While nothing
// is built the target box keeps the shift that panning gave it; the empty-bounds event calls
// SetBounds for that case.
void OrbitalCamera::BoundsUpdated() {
    if (!graph) return;
    const float newHeight = static_cast<float>(graph->GetBoundsHeight());
    if (graph->anyVoxels()) {
        if (gamepadIsAdding && gamepadIsAdding()) {
            // The cursor builds where the pivot is: the pivot keeps its place in the world.
            const glm::vec2 plane = PivotPlane(panHexTargetX, panHexTargetY, boundsTarget);
            const float y = panHeightTarget * heightTarget;
            const float3x2 box(graph->GetBounds());
            const glm::vec3 hex = GridGenerator::PlaneToHex(plane);
            panHexTargetX = box.c0.x < box.c1.x ? Clamp01((hex.x - box.c0.x) / (box.c1.x - box.c0.x)) : 0.0f;
            panHexTargetY = box.c0.y < box.c1.y ? Clamp01((hex.y - box.c0.y) / (box.c1.y - box.c0.y)) : 0.0f;
            panHeightTarget = newHeight > 0.0f && y >= 0.0f ? Clamp01(y / newHeight) : 0.0f;
        }
        SetBounds();
    }
    heightTarget = newHeight;
}

// The zoom target is stored, not the current value, so a zoom still under way is saved at its end.
void OrbitalCamera::Save(SaveData& record) const {
    record.cam.z = ToByte(zoomTarget);
    record.cam.x = ToByte(rotationX);
    record.cam.y = ToByte(rotationY);
}

void OrbitalCamera::Load(const SaveData& record) {
    // The snap also carries the bounds and height to their targets and ends a spin. The record
    // gives no pan, so the pivot returns to the middle.
    snap = true;
    zoomTarget = zoomCurrent = std::min(static_cast<float>(record.cam.z) / 255.0f, 1.0f);
    rotationX = std::min(static_cast<float>(record.cam.x) / 255.0f, 1.0f);
    rotationY = std::min(static_cast<float>(record.cam.y) / 255.0f, 1.0f);
    panHexCurrentX = panHexCurrentY = panHeightCurrent = 0.5f;
    panHexTargetX = panHexTargetY = panHeightTarget = 0.5f;
}

}  // namespace Kestrow::Ui
