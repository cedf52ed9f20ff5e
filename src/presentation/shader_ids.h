#pragma once
// Property ids shared by several components, looked up once.
#include "engine/shader.h"

namespace Kestrow {

struct ShaderIds {
    static inline const int color = engine::Shader::PropertyToID("_Color");
    static inline const int rect = engine::Shader::PropertyToID("_Rect");
    static inline const int aaLineBoth = engine::Shader::PropertyToID("_AaLineBoth");
    static inline const int dim = engine::Shader::PropertyToID("_Dim");
    static inline const int shadingTexLightStack = engine::Shader::PropertyToID("_ShadingTexLightStack");
};

}  // namespace Kestrow
