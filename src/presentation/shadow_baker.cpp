/*
 * Turns a sun angle (x a fraction of a full turn, y the height from 0 to 1) into a camera looking
 * along the light, and publishes the matching matrices, colours and lamp state as shader globals.
 * The setters change only the target and raise flags; Step does the work once a frame. It eases
 * current towards target, then runs UpdateAngle, UpdateFraming and UpdateLamps. That order
 * matters: a new angle makes the framing stale, and both may ask for a bake, which Step grants
 * last by enabling the camera.
 */
#include "presentation/shadow_baker.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core/layer_master.h"
#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/layers.h"
#include "engine/log.h"
#include "engine/render/command_buffer.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "persistence/save_data.h"
#include "presentation/shadow_baker_camera.h"
#include "world/graph/graph.h"
#include "world/grid/grid_generator.h"
#include "world/orchestrator/world_master.h"

namespace Kestrow {

using namespace engine;

// ---- Gradients ----

glm::vec4 ColorGradient::Evaluate(float t) const {
    if (keys.empty()) return glm::vec4(1.0f);
    if (!(t > keys.front().time)) return keys.front().color;  // NaN too
    if (t >= keys.back().time) return keys.back().color;
    // Keys must be in ascending time, since the first one not before t ends the search. With the
    // default sun colours, t = 0.29 lies halfway between 0.15 and 0.43 and gives (0.905, 0.73,
    // 0.575).
    for (size_t i = 1; i < keys.size(); i++) {
        const Key& a = keys[i - 1];
        const Key& b = keys[i];
        if (t > b.time) continue;
        const float span = b.time - a.time;
        const float f = span > 0.0f ? (t - a.time) / span : 1.0f;
        return a.color + (b.color - a.color) * f;
    }
    return keys.back().color;
}

// At about 0.43 (40 degrees up) the three meet the renderer's neutral afternoon.
ColorGradient ShadowBaker::DefaultSunColor() {
    return ColorGradient{{{0.0f, {0.95f, 0.45f, 0.22f, 1.0f}},
                          {0.15f, {0.95f, 0.66f, 0.45f, 1.0f}},
                          {0.43f, {0.86f, 0.8f, 0.7f, 1.0f}},
                          {1.0f, {0.9f, 0.88f, 0.84f, 1.0f}}}};
}

ColorGradient ShadowBaker::DefaultShadowColor() {
    return ColorGradient{
        {{0.0f, {0.42f, 0.3f, 0.55f, 1.0f}}, {0.43f, {0.42f, 0.47f, 0.62f, 1.0f}}, {1.0f, {0.5f, 0.52f, 0.58f, 1.0f}}}};
}

ColorGradient ShadowBaker::DefaultBgColor() {
    return ColorGradient{{{0.0f, {0.45f, 0.38f, 0.52f, 1.0f}},
                          {0.15f, {0.62f, 0.6f, 0.7f, 1.0f}},
                          {0.43f, {0.64f, 0.77f, 0.88f, 1.0f}},
                          {1.0f, {0.55f, 0.74f, 0.92f, 1.0f}}}};
}

// ---- Textures ----

std::vector<glm::u8vec4> ShadowBaker::BuildLampPixels() {
    // Each row has its own threshold c: red and green are 0 left of it, pass through two
    // in-between texels and are 255 beyond. Row 5 has 0 in columns 0 to 4, (170, 20) in column 5,
    // (20, 100) in column 6 and 255 after that. Blue is one pseudo-random value for the whole row.
    std::vector<glm::u8vec4> pixels(static_cast<size_t>(windowSizeX) * windowSizeY);
    uint32_t x = lampSeed;
    for (int i = 0; i < windowSizeY; i++) {
        // The state is taken before it advances, so the first row uses the seed itself. The
        // product shifted down by 32 bits gives 0 to 254. The seed must not be 0, because this
        // generator would then stay at 0.
        const uint32_t state = x;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const auto blue = static_cast<uint8_t>(((static_cast<uint64_t>(state) * 255u) >> 32) & 255u);
        const int c = std::clamp(i, 1, 28);
        for (int j = 0; j < windowSizeX; j++) {
            glm::u8vec2 rg(255, 255);
            if (j < c) rg = glm::u8vec2(0, 0);
            else if (j == c) rg = glm::u8vec2(170, 20);
            else if (j == c + 1) rg = glm::u8vec2(20, 100);
            pixels[static_cast<size_t>(i) * windowSizeX + j] = glm::u8vec4(rg.x, rg.y, blue, 1);
        }
    }
    return pixels;
}

std::shared_ptr<Texture2D> ShadowBaker::MakeNoiseTexture(int size) {
    size = std::max(size, 1);
    auto t = std::make_shared<Texture2D>(size, size);
    t->name = "Shadow noise";
    t->SetFilterMode(FilterMode::Point);
    t->SetWrapMode(TextureWrapMode::Repeat);
    std::vector<glm::u8vec4> pixels(static_cast<size_t>(size) * size);
    // A fixed start value makes the same noise on every run. It has to be non-zero, as xorshift
    // never leaves 0.
    uint32_t x = 0x9E3779B9u;
    auto next = [&]() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<uint8_t>(x >> 24);
    };
    for (glm::u8vec4& p : pixels) {
        p.r = next();
        p.g = next();
        p.b = next();
        p.a = 255;
    }
    t->SetPixels32(pixels);
    t->Apply();
    return t;
}

