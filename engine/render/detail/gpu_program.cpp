/*
 * Compiles a vertex and a fragment stage, links them and records the active uniforms, so that
 * draws fill them without comparing context names. CompileGpuProgram classifies each uniform by
 * type and name and gives each sampler its texture unit once. It leaves no program in use, so a
 * caller that remembers the bound one must forget it.
 */
#include "engine/render/detail/gpu_program.h"

#include <epoxy/gl.h>

#include "engine/render/detail/gpu.h"

namespace engine {

GpuProgram::~GpuProgram() {
    // A name from an earlier generation may by now belong to an object of the new device, so it is
    // dropped without a GL call.
    if (id != 0 && gpu::Available() && generation == gpu::Generation()) glDeleteProgram(id);
}

namespace {

std::string InfoLog(GLuint object, bool program) {
    GLint len = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &len);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &len);
    // At least one byte, so there is a buffer even for an empty log; the terminator GL writes is
    // trimmed below.
    std::string log(static_cast<size_t>(len > 0 ? len : 1), '\0');
    if (program) glGetProgramInfoLog(object, len, nullptr, log.data());
    else glGetShaderInfoLog(object, len, nullptr, log.data());
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    return log;
}

GLuint CompileStage(GLenum kind, const std::string& source, std::string* error) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (error) *error = (kind == GL_VERTEX_SHADER ? "vertex stage: " : "fragment stage: ") + InfoLog(s, false);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

bool IsSampler(GLenum type) { return type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_SHADOW; }

void Classify(GpuUniform& u) {
    const std::string& n = u.name;
    if (u.type == GL_SAMPLER_2D) {
        u.source = UniformSource::Texture;
    } else if (n.size() > 1 && n[0] == 'u' && n[1] >= 'A' && n[1] <= 'Z') {
        static const std::pair<const char*, UniformSource> context[] = {
            {"uModel", UniformSource::Model},
            {"uView", UniformSource::View},
            {"uProj", UniformSource::Proj},
            {"uViewProj", UniformSource::ViewProj},
            {"uInvViewProj", UniformSource::InvViewProj},
            {"uCameraPos", UniformSource::CameraPos},
            {"uTime", UniformSource::Time},
            {"uTargetSize", UniformSource::TargetSize},
        };
        u.source = UniformSource::UnknownContext;
        for (const auto& [name, source] : context)
            if (n == name) u.source = source;
    } else if (u.type == GL_FLOAT_MAT4) {
        u.source = UniformSource::Matrix;
    } else {
        u.source = UniformSource::Value;
        static const std::string suffix = "_TexelSize";
        // "_MainTex_TexelSize" gives texelSizeOf "_MainTex"; the bare suffix does not count.
        if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            u.texelSizeOf = n.substr(0, n.size() - suffix.size());
    }
}

}  // namespace

std::unique_ptr<GpuProgram> CompileGpuProgram(const std::string& label, const std::string& vertex,
                                              const std::string& fragment, std::string* error) {
    if (!gpu::Available()) {
        if (error) *error = "no GL device";
        return nullptr;
    }
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex, error);
    if (!vs) return nullptr;
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return nullptr;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    static const char* const attributes[] = {"aPosition", "aNormal", "aTangent", "aUV0",
                                             "aUV1",      "aColor",  "aUV2",     "aUV3"};
    // Locations take effect only at link time, so they are bound before it. Being the same in
    // every program, they let one vertex array serve them all.
    for (GLuint i = 0; i < 8; i++) glBindAttribLocation(p, i, attributes[i]);
    glBindAttribLocation(p, kModelAttribute, "aModel");
    glBindFragDataLocation(p, 0, "fragColor");
    glLinkProgram(p);
    // The linked program keeps working without its stages; attached shaders are only marked here
    // and go when the program does.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (error) *error = "link: " + InfoLog(p, true);
        glDeleteProgram(p);
        return nullptr;
    }
    auto program = std::make_unique<GpuProgram>();
    program->id = p;
    program->generation = gpu::Generation();
    program->label = label;
    // -1 when the vertex stage has no active aModel; draws then use the uniform path.
    program->modelAttribute = glGetAttribLocation(p, "aModel") == static_cast<GLint>(kModelAttribute);
    GLint count = 0;
    glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
    glUseProgram(p);
    for (GLint i = 0; i < count; i++) {
        char name[256];
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(p, static_cast<GLuint>(i), sizeof name, &len, &size, &type, name);
        GpuUniform u;
        u.name.assign(name, static_cast<size_t>(len));
        // GL names an array by its first element, "name[0]"; materials use the bare name.
        if (u.name.size() > 3 && u.name.compare(u.name.size() - 3, 3, "[0]") == 0) u.name.resize(u.name.size() - 3);
        u.type = type;
        u.size = size;
        u.location = glGetUniformLocation(p, name);
        if (u.location < 0) continue;  // block members
        Classify(u);
        if (IsSampler(type)) {
            u.textureUnit = program->samplerCount++;
            glUniform1i(u.location, u.textureUnit);
        }
        program->uniforms.push_back(std::move(u));
    }
    glUseProgram(0);
    return program;
}

}  // namespace engine
