#pragma once
// Small known scenes for the GL tier: placeholder house and type textures (until the module
// library's tool makes the real ones), boxes whose texture coordinates pick atlas cells as the
// module builder writes them, a palette, and an unlit marker shader.
#include <memory>
#include <string>

#include "core/material_master.h"
#include "engine/engine.h"
#include "engine/render/shader_asset.h"
#include "engine/render/texture.h"
#include "presentation/sea_plane.h"
#include "presentation/texture_png_master.h"
#include "presentation/world_materials.h"
#include "world/orchestrator/world_master.h"

namespace kestrow_test {

constexpr const char* kUnlitShader = R"(
uniform mat4 uModel;
uniform mat4 uView;
uniform mat4 uProj;
#pass SRPDefaultUnlit
#state Cull Off
#vertex
in vec3 aPosition;
void main() { gl_Position = uProj * uView * uModel * vec4(aPosition, 1.0); }
#fragment
uniform vec4 _Color;
out vec4 fragColor;
void main() { fragColor = _Color; }
)";

inline void RegisterUnlit() { engine::ShaderAsset::Register(engine::ShaderAsset::Parse("unlit", kUnlitShader)); }

// House texture: near white with a darker frame. Type texture: voxel colour on the left three
// quarters, roof top right, grass bottom right, a window square in the middle of the left half.
inline std::shared_ptr<engine::Texture2D> PlaceholderHouseTexture(int size = 16) {
    auto t = std::make_shared<engine::Texture2D>(size, size);
    t->name = "PlaceholderHouse";
    t->SetFilterMode(engine::FilterMode::Point);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const bool frame = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            const float v = frame ? 0.8f : 1.0f;
            t->SetPixel(x, y, glm::vec4(v, v, v, 1.0f));
        }
    }
    t->Apply();
    return t;
}

inline std::shared_ptr<engine::Texture2D> PlaceholderTypeTexture(int size = 16) {
    auto t = std::make_shared<engine::Texture2D>(size, size);
    t->name = "PlaceholderType";
    t->SetFilterMode(engine::FilterMode::Point);
    const int q = size * 3 / 4, h = size / 2;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            glm::vec4 m(0.0f);
            if (x < q) m.r = 1.0f;
            else if (y >= h) m.g = 1.0f;
            else m.b = 1.0f;
            if (x >= size / 8 && x < size * 3 / 8 && y >= size / 4 && y < size / 2) m.a = 1.0f;
            t->SetPixel(x, y, m);
        }
    }
    t->Apply();
    return t;
}

inline Kestrow::Palette TestPalette() {
    Kestrow::Palette p;
    const Kestrow::Color32 colours[15] = {
        {230, 90, 70, 255},   {240, 180, 60, 255}, {120, 190, 90, 255},  {70, 140, 200, 255},  {160, 100, 190, 255},
        {240, 240, 230, 255}, {90, 90, 100, 255},  {200, 120, 80, 255},  {110, 200, 200, 255}, {250, 150, 170, 255},
        {140, 110, 70, 255},  {60, 90, 160, 255},  {220, 210, 120, 255}, {180, 60, 80, 255},   {100, 160, 120, 255}};
    for (int i = 0; i < 15; i++) p.voxelColors[static_cast<size_t>(i)] = colours[i];
    return p;
}

