#pragma once
// Command lists: recorded drawing work that a render context executes in order. Pointers in the
// commands are not owned; what they point at must live until the list has been executed.
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/texture.h"

namespace engine {

class Material;
class Mesh;

// Where a command draws or reads: the current camera's own target, a named temporary target of
// the command lists, or a texture.
struct RenderTargetIdentifier {
    enum class Kind { CameraTarget, Temporary, Texture };
    Kind kind = Kind::CameraTarget;
    std::string name;            // Temporary
    Texture* texture = nullptr;  // Texture

    static RenderTargetIdentifier CameraTarget() { return {}; }
    static RenderTargetIdentifier Temporary(std::string n) { return {Kind::Temporary, std::move(n), nullptr}; }
    static RenderTargetIdentifier Of(Texture* t) { return {Kind::Texture, {}, t}; }
    bool operator==(const RenderTargetIdentifier&) const = default;
    std::string Describe() const;  // "CameraTarget", "_MSAATex", the texture's name
};

namespace cmd {
struct GetTemporaryRT {
    std::string name;
    RenderTextureDescriptor desc;
};
struct ReleaseTemporaryRT {
    std::string name;
};
struct SetRenderTarget {
    RenderTargetIdentifier target;
};
struct ClearRenderTarget {
    bool depth = true;
    bool color = true;
    glm::vec4 backgroundColor{0.0f};
};
struct SetViewProjectionMatrices {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};
};
struct DrawMesh {
    const Mesh* mesh = nullptr;
    glm::mat4 matrix{1.0f};
    const Material* material = nullptr;
    int submesh = 0;
    int pass = 0;  // -1 draws every pass
    const Material* properties = nullptr;
};
struct Blit {
    RenderTargetIdentifier source;
    RenderTargetIdentifier dest;
    const Material* material = nullptr;  // nullptr: a plain copy (resolving multisamples)
    int pass = 0;
};
struct GenerateMips {
    RenderTexture* texture = nullptr;
};
struct SetGlobalVector {
    std::string name;
    glm::vec4 value{0.0f};
};
// Later draws of the list touch only this rectangle of the target, in its pixels from the bottom
// left, until disabled or the list ends.
struct EnableScissorRect {
    RectInt rect;
};
struct DisableScissorRect {};
}  // namespace cmd

using Command = std::variant<cmd::GetTemporaryRT, cmd::ReleaseTemporaryRT, cmd::SetRenderTarget, cmd::ClearRenderTarget,
                             cmd::SetViewProjectionMatrices, cmd::DrawMesh, cmd::Blit, cmd::GenerateMips,
                             cmd::SetGlobalVector, cmd::EnableScissorRect, cmd::DisableScissorRect>;

class CommandBuffer {
public:
    explicit CommandBuffer(std::string name = "Unnamed") : name(std::move(name)) {}

    std::string name;

    void Clear() { list.clear(); }
    const std::vector<Command>& commands() const { return list; }

    void GetTemporaryRT(std::string id, const RenderTextureDescriptor& desc) {
        list.push_back(cmd::GetTemporaryRT{std::move(id), desc});
    }
    void ReleaseTemporaryRT(std::string id) { list.push_back(cmd::ReleaseTemporaryRT{std::move(id)}); }
    void SetRenderTarget(const RenderTargetIdentifier& target) { list.push_back(cmd::SetRenderTarget{target}); }
    void ClearRenderTarget(bool depth, bool color, const glm::vec4& background) {
        list.push_back(cmd::ClearRenderTarget{depth, color, background});
    }
    void SetViewProjectionMatrices(const glm::mat4& view, const glm::mat4& projection) {
        list.push_back(cmd::SetViewProjectionMatrices{view, projection});
    }
    void DrawMesh(const Mesh* mesh, const glm::mat4& matrix, const Material* material, int submesh = 0, int pass = 0,
                  const Material* properties = nullptr) {
        list.push_back(cmd::DrawMesh{mesh, matrix, material, submesh, pass, properties});
    }
    void Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest,
              const Material* material = nullptr, int pass = 0) {
        list.push_back(cmd::Blit{source, dest, material, pass});
    }
    void GenerateMips(RenderTexture* texture) { list.push_back(cmd::GenerateMips{texture}); }
    void SetGlobalVector(std::string property, const glm::vec4& value) {
        list.push_back(cmd::SetGlobalVector{std::move(property), value});
    }
    void EnableScissorRect(const RectInt& rect) { list.push_back(cmd::EnableScissorRect{rect}); }
    void DisableScissorRect() { list.push_back(cmd::DisableScissorRect{}); }

private:
    std::vector<Command> list;
};

// Reusable command lists: Get hands out an empty list with the given name, Release takes it back.
struct CommandBufferPool {
    static CommandBuffer* Get(std::string name);
    static void Release(CommandBuffer* buffer);
    static int outstanding();
    static void ResetForTests();
};

}  // namespace engine
