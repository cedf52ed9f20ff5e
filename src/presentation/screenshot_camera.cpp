/*
 * Takes a still of a screen rectangle at a chosen output size by drawing a second camera into a
 * larger off-screen target and cutting the picture out of it. ScreenshotFraming::Compute does the
 * arithmetic alone; Capture copies the reference camera's view, draws through HRP::RenderOnce,
 * scales down, lays the vignette over and reads the pixels back. SaveImageToPath is a separate
 * step that encodes and writes an image. OnStart must run before Capture, as it makes the camera
 * and materials used there.
 */
#include "presentation/screenshot_camera.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "engine/camera.h"
#include "engine/files.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/render/conventions.h"
#include "engine/render/render_context.h"
#include "engine/render/texture.h"
#include "engine/shader.h"
#include "engine/transform.h"
#include "presentation/render_pipeline.h"
#include "presentation/shader_ids.h"

namespace Kestrow {

using namespace engine;

namespace {

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. NaN and values outside the int
// range give 0, because casting them would be undefined.
int RoundEven(double v) {
    const double r = std::nearbyint(v);
    if (!(r > -2.0e9 && r < 2.0e9)) return 0;
    return static_cast<int>(r);
}

// 1920 gives 2048, 1024 stays 1024, and zero or less gives 1. Stopping at 2^30 keeps the shift
// from overflowing.
int NextPowerOfTwo(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

bool Fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// to_chars writes the shortest text that reads back as the same float, whatever the locale, and
// adds no terminator, hence the end pointer.
std::string Number(float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

glm::mat4 ReferenceProjection(const Camera& ref, float aspect) {
    // A custom projection is used as it is, with its own aspect; the aspect passed in counts only
    // for the two cases below.
    if (ref.hasCustomProjection()) return ref.projectionMatrix();
    if (ref.orthographic) {
        const float h = ref.orthographicSize, w = h * aspect;
        return conventions::Orthographic(-w, w, -h, h, ref.nearClipPlane, ref.farClipPlane);
    }
    return conventions::Perspective(ref.fieldOfView, aspect, ref.nearClipPlane, ref.farClipPlane);
}

}  // namespace

std::optional<ScreenshotFraming> ScreenshotFraming::Compute(const ScreenRect& rect, int width, int height,
                                                            int screenWidth, int screenHeight, int maxTextureSize,
                                                            std::string* error) {
    ScreenshotFraming r;
    if (width <= 0 || height <= 0) {
        Fail(error, "the output size " + std::to_string(width) + "x" + std::to_string(height) + " is empty");
        return std::nullopt;
    }
    if (screenWidth <= 0 || screenHeight <= 0) {
        Fail(error, "the screen size is empty");
        return std::nullopt;
    }
    // The negated comparisons reject NaN sizes as well as zero and negative ones, which matters
    // because the sizes are divisors below.
    if (!(rect.width > 0.0f) || !(rect.height > 0.0f) || !std::isfinite(rect.x) || !std::isfinite(rect.y) ||
        !std::isfinite(rect.width) || !std::isfinite(rect.height)) {
        Fail(error, "the screen rectangle is empty");
        return std::nullopt;
    }
    r.width = width;
    r.height = height;
    r.p0 = glm::vec2(rect.x, rect.y);
    r.p1 = r.p0 + glm::vec2(rect.width, rect.height);
    r.s = r.p1 - r.p0;
    r.c = glm::vec2(static_cast<float>(screenWidth), static_cast<float>(screenHeight)) * 0.5f;
    // The size of the smallest box centred on the screen that holds the rectangle. The capture
    // camera looks along the same axis as the reference, so its target has to be symmetric about
    // the screen centre. On a 1920 wide screen, a rectangle from x = 960 to 1920 gives m.x = 2 x
    // 960 = 1920.
    r.m = 2.0f * glm::max(glm::abs(r.p0 - r.c), glm::abs(r.p1 - r.c));
    // That box measured in output pixels. With the 960 wide rectangle above and an output width of
    // 960, rw is 1920 / 960 * 960 = 1920, and W becomes 2048.
    r.rw = RoundEven(static_cast<double>(r.m.x) / r.s.x * width);
    r.rh = RoundEven(static_cast<double>(r.m.y) / r.s.y * height);
    r.W = NextPowerOfTwo(r.rw);
    r.H = NextPowerOfTwo(r.rh);
    // Draws at double size when both sides are below 4096: 2048 is drawn at 4096, and 4096 is
    // drawn as it is. A limit of 0 or less turns off the size check that follows.
    r.f = (r.W < 4096 && r.H < 4096) ? 2 : 1;
    if (maxTextureSize > 0 && (r.f * r.W > maxTextureSize || r.f * r.H > maxTextureSize)) {
        Fail(error, "a " + std::to_string(width) + "x" + std::to_string(height) +
                        " picture of this rectangle needs a " + std::to_string(r.f * r.W) + "x" +
                        std::to_string(r.f * r.H) + " target, more than the " + std::to_string(maxTextureSize) +
                        " the renderer can make");
        return std::nullopt;
    }
    r.k = glm::vec2(static_cast<float>(width) / r.s.x, static_cast<float>(height) / r.s.y);
    // The corner of the picture inside the W by H target, whose middle is the screen centre. In
    // the same example k.x is 1 and the rectangle's centre is at 1440, so U.x = 1024 - (960 -
    // 1440) - 480 = 1024: the right half of the screen starts at the middle of the target.
    r.U = glm::vec2(static_cast<float>(r.W), static_cast<float>(r.H)) * 0.5f - (r.c - (r.p0 + r.s * 0.5f)) * r.k -
          glm::vec2(static_cast<float>(width), static_cast<float>(height)) * 0.5f;
    // Rounding could push the window just over an edge, so it is clamped to stay inside the
    // target.
    r.window.x = std::clamp(RoundEven(r.U.x), 0, std::max(0, r.W - width));
    r.window.y = std::clamp(RoundEven(r.U.y), 0, std::max(0, r.H - height));
    r.window.width = std::min(width, r.W);
    r.window.height = std::min(height, r.H);
    // The share of the target that the whole screen fills. 1920 screen pixels at k.x = 1 in a 2048
    // wide target give 0.9375.
    r.projectionScale = glm::vec2(static_cast<float>(screenWidth) * r.k.x / static_cast<float>(r.W),
                                  static_cast<float>(screenHeight) * r.k.y / static_cast<float>(r.H));
    // Grows with the picture's shorter side but never falls below 1: 1080 gives about 1.05, 2048
    // gives 2.
    const float a = std::max(static_cast<float>(std::min(width, height)) / 1024.0f, 1.0f);
    const float f = static_cast<float>(r.f);
    r.aaLineBoth = glm::vec4(f, a, a * f, a * f);
    // The whole target in units of the cut picture, with the window as 0 to 1. For window.x = 64,
    // a width of 1920 and W = 2048, x starts at -0.033 and spans 1.067.
    r.vignetteRect = glm::vec4(-static_cast<float>(r.window.x) / static_cast<float>(width),
                               -static_cast<float>(r.window.y) / static_cast<float>(height),
                               static_cast<float>(r.W) / static_cast<float>(width),
                               static_cast<float>(r.H) / static_cast<float>(height));
    return r;
}

std::shared_ptr<Texture2D> ScreenshotCamera::MakeVignetteTexture(int size) {
    auto t = std::make_shared<Texture2D>(size, size);
    t->name = "Vignette";
    t->SetWrapMode(TextureWrapMode::Clamp);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const glm::vec2 uv((static_cast<float>(x) + 0.5f) / static_cast<float>(size),
                               (static_cast<float>(y) + 0.5f) / static_cast<float>(size));
            // Measured from texel centres, r is about 1 at the middle of each side and 1.41 in the
            // corners. The smoothstep stops at 1, so brightness goes from 1 inside r = 0.35 down
            // to 0.78 and no lower.
            const float r = glm::length(uv - 0.5f) * 2.0f;
            const float v = 1.0f - 0.22f * glm::smoothstep(0.35f, 1.0f, r);
            t->SetPixel(x, y, glm::vec4(v, v, v, 1.0f));
        }
    }
    t->Apply();
    return t;
}

void ScreenshotCamera::OnStart() {
    // Materials set beforehand are copied, so the vector and keyword changed on them here and in
    // Capture don't touch the originals.
    vignetteMaterial = vignetteMaterial ? std::make_shared<Material>(*vignetteMaterial)
                                        : std::make_shared<Material>("Vignette", "vignette");
    flipVertically =
        flipVertically ? std::make_shared<Material>(*flipVertically) : std::make_shared<Material>("Copy", "copy");
    flipVertically->DisableKeyword("FLIP");
    if (!vignetteTexture) vignetteTexture = MakeVignetteTexture();
    if (!cam) {
        GameObject& o = GameObject::Create("ScreenshotCamera", &transform());
        cam = &o.AddComponent<Camera>();
        // Kept off so the normal frame skips it; RenderOnce switches it on for a capture.
        cam->SetEnabled(false);
    }
}

Image ScreenshotCamera::Capture(std::optional<ScreenRect> rect, int width, int height, int screenWidth,
                                int screenHeight, Camera& refCamera) {
    if (!rect) {
        // The part of the screen the world is shown in; without an interface, the whole window.
        if (gameViewRect) rect = gameViewRect();
        if (!rect) rect = ScreenRect{0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight)};
        // Without a rectangle, the width and height passed in are ignored and the picture takes
        // the screen's size.
        width = screenWidth;
        height = screenHeight;
    }
    // Every check that can return early stands above the GetTemporary calls, so a failed capture
    // has no texture to give back.
    RenderContext* context = RenderPipelineManager::currentContext();
    if (!context || !RenderPipelineManager::currentPipeline()) {
        Log::Error("Screenshot: no render pipeline is active");
        return Image();
    }
    if (!cam || !flipVertically || !vignetteMaterial) {
        Log::Error("Screenshot: the capture camera is not set up (OnStart has not run)");
        return Image();
    }
    std::string why;
    const std::optional<ScreenshotFraming> fr =
        ScreenshotFraming::Compute(*rect, width, height, screenWidth, screenHeight, context->maxTextureSize(), &why);
    if (!fr) {
        Log::Error("Screenshot: " + why);
        return Image();
    }
    Log::Info(Number(fr->m.y) + " " + std::to_string(screenHeight) + " " + std::to_string(fr->f));