// ---- Angles ----

float ShadowBaker::ElevationDegrees(float y) {
    // The result stays within 2 to 90 degrees; y = 0.43 gives 39.84. The 2 degree floor keeps the
    // light from running level with the ground, which UpdateFraming relies on when it divides by
    // the light's vertical part.
    if (!(y > 0.0f)) return 2.0f;  // NaN too
    return 2.0f + 88.0f * std::min(y, 1.0f);
}

glm::quat ShadowBaker::GetQuaternion(glm::vec2 angle) {
    const float yaw = std::isfinite(angle.x) ? angle.x * 360.0f : 0.0f;
    return Euler(ElevationDegrees(angle.y), yaw, 0.0f);
}

uint8_t ShadowBaker::AngleToByte(float angle) {
    // Drops the fraction and wraps modulo 256 instead of saturating: 0.5 gives 127, 1.25 gives 318
    // - 256 = 62 and -0.1 gives -25 + 256 = 231. The wrap is done in floating point because
    // casting an out-of-range value straight to a byte is undefined.
    const float scaled = angle * 255.0f;
    if (!std::isfinite(scaled)) return 0;
    double low = std::fmod(std::trunc(static_cast<double>(scaled)), 256.0);
    if (low < 0.0) low += 256.0;
    return static_cast<uint8_t>(low);
}

// ---- Life cycle ----

ShadowBaker::ShadowBaker() { WantCallbacks(kLateUpdate); }
ShadowBaker::~ShadowBaker() = default;

