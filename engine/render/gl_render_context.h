#pragma once
// The OpenGL back end of the render-pipeline hook. Made while a GL 4.1 (or later) core context is
// current, it takes the device over for the renderer: it executes command lists, draws renderers
// and meshes with their materials, blits, resolves and reads back. Meshes are uploaded on their
// first draw and again whenever their revision has moved (Mesh::UploadMeshData).
//
// Uniforms of a draw are filled by name: uModel, uView, uProj, uViewProj, uInvViewProj,
// uCameraPos, uTime and uTargetSize (width, height, 1 / width, 1 / height) from the context; every
// other name from the draw's property block, then its material, then the globals (Shader). A
// "_Name_TexelSize" vector nobody set is derived from the texture "_Name"; a texture nobody set is
// white.
//
// A vertex stage may instead read the model matrix as the attribute "aModel"; with instancing on
// (DrawingSettings::enableInstancing), consecutive draws of one mesh with one material pass are
// then one instanced draw. Meshes that such draws use share the device's buffers with other
// meshes of the same vertex channels drawn with the same material (on GL 4.3); a mesh that changes
// (Mesh::isDynamic) and outgrows its room there has buffers of its own until it has stayed the
// same for a while. The runs of one opaque material pass over meshes in the same buffers are one
// multi-draw. Stats count GL draw calls, so such a draw counts once.
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/render/render_context.h"

namespace engine {

class GLRenderContext : public RenderContext {
public:
    GLRenderContext();
    ~GLRenderContext() override;
    GLRenderContext(const GLRenderContext&) = delete;
    GLRenderContext& operator=(const GLRenderContext&) = delete;

    // False (logged) when no suitable GL context was current at construction.
    bool ok() const;
    const std::string& rendererName() const;

    // Where cameras without a target texture draw: a framebuffer (0 is the window's) of a size.
    // A size of 0 follows Screen::width and Screen::height.
    void SetScreen(unsigned framebuffer, int width = 0, int height = 0);

    struct Stats {
        int drawCalls = 0;
        int meshUploads = 0;
        int blits = 0;
        // When set, every draw is also counted under its material (for benchmarks that tell one
        // kind of geometry from another).
        std::unordered_map<const Material*, int>* drawsByMaterial = nullptr;
    };
    Stats stats;

    bool TryGetCullingParameters(const Camera& camera, CullingParameters& out) override;
    void SetupCameraProperties(const Camera& camera, bool stereo) override;
    void ExecuteCommandBuffer(const CommandBuffer& buffer) override;
    void DrawRenderers(const CullingResults& culling, const DrawingSettings& drawing,
                       const FilteringSettings& filtering) override;
    Image ReadPixels(RenderTexture* source, const RectInt& rect) override;
    void Submit() override;
    int maxSamples() const override;
    int maxTextureSize() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace engine
