#pragma once
// CPU-side meshes: one triangle list with 16-bit indices, so at most 65535 vertices.
// The renderer uploads a mesh when its revision has moved since its last upload.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/component.h"

namespace engine {

class Material;

struct Bounds {
    glm::vec3 center{0.0f};
    glm::vec3 extents{0.0f};
    glm::vec3 min() const { return center - extents; }
    glm::vec3 max() const { return center + extents; }
};

class Mesh {
public:
    static constexpr size_t kMaxVertices = 65535;

    explicit Mesh(std::string name = "Mesh") : name(std::move(name)) {}

    std::string name;
    // Channels; every channel but vertices is empty or as long as vertices.
    std::vector<glm::vec3> vertices;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec4> tangents;
    std::vector<glm::vec2> uv;
    std::vector<glm::vec2> uv2;       // texture channel 1
    std::vector<glm::vec2> uv3;       // texture channel 2
    std::vector<glm::vec2> uv4;       // texture channel 3
    std::vector<glm::vec4> colors;    // rgba 0..1
    std::vector<uint16_t> triangles;  // three indices per triangle
    Bounds bounds;

    int vertexCount() const { return static_cast<int>(vertices.size()); }
    void MarkDynamic() { dynamic = true; }
    bool isDynamic() const { return dynamic; }
    void Clear();  // every channel and the triangles; the dynamic flag stays
    void RecalculateBounds();
    // Checks the channels and indices; logs and returns false when the renderer could not draw it.
    bool Validate() const;
    // Marks the current contents as the ones to draw.
    void UploadMeshData() { revision++; }
    uint64_t revision = 0;
    // The renderer's buffers for this mesh; it checks they were made for this very mesh, so a copy
    // that carries them along gets its own on first draw.
    mutable std::shared_ptr<void> rendererData;

private:
    bool dynamic = false;
};

class MeshFilter : public Component {
public:
    std::shared_ptr<Mesh> sharedMesh;
};

class MeshRenderer : public Component {
public:
    std::vector<std::shared_ptr<Material>> sharedMaterials;
    bool castShadows = true;
    bool receiveShadows = true;
    // Per-renderer property overrides, looked up before the material's own (may be empty).
    std::shared_ptr<Material> propertyBlock;

    std::shared_ptr<Material> sharedMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials[0]; }
    void SetSharedMaterial(std::shared_ptr<Material> m) { sharedMaterials.assign(1, std::move(m)); }

    // Enabled renderers on active objects, in the order they were enabled: what the renderer draws.
    static const std::vector<MeshRenderer*>& allRenderers();
    static void ResetForTests();

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    size_t listIndex = SIZE_MAX;  // place in the list of enabled renderers
};

}  // namespace engine