    RenderTextureDescriptor rd;
    rd.width = fr->f * fr->W;
    rd.height = fr->f * fr->H;
    rd.depthBufferBits = 24;  // the capture is depth-tested like the world view
    rd.msaaSamples = 8;
    RenderTexture* R = RenderTexture::GetTemporary(rd);
    RenderTextureDescriptor dd;
    dd.width = fr->W;
    dd.height = fr->H;
    RenderTexture* D = RenderTexture::GetTemporary(dd);

    Transform& ct = cam->transform();
    ct.SetPositionAndRotation(refCamera.transform().position(), refCamera.transform().rotation());
    cam->farClipPlane = refCamera.farClipPlane;
    cam->nearClipPlane = refCamera.nearClipPlane;
    cam->clearFlags = refCamera.clearFlags;
    cam->backgroundColor = refCamera.backgroundColor;
    cam->cullingMask = refCamera.cullingMask;
    cam->fieldOfView = refCamera.fieldOfView;
    cam->allowMSAA = false;  // R is multisampled itself
    const float aspect = static_cast<float>(screenWidth) / static_cast<float>(screenHeight);
    const glm::mat4 scale = glm::scale(glm::mat4(1.0f), glm::vec3(fr->projectionScale, 1.0f));
    // Multiplied on the left, the scale works on the finished clip coordinates: x and y shrink
    // about the screen centre while depth stays the same. The aspect is the screen's, not the
    // output's, so the view matches what the screen shows.
    cam->SetProjectionMatrix(scale * ReferenceProjection(refCamera, aspect));
    cam->targetTexture = R;

