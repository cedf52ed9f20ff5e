/*
 * Executes command lists and renderer draws with OpenGL. SetupCameraProperties stores the camera's
 * matrices and binds its target; ExecuteCommandBuffer and DrawRenderers then send their draws
 * through Impl::DrawPass, which picks the program, brings the mesh to the device, applies state
 * and uniforms and draws. LastDraw remembers what the previous draw set up, and Invalidate
 * discards that memory when other work comes between. Submit ends the frame: it gives temporaries
 * back, drops the camera and renews the upload budget. The GL context must be current throughout,
 * also in the destructor.
 */
#include "engine/render/gl_render_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "engine/application.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/mesh.h"
#include "engine/render/conventions.h"
#include "engine/render/detail/gpu.h"
#include "engine/render/detail/gpu_program.h"
#include "engine/render/shader_asset.h"
#include "engine/shader.h"
#include "engine/time.h"

namespace engine {

namespace {

// A full-screen triangle for blits: clip-space positions, uv 0..1 over the screen.
constexpr const char* kCopyShader = R"(
#pass Blit
#state Cull Off
#state ZTest Always
#state ZWrite Off
#vertex
in vec3 aPosition;
in vec2 aUV0;
out vec2 vUv;
void main() { vUv = aUV0; gl_Position = vec4(aPosition.xy, 0.0, 1.0); }
#fragment
uniform sampler2D _MainTex;
in vec2 vUv;
out vec4 fragColor;
void main() { fragColor = texture(_MainTex, vUv); }
)";

// Programs number their samplers from 0, so one would need 32 of them to reach this unit.
constexpr GLenum kScratchTextureUnit = 31;

// Components (floats) of each vertex channel, by attribute location.
constexpr GLint kChannelComponents[8] = {3, 3, 4, 2, 2, 4, 2, 2};

// Bytes per vertex of channel i; normals may come packed (PackedNormal), four bytes a vertex.
size_t ChannelStride(GLuint i, bool packedNormals) {
    if (i == 1 && packedNormals) return sizeof(PackedNormal);
    return sizeof(float) * static_cast<size_t>(kChannelComponents[i]);
}

// The attribute of channel i in the bound array buffer at `offset`. Packed normals are read as a
// normalised 2:10:10:10 vector, which the shaders take as the vec3 they had.
void ChannelPointer(GLuint i, bool packedNormals, size_t offset) {
    const void* at = reinterpret_cast<const void*>(offset);
    if (i == 1 && packedNormals) {
        // GL accepts this packed type only with four components; the shader's vec3 input drops the
        // fourth.
        glVertexAttribPointer(i, 4, GL_INT_2_10_10_10_REV, GL_TRUE, 0, at);
    } else {
        glVertexAttribPointer(i, kChannelComponents[i], GL_FLOAT, GL_FALSE, 0, at);
    }
}

// Free stretches of a range of slots, first fit, neighbours merged when given back.
class RangeList {
public:
    // A size of 0 gives an empty list, which is how an arena starts before Resize adds slots.
    explicit RangeList(uint32_t size) { Give(0, size); }
    // Takes from the front of the first stretch that is long enough: with slots 0..99 free,
    // Take(30) answers start 0 and leaves the stretch (30, 70). Asking for nothing succeeds with
    // start 0 and changes nothing, so a matching Give of 0 must do nothing too. False leaves the
    // list as it was.
    bool Take(uint32_t n, uint32_t& start) {
        start = 0;
        if (n == 0) return true;
        for (auto it = free.begin(); it != free.end(); ++it) {
            if (it->second < n) continue;
            start = it->first;
            const uint32_t rest = it->second - n;
            free.erase(it);
            if (rest > 0) free.emplace(start + n, rest);
            return true;
        }
        return false;
    }
    // Merges with the stretch after it first, then with the one before. With (0, 10) and (30, 70)
    // free, Give(10, 20) swallows the later one to become (10, 90), then extends the earlier one
    // to (0, 100). Overlaps are not looked for, so a caller must give back exactly what it took,
    // once.
    void Give(uint32_t start, uint32_t n) {
        if (n == 0) return;
        auto next = free.lower_bound(start);
        if (next != free.end() && next->first == start + n) {
            n += next->second;
            next = free.erase(next);
        }
        if (next != free.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second == start) {
                prev->second += n;
                return;
            }
        }
        free.emplace(start, n);
    }

private:
    std::map<uint32_t, uint32_t> free;  // start, length
};

// Meshes drawn by renderers share the GL buffers of an arena (one per set of vertex channels and
// material), so that draws of different meshes with one material pass are one multi-draw. An arena
// starts small and doubles, copying what it holds, up to a largest size. A mesh that changes
// (Mesh::isDynamic) is rewritten in place while it fits its room there; one that outgrows it keeps
// buffers of its own while it goes on changing, so that a mesh growing every frame neither waits
// for draws made from an arena nor leaves a trail of rooms behind, and joins again once it has
// stayed the same for a while, a few megabytes of such meshes a frame so that a town that has just
// appeared does not move all its geometry in one frame.
constexpr uint32_t kArenaFirstVertices = 1u << 14, kArenaVertices = 1u << 20;
// Counts of 16-bit indices: 128 KiB at first, 8 MiB at the largest.
constexpr uint32_t kArenaFirstIndices = 1u << 16, kArenaIndices = 1u << 22;
// Frames are counted by Submit, so this is about half a second at 60 frames a second.
constexpr uint64_t kFramesBeforeJoining = 30;
// Checked before a mesh moves, so the last one of a frame may run past it by its own size.
constexpr size_t kJoiningBytesPerFrame = size_t{16} << 20;

// An arena keeps every mesh's normals packed, whichever way the mesh holds them, so that meshes of
// either kind share one arena and one multi-draw, in a third of the device memory.
struct MeshArena {
    // Bit i stands for attribute i, as in GpuMesh::channels. It is fixed for the arena's life, and
    // only these channels get a buffer.
    uint8_t channels = 0;
    const void* group = nullptr;  // the material whose draws placed meshes here
    uint32_t generation = 0;
    GLuint vao = 0, ibo = 0;
    GLuint vbo[8] = {};
    // Whether the model matrix attributes are enabled is state of the vertex array, and all meshes
    // here share that one, so the flag lives with it and not with a mesh.
    bool instanceArrays = false;
    // Slots the buffers have now. Both start at 0 with empty free lists, so the constructor's
    // Resize sees everything as growth and has nothing to copy.
    uint32_t vertexSize = 0, indexSize = 0;
    RangeList vertices{0}, indices{0};

    MeshArena(uint8_t ch, const void* g, uint32_t vertexCount, uint32_t indexCount)
        : channels(ch), group(g), generation(gpu::Generation()) {
        glGenVertexArrays(1, &vao);
        Resize(vertexCount, indexCount);
    }
    MeshArena(const MeshArena&) = delete;
    MeshArena& operator=(const MeshArena&) = delete;
    ~MeshArena() {
        if (generation == gpu::Generation() && gpu::Available()) {
            glDeleteVertexArrays(1, &vao);
            glDeleteBuffers(8, vbo);
            glDeleteBuffers(1, &ibo);
        }
    }

    // Buffers of the new sizes (none smaller) holding what the old ones held.
    void Resize(uint32_t vertexCount, uint32_t indexCount) {
        // Copies on the device, through the copy targets, so the bindings of the vertex array are
        // left alone. Deleting the old buffer does not disturb draws already issued from it: GL
        // keeps the storage until they are done.
        auto regrow = [](GLuint& buffer, size_t oldBytes, size_t newBytes) {
            GLuint fresh = 0;
            glGenBuffers(1, &fresh);
            glBindBuffer(GL_COPY_WRITE_BUFFER, fresh);
            glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(newBytes), nullptr, GL_STATIC_DRAW);
            if (buffer != 0) {
                glBindBuffer(GL_COPY_READ_BUFFER, buffer);
                glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, static_cast<GLsizeiptr>(oldBytes));
                glDeleteBuffers(1, &buffer);
            }
            buffer = fresh;
        };
        glBindVertexArray(vao);
        if (vertexCount > vertexSize) {
            for (GLuint i = 0; i < 8; i++) {
                if (!(channels & (1u << i))) continue;
                const size_t stride = ChannelStride(i, true);
                regrow(vbo[i], vertexSize * stride, vertexCount * stride);
                // The grown buffer has a new name, and the vertex array still points at the old
                // one, so each attribute must be set again.
                glBindBuffer(GL_ARRAY_BUFFER, vbo[i]);
                glEnableVertexAttribArray(i);
                ChannelPointer(i, true, 0);
            }
            // Only the new tail becomes free. Meshes already placed keep their offsets, and their
            // data was copied to the same place. It must run before vertexSize moves: growing
            // 16384 to 32768 gives back (16384, 16384).
            vertices.Give(vertexSize, vertexCount - vertexSize);
            vertexSize = vertexCount;
        }
        if (indexCount > indexSize) {
            regrow(ibo, indexSize * sizeof(uint16_t), indexCount * sizeof(uint16_t));
            // The element buffer binding belongs to the vertex array, so this has to happen while
            // `vao` is bound.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
            indices.Give(indexSize, indexCount - indexSize);
            indexSize = indexCount;
        }
        glBindVertexArray(0);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
};

