/*
 * Draws canvas batches and queued overlay quads by recording them into a command buffer and then
 * executing it. Render and the offscreen captures share one path: they update the canvases, check
 * for a render context, and call Record, so a capture goes through the same drawing code as the
 * screen. The pooled property blocks, the overlay mesh and queue, and the draw count live in one
 * static state that those calls share. Start has to register the shader before drawing can rely on
 * it.
 */
#include "engine/ui/interface_pass.h"

#include <fstream>
#include <memory>
#include <vector>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/render/command_buffer.h"
#include "engine/render/conventions.h"
#include "engine/render/render_context.h"
#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "engine/shader.h"
#include "engine/ui/canvas.h"
#include "engine/ui/font.h"
#include "engine/ui/graphic.h"

namespace engine::ui {

namespace {
// The blocks sit behind shared_ptr because Record hands out raw pointers to them while the vector
// may still grow; growth moves the shared_ptrs but not the materials.
struct PassState {
    std::vector<std::pair<Rect, glm::vec4>> overlay;
    std::vector<std::shared_ptr<Material>> blocks;  // one property block per draw, reused
    Mesh overlayMesh{"UiOverlay"};
    int draws = 0;
};
// Built on first use, so the overlay mesh is not constructed during static initialisation.
PassState& Pass() {
    static PassState s;
    return s;
}

// The aliasing constructor with an empty owner gives a shared_ptr that neither counts nor deletes.
// The texture must therefore be kept alive by its real owner while a block still refers to it.
std::shared_ptr<Texture> Borrow(Texture* t) { return std::shared_ptr<Texture>(std::shared_ptr<Texture>(), t); }

void Record(CommandBuffer& cb, const std::vector<Canvas*>& canvases, RenderTexture* target) {
    PassState& p = Pass();
    const int w = target ? target->width() : Screen::width;
    const int h = target ? target->height() : Screen::height;
    cb.SetRenderTarget(target ? RenderTargetIdentifier::Of(target) : RenderTargetIdentifier::CameraTarget());
    // With an identity view and a projection spanning 0..w by 0..h, one mesh unit is one pixel of
    // the target, which is why overlay rects can be used as vertices unchanged.
    cb.SetViewProjectionMatrices(
        glm::mat4(1.0f),
        conventions::Orthographic(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h), -100000.0f, 100000.0f));
    size_t used = 0;
    // Gives each draw of this recording a different block, so setting one draw's texture leaves
    // the earlier draws' blocks alone. The pool only grows: after a recording of 5 draws, one of 3
    // reuses the first three.
    auto block = [&](Texture* texture) {
        if (used == p.blocks.size()) p.blocks.push_back(std::make_shared<Material>("UiBatchProperties"));
        Material& m = *p.blocks[used++];
        m.SetTexture("_MainTex", Borrow(texture));
        return &m;
    };
    p.draws = 0;
    for (Canvas* c : canvases) {
        for (const UiBatch& b : c->batches()) {
            if (b.clipped) {
                // An empty clip hides the whole batch, so it is neither drawn nor counted. Leaving
                // the scissor as it was is harmless because the next batch sets its own state.
                if (b.clip.width <= 0 || b.clip.height <= 0) continue;
                cb.EnableScissorRect(b.clip);
            } else {
                // The scissor persists between commands, so an unclipped batch has to switch off
                // what the batch before it may have set.
                cb.DisableScissorRect();
            }
            cb.DrawMesh(b.mesh.get(), glm::mat4(1.0f), b.material, 0, 0, block(b.texture));
            p.draws++;
        }
    }
    // Without this the overlay quads would be cut by the last batch's clip.
    cb.DisableScissorRect();
    if (!p.overlay.empty()) {
        Mesh& m = p.overlayMesh;
        m.Clear();
        for (const auto& [r, color] : p.overlay) {
            // Taken before the four corners are added, so the indices point at this quad: the
            // second one has base 4 and triangles 4,5,6 and 6,7,4.
            const uint16_t base = static_cast<uint16_t>(m.vertices.size());
            m.vertices.insert(
                m.vertices.end(),
                {{r.xMin(), r.yMin(), 0}, {r.xMin(), r.yMax(), 0}, {r.xMax(), r.yMax(), 0}, {r.xMax(), r.yMin(), 0}});
            m.colors.insert(m.colors.end(), 4, color);
            m.triangles.insert(m.triangles.end(),
                               {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2),
                                static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3), base});
        }
        m.UploadMeshData();
        cb.DrawMesh(&m, glm::mat4(1.0f), Graphic::DefaultMaterial().get(), 0, 0, block(nullptr));
        p.draws++;
        // A queued quad is drawn by one recording only, whether that comes from Render or from an
        // offscreen capture.
        p.overlay.clear();
    }
}
}  // namespace

