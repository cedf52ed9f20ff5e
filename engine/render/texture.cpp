/*
 * Keeps textures and render targets as CPU descriptions and turns them into GL objects when they
 * are first needed. A sampling request first makes storage for the current device generation, then
 * brings the picture up to date by pixel upload or by resolve and mipmaps, and last applies filter
 * and wrap settings. Dirty flags and revision numbers carry pending work between calls, so setters
 * touch no GL and work without a device. Names made under another device generation are forgotten,
 * not deleted. Temporary targets come from a shared pool that owns them and frees those left idle
 * across several EndFrame calls.
 */
#include "engine/render/texture.h"

#include <algorithm>
#include <cmath>

#include <epoxy/gl.h>

#include "engine/log.h"
#include "engine/render/detail/gpu.h"

namespace engine {

namespace {

// There is no default label, so compilers that check enum switches can point out a new format.
// RGBA8 and values outside the enum both reach the final return.
GLenum InternalFormat(TextureFormat f) {
    switch (f) {
    case TextureFormat::RFloat: return GL_R32F;
    case TextureFormat::RGBAHalf: return GL_RGBA16F;
    case TextureFormat::RGBA8: break;
    }
    return GL_RGBA8;
}

// Counts levels down to 1x1, halving each side with rounding down and holding a side at 1 once it
// gets there. A 5x3 texture goes 5x3, 2x1, 1x1 and gives 3; a side of 16384 gives 15, so the cap
// of 16 is not reached for clamped sizes.
int MipCount(int w, int h) {
    int n = 1;
    while ((w > 1 || h > 1) && n < 16) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        n++;
    }
    return n;
}

// Zero and negative sides become 1, which keeps texelSize free of division by zero and the pixel
// array non-empty. The upper bound is fixed here; the device's own limit is checked in
// RenderTexture::Build.
int ClampSide(int v) { return std::clamp(v, 1, 16384); }

}  // namespace

// ---- Texture ----

Texture::Texture(int width, int height, TextureFormat format, bool mipmaps)
    : w(ClampSide(width)), h(ClampSide(height)), fmt(format), mips(mipmaps) {
    // Tests the raw arguments, because w and h are already clamped by now and would pass every
    // time.
    if (width < 1 || height < 1 || width > 16384 || height > 16384) {
        Log::Error("Texture size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range; using " +
                   std::to_string(w) + "x" + std::to_string(h));
    }
}

Texture::~Texture() { DropGl(); }

// Only records the wish. ApplySamplerState sends it to GL at the next PrepareForSampling, so this
// works before a texture object exists.
void Texture::SetFilterMode(FilterMode f) {
    filter = f;
    samplerDirty = true;
}

void Texture::SetWrapMode(TextureWrapMode m) {
    wrap = m;
    samplerDirty = true;
}

glm::vec4 Texture::texelSize() const {
    return glm::vec4(1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h), static_cast<float>(w),
                     static_cast<float>(h));
}

// The stored generation tells whether glTex belongs to the device that is up now. If not, the old
// number is dropped without a delete, since the new device may have given the same number to
// another texture.
bool Texture::EnsureGlTexture() {
    if (!gpu::Available()) return false;
    if (glTex != 0 && glGeneration == gpu::Generation()) return true;
    glTex = 0;
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // This storage is immutable: size, format and level count stay fixed for the life of the
    // object, and later uploads can only fill it.
    glTexStorage2D(GL_TEXTURE_2D, mips ? MipCount(w, h) : 1, InternalFormat(fmt), w, h);
    glTex = t;
    glGeneration = gpu::Generation();
    // A new texture object starts with GL's default parameters and undefined content, so settings
    // and pixels sent to an earlier object have to be sent again.
    samplerDirty = true;
    storageFresh = true;
    return gpu::CheckErrors(("texture storage '" + name + "'").c_str());
}