void ShadowBaker::OnStart() {
    RenderTextureDescriptor d;
    d.width = std::max(resolution, 1);
    d.height = std::max(resolution, 1);
    d.colorFormat = TextureFormat::RFloat;
    d.depthBufferBits = 24;
    d.filterMode = FilterMode::Point;
    d.wrapMode = TextureWrapMode::Clamp;
    tex0 = std::make_shared<RenderTexture>(d, "Shadow texture");
    // Until the sun camera has drawn, nothing stands in the sun's way.
    if (RenderPipelineManager::currentContext()) {
        // Clearing needs a render context; without one this step is skipped and the rest of the
        // setup still runs.
        CommandBuffer clear("ShadowBaker.Clear");
        clear.SetRenderTarget(RenderTargetIdentifier::Of(tex0.get()));
        clear.ClearRenderTarget(true, true, glm::vec4(1.0f));
        Graphics::Execute(clear);
    }

    if (!cam) {
        GameObject& o = GameObject::Create("ShadowBakerCamera", &transform());
        o.tag = "ShadowBaker";
        Camera& c = o.AddComponent<Camera>();
        // Starts disabled; Step enables it when a bake is due.
        c.SetEnabled(false);
        c.depth = -2.0f;
        c.orthographic = true;
        c.clearFlags = CameraClearFlags::SolidColor;
        c.backgroundColor = glm::vec4(1.0f);  // nothing in the way: the far end of the box
        c.cullingMask = ~static_cast<uint32_t>(LayerMaster::GetMask({"Ao", "AoStack", "Grid", "NoShadows", "UI"}));
        c.allowMSAA = false;
        cam = &c;
    }
    // From here on a camera assigned beforehand is treated like the one made above, but it keeps
    // its own layers, background and depth.
    if (!cam->GetComponent<ShadowBakerCamera>()) cam->gameObject().AddComponent<ShadowBakerCamera>();
    cam->GetComponent<ShadowBakerCamera>()->cam = cam;
    cam->targetTexture = tex0.get();

    lampTex = std::make_shared<Texture2D>(windowSizeX, windowSizeY);
    lampTex->name = "Lamps";
    lampTex->SetFilterMode(FilterMode::Point);
    lampTex->SetWrapMode(TextureWrapMode::Clamp);
    lampTex->SetPixels32(BuildLampPixels());
    lampTex->Apply();
    Shader::SetGlobalTexture("_LampTex", lampTex);

    if (shadowPlane) shadowPlane->gameObject().SetActive(false);
    if (!noiseTex) noiseTex = MakeNoiseTexture();
    Shader::SetGlobalTexture("_ShadowTex", tex0);
    Shader::SetGlobalTexture("_ShadowNoiseTex", noiseTex);
    Shader::SetGlobalVector("_ShadowTex_TexelSize", tex0->texelSize());
}

// Only a request: the camera is enabled at the end of the next Step.
void ShadowBaker::BakeShadow() {
    SetEnabled(true);
    shouldBake = true;
}

void ShadowBaker::OnBuilt() {
    current = target;
    framingDirty = true;
    angleDirty = true;
    // Covers a target that changes after this call but before the next Step, which then jumps to
    // it instead of easing.
    snap = true;
    shouldBake = true;
}

void ShadowBaker::Load(const SaveData& saveData) {
    target = glm::vec2(static_cast<float>(saveData.sun.r) / 255.0f, static_cast<float>(saveData.sun.h) / 255.0f);
    current = target;
    // 0 lies between the two goals, -1 and 1, so the next UpdateLamps is certain to publish the
    // lamp state again.
    lamps = 0.0f;
    framingDirty = true;
    angleDirty = true;
    SetEnabled(true);
    if (cam) cam->SetEnabled(true);
    onNewSunAngle.Invoke();
}

void ShadowBaker::Save(SaveData& saveData) {
    // The target is stored, not current, so saving in the middle of a turn keeps the angle the sun
    // is heading for.
    saveData.sun.h = AngleToByte(target.y);
    saveData.sun.r = AngleToByte(target.x);
}

void ShadowBaker::TargetChanged() {
    angleDirty = true;
    if (master) master->SetDirty();
    SetEnabled(true);
    shouldBake = true;
}

void ShadowBaker::SetAngle(glm::vec2 angle) {
    target = angle;
    TargetChanged();
}

void ShadowBaker::SetX(float x) {
    target.x = x;
    TargetChanged();
}

void ShadowBaker::SetY(float y) {
    target.y = y;
    TargetChanged();
}

void ShadowBaker::RotateAngle(glm::vec2 delta) {
    target.y = std::clamp(target.y + delta.y, 0.0f, 1.0f);
    // The 10 keeps the sum positive, as fmod keeps the sign of its argument: x = 0.1 turned by
    // -0.3 gives fmod(9.8, 1) = 0.8. This holds for turns that leave the sum above -10.
    target.x = std::fmod(delta.x + target.x + 10.0f, 1.0f);
    TargetChanged();
}

