#pragma once
// The global shader values every world shader reads (declared once, in assets/shaders/globals.glsl)
// and the values they start from. Until the occlusion and sun bakers write theirs, the lighting
// values are neutral: a fixed afternoon sun, no shadow and no occlusion.
#include <memory>
#include <string>

#include <glm/glm.hpp>

namespace engine {
class Texture2D;
}

namespace Kestrow {

struct ShaderGlobals {
    // The fixed afternoon sun: 210 degrees round, 40 degrees up, as the sun camera looks.
    static glm::vec3 NeutralSunDirection();
    static inline const glm::vec4 neutralSunColor{0.86f, 0.8f, 0.7f, 1.0f};
    static inline const glm::vec4 neutralShadowColor{0.42f, 0.47f, 0.62f, 1.0f};
    static inline const glm::vec4 neutralBgColor{0.64f, 0.77f, 0.88f, 1.0f};

    // Writes a start value for every global of the contract that nothing has written yet, so a
    // value another part set (the bakers, the boot, the materials) is never overwritten.
    static void ApplyMissingDefaults();

    // 1 x 1 textures the neutral globals use; made once.
    static std::shared_ptr<engine::Texture2D> WhiteTexture();
    static std::shared_ptr<engine::Texture2D> BlackTexture();

    // Loads the shaders of a folder into the shader registry (assets/shaders as the build copies
    // it); returns how many loaded.
    static int LoadShaders(const std::string& directory);
};

}  // namespace Kestrow
