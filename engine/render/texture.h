#pragma once
// Textures and render targets. Both keep their description on the CPU and make their GL objects on
// first use while a GL device is up, so they can be made, filled and passed around headless.
//
// Texture row 0 is the bottom row. A multisampled render target draws into multisample buffers and
// resolves into its own texture the first time it is sampled or read after drawing; a target with
// mipmaps regenerates them at that point too.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/camera.h"
#include "engine/render/render_types.h"

namespace engine {

class Texture {
public:
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    std::string name;

    int width() const { return w; }
    int height() const { return h; }
    TextureFormat format() const { return fmt; }
    bool hasMipmaps() const { return mips; }
    FilterMode filterMode() const { return filter; }
    TextureWrapMode wrapMode() const { return wrap; }
    void SetFilterMode(FilterMode f);
    void SetWrapMode(TextureWrapMode m);
    // (1 / width, 1 / height, width, height)
    glm::vec4 texelSize() const;

    // The GL texture to sample, brought up to date (uploaded, resolved, mipmapped); 0 without GL.
    virtual unsigned PrepareForSampling() = 0;

protected:
    Texture(int width, int height, TextureFormat format, bool mipmaps);
    // Makes the GL texture object with storage when there is none for this device; true when it
    // exists afterwards.
    bool EnsureGlTexture();
    void ApplySamplerState();
    void DropGl();  // forgets the names (deleting them while their device lives)

    int w = 0, h = 0;
    TextureFormat fmt = TextureFormat::RGBA8;
    bool mips = false;
    FilterMode filter = FilterMode::Bilinear;
    TextureWrapMode wrap = TextureWrapMode::Clamp;
    unsigned glTex = 0;
    uint32_t glGeneration = 0;
    bool samplerDirty = true;
    bool storageFresh = false;  // made anew and not yet filled
};

// A texture with pixels on the CPU, uploaded after Apply.
class Texture2D : public Texture {
public:
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA8, bool mipChain = false);

    // Row 0 first, which is the bottom row; a span of the wrong length is refused with an error.
    bool SetPixels(std::span<const glm::vec4> pixels);
    bool SetPixels32(std::span<const glm::u8vec4> pixels);
    void SetPixel(int x, int y, const glm::vec4& c);  // ignored outside
    glm::vec4 GetPixel(int x, int y) const;           // zero outside
    const std::vector<glm::vec4>& pixels() const { return data; }
    // The pixels as they reach an RGBA8 texture: each channel clamped and rounded to the byte.
    static glm::u8vec4 ToBytes(const glm::vec4& c);
    // Marks the current pixels for upload.
    void Apply() { revision++; }
    uint64_t revision = 1;

    unsigned PrepareForSampling() override;

private:
    std::vector<glm::vec4> data;
    uint64_t uploadedRevision = 0;
};

struct RenderTextureDescriptor {
    int width = 0;
    int height = 0;
    TextureFormat colorFormat = TextureFormat::RGBA8;
    int depthBufferBits = 0;  // 0 none, 16 depth only, 24 depth with stencil, 32 float depth with stencil
    int msaaSamples = 1;      // clamped to what the device can make
    bool useMipMap = false;
    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Clamp;

    bool operator==(const RenderTextureDescriptor&) const = default;
};

class RenderTexture : public Texture, public CameraTarget {
public:
    explicit RenderTexture(const RenderTextureDescriptor& desc, std::string name = "RenderTexture");
    ~RenderTexture() override;

    const RenderTextureDescriptor& descriptor() const { return desc; }
    int depthBufferBits() const { return desc.depthBufferBits; }
    bool hasStencil() const { return desc.depthBufferBits >= 24; }
    // Samples per pixel as made: the request clamped to the device's limit.
    int antiAliasing() const { return gpu_samples(); }

    // Makes the GL objects now (they are otherwise made on first use); false, logged, when the
    // device refuses them.
    bool Create();
    bool IsCreated() const;
    void Release();  // frees the GL objects; they are made again on next use

    // GL framebuffer to draw into; 0 when it cannot be made.
    unsigned DrawFramebuffer();
    // GL framebuffer holding the resolved single-sample picture, for reading.
    unsigned ReadFramebuffer();
    // Called after drawing into it: a resolve and new mipmaps are due before the next read.
    void MarkRendered() {
        resolveDue = true;
        mipsDue = true;
    }
    unsigned PrepareForSampling() override;

    int targetWidth() const override { return w; }
    int targetHeight() const override { return h; }
    int targetSamples() const override { return antiAliasing(); }

    // The pool of temporary targets. A released target is handed out again for an equal
    // descriptor; one idle for a few frames (EndFrame calls) is freed.
    static RenderTexture* GetTemporary(const RenderTextureDescriptor& desc);
    static RenderTexture* GetTemporary(int width, int height, int depthBits = 0,
                                       TextureFormat format = TextureFormat::RGBA8, int samples = 1);
    static void ReleaseTemporary(RenderTexture* texture);  // unknown or already released: ignored with a warning
    static void EndFrame();
    static void ReleaseIdleTemporaries();  // frees every idle pooled target now
    static int temporaryInUseCount();
    static int temporaryPooledCount();  // in use and idle
    static void ResetForTests();

private:
    int gpu_samples() const;
    bool Build();
    void Resolve();

    RenderTextureDescriptor desc;
    unsigned fbo = 0;  // what is drawn into
    unsigned depthRb = 0;
    unsigned colorRbMs = 0;   // multisampled colour, when samples > 1
    unsigned resolveFbo = 0;  // single-sample framebuffer over the texture, when samples > 1
    int madeSamples = 1;
    bool built = false;
    bool buildFailed = false;
    bool resolveDue = false;
    bool mipsDue = false;
};

}  // namespace engine
