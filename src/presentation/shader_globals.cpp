/*
 * Fills in start values for shader globals that have none yet. ApplyMissingDefaults puts each one
 * through a small helper or an inline test that asks the registry first, so it can run before or
 * after the real writers and be repeated without undoing their work. The neutral textures are made
 * on first request and shared from then on.
 */
#include "presentation/shader_globals.h"

#include <cmath>

#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "engine/shader.h"

namespace Kestrow {

using engine::Shader;

namespace {

std::shared_ptr<engine::Texture2D> Solid(const char* name, glm::vec4 c) {
    auto t = std::make_shared<engine::Texture2D>(1, 1);
    t->name = name;
    t->SetFilterMode(engine::FilterMode::Point);
    t->SetPixel(0, 0, c);
    t->Apply();
    return t;
}

void Vector(const char* name, glm::vec4 v) {
    if (!Shader::HasGlobalVector(name)) Shader::SetGlobalVector(name, v);
}

// A texture global that holds null counts as missing. The default is an argument, so it is made
// before the test, even when the global turns out to be set.
void Texture(const char* name, std::shared_ptr<engine::Texture2D> t) {
    if (!Shader::GetGlobalTexture(name)) Shader::SetGlobalTexture(name, std::move(t));
}

}  // namespace

glm::vec3 ShaderGlobals::NeutralSunDirection() {
    // Forward of a camera pitched 40 degrees down and turned 210 degrees about the vertical.
    const float pitch = glm::radians(40.0f), yaw = glm::radians(210.0f);
    // The result has length 1 and points the way the light travels, downwards: about (-0.38,
    // -0.64, -0.66).
    return glm::vec3(std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch));
}

std::shared_ptr<engine::Texture2D> ShaderGlobals::WhiteTexture() {
    static std::shared_ptr<engine::Texture2D> t = Solid("NeutralWhite", glm::vec4(1.0f));
    return t;
}

std::shared_ptr<engine::Texture2D> ShaderGlobals::BlackTexture() {
    static std::shared_ptr<engine::Texture2D> t = Solid("NeutralBlack", glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    return t;
}

void ShaderGlobals::ApplyMissingDefaults() {
    // Interface and style values.
    Vector("_AaLineBoth", glm::vec4(1.0f));
    Vector("_Dim", glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    Vector("_ShadingTexLightStack", glm::vec4(1.0f, 1.0f, 1.0f, 0.0f));
    Vector("_ShowGrid", glm::vec4(0.0f));
    Vector("_GridViewMin", glm::vec4(-1.0e6f, -1.0e6f, -1.0e6f, 0.0f));
    Vector("_GridViewMax", glm::vec4(1.0e6f, 1.0e6f, 1.0e6f, 0.0f));
    Vector("_GridBorderMin", glm::vec4(-1.0e6f, -1.0e6f, -1.0e6f, 0.0f));
    Vector("_GridBorderMax", glm::vec4(1.0e6f, 1.0e6f, 1.0e6f, 0.0f));
    Vector("_HoverPos", glm::vec4(1.0e6f, 1.0e6f, 0.0f, 0.0f));
    Vector("_PressPosAmount", glm::vec4(0.0f));
    if (!Shader::HasGlobalFloat("_VoxelBounceTime")) Shader::SetGlobalFloat("_VoxelBounceTime", -100.0f);
    Texture("_VoxelBounceTex", BlackTexture());

    // Occlusion: white everywhere is "nothing occludes"; one tile covers the plane.
    Texture("_VoxelTex", BlackTexture());
    Texture("_AoTex", WhiteTexture());
    Vector("_Tex3dUvSize", glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));
    Vector("_Tex3dUvInvSize", glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));
    Vector("_Tex3dWorldBounds", glm::vec4(-1.0e4f, -1.0e4f, 2.0e4f, 2.0e4f));

    // Sun and shadow: a far shadow map that nothing reaches, a fixed sun, lamps off by day.
    Texture("_ShadowTex", WhiteTexture());
    Texture("_ShadowNoiseTex", BlackTexture());
    Texture("_LampTex", WhiteTexture());
    Vector("_ShadowTex_TexelSize", glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));
    if (!Shader::HasGlobalMatrix("_WorldToShadow")) {
        // Any (x, y, z, 1) times this matrix gives (0, 0, 0, 1); the single 1 keeps w from
        // becoming zero.
        glm::mat4 flat(0.0f);
        flat[3][3] = 1.0f;  // every point to (0, 0, 0): in front of the far shadow map
        Shader::SetGlobalMatrix("_WorldToShadow", flat);
    }
    if (!Shader::HasGlobalMatrix("_ShadowToWorld")) Shader::SetGlobalMatrix("_ShadowToWorld", glm::mat4(1.0f));
    // The shadow baker writes a depth range and its reciprocal here, so the neutral pair must
    // agree in the same way: 1 and 1 / 1.
    Vector("_ShadowRange", glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    Vector("_SunDir", glm::vec4(NeutralSunDirection(), 0.0f));
    // These three colours equal the 0.43 keys of the shadow baker's default gradients. Change both
    // together, or the colours differ between the neutral sun and the baked one at that height.
    Vector("_SunColor", neutralSunColor);
    Vector("_ShadowColor", neutralShadowColor);
    Vector("_BgColor", neutralBgColor);
    // The state the shadow baker settles on by day: lamps at -1, night 0 and 1 - night = 1.
    Vector("_Lamp", glm::vec4(-1.0f, 0.0f, 1.0f, 0.0f));

    // Material colours until the material master publishes the authored ones.
    Vector("_GrassColor", glm::vec4(0.45f, 0.7f, 0.32f, 1.0f));
    Vector("_RoofColor", glm::vec4(0.78f, 0.33f, 0.25f, 1.0f));
    Vector("_GroundColor", glm::vec4(0.12f, 0.3f, 0.42f, 0.6f));
    Vector("_SandUv", glm::vec4(0.0f));
}

int ShaderGlobals::LoadShaders(const std::string& directory) { return engine::ShaderAsset::LoadDirectory(directory); }

}  // namespace Kestrow