// Returns with the flag still set when there is no texture, so the settings wait for one. It binds
// the texture only when there is something to change; callers of PrepareForSampling must bind the
// returned name themselves.
void Texture::ApplySamplerState() {
    if (!samplerDirty || glTex == 0) return;
    glBindTexture(GL_TEXTURE_2D, glTex);
    // Mip levels play a part only when shrinking, so the magnifying filter is just nearest or
    // linear. Without mipmaps the minifying filter must not choose between levels, as there is
    // only one.
    GLenum minF = GL_LINEAR, magF = GL_LINEAR;
    if (filter == FilterMode::Point) {
        minF = mips ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST;
        magF = GL_NEAREST;
    } else if (filter == FilterMode::Bilinear) {
        // Bilinear blends texels inside the nearest mip level; the remaining mode below also
        // blends between two levels.
        minF = mips ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
    } else {
        minF = mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
    }
    const GLenum wr = wrap == TextureWrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minF));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magF));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wr));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wr));
    samplerDirty = false;
}

// Deletes only a name that the current device made. With no device, or a newer one, the number is
// just cleared, and a later EnsureGlTexture makes a fresh texture.
void Texture::DropGl() {
    if (glTex != 0 && gpu::Available() && glGeneration == gpu::Generation()) {
        GLuint t = glTex;
        glDeleteTextures(1, &t);
    }
    glTex = 0;
}

// ---- Texture2D ----

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : Texture(width, height, format, mipChain) {
    name = "Texture2D";
    // Starts as transparent black. Every format keeps four floats per pixel on the CPU, 16 bytes,
    // so 1024x1024 takes 16 MiB even when the GL texture is RGBA8.
    data.assign(static_cast<size_t>(w) * static_cast<size_t>(h), glm::vec4(0.0f));
}

// All or nothing: a wrong length leaves the old pixels untouched. The new ones stay on the CPU
// until Apply raises the revision or the GL storage has to be made anew.
bool Texture2D::SetPixels(std::span<const glm::vec4> pixels) {
    if (pixels.size() != data.size()) {
        Log::Error("Texture '" + name + "': " + std::to_string(pixels.size()) + " pixels given for " +
                   std::to_string(data.size()));
        return false;
    }
    std::copy(pixels.begin(), pixels.end(), data.begin());
    return true;
}

bool Texture2D::SetPixels32(std::span<const glm::u8vec4> pixels) {
    if (pixels.size() != data.size()) {
        Log::Error("Texture '" + name + "': " + std::to_string(pixels.size()) + " pixels given for " +
                   std::to_string(data.size()));
        return false;
    }
    // Maps 0 to 0.0 and 255 to 1.0. ToBytes reverses it exactly, so bytes survive the round trip
    // through float into an RGBA8 texture.
    for (size_t i = 0; i < data.size(); i++) data[i] = glm::vec4(pixels[i]) / 255.0f;
    return true;
}

void Texture2D::SetPixel(int x, int y, const glm::vec4& c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    // Rows lie one after another from the bottom: with w = 4, pixel (2, 1) is at index 1 * 4 + 2 =
    // 6. The range check above matters because x = 4 would otherwise land in the next row.
    data[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = c;
}

glm::vec4 Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return glm::vec4(0.0f);
    return data[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
}

glm::u8vec4 Texture2D::ToBytes(const glm::vec4& c) {
    // Adding and taking away 1.5 * 2^52 rounds to the nearest whole number, half to even, as
    // std::nearbyint does in the default rounding mode, without a library call per channel, so a
    // large texture converts in a fraction of the time. A NaN fails both tests and gives 0.
    constexpr double kRound = 6755399441055744.0;
    glm::u8vec4 out;
    for (int i = 0; i < 4; i++) {
        // Clamps before scaling, so 2.0 ends as 255 and -0.3 as 0, and the cast to a byte cannot
        // overflow.
        const float v = c[i] > 0.0f ? (c[i] < 1.0f ? c[i] : 1.0f) : 0.0f;
        // At this magnitude neighbouring doubles are 1 apart, so the sum itself loses the
        // fraction: 0.5 gives 127.5, which becomes 128. It needs strict floating point; a
        // fast-math build may cancel the two steps and leave plain truncation.
        const double shifted = static_cast<double>(v) * 255.0 + kRound;
        out[i] = static_cast<uint8_t>(shifted - kRound);
    }
    return out;
}

unsigned Texture2D::PrepareForSampling() {
    if (!EnsureGlTexture()) return 0;
    // uploadedRevision starts at 0 and revision at 1, so the first call uploads without an Apply.
    // storageFresh covers a changed device, where the revision still matches but the new texture
    // is empty.
    if (uploadedRevision != revision || storageFresh) {
        glBindTexture(GL_TEXTURE_2D, glTex);
        // Rows are packed without padding. The setting is global GL state and is not put back
        // afterwards.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (fmt == TextureFormat::RGBA8) {
            std::vector<glm::u8vec4> bytes(data.size());
            for (size_t i = 0; i < data.size(); i++) bytes[i] = ToBytes(data[i]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, data.data());
        }
        // Must follow the upload, since the smaller levels are computed from level 0.
        if (mips) glGenerateMipmap(GL_TEXTURE_2D);
        uploadedRevision = revision;
        storageFresh = false;
        gpu::CheckErrors(("texture upload '" + name + "'").c_str());
    }
    ApplySamplerState();
    return glTex;
}