// The device side of one Mesh, kept in its rendererData. Owner, generation and revision together
// tell Upload whether it still describes that mesh. Once uploaded, the data lies either in buffers
// of its own, with `vao` nonzero, or in a stretch of an arena, with `vao` zero and `arena` set.
// DrawPass goes through the accessors below and need not know which.
struct GpuMesh {
    const Mesh* owner = nullptr;
    uint64_t revision = 0;
    uint32_t generation = 0;
    uint64_t changedInFrame = 0;       // the frame of its last upload with a new revision
    GLuint vao = 0, vbo = 0, ibo = 0;  // its own buffers; none in an arena
    GLsizei indexCount = 0;
    uint8_t channels = 0;         // bit i: attribute i has data
    bool instanceArrays = false;  // the model matrix comes from the instance buffer, not a constant
    bool valid = false;
    // In an arena: where its vertices and indices start and how many it has room for.
    std::shared_ptr<MeshArena> arena;
    uint32_t firstVertex = 0, vertexRoom = 0, firstIndex = 0, indexRoom = 0;

    GLuint VertexArray() const { return arena ? arena->vao : vao; }
    // The flag of whichever vertex array VertexArray() returns; the two must be used as a pair.
    bool& InstanceArrays() { return arena ? arena->instanceArrays : instanceArrays; }
    // GL takes the index position as a byte offset dressed as a pointer: firstIndex 300 gives 600.
    const void* IndexOffset() const {
        return reinterpret_cast<const void*>(static_cast<uintptr_t>(firstIndex) * sizeof(uint16_t));
    }
    // Gives back the whole room, which for a changing mesh is larger than what it used. It makes
    // no GL call, so it may also run after the device has gone.
    void LeaveArena() {
        if (!arena) return;
        arena->vertices.Give(firstVertex, vertexRoom);
        arena->indices.Give(firstIndex, indexRoom);
        arena.reset();
        firstVertex = vertexRoom = firstIndex = indexRoom = 0;
    }
    ~GpuMesh() {
        LeaveArena();
        if (vao != 0 && generation == gpu::Generation() && gpu::Available()) {
            glDeleteVertexArrays(1, &vao);
            glDeleteBuffers(1, &vbo);
            glDeleteBuffers(1, &ibo);
        }
    }
};

// GL fixes this layout: five 32-bit values in this order with no padding. Adding or moving a field
// would make the device read wrong commands.
struct DrawElementsIndirect {
    GLuint count, instanceCount, firstIndex;
    GLint baseVertex;
    GLuint baseInstance;
};

GLenum Compare(CompareFunction f) {
    switch (f) {
    case CompareFunction::Never: return GL_NEVER;
    case CompareFunction::Less: return GL_LESS;
    case CompareFunction::Equal: return GL_EQUAL;
    case CompareFunction::LEqual: return GL_LEQUAL;
    case CompareFunction::Greater: return GL_GREATER;
    case CompareFunction::NotEqual: return GL_NOTEQUAL;
    case CompareFunction::GEqual: return GL_GEQUAL;
    case CompareFunction::Always: return GL_ALWAYS;
    }
    return GL_LEQUAL;
}

GLenum Blend(BlendFactor f) {
    switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcColor: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstColor: return GL_DST_COLOR;
    case BlendFactor::OneMinusDstColor: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
    }
    return GL_ONE;
}

GLenum Stencil(StencilOp op) {
    switch (op) {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    // GL's plain INCR and DECR stop at the ends of the range; the WRAP forms below go round, from
    // 255 to 0 in an 8-bit stencil.
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::IncrWrap: return GL_INCR_WRAP;
    case StencilOp::DecrWrap: return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

// Sets both the on and the off side of each choice, so nothing of the previous pass shows through
// and passes can follow each other in any order. DrawPass relies on this when it skips the call
// for an unchanged state.
void ApplyRenderState(const RenderState& s) {
    glFrontFace(conventions::kFrontFaceGL);
    if (s.cull == CullMode::Off) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(s.cull == CullMode::Back ? GL_BACK : GL_FRONT);
    }
    // Stays on even for a pass that always passes the test, because GL writes no depth while the
    // test is disabled.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(Compare(s.zTest));
    glDepthMask(s.zWrite ? GL_TRUE : GL_FALSE);
    if (s.blend) {
        glEnable(GL_BLEND);
        glBlendFunc(Blend(s.blendSrc), Blend(s.blendDst));
    } else {
        glDisable(GL_BLEND);
    }
    // Bits 1, 2, 4 and 8 are red, green, blue and alpha: 7 writes colour and leaves the target's
    // alpha as it was.
    glColorMask((s.colorMask & 1) != 0, (s.colorMask & 2) != 0, (s.colorMask & 4) != 0, (s.colorMask & 8) != 0);
    if (s.offsetFactor != 0.0f || s.offsetUnits != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(s.offsetFactor, s.offsetUnits);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (s.stencil) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(Compare(s.stencilComp), s.stencilRef, s.stencilReadMask);
        glStencilOp(Stencil(s.stencilFail), Stencil(s.stencilZFail), Stencil(s.stencilPass));
        glStencilMask(s.stencilWriteMask);
    } else {
        glDisable(GL_STENCIL_TEST);
        // The write mask also filters stencil clears, so it is opened again when a pass has no use
        // for it.
        glStencilMask(0xFF);
    }
}

}  // namespace

struct GLRenderContext::Impl {
    GLRenderContext& self;
    bool ok = false;
    std::string renderer;

    unsigned screenFbo = 0;
    int screenW = 0, screenH = 0;

    // Not owned. It is set by SetupCameraProperties and dropped by Submit, so the camera must live
    // from one to the other.
    const Camera* camera = nullptr;
    glm::mat4 view{1.0f}, proj{1.0f};
    // Draws are clipped to this rectangle of the bound target while it is on.
    bool scissorOn = false;
    RectInt scissor;
    RenderTexture* boundTexture = nullptr;  // nullptr: the screen
    int boundW = 1, boundH = 1;
    // False after a target could not be bound. Draws and clears are then skipped, since they would
    // otherwise land in the target bound before.
    bool boundValid = true;

    // Live temporaries by the name the command list gave them. The textures are not owned here:
    // each goes back through RenderTexture::ReleaseTemporary, by command, when its name is made
    // again, or in Submit.
    std::map<std::string, RenderTexture*, std::less<>> temporaries;
    // Bound wherever a sampler has no usable texture, so a missing map multiplies by one.
    std::shared_ptr<Texture2D> white;
    Mesh fullScreen{"FullScreenTriangle"};
    std::shared_ptr<ShaderAsset> copyShader;
    // Texts already logged, so a problem that recurs every frame gives one line in the log.
    std::set<std::string> warned;
    // The model matrices of one DrawRenderers call, in draw order, and their GL copy.
    std::vector<glm::mat4> models;
    GLuint instanceBuffer = 0;
    // Multi-draws need GL 4.3; without it every mesh keeps buffers of its own.
    bool arenasWork = false;
    // Arenas are added here and kept until the context is destroyed, even when the last mesh has
    // left them. Meshes hold them by shared_ptr as well.
    std::vector<std::shared_ptr<MeshArena>> arenas;
    // Float normals packed on their way into an arena.
    std::vector<PackedNormal> packing;
    std::vector<DrawElementsIndirect> indirect;
    GLuint indirectBuffer = 0;
    // Frames submitted, and the bytes of settled changing meshes moved into arenas this frame.
    uint64_t frame = 0;
    size_t joiningBytes = 0;

    // Instances of one draw: matrices [first, first + count) of `models`. With two or more runs
    // (all in one arena), one multi-draw makes every run's instances of its mesh.
    struct Instances {
        size_t first = 0;
        size_t count = 0;
        std::span<const DrawRun> runs;
        std::span<GpuMesh* const> meshes;
    };

    explicit Impl(GLRenderContext& s) : self(s) {}

    void WarnOnce(const std::string& text) {
        if (warned.insert(text).second) Log::Warning(text);
    }

    // Without a size from SetScreen the application's own screen size counts.
    int ScreenWidth() const { return screenW > 0 ? screenW : Screen::width; }
    int ScreenHeight() const { return screenH > 0 ? screenH : Screen::height; }

    // Null means the screen: no camera, a camera without a target, or a target that is not a
    // RenderTexture.
    RenderTexture* CameraTexture() const {
        if (!camera || !camera->targetTexture) return nullptr;
        return dynamic_cast<RenderTexture*>(camera->targetTexture);
    }