// A box from lo to hi; every face takes atlas cell `colour` and is outlined along its edges.
// Faces wind clockwise as seen from outside.
inline std::shared_ptr<engine::Mesh> AtlasBox(glm::vec3 lo, glm::vec3 hi, int colour) {
    auto mesh = std::make_shared<engine::Mesh>("Box");
    const glm::vec3 c = (lo + hi) * 0.5f, e = (hi - lo) * 0.5f;
    const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const glm::vec3& n : normals) {
        const glm::vec3 up = std::abs(n.y) > 0.5f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
        const glm::vec3 right = glm::cross(n, up);  // screen right as seen from outside (left-handed)
        const glm::vec3 fc = c + n * e;
        const glm::vec3 r = right * e, u = up * e;
        const glm::vec3 corners[4] = {fc - r - u, fc - r + u, fc + r + u, fc + r - u};
        const glm::vec2 local[4] = {{0.1f, 0.1f}, {0.1f, 0.6f}, {0.6f, 0.6f}, {0.6f, 0.1f}};
        const int xs[4] = {1, 1, 2, 2}, ys[4] = {4, 8, 8, 4};  // outline byte: x and y direction bits
        const auto base = static_cast<uint16_t>(mesh->vertices.size());
        for (int k = 0; k < 4; k++) {
            mesh->vertices.push_back(corners[k]);
            mesh->normals.push_back(n);
            mesh->tangents.push_back(glm::vec4(right, 1.0f));
            const float o = static_cast<float>(xs[k] | ys[k]);
            mesh->uv.emplace_back((local[k].x + static_cast<float>(colour & 3)) * 0.25f,
                                  (local[k].y + static_cast<float>(colour >> 2)) * 0.25f + 2.0f * o);
        }
        mesh->triangles.insert(mesh->triangles.end(),
                               {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                                static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
    }
    mesh->RecalculateBounds();
    mesh->UploadMeshData();
    return mesh;
}

inline engine::GameObject& AddRenderer(const std::string& name, std::shared_ptr<engine::Mesh> mesh,
                                       std::shared_ptr<engine::Material> material, int layer = 0) {
    engine::GameObject& o = engine::GameObject::Create(name);
    o.layer = layer;
    o.AddComponent<engine::MeshFilter>().sharedMesh = std::move(mesh);
    o.AddComponent<engine::MeshRenderer>().SetSharedMaterial(std::move(material));
    return o;
}

// The world part of a scene: orchestrator, materials with the palette, the texture publisher with
// the placeholder textures; enabling it bakes the atlas.
struct TestWorld {
    Kestrow::Palette palette = TestPalette();
    Kestrow::WorldMaterials materials = Kestrow::WorldMaterials::Make();
    Kestrow::WorldMaster* master = nullptr;
    Kestrow::MaterialMaster* materialMaster = nullptr;
    Kestrow::TexturePngMaster* textures = nullptr;

    void Build() {
        engine::GameObject& root = engine::GameObject::Create("World");
        master = &root.AddComponent<Kestrow::WorldMaster>();
        materialMaster =
            &engine::GameObject::Create("Materials", &root.transform()).AddComponent<Kestrow::MaterialMaster>();
        materialMaster->palette = &palette;
        materialMaster->backgroundColor = glm::vec4(0.25f, 0.52f, 0.68f, 1.0f);
        materialMaster->grassColor = glm::vec4(0.55f, 0.78f, 0.35f, 1.0f);
        materialMaster->roofColor = glm::vec4(0.8f, 0.35f, 0.25f, 1.0f);
        materials.AssignTo(*materialMaster);
        textures = &engine::GameObject::Create("Textures", &root.transform()).AddComponent<Kestrow::TexturePngMaster>();
        textures->houseTex.srcTex = PlaceholderHouseTexture();
        textures->typeTex.srcTex = PlaceholderTypeTexture();
        materialMaster->OnStart();
        materialMaster->OnOnEnable(*master);
        // The lit style, as the shading buttons set it once the interface is up.
        engine::Shader::SetGlobalVector("_ShadingTexLightStack", glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
        master->OnOnEnable();
    }

    // A sand bank and its shore water round a rectangle of the ground plane, laid out as the sand
    // banks build them: points in pairs (outer at sea level, inner raised toward the land), the sand
    // mesh doubled with the second copy's noise negative, the shore's u one whole unit apart across it.
    inline void AddShore(glm::vec2 lo, glm::vec2 hi, std::shared_ptr<engine::Material> sand,
                         std::shared_ptr<engine::Material> water) {
        std::vector<glm::vec2> ring, out;
        const float step = 0.5f;
        auto edge = [&](glm::vec2 a, glm::vec2 b, glm::vec2 n) {
            const int count = std::max(1, static_cast<int>(glm::length(b - a) / step));
            for (int i = 0; i < count; i++) {
                ring.push_back(a + (b - a) * (static_cast<float>(i) / static_cast<float>(count)));
                out.push_back(i == 0 ? glm::normalize(n + glm::vec2(n.y, -n.x)) : n);
            }
        };
        edge({lo.x, lo.y}, {lo.x, hi.y}, {-1, 0});
        edge({lo.x, hi.y}, {hi.x, hi.y}, {0, 1});
        edge({hi.x, hi.y}, {hi.x, lo.y}, {1, 0});
        edge({hi.x, lo.y}, {lo.x, lo.y}, {0, -1});
        const size_t n = ring.size();
        auto sandMesh = std::make_shared<engine::Mesh>("Sand");
        auto shoreMesh = std::make_shared<engine::Mesh>("Shore");
        for (size_t k = 0; k < n; k++) {
            const glm::vec2 o = ring[k] + out[k] * 0.45f;
            const float noise = 0.5f + 0.5f * std::sin(static_cast<float>(k) * 1.7f);
            sandMesh->vertices.emplace_back(o.x, 0.0f, o.y);
            sandMesh->vertices.emplace_back(ring[k].x, 0.2f, ring[k].y);
            const glm::vec3 dir = glm::normalize(glm::vec3(out[k].x * 0.5f, 1.0f, out[k].y * 0.5f));
            sandMesh->tangents.emplace_back(dir, 0.5f + noise);
            sandMesh->tangents.emplace_back(dir, 0.5f + noise);
            const glm::vec2 sea = o + out[k] * 1.1f;
            shoreMesh->vertices.emplace_back(sea.x, 0.0f, sea.y);
            shoreMesh->vertices.emplace_back(o.x, 0.0f, o.y);
            shoreMesh->uv.emplace_back(0.05f + 0.9f * noise, 0.0f);
            shoreMesh->uv.emplace_back(1.05f + 0.9f * noise, 1.1f);
        }
        for (size_t k = 0; k < n; k++) {
            const auto a = static_cast<uint16_t>(2 * k), b = static_cast<uint16_t>(2 * ((k + 1) % n));
            const uint16_t quad[6] = {
                a, b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 1), static_cast<uint16_t>(a + 1), a};
            sandMesh->triangles.insert(sandMesh->triangles.end(), quad, quad + 6);
            shoreMesh->triangles.insert(shoreMesh->triangles.end(), quad, quad + 6);
        }
        const size_t vertexCount = sandMesh->vertices.size(), indexCount = sandMesh->triangles.size();
        for (size_t i = 0; i < indexCount; i++)
            sandMesh->triangles.push_back(static_cast<uint16_t>(sandMesh->triangles[i] + vertexCount));
        for (size_t i = 0; i < vertexCount; i++) {
            sandMesh->vertices.push_back(sandMesh->vertices[i]);
            glm::vec4 t = sandMesh->tangents[i];
            t.w = -t.w;
            sandMesh->tangents.push_back(t);
        }
        sandMesh->UploadMeshData();
        shoreMesh->UploadMeshData();
        AddRenderer("Sand", sandMesh, std::move(sand));
        AddRenderer("Shore", shoreMesh, std::move(water));
    }

    // Sea, a ground slab with its sand bank and shore, and houses.
    void AddBuildings() {
        engine::Shader::SetGlobalVector("_AaLineBoth", glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));
        engine::GameObject& sea = engine::GameObject::Create("Sea");
        auto& plane = sea.AddComponent<Kestrow::SeaPlane>();
        (void)plane;
        engine::MeshRenderer* mr = sea.GetComponent<engine::MeshRenderer>();
        mr->SetSharedMaterial(materials.sea);
        AddRenderer("Ground", AtlasBox({-3.0f, 0.0f, -2.0f}, {3.0f, 0.3f, 2.5f}, 15), materials.ground);
        AddShore({-3.0f, -2.0f}, {3.0f, 2.5f}, materials.sand, materials.water);
        struct House {
            const char* name;
            glm::vec3 lo, hi;
            int colour;
        };
        const House houses[] = {{"HouseA", {-2.0f, 0.3f, -0.5f}, {-0.8f, 1.8f, 0.7f}, 0},
                                {"HouseB", {-0.5f, 0.3f, 0.0f}, {0.7f, 1.2f, 1.2f}, 3},
                                {"Tower", {1.1f, 0.3f, -1.0f}, {1.9f, 2.6f, -0.2f}, 5},
                                {"Pier", {2.6f, 0.0f, 1.4f}, {3.4f, 0.9f, 2.2f}, 9}};
        for (const House& h : houses) {
            auto mesh = AtlasBox(h.lo, h.hi, h.colour);
            AddRenderer(h.name, mesh, materials.house);
            // Low geometry also goes to the mirror material, as the module builder does.
            AddRenderer(std::string(h.name) + "Mirror", mesh, materials.mirrorHouse);
        }
    }
};

inline void LookAt(engine::Camera& cam, glm::vec3 eye, glm::vec3 target) {
    const glm::vec3 f = glm::normalize(target - eye);
    // Left-handed look rotation: forward f, up as near +y as it can be.
    const glm::vec3 r = glm::normalize(glm::cross(glm::vec3(0, 1, 0), f));
    const glm::vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);
    cam.transform().SetPosition(eye);
    cam.transform().SetRotation(glm::quat_cast(m));
}

}  // namespace kestrow_test
