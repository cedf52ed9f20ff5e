/*
 * Builds a flat square grid, sets it at sea level and slides it along under the followed camera.
 * Awake adds the mesh filter and renderer the object lacks and fixes the height; LateUpdate then
 * moves the object in whole steps of snap. With no camera to follow, it stays where Awake put it.
 */
#include "presentation/sea_plane.h"

#include <algorithm>
#include <cmath>

#include "engine/camera.h"
#include "engine/game_object.h"
#include "engine/mesh.h"
#include "engine/shader.h"
#include "engine/transform.h"

namespace Kestrow {

std::shared_ptr<engine::Mesh> SeaPlane::MakeMesh(float halfSize, int cells) {
    // The upper limit keeps the 16-bit indices below valid: 200 cells give 201 x 201 = 40401
    // vertices, fewer than 65536.
    cells = std::clamp(cells, 1, 200);
    auto mesh = std::make_shared<engine::Mesh>("Sea");
    const int n = cells + 1;
    for (int z = 0; z < n; z++) {
        for (int x = 0; x < n; x++) {
            const float fx = -halfSize + 2.0f * halfSize * static_cast<float>(x) / static_cast<float>(cells);
            const float fz = -halfSize + 2.0f * halfSize * static_cast<float>(z) / static_cast<float>(cells);
            mesh->vertices.emplace_back(fx, 0.0f, fz);
            mesh->normals.emplace_back(0.0f, 1.0f, 0.0f);
            mesh->uv.emplace_back(0.0f, 0.0f);
        }
    }
    for (int z = 0; z < cells; z++) {
        for (int x = 0; x < cells; x++) {
            const auto i = static_cast<uint16_t>(z * n + x);
            const auto right = static_cast<uint16_t>(i + 1), up = static_cast<uint16_t>(i + n),
                       diag = static_cast<uint16_t>(i + n + 1);
            // Clockwise as seen from above.
            mesh->triangles.insert(mesh->triangles.end(), {i, up, diag, i, diag, right});
        }
    }
    mesh->RecalculateBounds();
    mesh->UploadMeshData();
    return mesh;
}

void SeaPlane::Awake() {
    engine::GameObject& o = gameObject();
    engine::MeshFilter* mf = o.GetComponent<engine::MeshFilter>();
    if (!mf) mf = &o.AddComponent<engine::MeshFilter>();
    if (!mf->sharedMesh) mf->sharedMesh = MakeMesh(halfSize, cells);
    engine::MeshRenderer* mr = o.GetComponent<engine::MeshRenderer>();
    if (!mr) mr = &o.AddComponent<engine::MeshRenderer>();
    if (material) {
        material->SetFloat("_Sea", 1.0f);
        mr->SetSharedMaterial(material);
    }
    mr->castShadows = false;
    glm::vec3 p = transform().position();
    transform().SetPosition(glm::vec3(p.x, seaLevel, p.z));
}

void SeaPlane::LateUpdate() {
    if (!follow) return;
    const glm::vec3 c = follow->transform().position();
    // A zero snap would divide by zero below, so anything not positive counts as 1. Rounding is
    // downwards on both sides of zero: with a step of 25, x = 60 gives 50 and x = -10 gives -25.
    const float step = snap > 0.0f ? snap : 1.0f;
    transform().SetPosition(glm::vec3(std::floor(c.x / step) * step, seaLevel, std::floor(c.z / step) * step));
}

}  // namespace Kestrow