// ---- RenderTexture ----

RenderTexture::RenderTexture(const RenderTextureDescriptor& d, std::string n)
    : Texture(d.width, d.height, d.colorFormat, d.useMipMap), desc(d) {
    name = std::move(n);
    // Stores the clamped size, so descriptor() tells the real dimensions and GetTemporary can
    // compare against it. The sample count stays as requested, because the device limit may not be
    // known yet.
    desc.width = w;
    desc.height = h;
    // Set directly and not through the setters: samplerDirty is already true in a new texture.
    filter = d.filterMode;
    wrap = d.wrapMode;
    if (desc.depthBufferBits != 0 && desc.depthBufferBits != 16 && desc.depthBufferBits != 24 &&
        desc.depthBufferBits != 32) {
        Log::Warning("RenderTexture '" + name + "': depth of " + std::to_string(desc.depthBufferBits) +
                     " bits is not made; using 24");
        desc.depthBufferBits = 24;
    }
}

RenderTexture::~RenderTexture() { Release(); }

// Before the build this is a forecast from the current device limit; afterwards it is the count
// the buffers really have.
int RenderTexture::gpu_samples() const { return built ? madeSamples : gpu::ClampSamples(desc.msaaSamples); }

// built alone is not enough, as it stays true when the device is replaced. The generation tells
// whether the names still mean anything.
bool RenderTexture::IsCreated() const { return built && glGeneration == gpu::Generation(); }

bool RenderTexture::Create() {
    if (IsCreated()) return true;
    return Build();
}

// Safe to call repeatedly. It also clears buildFailed, so a target that could not be made is tried
// again on its next use.
void RenderTexture::Release() {
    if (built && gpu::Available() && glGeneration == gpu::Generation()) {
        // Either name may be 0, for a target without multisampling or depth; GL ignores zeros in
        // these deletes.
        GLuint f[2] = {fbo, resolveFbo};
        glDeleteFramebuffers(2, f);
        GLuint r[2] = {depthRb, colorRbMs};
        glDeleteRenderbuffers(2, r);
    }
    fbo = depthRb = colorRbMs = resolveFbo = 0;
    built = false;
    buildFailed = false;
    DropGl();
}