    // Resolves an identifier to a texture; `screen` is set when it names the screen.
    Texture* Lookup(const RenderTargetIdentifier& id, bool& screen) {
        screen = false;
        switch (id.kind) {
        case RenderTargetIdentifier::Kind::CameraTarget: {
            RenderTexture* t = CameraTexture();
            screen = t == nullptr;
            return t;
        }
        case RenderTargetIdentifier::Kind::Temporary: {
            auto it = temporaries.find(id.name);
            if (it == temporaries.end()) {
                WarnOnce("Render target \"" + id.name + "\" was not made by GetTemporaryRT");
                return nullptr;
            }
            return it->second;
        }
        case RenderTargetIdentifier::Kind::Texture: return id.texture;
        }
        return nullptr;
    }

    // Makes a target current for draws and clears, with its viewport. A target that cannot be
    // resolved clears boundValid and leaves GL's binding as it was, so later work is skipped until
    // a Bind succeeds.
    void Bind(const RenderTargetIdentifier& id) {
        Invalidate();
        bool screen = false;
        Texture* t = Lookup(id, screen);
        RenderTexture* rt = dynamic_cast<RenderTexture*>(t);
        boundValid = true;
        if (!screen && !rt) {
            WarnOnce("Cannot draw into \"" + id.Describe() + "\": it is not a render target");
            boundValid = false;
            return;
        }
        unsigned fbo = screenFbo;
        if (rt) {
            fbo = rt->DrawFramebuffer();
            // Framebuffer 0 is a real target only for the screen; from a texture it means there is
            // nothing to draw into.
            if (fbo == 0) {
                boundValid = false;
                return;
            }
            boundW = rt->width();
            boundH = rt->height();
        } else {
            boundW = ScreenWidth();
            boundH = ScreenHeight();
        }
        boundTexture = rt;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        if (id.kind == RenderTargetIdentifier::Kind::CameraTarget && camera) {
            // The camera's rectangle is in fractions of the target: on a target 1920 wide, x 0.5
            // and width 0.5 give pixels 960 to 1920. It applies only through CameraTarget; binding
            // the same texture by another identifier covers all of it.
            const glm::vec4 r = camera->rect;
            const int x = static_cast<int>(std::nearbyint(r.x * static_cast<float>(boundW)));
            const int y = static_cast<int>(std::nearbyint(r.y * static_cast<float>(boundH)));
            const int w = static_cast<int>(std::nearbyint(r.z * static_cast<float>(boundW)));
            const int h = static_cast<int>(std::nearbyint(r.w * static_cast<float>(boundH)));
            glViewport(x, y, std::max(w, 1), std::max(h, 1));
            // The scissor test itself is not enabled here. The rectangle waits for Clear, which
            // turns the test on, because glClear does not respect the viewport.
            glScissor(x, y, std::max(w, 1), std::max(h, 1));
        } else {
            glViewport(0, 0, boundW, boundH);
            glScissor(0, 0, boundW, boundH);
        }
    }

    void Rendered() {
        if (boundTexture) boundTexture->MarkRendered();
    }

