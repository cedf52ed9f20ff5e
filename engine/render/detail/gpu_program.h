#pragma once
// A linked GL program with its active uniforms, as the draw code fills them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct GpuUniform {
    std::string name;
    unsigned type = 0;  // GL type enum
    int location = -1;
    int size = 1;
    int textureUnit = -1;  // samplers only
};

struct GpuProgram {
    unsigned id = 0;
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