bool RenderTexture::Build() {
    if (!gpu::Available()) return false;
    // Has to come before EnsureGlTexture, which sets glGeneration to the current device. After
    // that the old framebuffer names would look valid.
    if (built && glGeneration != gpu::Generation()) {
        // Names of an earlier device: forget them.
        fbo = depthRb = colorRbMs = resolveFbo = 0;
        glTex = 0;
        built = false;
        buildFailed = false;
    }
    // A failed target is not retried on every draw, which would log the same error each frame.
    // Release lifts the block.
    if (buildFailed) return false;
    const int limit = gpu::MaxTextureSize();
    if (w > limit || h > limit) {
        Log::Error("RenderTexture '" + name + "' of " + std::to_string(w) + "x" + std::to_string(h) +
                   " exceeds the device limit of " + std::to_string(limit));
        buildFailed = true;
        return false;
    }
    if (!EnsureGlTexture()) {
        buildFailed = true;
        return false;
    }
    madeSamples = gpu::ClampSamples(desc.msaaSamples);
    GLenum depthFormat = 0, depthAttach = GL_DEPTH_ATTACHMENT;
    if (desc.depthBufferBits == 16) depthFormat = GL_DEPTH_COMPONENT16;
    // These formats pack depth and stencil together, so the buffer goes to the combined attachment
    // point. With 0 bits depthFormat stays 0 and no depth buffer is made.
    if (desc.depthBufferBits == 24) depthFormat = GL_DEPTH24_STENCIL8, depthAttach = GL_DEPTH_STENCIL_ATTACHMENT;
    if (desc.depthBufferBits == 32) depthFormat = GL_DEPTH32F_STENCIL8, depthAttach = GL_DEPTH_STENCIL_ATTACHMENT;

    // Draw and read targets can differ, so each is saved and put back separately. The renderbuffer
    // and 2D texture bindings are left changed.
    GLint keepDraw = 0, keepRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &keepDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &keepRead);
    GLuint f = 0;
    glGenFramebuffers(1, &f);
    fbo = f;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // A multisampled target draws into a renderbuffer, and the texture receives its picture later
    // in Resolve. With one sample the texture is attached directly and no copy is needed.
    if (madeSamples > 1) {
        GLuint rb = 0;
        glGenRenderbuffers(1, &rb);
        colorRbMs = rb;
        glBindRenderbuffer(GL_RENDERBUFFER, colorRbMs);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, madeSamples, InternalFormat(fmt), w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRbMs);
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glTex, 0);
    }
    if (depthFormat != 0) {
        GLuint rb = 0;
        glGenRenderbuffers(1, &rb);
        depthRb = rb;
        glBindRenderbuffer(GL_RENDERBUFFER, depthRb);
        // Depth must have the same sample count as colour, or the framebuffer is incomplete.
        if (madeSamples > 1) glRenderbufferStorageMultisample(GL_RENDERBUFFER, madeSamples, depthFormat, w, h);
        else glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttach, GL_RENDERBUFFER, depthRb);
    }
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The second framebuffer is made only when the first is complete, and its result overwrites
    // status. One test below therefore covers both.
    if (status == GL_FRAMEBUFFER_COMPLETE && madeSamples > 1) {
        glGenFramebuffers(1, &f);
        resolveFbo = f;
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glTex, 0);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(keepDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(keepRead));
    // Set before the outcome is known, because Release deletes the framebuffers and renderbuffers
    // only when built is true.
    built = true;
    if (status != GL_FRAMEBUFFER_COMPLETE || !gpu::CheckErrors(("render target '" + name + "'").c_str())) {
        Log::Error("RenderTexture '" + name + "' could not be made (framebuffer status " + std::to_string(status) +
                   ")");
        Release();
        // Must come after Release, which resets this flag.
        buildFailed = true;
        return false;
    }
    // Nothing has been drawn into the new buffers, so marks left from before the build no longer
    // apply.
    resolveDue = mipsDue = false;
    return true;
}

// Handing out the framebuffer does not mark it as drawn. The caller must call MarkRendered after
// drawing, or later reads skip the resolve and the mipmaps.
unsigned RenderTexture::DrawFramebuffer() {
    if (!Create()) return 0;
    return fbo;
}

// Does its work once per MarkRendered. For a single-sample target it only clears the flag, since
// drawing went straight into the texture.
void RenderTexture::Resolve() {
    if (!resolveDue) return;
    resolveDue = false;
    if (madeSamples > 1) {
        // The resolve may happen in the middle of setting up a draw: keep the bound targets.
        GLint draw = 0, read = 0, scissor = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        // The scissor test also limits blits, so a rectangle left on by the caller would resolve
        // only part of the picture.
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
        if (scissor) glEnable(GL_SCISSOR_TEST);
    }
}

// Leaves mipsDue alone: the framebuffer shows level 0 only, and the smaller levels are renewed by
// PrepareForSampling.
unsigned RenderTexture::ReadFramebuffer() {
    if (!Create()) return 0;
    Resolve();
    return madeSamples > 1 ? resolveFbo : fbo;
}