    // Copies a mesh to the device when its revision has moved. A shareable mesh (drawn by
    // renderers) goes to an arena of its channels and `group` (the material drawing it) on its
    // first upload and stays there while it fits; a changing mesh that outgrows its room comes
    // back once it has settled.
    GpuMesh* Upload(const Mesh& m, bool shareable = false, const void* group = nullptr) {
        // The record is stored without its type, so this cast holds only while nothing but a
        // GpuMesh is put into rendererData for this renderer.
        GpuMesh* g = static_cast<GpuMesh*>(m.rendererData.get());
        const uint32_t gen = gpu::Generation();
        // False for a mesh never uploaded, for a record made for another Mesh object and for one
        // from an earlier device; each of these starts afresh.
        const bool known = g && g->owner == &m && g->generation == gen;
        bool joining = false;
        if (known && g->revision == m.revision) {
            // A mesh that failed validation is remembered as such and not checked again until its
            // revision moves.
            if (!g->valid) return nullptr;
            // An unchanged mesh may still be due to move from its own buffers into an arena: last
            // changed in frame 100, it qualifies from frame 130 on, if this frame's budget is not
            // used up.
            joining = shareable && arenasWork && g->vao != 0 && m.isDynamic() &&
                      frame >= g->changedInFrame + kFramesBeforeJoining && joiningBytes < kJoiningBytesPerFrame;
            if (!joining) return g;
        }
        if (!known) {
            auto fresh = std::make_shared<GpuMesh>();
            fresh->owner = &m;
            fresh->generation = gen;
            // A shareable mesh gets no buffers yet. Its zero `vao` is what sends it to
            // PlaceInArena below.
            if (!shareable || !arenasWork) {
                glGenVertexArrays(1, &fresh->vao);
                glGenBuffers(1, &fresh->vbo);
                glGenBuffers(1, &fresh->ibo);
            }
            // Drops the mesh's hold on the old record; when that was the last one, its destructor
            // returns the arena room or deletes the buffers.
            m.rendererData = fresh;
            g = fresh.get();
        }
        // Moving into an arena is not a change of the mesh, so the frame of its last change stays.
        if (!joining) g->changedInFrame = frame;
        // The revision is stored before validation, and `valid` turns true only once the data is
        // up. An early return thus leaves a record that says "this revision cannot be drawn".
        g->revision = m.revision;
        g->valid = false;
        if (!m.Validate()) return nullptr;
        const size_t n = m.vertices.size();
        struct Channel {
            const void* data;
            size_t bytes;
        };
        // The order is that of the attribute locations, and so of the channel bits and of
        // kChannelComponents; the three must change together.
        const Channel ch[8] = {
            {m.vertices.data(), m.vertices.size() * sizeof(glm::vec3)},
            m.packedNormals.empty() ? Channel{m.normals.data(), m.normals.size() * sizeof(glm::vec3)}
                                    : Channel{m.packedNormals.data(), m.packedNormals.size() * sizeof(PackedNormal)},
            {m.tangents.data(), m.tangents.size() * sizeof(glm::vec4)},
            {m.uv.data(), m.uv.size() * sizeof(glm::vec2)},
            {m.uv2.data(), m.uv2.size() * sizeof(glm::vec2)},
            {m.colors.data(), m.colors.size() * sizeof(glm::vec4)},
            {m.uv3.data(), m.uv3.size() * sizeof(glm::vec2)},
            {m.uv4.data(), m.uv4.size() * sizeof(glm::vec2)},
        };
        uint8_t channels = 0;
        size_t total = 0;
        for (GLuint i = 0; i < 8; i++) {
            // A channel without data gets no bit, and DrawPass feeds its attribute a constant
            // instead.
            if (ch[i].bytes != 0 && n != 0) channels |= static_cast<uint8_t>(1u << i);
            total += ch[i].bytes;
        }
        // With `vao` zero the mesh is in an arena already or has no place yet; with `joining` it
        // has its own buffers and may trade them for a place.
        if (g->vao == 0 || joining) {
            if (PlaceInArena(*g, m, channels, group, joining || !known)) {
                // The mesh came from buffers of its own. A zero `vao` afterwards is what marks it
                // as living in the arena.
                if (g->vao != 0) {
                    glDeleteVertexArrays(1, &g->vao);
                    glDeleteBuffers(1, &g->vbo);
                    glDeleteBuffers(1, &g->ibo);
                    g->vao = g->vbo = g->ibo = 0;
                    g->instanceArrays = false;
                }
                // Only moves of settled meshes use up the budget. First uploads and rewrites in
                // place are not held back, since those meshes are needed for this frame's draws.
                if (joining) joiningBytes += total;
                MeshArena& a = *g->arena;
                for (GLuint i = 0; i < 8; i++) {
                    if (!(channels & (1u << i))) continue;
                    const size_t stride = ChannelStride(i, true);
                    Channel c = ch[i];
                    // Arena normals have the packed stride, so float normals are converted first.
                    // `packing` is kept between calls to reuse its storage.
                    if (i == 1 && m.packedNormals.empty()) {
                        packing.assign(m.normals.begin(), m.normals.end());
                        c = Channel{packing.data(), packing.size() * sizeof(PackedNormal)};
                    }
                    glBindBuffer(GL_ARRAY_BUFFER, a.vbo[i]);
                    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(g->firstVertex * stride),
                                    static_cast<GLsizeiptr>(c.bytes), c.data);
                }
                // Written through the copy target, because binding to GL_ELEMENT_ARRAY_BUFFER
                // would change whichever vertex array is bound. The indices go in as the mesh has
                // them, counted from its own first vertex; the draw adds firstVertex.
                glBindBuffer(GL_COPY_WRITE_BUFFER, a.ibo);
                glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(g->firstIndex * sizeof(uint16_t)),
                                static_cast<GLsizeiptr>(m.triangles.size() * sizeof(uint16_t)), m.triangles.data());
                glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
                g->channels = channels;
                g->indexCount = static_cast<GLsizei>(m.triangles.size());
                g->valid = true;
                self.stats.meshUploads++;
                return g;
            }
            if (joining) {
                // No arena takes it: it stays in its own buffers, which still hold it.
                g->changedInFrame = frame;
                // With the frame set to now, the next attempt waits another 30 frames instead of
                // coming back at every upload call.
                g->valid = true;
                return g;
            }
            // Too large for an arena, or changing: buffers of its own from now on.
            glGenVertexArrays(1, &g->vao);
            glGenBuffers(1, &g->vbo);
            glGenBuffers(1, &g->ibo);
        }
        const GLenum usage = m.isDynamic() ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
        glBindVertexArray(g->vao);
        glBindBuffer(GL_ARRAY_BUFFER, g->vbo);
        // New storage on each upload, so draws still reading the old data are not waited for. At
        // least 16 bytes, so that the buffer exists even for a mesh without vertices.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max<size_t>(total, 16)), nullptr, usage);
        size_t offset = 0;
        for (GLuint i = 0; i < 8; i++) {
            if (!(channels & (1u << i))) {
                // The vertex array remembers enabled attributes, so a channel the mesh had in an
                // earlier revision must be switched off.
                glDisableVertexAttribArray(i);
                continue;
            }
            // Channels lie one after another and not interleaved. For 100 vertices with float
            // normals and uv, positions start at byte 0, normals at 1200 and uv at 2400.
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(ch[i].bytes),
                            ch[i].data);
            glEnableVertexAttribArray(i);
            ChannelPointer(i, !m.packedNormals.empty(), offset);
            offset += ch[i].bytes;
        }
        g->channels = channels;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g->ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.triangles.size() * sizeof(uint16_t)),
                     m.triangles.data(), usage);
        glBindVertexArray(0);
        g->indexCount = static_cast<GLsizei>(m.triangles.size());
        g->valid = true;
        self.stats.meshUploads++;
        return g;
    }

    // Finds room for the mesh in an arena of its channels and group (where it is, if it still
    // fits), growing one or making one as needed; false for a mesh that would not fit, or that
    // changes and is neither new nor settled (`joining`). A changing mesh takes an eighth more
    // room than it needs, so that small edits rewrite it where it is.
    bool PlaceInArena(GpuMesh& g, const Mesh& m, uint8_t channels, const void* group, bool joining) {
        if (!g.arena && m.isDynamic() && !joining) return false;
        // Clamped to one past the limit before narrowing, so that a huge count cannot wrap round
        // to a small one; it still fails the limit test below.
        auto n = static_cast<uint32_t>(std::min<size_t>(m.vertices.size(), kArenaVertices + 1u));
        auto k = static_cast<uint32_t>(std::min<size_t>(m.triangles.size(), kArenaIndices + 1u));
        // The group is not compared: a mesh drawn with a second material stays where the first one
        // put it, instead of moving back and forth between arenas.
        if (g.arena && g.arena->channels == channels && n <= g.vertexRoom && k <= g.indexRoom) return true;
        // The old room is returned before the search, so it can be part of the stretch found next.
        g.LeaveArena();
        if (m.isDynamic()) {
            if (!joining) return false;
            // 800 vertices reserve 900. The limits below apply to the enlarged counts.
            n += n / 8;
            k += k / 8;
        }
        if (n > kArenaVertices || k > kArenaIndices) return false;
        // 0: placed; 1: no room for the vertices; 2: none for the indices.
        auto take = [&](const std::shared_ptr<MeshArena>& a) {
            uint32_t v = 0, i = 0;
            if (!a->vertices.Take(n, v)) return 1;
            if (!a->indices.Take(k, i)) {
                // A half-finished attempt gives its vertices back, so a failed take leaves the
                // arena as it was.
                a->vertices.Give(v, n);
                return 2;
            }
            g.arena = a;
            g.firstVertex = v;
            g.vertexRoom = n;
            g.firstIndex = i;
            g.indexRoom = k;
            return 0;
        };
        std::shared_ptr<MeshArena> last;
        for (const std::shared_ptr<MeshArena>& a : arenas) {
            // An arena of an earlier device has names that mean nothing now, so it is passed over.
            if (a->channels != channels || a->group != group || a->generation != gpu::Generation()) continue;
            if (take(a) == 0) return true;
            last = a;
        }
        // The newest arena of these channels doubles until the mesh fits or it is as large as
        // arenas grow.
        while (last) {
            uint32_t vertexCount = last->vertexSize, indexCount = last->indexSize;
            // Grows only the side that lacked room, then tries again. Take a full arena of 16384
            // vertices and a mesh of 40000: at 32768 there are 16384 free, too few; at 65536 there
            // are 49152 and it fits. Each round doubles a size or ends the loop.
            const int missing = take(last);
            if (missing == 0) return true;
            if (missing == 1) vertexCount = std::min(vertexCount * 2, kArenaVertices);
            if (missing == 2) indexCount = std::min(indexCount * 2, kArenaIndices);
            // The side that is short is already at its limit, so a new arena is needed.
            if (vertexCount == last->vertexSize && indexCount == last->indexSize) break;
            last->Resize(vertexCount, indexCount);
        }
        // Sizes are powers of two, so doubling lands exactly on the limits: a mesh of 20000
        // vertices starts an arena of 32768. The limit test above keeps bit_ceil within the
        // largest size, so the mesh is sure to fit.
        arenas.push_back(std::make_shared<MeshArena>(channels, group, std::max(kArenaFirstVertices, std::bit_ceil(n)),
                                                     std::max(kArenaFirstIndices, std::bit_ceil(k))));
        return take(arenas.back()) == 0;
    }

    // Property lookups: block, then material, then globals.
    static bool FindVector(const Material* block, const Material* mat, const std::string& name, glm::vec4& out) {
        // The source matters more than the type: a float in the block wins over a vector in the
        // material. A float fills x and leaves the rest 0.
        for (const Material* m : {block, mat}) {
            if (!m) continue;
            if (m->HasVector(name)) {
                out = m->GetVector(name);
                return true;
            }
            if (m->HasFloat(name)) {
                out = glm::vec4(m->GetFloat(name), 0.0f, 0.0f, 0.0f);
                return true;
            }
        }
        if (Shader::HasGlobalVector(name)) {
            out = Shader::GetGlobalVector(name);
            return true;
        }
        if (Shader::HasGlobalFloat(name)) {
            out = glm::vec4(Shader::GetGlobalFloat(name), 0.0f, 0.0f, 0.0f);
            return true;
        }
        return false;
    }

    static std::shared_ptr<Texture> FindTexture(const Material* block, const Material* mat, const std::string& name) {
        for (const Material* m : {block, mat}) {
            if (m && m->HasTexture(name)) return m->GetTexture(name);
        }
        return Shader::GetGlobalTexture(name);
    }

    void BindTexture(const GpuUniform& u, Texture* t) {
        // Uploads and mipmap generation bind the texture they work on; they do it on a unit no
        // program uses, so the units bound for this draw keep their textures.
        glActiveTexture(GL_TEXTURE0 + kScratchTextureUnit);
        GLuint id = 0;
        if (t) {
            // Reading a texture while it is the draw target is undefined in GL, so this case never
            // reaches the sampler.
            if (t == boundTexture) {
                WarnOnce("Texture \"" + t->name + "\" is sampled while it is being drawn into; white is used instead");
            } else {
                id = t->PrepareForSampling();
            }
        }
        // Reached for no texture, for one being drawn into and for one that has no GL name to
        // offer.
        if (id == 0) id = white->PrepareForSampling();
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u.textureUnit));
        glBindTexture(GL_TEXTURE_2D, id);
    }

    // What the last draw set up, so a run of draws that share it sets only what differs. Draws do
    // not change materials, globals or keywords, so `epoch` moves at everything else: a new list
    // of draws, a command between draws, a target bound.
    struct LastDraw {
        uint64_t epoch = 0;
        const ShaderAsset* shader = nullptr;
        int pass = -1;
        const Material* material = nullptr;
        const Material* block = nullptr;
        GpuProgram* program = nullptr;       // what the three above select
        bool uniformsComplete = false;       // program's uniforms are those of material and block
        const RenderState* state = nullptr;  // applied as it stands; nullptr: unknown
        unsigned usedProgram = ~0u;          // bound with glUseProgram; ~0: unknown
    };
    // Starts above LastDraw's 0, so the first draw matches nothing.
    uint64_t epoch = 1;
    LastDraw last;

    // Must be called whenever GL state, materials, globals or the target may have changed outside
    // DrawPass. The epoch makes the material comparison fail; state and usedProgram are compared
    // without the epoch, so they are cleared by hand.
    void Invalidate() {
        epoch++;
        last.state = nullptr;
        last.usedProgram = ~0u;
    }

    // True when the value differs from the last one given, which it then stores. GL keeps uniform
    // values in the program object, so the memory stays right across program switches. The
    // comparison is bytewise. A caller must set the uniform at once after true, or the two drift
    // apart.
    static bool Changed(GpuUniform& u, const float* value, size_t count) {
        if (u.lastKnown && std::memcmp(u.last, value, count * sizeof(float)) == 0) return false;
        std::memcpy(u.last, value, count * sizeof(float));
        u.lastKnown = true;
        return true;
    }
    static void SetMatrix(GpuUniform& u, const glm::mat4& m) {
        if (Changed(u, glm::value_ptr(m), 16)) glUniformMatrix4fv(u.location, 1, GL_FALSE, glm::value_ptr(m));
    }
    void SetValue(const GpuProgram& program, GpuUniform& u, const glm::vec4& value) {
        const float* f = glm::value_ptr(value);
        switch (u.type) {
        case GL_FLOAT:
            if (Changed(u, f, 1)) glUniform1f(u.location, value.x);
            break;
        case GL_FLOAT_VEC2:
            if (Changed(u, f, 2)) glUniform2f(u.location, value.x, value.y);
            break;
        case GL_FLOAT_VEC3:
            if (Changed(u, f, 3)) glUniform3f(u.location, value.x, value.y, value.z);
            break;
        case GL_FLOAT_VEC4:
            if (Changed(u, f, 4)) glUniform4f(u.location, value.x, value.y, value.z, value.w);
            break;
        case GL_INT:
        case GL_BOOL:
            // Materials hold floats, so integers and booleans are cut towards zero: 2.7 becomes 2.
            if (Changed(u, f, 1)) glUniform1i(u.location, static_cast<GLint>(value.x));
            break;
        default:
            WarnOnce("Uniform \"" + u.name + "\" of " + program.label + " has a type the renderer does not fill");
            break;
        }
    }

    // Fills the program's uniforms, which needs that program in use, since glUniform acts on the
    // current one. In the switch `continue` finishes a uniform; only Value breaks out to the
    // property lookup at the end.
    void ApplyUniforms(GpuProgram& program, const Material* mat, const Material* block, const glm::mat4& model,
                       const glm::mat4& v, const glm::mat4& p, Texture* mainTexOverride) {
        for (GpuUniform& u : program.uniforms) {
            const std::string& n = u.name;
            switch (u.source) {
            case UniformSource::Texture: {
                if (mainTexOverride && n == "_MainTex") {
                    BindTexture(u, mainTexOverride);
                    continue;
                }
                const std::shared_ptr<Texture> t = FindTexture(block, mat, n);
                BindTexture(u, t.get());
                continue;
            }
            case UniformSource::Model: SetMatrix(u, model); continue;
            case UniformSource::View: SetMatrix(u, v); continue;
            case UniformSource::Proj: SetMatrix(u, p); continue;
            case UniformSource::ViewProj: SetMatrix(u, p * v); continue;
            case UniformSource::InvViewProj: SetMatrix(u, glm::inverse(p * v)); continue;
            case UniformSource::CameraPos: {
                // The inverse view takes view space back to the world, so its last column is where
                // the view's origin lies. A view that only moves the world by (0, -2, 5) puts the
                // camera at (0, 2, -5).
                const glm::vec3 c = glm::vec3(glm::inverse(v)[3]);
                const float f[4] = {c.x, c.y, c.z, 1.0f};
                if (u.type == GL_FLOAT_VEC4) {
                    if (Changed(u, f, 4)) glUniform4f(u.location, c.x, c.y, c.z, 1.0f);
                } else if (Changed(u, f, 3)) {
                    glUniform3f(u.location, c.x, c.y, c.z);
                }
                continue;
            }
            case UniformSource::Time: {
                const float t = static_cast<float>(Time::time());
                if (Changed(u, &t, 1)) glUniform1f(u.location, t);
                continue;
            }
            case UniformSource::TargetSize: {
                const float w = static_cast<float>(boundW), h = static_cast<float>(boundH);
                // Size and its inverse: a target of 1920 by 1080 gives (1920, 1080, 1/1920,
                // 1/1080).
                const float f[4] = {w, h, 1.0f / w, 1.0f / h};
                if (Changed(u, f, 4)) glUniform4f(u.location, f[0], f[1], f[2], f[3]);
                continue;
            }
            case UniformSource::UnknownContext: continue;
            case UniformSource::Matrix: {
                const glm::mat4* m = nullptr;
                // The block comes first, and the first match is kept; the global matrix is used
                // only when neither has the name.
                for (const Material* src : {block, mat}) {
                    if (!m && src) m = src->FindMatrix(n);
                }
                SetMatrix(u, m ? *m : Shader::GetGlobalMatrix(n));
                continue;
            }
            case UniformSource::Value: break;
            }
            glm::vec4 value(0.0f);
            // A vector or float set under the full name wins over the texture's own size. Without
            // either, the texture named before the suffix is asked, the blit source standing in
            // for _MainTex, and ones are used when there is no texture.
            if (!FindVector(block, mat, n, value) && !u.texelSizeOf.empty()) {
                std::shared_ptr<Texture> t = FindTexture(block, mat, u.texelSizeOf);
                if (mainTexOverride && n == "_MainTex_TexelSize") value = mainTexOverride->texelSize();
                else if (t) value = t->texelSize();
                else value = glm::vec4(1.0f, 1.0f, 1.0f, 1.0f);
            }
            SetValue(program, u, value);
        }
    }

    // Draws one mesh with one pass of a material; view and projection as given.
    void DrawPass(const Mesh& mesh, const glm::mat4& model, const Material& mat, ShaderAsset& shader, int pass,
                  const Material* block, const glm::mat4& v, const glm::mat4& p, Texture* mainTexOverride = nullptr,
                  const Instances* instances = nullptr) {
        if (!boundValid) return;
        // A blit's source stands in for its material's texture, so a blit never counts as the same.
        const bool sameMaterial =
            !mainTexOverride && last.epoch == epoch && last.material == &mat && last.block == block;
        GpuProgram* program = nullptr;
        if (sameMaterial && last.shader == &shader && last.pass == pass) {
            // Same shader, pass, material and block in one epoch: keywords cannot have changed, so
            // the lookup is skipped.
            program = last.program;
        } else {
            program = shader.GetProgram(pass, shader.ActiveKeywords(&mat));
            last.usedProgram = ~0u;  // linking a program unbinds the one in use
        }
        const bool sameUniforms = sameMaterial && last.uniformsComplete && program == last.program;
        last.epoch = epoch;
        // Recorded before the early returns below, with uniformsComplete false, so a draw that
        // gives up halfway is not taken for a finished one by the next.
        last.shader = &shader;
        last.pass = pass;
        last.material = mainTexOverride ? nullptr : &mat;
        last.block = block;
        last.program = program;
        last.uniformsComplete = false;
        if (!program) return;
        // For a mesh that DrawRenderers has already uploaded, this only finds its record, in an
        // arena or not. Other meshes get buffers of their own here.
        GpuMesh* g = Upload(mesh);
        if (!g) return;
        const RenderState* state = &shader.pass(pass).state;
        // Compares addresses, not contents: each pass holds its own state, so a different pass
        // applies it again even when the values are equal.
        if (state != last.state) {
            ApplyRenderState(*state);
            last.state = state;
        }
        if (scissorOn) {
            glEnable(GL_SCISSOR_TEST);
            // GL rejects negative sizes; an empty rectangle draws nothing.
            glScissor(scissor.x, scissor.y, std::max(scissor.width, 0), std::max(scissor.height, 0));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        if (last.usedProgram != program->id) {
            glUseProgram(program->id);
            last.usedProgram = program->id;
        }
        if (sameUniforms) {
            // Within one epoch view, projection, time and target are those of the previous draw,
            // so only the model matrix can differ.
            for (GpuUniform& u : program->uniforms)
                if (u.source == UniformSource::Model) SetMatrix(u, model);
        } else {
            ApplyUniforms(*program, &mat, block, model, v, p, mainTexOverride);
        }
        last.uniformsComplete = !mainTexOverride;
        glBindVertexArray(g->VertexArray());
        // Defaults for the channels a mesh lacks: normal up, tangent along x, uv 0 and colour
        // white. These constants are state of the context and not of the vertex array, so the last
        // mesh's or program's values would remain if they were not set for each draw.
        if (!(g->channels & 2)) glVertexAttrib3f(1, 0.0f, 1.0f, 0.0f);
        if (!(g->channels & 4)) glVertexAttrib4f(2, 1.0f, 0.0f, 0.0f, 1.0f);
        if (!(g->channels & 8)) glVertexAttrib2f(3, 0.0f, 0.0f);
        if (!(g->channels & 16)) glVertexAttrib2f(4, 0.0f, 0.0f);
        if (!(g->channels & 32)) glVertexAttrib4f(5, 1.0f, 1.0f, 1.0f, 1.0f);
        if (!(g->channels & 64)) glVertexAttrib2f(6, 0.0f, 0.0f);
        if (!(g->channels & 128)) glVertexAttrib2f(7, 0.0f, 0.0f);
        // GL adds this to each index, so a mesh's 0-based indices reach its own stretch of an
        // arena; it is 0 for a mesh with its own buffers.
        const auto base = static_cast<GLint>(g->firstVertex);
        int draws = 1;
        if (!program->modelAttribute) {
            // Draws the first instance, whose matrix the caller passed as `model`; the loop below
            // therefore starts at 1.
            glDrawElementsBaseVertex(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_SHORT, g->IndexOffset(), base);
            // A program that reads the uniform draws each instance on its own.
            for (size_t i = 1; instances && instances->runs.size() < 2 && i < instances->count; i++, draws++) {
                for (GpuUniform& u : program->uniforms)
                    if (u.source == UniformSource::Model) SetMatrix(u, models[instances->first + i]);
                glDrawElementsBaseVertex(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_SHORT, g->IndexOffset(), base);
            }
        } else if (instances) {
            // Instances read their matrices from the instance buffer: from this draw's first one, or
            // for a multi-draw from the start, each command's base instance saying where.
            const bool multi = instances->runs.size() > 1;
            // glVertexAttribPointer ties the attribute to the buffer bound at that moment, so this
            // must come first.
            glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
            const size_t offset = multi ? 0 : instances->first * sizeof(glm::mat4);
            bool& arrays = g->InstanceArrays();
            for (GLuint c = 0; c < 4; c++) {
                // A mat4 fills four vec4 attributes, at locations 8 to 11 and bytes 0, 16, 32 and
                // 48 of each matrix. For a single run that begins at matrix 3, the first column is
                // read from byte 192.
                glVertexAttribPointer(kModelAttribute + c, 4, GL_FLOAT, GL_FALSE, sizeof(glm::mat4),
                                      reinterpret_cast<const void*>(offset + c * sizeof(glm::vec4)));
                if (!arrays) {
                    glEnableVertexAttribArray(kModelAttribute + c);
                    // Divisor 1 steps once per instance and not per vertex. It stays with the
                    // vertex array, as does the enabling, so both are done only when the flag says
                    // they are off.
                    glVertexAttribDivisor(kModelAttribute + c, 1);
                }
            }
            arrays = true;
            if (multi) {
                indirect.clear();
                for (size_t r = 0; r < instances->runs.size(); r++) {
                    const GpuMesh& m = *instances->meshes[r];
                    // One command per run. The base instance moves the per-instance attributes on
                    // to the run's first matrix, so a run with first 5 and count 3 reads matrices
                    // 5 to 7.
                    indirect.push_back(DrawElementsIndirect{
                        static_cast<GLuint>(m.indexCount), static_cast<GLuint>(instances->runs[r].count), m.firstIndex,
                        static_cast<GLint>(m.firstVertex), static_cast<GLuint>(instances->runs[r].first)});
                }
                glBindBuffer(GL_DRAW_INDIRECT_BUFFER, indirectBuffer);
                glBufferData(GL_DRAW_INDIRECT_BUFFER,
                             static_cast<GLsizeiptr>(indirect.size() * sizeof(DrawElementsIndirect)), indirect.data(),
                             GL_STREAM_DRAW);
                // With the indirect buffer bound, the null pointer means its start, and stride 0
                // means the commands are packed without gaps.
                glMultiDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_SHORT, nullptr,
                                            static_cast<GLsizei>(indirect.size()), 0);
                glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
            } else {
                glDrawElementsInstancedBaseVertex(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_SHORT, g->IndexOffset(),
                                                  static_cast<GLsizei>(instances->count), base);
            }
        } else {
            bool& arrays = g->InstanceArrays();
            for (GLuint c = 0; c < 4; c++) {
                // An enabled array would win over the constant set next, and the draw would read
                // some old instance's matrix.
                if (arrays) glDisableVertexAttribArray(kModelAttribute + c);
                glVertexAttrib4fv(kModelAttribute + c, glm::value_ptr(model[static_cast<glm::length_t>(c)]));
            }
            arrays = false;
            glDrawElementsBaseVertex(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_SHORT, g->IndexOffset(), base);
        }
        glBindVertexArray(0);
        // A multi-draw counts as one call however many runs it holds; instances drawn one at a
        // time count singly.
        self.stats.drawCalls += draws;
        if (self.stats.drawsByMaterial) (*self.stats.drawsByMaterial)[&mat] += draws;
        Rendered();
    }
    void DrawMeshCommand(const cmd::DrawMesh& c) {
        if (!c.mesh || !c.material) return;
        std::shared_ptr<ShaderAsset> shader = ShaderAsset::Find(c.material->shader);
        if (!shader) {
            WarnOnce("Material \"" + c.material->name + "\" names the unknown shader \"" + c.material->shader + "\"");
            return;
        }
        if (c.pass >= shader->passCount()) {
            WarnOnce("Shader \"" + shader->name() + "\" has no pass " + std::to_string(c.pass));
            return;
        }
        // Pass -1 on a shader with three passes runs 0, 1 and 2 in that order.
        const int first = c.pass < 0 ? 0 : c.pass, last = c.pass < 0 ? shader->passCount() - 1 : c.pass;
        for (int p = first; p <= last; p++)
            DrawPass(*c.mesh, c.matrix, *c.material, *shader, p, c.properties, view, proj);
    }

    void Blit(const cmd::Blit& c) {
        bool srcScreen = false, dstScreen = false;
        Texture* src = Lookup(c.source, srcScreen);
        // The screen as a source ends here too: Lookup has no texture to return for it.
        if (!src) {
            WarnOnce("Blit: the source \"" + c.source.Describe() + "\" is not a texture");
            return;
        }
        Texture* dstTex = Lookup(c.dest, dstScreen);
        RenderTexture* dst = dynamic_cast<RenderTexture*>(dstTex);
        if (!dst && !dstScreen) {
            WarnOnce("Blit: the destination \"" + c.dest.Describe() + "\" is not a render target");
            return;
        }
        self.stats.blits++;
        RenderTexture* srcRt = dynamic_cast<RenderTexture*>(src);
        const int dstSamples = dst ? dst->antiAliasing() : 1;
        const int dstW = dst ? dst->width() : ScreenWidth(), dstH = dst ? dst->height() : ScreenHeight();
        // A framebuffer copy ignores the viewport, so a camera that covers only part of its target
        // has to go through the draw below.
        const bool fullCamera = c.dest.kind != RenderTargetIdentifier::Kind::CameraTarget || !camera ||
                                camera->rect == glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
        // The quick copy needs a plain blit from a render texture of the destination's size.
        // Between textures the formats must agree too, and a multisampled destination must have
        // the source's sample count, as GL demands for such copies. Anything else is drawn as a
        // full-screen triangle.
        if (!c.material && srcRt && srcRt->width() == dstW && srcRt->height() == dstH && fullCamera &&
            (!dst || dst->format() == srcRt->format()) && (dstSamples == 1 || dstSamples == srcRt->antiAliasing())) {
            // Same size: a framebuffer copy, which also resolves a multisampled source.
            const unsigned read = srcRt->antiAliasing() > 1 ? srcRt->DrawFramebuffer() : srcRt->ReadFramebuffer();
            const unsigned draw = dst ? dst->DrawFramebuffer() : screenFbo;
            // 0 means a texture has no framebuffer to offer; for the screen, 0 is an ordinary
            // value and is let through.
            if (read == 0 || (dst && draw == 0)) return;
            glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
            // The scissor test would clip the copy as well.
            glDisable(GL_SCISSOR_TEST);
            // Pixels map one to one, so nearest loses nothing. Only colour is copied; the
            // destination's depth stays as it was.
            glBlitFramebuffer(0, 0, dstW, dstH, 0, 0, dstW, dstH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            // Leaves the destination bound, as the drawn path does, and sets boundTexture so that
            // Rendered marks the right texture.
            Bind(c.dest);
            Rendered();
            return;
        }
        Bind(c.dest);
        if (!boundValid) return;
        std::shared_ptr<ShaderAsset> shader;
        const Material* mat = c.material;
        // Carries no properties of its own. Its empty shader name is not looked up, since
        // copyShader is used directly.
        static Material copyMaterial("Copy", "");
        int pass = c.pass;
        if (mat) {
            shader = ShaderAsset::Find(mat->shader);
            if (!shader) {
                WarnOnce("Blit: material \"" + mat->name + "\" names the unknown shader \"" + mat->shader + "\"");
                return;
            }
        } else {
            shader = copyShader;
            mat = &copyMaterial;
            pass = 0;
        }
        if (pass < 0 || pass >= shader->passCount()) {
            WarnOnce("Blit: shader \"" + shader->name() + "\" has no pass " + std::to_string(pass));
            return;
        }
        glDisable(GL_SCISSOR_TEST);
        // The source is passed as the override for _MainTex. The triangle is in clip space
        // already, hence the identity matrices.
        DrawPass(fullScreen, glm::mat4(1.0f), *mat, *shader, pass, nullptr, glm::mat4(1.0f), glm::mat4(1.0f), src);
    }

    void Clear(const cmd::ClearRenderTarget& c) {
        Invalidate();
        if (!boundValid) return;
        GLbitfield bits = 0;
        if (c.color) {
            // glClear obeys the write masks, and the last pass may have left some of them closed.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(c.backgroundColor.r, c.backgroundColor.g, c.backgroundColor.b, c.backgroundColor.a);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (c.depth) {
            glDepthMask(GL_TRUE);
            glStencilMask(0xFF);
            // 1.0 is the far end of the depth range, where a LEqual or Less test lets the first
            // surface through.
            glClearDepth(1.0);
            glClearStencil(0);
            bits |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        }
        // glClear obeys the scissor and not the viewport, so the rectangle last given to
        // glScissor, such as the camera's from Bind, limits it.
        glEnable(GL_SCISSOR_TEST);
        glClear(bits);
        glDisable(GL_SCISSOR_TEST);
        Rendered();
    }

    // The device as a plain GL program expects it: whatever runs between our work (the window's
    // own clear and swap) is not caught by a pass's masks.
    void PlainState() {
        Invalidate();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glUseProgram(0);
    }

    void ReleaseTemporaries() {
        // Every entry is still held, since releasing one by command also erases it from the map.
        for (auto& [name, rt] : temporaries) RenderTexture::ReleaseTemporary(rt);
        temporaries.clear();
    }
};

