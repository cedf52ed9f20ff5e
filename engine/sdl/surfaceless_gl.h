#pragma once
// An OpenGL 4 core context without any window (EGL on Mesa's surfaceless platform), drawing into a
// framebuffer object of the given size.
#include <cstdint>

namespace engine::sdl {

class SurfacelessGl {
public:
    SurfacelessGl() = default;
    ~SurfacelessGl();
    SurfacelessGl(const SurfacelessGl&) = delete;
    SurfacelessGl& operator=(const SurfacelessGl&) = delete;

    bool Create(int width, int height);  // logs why when it fails
    void Destroy();
    bool valid() const { return context != nullptr; }
    uint32_t framebuffer() const { return fbo; }

private:
    void* display = nullptr;
    void* context = nullptr;
    uint32_t fbo = 0, color = 0, depth = 0;
};

}  // namespace engine::sdl
