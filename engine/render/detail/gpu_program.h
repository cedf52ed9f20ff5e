#pragma once
// A linked GL program with its active uniforms, as the draw code fills them.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// Where a draw takes a uniform's value from, worked out once when the program links so a draw
// does not compare names.
enum class UniformSource : uint8_t {
    Texture,
    Model,
    View,
    Proj,
    ViewProj,
    InvViewProj,
    CameraPos,
    Time,
    TargetSize,
    UnknownContext,  // a context-style name the renderer does not fill
    Matrix,          // block, material, then globals
    Value,           // a float or vector: block, material, globals, then a texture's texel size
};

struct GpuUniform {
    std::string name;
    UniformSource source = UniformSource::Value;
    std::string texelSizeOf;  // Value: the texture "_Name" of a "_Name_TexelSize"; empty otherwise
    // The value last given to the program, so a draw that would set the same one skips the call.
    float last[16] = {};
    bool lastKnown = false;
    unsigned type = 0;  // GL type enum
    int location = -1;
    int size = 1;
    int textureUnit = -1;  // samplers only
};

// A vertex stage that reads its model matrix as the attribute "aModel" (four locations from this
// one) rather than the uniform uModel can be drawn instanced: one draw, one matrix per instance.
constexpr unsigned kModelAttribute = 8;

struct GpuProgram {
    unsigned id = 0;
    bool modelAttribute = false;
    uint32_t generation = 0;
    std::string label;
    std::vector<GpuUniform> uniforms;
    int samplerCount = 0;
    ~GpuProgram();
};

// Nullptr with the compiler's or linker's message in *error.
std::unique_ptr<GpuProgram> CompileGpuProgram(const std::string& label, const std::string& vertex,
                                              const std::string& fragment, std::string* error);

}  // namespace engine