GLRenderContext::GLRenderContext() : impl(std::make_unique<Impl>(*this)) {
    const int version = epoxy_gl_version();
    // The version reads as major times ten plus minor, so 41 is 4.1. On failure `ok` stays false
    // and the public drawing calls return at once.
    if (version < 41 || epoxy_is_desktop_gl() == 0) {
        Log::Error("Renderer: needs a current OpenGL 4.1 core context (found " + std::to_string(version) + ")");
        return;
    }
    // Comes before any GL object is made: programs, meshes and arenas stamp themselves with the
    // generation that Start moves on.
    gpu::Start();
    const GLubyte* r = glGetString(GL_RENDERER);
    const GLubyte* v = glGetString(GL_VERSION);
    impl->renderer = std::string(r ? reinterpret_cast<const char*>(r) : "?") + " / " +
                     std::string(v ? reinterpret_cast<const char*>(v) : "?");
    glFrontFace(conventions::kFrontFaceGL);
    glDisable(GL_DITHER);
    impl->white = std::make_shared<Texture2D>(1, 1);
    impl->white->name = "white";
    impl->white->SetPixel(0, 0, glm::vec4(1.0f));
    impl->white->Apply();
    Mesh& fs = impl->fullScreen;
    // One oversized triangle covers the screen without a diagonal seam. Its uv is (position + 1) /
    // 2, so the visible corner (1, 1), which lies on the long edge, gets exactly uv (1, 1).
    fs.vertices = {{-1.0f, -1.0f, 0.0f}, {3.0f, -1.0f, 0.0f}, {-1.0f, 3.0f, 0.0f}};
    fs.uv = {{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 2.0f}};
    fs.triangles = {0, 2, 1};  // clockwise on screen
    fs.UploadMeshData();
    glGenBuffers(1, &impl->instanceBuffer);
    glGenBuffers(1, &impl->indirectBuffer);
    // From this version on GL has multi-draws from an indirect buffer.
    impl->arenasWork = version >= 43;
    std::string error;
    impl->copyShader = ShaderAsset::Parse("HiddenCopy", kCopyShader, &error);
    if (!impl->copyShader) Log::Error("Renderer: " + error);
    impl->ok = impl->copyShader != nullptr;
    gpu::CheckErrors("renderer start");
}

