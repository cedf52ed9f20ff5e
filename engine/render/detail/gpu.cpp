/*
 * Keeps one process-wide record of the GL device: whether it is up, its limits and a generation
 * count. Start needs a current GL context, because it asks that context for the limits; before
 * Start and after Stop the getters answer with fixed fallbacks.
 */
#include "engine/render/detail/gpu.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <epoxy/gl.h>

#include "engine/log.h"

namespace engine::gpu {

namespace {
struct State {
    bool up = false;
    uint32_t generation = 1;
    int maxSamples = 1;
    int maxTexture = 0;
    int maxRenderbuffer = 0;
};
State& S() {
    static State s;
    return s;
}
}  // namespace

bool Available() { return S().up; }
uint32_t Generation() { return S().generation; }
int MaxSamples() { return S().up ? S().maxSamples : 1; }
int MaxTextureSize() { return S().up ? S().maxTexture : 0; }
int MaxRenderbufferSize() { return S().up ? S().maxRenderbuffer : 0; }

int ClampSamples(int requested) {
    if (requested < 2) return 1;
    if (!S().up) return std::min(requested, 32);
    return std::max(1, std::min(requested, S().maxSamples));
}

void Start() {
    State& s = S();
    // Start and Stop both count, so names stamped with an earlier device's number never match: 2
    // after the first Start, 3 after Stop, 4 after the next Start.
    s.generation++;
    GLint v = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &v);
    s.maxSamples = std::max(1, static_cast<int>(v));
    v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    s.maxTexture = v;
    v = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &v);
    s.maxRenderbuffer = v;
    s.up = true;
}

void Stop() {
    State& s = S();
    s.up = false;
    s.generation++;
}

bool CheckErrors(const char* where) {
    if (!S().up) return true;
    bool ok = true;
    // Bounded, because glGetError can go on reporting an error when the context is unusable.
    for (int i = 0; i < 16; i++) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        ok = false;
        Log::Error(std::string("GL error 0x") +
                   [&] {
                       char buf[16];
                       std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(e));
                       return std::string(buf);
                   }() +
                   " at " + where);
    }
    return ok;
}

}  // namespace engine::gpu
