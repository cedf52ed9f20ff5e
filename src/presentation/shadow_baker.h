#pragma once
// The sun. The chosen angle (`target`) and the shown one (`current`) are two fractions each: x the
// azimuth, 0..1 for a full turn about the vertical, y the elevation, 0..1 for 2 to 90 degrees of
// pitch. The shown angle eases toward the chosen one the short way round. An orthographic sun
// camera, tagged "ShadowBaker" so the pipeline draws only the casters' "ShadowBaker" pass, looks
// along the sun, is fitted around every voxel, and renders the depth from the sun into the square
// "Shadow texture" whenever something changed; ShadowBakerCamera switches it off after that one
// render.
//
// Published: "_ShadowTex", "_ShadowTex_TexelSize", "_ShadowNoiseTex" and "_LampTex" at start;
// "_WorldToShadow" (world to the 0..1 box of the sun camera), "_ShadowToWorld", "_ShadowRange"
// (depth range, 1 / range) and "_SunDir" (the sun camera's forward) at each fit; "_SunColor",
// "_ShadowColor" and "_BgColor" (the gradients at the elevation) at each angle change; "_Lamp"
// (fade -1..1, night flag, 1 - night flag, 0) while the lamps fade, toward on while the chosen
// elevation is the lowest.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/component.h"
#include "engine/event.h"
#include "engine/shader.h"
#include "services/presentation/presentation_services.h"

namespace engine {
class Camera;
class RenderTexture;
class Texture;
class Texture2D;
class Transform;
}  // namespace engine

namespace Kestrow {

class WorldMaster;
namespace Graphs {
class Graph;
}

// Colour keys over 0..1, blended linearly, held at the ends.
struct ColorGradient {
    struct Key {
        float time = 0.0f;
        glm::vec4 color{1.0f};
    };
    std::vector<Key> keys;  // ascending time

    glm::vec4 Evaluate(float t) const;
};

class ShadowBaker : public engine::Component, public IShadowBaker {
public:
    static constexpr int windowSizeX = 32;
    static constexpr int windowSizeY = 32;
    static constexpr uint32_t lampSeed = 31682556u;
    static constexpr float lampFadeSpeed = 0.7f;  // per second of game time

    static inline const int worldToShadowId = engine::Shader::PropertyToID("_WorldToShadow");
    static inline const int shadowToWorldId = engine::Shader::PropertyToID("_ShadowToWorld");
    static inline const int shadowRangeId = engine::Shader::PropertyToID("_ShadowRange");
    static inline const int sunDirId = engine::Shader::PropertyToID("_SunDir");
    static inline const int sunColorId = engine::Shader::PropertyToID("_SunColor");
    static inline const int shadowColorId = engine::Shader::PropertyToID("_ShadowColor");
    static inline const int bgColorId = engine::Shader::PropertyToID("_BgColor");
    static inline const int lampId = engine::Shader::PropertyToID("_Lamp");

    ShadowBaker();
    ~ShadowBaker() override;
    ShadowBaker(const ShadowBaker&) = delete;
    ShadowBaker& operator=(const ShadowBaker&) = delete;

    WorldMaster* master = nullptr;
    // What the framing covers; when unset, the orchestrator's graph if it is the voxel graph.
    const Graphs::Graph* graph = nullptr;

    std::shared_ptr<engine::RenderTexture> tex0;  // "Shadow texture": depth from the sun, 0..1
    std::shared_ptr<engine::Texture> noiseTex;    // made at start when unset
    engine::Camera* cam = nullptr;                // made under the baker at start when unset
    engine::Transform* shadowPlane = nullptr;     // optional; hidden at start
    int resolution = 512;
    int count = 0;  // voxels counted by the last framing

    glm::vec2 current{0.5f, 0.5f};  // shown
    glm::vec2 target{0.5f, 0.5f};   // chosen
    ColorGradient sunColor = DefaultSunColor();
    ColorGradient shadowColor = DefaultShadowColor();
    ColorGradient bgColor = DefaultBgColor();
    std::shared_ptr<engine::Texture2D> lampTex;

    bool framingDirty = false;
    bool angleDirty = false;
    bool snap = false;
    bool shouldBake = false;
    engine::Event<> onNewSunAngle;  // a save's sun was loaded
    float lamps = 0.0f;             // -1 off .. 1 on

    void OnStart() override;
    void BakeShadow() override;
    void SetFramingDirty() override { framingDirty = true; }
    void OnBuilt() override;
    void Load(const SaveData& saveData) override;
    void Save(SaveData& saveData) override;

    glm::vec2 currentAngle() const override { return current; }
    void SetAngle(glm::vec2 angle) override;
    void SetX(float x) override;
    void SetY(float y) override;
    void RotateAngle(glm::vec2 delta) override;

    // The sun camera's rotation for an angle: pitch 2 + 88 y degrees (y clamped), yaw 360 x.
    static glm::quat GetQuaternion(glm::vec2 angle);
    static float ElevationDegrees(float y);
    // The save form of one angle: the low 8 bits of angle x 255 truncated toward zero.
    static uint8_t AngleToByte(float angle);
    // Pixels of the lamp texture, row 0 first.
    static std::vector<glm::u8vec4> BuildLampPixels();
    static std::shared_ptr<engine::Texture2D> MakeNoiseTexture(int size = 64);

    // Sun orange to white, shadow violet to grey, sky dusk to blue.
    static ColorGradient DefaultSunColor();
    static ColorGradient DefaultShadowColor();
    static ColorGradient DefaultBgColor();

    // The late-update step: easing, angle, framing, lamps, and the render request. `deltaTime` is
    // the frame's game time (the lamps fade by it).
    void Step(float deltaTime);

protected:
    void LateUpdate() override;

private:
    void TargetChanged();
    void UpdateAngle();
    void UpdateFraming();
    void UpdateLamps(float deltaTime);
    const Graphs::Graph* FramingSource() const;
};

}  // namespace Kestrow
