/*
 * Maintains and checks mesh data on the CPU, and keeps the list of enabled MeshRenderers. Clear
 * and RecalculateBounds leave the revision alone, so changed contents are announced separately
 * through UploadMeshData. Each renderer remembers its slot in the list: enabling appends,
 * disabling blanks the slot without a search, and allRenderers closes the gaps before handing the
 * list out.
 */
#include "engine/mesh.h"

#include <cstdint>

#include <algorithm>
#include <string>

#include "engine/log.h"

namespace engine {

void Mesh::Clear() {
    vertices.clear();
    normals.clear();
    packedNormals.clear();
    tangents.clear();
    uv.clear();
    uv2.clear();
    uv3.clear();
    uv4.clear();
    colors.clear();
    triangles.clear();
    bounds = Bounds{};
}

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds = Bounds{};
        return;
    }
    glm::vec3 lo = vertices[0], hi = vertices[0];
    for (const glm::vec3& v : vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    // Vertices from x = -1 to x = 3 give centre 1 and extent 2, half the width.
    bounds.center = (lo + hi) * 0.5f;
    bounds.extents = (hi - lo) * 0.5f;
}

bool Mesh::Validate() const {
    const size_t n = vertices.size();
    auto fail = [&](const std::string& why) {
        Log::Error("Mesh '" + name + "': " + why);
        return false;
    };
    if (n > kMaxVertices) return fail(std::to_string(n) + " vertices exceed the 16-bit index range");
    if (!normals.empty() && normals.size() != n) return fail("normals do not match the vertex count");
    if (!packedNormals.empty() && packedNormals.size() != n) return fail("normals do not match the vertex count");
    if (!normals.empty() && !packedNormals.empty()) return fail("normals are given twice");
    if (!tangents.empty() && tangents.size() != n) return fail("tangents do not match the vertex count");
    if (!uv.empty() && uv.size() != n) return fail("uv does not match the vertex count");
    if (!uv2.empty() && uv2.size() != n) return fail("uv2 does not match the vertex count");
    if (!uv3.empty() && uv3.size() != n) return fail("uv3 does not match the vertex count");
    if (!uv4.empty() && uv4.size() != n) return fail("uv4 does not match the vertex count");
    if (!colors.empty() && colors.size() != n) return fail("colors do not match the vertex count");
    if (triangles.size() % 3 != 0) return fail("the index count is not a multiple of three");
    for (uint16_t i : triangles) {
        // With no vertices, any index at all fails here.
        if (i >= n) return fail("an index points past the last vertex");
    }
    return true;
}

namespace {
// Renderers in enabling order. A disabled one leaves a hole, closed up the next time the list is
// read, so that switching many renderers off costs a pass over the list, not one per renderer.
struct RendererList {
    std::vector<MeshRenderer*> list;
    size_t holes = 0;
};
RendererList& Renderers() {
    static RendererList renderers;
    return renderers;
}
}  // namespace

const std::vector<MeshRenderer*>& MeshRenderer::allRenderers() {
    RendererList& r = Renderers();
    if (r.holes > 0) {
        std::erase(r.list, nullptr);
        r.holes = 0;
        // Slots move when holes close: in [A, null, C], C goes from 2 to 1. OnDisable relies on
        // the stored index being current.
        for (size_t i = 0; i < r.list.size(); i++) r.list[i]->listIndex = i;
    }
    // This is the live list: disabling a renderer during a walk puts a null in it, and enabling
    // one may reallocate it.
    return r.list;
}
void MeshRenderer::ResetForTests() {
    Renderers().list.clear();
    Renderers().holes = 0;
}
void MeshRenderer::OnEnable() {
    RendererList& r = Renderers();
    listIndex = r.list.size();
    r.list.push_back(this);
}
void MeshRenderer::OnDisable() {
    RendererList& r = Renderers();
    // After ResetForTests a renderer can still hold an old index, so the slot is blanked only if
    // it really holds this one.
    if (listIndex < r.list.size() && r.list[listIndex] == this) {
        r.list[listIndex] = nullptr;
        r.holes++;
    }
    // No slot has this index, so a repeated call changes nothing.
    listIndex = SIZE_MAX;
}

}  // namespace engine