unsigned RenderTexture::PrepareForSampling() {
    if (!Create()) return 0;
    // Sampling a target that is bound for drawing would be a feedback loop; the caller binds
    // targets, so only the resolve and the mipmaps are this function's concern.
    Resolve();
    // Follows the resolve, because the levels are built from level 0 of the texture, which holds
    // the old picture until then.
    if (mips && mipsDue) {
        glBindTexture(GL_TEXTURE_2D, glTex);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    mipsDue = false;
    ApplySamplerState();
    return glTex;
}

// ---- Temporary pool ----

namespace {
struct PoolEntry {
    std::unique_ptr<RenderTexture> texture;
    bool inUse = false;
    int idleFrames = 0;
};
// The entries own their textures through unique_ptr, so pointers handed out stay valid when the
// vector grows or closes gaps.
std::vector<PoolEntry>& Pool() {
    static std::vector<PoolEntry> pool;
    return pool;
}
constexpr int kIdleFramesBeforeFree = 3;
}  // namespace

// Nothing is cleared on reuse: a target handed out again may still hold its previous picture, so
// callers should clear it or draw over all of it.
RenderTexture* RenderTexture::GetTemporary(const RenderTextureDescriptor& d) {
    auto& pool = Pool();
    RenderTextureDescriptor want = d;
    // Pooled descriptors hold clamped sizes. Without the same clamp here, a request for width 0
    // would never match the 1-wide target made for it.
    want.width = ClampSide(d.width);
    want.height = ClampSide(d.height);
    for (PoolEntry& e : pool) {
        if (!e.inUse && e.texture->descriptor().width == want.width && e.texture->descriptor().height == want.height &&
            e.texture->descriptor().colorFormat == want.colorFormat &&
            e.texture->descriptor().depthBufferBits == want.depthBufferBits &&
            e.texture->descriptor().msaaSamples == want.msaaSamples &&
            e.texture->descriptor().useMipMap == want.useMipMap) {
            e.inUse = true;
            e.idleFrames = 0;
            // Filter and wrap are not part of the match, since they can be changed on an existing
            // texture without new storage.
            e.texture->SetFilterMode(want.filterMode);
            e.texture->SetWrapMode(want.wrapMode);
            return e.texture.get();
        }
    }
    PoolEntry e;
    e.texture = std::make_unique<RenderTexture>(want, "TempBuffer " + std::to_string(pool.size()));
    e.inUse = true;
    pool.push_back(std::move(e));
    return pool.back().texture.get();
}

RenderTexture* RenderTexture::GetTemporary(int width, int height, int depthBits, TextureFormat format, int samples) {
    RenderTextureDescriptor d;
    d.width = width;
    d.height = height;
    d.depthBufferBits = depthBits;
    d.colorFormat = format;
    d.msaaSamples = samples;
    return GetTemporary(d);
}

// The target stays allocated and goes back to idle. The pointer must still refer to a living
// texture, because the warnings read its name.
void RenderTexture::ReleaseTemporary(RenderTexture* texture) {
    if (!texture) return;
    for (PoolEntry& e : Pool()) {
        if (e.texture.get() != texture) continue;
        if (!e.inUse) Log::Warning("RenderTexture::ReleaseTemporary: '" + texture->name + "' was already released");
        e.inUse = false;
        e.idleFrames = 0;
        return;
    }
    Log::Warning("RenderTexture::ReleaseTemporary: '" + texture->name + "' is not a temporary target");
}

void RenderTexture::EndFrame() {
    auto& pool = Pool();
    for (PoolEntry& e : pool) {
        if (!e.inUse) e.idleFrames++;
    }
    // With a limit of 3, a target released now survives three EndFrame calls and is freed by the
    // fourth, when its count reaches 4.
    std::erase_if(pool, [](const PoolEntry& e) { return !e.inUse && e.idleFrames > kIdleFramesBeforeFree; });
}

void RenderTexture::ReleaseIdleTemporaries() {
    std::erase_if(Pool(), [](const PoolEntry& e) { return !e.inUse; });
}

int RenderTexture::temporaryInUseCount() {
    int n = 0;
    for (const PoolEntry& e : Pool()) n += e.inUse;
    return n;
}

int RenderTexture::temporaryPooledCount() { return static_cast<int>(Pool().size()); }

// Frees targets in use as well, so every pointer obtained from GetTemporary is dead afterwards.
void RenderTexture::ResetForTests() { Pool().clear(); }

}  // namespace engine