GLRenderContext::~GLRenderContext() {
    // Returns only when Start never ran or the device is already down. A context that failed
    // later, on its copy shader, still has objects to delete.
    if (!impl->ok && !gpu::Available()) return;
    impl->ReleaseTemporaries();
    RenderTexture::ReleaseIdleTemporaries();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The members below would otherwise be destroyed after gpu::Stop, when their destructors no
    // longer call GL, and their names would be left behind in the context.
    impl->fullScreen.rendererData.reset();
    glDeleteBuffers(1, &impl->instanceBuffer);
    glDeleteBuffers(1, &impl->indirectBuffer);
    // Meshes that outlive the context may still hold an arena. It is then freed with its last
    // mesh, without GL calls, because the generation has moved on.
    impl->arenas.clear();
    impl->white.reset();
    impl->copyShader.reset();
    gpu::Stop();
    // The manager keeps a plain pointer to the current context, so it is cleared before this one
    // goes.
    if (RenderPipelineManager::currentContext() == this) RenderPipelineManager::SetContext(nullptr);
}

bool GLRenderContext::ok() const { return impl->ok; }
const std::string& GLRenderContext::rendererName() const { return impl->renderer; }

// Only stores the values; a screen that is already bound keeps its viewport until the next Bind.
void GLRenderContext::SetScreen(unsigned framebuffer, int width, int height) {
    impl->screenFbo = framebuffer;
    impl->screenW = width;
    impl->screenH = height;
}