// ---- Per frame ----

void ShadowBaker::LateUpdate() { Step(Time::deltaTime()); }

void ShadowBaker::Step(float deltaTime) {
    const glm::vec2 d = target - current;
    const float d2 = glm::dot(d, d);
    if (d2 >= 1e-10f) {
        if (d2 < 1e-5f) current = target;
        // t is the share of the gap that remains after this step, so 0 lands on the target at
        // once.
        const float t = snap ? 0.0f : std::clamp(WorldMaster::expTFast, 0.0f, 1.0f);
        // The azimuth goes the shorter way round, so it may leave 0..1 for a while; it is an angle.
        float a = current.x * 360.0f - target.x * 360.0f;
        // Brings the gap into 0..360, then into -180..180. From 0.9 to 0.1 it is 288, hence -72;
        // with t = 0.5 current.x becomes (36 - 36) / 360 = 0, a step forward through the wrap.
        a = std::clamp(a - std::floor(a / 360.0f) * 360.0f, 0.0f, 360.0f);
        if (a > 180.0f) a -= 360.0f;
        current.x = (target.x * 360.0f + t * a) / 360.0f;
        current.y = target.y + t * (current.y - target.y);
        angleDirty = true;
    }
    snap = false;
    UpdateAngle();
    UpdateFraming();
    UpdateLamps(deltaTime);
    if (shouldBake) {
        if (cam) cam->SetEnabled(true);
        shouldBake = false;
    }
}

void ShadowBaker::UpdateAngle() {
    // Colours follow current.y and so change gradually with the moving sun, while the lamps go by
    // target.y.
    if (!angleDirty) return;
    framingDirty = true;
    angleDirty = false;
    if (cam) cam->transform().SetRotation(GetQuaternion(current));
    Shader::SetGlobalVector(sunColorId, sunColor.Evaluate(current.y));
    Shader::SetGlobalVector(shadowColorId, shadowColor.Evaluate(current.y));
    Shader::SetGlobalVector(bgColorId, bgColor.Evaluate(current.y));
    shouldBake = true;
}

const Graphs::Graph* ShadowBaker::FramingSource() const {
    if (graph) return graph;
    // A graph set directly wins over the master's. If the master's is of another type the cast
    // gives null, and the framing stays as it was.
    if (master && master->graph) return dynamic_cast<const Graphs::Graph*>(master->graph);
    return nullptr;
}

