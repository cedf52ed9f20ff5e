/*
 * Gets an OpenGL 4 core context from EGL with no window and gives it a framebuffer to draw into.
 * Create goes through display, API, config, context and framebuffer in that order, as each step
 * needs the one before, and its failures leave through one exit that logs and calls Destroy.
 * Destroy frees only the handles that are set, so it serves a half-built state, a repeated Create
 * and the destructor alike.
 */
#include "engine/sdl/surfaceless_gl.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <string>

#include "engine/log.h"

namespace engine::sdl {

SurfacelessGl::~SurfacelessGl() { Destroy(); }

bool SurfacelessGl::Create(int width, int height) {
    Destroy();
    auto fail = [&](const char* why) {
        Log::Warning(std::string("No surfaceless OpenGL: ") + why);
        Destroy();
        return false;
    };
    if (!epoxy_has_egl() || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        return fail("EGL_MESA_platform_surfaceless is missing");
    }
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY) return fail("no display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) return fail("eglInitialize failed");
    // Kept only once eglInitialize has worked, so Destroy terminates only an initialised display.
    display = d;
    if (!eglBindAPI(EGL_OPENGL_API)) return fail("no desktop OpenGL on this EGL");
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    eglChooseConfig(d, configAttribs, &config, 1, &configs);
    // Tries 4.5, 4.3, 4.1 and 4.0, and the first one the driver grants wins.
    for (int minorVersion : {5, 3, 1, 0}) {
        const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                  4,
                                  EGL_CONTEXT_MINOR_VERSION,
                                  minorVersion,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                  EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                  EGL_NONE};
        // Without a matching config the context is asked for config-less, which will do because no
        // EGL surface is ever bound to it.
        EGLContext c = eglCreateContext(d, configs > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
        if (c != EGL_NO_CONTEXT) {
            context = c;
            break;
        }
    }
    if (!context) return fail("no OpenGL 4 core context");
    if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context))) {
        return fail("eglMakeCurrent failed");
    }
    // No window means no default framebuffer: draw into one of our own.
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    // Depth and stencil share this one buffer, hence the combined attachment below.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return fail("incomplete framebuffer");
    return true;
}

void SurfacelessGl::Destroy() {
    // The GL objects go while their context still exists. If making it current failed, the three
    // names are still zero and no GL call is made.
    if (context) {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (color) glDeleteRenderbuffers(1, &color);
        if (depth) glDeleteRenderbuffers(1, &depth);
        eglMakeCurrent(static_cast<EGLDisplay>(display), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(static_cast<EGLDisplay>(display), static_cast<EGLContext>(context));
    }
    if (display) eglTerminate(static_cast<EGLDisplay>(display));
    fbo = color = depth = 0;
    context = nullptr;
    display = nullptr;
}

}  // namespace engine::sdl