bool InterfacePass::Start(const std::string& assetDir) {
    // Set before the shader is opened, so the font directory is in place even when Start returns
    // false.
    Font::SetAssetDir(assetDir);
    const std::string path = assetDir + "/ui/interface.shader";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Log::Error("Interface pass: no shader at " + path);
        return false;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    std::shared_ptr<ShaderAsset> shader = ShaderAsset::Parse("interface", source, &error);
    if (!shader) {
        Log::Error("Interface pass: " + error);
        return false;
    }
    ShaderAsset::Register(shader);
    return true;
}

void InterfacePass::Render(RenderTexture* target) {
    // Runs ahead of the context check, so canvases are still updated when nothing can be drawn.
    Canvas::UpdateAll();
    if (!RenderPipelineManager::currentContext()) {
        // Record is not reached on this path, so the queue is emptied here; otherwise quads added
        // each frame would pile up.
        Pass().overlay.clear();
        return;
    }
    CommandBuffer cb("Interface");
    Record(cb, Canvas::allCanvases(), target);
    Graphics::Execute(cb);
}

void InterfacePass::DrawOverlayQuad(const Rect& pixels, const glm::vec4& color) {
    Pass().overlay.push_back({pixels, color});
}

int InterfacePass::lastDrawCount() { return Pass().draws; }

// Reads back what is already there and renders nothing, so Render must have run for the interface
// to appear in the image.
engine::Image Capture::ScreenImage() {
    return Graphics::ReadPixels(nullptr, RectInt{0, 0, Screen::width, Screen::height});
}

namespace {
engine::Image Offscreen(const std::vector<Canvas*>& canvases, const glm::vec4& background) {
    Canvas::UpdateAll();
    if (!RenderPipelineManager::currentContext()) return engine::Image(Screen::width, Screen::height);
    RenderTextureDescriptor desc;
    desc.width = Screen::width;
    desc.height = Screen::height;
    RenderTexture target(desc, "InterfaceCapture");
    CommandBuffer cb("InterfaceCapture");
    cb.SetRenderTarget(RenderTargetIdentifier::Of(&target));
    // Record binds this target again but never clears it, so the background has to be laid down
    // first.
    cb.ClearRenderTarget(false, true, background);
    Record(cb, canvases, &target);
    Graphics::Execute(cb);
    // The target is local to this function, so its pixels are read before it goes out of scope.
    return Graphics::ReadPixels(&target, RectInt{0, 0, desc.width, desc.height});
}
}  // namespace

engine::Image Capture::CanvasImage(Canvas& canvas) { return Offscreen({&canvas}, glm::vec4(0.0f)); }

engine::Image Capture::InterfaceImage(const glm::vec4& background) {
    return Offscreen(Canvas::allCanvases(), background);
}

bool Capture::SavePng(const engine::Image& image, const std::string& path, std::string* error) {
    std::vector<uint8_t> bytes;
    // Encoding into memory first means a failed encode leaves a file already at the path
    // untouched, since opening it truncates it.
    if (!EncodePng(image, bytes, error)) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace engine::ui