    // These globals are shared with the normal view, so they are saved here and put back straight
    // after the draw.
    const glm::vec4 savedAa = Shader::GetGlobalVector(ShaderIds::aaLineBoth);
    const glm::vec4 savedDim = Shader::GetGlobalVector(ShaderIds::dim);
    Shader::SetGlobalVector(ShaderIds::aaLineBoth, fr->aaLineBoth);
    Shader::SetGlobalVector(ShaderIds::dim, glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    HamloRenderPipeline::HRP::RenderOnce(*cam);
    Shader::SetGlobalVector(ShaderIds::aaLineBoth, savedAa);
    Shader::SetGlobalVector(ShaderIds::dim, savedDim);
    // The camera outlives R, so it must let go of the texture before R is released, and drop the
    // projection made for this capture.
    cam->targetTexture = nullptr;
    cam->ResetProjectionMatrix();

    vignetteMaterial->SetVector(Shader::IdToName(ShaderIds::rect), fr->vignetteRect);
    // Brings the scene down from f times the size to W by H. It has to come before the vignette,
    // which it would otherwise paint over.
    Graphics::Blit(R, D, flipVertically.get());
    Graphics::Blit(vignetteTexture.get(), D, vignetteMaterial.get());
    // Reads only the window, and before the release, since a temporary texture may be reused
    // afterwards.
    Image image = Graphics::ReadPixels(D, fr->window);
    RenderTexture::ReleaseTemporary(R);
    RenderTexture::ReleaseTemporary(D);
    return image;
}

bool ScreenshotCamera::SaveImageToPath(const Image& image, const std::string& path, std::string* error,
                                       engine::PngCompression compression) {
    // Compared exactly, so "a.PNG" is refused. The compression setting applies to .png alone; .jpg
    // is written at quality 98.
    const std::string ext = std::filesystem::path(path).extension().string();
    std::vector<uint8_t> bytes;
    std::string why;
    bool encoded = false;
    if (ext == ".jpg") encoded = EncodeJpeg(image, 98, bytes, &why);
    else if (ext == ".png") encoded = EncodePng(image, bytes, &why, compression);
    else {
        if (error) *error = "a picture's name ends in .png or .jpg";
        return false;
    }
    if (!encoded) {
        Log::Error("Screenshot: " + why);
        if (error) *error = why;
        return false;
    }
    // Through a temporary file: a full disk fails the picture and leaves any older one whole.
    if (!engine::files::WriteFile(path, bytes, &why)) {
        Log::Error("Screenshot: cannot write '" + path + "': " + why);
        if (error) *error = why;
        return false;
    }
    return true;
}

}  // namespace Kestrow