bool GLRenderContext::TryGetCullingParameters(const Camera& camera, CullingParameters& out) {
    return RenderContext::TryGetCullingParameters(camera, out);
}

void GLRenderContext::SetupCameraProperties(const Camera& camera, bool) {
    if (!impl->ok) return;
    impl->camera = &camera;
    impl->view = conventions::ViewMatrix(camera);
    impl->proj = conventions::ProjectionMatrix(camera);
    impl->Bind(RenderTargetIdentifier::CameraTarget());
}

void GLRenderContext::ExecuteCommandBuffer(const CommandBuffer& buffer) {
    if (!impl->ok) return;
    impl->Invalidate();
    for (const Command& command : buffer.commands()) {
        // Only mesh draws that follow each other directly may build on LastDraw; any other command
        // can change a target, matrix, global or texture they depend on.
        if (!std::holds_alternative<cmd::DrawMesh>(command)) impl->Invalidate();
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, cmd::GetTemporaryRT>) {
                    auto it = impl->temporaries.find(c.name);
                    // Making a name again gives the earlier texture back first, since the map
                    // holds one texture per name and would lose it.
                    if (it != impl->temporaries.end()) RenderTexture::ReleaseTemporary(it->second);
                    RenderTexture* rt = RenderTexture::GetTemporary(c.desc);
                    rt->name = c.name;
                    impl->temporaries[c.name] = rt;
                } else if constexpr (std::is_same_v<T, cmd::ReleaseTemporaryRT>) {
                    auto it = impl->temporaries.find(c.name);
                    if (it != impl->temporaries.end()) {
                        // The texture may be handed to someone else after this, so drawing moves
                        // to the camera's target before it is released.
                        if (impl->boundTexture == it->second) impl->Bind(RenderTargetIdentifier::CameraTarget());
                        RenderTexture::ReleaseTemporary(it->second);
                        impl->temporaries.erase(it);
                    }
                } else if constexpr (std::is_same_v<T, cmd::SetRenderTarget>) {
                    impl->Bind(c.target);
                } else if constexpr (std::is_same_v<T, cmd::ClearRenderTarget>) {
                    impl->Clear(c);
                } else if constexpr (std::is_same_v<T, cmd::SetViewProjectionMatrices>) {
                    // Takes effect with the next draw, whose uniforms are filled again because of
                    // the Invalidate above. The camera's own matrices return only with
                    // SetupCameraProperties.
                    impl->view = c.view;
                    impl->proj = c.projection;
                } else if constexpr (std::is_same_v<T, cmd::DrawMesh>) {
                    impl->DrawMeshCommand(c);
                } else if constexpr (std::is_same_v<T, cmd::Blit>) {
                    impl->Blit(c);
                } else if constexpr (std::is_same_v<T, cmd::GenerateMips>) {
                    if (c.texture) {
                        c.texture->MarkRendered();
                        c.texture->PrepareForSampling();
                    }
                } else if constexpr (std::is_same_v<T, cmd::SetGlobalVector>) {
                    Shader::SetGlobalVector(c.name, c.value);
                } else if constexpr (std::is_same_v<T, cmd::EnableScissorRect>) {
                    // Only noted here; DrawPass applies it to each draw that follows.
                    impl->scissorOn = true;
                    impl->scissor = c.rect;
                } else if constexpr (std::is_same_v<T, cmd::DisableScissorRect>) {
                    impl->scissorOn = false;
                }
            },
            command);
    }
    // A list that forgets to disable its rectangle does not clip the next one.
    impl->scissorOn = false;
    impl->PlainState();
    gpu::CheckErrors(("command list '" + buffer.name + "'").c_str());
}