void ShadowBaker::UpdateFraming() {
    if (!framingDirty) return;
    // Cleared before the early returns, so without a camera or corners nothing is tried again
    // until the flag is next raised.
    framingDirty = false;
    count = 0;
    shouldBake = true;
    if (!cam) return;
    const glm::quat R = cam->transform().rotation();
    const glm::quat Ri = glm::inverse(R);
    const glm::vec3 s = R * glm::vec3(0.0f, 0.0f, 1.0f);

    // An empty world keeps the framing it had.
    const Graphs::Graph* g = FramingSource();
    if (!g || g->corners.empty()) return;

    const glm::ivec3 centreHex = (g->bounds.c0 + g->bounds.c1) / 2;
    const glm::vec2 plane = GridGenerator::HexToPlane(centreHex);
    // The box is measured along the camera's own axes, hence the inverse rotation on each point.
    // It starts from the middle of the bounds on the ground, so that point is always inside.
    glm::vec3 lo = Ri * glm::vec3(plane.x, 0.0f, plane.y);
    glm::vec3 hi = lo;
    auto grow = [&](const glm::vec3& p) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    };
    for (size_t i = g->corners.size(); i-- > 0;) {
        const Graphs::Corner* corner = g->corners[i];
        if (!corner || corner->voxels.empty()) continue;
        // The corner's position and its last voxel stand for the whole column.
        grow(Ri * corner->position);
        grow(Ri * corner->voxels.back()->worldPosition());
        count += static_cast<int>(corner->voxels.size());
    }
    const glm::vec3 centre = (lo + hi) * 0.5f;
    // The margin of 3 also keeps every half size above zero, even for a single point, so the
    // divisions below are defined.
    const glm::vec3 e = (hi - lo) * 0.5f + glm::vec3(3.0f);
    cam->transform().SetPosition(R * centre);

    // The target is square, so the larger half size serves both axes.
    const float o = std::max(e.x, e.y);
    cam->orthographic = true;
    cam->orthographicSize = o;
    // The camera sits in the middle of the box, so the near plane lies behind it at a negative
    // distance.
    cam->nearClipPlane = -e.z;
    cam->farClipPlane = e.z;
    const float B = 1.0f / (2.0f * e.z);
    // Shifts first, then scales, taking the box to 0..1 on each axis. With o = 10, x = -10 gives
    // 0, x = 0 gives 0.5 and x = 10 gives 1.
    const glm::mat4 M = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f / o, 0.5f / o, B)) *
                        glm::translate(glm::mat4(1.0f), glm::vec3(o, o, e.z));
    const glm::mat4 worldToShadow = M * cam->worldToCameraMatrix();
    Shader::SetGlobalMatrix("_WorldToShadow", worldToShadow);
    Shader::SetGlobalMatrix("_ShadowToWorld", glm::inverse(worldToShadow));
    Shader::SetGlobalVector(shadowRangeId, glm::vec4(2.0f * e.z, B, 0.0f, 0.0f));
    Shader::SetGlobalVector(sunDirId, glm::vec4(s, 0.0f));

    if (shadowPlane) {
        // The plane lies where the camera's axis meets the ground, under the framed box. The sun is
        // at least 2 degrees up, so s.y is never 0; its length along the ground is |2 e.y / s.y|.
        const glm::vec3 p = cam->transform().position();
        const float sy = std::abs(s.y) > 1e-6f ? s.y : -1e-6f;
        // Follows the light from p to height 0: p = (0, 10, 0) and s = (0.6, -0.8, 0) give p.y /
        // sy = -12.5 and the point (7.5, 0, 0).
        shadowPlane->SetPosition(p - s * (p.y / sy));
        glm::vec3 up = R * glm::vec3(0.0f, 1.0f, 0.0f);
        up.y = 0.0f;
        // Normalizing a zero vector would give NaN, so the plane then keeps its rotation.
        if (glm::dot(up, up) > 1e-12f) {
            const glm::quat look = glm::quatLookAtLH(glm::normalize(up), glm::vec3(0.0f, 1.0f, 0.0f));
            shadowPlane->SetRotation(Euler(0.0f, 180.0f, 0.0f) * look);
        }
        shadowPlane->SetLocalScale(glm::vec3(2.0f * e.x * 0.1f, 1.0f, std::abs(2.0f * e.y / sy) * 0.1f));
    }
}

void ShadowBaker::UpdateLamps(float deltaTime) {
    // Night means a height of exactly 0, which RotateAngle's clamp and a stored byte of 0 both
    // produce; the smallest height above it is day.
    const float night = target.y == 0.0f ? 1.0f : 0.0f;
    const float goal = 2.0f * night - 1.0f;
    if (lamps == goal) return;
    const float step = lampFadeSpeed * std::max(deltaTime, 0.0f);
    // The last step lands exactly on the goal, which the equality test above needs to stop
    // publishing. A full change from -1 to 1 takes 2 / lampFadeSpeed in deltaTime's units, and a
    // negative deltaTime moves nothing.
    if (std::abs(goal - lamps) <= step || !std::isfinite(lamps)) lamps = goal;
    else lamps += goal > lamps ? step : -step;
    Shader::SetGlobalVector(lampId, glm::vec4(lamps, night, 1.0f - night, 0.0f));
}

}  // namespace Kestrow
