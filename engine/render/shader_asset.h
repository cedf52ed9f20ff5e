#pragma once
// Multi-pass shaders. A shader is a list of passes, each a pass tag, a render state and a GLSL
// vertex and fragment stage; its keywords make variants, compiled on first use with a #define per
// enabled keyword. Materials name their shader (Material::shader); the registry resolves the name.
//
// Source format (one file per shader, "name.shader"):
//
//   #keywords _PIXELSHADOWS FLIP        keywords that make variants (any number of lines)
//   ...shared GLSL...                   goes into both stages of every pass
//   #pass SRPDefaultUnlit               starts a pass with that tag
//   #state Cull Back                    render state lines of the pass (see RenderState)
//   #vertex                             the pass's vertex stage follows
//   #fragment                           the pass's fragment stage follows
//
// `#include "file.glsl"` pulls a file from the include directory (each file once per stage).
// Stages get "#version 410 core", VERTEX or FRAGMENT defined, and the enabled keywords defined.
// Vertex inputs are bound by name: aPosition, aNormal, aTangent, aUV0, aUV1, aColor, aUV2, aUV3.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Material;
struct GpuProgram;

enum class CullMode : uint8_t { Off, Back, Front };
enum class CompareFunction : uint8_t { Never, Less, Equal, LEqual, Greater, NotEqual, GEqual, Always };
enum class BlendFactor : uint8_t {
    Zero,
    One,
    SrcColor,
    OneMinusSrcColor,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstColor,
    OneMinusDstColor,
    DstAlpha,
    OneMinusDstAlpha
};
enum class StencilOp : uint8_t { Keep, Zero, Replace, IncrSat, DecrSat, Invert, IncrWrap, DecrWrap };

// State lines: "Cull Off|Back|Front", "ZTest <compare>", "ZWrite On|Off", "Blend Off",
// "Blend <src> <dst>", "ColorMask RGBA|RGB|A|0|...", "Offset <factor> <units>",
// "Stencil Ref <n> [ReadMask <n>] [WriteMask <n>] [Comp <compare>] [Pass <op>] [Fail <op>] [ZFail <op>]".
struct RenderState {
    CullMode cull = CullMode::Back;
    CompareFunction zTest = CompareFunction::LEqual;
    bool zWrite = true;
    bool blend = false;
    BlendFactor blendSrc = BlendFactor::One;
    BlendFactor blendDst = BlendFactor::Zero;
    uint8_t colorMask = 0xF;  // bit 0 red .. bit 3 alpha
    float offsetFactor = 0.0f;
    float offsetUnits = 0.0f;
    bool stencil = false;
    int stencilRef = 0;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    CompareFunction stencilComp = CompareFunction::Always;
    StencilOp stencilPass = StencilOp::Keep;
    StencilOp stencilFail = StencilOp::Keep;
    StencilOp stencilZFail = StencilOp::Keep;

    // Applies one state line; false with a reason when it cannot be read.
    bool ParseLine(std::string_view line, std::string* error);
};

struct ShaderPass {
    std::string tag;
    RenderState state;
    std::string vertex;  // stage source after the shared part, includes not yet expanded
    std::string fragment;
    int vertexLine = 1;  // line of the source where each stage begins, for compile messages
    int fragmentLine = 1;
};

class ShaderAsset {
public:
    ~ShaderAsset();
    ShaderAsset(const ShaderAsset&) = delete;
    ShaderAsset& operator=(const ShaderAsset&) = delete;

    // Nullptr with the reason in *error when the source cannot be read.
    static std::shared_ptr<ShaderAsset> Parse(std::string name, std::string_view source, std::string* error = nullptr);

    // The registry. Register replaces a shader of the same name.
    static void Register(std::shared_ptr<ShaderAsset> shader);
    static std::shared_ptr<ShaderAsset> Find(std::string_view name);
    // Loads every "*.shader" of a directory (and takes includes from it); returns how many loaded.
    // A file that does not parse is logged and skipped.
    static int LoadDirectory(const std::string& directory);
    static void SetIncludeDirectory(std::string directory);
    // An include given in memory; it wins over a file of the same name.
    static void AddInclude(std::string name, std::string source);
    static void ResetForTests();

    const std::string& name() const { return shaderName; }
    int passCount() const { return static_cast<int>(passes.size()); }
    const ShaderPass& pass(int index) const { return passes.at(static_cast<size_t>(index)); }
    int FindPass(std::string_view tag) const;  // -1 when no pass carries the tag
    const std::vector<std::string>& keywords() const { return declaredKeywords; }
    // The declared keywords that the material or the globals enable, in declaration order.
    std::vector<std::string> ActiveKeywords(const Material* material) const;

    // The GL program of a pass for a keyword set; compiled on first use. Nullptr (logged once)
    // when it does not compile or without GL.
    GpuProgram* GetProgram(int passIndex, const std::vector<std::string>& keywords);
    // Full stage source as given to the compiler, for messages and tests.
    std::string StageSource(int passIndex, bool vertexStage, const std::vector<std::string>& keywords,
                            std::string* error = nullptr) const;

private:
    ShaderAsset() = default;
    std::string shaderName;
    std::string common;
    int commonLine = 1;
    std::vector<ShaderPass> passes;
    std::vector<std::string> declaredKeywords;
    struct Variant {
        std::unique_ptr<GpuProgram> program;
        uint32_t generation = 0;
        bool failed = false;
    };
    std::map<std::pair<int, std::string>, Variant> variants;
};

}  // namespace engine
