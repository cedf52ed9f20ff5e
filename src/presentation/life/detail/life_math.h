#pragma once
// The vector and rotation helpers the flocks step with. World space is left-handed with y up and
// +z forward; rotations compose as a * b, b applied first.
#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace engine {
class Random;
}

namespace Kestrow::Life::detail {

inline constexpr glm::vec3 kUp(0.0f, 1.0f, 0.0f);
inline constexpr glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

// v / |v|, or zero for |v| <= 1e-5 (a bird at its goal has no heading rather than a wild one).
glm::vec3 Normalize(glm::vec3 v);
inline glm::vec3 Flat(glm::vec3 v) { return glm::vec3(v.x, 0.0f, v.z); }
// v when no longer than max, else v scaled to length max.
glm::vec3 ClampLength(glm::vec3 v, float max);
// From a toward b by at most maxStep, landing on b when closer.
glm::vec3 MoveTowards(glm::vec3 a, glm::vec3 b, float maxStep);
bool IsFinite(glm::vec3 v);

// The rotation whose +z points along forward and whose +y leans toward up; the identity for a
// zero forward. A forward along up keeps +x on the world's x side.
glm::quat Look(glm::vec3 forward, glm::vec3 up = kUp);
// Normalised component-wise blend along the shorter arc, t clamped to 0..1.
glm::quat Nlerp(glm::quat a, glm::quat b, float t);

// A uniform point inside the unit ball (by rejection, so it costs a few draws).
glm::vec3 InsideUnitSphere(engine::Random& random);

// Where a step stands: clamp((now - start) / length, 0, 1), and 0 once start is so large that a
// step no longer moves it.
float StepFraction(float now, float start, float length);

// The step path: from mid - prev / 2 through mid to mid + next / 2 as a quadratic curve, so that
// each step ends where the next begins.
glm::vec3 StepCurve(glm::vec3 mid, glm::vec3 prev, glm::vec3 next, float t);

}  // namespace Kestrow::Life::detail