namespace {

// Brings together the runs of one material pass that read from one arena, so that each arena is
// one multi-draw, where the pass is opaque and depth-tested and so its order cannot show.
void GroupRunsByArena(const std::vector<DrawItem>& items, std::vector<DrawRun>& runs, std::vector<GpuMesh*>& meshes,
                      std::vector<bool>& perInstance) {
    struct Entry {
        size_t rank;
        DrawRun run;
        GpuMesh* mesh;
        bool perInstance;
    };
    // Scratch for one stretch: `seen` lists arenas in order of first appearance, and the position
    // there is the rank to sort by.
    std::vector<Entry> span;
    std::vector<const MeshArena*> seen;
    for (size_t begin = 0; begin < runs.size();) {
        const DrawItem& a = items[runs[begin].first];
        size_t end = begin + 1;
        // Widens the stretch while material, shader, pass and property block stay the same.
        // Sorting happens inside one stretch only, so the order between materials is kept.
        while (end < runs.size()) {
            const DrawItem& b = items[runs[end].first];
            if (b.material != a.material || b.shader != a.shader || b.passIndex != a.passIndex ||
                b.visible->renderer->propertyBlock != a.visible->renderer->propertyBlock)
                break;
            end++;
        }
        const RenderState& state = a.shader->pass(a.passIndex).state;
        // Two runs are neighbours already, so sorting can gain something only from three on.
        if (end - begin > 2 && !state.blend && state.zTest != CompareFunction::Always) {
            span.clear();
            seen.clear();
            for (size_t r = begin; r < end; r++) {
                // Runs without a mesh and meshes with buffers of their own share the null arena
                // and so one rank.
                const MeshArena* arena = meshes[r] ? meshes[r]->arena.get() : nullptr;
                size_t rank = std::find(seen.begin(), seen.end(), arena) - seen.begin();
                if (rank == seen.size()) seen.push_back(arena);
                span.push_back(Entry{rank, runs[r], meshes[r], perInstance[r]});
            }
            // Runs in arenas A B A C B have ranks 0 1 0 2 1 and come out as A A B B C. The sort is
            // stable, so runs within an arena keep their order.
            std::stable_sort(span.begin(), span.end(), [](const Entry& x, const Entry& y) { return x.rank < y.rank; });
            // The three arrays describe the same runs by position, so they are rewritten together.
            for (size_t r = begin; r < end; r++) {
                const Entry& e = span[r - begin];
                runs[r] = e.run;
                meshes[r] = e.mesh;
                perInstance[r] = e.perInstance;
            }
        }
        begin = end;
    }
}

}  // namespace

void GLRenderContext::DrawRenderers(const CullingResults& culling, const DrawingSettings& drawing,
                                    const FilteringSettings& filtering) {
    if (!impl->ok) return;
    impl->Invalidate();
    const std::vector<DrawItem> items = SelectDraws(culling, drawing, filtering);
    if (!drawing.enableInstancing) {
        for (const DrawItem& item : items) {
            impl->DrawPass(*item.visible->mesh, item.visible->localToWorld, *item.material, *item.shader,
                           item.passIndex, item.visible->renderer->propertyBlock.get(), impl->view, impl->proj);
        }
    } else if (!items.empty()) {
        // Every matrix of the call in one upload; the buffer's old storage stays with the draws
        // that still read it.
        std::vector<glm::mat4>& models = impl->models;
        models.clear();
        // Matrix i belongs to item i, and a run's `first` indexes both. Reordering the runs later
        // therefore needs no new upload.
        for (const DrawItem& item : items) models.push_back(item.visible->localToWorld);
        glBindBuffer(GL_ARRAY_BUFFER, impl->instanceBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(models.size() * sizeof(glm::mat4)), models.data(),
                     GL_STREAM_DRAW);
        std::vector<DrawRun> runs = InstanceRuns(items);
        // Every mesh on the device before the first draw, so that writing one into an arena does
        // not wait for draws already made from it.
        std::vector<GpuMesh*> meshes(runs.size(), nullptr);
        std::vector<bool> perInstance(runs.size(), false);
        for (size_t r = 0; r < runs.size(); r++) {
            const DrawItem& item = items[runs[r].first];
            GpuProgram* program = item.shader->GetProgram(item.passIndex, item.shader->ActiveKeywords(item.material));
            // The mesh stays null, and DrawPass finds no program for this run either and draws
            // nothing.
            if (!program) continue;
            perInstance[r] = program->modelAttribute;
            // Only a program that reads aModel can be multi-drawn, so only its meshes are offered
            // to an arena. The material is the arena's group, which puts meshes drawn together
            // into the same buffers.
            meshes[r] = impl->Upload(*item.visible->mesh, program->modelAttribute, item.material);
        }
        GroupRunsByArena(items, runs, meshes, perInstance);
        // Runs of one material pass whose meshes share an arena are one multi-draw.
        auto together = [&](size_t a, size_t b) {
            const DrawItem& x = items[runs[a].first];
            const DrawItem& y = items[runs[b].first];
            // Checking perInstance for the first run is enough: equal material, shader and pass
            // select the same program for both.
            return perInstance[a] && meshes[a] && meshes[b] && meshes[a]->arena &&
                   meshes[a]->arena == meshes[b]->arena && x.material == y.material && x.shader == y.shader &&
                   x.passIndex == y.passIndex &&
                   x.visible->renderer->propertyBlock == y.visible->renderer->propertyBlock;
        };
        for (size_t r = 0; r < runs.size();) {
            size_t end = r + 1;
            while (end < runs.size() && together(r, end)) end++;
            const DrawItem& item = items[runs[r].first];
            // The spans stay empty for a single run; DrawPass takes two or more runs as the sign
            // of a multi-draw.
            Impl::Instances instances{runs[r].first, runs[r].count, {}, {}};
            if (end - r > 1) {
                instances.runs = std::span<const DrawRun>(runs.data() + r, end - r);
                instances.meshes = std::span<GpuMesh* const>(meshes.data() + r, end - r);
            }
            // The first run's mesh stands for the group: its vertex array is the arena's, which
            // all the runs share.
            impl->DrawPass(*item.visible->mesh, models[runs[r].first], *item.material, *item.shader, item.passIndex,
                           item.visible->renderer->propertyBlock.get(), impl->view, impl->proj, nullptr, &instances);
            r = end;
        }
    }
    impl->PlainState();
}

Image GLRenderContext::ReadPixels(RenderTexture* source, const RectInt& rect) {
    // The image has the size asked for, even where the rectangle reaches past the target; pixels
    // out there keep the values the Image began with.
    Image img(rect.width, rect.height);
    if (!impl->ok || img.empty()) return img;
    unsigned fbo = impl->screenFbo;
    int w = impl->ScreenWidth(), h = impl->ScreenHeight();
    if (source) {
        fbo = source->ReadFramebuffer();
        if (fbo == 0) return img;
        w = source->width();
        h = source->height();
    }
    // Clips the rectangle to the target. Asking for x -10 and width 100 on a target 50 wide reads
    // columns 0 to 49 into image columns 10 to 59.
    const int x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
    const int x1 = std::min(rect.x + rect.width, w), y1 = std::min(rect.y + rect.height, h);
    if (x1 <= x0 || y1 <= y0) return img;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // Attachment names are valid only for framebuffers made by the program; the window's own keeps
    // the read buffer it has.
    if (fbo != 0) glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Rows may be clipped shorter than the image, so GL is told the image's full width to step by.
    glPixelStorei(GL_PACK_ROW_LENGTH, img.width);
    uint8_t* dst =
        img.pixels.data() +
        (static_cast<size_t>(y0 - rect.y) * static_cast<size_t>(img.width) + static_cast<size_t>(x0 - rect.x)) * 4;
    glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, dst);
    // Pack settings are global to the context, so the row length goes back to its default for the
    // next reader.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gpu::CheckErrors("read-back");
    return img;
}

void GLRenderContext::Submit() {
    if (!impl->ok) return;
    impl->ReleaseTemporaries();
    // Cameras may be destroyed between frames, so the pointer is not kept past this one.
    impl->camera = nullptr;
    impl->PlainState();
    // The window's swap and other GL code find the screen bound. boundTexture is not updated, so
    // the next frame has to bind a target, normally through SetupCameraProperties, before it
    // draws.
    glBindFramebuffer(GL_FRAMEBUFFER, impl->screenFbo);
    glFlush();
    // The count is what Upload measures a mesh's quiet time with, so a context that is never
    // submitted never moves a settled mesh into an arena.
    impl->frame++;
    impl->joiningBytes = 0;
    RenderTexture::EndFrame();
    gpu::CheckErrors("submit");
}

int GLRenderContext::maxSamples() const { return gpu::MaxSamples(); }
int GLRenderContext::maxTextureSize() const { return gpu::MaxTextureSize(); }

}  // namespace engine
